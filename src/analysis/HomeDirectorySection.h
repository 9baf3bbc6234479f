#pragma once

#include "analysis/DispatchGroup.h"
#include "scan/CategoryItem.h"
#include "scan/FileSystemScanner.h"
#include "scan/NamedColor.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sw {

// The home-directory section of Deep Analysis: one read-only row per top-level entry of the home
// folder that is neither a standard user folder nor system bookkeeping. Nothing here keeps state
// but the three tables, which are built once (safely when several threads reach them together)
// and only read afterwards; every function may run on many threads at once.

// Receives one streamed Deep Analysis row; called from many threads at once.
using DetailSectionUpdateHandler = std::function<void(FileSystemScanner::DetailSectionUpdate)>;

// The symbol and colour of a home entry's row: a system symbol name and a named colour that the
// window draws.
struct HomeEntrySymbol {
    QString iconName;
    NamedColor iconColor = NamedColor::blue;

    bool operator==(const HomeEntrySymbol&) const = default;
};

// The 23 lowercased names that never form a row: the ten standard user folders and thirteen
// entries of system bookkeeping. Names beginning with "icloud" are left out as well (see
// isExcludedHomeEntryName()).
const QSet<QString>& excludedHomeEntryNames();

// Whether the entry `name` forms no row: its full lowercase form is in excludedHomeEntryNames()
// or begins with "icloud".
bool isExcludedHomeEntryName(const QString& name);

// The symbol and colour of 113 well-known entries, by lowercased name.
const QHash<QString, HomeEntrySymbol>& homeEntrySymbols();

// The description of 113 well-known entries, by lowercased name: English texts that are the
// translation keys (context "DeepAnalysis").
const QHash<QString, QString>& homeEntryDescriptions();

// The home folder's entries that form rows, hidden ones included, in listing order; none when
// the home folder cannot be listed.
QStringList homeDirectoryEntryNames();

// The same entries as absolute paths with their links resolved (a dangling link gives its
// target's path): the roots under which installed-tools rows are not shown. No existence test.
QSet<QString> homeDirectoryTopLevelPaths();

// The row of the home entry `name`: absent when nothing exists at its path (links followed).
// Sized as a folder or a file by what it is once links are followed; symbol, colour and
// description from the tables (defaults: "folder.fill" blue for a folder whose name begins
// with ".", "folder" blue for other folders, "doc" secondary for the rest); path text "~/" + name,
// revealing the absolute path; a folder's children from developerEnvironmentChildren().
std::optional<CategoryItem> makeHomeDirectoryItem(const QString& name);

// The body of one loader task: sends the row of `name` (when there is one) to `onUpdate` as a
// homeDirectory update, then leaves `group`, exactly once, also when building or sending throws
// (the exception then passes on to the caller).
void reportHomeDirectoryEntry(const QString& name, const DetailSectionUpdateHandler& onUpdate, DispatchGroup& group);

} // namespace sw
