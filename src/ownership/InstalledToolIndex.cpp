/*
 * Builds one set of installed command-line tool names and answers look-ups against it. The names
 * come from the folders of the login shell's PATH, the system path lists, this machine's PATH,
 * well-known tool folders, version-manager installations and package-manager roots. Each name is
 * stored in the two forms that insertNameVariants makes. readLoginShellPath() stores the shell's
 * folders under m_lock. contains() copies those folders and asks m_names for a set built from the
 * same folders, which is rebuilt when the folders differ or when the set is older than
 * CachedNameSet::maximumAge.
 */
#include "ownership/InstalledToolIndex.h"

#include "ownership/HarvestFiles.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "scan/TextSplitting.h"

#include <QSet>

namespace sw {

namespace {

// Entries starting with "~" go through expandTilde before use. Each entry is added as a search
// folder whether or not it exists on disk.
const QStringList knownToolDirectories{
    QStringLiteral("/opt/homebrew/bin"),
    QStringLiteral("/opt/homebrew/sbin"),
    QStringLiteral("/usr/local/bin"),
    QStringLiteral("/usr/local/sbin"),
    QStringLiteral("/opt/local/bin"),
    QStringLiteral("/opt/local/sbin"),
    QStringLiteral("/sw/bin"),
    QStringLiteral("/sw/sbin"),
    QStringLiteral("/nix/var/nix/profiles/default/bin"),
    QStringLiteral("~/.nix-profile/bin"),
    QStringLiteral("~/bin"),
    QStringLiteral("~/.local/bin"),
    QStringLiteral("~/.cargo/bin"),
    QStringLiteral("~/go/bin"),
    QStringLiteral("~/.bun/bin"),
    QStringLiteral("~/.deno/bin"),
    QStringLiteral("~/.volta/bin"),
    QStringLiteral("~/.yarn/bin"),
    QStringLiteral("~/.config/yarn/global/node_modules/.bin"),
    QStringLiteral("~/.npm-global/bin"),
    QStringLiteral("~/.npm-packages/bin"),
    QStringLiteral("~/.pyenv/shims"),
    QStringLiteral("~/.pyenv/bin"),
    QStringLiteral("~/.rbenv/shims"),
    QStringLiteral("~/.nodenv/shims"),
    QStringLiteral("~/.asdf/shims"),
    QStringLiteral("~/.asdf/bin"),
    QStringLiteral("~/.fnm/aliases/default/bin"),
    QStringLiteral("~/.dotnet/tools"),
    QStringLiteral("~/.krew/bin"),
    QStringLiteral("~/.rye/shims"),
    QStringLiteral("~/.pixi/bin"),
    QStringLiteral("~/.poetry/bin"),
    QStringLiteral("~/.composer/vendor/bin"),
    QStringLiteral("~/.config/composer/vendor/bin"),
    QStringLiteral("~/anaconda3/bin"),
    QStringLiteral("~/miniconda3/bin"),
    QStringLiteral("~/miniforge3/bin"),
    QStringLiteral("~/mambaforge/bin"),
    QStringLiteral("/opt/anaconda3/bin"),
    QStringLiteral("/opt/miniconda3/bin"),
    QStringLiteral("/opt/homebrew/Caskroom/miniconda/base/bin"),
    QStringLiteral("/Library/Apple/usr/bin"),
    QStringLiteral("~/Library/pnpm"),
    QStringLiteral("~/flutter/bin"),
    QStringLiteral("~/Library/Android/sdk/platform-tools"),
    QStringLiteral("~/Library/Android/sdk/cmdline-tools/latest/bin"),
    QStringLiteral("~/Library/Android/sdk/emulator"),
};

// Each non-hidden entry of `root` is taken as one installed version, and `subfolder` is joined
// under it: "~/.nvm/versions/node" with an entry "v20.1.0" gives ".../node/v20.1.0/bin".
struct VersionManagerRoot {
    const char* root;
    const char* subfolder;
};

constexpr VersionManagerRoot versionManagerToolRoots[] = {
    {"~/.nvm/versions/node", "bin"},
    {"~/.fnm/node-versions", "installation/bin"},
    {"~/Library/Application Support/fnm/node-versions", "installation/bin"},
    {"~/.volta/tools/image/node", "bin"},
    {"~/.sdkman/candidates", "current/bin"},
    {"~/Library/Python", "bin"},
    {"~/.gem/ruby", "bin"},
    {"~/.rbenv/versions", "bin"},
    {"~/.pyenv/versions", "bin"},
    {"~/.nodenv/versions", "bin"},
    {"/opt/homebrew/opt", "bin"},
    {"/usr/local/opt", "bin"},
};

// The entries directly under these roots are package names, not executables. An entry starting
// with "@" is a scope folder, and its children are recorded instead of it.
const QStringList packageManagerRoots{
    QStringLiteral("/opt/homebrew/Cellar"),
    QStringLiteral("/usr/local/Cellar"),
    QStringLiteral("/opt/homebrew/Caskroom"),
    QStringLiteral("/usr/local/Caskroom"),
    QStringLiteral("/opt/homebrew/lib/node_modules"),
    QStringLiteral("/usr/local/lib/node_modules"),
    QStringLiteral("~/.npm-global/lib/node_modules"),
    QStringLiteral("~/.bun/install/global/node_modules"),
    QStringLiteral("~/.config/yarn/global/node_modules"),
    QStringLiteral("~/.local/share/pnpm/global/5/node_modules"),
    QStringLiteral("~/.local/pipx/venvs"),
};

// This is the byte limit passed to readFile for one path-list file.
constexpr qint64 maxPathListBytes = 1024 * 1024;

// Empty names and hidden entries (a leading ".") are never recorded.
bool qualifies(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.'));
}

void recordQualifyingEntries(const QString& folder, NameSet& names)
{
    for (const QString& name : listing(folder)) {
        if (qualifies(name))
            insertNameVariants(name, names);
    }
}

} // namespace

QStringList loginShellSearchPath(std::chrono::milliseconds timeout)
{
    // The shell of another system's tree is never started here, and this machine's PATH says
    // nothing about that tree: the PATH its shells start from stands in.
    if (!Context::programsInsideViewMayRun())
        return systemPathListFolders();
    const std::optional<ProcessResult> result = runLoginShellForPATH(timeout);
    // A run that is absent, never launched or timed out gives no folders, even if it printed a
    // PATH before the deadline.
    if (!result || !result->launched || result->timedOut)
        return {};
    // A start-up file that prints "Welcome" before the echo gives the lines "Welcome" and
    // "/usr/bin:/bin::/opt/x". Only the last line counts, and empty pieces are skipped, so the
    // result is ["/usr/bin", "/bin", "/opt/x"].
    const QStringList lines = splitLines(QString::fromUtf8(result->standardOutput));
    if (lines.isEmpty())
        return {};
    return lines.last().split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// An unreadable file gives an empty list. A line "  /usr/local/bin\t" becomes "/usr/local/bin",
// and blank lines are dropped.
QStringList readPathListFile(const QString& path)
{
    const Result<QByteArray> bytes = Context::fileSystem().readFile(path, maxPathListBytes);
    if (!bytes)
        return {};
    QStringList folders;
    for (const QString& line : splitLines(QString::fromUtf8(*bytes))) {
        const QString trimmed = trimmedOfSpacesAndTabs(line);
        if (!trimmed.isEmpty())
            folders.append(trimmed);
    }
    return folders;
}

QStringList systemPathListFolders()
{
    QStringList folders = readPathListFile(QStringLiteral("/etc/paths"));
    for (const QString& name : listing(QStringLiteral("/etc/paths.d")))
        folders.append(readPathListFile(appendingPathComponent(QStringLiteral("/etc/paths.d"), name)));
    return folders;
}

QStringList installedToolSearchDirectories(const QStringList& loginShellFolders)
{
    // The sources are appended in a fixed order, and removeDuplicates keeps the first occurrence
    // of each folder.
    QStringList folders = loginShellFolders;
    folders.append(systemPathListFolders());
    // This machine's own PATH names folders of this machine only.
    if (const auto path = Context::environmentValue(QStringLiteral("PATH")); path && Context::programsInsideViewMayRun())
        folders.append(path->split(QLatin1Char(':'), Qt::SkipEmptyParts));
    for (const QString& folder : knownToolDirectories)
        folders.append(expandTilde(folder));
    for (const VersionManagerRoot& manager : versionManagerToolRoots) {
        const QString root = expandTilde(QString::fromUtf8(manager.root));
        // Hidden entries (such as ".DS_Store") are not taken as versions.
        for (const QString& entry : listing(root)) {
            if (!entry.startsWith(QLatin1Char('.')))
                folders.append(appendingPathComponent(root, entry) + QLatin1Char('/') + QString::fromUtf8(manager.subfolder));
        }
    }
    folders.removeDuplicates();
    return folders;
}

// Qualifying entries of every search folder are recorded first, then the package names found under
// each package-manager root.
NameSet collectToolNames(const QStringList& loginShellFolders)
{
    NameSet names;
    for (const QString& folder : installedToolSearchDirectories(loginShellFolders))
        recordQualifyingEntries(folder, names);
    for (const QString& rootText : packageManagerRoots) {
        const QString root = expandTilde(rootText);
        for (const QString& name : listing(root)) {
            // For "@scope" only its qualifying children (such as "cli") are recorded; "@scope"
            // itself never is.
            if (name.startsWith(QLatin1Char('@')))
                recordQualifyingEntries(appendingPathComponent(root, name), names);
            else if (qualifies(name))
                insertNameVariants(name, names);
        }
    }
    return names;
}

InstalledToolIndex& InstalledToolIndex::shared()
{
    return Context::shared<InstalledToolIndex>();
}

// m_loginShellRead lets the threads that ask together share one shell run. The lock is taken only
// after the shell has finished, so contains() never waits for a shell.
void InstalledToolIndex::readLoginShellPath()
{
    QStringList folders = m_loginShellRead.get([] { return loginShellSearchPath(); });
    std::lock_guard guard(m_lock);
    m_loginShellFolders = std::move(folders);
}

bool InstalledToolIndex::contains(const QString& name)
{
    // contains() works from a copy taken under the lock, so the usable check and the build see the
    // same folders even if readLoginShellPath() stores new ones meanwhile.
    QStringList loginShellFolders;
    {
        std::lock_guard guard(m_lock);
        loginShellFolders = m_loginShellFolders;
    }
    // A set is kept only while it is younger than maximumAge and was built from these exact
    // folders, so a changed login PATH causes a rebuild at once.
    const auto usable = [&](const Names& built) {
        return currentTime() - built.builtAt < CachedNameSet::maximumAge && built.loginShellFolders == loginShellFolders;
    };
    const NameSet tools = m_names
                              .get(usable,
                                   [&] {
                                       return Names{loginShellFolders, collectToolNames(loginShellFolders), currentTime()};
                                   })
                              .names;
    if (containsNameVariant(tools, name))
        return true;
    // This is the fallback to the last dot-separated piece: "com.example.ripgrep" checks
    // "ripgrep", but "org.foo.gh" stops here because "gh" has only 2 characters.
    const QStringList pieces = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    const QString& last = pieces.last();
    return characterCount(last) >= 3 && containsNameVariant(tools, last);
}

} // namespace sw
