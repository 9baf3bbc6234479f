/*
 * Drives AppDelegate through launches with stub collaborators to show how the launch information
 * tells an ordinary launch from a background service launch, and what each kind does afterwards.
 * The fixture swaps the delegate's scheduler for one that only stores the grace task and its
 * delay, so a test ends the grace period itself by calling graceTask. Collaborator lambdas count
 * provider installs and updater starts, and they return the fixture's flags. Shell's activation
 * policy is shared by the whole process, so each fixture and each table case resets it to regular
 * before launching.
 */
#include "app/LaunchInformation.h"
#include "app/delegate/AppDelegate.h"
#include "platform/desktop/Shell.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace sw {
namespace {

using Policy = Shell::ActivationPolicy;

// A delegate with recording collaborators, a manual grace scheduler and a main window that the
// launch hides or the promotion shows.
class DelegateTest : public ::testing::Test {
protected:
    DelegateTest()
    {
        // A test that ran earlier may have left the shared policy at accessory, which would decide
        // the policy assertions below by accident.
        Shell::instance().setActivationPolicy(Policy::regular);
        // The task is stored, not run: a test calls graceTask to stand for the grace period
        // running out, and scheduledDelay records what the delegate asked for.
        delegate.setScheduler([this](std::chrono::milliseconds delay, std::function<void()> task) {
            scheduledDelay = delay;
            graceTask = std::move(task);
        });
        // The lambdas read the fixture's fields when they are called, so a test can flip
        // receivedServiceRequest after launch and before graceTask to change the outcome.
        delegate.setCollaborators({
            .installServicesProvider = [this] { ++providerInstalls; },
            .startUpdater = [this] { ++updaterStarts; },
            .receivedServiceRequest = [this] { return receivedServiceRequest; },
            .uninstallIsBusy = [this] { return uninstallIsBusy; },
            .mainWindowIsCleaning = [this] { return mainWindowIsCleaning; },
        });
        window->setWindowTitle(QStringLiteral("main"));
    }
    ~DelegateTest() override
    {
        // Hides every top-level widget, including those a test made on its own stack, so no window
        // from one test counts as visible in the next.
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->hide();
    }

    // Launches as the system would, and lets the queued window hiding run.
    void launch(const std::optional<QVariantMap>& information)
    {
        // Shown first so that a service launch has something to hide; processEvents then runs the
        // hiding that the delegate queues instead of doing it inside the handler.
        window->show();
        delegate.applicationDidFinishLaunching(information);
        QCoreApplication::processEvents();
    }

    AppDelegate delegate;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::function<void()> graceTask;
    std::chrono::milliseconds scheduledDelay{0};
    int providerInstalls = 0;
    int updaterStarts = 0;
    bool receivedServiceRequest = false;
    bool uninstallIsBusy = false;
    bool mainWindowIsCleaning = false;
};

TEST_F(DelegateTest, TheLaunchInformationDecidesTheLaunchKind)
{
    const QString key = AppDelegate::launchIsDefaultLaunchKey;
    // Only a real Boolean false under the key makes a service launch; a missing map, a missing
    // key, the text "false" and the number 0 all count as ordinary.
    const struct {
        const char* what;
        std::optional<QVariantMap> information;
        bool background;
    } cases[] = {
        {"no information", std::nullopt, false},
        {"no key", QVariantMap{{QStringLiteral("other"), false}}, false},
        {"a plain launch", launchInformation(true), false},
        {"a service launch", launchInformation(false), true},
        {"a text, not a Boolean", QVariantMap{{key, QStringLiteral("false")}}, false},
        {"a number, not a Boolean", QVariantMap{{key, 0}}, false},
    };
    for (const auto& c : cases) {
        // A fresh delegate for each case, so the static isInBackgroundServiceLaunch reflects only
        // this launch.
        AppDelegate fresh;
        int starts = 0;
        fresh.setCollaborators({.startUpdater = [&] { ++starts; }});
        // A scheduler that drops the task, so no promotion can happen within a case.
        fresh.setScheduler([](auto, auto) {});
        Shell::instance().setActivationPolicy(Policy::regular);
        fresh.applicationDidFinishLaunching(c.information);
        EXPECT_EQ(fresh.isBackgroundServiceLaunch(), c.background) << c.what;
        EXPECT_EQ(AppDelegate::isInBackgroundServiceLaunch(), c.background) << c.what;
        EXPECT_EQ(starts, c.background ? 0 : 1) << c.what;
        EXPECT_EQ(Shell::instance().activationPolicy(), c.background ? Policy::accessory : Policy::regular) << c.what;
    }
}

TEST_F(DelegateTest, AnOrdinaryLaunchStartsTheUpdaterAndKeepsItsWindows)
{
    launch(launchInformation(true));
    EXPECT_EQ(providerInstalls, 1);
    EXPECT_EQ(updaterStarts, 1);
    EXPECT_TRUE(window->isVisible());
    // An ordinary launch schedules no grace task at all.
    EXPECT_FALSE(graceTask);
}

TEST_F(DelegateTest, AServiceLaunchHidesItsWindowsAfterTheHandlerReturns)
{
    window->show();
    delegate.applicationDidFinishLaunching(launchInformation(false));
    EXPECT_TRUE(window->isVisible()); // queued, not yet
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(providerInstalls, 1);
    EXPECT_EQ(updaterStarts, 0);
    EXPECT_EQ(Shell::instance().activationPolicy(), Policy::accessory);
    // Pins the delay handed to the scheduler at 1500 ms.
    EXPECT_EQ(scheduledDelay, std::chrono::milliseconds(1500));
}

TEST_F(DelegateTest, TheGracePeriodWithoutARequestPromotes)
{
    launch(launchInformation(false));
    ASSERT_TRUE(graceTask);
    // With receivedServiceRequest still false, this stands for a grace period with no request: the
    // delegate restores the regular policy, shows the hidden window and starts the updater it
    // skipped at launch.
    graceTask();
    EXPECT_FALSE(delegate.isBackgroundServiceLaunch());
    EXPECT_EQ(Shell::instance().activationPolicy(), Policy::regular);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(updaterStarts, 1);
}

TEST_F(DelegateTest, ARequestWithinTheGracePeriodKeepsTheLaunchInTheBackground)
{
    launch(launchInformation(false));
    receivedServiceRequest = true; // whatever it held, even nothing
    graceTask();
    EXPECT_TRUE(delegate.isBackgroundServiceLaunch());
    EXPECT_EQ(Shell::instance().activationPolicy(), Policy::accessory);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(updaterStarts, 0);
}

TEST_F(DelegateTest, PromotionShowsOnlyHiddenOrdinaryWindows)
{
    launch(launchInformation(false));
    // The pop-up and the modal dialog are never shown, and promotion must not show them; the plain
    // widget that is already visible must stay that way.
    QWidget popUp(nullptr, Qt::Popup);
    QDialog modalPanel;
    modalPanel.setWindowModality(Qt::ApplicationModal);
    QWidget visible;
    visible.show();
    delegate.promoteToRegularApp();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(visible.isVisible());
    EXPECT_FALSE(popUp.isVisible());
    EXPECT_FALSE(modalPanel.isVisible());
}

TEST_F(DelegateTest, HidingLeavesTheModalWindowAndHighLevelsAloneAndClosesNothing)
{
    QWidget floating(nullptr, Qt::SplashScreen); // above the modal-panel level
    floating.show();
    window->show();
    bool modalStayed = false;
    bool popUpStayed = false;
    bool windowHidden = false;
    QMessageBox alert(QMessageBox::Information, QStringLiteral("Alert"), QStringLiteral("text"));
    // A zero timer runs hideAppWindows inside alert.exec's modal loop while the message box is
    // really showing; the results are captured there, and done(0) ends exec.
    QTimer::singleShot(0, [&] {
        AppDelegate::hideAppWindows();
        modalStayed = alert.isVisible();
        popUpStayed = floating.isVisible();
        windowHidden = !window->isVisible();
        alert.done(0);
    });
    alert.exec();
    EXPECT_TRUE(modalStayed);
    EXPECT_TRUE(popUpStayed);
    EXPECT_TRUE(windowHidden);
    EXPECT_TRUE(Shell::instance().windows().contains(window.get())); // ordered out, not closed
}

TEST_F(DelegateTest, ReopenPromotesOnlyAnIdleBackgroundLaunch)
{
    // Columns: background launch, uninstall busy, what applicationShouldHandleReopen returns,
    // whether the delegate promotes. Only an idle background launch is promoted and returns false.
    const struct {
        bool background;
        bool busy;
        bool letsDefaultRun;
        bool promoted;
    } cases[] = {
        {true, false, false, true},
        {true, true, true, false},
        {false, false, true, false},
        {false, true, true, false},
    };
    for (const auto& c : cases) {
        AppDelegate fresh;
        int starts = 0;
        const bool busy = c.busy;
        fresh.setScheduler([](auto, auto) {});
        fresh.setCollaborators({.startUpdater = [&] { ++starts; }, .uninstallIsBusy = [busy] { return busy; }});
        fresh.applicationDidFinishLaunching(launchInformation(!c.background));
        // Cleared after launch, so only a start caused by the reopen is counted; an ordinary
        // launch has already started the updater once.
        starts = 0;
        EXPECT_EQ(fresh.applicationShouldHandleReopen(false), c.letsDefaultRun) << c.background << c.busy;
        EXPECT_EQ(starts, c.promoted ? 1 : 0) << c.background << c.busy;
        EXPECT_EQ(fresh.isBackgroundServiceLaunch(), c.background && !c.promoted) << c.background << c.busy;
    }
}

TEST_F(DelegateTest, TheLastWindowQuitsOnlyAnIdleOrdinaryApplication)
{
    // A busy uninstall or a running clean keeps an ordinary app alive after its last window
    // closes, and a background launch never quits this way.
    const struct {
        bool background;
        bool uninstalling;
        bool cleaning;
        bool quits;
    } cases[] = {
        {false, false, false, true},
        {false, true, false, false},
        {false, false, true, false}, // a clean cannot be cut off
        {true, false, false, false},
        {true, true, false, false},
    };
    for (const auto& c : cases) {
        AppDelegate fresh;
        const bool uninstalling = c.uninstalling;
        const bool cleaning = c.cleaning;
        fresh.setScheduler([](auto, auto) {});
        fresh.setCollaborators({.uninstallIsBusy = [uninstalling] { return uninstalling; },
                                .mainWindowIsCleaning = [cleaning] { return cleaning; }});
        fresh.applicationDidFinishLaunching(launchInformation(!c.background));
        EXPECT_EQ(fresh.applicationShouldTerminateAfterLastWindowClosed(), c.quits)
            << c.background << c.uninstalling << c.cleaning;
    }
}

TEST(DelegateReference, WithoutADelegateEveryReaderSeesAnOrdinaryLaunch)
{
    {
        // The inner scope ends the only delegate before the static readers are asked.
        AppDelegate gone;
    }
    EXPECT_EQ(AppDelegate::current(), nullptr);
    EXPECT_FALSE(AppDelegate::isInBackgroundServiceLaunch());
}

} // namespace
} // namespace sw
