/*
 * Gives the program's expected desktop windowing services on top of QApplication through a
 * process-wide singleton. It forwards the application turning active as becameActive, records an
 * activation policy and picks a window to bring forward. It also classifies top-level widgets into
 * levels. terminate() counts each request, then either calls a test handler or queues quit.
 */
#include "platform/desktop/Shell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

namespace sw {

Shell& Shell::instance()
{
    // Never deleted, so it outlives static destruction; the first call runs the constructor, which
    // connects to qGuiApp, so the application object must exist by then.
    static Shell* shell = new Shell; // lives as long as the process
    return *shell;
}

Shell::Shell()
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            emit becameActive();
    });
}

void Shell::setActivationPolicy(ActivationPolicy policy)
{
    if (policy == m_activationPolicy)
        return;
    m_activationPolicy = policy;
    emit activationPolicyChanged();
}

void Shell::activate()
{
    // Prefers the active window. Otherwise it takes the first visible top-level window below the
    // modal level, which is a normal or floating window, never a modal dialog or pop-up.
    QWidget* target = QApplication::activeWindow();
    if (!target) {
        for (QWidget* window : windows()) {
            if (isVisible(window) && level(window) < modalPanelWindowLevel) {
                target = window;
                break;
            }
        }
    }
    if (target) {
        target->raise();
        target->activateWindow();
    }
}

void Shell::terminate()
{
    ++m_terminationRequests;
    if (m_terminationHandler) {
        m_terminationHandler();
        return;
    }
    // Queued, so quit runs after the current event returns rather than inside the caller.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void Shell::setTerminationHandler(std::function<void()> handler)
{
    m_terminationHandler = std::move(handler);
}

QList<QWidget*> Shell::windows() const
{
    QList<QWidget*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() != Qt::Desktop)
            result.append(widget);
    }
    return result;
}

bool Shell::isVisible(const QWidget* window)
{
    return window->isVisible();
}

int Shell::level(const QWidget* window)
{
    // The window kind is checked before modality, so an application-modal pop-up still gets the
    // pop-up level.
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return popUpMenuWindowLevel;
    default:
        break;
    }
    if (window->windowModality() == Qt::ApplicationModal)
        return modalPanelWindowLevel;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return 3; // a floating panel
    return normalWindowLevel;
}

QWidget* Shell::modalWindow() const
{
    return QApplication::activeModalWidget();
}

void Shell::orderOut(QWidget* window)
{
    window->hide();
}

void Shell::makeKeyAndOrderFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace sw
