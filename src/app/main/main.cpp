// The program's entry. A plain launch hands a reopen to an instance already running for the same
// user and root folder, or becomes that instance. "--service uninstallApplications PATH..." hands
// the request to the running instance (exit status 1 and its error text on standard error when
// it refused the selection), or starts an instance for the service alone and delivers the request
// to it. "--screenshot FILE" writes the main window once its first scan has ended, then quits.
// "--help" and "--version" print and end; Qt's own options are left for Qt, any other option is a
// usage error (exit status 2); a launch that would open a window where Qt can start no window
// system (no display for X11 or Wayland, or an X11 display that does not answer, and no other
// platform chosen) says so (exit status 1). All of this is decided before the application object
// exists.
#include "app/LaunchInformation.h"
#include "app/SweepwrightApp.h"
#include "base/ProcessProtection.h"
#include "platform/Context.h"
#include "platform/HeapMemory.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/desktop/OwnerPromptDialog.h"
#include "platform/desktop/ServiceCommandLine.h"
#include "platform/desktop/SingleInstanceAddress.h"
#include "platform/desktop/SingleInstanceClient.h"
#include "platform/desktop/SingleInstanceServer.h"
#include "platform/desktop/WindowSystemChoice.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: sweepwright [--screenshot FILE]\n"
    "       sweepwright --service uninstallApplications [--] PATH...\n"
    "       sweepwright --help | --version\n"
    "\n"
    "Without options Sweepwright opens its window; a second launch brings the running one forward.\n"
    "\n"
    "  --service uninstallApplications PATH...\n"
    "                     hands the application bundles at PATH... to the running instance (or to\n"
    "                     one started for it) to uninstall after a confirmation, as the file\n"
    "                     manager's service menu does\n"
    "  --screenshot FILE  writes the window to FILE (PNG) once its first scan has ended, then quits\n"
    "  --help             prints this and exits\n"
    "  --version          prints the version and exits\n"
    "\n"
    "Environment:\n"
    "  SWEEPWRIGHT_ROOT       the real folder that stands for \"/\" (default \"/\"), e.g. a mounted Mac volume\n"
    "  SWEEPWRIGHT_HOME       the home folder inside that view, e.g. /Users/ann (default: HOME)\n"
    "  SWEEPWRIGHT_RUN_TOOLS  \"1\" lets programs inside a view other than \"/\" run (default: they never do)\n"
    "  DISPLAY, WAYLAND_DISPLAY\n"
    "                         the X11 or Wayland display the window opens on\n";

enum class Request { launch, help, version };

// Reads the options before a "--service" (which, with everything after it, is the service's):
// "--help", "--version" and "--screenshot FILE", taken out of `arguments`, and the options Qt takes
// (`qt`, the reading of the same arguments), taken out too: the application object reads them from
// the command line itself. Anything else is a usage error, said in `error`.
std::optional<Request> takeOptions(std::vector<const char*>& arguments, const sw::QtCommandLine& qt,
                                   QString& screenshotPath, QString& error)
{
    Request request = Request::launch;
    std::vector<const char*> kept{arguments.front()};
    std::size_t index = 1;
    for (; index < arguments.size(); ++index) {
        const char* argument = arguments[index];
        if (qt.taken[index])
            continue;
        if (std::strcmp(argument, "--service") == 0)
            break;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            request = Request::help;
        } else if (std::strcmp(argument, "--version") == 0) {
            if (request != Request::help)
                request = Request::version;
        } else if (std::strcmp(argument, "--screenshot") == 0) {
            if (index + 1 >= arguments.size()) {
                error = QStringLiteral("--screenshot needs a file");
                return std::nullopt;
            }
            screenshotPath = QString::fromLocal8Bit(arguments[++index]);
        } else {
            error = argument[0] == '-' ? QStringLiteral("unknown option: %1").arg(QString::fromLocal8Bit(argument))
                                       : QStringLiteral("unexpected argument: %1").arg(QString::fromLocal8Bit(argument));
            return std::nullopt;
        }
    }
    kept.insert(kept.end(), arguments.begin() + static_cast<std::ptrdiff_t>(index), arguments.end());
    arguments = std::move(kept);
    return request;
}

} // namespace

// Before anything worth taking exists (the helper's proven connection, the typed password), and
// before the start-up code of Qt and every other library: from the executable's .preinit_array.
SW_NON_DUMPABLE_BEFORE_LIBRARIES

int main(int argc, char** argv)
{
    sw::setUpHeap();
    std::vector<const char*> arguments(argv, argv + argc);
    // Qt's own options are read once, as the application object will read them.
    const sw::WindowSystemEnvironment windowSystem = sw::WindowSystemEnvironment::current();
    const sw::QtCommandLine qtOptions = sw::readQtCommandLine(arguments, windowSystem.platformsBeforeCommandLine());
    QString screenshotPath;
    QString usageError;
    const std::optional<Request> request = takeOptions(arguments, qtOptions, screenshotPath, usageError);
    if (!request) {
        std::fprintf(stderr, "sweepwright: %s\n%s", qPrintable(usageError), usage);
        return 2;
    }
    if (*request == Request::help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (*request == Request::version) {
        std::printf("Sweepwright %s\n", SWEEPWRIGHT_VERSION);
        return 0;
    }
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

    // Qt would end in its plugin error when none of the platforms it would try can start, and abort
    // when the X11 display it may use does not answer; it reads the command line as given (with
    // "--screenshot FILE" in it), as qtOptions was read.
    std::string unreachableDisplay;
    if (!sw::canStartWindowSystem(qtOptions, windowSystem, &unreachableDisplay)) {
        if (!unreachableDisplay.empty())
            std::fprintf(stderr, "sweepwright: no display: the X11 display \"%s\" does not answer; Sweepwright is a "
                                 "desktop application and needs X11 or Wayland (DISPLAY or WAYLAND_DISPLAY).\n",
                         unreachableDisplay.c_str());
        else
            std::fprintf(stderr, "sweepwright: no display: Sweepwright is a desktop application and needs X11 or "
                                 "Wayland (DISPLAY or WAYLAND_DISPLAY).\n");
        return 1;
    }

    QApplication application(argc, argv);
    sw::releaseX11DisplayCheck();
    sw::SweepwrightApp::setUpIdentity();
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
