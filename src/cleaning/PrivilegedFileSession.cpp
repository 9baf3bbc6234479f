#include "cleaning/PrivilegedFileSession.h"

#include "cleaning/ElevatedCommands.h"
#include "platform/AdministratorScript.h"
#include "platform/Paths.h"
#include "scan/FixedLocations.h"

#include <QCoreApplication>
#include <QDateTime>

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

bool PrivilegedFileSession::isHelperEnabled() const
{
    return m_registry->status() == ServiceStatus::enabled;
}

bool PrivilegedFileSession::removeItem(const QString& path)
{
    if (m_didCancel || !mayActOn(path))
        return false;
    if (isHelperEnabled()) {
        if (!authenticateWithLocalAuthentication(tr("Authenticate to modify protected files.")))
            return false;
        return helperRemovePath(path);
    }
    if (runPrivilegedTool({fromView(PrivilegedCommand::removeTool), fromView(PrivilegedCommand::removeOptions),
                           fromView(PrivilegedCommand::endOfOptions), path}))
        return true;
    if (m_didCancel)
        return false;
    return runAdministratorAppleScript(removeScriptSource(path));
}

bool PrivilegedFileSession::moveItemToTrash(const QString& path)
{
    if (m_didCancel || !mayActOn(path))
        return false;
    const QString destination = trashDestination(path, m_settings.unixSeconds);
    if (isHelperEnabled()) {
        if (!authenticateWithLocalAuthentication(tr("Authenticate to modify protected files.")))
            return false;
        return helperMovePath(path, destination);
    }
    if (runPrivilegedTool({fromView(PrivilegedCommand::moveTool), fromView(PrivilegedCommand::noClobberOption),
                           fromView(PrivilegedCommand::noTargetFolderOption), fromView(PrivilegedCommand::endOfOptions),
                           path, destination}))
        return true;
    if (m_didCancel)
        return false;
    return moveWithAdministratorAppleScript(path, destination);
}

Result<void> PrivilegedFileSession::eraseDiagnosticLogs()
{
    if (m_didCancel)
        return userCancelledError();
    if (!m_rootIsPrivilegedRoot)
        return diagnosticLogsError(1, tr("System diagnostic log cleanup failed."));
    if (isHelperEnabled()) {
        if (!authenticateWithLocalAuthentication(tr("Authenticate to clean system diagnostic logs.")))
            return userCancelledError();
        return helperEraseDiagnosticLogs();
    }
    return eraseDiagnosticLogsWithAppleScript();
}

// ---- Helper route ---------------------------------------------------------------------------------

bool PrivilegedFileSession::authenticateWithLocalAuthentication(const QString& reason)
{
    if (m_didAuthenticateWithLocalAuthentication)
        return true;
    if (m_didCancel)
        return false;
    // Not set up here: fail this operation, but ask again at the next one.
    if (!m_ownerAuthentication->canEvaluate())
        return false;
    if (m_ownerAuthentication->evaluate(reason, tr("Use Password"))) {
        m_didAuthenticateWithLocalAuthentication = true;
        return true;
    }
    m_didCancel = true;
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

std::optional<protocol::Reply> PrivilegedFileSession::helperCall(const protocol::Request& request)
{
    std::optional<protocol::Reply> reply = helperProxy().call(request, m_settings.helperReplyTimeLimit);
    // A failed request leaves no usable connection; the next request makes a new one.
    if (!reply)
        m_helperConnection.reset();
    return reply;
}

bool PrivilegedFileSession::helperRemovePath(const QString& path)
{
    const std::optional<protocol::Reply> reply = helperCall(protocol::removePathRequest(bytesOf(path)));
    return reply && reply->success;
}

bool PrivilegedFileSession::helperMovePath(const QString& source, const QString& destination)
{
    const std::optional<protocol::Reply> reply =
        helperCall(protocol::movePathRequest(bytesOf(source), bytesOf(destination)));
    return reply && reply->success;
}

Result<void> PrivilegedFileSession::helperEraseDiagnosticLogs()
{
    const std::optional<protocol::Reply> reply = helperCall(protocol::eraseDiagnosticLogsRequest());
    if (reply && reply->success)
        return {};
    // The daemon's own words when it sent any, even none at all (an empty message).
    if (reply && reply->message)
        return diagnosticLogsError(1, QString::fromUtf8(reply->message->data(), qsizetype(reply->message->size())));
    return diagnosticLogsError(1, tr("The background helper could not complete diagnostic log cleanup. Turn off "
                                     "Touch ID in Sweepwright Settings and try again with your administrator password."));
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
    // The tool's own status counts: a command that failed did not remove or move anything.
    return outcome.succeeded();
}

bool PrivilegedFileSession::runAdministratorAppleScript(const QString& source)
{
    const std::optional<AdministratorScript> script = AdministratorScript::compile(source);
    if (!script)
        return false;
    const std::optional<AdministratorScriptError> error = script->execute(*m_elevator, m_authorization);
    if (!error)
        return true;
    if (error->number && isCancelNumber(*error->number))
        m_didCancel = true;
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
