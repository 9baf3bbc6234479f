// The desktop's workspace: the file manager is asked over D-Bus (a stand-in FileManager1 on a
// private session bus), its folder opens when the call fails, settings panes are only recorded.

#include "platform/desktop/DesktopWorkspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace sw {

// The file manager's interface as a stand-in: records what it was asked to show.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        shown.append(uris);
        startupIds.append(startupId);
    }
};

namespace {

// Set in the copy of this program that runs on the private bus.
constexpr char privateBusMarker[] = "SW_TEST_PRIVATE_SESSION_BUS";

// URLs the workspace opened instead.
struct OpenedUrls {
    QList<QUrl> urls;
    DesktopWorkspace::UrlOpener opener()
    {
        return [this](const QUrl& url) {
            urls.append(url);
            return true;
        };
    }
};

// Runs on the private bus (see the test below).
void revealOnThePrivateBus()
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    OpenedUrls opened;
    const DesktopWorkspace workspace(std::nullopt, opened.opener());

    // No file manager yet: the call fails and the first path's folder opens.
    workspace.revealFiles({QStringLiteral("/srv/tree/Applications/Notes.app"), QStringLiteral("/srv/tree/b")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, 30000));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/tree/Applications"))});

    // With a file manager on the bus, it is asked to show the items, and nothing else opens.
    QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    StandInFileManager fileManager;
    ASSERT_TRUE(service.registerObject(DesktopWorkspace::fileManagerPath, &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(DesktopWorkspace::fileManagerService));
    workspace.revealFiles({QStringLiteral("/srv/tree/Users/ann/a file.txt"), QStringLiteral("/srv/tree/Applications/Notes.app")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 30000));
    EXPECT_EQ(fileManager.shown.front(),
              (QStringList{"file:///srv/tree/Users/ann/a%20file.txt", "file:///srv/tree/Applications/Notes.app"}));
    EXPECT_EQ(fileManager.startupIds, QStringList{QString()});
    QTest::qWait(50);
    EXPECT_EQ(opened.urls.size(), 1);

    // Nothing to show: no call at all.
    workspace.revealFiles({});
    QTest::qWait(50);
    EXPECT_EQ(fileManager.shown.size(), 1);
    service.unregisterService(DesktopWorkspace::fileManagerService);
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST(DesktopWorkspaceTest, RevealAsksTheFileManagerOnTheSessionBus)
{
    if (qEnvironmentVariableIsSet(privateBusMarker)) {
        revealOnThePrivateBus();
        return;
    }
    // Run this test again in a copy of this program on a session bus of its own.
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    ASSERT_FALSE(runner.isEmpty()) << "dbus-run-session is missing (package dbus-daemon)";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(privateBusMarker), QStringLiteral("1"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(runner, {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                         QStringLiteral("--gtest_filter=DesktopWorkspaceTest.RevealAsksTheFileManagerOnTheSessionBus")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(DesktopWorkspaceTest, WithoutABusTheFolderOpens)
{
    OpenedUrls opened;
    const DesktopWorkspace workspace(QDBusConnection(QStringLiteral("no such connection")), opened.opener());
    workspace.revealFiles({QStringLiteral("/srv/tree/Users/ann/Documents/x.txt")});
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/tree/Users/ann/Documents"))});
}

TEST(DesktopWorkspaceTest, SettingsPanesAreRecordedAndPagesOpen)
{
    OpenedUrls opened;
    const DesktopWorkspace workspace(QDBusConnection(QStringLiteral("no such connection")), opened.opener());
    const QUrl pane(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    workspace.openSettingsPane(pane);
    EXPECT_EQ(workspace.settingsPaneRequests(), QList<QUrl>{pane});
    EXPECT_TRUE(opened.urls.isEmpty());
    workspace.openUrl(QUrl(QStringLiteral("https://example.com/")));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/"))});
}

} // namespace
} // namespace sw

#include "DesktopWorkspaceTest.moc"
