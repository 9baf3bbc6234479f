#pragma once

#include "app/uninstall/AlertPresenter.h"
#include "app/uninstall/BackgroundUninstallConfirmationPanel.h"
#include "app/uninstall/UninstallPlanner.h"
#include "cleaning/CleanResult.h"
#include "scan/FileSystemScanner.h"
#include "window/CleanerPort.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

namespace sw {

// Carries out one Finder-service request at a time: keeps the application bundles of the
// selection, plans their uninstall on a thread of its own, asks the user in the confirmation
// panel, removes the confirmed paths on a thread of its own, reports failures, and quits a
// background-service launch when the request's flow ends. A request that arrives while a flow
// runs is dropped.
//
// The flow is a state machine: idle -> planning -> confirming -> removing -> idle, each wait
// ending in a queued call on the main thread, so the main thread keeps serving events (and the
// privileged session's prompts) throughout. Main thread only.
class BackgroundUninstallCoordinator : public QObject {
    Q_OBJECT
public:
    enum class State { idle, planning, confirming, removing };

    // The most failures the failure alert lists.
    static constexpr int maxListedFailures = 8;

    // The process-wide coordinator, with the scanner, the cleaner and message boxes. Made on first
    // use; lives as long as the process.
    static BackgroundUninstallCoordinator& shared();

    explicit BackgroundUninstallCoordinator(std::shared_ptr<const UninstallPlanner> planner,
                                            std::shared_ptr<const CleanerPort> cleaner,
                                            std::shared_ptr<AlertPresenter> alerts, QObject* parent = nullptr);
    ~BackgroundUninstallCoordinator() override;

    // True from the moment a request passes the busy test until its flow has ended.
    bool isBusy() const { return m_state != State::idle; }
    State state() const { return m_state; }

    // Set by the service provider on every service message; never cleared.
    bool receivedServiceRequest() const { return m_receivedServiceRequest; }
    void setReceivedServiceRequest() { m_receivedServiceRequest = true; }

    // Starts the flow for the selection's file URLs (returns at once; never fails).
    virtual void handleServiceRequest(const QList<QUrl>& urls);

    // The panel of the running flow while it waits for the answer (tests press its buttons).
    BackgroundUninstallConfirmationPanel* panel() const { return m_panel.data(); }

    // Terminates the application when this is a background-service launch; nothing otherwise.
    static void quitIfBackgroundServiceLaunch();

    // The paths of `urls` (standardized) that end in ".app" in any letter case, in order.
    static QStringList applicationPaths(const QList<QUrl>& urls);
    // The failure alert's text: one sentence per failure (CleanFailure::sentence(): what could not be
    // done and why), at most maxListedFailures; the failures' codes go to the log.
    static QString failureLines(const std::vector<CleanFailure>& failures);

signals:
    void stateChanged(sw::BackgroundUninstallCoordinator::State state);

private:
    void setState(State state);
    void startPlanning(const QStringList& paths);
    void planned(const FileSystemScanner::BackgroundUninstallPlans& result);
    void answered(bool uninstall);
    void startRemoval(const std::vector<CategoryItem>& targets);
    void removed(const CleanResult& result);
    // Leaves the flow: idle, the panel deleted, then the quit of a background-service launch.
    void endFlow();
    void showAlert(const QString& title, const QString& message);

    std::shared_ptr<const UninstallPlanner> m_planner;
    std::shared_ptr<const CleanerPort> m_cleaner;
    std::shared_ptr<AlertPresenter> m_alerts;
    State m_state = State::idle;
    bool m_receivedServiceRequest = false;
    // The plans' application rows of the running flow, in plan order.
    std::vector<CategoryItem> m_applications;
    QPointer<BackgroundUninstallConfirmationPanel> m_panel;
};

} // namespace sw
