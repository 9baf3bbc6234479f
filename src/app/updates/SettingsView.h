#pragma once

#include "platform/ServiceRegistry.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace sw {

class AppUpdater;
class PrivilegedHelperManager;

// The settings window: a fixed 440 × 360 window with two groups. "Updates": the switch
// "Automatically check for updates" (both ways with the updater) and "Check for Updates…"
// (enabled while the updater can start a check). The helper group: the switch "Use Touch ID for
// protected files" (shows the helper model's value, hands a change to it, disabled while it is
// busy), then either the approval notice with "Open Login Items Settings" or the model's status
// line, then its error text when it has one, and the footer. The window keeps no state of its
// own: it follows both models. It asks the helper model to refresh its status each time it is
// shown and each time the application becomes active while it is shown. Escape and the
// platform's Close shortcut close it.
// Main thread only; must not outlive the models it shows.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `loginItems` receives the Login Items button's request (the service registry of the context
    // unless given).
    SettingsView(PrivilegedHelperManager& helper, AppUpdater& updater,
                 std::shared_ptr<const ServiceRegistry> loginItems = nullptr, QWidget* parent = nullptr);
    ~SettingsView() override;

    static constexpr int windowWidth = 440;
    static constexpr int windowHeight = 360;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeUpdatesSection();
    QWidget* makeHelperSection();
    QWidget* makeApprovalNotice();
    void refreshHelperStatus();
    void showHelperState();
    void showUpdaterState();

    PrivilegedHelperManager& m_helper;
    AppUpdater& m_updater;
    std::shared_ptr<const ServiceRegistry> m_loginItems;

    QCheckBox* m_automaticChecksSwitch = nullptr;
    QPushButton* m_checkForUpdatesButton = nullptr;
    QCheckBox* m_touchIdSwitch = nullptr;
    QWidget* m_approvalNotice = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
};

} // namespace sw
