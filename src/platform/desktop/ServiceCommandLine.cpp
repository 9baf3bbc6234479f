/*
 * Runs the second launch of the service command line. parse() turns the arguments into an
 * Invocation. message() turns its paths into file URLs that are logical within the file-system
 * view's root. sendToRunningInstance() sends that message as a service frame over the
 * single-instance socket and maps the outcome to an exit status. The short overloads fill in the
 * process's working folder, the resolved root of the current Context and its socket path, while
 * the long ones take these as given.
 */
#include "platform/desktop/ServiceCommandLine.h"

#include "platform/Paths.h"
#include "platform/desktop/SingleInstanceAddress.h"
#include "platform/desktop/SingleInstanceClient.h"

#include <QUrl>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace sw {

const QString ServiceCommandLine::uninstallApplicationsService = QStringLiteral("uninstallApplications");

namespace {

const QString serviceOption = QStringLiteral("--service");
const QString endOfOptions = QStringLiteral("--");

// Writes one line in the local encoding and flushes at once, so the text appears even when the
// process exits right after.
void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The host path with its links resolved, or the path standardized when it cannot be resolved.
QString resolvedFolder(const QString& path)
{
    // realpath with a null buffer allocates its result, which is freed here; when resolving fails,
    // the path is only standardized and its links stay unresolved.
    if (char* resolved = ::realpath(encodeFileName(path).constData(), nullptr)) {
        QString result = decodeFileName(resolved, qsizetype(std::strlen(resolved)));
        std::free(resolved);
        return result;
    }
    return standardizePath(path);
}

QString currentWorkingFolder()
{
    // getcwd with a null buffer and zero size allocates the folder text; when the working folder
    // cannot be read, an empty text is returned.
    if (char* folder = ::getcwd(nullptr, 0)) {
        QString result = decodeFileName(folder, qsizetype(std::strlen(folder)));
        std::free(folder);
        return result;
    }
    return QString();
}

} // namespace

ServiceCommandLine::Invocation ServiceCommandLine::parse(const QStringList& arguments)
{
    Invocation invocation;
    // Only the second argument is checked for the option: {"sweepwright", "-v"} is an ordinary
    // launch, while {"sweepwright", "--service"} is invalid.
    if (arguments.size() < 2 || arguments.at(1) != serviceOption)
        return invocation;
    if (arguments.size() < 3) {
        invocation.kind = Invocation::Kind::invalid;
        invocation.error = QStringLiteral("--service needs a service name (%1)").arg(uninstallApplicationsService);
        return invocation;
    }
    invocation.serviceName = arguments.at(2);
    if (invocation.serviceName != uninstallApplicationsService) {
        invocation.kind = Invocation::Kind::invalid;
        invocation.error = QStringLiteral("unknown service: %1").arg(invocation.serviceName);
        return invocation;
    }
    invocation.kind = Invocation::Kind::service;
    // Only one "--" right after the service name is dropped; a second one becomes a path.
    qsizetype first = 3;
    if (first < arguments.size() && arguments.at(first) == endOfOptions)
        ++first;
    invocation.paths = arguments.mid(first);
    return invocation;
}

ServiceCommandLine::Invocation ServiceCommandLine::parse(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(decodeFileName(argv[i], qsizetype(std::strlen(argv[i]))));
    return parse(arguments);
}

std::optional<QString> ServiceCommandLine::logicalPath(const QString& argument, const QString& workingFolder,
                                                       const QString& rootFolder)
{
    if (argument.isEmpty())
        return std::nullopt;
    // An absolute argument passes through unchanged, even when the working folder lies outside the
    // root.
    if (argument.startsWith(QLatin1Char('/')))
        return argument;
    const QString root = standardizePath(rootFolder);
    const QString working = standardizePath(workingFolder);
    if (!working.startsWith(QLatin1Char('/')) || !isPathUnder(working, root))
        return std::nullopt;
    // Example: root /home/u/view and working folder /home/u/view/docs give /docs, so "a.txt"
    // becomes /docs/a.txt. A working folder equal to the root gives /, and with root / the working
    // folder is already logical.
    const QString logicalWorking =
        root == QLatin1String("/") ? working : (working == root ? QStringLiteral("/") : working.mid(root.size()));
    return appendingPathComponent(logicalWorking, argument);
}

ServiceMessage ServiceCommandLine::message(const Invocation& invocation, const QString& workingFolder,
                                           const QString& rootFolder)
{
    QList<QUrl> urls;
    for (const QString& argument : invocation.paths) {
        if (const std::optional<QString> path = logicalPath(argument, workingFolder, rootFolder))
            urls.append(QUrl::fromLocalFile(*path));
    }
    // When every argument was left out, the pasteboard gets no URL format at all.
    ServiceMessage message{invocation.serviceName, QString(), Pasteboard()};
    if (!urls.isEmpty())
        message.pasteboard.setURLs(urls);
    return message;
}

ServiceMessage ServiceCommandLine::message(const Invocation& invocation)
{
    return message(invocation, currentWorkingFolder(), resolvedFolder(SingleInstanceAddress::currentRootFolder()));
}

std::optional<int> ServiceCommandLine::sendToRunningInstance(const Invocation& invocation, std::FILE* errors)
{
    QString error;
    const std::optional<QString> socketPath = SingleInstanceAddress::socketPathForCurrentContext(&error);
    if (!socketPath) {
        print(errors, error);
        return 1;
    }
    return sendToRunningInstance(invocation, *socketPath, currentWorkingFolder(),
                                 resolvedFolder(SingleInstanceAddress::currentRootFolder()), errors);
}

std::optional<int> ServiceCommandLine::sendToRunningInstance(const Invocation& invocation, const QString& socketPath,
                                                             const QString& workingFolder, const QString& rootFolder,
                                                             std::FILE* errors)
{
    if (invocation.kind != Invocation::Kind::service) {
        print(errors, invocation.error.isEmpty() ? QStringLiteral("not a service request") : invocation.error);
        return 1;
    }
    const ServiceMessage request = message(invocation, workingFolder, rootFolder);
    const SingleInstanceClient::Outcome outcome =
        SingleInstanceClient(socketPath).send(FrameKind::service, encodeServiceMessage(request));
    // noInstance yields nullopt so that the caller can become the instance itself; the switch
    // covers the three statuses without a default.
    switch (outcome.status) {
    case SingleInstanceClient::Outcome::Status::noInstance:
        return std::nullopt;
    case SingleInstanceClient::Outcome::Status::failed:
        print(errors, outcome.error);
        return 1;
    case SingleInstanceClient::Outcome::Status::replied:
        break;
    }
    // The reply body is error text in UTF-8, and an empty body means success.
    const QString errorText = QString::fromUtf8(outcome.reply);
    if (errorText.isEmpty())
        return 0;
    print(errors, errorText);
    return 1;
}

} // namespace sw
