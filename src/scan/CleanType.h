#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace sw {

// What the cleaner does for a row. Equal when the same action with equal values (path lists
// element by element, in order).
namespace clean {
// Remove each listed path.
struct DeletePaths {
    QStringList paths;
    bool operator==(const DeletePaths&) const = default;
};
// Move each listed path to the Trash.
struct TrashPaths {
    QStringList paths;
    bool operator==(const TrashPaths&) const = default;
};
// Run `executable` with `args`.
struct RunCommand {
    QString executable;
    QStringList args;
    bool operator==(const RunCommand&) const = default;
};
// Nothing: group rows, read-only copies, detail rows.
struct None {
    bool operator==(const None&) const = default;
};
// Remove everything inside the folder of the rule's path, keeping the folder.
struct DeleteDirectory {
    bool operator==(const DeleteDirectory&) const = default;
};
// Remove the folder of the rule's path itself.
struct DeleteDirectoryTree {
    bool operator==(const DeleteDirectoryTree&) const = default;
};
// Erase the system diagnostic logs through the privileged helper.
struct EraseDiagnosticLogs {
    bool operator==(const EraseDiagnosticLogs&) const = default;
};
} // namespace clean

using CleanType = std::variant<clean::DeletePaths, clean::TrashPaths, clean::RunCommand, clean::None,
                               clean::DeleteDirectory, clean::DeleteDirectoryTree,
                               clean::EraseDiagnosticLogs>;

} // namespace sw
