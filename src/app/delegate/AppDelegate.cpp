#include "app/delegate/AppDelegate.h"

#include "platform/desktop/Shell.h"

#include <QPointer>
#include <QWidget>

namespace sw {

namespace {

// Set by each new delegate and never cleared; a QPointer so a destroyed delegate reads as absent.
QPointer<AppDelegate>& currentDelegate()
{
    static QPointer<AppDelegate> delegate;
    return delegate;
}

} // namespace

AppDelegate::AppDelegate()
{
    currentDelegate() = this;
}

AppDelegate::~AppDelegate() = default;

AppDelegate* AppDelegate::current()
{
    return currentDelegate().data();
}

bool AppDelegate::isInBackgroundServiceLaunch()
{
    const AppDelegate* delegate = current();
    return delegate && delegate->isBackgroundServiceLaunch();
}

void AppDelegate::hideAppWindows()
{
    Shell& shell = Shell::instance();
    const QWidget* modal = shell.modalWindow();
    for (QWidget* window : shell.windows()) {
        if (!Shell::isVisible(window) || window == modal)
            continue;
        if (Shell::level(window) < Shell::modalPanelWindowLevel)
            Shell::orderOut(window);
    }
}

} // namespace sw
