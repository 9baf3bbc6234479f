// The program itself in processes of its own: a second plain launch hands a reopen to the running
// instance, a service launch with nothing selected and no instance reports and ends, and the
// command line's own options and errors end the program before any window.
#include "platform/desktop/SingleInstanceAddress.h"
#include "support/MacTree.h"
#include "support/SameUserReach.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace sw {
namespace {

// Each test gets its own MacTree, whose root folder and home are handed to the program through the
// environment, and runs the built executable as a real child process.
class ProgramProcess : public ::testing::Test {
protected:
    test::MacTree tree;

    // The program's environment: this tree as its disk, the test's private home and settings.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // SWEEPWRIGHT_ROOT and SWEEPWRIGHT_HOME point the program's disk and home into the tree,
        // offscreen lets it run with no display, and SHELL names a path where nothing exists.
        environment.insert(QStringLiteral("SWEEPWRIGHT_ROOT"), tree.rootFolder());
        environment.insert(QStringLiteral("SWEEPWRIGHT_HOME"), tree.home());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/nonexistent/shell"));
        return environment;
    }

    // The environment without anything that names a display or a platform for Qt.
    QProcessEnvironment withoutDisplay() const
    {
        QProcessEnvironment bare = environment();
        // Strips every variable that could name a display or platform, so each test adds back
        // exactly the one it wants.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                                 "XDG_SESSION_TYPE"})
            bare.remove(QString::fromLatin1(name));
        return bare;
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        // SW_SWEEPWRIGHT_EXECUTABLE is a string macro giving the program's path. If the start
        // fails, that is recorded, and the process is still returned, so the caller's waits fail
        // on their own.
        process->start(QStringLiteral(SW_SWEEPWRIGHT_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
};

TEST_F(ProgramProcess, APlainSecondLaunchHandsAReopenToTheRunningInstance)
{
    QString error;
    // The socket path is derived from the same root folder the program receives, so the test
    // watches the address that the first instance will listen on.
    const std::optional<QString> socketPath = SingleInstanceAddress::socketPath(tree.rootFolder(), &error);
    ASSERT_TRUE(socketPath) << error.toStdString();

    const auto instance = start({});
    // Waiting for the socket file makes sure the second launch finds a listening instance.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(*socketPath); }, 30000))
        << instance->readAllStandardError().toStdString();

    const auto second = start({});
    // The second launch must end by itself with status 0 while the first keeps running.
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(instance->state(), QProcess::Running) << "the instance goes on";

    // The first instance is stopped here because nothing in the test ends it.
    instance->terminate();
    instance->waitForFinished(10000);
}

TEST_F(ProgramProcess, AServiceLaunchWithNothingSelectedReportsAndEnds)
{
    // No path follows the service name, so nothing is selected; with no instance running, the
    // program prints the message and exits with 1.
    const auto service = start({QStringLiteral("--service"), QStringLiteral("uninstallApplications")});
    ASSERT_TRUE(service->waitForFinished(60000)) << "the service launch ends by itself";
    EXPECT_EQ(service->exitCode(), 1);
    EXPECT_TRUE(service->readAllStandardError().contains("The selection is not an application bundle."));
}

// The program run by an ordinary user keeps that user's other processes out: none can take one of
// its descriptors (the helper's proven connection) or read its memory (a password being typed),
// as they can from a plain process of the same user.
TEST_F(ProgramProcess, OtherProcessesOfItsUserCannotReachIntoIt)
{
    // The user the program runs as; the folders below are handed to this uid.
    constexpr uid_t nobody = 65534;
    // Everything the user needs in a folder they may reach: a copy of the program (the build
    // folder may lie where only root enters), the tree, and a home and settings of their own.
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const QString base = own.path();
    // 0755 lets that user enter the temporary folder and run the copied program.
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    const QString program = base + QStringLiteral("/sweepwright");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SW_SWEEPWRIGHT_EXECUTABLE), program));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const test::MacTree userTree(QStringLiteral("/Users/tester"), base + QStringLiteral("/tree"));
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("SWEEPWRIGHT_ROOT"), userTree.rootFolder());
    // Each folder is owned by that user and closed to others with 0700, and the program's home,
    // settings, data, cache and runtime variables point into them.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = base + QStringLiteral("/") + QString::fromLatin1(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        environment.insert(QString::fromLatin1(name), folder);
    }

    // A plain process of that user: what the probe reaches there.
    const pid_t plain = test::startPlainProcess(nobody);
    ASSERT_GT(plain, 0);
    // Baseline: both errors are 0 for a plain process of the same user, so the probe itself works
    // and any refusal below comes from the program.
    const test::SameUserReach intoPlain = test::reachAs(nobody, plain, 0);
    test::stopPlainProcess(plain);
    EXPECT_EQ(intoPlain.descriptorError, 0);
    EXPECT_EQ(intoPlain.memoryError, 0);

    QProcess application;
    application.setProcessEnvironment(environment);
    // Runs in the child before exec; if it cannot become that user, the child exits with 127
    // instead of running the program as the test's own user.
    application.setChildProcessModifier([] {
        if (!test::dropToUser(nobody))
            ::_exit(127);
    });
    application.start(program, {});
    ASSERT_TRUE(application.waitForStarted(10000));
    const pid_t pid = pid_t(application.processId());
    // Once the program has set itself up, its /proc entries are root's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::memoryOwnerOf(pid) == 0; }, 20000))
        << "owner of its memory: " << test::memoryOwnerOf(pid);
    EXPECT_EQ(application.state(), QProcess::Running) << application.readAllStandardError().toStdString();
    const test::SameUserReach intoApplication = test::reachAs(nobody, pid, 0);
    // EPERM for taking a descriptor and EACCES for reading memory show that both ways in are
    // refused.
    EXPECT_EQ(intoApplication.descriptorError, EPERM);
    EXPECT_EQ(intoApplication.memoryError, EACCES);

    // Killed, because the program would otherwise keep running.
    application.kill();
    application.waitForFinished(10000);
}

TEST_F(ProgramProcess, HelpVersionAndUsageErrorsEndBeforeAnyWindow)
{
    // output and error are regular expressions; ^ and $ anchor them where the exact whole text
    // matters.
    struct Case {
        const char* what;
        QStringList arguments;
        int status;
        // Standard output and standard error, as patterns.
        QString output;
        QString error;
    };
    // The usage text with its regex metacharacters escaped, so that after a ^ it matches
    // literally.
    const QString usage = QStringLiteral("usage: sweepwright \\[--screenshot FILE\\]\n"
                                         "       sweepwright --service uninstallApplications \\[--\\] PATH\\.\\.\\.\n");
    // Help exits with 0 and prints the usage on output; each usage mistake exits with 2 and prints
    // its line and the usage on error. Qt's options, with one or two dashes and with their values,
    // are left to Qt, so --version still applies after them. For example, -x after -qwindowtitle
    // is taken as the title, while after --screenshot shot.png it is unknown.
    const std::vector<Case> cases{
        {"help", {"--help"}, 0, QStringLiteral("^") + usage, QStringLiteral("^$")},
        {"help, short", {"-h"}, 0, QStringLiteral("^") + usage, QStringLiteral("^$")},
        {"help after a screenshot option", {"--screenshot", "shot.png", "--help"}, 0, QStringLiteral("^") + usage,
         QStringLiteral("^$")},
        {"version", {"--version"}, 0, QStringLiteral("^Sweepwright \\d+\\.\\d+\\.\\d+\n$"), QStringLiteral("^$")},
        {"unknown option", {"--frobnicate"}, 2, QStringLiteral("^$"),
         QStringLiteral("^sweepwright: unknown option: --frobnicate\n") + usage},
        {"unknown option after a known one", {"--screenshot", "shot.png", "-x"}, 2, QStringLiteral("^$"),
         QStringLiteral("^sweepwright: unknown option: -x\n") + usage},
        {"Qt's own options stay for Qt", {"-session", "1a2b", "-reverse", "-style=fusion", "--version"}, 0,
         QStringLiteral("^Sweepwright \\d+\\.\\d+\\.\\d+\n$"), QStringLiteral("^$")},
        {"Qt's options in both spellings", {"--style=fusion", "--session", "1a2b", "-qwindowtitle", "-x", "--version"}, 0,
         QStringLiteral("^Sweepwright \\d+\\.\\d+\\.\\d+\n$"), QStringLiteral("^$")},
        // Qt reads "-platform NAME" only: this one it would leave, so it is nobody's.
        {"a spelling Qt does not read", {"-platform=offscreen"}, 2, QStringLiteral("^$"),
         QStringLiteral("^sweepwright: unknown option: -platform=offscreen\n") + usage},
        {"Qt's option without its value", {"-session"}, 2, QStringLiteral("^$"),
         QStringLiteral("^sweepwright: unknown option: -session\n") + usage},
        {"a stray argument", {"/Applications"}, 2, QStringLiteral("^$"),
         QStringLiteral("^sweepwright: unexpected argument: /Applications\n") + usage},
        {"a screenshot without its file", {"--screenshot"}, 2, QStringLiteral("^$"),
         QStringLiteral("^sweepwright: --screenshot needs a file\n") + usage},
    };
    for (const Case& c : cases) {
        // Labels every failure inside the loop with the case's name.
        SCOPED_TRACE(c.what);
        const auto process = start(c.arguments);
        ASSERT_TRUE(process->waitForFinished(10000)) << "ends by itself";
        const QString output = QString::fromUtf8(process->readAllStandardOutput());
        const QString error = QString::fromUtf8(process->readAllStandardError());
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), c.status) << error.toStdString();
        EXPECT_TRUE(QRegularExpression(c.output).match(output).hasMatch()) << output.toStdString();
        EXPECT_TRUE(QRegularExpression(c.error).match(error).hasMatch()) << error.toStdString();
    }

    // The usage names the environment settings the program reads.
    const auto help = start({QStringLiteral("--help")});
    // Run again, because the usage pattern above only pins the start of the text; here the whole
    // output must name each environment setting.
    ASSERT_TRUE(help->waitForFinished(10000));
    const QByteArray text = help->readAllStandardOutput();
    for (const char* setting : {"SWEEPWRIGHT_ROOT", "SWEEPWRIGHT_HOME", "SWEEPWRIGHT_RUN_TOOLS", "DISPLAY", "WAYLAND_DISPLAY"})
        EXPECT_TRUE(text.contains(setting)) << setting;
}

TEST_F(ProgramProcess, WithoutADisplayItSaysSoInOneLine)
{
    struct Case {
        const char* what;
        // The platform chosen for Qt; empty: none chosen.
        QString platform;
    };
    // With no display variables, whether no platform is chosen, xcb or wayland, the program ends
    // with 1, one line on error with its own prefix, and nothing on output.
    for (const Case& c : {Case{"no platform chosen", {}}, Case{"X11 chosen", QStringLiteral("xcb")},
                          Case{"Wayland chosen", QStringLiteral("wayland")}}) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment bare = withoutDisplay();
        if (!c.platform.isEmpty())
            bare.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        QProcess process;
        process.setProcessEnvironment(bare);
        process.start(QStringLiteral(SW_SWEEPWRIGHT_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForFinished(20000));
        const QByteArray error = process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << error.toStdString();
        EXPECT_TRUE(error.startsWith("sweepwright: no display: ")) << error.toStdString();
        // A single newline means the program's line stands alone, with no other message after it.
        EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

TEST_F(ProgramProcess, WithoutADisplayAPlatformThatNeedsNoneStillStarts)
{
    struct Case {
        const char* what;
        QStringList arguments;
        // QT_QPA_PLATFORM; empty: not set.
        QString platform;
    };
    // Each case reaches offscreen in a way Qt reads: the -platform option with one or two dashes,
    // QT_QPA_PLATFORM alongside a style option in either spelling, or a semicolon list that falls
    // back from wayland. The program must not report a missing display, and it must draw its
    // window into the screenshot.
    const std::vector<Case> cases{
        {"Qt's own option", {QStringLiteral("-platform"), QStringLiteral("offscreen")}, {}},
        {"Qt's own option with two dashes", {QStringLiteral("--platform"), QStringLiteral("offscreen")}, {}},
        {"a style written with \"=\"", {QStringLiteral("--style=Fusion")}, QStringLiteral("offscreen")},
        {"a style with its value apart", {QStringLiteral("-style"), QStringLiteral("Fusion")}, QStringLiteral("offscreen")},
        {"a fallback list", {}, QStringLiteral("wayland;offscreen")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment bare = withoutDisplay();
        if (!c.platform.isEmpty())
            bare.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        QTemporaryDir pictures;
        ASSERT_TRUE(pictures.isValid());
        const QString picture = pictures.filePath(QStringLiteral("window.png"));
        QProcess process;
        process.setProcessEnvironment(bare);
        process.start(QStringLiteral(SW_SWEEPWRIGHT_EXECUTABLE), c.arguments + QStringList{QStringLiteral("--screenshot"), picture});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray error = process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << error.toStdString();
        EXPECT_FALSE(error.contains("no display")) << error.toStdString();
        // A non-empty file shows that the window was really drawn.
        EXPECT_GT(QFileInfo(picture).size(), 0) << "the window was drawn";
    }
}

// A display that is named but does not answer ends in the program's own line, not in Qt's abort.
TEST_F(ProgramProcess, AnX11DisplayThatDoesNotAnswerIsSaidInOneLine)
{
    // A display number nobody serves: no socket by that name, in the file system or abstract.
    QFile sockets(QStringLiteral("/proc/net/unix"));
    ASSERT_TRUE(sockets.open(QIODevice::ReadOnly));
    const QByteArray listed = sockets.readAll();
    // The number goes up until neither /proc/net/unix lists that socket nor a file with that name
    // exists. Abstract sockets are listed there with a leading "@", and that still contains the
    // path. The trailing newline keeps X4711 from matching a listed X47110.
    int number = 4711;
    while (listed.contains("/tmp/.X11-unix/X" + QByteArray::number(number) + '\n')
           || QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);

    // An empty platform lets Qt choose from DISPLAY, and xcb names X11 outright. Both must exit
    // normally, not abort, with status 1 and the program's one line that names the display.
    for (const QString& platform : {QString(), QStringLiteral("xcb")}) {
        SCOPED_TRACE(platform.toStdString());
        QProcessEnvironment bare = withoutDisplay();
        bare.insert(QStringLiteral("DISPLAY"), display);
        if (!platform.isEmpty())
            bare.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QProcess process;
        process.setProcessEnvironment(bare);
        process.start(QStringLiteral(SW_SWEEPWRIGHT_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForFinished(20000));
        const QByteArray error = process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "not Qt's abort";
        EXPECT_EQ(process.exitCode(), 1) << error.toStdString();
        EXPECT_TRUE(error.startsWith("sweepwright: no display: the X11 display \"" + display.toUtf8() + "\" does not answer"))
            << error.toStdString();
        EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    }
}

} // namespace
} // namespace sw
