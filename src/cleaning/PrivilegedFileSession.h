#pragma once

#include "platform/Context.h"
#include "platform/Elevator.h"
#include "platform/HelperConnection.h"
#include "platform/PlatformError.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sw {

// The domain of the errors of erasing the system diagnostic logs.
inline const QString diagnosticLogsErrorDomain = QStringLiteral("Sweepwright.DiagnosticLogs");
// Foundation's code of an operation the user cancelled (in "NSCocoaErrorDomain").
inline constexpr long userCancelledErrorCode = 3072;

// The domain of the reasons the privileged session gives, in its own words, for protected items it
// could not change (PrivilegedFileSession::failureReason()).
inline const QString privilegedAccessErrorDomain = QStringLiteral("Sweepwright.PrivilegedAccess");
namespace PrivilegedAccessError {
// The password or fingerprint check was not passed in the tries a session allows.
constexpr long notAccepted = 1;
// Administrator rights cannot be asked for on this system.
constexpr long elevationMissing = 2;
// The helper daemon or the elevated runner tried the operation as root and failed; the error's
// description is its own reply.
constexpr long refusedAsRoot = 3;
} // namespace PrivilegedAccessError

// Where a privileged move puts `path`: the current user's "~/.Trash" joined with the path's last
// component; when an item (a dangling link too) is there already, the name becomes the current
// whole seconds since 1970 (`unixSeconds()`), "-" and the last component. The second name is not
// tested again: the move itself never replaces anything, so a taken second name makes it fail.
QString trashDestination(const QString& path, const std::function<qint64()>& unixSeconds);

// Removes a path, moves a path into the user's Trash, or erases the system diagnostic logs where
// the user's own rights do not suffice. The cleaner opens one session per cleaning run, calls it
// from its cleaning thread and closes it at the end of the run.
//
// The route is chosen once per session, at its first operation:
//  - the helper route, when the helper daemon's service is enabled and the daemon serves this user
//    (root, or a member of an administrator group: the daemon's own rule, helper::isAdministrator):
//    one request to the daemon, which runs as root. When the daemon answers that it needs the
//    person's presence, the session runs the daemon's password check (its conversation shown
//    through the owner prompt) and sends the request again. A check that is not passed says so in
//    the next question and asks again, within the session's tries. A passed check serves the
//    session's connection for as long as the daemon keeps the proof;
//  - otherwise the administrator route: "/bin/rm" or "/bin/mv" through an elevated runner and,
//    when that ran without asking the user in vain, the same command as an administrator script.
//    Both run in the one runner the session holds: the user is asked once per session (the
//    script asks only when the session has no runner yet, and leaves the one it gets for the
//    rest of the session). The erase has only the script.
// When the daemon closes a new connection before any reply (it does not serve this user), that
// operation and the rest of the session take the administrator route. There is no other fall-back
// from the helper route.
//
// A cancelled password check or administrator prompt ends the session's privileged work: every
// later operation fails at once without asking. A failed administrator prompt fails that operation
// only, and no operation asks for one twice; a refused password is asked for again at once. After
// three such failures in a session every later protected path fails without asking, and so does
// every path once administrator rights turned out to have no way to be asked for (no pkexec).
// failureReason() then says why. Paths must be absolute.
// Root-side processes read the paths on this machine, so nothing privileged is done while the
// file-system view's root is not the privileged root of the context (Services::privilegedRoot).
//
// Operations block the calling thread: a helper request at most for the reply time limit, the
// prompts without a limit. Use from one thread at a time.
class PrivilegedFileSession {
    Q_DECLARE_TR_FUNCTIONS(PrivilegedFileSession)

public:
    struct Settings {
        // How long one helper request waits for its reply.
        std::chrono::milliseconds helperReplyTimeLimit = std::chrono::seconds(180);
        // The current time in whole seconds since 1970, for Trash names; empty: the system clock.
        std::function<qint64()> unixSeconds;
        // The groups whose members the daemon serves besides root; nothing: the build's list,
        // which the installed daemon uses too.
        std::optional<std::vector<std::string>> administratorGroups;
    };

    // After this many failed password checks or administrator prompts the session asks no more.
    static constexpr int failedAuthorizationsAllowed = 3;

    // A session over the services of the context in force now.
    PrivilegedFileSession();
    explicit PrivilegedFileSession(Settings settings);
    // Closes the session.
    ~PrivilegedFileSession();
    PrivilegedFileSession(const PrivilegedFileSession&) = delete;
    PrivilegedFileSession& operator=(const PrivilegedFileSession&) = delete;

    // Removes the item at `path` (a folder with all it holds) with root rights. True when it was
    // removed through a privileged route.
    bool removeItem(const QString& path);

    // Moves the item at `path` to trashDestination(path) with root rights, or, when it lies on
    // another volume than that Trash, to the Trash of its own volume (the daemon and the runner
    // choose it; nothing is copied). True when it was moved.
    bool moveItemToTrash(const QString& path);

    // Erases the system diagnostic logs with root rights. The error is "NSCocoaErrorDomain" 3072
    // when the user cancelled or the password check was not passed (now or earlier in the
    // session), else diagnosticLogsErrorDomain with code 1 or the administrator script's error
    // number.
    Result<void> eraseDiagnosticLogs();

    // Drops the connection to the daemon and frees the administrator rights (ending the runner).
    // The session is not used after this.
    void close();

    // A password check or administrator prompt of this session was cancelled.
    bool didCancel() const { return m_didCancel; }
    // The daemon's password check of this session passed.
    bool didAuthenticateWithLocalAuthentication() const { return m_didAuthenticateWithLocalAuthentication; }
    // How many password checks and administrator prompts of this session failed (not cancelled).
    int failedAuthorizations() const { return m_failedAuthorizations; }

    // Why protected items fail from now on, when the session knows better than the file system's
    // own error: the password check was not passed in the session's tries, or administrator
    // rights cannot be asked for here (privilegedAccessErrorDomain). Nothing otherwise, a cancel
    // included: the user knows why.
    std::optional<PlatformError> failureReason() const;

    // Why the last removeItem() or moveItemToTrash() failed although it ran as root: the helper
    // daemon's or the elevated runner's reply in its own words (privilegedAccessErrorDomain,
    // PrivilegedAccessError::refusedAsRoot). Nothing when that operation succeeded, never ran as
    // root, or failed without a word.
    const std::optional<PlatformError>& lastRefusal() const { return m_lastRefusal; }

    // Whether the helper daemon serves the user this thread acts as (its effective user): root,
    // or a member of one of `groups` (nothing: the build's list).
    static bool daemonServesCurrentUser(const std::optional<std::vector<std::string>>& groups = std::nullopt);

private:
    bool mayActOn(const QString& path) const;
    bool isHelperEnabled();
    bool mayAskAgain() const;

    bool authenticateWithLocalAuthentication(const QString& reason);
    HelperConnection& helperProxy();
    std::optional<helper::protocol::Reply> helperCall(const helper::protocol::Request& request, const QString& reason);
    bool helperRemovePath(const QString& path);
    bool helperMovePath(const QString& source, const QString& destination);
    Result<void> helperEraseDiagnosticLogs();

    ElevatedSession* obtainAuthorization();
    bool runPrivilegedTool(const QStringList& command);
    // Keeps a root side's reply to a failed operation as the last refusal; nothing for no words.
    void noteRefusal(const QString& reply);
    bool runAdministratorAppleScript(const QString& source);
    bool moveWithAdministratorAppleScript(const QString& source, const QString& destination);
    Result<void> eraseDiagnosticLogsWithAppleScript();

    std::shared_ptr<const Services> m_services;
    std::shared_ptr<const ServiceRegistry> m_registry;
    std::shared_ptr<const OwnerAuthentication> m_ownerAuthentication;
    std::shared_ptr<const Elevator> m_elevator;
    Settings m_settings;
    bool m_rootIsPrivilegedRoot = false;
    // Whether the helper route serves this session: read at its first operation.
    std::optional<bool> m_helperEnabled;

    std::unique_ptr<HelperConnection> m_helperConnection;
    std::unique_ptr<ElevatedSession> m_authorization;
    bool m_didCancel = false;
    bool m_didAuthenticateWithLocalAuthentication = false;
    int m_failedAuthorizations = 0;
    // The last password check that failed was the daemon's.
    bool m_lastFailureWasPasswordCheck = false;
    // What the daemon said about the last check it refused, when not its usual refusal. Set, the
    // daemon refused for another reason than the answers (a locked account): asked again, it
    // would only refuse again, so the session asks no more.
    QString m_checkRefusal;
    // Administrator rights cannot be asked for on this system.
    bool m_elevationMissing = false;
    // The daemon closed a new connection before any reply: it does not serve this user.
    bool m_helperRefusedUser = false;
    // What the daemon or the runner said when it failed the current operation.
    std::optional<PlatformError> m_lastRefusal;
};

} // namespace sw
