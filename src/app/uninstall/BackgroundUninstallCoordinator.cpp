/*
 * Drives one service request from the selected URLs to the finished removal, holding at most one
 * flow at a time. handleServiceRequest filters the selection to application bundles and starts
 * planning on a background step; the plans arrive back on the main thread in planned, which opens
 * the confirmation panel. The panel's answer reaches answered, which turns the ticked row ids into
 * targets and starts removal on another background step; removed reports failures. Every exit path
 * goes through endFlow, which resets state, disposes of the panel and quits a background-service
 * launch. Work steps capture only shared services and a QPointer to the coordinator, so results
 * arriving after its destruction are dropped.
 */
#include "app/uninstall/BackgroundUninstallCoordinator.h"

#include "app/delegate/AppDelegate.h"
#include "app/uninstall/BackgroundUninstallConfirmationPanel.h"
#include "app/uninstall/ReasonLines.h"
#include "platform/Concurrency.h"
#include "platform/Paths.h"
#include "platform/desktop/Shell.h"
#include "window/BackgroundStep.h"
#include "window/ContentViewModel.h"
#include "window/Selection.h"

namespace sw {

BackgroundUninstallCoordinator& BackgroundUninstallCoordinator::shared()
{
    // Made on the main thread on first use and never destroyed, like the process's other shared
    // objects.
    static auto* coordinator = new BackgroundUninstallCoordinator(std::make_shared<ScannerUninstallPlanner>(),
                                                                  std::make_shared<CleanerPort>(),
                                                                  std::make_shared<MessageBoxAlertPresenter>());
    return *coordinator;
}

BackgroundUninstallCoordinator::BackgroundUninstallCoordinator(std::shared_ptr<const UninstallPlanner> planner,
                                                               std::shared_ptr<const CleanerPort> cleaner,
                                                               std::shared_ptr<AlertPresenter> alerts, QObject* parent)
    : QObject(parent), m_planner(std::move(planner)), m_cleaner(std::move(cleaner)), m_alerts(std::move(alerts))
{
}

BackgroundUninstallCoordinator::~BackgroundUninstallCoordinator()
{
    // Deletes a panel still open at destruction; the QPointer is null once the panel is gone,
    // making this a no-op.
    delete m_panel.data();
}

void BackgroundUninstallCoordinator::handleServiceRequest(const QList<QUrl>& urls)
{
    const QStringList paths = applicationPaths(urls);
    // A selection without bundles is reported even while another flow runs; only the quit waits
    // for an idle coordinator.
    if (paths.isEmpty()) {
        showAlert(tr("Uninstall with Sweepwright"), tr("The selection is not an application bundle."));
        // A running flow quits at its own end; quitting now would cut its removal short.
        if (!isBusy())
            quitIfBackgroundServiceLaunch();
        return;
    }
    if (isBusy())
        return;
    // Marked busy before anything slow, so a request arriving during planning is dropped by the
    // test above.
    setState(State::planning);
    if (AppDelegate::isInBackgroundServiceLaunch()) {
        // A background-service launch runs as an accessory with its windows hidden, so only the
        // panel and alerts appear.
        Shell::instance().setActivationPolicy(Shell::ActivationPolicy::accessory);
        AppDelegate::hideAppWindows();
    }
    startPlanning(paths);
}

void BackgroundUninstallCoordinator::startPlanning(const QStringList& paths)
{
    QPointer<BackgroundUninstallCoordinator> self(this);
    startBackgroundStep(
        WorkPriority::userInitiated, "Planning the uninstall",
        [self, planner = m_planner, paths] {
            // Runs off the main thread with copies of the planner pointer and paths, touching no
            // coordinator member.
            FileSystemScanner::BackgroundUninstallPlans result = planner->plans(paths);
            for (FileSystemScanner::BackgroundUninstallPlan& plan : result.plans)
                plan.item = planner->remeasure(plan.item);
            postToMainThread([self, result = std::move(result)] {
                // Results are handed back through the main thread and dropped when the coordinator
                // no longer exists.
                if (self)
                    self->planned(result);
            });
        },
        [self](const QString& error) {
            if (!self)
                return;
            self->showAlert(tr("Uninstall with Sweepwright"),
                            tr("The applications could not be examined: %1").arg(error));
            self->endFlow();
        });
}

void BackgroundUninstallCoordinator::planned(const FileSystemScanner::BackgroundUninstallPlans& result)
{
    if (result.plans.empty()) {
        // When every bundle was skipped, the alert lists the skip reasons instead of the generic
        // sentence.
        showAlert(tr("Uninstall with Sweepwright"),
                  result.skips.empty() ? tr("No removable applications were found.") : skipLines(result.skips));
        endFlow();
        return;
    }
    m_applications.clear();
    // Kept so answered can match the panel's ticked ids against the planned items.
    for (const FileSystemScanner::BackgroundUninstallPlan& plan : result.plans)
        m_applications.push_back(plan.item);
    setState(State::confirming);
    m_panel = new BackgroundUninstallConfirmationPanel(result.plans, result.skips);
    // The panel has no parent; m_panel tracks it and endFlow schedules its deletion.
    m_panel->run([this](bool uninstall) { answered(uninstall); });
}

void BackgroundUninstallCoordinator::answered(bool uninstall)
{
    // Cancel, the close button, and a panel already gone all end the flow without removing
    // anything.
    if (!uninstall || !m_panel) {
        endFlow();
        return;
    }
    const std::vector<CategoryItem> targets = selectedItems(m_applications, m_panel->checkedRowIDs());
    if (targets.empty()) {
        showAlert(tr("Uninstall with Sweepwright"), tr("No removable applications were found."));
        endFlow();
        return;
    }
    setState(State::removing);
    startRemoval(targets);
}

void BackgroundUninstallCoordinator::startRemoval(const std::vector<CategoryItem>& targets)
{
    QPointer<BackgroundUninstallCoordinator> self(this);
    startBackgroundStep(
        WorkPriority::userInitiated, "The uninstall",
        [self, cleaner = m_cleaner, targets] {
            // The same targets are passed for both arguments of clean.
            CleanResult result = cleaner->clean(targets, targets);
            postToMainThread([self, result = std::move(result)] {
                if (self)
                    self->removed(result);
            });
        },
        [self](const QString& error) {
            if (!self)
                return;
            self->showAlert(tr("Deletion Failed"), tr("The uninstall stopped before it finished: %1").arg(error));
            self->endFlow();
        });
}

void BackgroundUninstallCoordinator::removed(const CleanResult& result)
{
    // Failures are logged whether or not the alert below is shown.
    ContentViewModel::logCleaningFailures(result.failures);
    if (!result.failures.empty())
        showAlert(tr("Deletion Failed"), failureLines(result.failures));
    endFlow();
}

void BackgroundUninstallCoordinator::endFlow()
{
    m_applications.clear();
    // This runs inside the panel's own finish call stack when reached from answered, so deletion
    // is deferred instead of immediate.
    if (m_panel)
        m_panel->deleteLater();
    m_panel = nullptr;
    // Returns to idle before a possible quit, so stateChanged reports the end of the flow first.
    setState(State::idle);
    quitIfBackgroundServiceLaunch();
}

void BackgroundUninstallCoordinator::setState(State state)
{
    // Emits only on a real change; repeated idle transitions stay silent.
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void BackgroundUninstallCoordinator::showAlert(const QString& title, const QString& message)
{
    m_alerts->showAlert(title, message);
}

void BackgroundUninstallCoordinator::quitIfBackgroundServiceLaunch()
{
    if (AppDelegate::isInBackgroundServiceLaunch())
        Shell::instance().terminate();
}

QStringList BackgroundUninstallCoordinator::applicationPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        // Local file URLs give their file path and other URLs their decoded path. Either is
        // standardized before the suffix test.
        const QString path = standardizePath(url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
        // Case is ignored: "/Applications/Tool.APP" is kept, "/tmp/notes.txt" is dropped. Order
        // and duplicates are preserved.
        if (path.toLower().endsWith(QLatin1String(".app")))
            paths.append(path);
    }
    return paths;
}

QString BackgroundUninstallCoordinator::failureLines(const std::vector<CleanFailure>& failures)
{
    QStringList lines;
    // Lists at most maxListedFailures: 12 failures give 8 lines and the rest go unlisted. No
    // failures give an empty string.
    for (std::size_t i = 0; i < failures.size() && i < std::size_t(maxListedFailures); ++i)
        lines.append(failures[i].sentence());
    return lines.join(QLatin1Char('\n'));
}

} // namespace sw
