#include "analysis/ToolSearch.h"

#include "analysis/ToolOutputText.h"
#include "ownership/InstalledToolIndex.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"

#include <QHash>
#include <QTemporaryDir>

#include <algorithm>

namespace sw {

namespace {

const QStringList skippedPathFragments{
    QStringLiteral("/Xcode.app/"),
    QStringLiteral("/Toolchains/"),
    QStringLiteral("/Developer/"),
};

// `path` equals `root` or begins with `root` followed by "/", compared as written.
bool equalsOrLiesBelow(const QString& path, const QString& root)
{
    return path == root || (path.startsWith(root) && path.size() > root.size() && path[root.size()] == QLatin1Char('/'));
}

// The context's environment as the "NAME=value" entries a child gets: the tools see the same
// SHELL, PATH, N_PREFIX, ... as the rest of the program, with quietToolSettings() on top and
// npm's cache in `scratchFolder`.
QStringList childEnvironment(const QString& scratchFolder)
{
    QHash<QString, QString> environment = Context::current()->environment;
    for (const auto& [name, value] : quietToolSettings())
        environment.insert(name, value);
    // npm creates its cache folder ("~/.npm") on every start, even for "root -g", which never
    // reads it: a folder that lives only as long as the run takes its place.
    if (!scratchFolder.isEmpty())
        environment.insert(QStringLiteral("npm_config_cache"), scratchFolder);
    QStringList entries;
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        entries.append(it.key() + QLatin1Char('=') + it.value());
    return entries;
}

// One start of a program of this file: its options and a scratch folder of this machine that
// lasts as long as the object.
struct ChildRun {
    QTemporaryDir scratch;
    ProcessOptions options;

    // The working folder is the root of the file-system view rather than whatever folder the
    // program was started in: toolchains read project files from their working folder (go.mod,
    // rust-toolchain) and may download whole toolchains for them.
    ChildRun(std::chrono::milliseconds timeout, qsizetype maxOutputBytes)
    {
        options.timeout = timeout;
        options.maxOutputBytes = maxOutputBytes;
        options.environment = childEnvironment(scratch.isValid() ? scratch.path() : QString());
        if (const Result<QString> root = Context::fileSystem().hostPath(QStringLiteral("/")))
            options.workingDirectory = *root;
    }
};

// What the program printed, when it is usable text at all.
std::optional<QString> printedText(const ProcessResult& result)
{
    if (result.outputTruncated)
        return std::nullopt;
    std::optional<QString> text = decodeStrictUtf8(result.standardOutput);
    if (!text)
        return std::nullopt;
    return trimmedOfBlanksAndLineBreaks(*text);
}

QString environmentPATH()
{
    return Context::environmentValue(QStringLiteral("PATH")).value_or(QString());
}

// A PATH piece as a folder path: "~/..." inside the home folder; absent for a piece that is not
// absolute ("~", "~user", ".", "bin"), which would otherwise be taken relative to whatever the
// working folder happens to be.
std::optional<QString> pathPieceFolder(const QString& piece, const QString& home)
{
    // Only "~/" stands for the home folder in a PATH piece: a "~" alone is left as written.
    QString folder = expandLeadingTildeSlash(piece, home);
    if (!folder.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return folder;
}

} // namespace

const std::vector<std::pair<QString, QString>>& quietToolSettings()
{
    static const std::vector<std::pair<QString, QString>> settings{
        // npm and pnpm: no look for a newer version of themselves.
        {QStringLiteral("npm_config_update_notifier"), QStringLiteral("false")},
        // npm: no debug log file (in "~/.npm/_logs").
        {QStringLiteral("npm_config_logs_max"), QStringLiteral("0")},
        // Command-line tools built on the "update-notifier" package.
        {QStringLiteral("NO_UPDATE_NOTIFIER"), QStringLiteral("1")},
        // Yarn 2 and later: no usage report.
        {QStringLiteral("YARN_ENABLE_TELEMETRY"), QStringLiteral("0")},
        // Homebrew: no update of itself before a command, no usage report.
        {QStringLiteral("HOMEBREW_NO_AUTO_UPDATE"), QStringLiteral("1")},
        {QStringLiteral("HOMEBREW_NO_ANALYTICS"), QStringLiteral("1")},
        // Cargo: no network at all.
        {QStringLiteral("CARGO_NET_OFFLINE"), QStringLiteral("true")},
        // Go: the installed toolchain answers; no download of another one.
        {QStringLiteral("GOTOOLCHAIN"), QStringLiteral("local")},
        // pip: no look for a newer version of itself, no question on the terminal.
        {QStringLiteral("PIP_DISABLE_PIP_VERSION_CHECK"), QStringLiteral("1")},
        {QStringLiteral("PIP_NO_INPUT"), QStringLiteral("1")},
        // Python: no compiled "__pycache__" files next to what the probe imports.
        {QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1")},
    };
    return settings;
}

const QStringList& skippedToolDirectoryRoots()
{
    static const QStringList roots{
        QStringLiteral("/usr/bin"),     QStringLiteral("/bin"),          QStringLiteral("/usr/sbin"),
        QStringLiteral("/sbin"),        QStringLiteral("/System"),       QStringLiteral("/Library"),
        QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib"),      QStringLiteral("/AppleInternal"),
        QStringLiteral("/opt/Xcode"),   QStringLiteral("/Applications"),
    };
    return roots;
}

bool isLinuxSystemTree()
{
    const FileSystem& fs = Context::fileSystem();
    return fs.fileExists(QStringLiteral("/etc/os-release")) || fs.fileExists(QStringLiteral("/usr/lib/os-release"));
}

QStringList toolDirectorySkipRoots()
{
    QStringList roots = skippedToolDirectoryRoots();
    if (isLinuxSystemTree()) {
        // The distribution's package manager installs npm, gem, go, pipx and python3 there.
        roots.removeAll(QStringLiteral("/usr/bin"));
        roots.removeAll(QStringLiteral("/bin"));
    }
    return roots;
}

bool isSystemToolDirectory(const QString& directory)
{
    const QStringList& roots = skippedToolDirectoryRoots();
    return std::any_of(roots.begin(), roots.end(),
                       [&directory](const QString& root) { return equalsOrLiesBelow(directory, root); });
}

const QStringList& fixedToolDirectories()
{
    static const QStringList directories{
        QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("~/.cargo/bin"),
        QStringLiteral("~/.local/bin"),      QStringLiteral("~/go/bin"),       QStringLiteral("~/.deno/bin"),
        QStringLiteral("~/.bun/bin"),        QStringLiteral("~/.volta/bin"),   QStringLiteral("~/.yarn/bin"),
        QStringLiteral("~/Library/pnpm"),
    };
    return directories;
}

QString loginShellPATH(std::chrono::milliseconds timeout)
{
    // The shell of another system's tree is never started here, and this machine's PATH names
    // folders of this machine: the PATH that tree's shells start from stands in.
    if (!Context::programsInsideViewMayRun())
        return systemPathListFolders().join(QLatin1Char(':'));
    const QString shell = Context::environmentValue(QStringLiteral("SHELL")).value_or(QStringLiteral("/bin/zsh"));
    // An interactive shell may ignore SIGTERM and a child of its start-up files may hold the pipe
    // open: the runner's deadline ends the whole session, and what was printed before still counts.
    const ChildRun run(timeout, ProcessOptions{}.maxOutputBytes);
    const ProcessResult result =
        Context::processRunner().run(shell, {QStringLiteral("-ilc"), QStringLiteral("echo $PATH")}, run.options);
    if (result.launched) {
        const std::optional<QString> printed = printedText(result);
        if (printed && !printed->isEmpty())
            return *printed;
    }
    return environmentPATH();
}

QStringList toolSearchDirectories(std::chrono::milliseconds probeTimeout)
{
    const QString home = Context::home();
    const QStringList skippedRoots = toolDirectorySkipRoots();
    QSet<QString> seen;
    QStringList directories;
    for (const QString& piece : loginShellPATH(probeTimeout).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (const std::optional<QString> folder = pathPieceFolder(piece, home))
            addToolDirectory(*folder, skippedRoots, seen, directories);
    }
    for (const QString& fixed : fixedToolDirectories())
        addToolDirectory(expandTilde(fixed, home), skippedRoots, seen, directories);
    return directories;
}

void addToolDirectory(const QString& path, const QStringList& skippedRoots, QSet<QString>& seen,
                      QStringList& directories)
{
    for (const QString& root : skippedRoots) {
        if (equalsOrLiesBelow(path, root))
            return;
    }
    for (const QString& fragment : skippedPathFragments) {
        if (path.contains(fragment))
            return;
    }
    const QString resolved = resolveSymlinks(path);
    if (seen.contains(resolved))
        return;
    bool isDirectory = false;
    if (Context::fileSystem().fileExists(resolved, &isDirectory) && isDirectory) {
        seen.insert(resolved);
        directories.append(resolved);
    }
}

QString resolveSymlinks(const QString& path)
{
    const Result<QString> resolved = Context::fileSystem().resolveLinks(path);
    return resolved ? *resolved : standardizePath(path);
}

bool isExecutablePath(const QString& path)
{
    return Context::fileSystem().isExecutable(path).valueOr(false);
}

std::optional<QString> findExecutable(const QString& name, const QStringList& directories)
{
    // A tool that may not run is no tool to scan with.
    if (!Context::programsInsideViewMayRun())
        return std::nullopt;
    for (const QString& directory : directories) {
        QString candidate = appendingPathComponent(directory, name);
        if (isExecutablePath(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> runToolCapturingOutput(const QString& program, const QStringList& arguments,
                                              const ToolCommandLimits& limits)
{
    if (!Context::programsInsideViewMayRun() || !isExecutablePath(program))
        return std::nullopt;
    const ChildRun run(limits.timeout, limits.maxOutputBytes);
    const ProcessResult result = Context::processRunner().run(program, arguments, run.options);
    if (!result.succeeded())
        return std::nullopt;
    return printedText(result);
}

QStringList executableNames(const QString& directory)
{
    const Result<QStringList> listing = Context::fileSystem().listDirectory(directory);
    if (!listing)
        return {};
    QStringList names;
    for (const QString& name : *listing) {
        if (isExecutablePath(appendingPathComponent(directory, name)))
            names.append(name);
    }
    // A listing holds each name once already; only the order is the program's own.
    sortInPlainTextOrder(names);
    return names;
}

bool isPath(const QString& path, const QSet<QString>& roots)
{
    const QString resolved = resolveSymlinks(path);
    return std::any_of(roots.begin(), roots.end(),
                       [&resolved](const QString& root) { return equalsOrLiesBelow(resolved, root); });
}

} // namespace sw
