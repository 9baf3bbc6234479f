/*
 * Keeps at most one settings view: a function-local QPointer holds it, showShared() builds it over
 * the shared models when absent and raises it, and current() reads that pointer.
 */
#include "app/updates/SettingsWindow.h"

#include "app/updates/AppUpdater.h"
#include "app/updates/SettingsView.h"
#include "cleaning/PrivilegedHelperManager.h"
#include "platform/desktop/Shell.h"

#include <QPointer>

namespace sw {

namespace {

QPointer<SettingsView>& window()
{
    static QPointer<SettingsView> shared;
    return shared;
}

} // namespace

SettingsView* SettingsWindow::showShared()
{
    QPointer<SettingsView>& shared = window();
    if (!shared) {
        shared = new SettingsView(PrivilegedHelperManager::shared(), AppUpdater::shared());
        // Closing deletes the view, and the QPointer then reads null, so the next showShared()
        // builds a fresh one.
        shared->setAttribute(Qt::WA_DeleteOnClose);
    }
    Shell::makeKeyAndOrderFront(shared);
    return shared;
}

SettingsView* SettingsWindow::current()
{
    return window();
}

} // namespace sw
