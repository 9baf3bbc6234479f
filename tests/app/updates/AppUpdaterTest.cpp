/*
 * Checks the AppUpdater wrapper from outside. It tests that the wrapper mirrors the updater's
 * can-check and automatic-check values only after queued deliveries, and drops values still queued
 * when it is destroyed. It also tests that the updater is started at most once, that the automatic
 * setting is written without an echo back, and that there is one shared instance per
 * SharedInstances. Most tests drive a FakeUpdater that records calls and emits changes on demand.
 * The feed tests pause a real check by holding the loopback server's response until release().
 */
#include "FakeUpdater.h"
#include "LoopbackFeedServer.h"
#include "UpdatesFixture.h"

#include "app/updates/AppUpdater.h"
#include "app/updates/CheckForUpdatesMenuButton.h"
#include "app/updates/SettingsView.h"
#include "cleaning/PrivilegedHelperManager.h"
#include "platform/Context.h"
#include "support/CleaningProcesses.h"
#include "support/FakePrivilegedServices.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

#include <gtest/gtest.h>

namespace sw::test {
namespace {

// Runs the queued deliveries that are waiting now.
void deliverQueued()
{
    // Queued signal deliveries are posted events, so this drains them on the calling thread
    // without waiting for an event-loop turn.
    QCoreApplication::sendPostedEvents();
}

// An AppUpdater over a fake updater that the test keeps a hand on.
struct FakeBackedUpdater {
    // Points into the fake that `updater` owns, so it is valid only while `updater` lives.
    FakeUpdater* port;
    AppUpdater updater;

    // Members initialise in declaration order, so `port` takes `fake.get()` before `updater` moves
    // `fake` out; swapping the two fields would leave `port` null.
    explicit FakeBackedUpdater(std::unique_ptr<FakeUpdater> fake = std::make_unique<FakeUpdater>())
        : port(fake.get()), updater(std::move(fake))
    {
    }
};

TEST(AppUpdaterTest, TheUpdatersValuesArriveAfterAQueuedTurnOnly)
{
    auto fake = std::make_unique<FakeUpdater>();
    fake->automatic = false;
    FakeBackedUpdater subject(std::move(fake));
    // The fake reports true, but the wrapper shows false until the queued value arrives.
    EXPECT_FALSE(subject.updater.canCheckForUpdates());
    // Unlike can-check, the automatic value is taken synchronously at construction, so false shows
    // already.
    EXPECT_FALSE(subject.updater.automaticallyChecksForUpdates()); // read while it is made
    // Constructing the wrapper reads the setting without writing it back.
    EXPECT_EQ(subject.port->automaticWrites, 0);

    QSignalSpy canCheck(&subject.updater, &AppUpdater::canCheckForUpdatesChanged);
    deliverQueued();
    EXPECT_TRUE(subject.updater.canCheckForUpdates());
    EXPECT_EQ(canCheck.size(), 1);

    subject.port->changeCanCheck(false);
    // The fake already holds false; the wrapper keeps true until delivery.
    EXPECT_TRUE(subject.updater.canCheckForUpdates());
    deliverQueued();
    EXPECT_FALSE(subject.updater.canCheckForUpdates());

    // A value still on its way when the wrapper goes is dropped.
    auto gone = std::make_unique<FakeBackedUpdater>();
    // Destroyed with its first value still queued; the following delivery must find nothing to
    // run.
    gone.reset();
    deliverQueued();
}

TEST(AppUpdaterTest, ValuesSignalledOnAnotherThreadArriveOnTheWrappersThreadOnlyWhileItLives)
{
    auto subject = std::make_unique<FakeBackedUpdater>();
    deliverQueued();
    QList<bool> received;
    bool allOnItsThread = true;
    QObject::connect(&subject->updater, &AppUpdater::canCheckForUpdatesChanged, [&](bool value) {
        received.append(value);
        // Records whether every slot call ran on the wrapper's own thread rather than on the
        // signalling one.
        allOnItsThread = allOnItsThread && QThread::currentThread() == subject->updater.thread();
    });
    FakeUpdater* port = subject->port;
    std::thread signaller([port] {
        // Rounds 0..49 alternate true and false; round 49 is odd, so the last value is false, as
        // checked below.
        for (int round = 0; round < 50; ++round)
            emit port->canCheckForUpdatesChanged(round % 2 == 0);
    });
    signaller.join();
    // Every value is queued: nothing arrived during the signals.
    EXPECT_TRUE(received.isEmpty());
    // Spins the event loop until all 50 queued values have arrived, or gives up after 120 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 50; }, 120000));
    EXPECT_TRUE(allOnItsThread);
    EXPECT_FALSE(subject->updater.canCheckForUpdates());

    // Values on their way when the wrapper goes are dropped.
    std::thread late([port] { emit port->canCheckForUpdatesChanged(true); });
    late.join();
    // The late value is already queued when the wrapper goes; it must not reach the lambda, so the
    // count stays 50.
    subject.reset();
    deliverQueued();
    EXPECT_EQ(received.size(), 50);
}

TEST(AppUpdaterTest, ACheckBeforeStartStartsOnceThenChecks)
{
    FakeBackedUpdater subject;
    subject.updater.checkForUpdates();
    EXPECT_TRUE(subject.updater.hasStarted());
    // A check before any start starts the updater first, in that order.
    EXPECT_EQ(subject.port->calls, (QStringList{"start", "check"}));
    subject.updater.checkForUpdates();
    subject.updater.start();
    // Once started, a further check goes straight through and start() adds nothing.
    EXPECT_EQ(subject.port->calls, (QStringList{"start", "check", "check"}));
}

TEST(AppUpdaterTest, TwoStartsStartTheUpdaterOnce)
{
    FakeBackedUpdater subject;
    EXPECT_FALSE(subject.updater.hasStarted());
    subject.updater.start();
    subject.updater.start();
    EXPECT_EQ(subject.port->calls, (QStringList{"start"}));
}

TEST(AppUpdaterTest, TheSwitchWritesTheUpdaterOnceAndAChangeInsideItIsNotWrittenBack)
{
    FakeBackedUpdater subject;
    deliverQueued();
    QSignalSpy changes(&subject.updater, &AppUpdater::automaticallyChecksForUpdatesChanged);

    subject.updater.setAutomaticallyChecksForUpdates(false);
    // The fake emits the written value back; the wrapper takes it but does not write again.
    deliverQueued(); // the updater's echo of the new value
    EXPECT_EQ(subject.port->automaticWrites, 1);
    EXPECT_FALSE(subject.port->automatic);
    EXPECT_FALSE(subject.updater.automaticallyChecksForUpdates());
    EXPECT_EQ(changes.size(), 1);

    // A change the updater makes itself arrives queued and must not be written back.
    subject.port->changeAutomaticInside(true);
    EXPECT_FALSE(subject.updater.automaticallyChecksForUpdates());
    deliverQueued();
    EXPECT_TRUE(subject.updater.automaticallyChecksForUpdates());
    EXPECT_EQ(subject.port->automaticWrites, 1);
    EXPECT_EQ(changes.size(), 2);
}

TEST(AppUpdaterTest, TheSharedInstanceBelongsToTheServicesInForce)
{
    std::vector<FakeUpdater*> made;
    // Each fake the factory makes is recorded, so the test can count how many wrappers were
    // created.
    AppUpdater::setUpdaterFactory([&made] {
        auto fake = std::make_unique<FakeUpdater>();
        made.push_back(fake.get());
        return fake;
    });
    {
        Services services = *Context::current();
        // A fresh SharedInstances in a copy of the current services gives this scope its own
        // shared updater.
        services.sharedInstances = std::make_shared<SharedInstances>();
        ScopedContext scoped(services);
        AppUpdater& first = AppUpdater::shared();
        EXPECT_EQ(&first, &AppUpdater::shared());
        first.start();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made.front()->calls, (QStringList{"start"}));
    }
    {
        Services services = *Context::current();
        services.sharedInstances = std::make_shared<SharedInstances>();
        ScopedContext scoped(services);
        // The second scope gets a new, unstarted instance, so the factory has run twice.
        EXPECT_FALSE(AppUpdater::shared().hasStarted());
        EXPECT_EQ(made.size(), 2u);
    }
    // Clears the factory set above so it does not outlive this test.
    AppUpdater::setUpdaterFactory({});
}

class AppUpdaterWithFeedTest : public UpdatesTest {};

TEST_F(AppUpdaterWithFeedTest, BothCheckForUpdatesControlsAreDisabledWhileACheckRuns)
{
    LoopbackFeedServer server(feedCertificate());
    // The fields are status, body, no extra headers, a Content-Length, and held: every answer
    // waits for release(), keeping each check running.
    server.respond = [](const QByteArray&) { return FeedResponse{200, appcast({item("0.1.0")}), {}, true, true}; };
    AppUpdater updater(std::make_unique<UpdaterFeedChecker>(optionsFor(server.url())));
    PrivilegedHelperManager helper(std::make_shared<FakeServiceRegistry>(), makeThreadedMainThreadSteps());
    SettingsView settings(helper, updater);
    CheckForUpdatesMenuButton menuItem(updater);
    auto* button = settings.findChild<QPushButton*>(QStringLiteral("checkForUpdatesButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(menuItem.text(), QStringLiteral("Check for Updates\u2026"));

    // Before the first turn of the event loop the updater has not said yet that it can check.
    EXPECT_FALSE(menuItem.isEnabled());
    EXPECT_FALSE(button->isEnabled());
    // Both controls enable once the updater's first can-check value has been delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuItem.isEnabled() && button->isEnabled(); }, 10000));

    struct Control {
        const char* name;
        std::function<void()> choose;
    };
    const std::vector<Control> controls{
        {"settings button", [&] { button->click(); }},
        {"menu item", [&] { menuItem.trigger(); }},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        const int requests = server.requests();
        control.choose();
        // The server has read the request but holds the answer, so the check is still running
        // here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests() == requests + 1; }, 20000));
        EXPECT_FALSE(updater.canCheckForUpdates());
        EXPECT_FALSE(menuItem.isEnabled());
        EXPECT_FALSE(button->isEnabled());
        server.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return menuItem.isEnabled() && button->isEnabled(); }, 20000));
    }
    EXPECT_TRUE(updater.hasStarted());
    // One notice for each of the two checks.
    ASSERT_EQ(notices->shown.size(), 2);
    EXPECT_EQ(notices->shown.back().outcome, UpdateCheckResult::Outcome::upToDate);
}

TEST_F(AppUpdaterWithFeedTest, TheAutomaticCheckSettingHoldsInANewProcess)
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QStringLiteral("AutomaticChecksChild");
    auto child = [&](const char* mode) {
        // Each run is a fresh process given the organisation, application and mode, so nothing is
        // cached in memory between runs.
        const ProcessResult result = runProgram(QStringLiteral(SW_UPDATES_SETTINGS_CHILD),
                                                {organization, application, QString::fromLatin1(mode)});
        EXPECT_TRUE(result.succeeded()) << mode << ": " << result.standardError.toStdString();
        return result.standardOutput.trimmed();
    };
    // Starts from an empty store so the first read sees the default.
    QSettings(organization, application).clear();
    EXPECT_EQ(child("read"), "on"); // on when nothing was stored
    child("off");
    EXPECT_EQ(child("read"), "off");
    // Read back in this process, which proves the child's write reached QSettings storage.
    const QSettings written(organization, application);
    EXPECT_TRUE(written.contains(UpdaterFeedChecker::automaticChecksKey));
    EXPECT_FALSE(written.value(UpdaterFeedChecker::automaticChecksKey).toBool());
    child("on");
    EXPECT_EQ(child("read"), "on");
}

} // namespace
} // namespace sw::test
