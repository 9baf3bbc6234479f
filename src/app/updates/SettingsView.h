#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace sw {

class AppUpdater;
class PrivilegedHelperManager;

// The settings window: a fixed 440 × 360 window with two groups. "Updates": the switch
// "Automatically check for updates" (both ways with the updater) and "Check for Updates…"
// (enabled while the updater can start a check). The helper group: the switch "Use the background
// helper for protected files" (shows the helper model's value, hands a change to it, disabled
// while it is busy), then either the notice of a helper installed but not enabled, whose button
// "Enable Background Helper" hands the helper model the wish to enable it (which asks for
// administrator rights, as registering does), or the model's status line, then its error text when
// it has one, and the footer. The window keeps no state of its
// own: it follows both models. It asks the helper model to refresh its status each time it is
// shown and each time the application becomes active while it is shown. Escape and the
// platform's Close shortcut close it.
// Main thread only; must not outlive the models it shows.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(PrivilegedHelperManager& helper, AppUpdater& updater, QWidget* parent = nullptr);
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

    QCheckBox* m_automaticChecksSwitch = nullptr;
    QPushButton* m_checkForUpdatesButton = nullptr;
    QCheckBox* m_backgroundHelperSwitch = nullptr;
    QWidget* m_approvalNotice = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
};

} // namespace sw
