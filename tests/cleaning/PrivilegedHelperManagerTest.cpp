/*
 * Tests the privileged helper manager against a fake service registry and a manual step queue, so
 * every background step it starts (a status read, a registration, an unregistration) waits until
 * the test finishes it. Two settings keys, the wish to enable and whether the daemon has ever been
 * seen enabled, are cleared around each test and read back to check what the manager stored. Each
 * step is checked through the on state, the approval flag, the status line and the keys. The tests
 * cover the apply loop taking only the newest wish, folded refreshes, stale reads being dropped
 * and failures. The last tests use real threaded steps and the shared instance.
 */
#include "cleaning/PrivilegedHelperManager.h"
#include "support/FakePrivilegedServices.h"
#include "support/MacTree.h"
#include "support/ManualSteps.h"
#include "support/ScopedFsUid.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <grp.h>

namespace sw::test {
namespace {

// The three status lines statusMessage gives in these tests: waiting for approval, helper enabled,
// and the password fallback.
const QString approvalText = QStringLiteral("The background helper is installed but not enabled; an administrator can enable it.");
const QString helperText =
    QStringLiteral("Protected files are handled by the background helper after a password or fingerprint check.");
const QString passwordText = QStringLiteral("Protected files will ask for an administrator password.");

class PrivilegedHelperManagerTest : public ::testing::Test {
protected:
    // Tests set current (the status a read returns) and afterRegister or afterUnregister, and read
    // the registration, unregistration and settings-opening counters.
    std::shared_ptr<FakeServiceRegistry> registry = std::make_shared<FakeServiceRegistry>();
    // Each background step the manager starts waits here until finishNext, finishAll or finishAt
    // runs it, and pending() counts the waiting steps.
    std::shared_ptr<ManualSteps> steps = std::make_shared<ManualSteps>();
    // Optional, so SetUp can build it after the keys are cleared and a test can destroy it while a
    // step is still queued.
    std::optional<PrivilegedHelperManager> manager;

    void SetUp() override
    {
        // Cleared before the manager is made, so no wish from an earlier test or run leaks in.
        QSettings().remove(PrivilegedHelperManager::enableKey);
        QSettings().remove(PrivilegedHelperManager::didBecomeEnabledKey);
        manager.emplace(registry, steps);
    }
    void TearDown() override
    {
        // Removed again so the settings store keeps nothing a test wrote.
        QSettings().remove(PrivilegedHelperManager::enableKey);
        QSettings().remove(PrivilegedHelperManager::didBecomeEnabledKey);
    }

    static void setKeys(bool enable, bool didBecomeEnabled)
    {
        QSettings().setValue(PrivilegedHelperManager::enableKey, enable);
        QSettings().setValue(PrivilegedHelperManager::didBecomeEnabledKey, didBecomeEnabled);
    }
    // A missing key reads as false; the pair is (enable wish, became enabled).
    static std::pair<bool, bool> keys()
    {
        return {QSettings().value(PrivilegedHelperManager::enableKey, false).toBool(),
                QSettings().value(PrivilegedHelperManager::didBecomeEnabledKey, false).toBool()};
    }
    void expectShown(bool isOn, bool requiresApproval, const QString& line) const
    {
        EXPECT_EQ(manager->isOn(), isOn);
        EXPECT_EQ(manager->requiresApproval(), requiresApproval);
        EXPECT_EQ(manager->statusMessage(), line);
    }
};

TEST_F(PrivilegedHelperManagerTest, RefreshShowsWhatTheKeysAndTheStatusSay)
{
    struct Case {
        const char* name;
        std::pair<bool, bool> keysBefore;
        ServiceStatus status;
        bool isOn, requiresApproval;
        QString line;
        std::pair<bool, bool> keysAfter;
    };
    // Each case traces one read. For example, "approved" starts at {true, false}, the read says
    // enabled, and the manager records it as {true, true}. "Approval withdrawn" starts at {true,
    // true}, and notRegistered clears both keys.
    const std::vector<Case> cases{
        {"first launch", {false, false}, ServiceStatus::notRegistered, false, false, passwordText, {false, false}},
        {"wanted, never enabled", {true, false}, ServiceStatus::notRegistered, true, true, approvalText, {true, false}},
        {"waiting for approval", {true, false}, ServiceStatus::requiresApproval, true, true, approvalText, {true, false}},
        {"approved", {true, false}, ServiceStatus::enabled, true, false, helperText, {true, true}},
        {"enabled without a wish", {false, false}, ServiceStatus::enabled, true, false, helperText, {true, true}},
        {"approval withdrawn", {true, true}, ServiceStatus::notRegistered, false, false, passwordText, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setKeys(c.keysBefore.first, c.keysBefore.second);
        registry->current = c.status;
        manager->refreshStatus();
        // Nothing is shown from a refresh until its single read step finishes.
        ASSERT_EQ(steps->pending(), 1u); // the status is read off the main thread
        steps->finishNext();
        expectShown(c.isOn, c.requiresApproval, c.line);
        EXPECT_EQ(keys(), c.keysAfter);
        EXPECT_FALSE(manager->isBusy());
    }
    // No case queues a follow-up step; a withdrawn approval with nothing registered has nothing to
    // unregister.
    EXPECT_EQ(steps->pending(), 0u);
}

// The helper serves root and the administrator groups only; for anyone else the line says so,
// by the same rule the daemon and the privileged session apply to the user the program acts as.
TEST_F(PrivilegedHelperManagerTest, TheLineSaysTheHelperServesAdministratorsOnly)
{
    const QString administratorsOnlyText = QStringLiteral(
        "The background helper serves administrators only; protected files will ask for an administrator password.");
    // Name of the group whose id equals ScopedEffectiveUid::nobody, or empty if there is none,
    // which the assertion below rejects.
    const std::string groupOfNobody = [] {
        const group* found = ::getgrgid(gid_t(ScopedEffectiveUid::nobody));
        return found != nullptr ? std::string(found->gr_name) : std::string();
    }();
    ASSERT_FALSE(groupOfNobody.empty());
    // The helper is turned on first, because the administrators-only line appears only while it is
    // on (see the end of this test).
    registry->current = ServiceStatus::enabled;
    manager->refreshStatus();
    steps->finishNext();
    ASSERT_TRUE(manager->isOn());
    struct Case {
        const char* who;
        bool actsAsNobody;
        std::vector<std::string> groups;
        QString line;
    };
    // The root case runs without switching the uid, so even a group list naming no real group
    // gives the usual helper line.
    const std::vector<Case> cases{
        {"root", false, {"sw-no-such-group"}, helperText},
        {"a user outside the groups", true, {"sw-no-such-group"}, administratorsOnlyText},
        {"a member", true, {groupOfNobody}, helperText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        manager->setAdministratorGroups(c.groups);
        // The effective uid is switched only around statusMessage and reset before the assertion.
        std::optional<ScopedEffectiveUid> actingAs;
        if (c.actsAsNobody)
            actingAs.emplace();
        const QString line = manager->statusMessage();
        actingAs.reset();
        EXPECT_EQ(line, c.line);
    }
    // Off, the helper serves nobody and the line is the usual one.
    manager->setAdministratorGroups(std::vector<std::string>{"sw-no-such-group"});
    registry->current = ServiceStatus::notRegistered;
    setKeys(false, false);
    manager->refreshStatus();
    steps->finishNext();
    ScopedEffectiveUid nobody;
    EXPECT_EQ(manager->statusMessage(), passwordText);
}

TEST_F(PrivilegedHelperManagerTest, AWithdrawnApprovalUnregistersADaemonLeftWaiting)
{
    // With the keys saying the helper was enabled, a requiresApproval read counts as a withdrawn
    // approval. The keys are cleared and an unregistration of the waiting daemon is queued as a
    // second step.
    setKeys(true, true);
    registry->current = ServiceStatus::requiresApproval;
    manager->refreshStatus();
    steps->finishNext();
    expectShown(false, false, passwordText);
    EXPECT_EQ(keys(), (std::pair{false, false}));
    ASSERT_EQ(steps->pending(), 1u);
    steps->finishNext();
    EXPECT_EQ(registry->unregistrations, 1);
    EXPECT_EQ(manager->errorMessage(), std::nullopt);
}

TEST_F(PrivilegedHelperManagerTest, TurningOnRegistersAndTheLoopsRefreshShowsItEnabled)
{
    // Atomic, since the handler may run on whatever thread delivers a change.
    std::atomic<int> changes{0};
    manager->setChangeHandler([&changes] { ++changes; });
    // The wish is stored and shown at once as awaiting approval, before any step runs.
    manager->setEnabled(true);
    EXPECT_TRUE(manager->isBusy());
    expectShown(true, true, approvalText);
    EXPECT_EQ(keys(), (std::pair{true, false}));

    // The first step registers; the second is the loop's closing status read.
    steps->finishNext();
    EXPECT_EQ(registry->registrations, 1);
    EXPECT_TRUE(manager->isBusy()); // the closing refresh is still reading
    steps->finishNext();
    EXPECT_FALSE(manager->isBusy());
    expectShown(true, false, helperText);
    EXPECT_EQ(keys(), (std::pair{true, true}));
    // An enabled daemon needs no approval, so the login items settings are never opened.
    EXPECT_EQ(registry->openedLoginItemsSettings(), 0);
    EXPECT_GT(changes.load(), 0);
}

TEST_F(PrivilegedHelperManagerTest, ARegistrationWaitingForApprovalOpensTheSettings)
{
    // A registration that ends waiting for approval opens the settings once and is not an error.
    registry->afterRegister = ServiceStatus::requiresApproval;
    manager->setEnabled(true);
    steps->finishAll();
    EXPECT_EQ(registry->openedLoginItemsSettings(), 1);
    EXPECT_EQ(manager->errorMessage(), std::nullopt);
    expectShown(true, true, approvalText);
    EXPECT_EQ(keys(), (std::pair{true, false}));
}

TEST_F(PrivilegedHelperManagerTest, OnOffOnDuringARegistrationAppliesOnlyTheLastWish)
{
    registry->afterRegister = ServiceStatus::notRegistered; // so the second apply must register again
    // The three wishes arrive while the first registration is still queued, so only one step is
    // pending.
    manager->setEnabled(true);
    manager->setEnabled(false);
    manager->setEnabled(true);
    EXPECT_EQ(steps->pending(), 1u);
    steps->finishNext();
    ASSERT_EQ(steps->pending(), 1u); // the loop took the newest wish: on
    // The loop's second registration now ends enabled. The off wish was superseded, so nothing was
    // ever unregistered.
    registry->afterRegister = ServiceStatus::enabled;
    steps->finishAll();
    EXPECT_EQ(registry->registrations, 2);
    EXPECT_EQ(registry->unregistrations, 0);
    EXPECT_FALSE(manager->isBusy());
    expectShown(true, false, helperText);
}

TEST_F(PrivilegedHelperManagerTest, TurningOffDuringAnApprovalPendingRegistrationDoesNotOpenTheSettings)
{
    // The registration ends waiting for approval, but the wish is off by then, so the settings
    // stay closed.
    registry->afterRegister = ServiceStatus::requiresApproval;
    manager->setEnabled(true);
    manager->setEnabled(false);
    steps->finishNext(); // the registration
    EXPECT_EQ(registry->openedLoginItemsSettings(), 0);
    ASSERT_EQ(steps->pending(), 1u); // then the off: unregistering the daemon waiting for approval
    steps->finishAll();
    EXPECT_EQ(registry->unregistrations, 1);
    expectShown(false, false, passwordText);
    EXPECT_EQ(keys(), (std::pair{false, false}));
}

TEST_F(PrivilegedHelperManagerTest, TurningOffUnregistersAnEnabledDaemonAndShowsItsError)
{
    registry->current = ServiceStatus::enabled;
    setKeys(true, true);
    // Turning off clears both keys at once, before the unregistration runs.
    manager->setEnabled(false);
    EXPECT_EQ(keys(), (std::pair{false, false}));
    steps->finishAll();
    EXPECT_EQ(registry->unregistrations, 1);
    expectShown(false, false, passwordText);
    EXPECT_EQ(manager->errorMessage(), std::nullopt);

    // Nothing registered: nothing to do, no error.
    manager->setEnabled(false);
    steps->finishAll();
    EXPECT_EQ(registry->unregistrations, 1);
    EXPECT_FALSE(manager->isBusy());

    registry->current = ServiceStatus::enabled;
    registry->afterUnregister = ServiceStatus::enabled;
    // The unregistration now fails while the daemon stays enabled; errorMessage shows the error's
    // message text.
    registry->failUnregistration(PlatformError{QStringLiteral("ServiceManagement"), 2, QStringLiteral("still running"), nullptr});
    manager->setEnabled(false);
    steps->finishAll();
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("still running"));
}

TEST_F(PrivilegedHelperManagerTest, AFailedRegistrationShowsItsErrorAndGivesTheWishUp)
{
    // Whatever the status after it (a registry that could not take its units out again leaves
    // them waiting), a failed registration shows its own words and no approval notice.
    for (const ServiceStatus after : {ServiceStatus::notRegistered, ServiceStatus::requiresApproval}) {
        SCOPED_TRACE(int(after));
        registry->current = ServiceStatus::notRegistered;
        registry->afterRegister = after;
        registry->failRegistration(PlatformError{QStringLiteral("ServiceManagement"), 2,
                                                 QStringLiteral("Failed to enable unit: Access denied"), nullptr});
        // On failure the wish is given up: both keys are cleared and the line falls back to the
        // password text.
        manager->setEnabled(true);
        steps->finishAll();
        EXPECT_EQ(manager->errorMessage(), QStringLiteral("Failed to enable unit: Access denied"));
        expectShown(false, false, passwordText);
        EXPECT_EQ(keys(), (std::pair{false, false}));
        EXPECT_EQ(registry->openedLoginItemsSettings(), 0);
        EXPECT_FALSE(manager->isBusy());

        // A refresh later does not bring the approval notice back.
        manager->refreshStatus();
        steps->finishAll();
        expectShown(false, false, passwordText);
    }
}

TEST_F(PrivilegedHelperManagerTest, AFailedRegistrationFollowedByANewerWishAppliesThatWish)
{
    registry->afterRegister = ServiceStatus::notRegistered;
    registry->failRegistration(PlatformError{QStringLiteral("ServiceManagement"), 1,
                                             QStringLiteral("Administrator rights were not granted."), nullptr});
    manager->setEnabled(true);
    // This second wish is queued behind the first registration; after that one fails, the loop
    // applies it.
    manager->setEnabled(true); // clicked again while the first registration runs
    steps->finishNext();
    // The failure is cleared so the second registration succeeds, which also clears the earlier
    // error.
    registry->failRegistration(std::nullopt);
    registry->afterRegister = ServiceStatus::enabled;
    steps->finishAll();
    EXPECT_EQ(registry->registrations, 2);
    EXPECT_EQ(manager->errorMessage(), std::nullopt);
    expectShown(true, false, helperText);
}

TEST_F(PrivilegedHelperManagerTest, ARefreshDuringTheLoopNeverUnregisters)
{
    // These keys would make a requiresApproval read look like a withdrawn approval (compare the
    // test above). A read taken while the loop runs must not unregister.
    setKeys(true, true);
    registry->afterRegister = ServiceStatus::requiresApproval;
    manager->setEnabled(true);
    registry->current = ServiceStatus::requiresApproval;
    manager->refreshStatus();
    EXPECT_EQ(steps->pending(), 2u); // the registration and the refresh's reading
    steps->finishAll();
    expectShown(true, true, approvalText);
    EXPECT_EQ(registry->unregistrations, 0);
}

// A read that started while a registration ran (it saw the units installed, not yet enabled)
// and answers after the loop ended is out of date: it must not pass for a withdrawn approval and
// unregister the daemon just registered.
TEST_F(PrivilegedHelperManagerTest, AReadThatStartedBeforeTheLastApplyFinishedIsDropped)
{
    manager->setEnabled(true);
    registry->current = ServiceStatus::requiresApproval; // halfway through the registration
    manager->refreshStatus();
    ASSERT_EQ(steps->pending(), 2u); // the registration and the refresh's reading
    // Runs only the read's work, so it captures requiresApproval, and holds back its answer.
    steps->workAt(1);                // the reading sees the units present, not enabled
    steps->finishNext();             // the registration ends enabled...
    // Left are the held read at index 0 and the loop's own closing read at index 1.
    ASSERT_EQ(steps->pending(), 2u);
    steps->finishAt(1);              // ...and the loop's own reading ends the loop
    ASSERT_FALSE(manager->isBusy());
    steps->finishAll();              // the late answer of the first reading
    EXPECT_EQ(registry->unregistrations, 0);
    // The stale answer was dropped, so the registry still reports enabled and nothing was
    // unregistered.
    EXPECT_EQ(registry->current, ServiceStatus::enabled);
    EXPECT_EQ(keys(), std::make_pair(true, true));
    expectShown(true, false, helperText);

    // A reading that starts after that counts.
    registry->current = ServiceStatus::notRegistered;
    manager->refreshStatus();
    steps->finishAll();
    expectShown(false, false, passwordText);
}

TEST_F(PrivilegedHelperManagerTest, RefreshesAskedForWhileOneReadsAreFoldedIntoOneMore)
{
    registry->current = ServiceStatus::enabled;
    // Only the first call starts a read; the two calls made while it runs fold into one more read.
    manager->refreshStatus();
    manager->refreshStatus();
    manager->refreshStatus();
    ASSERT_EQ(steps->pending(), 1u);
    steps->finishNext();
    ASSERT_EQ(steps->pending(), 1u); // one more, for what changed meanwhile
    steps->finishNext();
    EXPECT_EQ(steps->pending(), 0u);
    expectShown(true, false, helperText);
}

TEST_F(PrivilegedHelperManagerTest, AStepThatEndsAfterTheModelIsGoneIsIgnored)
{
    manager->setEnabled(true);
    // The registration step outlives the manager. Its work still runs, but its completion must not
    // reach the destroyed manager.
    manager.reset();
    steps->finishAll();
    EXPECT_EQ(registry->registrations, 1);
}

TEST_F(PrivilegedHelperManagerTest, ThreadedStepsWorkAwayFromTheMainThreadAndResumeOnIt)
{
    const auto threaded = makeThreadedMainThreadSteps();
    std::atomic<QThread*> workedOn{nullptr};
    std::atomic<QThread*> resumedOn{nullptr};
    // The work records the thread it ran on; the completion records where it resumed.
    threaded->run([&] { workedOn = QThread::currentThread(); }, [&] { resumedOn = QThread::currentThread(); });
    // Events are pumped so the completion, which resumes on the main thread, can be delivered
    // there.
    while (resumedOn.load() == nullptr)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_NE(workedOn.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(resumedOn.load(), QCoreApplication::instance()->thread());
}

TEST_F(PrivilegedHelperManagerTest, TheSharedInstanceBelongsToTheContextAndUsesItsRegistry)
{
    MacTree tree;
    // The context's services with the registry replaced by the fake, so the shared instance reads
    // the fake.
    Services services = tree.services();
    services.serviceRegistry = registry;
    ScopedContext scope(std::move(services));
    PrivilegedHelperManager& shared = PrivilegedHelperManager::shared();
    EXPECT_EQ(&shared, &PrivilegedHelperManager::shared());
    // Before any refresh the shared instance reports off.
    EXPECT_FALSE(shared.isOn()); // made without reading any status
    registry->current = ServiceStatus::enabled;
    shared.refreshStatus();
    // Read on a thread of its own, then taken in on this one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls with a 20 second cap, pumping events so the threaded read's result is taken in on this
    // thread.
    while (!shared.isOn() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shared.isOn());
}

} // namespace
} // namespace sw::test
