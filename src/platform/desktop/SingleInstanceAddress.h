#pragma once

#include <QString>

#include <optional>

namespace sw {

// Where the single-instance socket lives: one socket per user and per root folder of the
// file-system view, so that a demo tree and the real disk each get their own instance.
//
// The folder is $XDG_RUNTIME_DIR when it is a folder of the user that no one else may enter;
// otherwise "sweepwright-<uid>" in the temporary folder ($TMPDIR, else /tmp), created with mode
// 0700 and used only when it is a real folder (not a link) of the user that no one else may
// enter. The socket's name carries a hash of the root folder.
class SingleInstanceAddress {
public:
    // The socket path for the view rooted at the host folder `rootFolder`, the folder made when
    // needed. Absent, with `error` set, when no safe folder can be had or the path is too long for
    // a socket address.
    static std::optional<QString> socketPath(const QString& rootFolder, QString* error = nullptr);

    // The same for the root folder of the current Context's file-system view.
    static std::optional<QString> socketPathForCurrentContext(QString* error = nullptr);

    // The folder that holds the user's sockets (see above); absent with `error` set.
    static std::optional<QString> socketFolder(QString* error = nullptr);

    // "sweepwright-<16 hex digits>.socket": the digits begin the SHA-256 of the root folder's
    // canonical path.
    static QString socketName(const QString& rootFolder);

    // The host folder at the root of the current Context's view, links resolved.
    static QString currentRootFolder();
};

} // namespace sw
