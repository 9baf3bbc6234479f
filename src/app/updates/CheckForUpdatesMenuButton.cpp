/*
 * Makes a menu action whose enabled state follows canCheckForUpdatesChanged and whose trigger
 * calls checkForUpdates().
 */
#include "app/updates/CheckForUpdatesMenuButton.h"

#include "app/updates/AppUpdater.h"

namespace sw {

CheckForUpdatesMenuButton::CheckForUpdatesMenuButton(AppUpdater& updater, QObject* parent)
    : QAction(tr("Check for Updates\u2026"), parent)
{
    // The starting state is taken from the updater, since the signal only reports later values.
    setEnabled(updater.canCheckForUpdates());
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &QAction::setEnabled);
    connect(this, &QAction::triggered, &updater, &AppUpdater::checkForUpdates);
}

} // namespace sw
