#pragma once

#include <QAction>

namespace sw {

class AppUpdater;

// The menu item "Check for Updates…": asks `updater` for a check (starting it first if need be)
// and is enabled exactly while the updater can start one. Main thread only.
class CheckForUpdatesMenuButton : public QAction {
    Q_OBJECT
public:
    explicit CheckForUpdatesMenuButton(AppUpdater& updater, QObject* parent = nullptr);
};

} // namespace sw
