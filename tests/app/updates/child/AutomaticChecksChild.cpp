// A second process over the same settings as the test that starts it: it makes the shared update
// checker as the application does and prints whether automatic checks are on ("read"), or turns
// them on or off ("on", "off") through the settings switch's path.
//
//   app_updates_settings_child ORGANIZATION APPLICATION read|on|off

#include "app/updates/AppUpdater.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromUtf8(argv[1]));
    QCoreApplication::setApplicationName(QString::fromUtf8(argv[2]));
    const char* mode = argv[3];

    sw::AppUpdater& updater = sw::AppUpdater::shared();
    if (std::strcmp(mode, "on") == 0 || std::strcmp(mode, "off") == 0) {
        updater.setAutomaticallyChecksForUpdates(std::strcmp(mode, "on") == 0);
        return 0;
    }
    if (std::strcmp(mode, "read") != 0)
        return 2;
    // The updater's values arrive through the event loop.
    QCoreApplication::processEvents();
    std::printf("%s\n", updater.automaticallyChecksForUpdates() ? "on" : "off");
    return 0;
}
