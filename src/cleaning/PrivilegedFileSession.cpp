#include "cleaning/PrivilegedFileSession.h"

#include "cleaning/ElevatedCommands.h"
#include "helper/AdministratorGroups.h"
#include "platform/AdministratorScript.h"
#include "platform/Paths.h"
#include "scan/FixedLocations.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstring>

#include <unistd.h>

namespace sw {

namespace protocol = helper::protocol;

namespace {

QString fromView(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

std::string bytesOf(const QString& path)
{
    return encodeFileName(path).toStdString();
}

PlatformError userCancelledError()
{
    return PlatformError{ErrorDomain::cocoa, userCancelledErrorCode,
                         QStringLiteral("The operation couldn\u2019t be completed. (Cocoa error 3072.)"), nullptr};
}

PlatformError diagnosticLogsError(long code, const QString& description)
{
    return PlatformError{diagnosticLogsErrorDomain, code, description, nullptr};
}

bool isCancelNumber(long number)
{
    return number == AppleScriptErrorNumber::userCanceled || number == AppleScriptErrorNumber::authorizationCanceled;
}

// ---- The administrator scripts: every path enters as a string literal and reaches the shell
// through `quoted form of`, so no character of it can change the script or the command.

QString shellScript(const QString& commandExpression)
{
    return QStringLiteral("do shell script %1 with administrator privileges").arg(commandExpression);
}

QString removeScriptSource(const QString& path)
{
    return shellScript(QStringLiteral("%1 & quoted form of %2")
                           .arg(appleScriptStringLiteral(fromView(PrivilegedCommand::shellRemovePrefix)),
                                appleScriptStringLiteral(path)));
}

QString moveScriptSource(const QString& source, const QString& destination)
{
    return shellScript(QStringLiteral("%1 & quoted form of %2 & \" \" & quoted form of %3")
                           .arg(appleScriptStringLiteral(fromView(PrivilegedCommand::shellMovePrefix)),
                                appleScriptStringLiteral(source), appleScriptStringLiteral(destination)));
}

QString eraseScriptSource()
{
    return shellScript(appleScriptStringLiteral(fromView(PrivilegedCommand::shellEraseDiagnosticLogs)));
}

} // namespace

QString trashDestination(const QString& path, const std::function<qint64()>& unixSeconds)
{
    const QString trash = expandTilde(userTrashFolder());
    const QString name = lastPathComponent(standardizePath(path));
    const QString destination = appendingPathComponent(trash, name);
    if (!Context::fileSystem().linkStatus(destination).ok())
        return destination;
    return appendingPathComponent(trash, QString::number(unixSeconds()) + u'-' + name);
}

PrivilegedFileSession::PrivilegedFileSession()
    : PrivilegedFileSession(Settings{})
{
}

PrivilegedFileSession::PrivilegedFileSession(Settings settings)
    : m_services(Context::current()),
      m_registry(Context::serviceRegistry()),
      m_ownerAuthentication(Context::ownerAuthentication()),
      m_elevator(Context::elevator()),
      m_settings(std::move(settings))
{
    if (!m_settings.unixSeconds)
        m_settings.unixSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    // The daemon and the runner read every path inside their own root; a view with another root
    // would send them paths that mean something else there.
    const Result<QString> root = m_services->fileSystem->hostPath(QStringLiteral("/"));
    m_rootIsPrivilegedRoot = root.ok() && standardizePath(*root) == standardizePath(m_services->privilegedRoot);
}

PrivilegedFileSession::~PrivilegedFileSession()
{
    close();
}

void PrivilegedFileSession::close()
{
    m_helperConnection.reset();
    m_authorization.reset();
}

bool PrivilegedFileSession::mayActOn(const QString& path) const
{
    // A relative path would be read against whatever folder a root process happens to be in.
    return m_rootIsPrivilegedRoot && path.startsWith(u'/');
}

bool PrivilegedFileSession::daemonServesCurrentUser(const std::optional<std::vector<std::string>>& groups)
{
    return helper::isAdministrator(::geteuid(), groups ? *groups : helper::builtInAdministratorGroups());
}

bool PrivilegedFileSession::isHelperEnabled()
{
    // Read once: starting systemctl and looking up the user's groups for every protected path of
    // a run would cost more than the removals.
    if (!m_helperEnabled)
        m_helperEnabled = m_registry->status() == ServiceStatus::enabled
            && daemonServesCurrentUser(m_settings.administratorGroups);
    return !m_helperRefusedUser && *m_helperEnabled;
}

bool PrivilegedFileSession::mayAskAgain() const
{
    return !m_elevationMissing && m_checkRefusal.isEmpty() && m_failedAuthorizations < failedAuthorizationsAllowed;
}

std::optional<PlatformError> PrivilegedFileSession::failureReason() const
{
    if (m_didCancel)
        return std::nullopt;
    if (m_elevationMissing)
        return PlatformError{privilegedAccessErrorDomain, PrivilegedAccessError::elevationMissing, missingElevationText(),
                             nullptr};
    if (!mayAskAgain() && m_lastFailureWasPasswordCheck) {
        const QString text = m_checkRefusal.isEmpty() ? tr("The password was not accepted.") : m_checkRefusal;
        return PlatformError{privilegedAccessErrorDomain, PrivilegedAccessError::notAccepted, text, nullptr};
    }
    return std::nullopt;
}

void PrivilegedFileSession::noteRefusal(const QString& reply)
{
    const QString words = reply.trimmed();
    if (!words.isEmpty())
        m_lastRefusal = PlatformError{privilegedAccessErrorDomain, PrivilegedAccessError::refusedAsRoot, words, nullptr};
}

bool PrivilegedFileSession::removeItem(const QString& path)
{
    m_lastRefusal.reset();
    if (m_didCancel || !mayActOn(path) || !mayAskAgain())
        return false;
    if (isHelperEnabled()) {
        const bool removed = helperRemovePath(path);
        if (!m_helperRefusedUser)
            return removed;
    }
    const int failuresBefore = m_failedAuthorizations;
    if (runPrivilegedTool({fromView(PrivilegedCommand::removeTool), fromView(PrivilegedCommand::removeOptions),
                           fromView(PrivilegedCommand::endOfOptions), path}))
        return true;
    // A prompt that was cancelled or failed just now is not followed by the script's own.
    if (m_didCancel || m_elevationMissing || m_failedAuthorizations != failuresBefore)
        return false;
    return runAdministratorAppleScript(removeScriptSource(path));
}

bool PrivilegedFileSession::moveItemToTrash(const QString& path)
{
    m_lastRefusal.reset();
    if (m_didCancel || !mayActOn(path) || !mayAskAgain())
        return false;
    const QString destination = trashDestination(path, m_settings.unixSeconds);
    if (isHelperEnabled()) {
        const bool moved = helperMovePath(path, destination);
        if (!m_helperRefusedUser)
            return moved;
    }
    const int failuresBefore = m_failedAuthorizations;
    if (runPrivilegedTool({fromView(PrivilegedCommand::moveTool), fromView(PrivilegedCommand::noClobberOption),
                           fromView(PrivilegedCommand::noTargetFolderOption), fromView(PrivilegedCommand::endOfOptions),
                           path, destination}))
        return true;
    if (m_didCancel || m_elevationMissing || m_failedAuthorizations != failuresBefore)
        return false;
    return moveWithAdministratorAppleScript(path, destination);
}

Result<void> PrivilegedFileSession::eraseDiagnosticLogs()
{
    if (m_didCancel)
        return userCancelledError();
    if (!m_rootIsPrivilegedRoot)
        return diagnosticLogsError(1, tr("System diagnostic log cleanup failed."));
    if (m_elevationMissing)
        return diagnosticLogsError(1, missingElevationText());
    // A password check that was not passed counts as the user's cancel, as a dismissed one does.
    if (!mayAskAgain())
        return m_lastFailureWasPasswordCheck ? userCancelledError()
                                             : diagnosticLogsError(1, tr("System diagnostic log cleanup failed."));
    if (isHelperEnabled()) {
        const int failuresBefore = m_failedAuthorizations;
        Result<void> erased = helperEraseDiagnosticLogs();
        if (m_didCancel || m_failedAuthorizations != failuresBefore)
            return userCancelledError();
        if (!m_helperRefusedUser)
            return erased;
    }
    return eraseDiagnosticLogsWithAppleScript();
}

// ---- Helper route ---------------------------------------------------------------------------------

bool PrivilegedFileSession::authenticateWithLocalAuthentication(const QString& reason)
{
    const OwnerAuthentication& owner = *m_ownerAuthentication;
    const QString fallbackTitle = tr("Use Password");
    const auto show = [&](OwnerPromptRequest request) {
        request.reason = reason;
        request.fallbackTitle = fallbackTitle;
        return owner.ask(request);
    };
    // The daemon's questions and notices, shown in the owner prompt.
    const HelperConnection::CheckPrompt prompt = [&](const protocol::Prompt& message) -> std::optional<QByteArray> {
        OwnerPromptRequest request;
        request.message = QString::fromUtf8(message.text.data(), qsizetype(message.text.size()));
        request.expectsAnswer = message.expectsAnswer();
        request.echoAnswer = message.style == protocol::PromptStyle::visibleQuestion;
        request.isError = message.style == protocol::PromptStyle::error;
        std::optional<QString> answer = show(request);
        if (!answer)
            return std::nullopt;
        // The one copy in UTF-8, handed on by pointer; the connection wipes it once it is sent.
        QByteArray bytes = answer->toUtf8();
        answer->fill(QChar(u'\0'));
        return bytes;
    };
    // A check that is not passed is made again at once, up to the session's tries, with the
    // refusal shown beside the next question.
    while (!m_didCancel && mayAskAgain()) {
        HelperConnection& connection = helperProxy();
        switch (connection.authenticate(prompt, m_settings.helperReplyTimeLimit)) {
        case HelperConnection::CheckOutcome::passed:
            m_didAuthenticateWithLocalAuthentication = true;
            return true;
        case HelperConnection::CheckOutcome::cancelled:
            m_didCancel = true;
            return false;
        case HelperConnection::CheckOutcome::lost:
            return false;
        case HelperConnection::CheckOutcome::failed:
            break;
        }
        ++m_failedAuthorizations;
        m_lastFailureWasPasswordCheck = true;
        // The daemon's own words when it refused for another reason than the answers. Such a
        // refusal ends the session's tries: it would only come again, and the failures of the
        // run say it once (failureReason()) instead of a notice before every try.
        const std::optional<std::string>& refusal = connection.checkRefusal();
        m_checkRefusal = refusal && *refusal != protocol::authenticationFailedText ? fromView(*refusal) : QString();
        if (mayAskAgain()) {
            OwnerPromptRequest notice;
            notice.message = tr("The password was not accepted. Try again.");
            notice.expectsAnswer = false;
            notice.isError = true;
            show(notice);
        }
    }
    return false;
}

HelperConnection& PrivilegedFileSession::helperProxy()
{
    if (!m_helperConnection) {
        const QString socketPath = m_services->helperSocketPath.isEmpty() ? HelperConnection::defaultSocketPath()
                                                                          : m_services->helperSocketPath;
        m_helperConnection = std::make_unique<HelperConnection>(socketPath);
    }
    return *m_helperConnection;
}

std::optional<protocol::Reply> PrivilegedFileSession::helperCall(const protocol::Request& request, const QString& reason)
{
    HelperConnection& connection = helperProxy();
    std::optional<protocol::Reply> reply = connection.call(request, m_settings.helperReplyTimeLimit);
    const bool proofRequired = reply && !reply->success && reply->message == protocol::authenticationRequiredText;
    if (proofRequired) {
        if (!authenticateWithLocalAuthentication(reason))
            return std::nullopt;
        reply = connection.call(request, m_settings.helperReplyTimeLimit);
    }
    // A closed new connection before any reply: the daemon does not serve this user.
    if (!reply && connection.wasRefused())
        m_helperRefusedUser = true;
    return reply;
}

bool PrivilegedFileSession::helperRemovePath(const QString& path)
{
    const std::optional<protocol::Reply> reply =
        helperCall(protocol::removePathRequest(bytesOf(path)), tr("Authenticate to modify protected files."));
    if (reply && !reply->success && reply->message)
        noteRefusal(fromView(*reply->message));
    return reply && reply->success;
}

bool PrivilegedFileSession::helperMovePath(const QString& source, const QString& destination)
{
    const std::optional<protocol::Reply> reply = helperCall(protocol::movePathRequest(bytesOf(source), bytesOf(destination)),
                                                            tr("Authenticate to modify protected files."));
    if (reply && !reply->success && reply->message)
        noteRefusal(fromView(*reply->message));
    return reply && reply->success;
}

Result<void> PrivilegedFileSession::helperEraseDiagnosticLogs()
{
    const std::optional<protocol::Reply> reply =
        helperCall(protocol::eraseDiagnosticLogsRequest(), tr("Authenticate to clean system diagnostic logs."));
    if (reply && reply->success)
        return {};
    // The daemon's own words when it sent any, even none at all (an empty message).
    if (reply && reply->message)
        return diagnosticLogsError(1, QString::fromUtf8(reply->message->data(), qsizetype(reply->message->size())));
    return diagnosticLogsError(1, tr("The background helper could not complete diagnostic log cleanup. Turn off "
                                     "\u201cUse the background helper for protected files\u201d in Sweepwright "
                                     "Settings and try again with your administrator password."));
}

// ---- Administrator route --------------------------------------------------------------------------

ElevatedSession* PrivilegedFileSession::obtainAuthorization()
{
    if (m_authorization)
        return m_authorization.get();
    if (m_didCancel)
        return nullptr;
    Elevation elevation = m_elevator->authorize(tr("Sweepwright needs administrator access to modify protected files."));
    switch (elevation.status) {
    case ElevationStatus::granted:
        m_authorization = std::move(elevation.session);
        return m_authorization.get();
    case ElevationStatus::cancelled:
        m_didCancel = true;
        return nullptr;
    case ElevationStatus::failed:
        ++m_failedAuthorizations;
        m_lastFailureWasPasswordCheck = false;
        return nullptr;
    case ElevationStatus::missing:
        m_elevationMissing = true;
        return nullptr;
    }
    return nullptr;
}

bool PrivilegedFileSession::runPrivilegedTool(const QStringList& command)
{
    ElevatedSession* authorization = obtainAuthorization();
    if (authorization == nullptr)
        return false;
    const ElevatedCommandOutcome outcome = authorization->run(command);
    // A runner that went away serves nothing more; the next operation asks for a new one.
    if (!outcome.delivered)
        m_authorization.reset();
    else if (outcome.status != 0)
        noteRefusal(outcome.message);
    // The tool's own status counts: a command that failed did not remove or move anything.
    return outcome.succeeded();
}

bool PrivilegedFileSession::runAdministratorAppleScript(const QString& source)
{
    const std::optional<AdministratorScript> script = AdministratorScript::compile(source);
    if (!script)
        return false;
    const std::optional<AdministratorScriptError> error = script->execute(*m_elevator, m_authorization);
    if (!error) {
        // Done after all: what the tool's run said no longer holds.
        m_lastRefusal.reset();
        return true;
    }
    if (error->number && isCancelNumber(*error->number))
        m_didCancel = true;
    else if (error->number && error->message)
        noteRefusal(*error->message);
    return false;
}

bool PrivilegedFileSession::moveWithAdministratorAppleScript(const QString& source, const QString& destination)
{
    return runAdministratorAppleScript(moveScriptSource(source, destination));
}

Result<void> PrivilegedFileSession::eraseDiagnosticLogsWithAppleScript()
{
    const std::optional<AdministratorScript> script = AdministratorScript::compile(eraseScriptSource());
    if (!script)
        return diagnosticLogsError(1, tr("Could not prepare system diagnostic log cleanup."));
    const std::optional<AdministratorScriptError> error = script->execute(*m_elevator, m_authorization);
    if (!error)
        return {};
    const long number = error->number.value_or(1);
    if (isCancelNumber(number)) {
        m_didCancel = true;
        return userCancelledError();
    }
    return diagnosticLogsError(number, error->message.value_or(tr("System diagnostic log cleanup failed.")));
}

} // namespace sw
