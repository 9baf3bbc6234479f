// The program's entry. A plain launch hands a reopen to an instance already running for the same
// user and root folder, or becomes that instance. "--service uninstallApplications PATH..." hands
// the request to the running instance (exit status 1 and its error text on standard error when
// it refused the selection), or starts an instance for the service alone and delivers the request
// to it. "--screenshot FILE" writes the main window once its first scan has ended, then quits.
#include "app/LaunchInformation.h"
#include "app/SweepwrightApp.h"
#include "platform/Context.h"
#include "platform/HeapMemory.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/desktop/OwnerPromptDialog.h"
#include "platform/desktop/ServiceCommandLine.h"
#include "platform/desktop/SingleInstanceAddress.h"
#include "platform/desktop/SingleInstanceClient.h"
#include "platform/desktop/SingleInstanceServer.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Takes "--screenshot FILE" out of the arguments (only before a "--service").
QString takeScreenshotOption(std::vector<const char*>& arguments)
{
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (std::strcmp(arguments[index], "--service") == 0)
            break;
        if (std::strcmp(arguments[index], "--screenshot") == 0 && index + 1 < arguments.size()) {
            const QString path = QString::fromLocal8Bit(arguments[index + 1]);
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(index),
                            arguments.begin() + static_cast<std::ptrdiff_t>(index) + 2);
            return path;
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    sw::setUpHeap();
    std::vector<const char*> arguments(argv, argv + argc);
    const QString screenshotPath = takeScreenshotOption(arguments);
    const auto invocation = sw::ServiceCommandLine::parse(static_cast<int>(arguments.size()), arguments.data());
    if (invocation.kind == sw::ServiceCommandLine::Invocation::Kind::invalid) {
        std::fprintf(stderr, "sweepwright: %s\n", qPrintable(invocation.error));
        return 2;
    }
    const bool isService = invocation.kind == sw::ServiceCommandLine::Invocation::Kind::service;

    sw::Services services = sw::Context::fromEnvironment();
    sw::Context::install(services);
    QString addressError;
    const std::optional<QString> socketPath = sw::SingleInstanceAddress::socketPathForCurrentContext(&addressError);

    // A second launch: the running instance takes the request.
    if (socketPath && screenshotPath.isEmpty()) {
        if (isService) {
            if (const auto status = sw::ServiceCommandLine::sendToRunningInstance(invocation))
                return *status;
        } else {
            const auto outcome = sw::SingleInstanceClient(*socketPath).send(sw::FrameKind::reopen, {});
            if (outcome.status == sw::SingleInstanceClient::Outcome::Status::replied)
                return 0;
        }
    }

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Sweepwright"));
    QApplication::setApplicationName(QStringLiteral("Sweepwright"));
    QApplication::setApplicationVersion(QStringLiteral(SWEEPWRIGHT_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    // The desktop's workspace needs the application object, and so do the owner check's dialogs.
    services.workspace = std::make_shared<sw::DesktopWorkspace>();
    services.ownerAuthentication = sw::makeDesktopOwnerAuthentication();
    sw::Context::install(std::move(services));

    std::unique_ptr<sw::SingleInstanceServer> server;
    if (socketPath && screenshotPath.isEmpty()) {
        server = std::make_unique<sw::SingleInstanceServer>(*socketPath);
        QString error;
        if (!server->listen(&error)) {
            std::fprintf(stderr, "sweepwright: second launches will not reach this window: %s\n", qPrintable(error));
            server.reset();
        }
    } else if (!socketPath) {
        std::fprintf(stderr, "sweepwright: second launches will not reach this window: %s\n", qPrintable(addressError));
    }

    sw::SweepwrightApp::Options options;
    options.launchInformation = sw::launchInformation(!isService);
    if (isService) {
        options.serviceMessage = sw::ServiceCommandLine::message(invocation, QDir::currentPath(),
                                                                 sw::SingleInstanceAddress::currentRootFolder());
    }
    options.server = server.get();
    options.screenshotPath = screenshotPath;
    sw::SweepwrightApp app(std::move(options));
    app.launch();
    const int status = QApplication::exec();
    return status != 0 ? status : app.exitStatus();
}
