// A failed step's words: what it attempted, its cause and the sentence a person reads.

#include "CleanerFixture.h"

#include <cerrno>

namespace sw::test {
namespace {

// A file-system error as the file-system layer makes them: Foundation's code over the errno.
PlatformError fileSystemError(long code, int err, const QString& description)
{
    // The outer error carries the Foundation domain and code, and its fourth field nests a POSIX
    // error for `err`. The cases below show that this nested errno decides the words ahead of the
    // code. Under code 512, EBUSY reads "another file system is mounted here", while 512 with
    // nothing nested adds no cause at all.
    return PlatformError{ErrorDomain::cocoa, code, description,
                         std::make_shared<const PlatformError>(posixError(err, QStringLiteral("unlink")))};
}

// A null cause means there is no nested errno, so the sentence can come only from the domain and
// code, as in the "a code alone" and "an unknown code" cases.
PlatformError plainError(const QString& domain, long code, const QString& description)
{
    return PlatformError{domain, code, description, nullptr};
}

class CleanFailureTest : public PrivilegedFixture {};

// Each case fixes a path, an action and an error, then checks the exact sentence. Home paths are
// shortened to "~", so "/Users/tester/Library/Caches/x" reads "from ~/Library/Caches". Removing
// and trashing say "from" the parent, while emptying and cleaning say "in" it.
TEST_F(CleanFailureTest, AFailureReadsAsASentenceWithItsCauseInWords)
{
    // `what` feeds SCOPED_TRACE, so a failed expectation names its case rather than only a loop
    // index.
    struct Case {
        const char* what;
        QString path;
        CleanAction action;
        PlatformError error;
        QString sentence;
    };
    const QString cocoa = ErrorDomain::cocoa;
    // This is the file-system layer's own description. No expected sentence contains it, so it
    // survives only as the failure's reason, while the words come from the errno.
    const QString unlink = QStringLiteral("/Users/tester/Library/Caches/x: unlink: Operation not permitted");
    const QString holder = QStringLiteral("/Users/tester/Library/Application Support/Holder");
    // Two mounts in different subfolders of `holder` let the two-mount case check that both paths
    // are listed in the given order, joined by ", ", with the wording switched to the plural.
    const QString mount = holder + QStringLiteral("/m/mnt");
    const QString otherMount = holder + QStringLiteral("/z/mnt");
    // Shared by the error and the expected sentence. It already ends in a full stop, and the
    // sentence adds none, whereas "log: erase failed\n" loses its newline and gains one.
    const QString refusedAsRoot = QStringLiteral("Path is not allowed.");
    const std::vector<Case> cases{
        // The errno in words.
        {"permission", "~/Library/Application Support/Vector Forge", CleanAction::remove, fileSystemError(513, EACCES, unlink),
         "Could not remove “Vector Forge” from ~/Library/Application Support: permission denied."},
        {"an operation not permitted", "~/Library/Caches/x", CleanAction::remove, fileSystemError(513, EPERM, unlink),
         "Could not remove “x” from ~/Library/Caches: permission denied."},
        {"read-only", "/Volumes/Mac/Library/Caches/x", CleanAction::remove, fileSystemError(642, EROFS, "r"),
         "Could not remove “x” from /Volumes/Mac/Library/Caches: read-only file system."},
        {"a busy item the layer does not explain", "~/Library/Caches/mnt", CleanAction::remove,
         fileSystemError(512, EBUSY, "~/Library/Caches/mnt: rmdir: Device or resource busy"),
         "Could not remove “mnt” from ~/Library/Caches: another file system is mounted here."},
        {"a full disk", "~/a/b", CleanAction::remove, fileSystemError(640, ENOSPC, "r"), "Could not remove “b” from ~/a: the disk is full."},
        {"gone", "~/a/b", CleanAction::remove, fileSystemError(4, ENOENT, "r"), "Could not remove “b” from ~/a: it is no longer there."},
        {"another errno in the system's words", "~/a/b", CleanAction::remove, fileSystemError(512, ELOOP, "r"),
         "Could not remove “b” from ~/a: too many levels of symbolic links."},
        {"a path in the home folder", "/Users/tester/Library/Caches/x", CleanAction::remove, fileSystemError(513, EACCES, unlink),
         "Could not remove “x” from ~/Library/Caches: permission denied."},
        {"a POSIX error itself", "~/a/b", CleanAction::remove, plainError(ErrorDomain::posix, EACCES, "r"),
         "Could not remove “b” from ~/a: permission denied."},
        // Without an errno the Foundation code says it; an unknown one says nothing more.
        {"a code alone", "~/a/b", CleanAction::remove, plainError(cocoa, 642, "r"), "Could not remove “b” from ~/a: read-only file system."},
        {"an unknown code", "~/a/b", CleanAction::remove, plainError(cocoa, 512, "r"), "Could not remove “b” from ~/a."},
        // What was attempted.
        {"a folder that could not be emptied", "/Users/tester/Library/Logs", CleanAction::empty,
         fileSystemError(257, EACCES, "/Users/tester/Library/Logs: opendir: Permission denied"),
         "Could not empty “Logs” in ~/Library: permission denied."},
        {"a move to the Trash", "/Applications/Tide Player.app", CleanAction::moveToTrash, fileSystemError(513, EACCES, "r"),
         "Could not move “Tide Player.app” from /Applications to the Trash: permission denied."},
        {"a command's launch", "~/Library/Caches/Homebrew", CleanAction::clean, fileSystemError(4, ENOENT, "r"),
         "Could not clean “Homebrew” in ~/Library/Caches: it is no longer there."},
        // A file system left mounted is named by its path: alone when it is why the item is busy,
        // after the errno when something else failed too.
        {"a mount below the item", holder, CleanAction::remove, mountPointsError(holder, {mount}),
         "Could not remove “Holder” from ~/Library/Application Support: Another file system is mounted at " + mount
             + "; nothing on it was removed."},
        {"two mounts below the item", holder, CleanAction::remove, mountPointsError(holder, {mount, otherMount}),
         "Could not remove “Holder” from ~/Library/Application Support: Other file systems are mounted at " + mount + ", "
             + otherMount + "; nothing on them was removed."},
        {"the item itself a mount point", mount, CleanAction::moveToTrash, mountPointsError(mount, {mount}),
         "Could not move “mnt” from ~/Library/Application Support/Holder/m to the Trash: Another file system is mounted at "
             + mount + "; nothing on it was removed."},
        {"a permission error and a mount", holder, CleanAction::remove,
         fileSystemError(513, EACCES, holder + "/a: unlink: Permission denied " + mountPointsText({mount})),
         "Could not remove “Holder” from ~/Library/Application Support: permission denied. Another file system is mounted at "
             + mount + "; nothing on it was removed."},
        // Any other layer's refusal is its own sentence.
        {"the password check", "/Applications/Notes.app", CleanAction::moveToTrash,
         plainError(privilegedAccessErrorDomain, PrivilegedAccessError::notAccepted, "The password was not accepted."),
         "Could not move “Notes.app” from /Applications to the Trash: The password was not accepted."},
        {"the daemon or the runner, as root", "/System/Library/Core/kernel", CleanAction::remove,
         plainError(privilegedAccessErrorDomain, PrivilegedAccessError::refusedAsRoot, refusedAsRoot),
         "Could not remove “kernel” from /System/Library/Core: Path is not allowed."},
        {"the erase", "/private/var/db/diagnostics", CleanAction::clean,
         plainError(diagnosticLogsErrorDomain, 1, "log: erase failed\n"),
         "Could not clean “diagnostics” in /private/var/db: log: erase failed."},
    };
    // Every case runs even after one fails, because EXPECT_* does not stop the loop and the trace
    // tells the failures apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the path, the action and the error go in, so any difference between sentences comes
        // from those three.
        const CleanFailure failure = cleanFailure(c.path, c.action, c.error);
        EXPECT_EQ(failure.sentence(), c.sentence);
        // The technical record is the error's, whatever the words.
        EXPECT_EQ(failure.path, c.path);
        // For example, the "a busy item" case keeps the Foundation domain and code 512 here, even
        // though its sentence speaks of a mount.
        EXPECT_EQ(failure.domain, c.error.domain);
        EXPECT_EQ(failure.code, c.error.code);
        EXPECT_EQ(failure.reason, c.error.description);
    }
}

// The cleaner's own refusals come with their text already stated rather than derived from an
// errno. The cases show the sentence frame still applies: "~" has no parent folder and so gets no
// "from" clause, and "/Users/tester", being the item itself, is not shortened to "~".
TEST_F(CleanFailureTest, TheCleanersOwnRefusalsSayWhatTheyWouldNotDo)
{
    struct Case {
        const char* what;
        CleanFailure failure;
        QString sentence;
    };
    const std::vector<Case> cases{
        {"the home folder", statedFailure("/Users/tester", CleanAction::empty, cleanerErrorDomain, CleanerError::refused, protectedFolderText),
         "Could not empty “tester” in /Users: " + protectedFolderText},
        {"a path without a folder", statedFailure("~", CleanAction::remove, cleanerErrorDomain, CleanerError::refused, protectedFolderText),
         "Could not remove “~”: " + protectedFolderText},
        {"an application that would not quit",
         statedFailure("/Applications/Tide.app", CleanAction::moveToTrash, cleanerErrorDomain, CleanerError::applicationStillRunning,
                       couldNotQuitText),
         "Could not move “Tide.app” from /Applications to the Trash: " + couldNotQuitText},
        {"a command's status",
         statedFailure("~/Library/Caches/Homebrew", CleanAction::clean, "Process", 1, "/usr/bin/brew exited with status 1"),
         "Could not clean “Homebrew” in ~/Library/Caches: /usr/bin/brew exited with status 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For a stated failure, the given text serves as both the cause and the technical reason,
        // so the two must match.
        EXPECT_EQ(c.failure.cause, c.failure.reason);
        EXPECT_EQ(c.failure.sentence(), c.sentence);
    }
}

} // namespace
} // namespace sw::test
