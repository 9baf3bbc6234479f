/*
 * Provides the processes and folders that privileged-operation tests use: temporary folders every
 * user can enter, executable scripts, child programs run with extra environment entries, and the
 * helper daemon of the build. HelperBuild::find locates the daemon, signing tool and key, and
 * signedCopyOfTestProgram passes them to runProgram to sign a copy of the test program.
 * JailedHelperDaemon spawns the daemon with its standard error in a file beside the socket. It
 * then polls the socket until the daemon accepts a connection or exits, and on destruction
 * terminates and reaps it.
 */
#include "support/CleaningProcesses.h"

#include "helper/protocol/HelperProtocol.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sw::test {

namespace {

// How long a daemon may take to start listening before the test gives up on it. A bound against
// hanging, not a speed requirement.
constexpr int daemonStartAttempts = 1000;
// With daemonStartAttempts this bounds the sleeping at 1000 × 20 ms = 20 s, plus whatever time
// each connection attempt takes.
constexpr std::chrono::milliseconds daemonStartPause{20};

// Takes the parent folder twice, so "/b/tests/prog" gives "/b/tests" and then "/b".
QString buildFolderOfTestProgram()
{
    // <build>/tests/<program>
    return QFileInfo(QFileInfo(testProgramPath()).path()).path();
}

// The value of `name` in the build's CMakeCache.txt, or empty.
QString cacheValue(const QString& buildFolder, const QString& name)
{
    // An unreadable or missing cache gives an empty result, so the caller falls back to its own
    // defaults.
    QFile cache(buildFolder + QStringLiteral("/CMakeCache.txt"));
    if (!cache.open(QIODevice::ReadOnly))
        return QString();
    // Cache entries read "NAME:TYPE=VALUE"; the trailing colon keeps "X" from matching "X_OTHER".
    const QByteArray prefix = name.toUtf8() + ':';
    while (!cache.atEnd()) {
        // Trimming drops the line end, so "SWEEPWRIGHT_TEAM_ID:STRING=ABC\n" yields "ABC".
        const QByteArray line = cache.readLine().trimmed();
        const qsizetype equals = line.indexOf('=');
        // The first matching line wins; an entry with an empty value looks the same as a missing
        // one.
        if (line.startsWith(prefix) && equals > 0)
            return QString::fromUtf8(line.mid(equals + 1));
    }
    return QString();
}

} // namespace

OpenTemporaryFolder::OpenTemporaryFolder()
{
    // A folder that could not be created throws, so no test runs against an empty path.
    if (!m_folder.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_path = m_folder.path();
    // Widened to 0755 so other users and other processes can enter it.
    setMode(m_path, 0755);
}

void writeExecutable(const QString& hostPath, const QByteArray& text)
{
    // Creates any missing parent folders first.
    QDir().mkpath(QFileInfo(hostPath).path());
    QFile file(hostPath);
    // A short write counts as a failure too; failures are non-fatal, so the mode is still set
    // afterwards.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        ADD_FAILURE() << "cannot write " << hostPath.toStdString();
    file.close();
    setMode(hostPath, 0755);
}

void setMode(const QString& hostPath, unsigned mode)
{
    if (::chmod(encodeFileName(hostPath).constData(), mode) != 0)
        ADD_FAILURE() << "cannot chmod " << hostPath.toStdString();
}

QString testProgramPath()
{
    // Resolves the "/proc/self/exe" link to the absolute path of the running executable.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

ProcessResult runProgram(const QString& program, const QStringList& arguments, const QStringList& extraEnvironment,
                         std::chrono::milliseconds timeout)
{
    ProcessOptions options;
    options.executableIsHostPath = true;
    options.captureStandardError = true;
    options.timeout = timeout;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each entry is split at its first '=', so "FOO=a=b" sets FOO to "a=b" and replaces any
    // inherited FOO.
    for (const QString& entry : extraEnvironment) {
        const qsizetype equals = entry.indexOf(u'=');
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    options.environment = environment.toStringList();
    return ProcessRunner().run(program, arguments, options);
}

// Compile definitions take precedence; otherwise paths are derived from the build folder, and a
// missing cache value falls back to a key file in the build tree or to a fixed team name.
std::optional<HelperBuild> HelperBuild::find(QString& why)
{
    HelperBuild build;
#ifdef SW_HELPER_DAEMON
    build.daemon = QStringLiteral(SW_HELPER_DAEMON);
    build.codesignTool = QStringLiteral(SW_HELPER_CODESIGN_TOOL);
    build.signingKey = QStringLiteral(SW_HELPER_SIGNING_KEY);
    build.teamIdentifier = QStringLiteral(SW_HELPER_TEAM_ID);
#else
    const QString folder = buildFolderOfTestProgram();
    build.daemon = folder + QStringLiteral("/src/helper/SweepwrightHelper");
    build.codesignTool = folder + QStringLiteral("/src/helper/sweepwright-codesign");
    build.signingKey = cacheValue(folder, QStringLiteral("SWEEPWRIGHT_SIGNING_KEY"));
    if (build.signingKey.isEmpty())
        build.signingKey = folder + QStringLiteral("/signing/local-team-key.pem");
    build.teamIdentifier = cacheValue(folder, QStringLiteral("SWEEPWRIGHT_TEAM_ID"));
    if (build.teamIdentifier.isEmpty())
        build.teamIdentifier = QStringLiteral("LOCALBUILD");
#endif
    // The team identifier is not checked, since it is not a file; the first missing path is the
    // one reported.
    for (const QString& needed : {build.daemon, build.codesignTool, build.signingKey}) {
        if (!QFileInfo::exists(needed)) {
            why = QStringLiteral("not built: %1 (build the whole tree)").arg(needed);
            return std::nullopt;
        }
    }
    return build;
}

std::optional<QString> signedCopyOfTestProgram(const HelperBuild& build, const QString& folder, QString& why)
{
    const QString copy = folder + QStringLiteral("/signed-test-program");
    // A leftover copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(copy);
    if (!QFile::copy(testProgramPath(), copy)) {
        why = QStringLiteral("cannot copy the test program");
        return std::nullopt;
    }
    setMode(copy, 0755);
    // Uses runProgram's default timeout; its captured standard error explains a signing failure.
    const ProcessResult signing = runProgram(build.codesignTool,
                                             {QStringLiteral("sign"), QStringLiteral("--private-key"), build.signingKey,
                                              QStringLiteral("--identifier"), QStringLiteral("dev.kestrelhollows.Sweepwright"),
                                              QStringLiteral("--team"), build.teamIdentifier, copy});
    if (!signing.succeeded()) {
        why = QStringLiteral("signing failed: ") + QString::fromUtf8(signing.standardError);
        return std::nullopt;
    }
    return copy;
}

JailedHelperDaemon::JailedHelperDaemon(const QString& daemon, const QString& root, const QString& socketPath,
                                       const QString& logTool, const QStringList& extraArguments)
    : m_errorFile(socketPath + QStringLiteral(".stderr"))
{
    // The QByteArrays own the argument texts and must outlive posix_spawn, since argv only points
    // into them.
    std::vector<QByteArray> arguments{encodeFileName(daemon), "--root", encodeFileName(root),
                                      "--socket", encodeFileName(socketPath), "--log-tool",
                                      encodeFileName(logTool)};
    for (const QString& argument : extraArguments)
        arguments.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    // exec-style calls need argv to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so the daemon never reads the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray errors = encodeFileName(m_errorFile);
    // Truncated at each start, so errors() shows only this run's output.
    posix_spawn_file_actions_addopen(&actions, 2, errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is used as the path directly, without a PATH search, and the test's environment is
    // inherited.
    const int started = ::posix_spawn(&m_pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn m_pid is -1 and m_listening stays false, so the destructor does
    // nothing.
    if (started != 0) {
        m_pid = -1;
        return;
    }
    const QByteArray socket = encodeFileName(socketPath);
    // Each attempt either connects (listening), finds the daemon exited, or sleeps; if every
    // attempt fails while the daemon still runs, m_pid stays set so the destructor still ends it.
    for (int attempt = 0; attempt < daemonStartAttempts && !m_listening; ++attempt) {
        const int fd = helper::protocol::connectToHelper(std::string_view(socket.constData(), std::size_t(socket.size())));
        if (fd >= 0) {
            ::close(fd);
            m_listening = true;
            break;
        }
        int status = 0;
        // Reaping an exited daemon here and clearing m_pid keeps the destructor from signalling a
        // pid that is already gone.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(daemonStartPause);
    }
}

JailedHelperDaemon::~JailedHelperDaemon()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Retried on EINTR, so the daemon has been reaped before the destructor returns.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

QString JailedHelperDaemon::errors() const
{
    QFile file(m_errorFile);
    // Empty when the file cannot be opened, as when the spawn never created it.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace sw::test
