#include "analysis/ToolSearch.h"

#include "analysis/ToolOutputText.h"
#include "ownership/InstalledToolIndex.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"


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
    const std::optional<ProcessResult> result = runLoginShellForPATH(timeout);
    if (result && result->launched) {
        const std::optional<QString> printed = printedText(*result);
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
    const QuietProgramRun run(limits.timeout, limits.maxOutputBytes);
    const ProcessResult result = Context::processRunner().run(program, arguments, run.options());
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
