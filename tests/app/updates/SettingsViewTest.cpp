#include "FakeUpdater.h"
#include "UpdatesFixture.h"

#include "app/updates/AppUpdater.h"
#include "app/updates/SettingsView.h"
#include "app/updates/SettingsWindow.h"
#include "cleaning/PrivilegedHelperManager.h"
#include "platform/Context.h"
#include "platform/desktop/Colors.h"
#include "platform/desktop/Shell.h"
#include "support/FakePrivilegedServices.h"
#include "support/FakeSystemd.h"
#include "support/ManualSteps.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>


namespace sw::test {
namespace {

const QString unitName = FakeSystemd::unitName;
const QString approvalText =
    QStringLiteral("The background helper is installed but not enabled. Enabling it asks for administrator rights.");
const QString helperText =
    QStringLiteral("Protected files are handled by the background helper after a password or fingerprint check.");

// The settings window over the real helper model, whose registry installs systemd units into a
// folder of the test's own through the elevated runner's commands and a stand-in systemctl that
// keeps "enabled" in a file and records every call.
class SettingsViewTest : public ::testing::Test {
protected:
    FakeSystemd systemd;
    std::shared_ptr<const ServiceRegistry> registry;
    std::shared_ptr<ManualSteps> steps = std::make_shared<ManualSteps>();
    std::optional<PrivilegedHelperManager> helper;
    FakeUpdater* port = nullptr;
    std::optional<AppUpdater> updater;
    std::optional<SettingsView> view;
    // Keeps the application active, so that showing the settings window changes nothing there.
    QWidget activeWindow;


    void SetUp() override
    {
        clearKeys();
        systemd.setUp();
        registry = systemd.registry();
        helper.emplace(registry, steps);

        auto fake = std::make_unique<FakeUpdater>();
        port = fake.get();
        updater.emplace(std::move(fake));
        view.emplace(*helper, *updater);
        QCoreApplication::sendPostedEvents();

        activeWindow.show();
        activeWindow.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 10000));
    }

    void TearDown() override
    {
        view.reset();
        clearKeys();
    }

    static void clearKeys()
    {
        QSettings().remove(PrivilegedHelperManager::enableKey);
        QSettings().remove(PrivilegedHelperManager::didBecomeEnabledKey);
    }

    // The units as registering leaves them, the socket not enabled: the status is then read
    // through systemctl.
    void installUnits()
    {
        for (const QString& suffix : {QStringLiteral(".socket"), QStringLiteral(".service")})
            ASSERT_TRUE(QFile::copy(systemd.bundleUnits() + u'/' + unitName + suffix, systemd.units() + u'/' + unitName + suffix));
    }

    // How often the registry read the daemon's status through systemctl.
    int statusReads() const
    {
        QFile calls(systemd.calls());
        if (!calls.open(QIODevice::ReadOnly))
            return 0;
        int reads = 0;
        for (const QByteArray& line : calls.readAll().split('\n'))
            reads += line.startsWith("is-enabled") ? 1 : 0;
        return reads;
    }

    // The time this thread has spent ready to run but waiting for a processor, in ms.
    static qint64 runDelayMs()
    {
        QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stats.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
    }

    template <typename T>
    T* child(const char* name) const
    {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool shown(const char* name) const { return !child<QWidget>(name)->isHidden(); }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }
};

TEST_F(SettingsViewTest, RefreshesOnceOnShowingAndOncePerActivationWhileShown)
{
    installUnits();
    EXPECT_EQ(statusReads(), 0);
    emit Shell::instance().becameActive();
    EXPECT_EQ(statusReads(), 0); // hidden

    view->show();
    EXPECT_EQ(statusReads(), 0); // read off the main thread
    steps->finishAll();
    EXPECT_EQ(statusReads(), 1);
    emit Shell::instance().becameActive();
    steps->finishAll();
    emit Shell::instance().becameActive();
    steps->finishAll();
    EXPECT_EQ(statusReads(), 3);

    view->hide();
    emit Shell::instance().becameActive();
    steps->finishAll();
    EXPECT_EQ(statusReads(), 3);
    view->show();
    steps->finishAll();
    EXPECT_EQ(statusReads(), 4);
    EXPECT_EQ(view->size(), QSize(440, 360));
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
}

TEST_F(SettingsViewTest, AnApprovalGivenMeanwhileShowsOnTheNextActivation)
{
    QSettings().setValue(PrivilegedHelperManager::enableKey, true);
    installUnits();
    view->show();
    steps->finishAll();
    EXPECT_TRUE(shown("approvalNotice"));
    EXPECT_FALSE(shown("statusLabel"));
    EXPECT_TRUE(child<QCheckBox>("backgroundHelperSwitch")->isChecked());

    FakeSystemd::write(systemd.file(QStringLiteral("enabled")), ""); // approved in the system's settings
    emit Shell::instance().becameActive();
    steps->finishAll();
    EXPECT_FALSE(shown("approvalNotice"));
    EXPECT_TRUE(shown("statusLabel"));
    EXPECT_EQ(text("statusLabel"), helperText);
}

// The window speaks of what this system does: a helper that serves administrators after a password
// or fingerprint check, and polkit otherwise; never of Touch ID or of macOS.
TEST_F(SettingsViewTest, TheTextsSpeakOfTheHelperAndItsCheckNotOfTouchIdOrMacOS)
{
    QSettings().setValue(PrivilegedHelperManager::enableKey, true);
    installUnits();
    view->show();
    steps->finishAll();
    EXPECT_EQ(child<QCheckBox>("backgroundHelperSwitch")->text(), QStringLiteral("Use the background helper for protected files"));
    EXPECT_EQ(text("footerLabel"),
              QStringLiteral("Registers a background helper that serves administrators: protected files are then handled "
                             "after a check of your password or fingerprint instead of a polkit prompt for administrator "
                             "rights. Registering the helper asks for administrator rights once."));
    EXPECT_EQ(text("approvalText"), approvalText);
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        for (const char* word : {"Touch ID", "macOS", "Login Items"})
            EXPECT_FALSE(label->text().contains(QLatin1String(word))) << label->text().toStdString();
    }
    for (const QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        for (const char* word : {"Touch ID", "macOS", "Login Items"})
            EXPECT_FALSE(button->text().contains(QLatin1String(word))) << button->text().toStdString();
    }
}

// The explanations are the window's text, as a desktop's settings dialogs write them: in the
// palette's text colour and the window's font, not small grey captions; a coloured line (the
// error) and the notice's warning sign read on the window's colour.
TEST_F(SettingsViewTest, TheCaptionsAreTheWindowsTextInItsColourAndSize)
{
    QSettings().setValue(PrivilegedHelperManager::enableKey, true);
    installUnits();
    view->show();
    steps->finishAll();
    ASSERT_TRUE(shown("approvalNotice"));
    const QColor window = view->palette().color(QPalette::Window);
    for (const char* name : {"footerLabel", "statusLabel", "approvalText", "errorLabel"}) {
        SCOPED_TRACE(name);
        const QLabel* label = child<QLabel>(name);
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), QFontInfo(view->font()).pixelSize());
        EXPECT_GE(Colors::contrastRatio(label->palette().color(QPalette::WindowText), window), Colors::textContrast);
    }
    for (const char* name : {"footerLabel", "statusLabel", "approvalText"})
        EXPECT_EQ(child<QLabel>(name)->palette().color(QPalette::WindowText), view->palette().color(QPalette::WindowText)) << name;
    // The warning sign's most contrasting pixel.
    const QImage sign = child<QLabel>("approvalSymbol")->pixmap().toImage();
    double contrast = 1;
    for (int y = 0; y < sign.height(); ++y)
        for (int x = 0; x < sign.width(); ++x)
            contrast = std::max(contrast, Colors::contrastRatio(sign.pixelColor(x, y), window));
    EXPECT_GE(contrast, Colors::markContrast);
}

TEST_F(SettingsViewTest, WhileTheHelperIsBusyOnlyTheHelperSwitchIsDisabled)
{
    view->show();
    steps->finishAll();
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Protected files will ask for an administrator password."));
    auto* helperSwitch = child<QCheckBox>("backgroundHelperSwitch");
    EXPECT_FALSE(helperSwitch->isChecked());

    helperSwitch->click();
    ASSERT_TRUE(helper->isBusy());
    EXPECT_FALSE(helperSwitch->isEnabled());
    EXPECT_TRUE(helperSwitch->isChecked());
    EXPECT_TRUE(child<QCheckBox>("automaticChecksSwitch")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("checkForUpdatesButton")->isEnabled());
    EXPECT_TRUE(shown("approvalNotice")); // wanted, not enabled yet

    steps->finishNext(); // registers: the units are installed and the socket enabled
    steps->finishNext(); // the loop's closing refresh
    EXPECT_FALSE(helper->isBusy());
    EXPECT_TRUE(helperSwitch->isEnabled());
    EXPECT_TRUE(helperSwitch->isChecked());
    EXPECT_FALSE(shown("approvalNotice"));
    EXPECT_EQ(text("statusLabel"), helperText);
    EXPECT_FALSE(shown("errorLabel"));
}

TEST_F(SettingsViewTest, TheApprovalNoticeReplacesTheStatusLineAndItsButtonEnablesTheHelper)
{
    // Registering works, but the system does not report the socket enabled afterwards.
    FakeSystemd::write(systemd.file(QStringLiteral("fail-is-enabled")), "");
    view->show();
    steps->finishAll();
    EXPECT_TRUE(shown("statusLabel"));
    EXPECT_FALSE(shown("approvalNotice"));

    child<QCheckBox>("backgroundHelperSwitch")->click();
    steps->finishAll();
    EXPECT_EQ(registry->status(), ServiceStatus::requiresApproval);
    EXPECT_EQ(registry->openedLoginItemsSettings(), 1); // the model asked for the settings itself
    EXPECT_TRUE(shown("approvalNotice"));
    EXPECT_FALSE(shown("statusLabel"));
    EXPECT_FALSE(shown("errorLabel"));
    EXPECT_EQ(text("approvalText"), approvalText);

    // There are no settings to send the user to: the button enables the units, as root.
    QFile::remove(systemd.file(QStringLiteral("fail-is-enabled")));
    child<QPushButton>("enableBackgroundHelperButton")->click();
    EXPECT_TRUE(helper->isBusy());
    steps->finishAll();
    EXPECT_EQ(registry->status(), ServiceStatus::enabled);
    EXPECT_FALSE(shown("approvalNotice"));
    EXPECT_TRUE(shown("statusLabel"));
    EXPECT_EQ(text("statusLabel"), helperText);
    EXPECT_TRUE(child<QCheckBox>("backgroundHelperSwitch")->isChecked());
    EXPECT_EQ(registry->openedLoginItemsSettings(), 1) << "nothing was opened for the button";
}

TEST_F(SettingsViewTest, AFailedEnableShowsSystemctlsWordsAndANotRegisteredDaemon)
{
    FakeSystemd::write(systemd.file(QStringLiteral("fail-enable")), "");
    view->show();
    steps->finishAll();
    auto* helperSwitch = child<QCheckBox>("backgroundHelperSwitch");
    helperSwitch->click();
    steps->finishAll();
    EXPECT_EQ(registry->status(), ServiceStatus::notRegistered);
    EXPECT_TRUE(shown("errorLabel"));
    EXPECT_EQ(text("errorLabel"), QStringLiteral("Failed to enable unit: Access denied"));
    EXPECT_FALSE(shown("approvalNotice"));
    EXPECT_TRUE(shown("statusLabel"));
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Protected files will ask for an administrator password."));
    EXPECT_FALSE(helperSwitch->isChecked());
    EXPECT_TRUE(helperSwitch->isEnabled());
    EXPECT_EQ(registry->openedLoginItemsSettings(), 0);

    // The next activation reads the same: not registered, and the error stays until a new wish.
    emit Shell::instance().becameActive();
    steps->finishAll();
    EXPECT_FALSE(shown("approvalNotice"));
    EXPECT_FALSE(helperSwitch->isChecked());
    EXPECT_EQ(text("errorLabel"), QStringLiteral("Failed to enable unit: Access denied"));
}

TEST_F(SettingsViewTest, TheErrorTextFollowsTheModel)
{
    systemd.elevator->script({ElevationStatus::cancelled}, ElevationStatus::granted);
    view->show();
    steps->finishAll();
    EXPECT_FALSE(shown("errorLabel"));

    auto* helperSwitch = child<QCheckBox>("backgroundHelperSwitch");
    helperSwitch->click();
    steps->finishAll();
    ASSERT_TRUE(helper->errorMessage());
    EXPECT_TRUE(shown("errorLabel"));
    EXPECT_EQ(text("errorLabel"), QStringLiteral("Administrator rights were not granted."));
    // The system's red, as far as it reads on the window's colour.
    const QColor red = child<QLabel>("errorLabel")->palette().color(QPalette::WindowText);
    EXPECT_EQ(red, Colors::windowText(QColor(0xff, 0x3b, 0x30), view->palette()));
    EXPECT_GT(red.red(), 2 * std::max(red.green(), red.blue())) << red.name().toStdString();
    EXPECT_FALSE(shown("approvalNotice")); // nothing is registered: no approval to wait for
    EXPECT_FALSE(helperSwitch->isChecked());

    helperSwitch->click(); // on again: the error goes at once, and this time the rights are granted
    EXPECT_FALSE(shown("errorLabel"));
    steps->finishAll();
    EXPECT_FALSE(shown("errorLabel"));
    EXPECT_TRUE(helperSwitch->isChecked());
    EXPECT_EQ(text("statusLabel"), helperText);
}

TEST_F(SettingsViewTest, ASlowSystemctlNeverStallsTheWindow)
{
    // The real steps: each blocking call on a thread of its own. Every status read takes 3 s.
    // A first window of the kind, never shown, warms the toolkit up (fonts, style, symbols): no
    // stall of the window under test.
    view->ensurePolished();
    view->grab();
    view.reset();
    helper.emplace(registry, makeThreadedMainThreadSteps());
    view.emplace(*helper, *updater);
    installUnits();
    FakeSystemd::write(systemd.file(QStringLiteral("delay-is-enabled")), "3");
    // Each settings write flushes its file to the disk (fsync), which takes as long as whatever
    // else the machine is writing makes it take; with the settings in a memory file system this
    // test measures the window alone. Put back afterwards.
    QTemporaryDir memorySettings(QStringLiteral("/dev/shm/sweepwright-settings-XXXXXX"));
    struct SettingsFolder {
        explicit SettingsFolder(const QTemporaryDir& folder) : moved(folder.isValid())
        {
            if (moved)
                QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        }
        ~SettingsFolder()
        {
            if (moved)
                QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
        }
        bool moved;
    } settingsFolder(memorySettings);

    // A stall is time the main thread could not run its event loop for reasons of its own: the
    // time between two ticks less the time it spent ready but waiting for a processor (the kernel's
    // run delay), which is the machine's load, not this window's.
    QElapsedTimer sinceTick;
    qint64 lastRunDelay = runDelayMs();
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 runDelay = runDelayMs();
        longestStall = std::max(longestStall, sinceTick.restart() - (runDelay - lastRunDelay));
        lastRunDelay = runDelay;
    });
    sinceTick.start();
    ticker.start();

    view->show();
    emit Shell::instance().becameActive();
    child<QCheckBox>("backgroundHelperSwitch")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !helper->isBusy() && helper->isOn() && !helper->requiresApproval(); },
                                60000));
    // The showing, the activation (folded into one more read), the apply step's two and the
    // loop's closing one.
    EXPECT_EQ(statusReads(), 5);
    ticker.stop();
    EXPECT_EQ(text("statusLabel"), helperText);
    EXPECT_LE(longestStall, 100) << "the main thread stalled for " << longestStall << " ms";
}

TEST_F(SettingsViewTest, TheUpdateControlsFollowTheUpdater)
{
    view->show();
    auto* automatic = child<QCheckBox>("automaticChecksSwitch");
    auto* check = child<QPushButton>("checkForUpdatesButton");
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_TRUE(check->isEnabled());

    automatic->click();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(port->automaticWrites, 1);
    EXPECT_FALSE(port->automatic);
    EXPECT_FALSE(automatic->isChecked());

    port->changeAutomaticInside(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_EQ(port->automaticWrites, 1);

    port->changeCanCheck(false);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(check->isEnabled());
    port->changeCanCheck(true);
    QCoreApplication::sendPostedEvents();
    check->click();
    EXPECT_EQ(port->calls, (QStringList{"start", "check"}));
}

TEST_F(SettingsViewTest, EscapeAndThePlatformsCloseShortcutCloseTheWindow)
{
    std::vector<QKeySequence> keys{QKeySequence(Qt::Key_Escape)};
    for (const QKeySequence& close : QKeySequence::keyBindings(QKeySequence::Close))
        keys.push_back(close);
    ASSERT_GE(keys.size(), 2u);
    for (const QKeySequence& key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*view));
        QTest::keySequence(&*view, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, 5000));
    }
}

TEST(SettingsWindowTest, SettingsOpensOneWindowAndRaisesIt)
{
    AppUpdater::setUpdaterFactory([] { return std::make_unique<FakeUpdater>(); });
    Services services = *Context::current();
    services.sharedInstances = std::make_shared<SharedInstances>();
    services.serviceRegistry = std::make_shared<FakeServiceRegistry>();
    ScopedContext scoped(services);

    SettingsView* first = SettingsWindow::showShared();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(SettingsWindow::current(), first);
    first->hide();
    EXPECT_EQ(SettingsWindow::showShared(), first);
    EXPECT_TRUE(first->isVisible());

    // A closed window is gone, so nothing can bring it back; the next opening makes a new one.
    QPointer<SettingsView> closed = first;
    first->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 10000));
    EXPECT_EQ(SettingsWindow::current(), nullptr);
    SettingsView* second = SettingsWindow::showShared();
    EXPECT_TRUE(second->isVisible());
    QPointer<SettingsView> last = second;
    second->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.isNull(); }, 10000));
    AppUpdater::setUpdaterFactory({});
}

} // namespace
} // namespace sw::test
