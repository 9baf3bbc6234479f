#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace sw {

// The application's windows and its standing on the desktop, as the program expects them of the
// platform: an activation policy (recorded only: Linux has no Dock), activation, a queued
// termination, the list of top-level windows with their visibility, a window level emulated from
// the window's kind, the modal window, and a signal when the application becomes active.
// Main thread only.
class Shell : public QObject {
    Q_OBJECT
public:
    enum class ActivationPolicy { regular, accessory, prohibited };

    // Window levels: ordinary windows 0; application-modal dialogs 8; menus, pop-ups, tool tips
    // and splash screens above that.
    static constexpr int normalWindowLevel = 0;
    static constexpr int modalPanelWindowLevel = 8;
    static constexpr int popUpMenuWindowLevel = 101;

    static Shell& instance();

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    void setActivationPolicy(ActivationPolicy policy);

    // Brings the application to the front: raises and activates its active or first visible window.
    void activate();

    // Asks the application to end: queues QCoreApplication::quit() unless a test replaced the
    // handler. Counted either way.
    void terminate();
    int terminationRequests() const { return m_terminationRequests; }
    // Tests: what terminate() does instead of quitting (empty: quit).
    void setTerminationHandler(std::function<void()> handler);

    // The top-level windows (QWidget windows that are not desktop widgets), visible or not.
    QList<QWidget*> windows() const;
    static bool isVisible(const QWidget* window);
    static int level(const QWidget* window);
    // The window that runs modally now (an application-modal dialog or message box), or none.
    QWidget* modalWindow() const;
    // Hides the window without closing it.
    static void orderOut(QWidget* window);
    // Shows, raises and activates the window.
    static void makeKeyAndOrderFront(QWidget* window);

signals:
    // The application became the active one (QGuiApplication's state turned active).
    void becameActive();
    void activationPolicyChanged();

private:
    Shell();

    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
    int m_terminationRequests = 0;
    std::function<void()> m_terminationHandler;
};

} // namespace sw
