/*
 * Finds Node.js installations and turns their global packages into a "Node.js" row. Discovery
 * visits sources in a fixed order: the version-manager folders, n, Homebrew and /usr/local, the
 * environment prefix, the prefix lines of ~/.npmrc, and the npm on the search path. Every
 * candidate passes through addInstallation, which resolves links and uses a shared `seen` set so
 * the first source to reach a prefix names it. scanNodeGlobalPackages then builds one group per
 * installation from its "lib/node_modules" folder and records each prefix's "bin" folder as
 * claimed for the caller.
 */
#include "analysis/NodeInstallations.h"

#include "analysis/PackageManagerScanners.h"
#include "analysis/ToolOutputText.h"
#include "analysis/ToolRows.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/SortOrders.h"

namespace sw {

namespace {

// Relative to a prefix; the entry that every source except the prefix settings requires.
const QString nodeProgram = QStringLiteral("bin/node");
// Relative to a prefix; both the folder whose packages are listed and the entry that the prefix
// settings require.
const QString globalModules = QStringLiteral("lib/node_modules");
const QString nodeIcon = QStringLiteral("shippingbox.fill");

// ~/.npmrc is small; anything larger (or not a regular file, such as a named pipe that would block
// the read) is taken as unreadable.
constexpr qint64 maxNpmrcBytes = 64 * 1024 * 1024;

// One version-manager folder to scan for per-version installations.
struct VersionManagerSource {
    const char* folder; // "~/" for the home folder
    // Becomes the start of each installation's label, followed by a space and the version.
    const char* label;
    // Empty when a version's folder is itself the prefix. fnm nests it, e.g.
    // ".../node-versions/v20.1.0/installation".
    const char* subfolder;
};

// The version managers before n, whose folder depends on the environment.
constexpr VersionManagerSource versionManagersBeforeN[] = {
    {"~/.nvm/versions/node", "nvm", ""},
    {"~/.fnm/node-versions", "fnm", "installation"},
    {"~/Library/Application Support/fnm/node-versions", "fnm", "installation"},
    {"~/.volta/tools/image/node", "volta", ""},
    {"~/.asdf/installs/nodejs", "asdf", ""},
    {"~/.nodenv/versions", "nodenv", ""},
};

// Appends (label, resolved `path`) when the resolved path holds `requiredEntry` and is new.
void addInstallation(const QString& label, const QString& path, const QString& requiredEntry,
                     QSet<QString>& seen, std::vector<NodeInstallation>& installations)
{
    // Resolving before the `seen` test makes two routes to one folder count once, e.g. a link ~/n
    // pointing at /usr/local/n.
    const QString resolved = resolveSymlinks(path);
    if (seen.contains(resolved) || !Context::fileSystem().fileExists(appendingPathComponent(resolved, requiredEntry)))
        return;
    // Marked only after the entry test passes, so a prefix rejected here for lacking "bin/node"
    // can still be accepted later by a source that needs "lib/node_modules" instead.
    seen.insert(resolved);
    installations.push_back({label, resolved});
}

void addVersionManagers(const QString& home, QSet<QString>& seen, std::vector<NodeInstallation>& installations)
{
    // The table's order is the order of precedence: an earlier manager's label wins for a shared
    // resolved prefix.
    for (const VersionManagerSource& source : versionManagersBeforeN)
        nodeVersionInstalls(expandTilde(QString::fromUtf8(source.folder), home), QString::fromUtf8(source.label),
                            QString::fromUtf8(source.subfolder), seen, installations);
    // A set N_PREFIX replaces ~/n; "n/versions/node" is appended in both cases, e.g.
    // N_PREFIX=/opt/n scans /opt/n/n/versions/node.
    const QString nPrefix =
        Context::environmentValue(QStringLiteral("N_PREFIX")).value_or(appendingPathComponent(home, QStringLiteral("n")));
    const QString n = QStringLiteral("n");
    nodeVersionInstalls(appendingPathComponent(nPrefix, QStringLiteral("n/versions/node")), n, {}, seen, installations);
    // Always scanned as well; when N_PREFIX is /usr/local, `seen` drops the repeated versions.
    nodeVersionInstalls(QStringLiteral("/usr/local/n/versions/node"), n, {}, seen, installations);
}

// The text of ~/.npmrc, or absent when it is missing, not a regular file, too large or not UTF-8.
std::optional<QString> npmrcText(const QString& home)
{
    // Reads at most maxNpmrcBytes; a missing, oversized, non-regular or non-UTF-8 file gives no
    // text.
    return readSmallTextFile(appendingPathComponent(home, QStringLiteral(".npmrc")), maxNpmrcBytes);
}

// Every "prefix" setting of ~/.npmrc. The file usually holds registry tokens too: nothing but
// the values of "prefix" lines leaves this function.
void addNpmrcPrefixes(const QString& home, QSet<QString>& seen, std::vector<NodeInstallation>& installations)
{
    const std::optional<QString> text = npmrcText(home);
    if (!text)
        return;
    for (const QString& piece : splitAtLineFeeds(*text)) {
        const QString line = trimmedOfBlanks(piece);
        if (!line.startsWith(QLatin1String("prefix")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // Takes everything after the first "=", e.g. "prefix = ~/.npm-global" gives
        // "~/.npm-global", labelled "npmrc ~/.npm-global" and checked at home + "/.npm-global".
        const QString value = trimmedOfBlanks(line.mid(equals + 1));
        // Lines such as "prefix=" carry no path and are skipped.
        if (value.isEmpty())
            continue;
        addInstallation(QStringLiteral("npmrc ") + value, expandLeadingTildeSlash(value, home), globalModules, seen,
                        installations);
    }
}

// The prefix of the npm that the user's PATH runs.
void addActiveNpm(const QStringList& searchDirectories, const ToolCommandLimits& limits, QSet<QString>& seen,
                  std::vector<NodeInstallation>& installations)
{
    // Without an npm in the search folders there is no active-npm entry.
    const std::optional<QString> npm = findExecutable(QStringLiteral("npm"), searchDirectories);
    if (!npm)
        return;
    // A failed or empty "npm root -g" adds nothing.
    const std::optional<QString> root = runToolCapturingOutput(*npm, {QStringLiteral("root"), QStringLiteral("-g")}, limits);
    if (!root || root->isEmpty())
        return;
    // <prefix>/lib/node_modules
    const QString prefix = deletingLastPathComponent(deletingLastPathComponent(*root));
    // E.g. "/opt/homebrew/lib/node_modules" gives "/opt/homebrew"; since Homebrew was tried
    // earlier with the same resolved path, `seen` keeps the "Homebrew" label.
    addInstallation(QStringLiteral("PATH (active)"), prefix, nodeProgram, seen, installations);
}

// The group of one installation, with its packages or, without any, a note saying so.
CategoryItem installationGroup(const NodeInstallation& installation)
{
    const QString modules = appendingPathComponent(installation.prefix, globalModules);
    std::vector<NamedCount> packages;
    // A prefix without "lib/node_modules" gets zero packages and falls into the note branch below.
    if (Context::fileSystem().fileExists(modules))
        packages = nodeModulesPackages(modules);
    // E.g. label "nvm 20.11.0" with 3 packages gives "nvm 20.11.0  (3)".
    const QString pathDescription =
        installation.label + QStringLiteral("  (") + QString::number(packages.size()) + QLatin1Char(')');
    // The empty group still reveals the modules path, even when that folder does not exist.
    if (packages.empty())
        return makeToolRow({.name = installation.label,
                            .pathDescription = pathDescription,
                            .iconName = nodeIcon,
                            .iconColor = NamedColor::green,
                            .finderPath = modules,
                            .note = QStringLiteral(QT_TRANSLATE_NOOP("DeepAnalysis", "No Global Packages"))});
    // Sorted here so that the child rows are built largest first.
    sortByIntDescending(packages);
    return makeParentRow(installation.label, pathDescription, nodeIcon, NamedColor::green,
                         makePackageRows(packages, modules), modules);
}

} // namespace

void nodeVersionInstalls(const QString& folder, const QString& label, const QString& subfolder,
                         QSet<QString>& seen, std::vector<NodeInstallation>& installations)
{
    // An unlistable or missing folder gives no names, hence no installations.
    QStringList names = Context::fileSystem().listDirectory(folder).valueOr(QStringList{});
    // Sorting fixes the label order, which decides which label wins when two versions resolve to
    // the same folder.
    sortInPlainTextOrder(names);
    for (const QString& name : names) {
        QString candidate = appendingPathComponent(folder, name);
        if (!subfolder.isEmpty())
            candidate = appendingPathComponent(candidate, subfolder);
        // "v18.19.0" becomes "18.19.0"; names without a leading "v" are kept whole.
        const QString version = name.startsWith(QLatin1Char('v')) ? name.mid(1) : name;
        addInstallation(label + QLatin1Char(' ') + version, candidate, nodeProgram, seen, installations);
    }
}

std::vector<NodeInstallation> discoverNodeInstallations(const QStringList& searchDirectories,
                                                        const ToolCommandLimits& limits)
{
    const QString home = Context::home();
    QSet<QString> seen;
    std::vector<NodeInstallation> installations;
    addVersionManagers(home, seen, installations);
    // Homebrew is tried before /usr/local, so when both resolve to one folder, "Homebrew" is the
    // label kept.
    addInstallation(QStringLiteral("Homebrew"), QStringLiteral("/opt/homebrew"), nodeProgram, seen, installations);
    addInstallation(QStringLiteral("/usr/local"), QStringLiteral("/usr/local"), nodeProgram, seen, installations);
    // A variable that is set but empty is treated as unset.
    const QString envPrefix = Context::environmentValue(QStringLiteral("NPM_CONFIG_PREFIX")).value_or(QString());
    if (!envPrefix.isEmpty())
        addInstallation(QStringLiteral("npm prefix (env)"), envPrefix, globalModules, seen, installations);
    addNpmrcPrefixes(home, seen, installations);
    addActiveNpm(searchDirectories, limits, seen, installations);
    return installations;
}

std::optional<CategoryItem> scanNodeGlobalPackages(const QStringList& searchDirectories,
                                                   QSet<QString>& claimedDirectories, const ToolCommandLimits& limits)
{
    const std::vector<NodeInstallation> installations = discoverNodeInstallations(searchDirectories, limits);
    // Returning before the loop leaves `claimedDirectories` untouched.
    if (installations.empty())
        return std::nullopt;
    std::vector<CategoryItem> groups;
    for (const NodeInstallation& installation : installations) {
        // The "bin" folder is claimed even when the installation has no global packages.
        claimedDirectories.insert(appendingPathComponent(installation.prefix, QStringLiteral("bin")));
        groups.push_back(installationGroup(installation));
    }
    // Groups are ordered by the sizes their rows carry, largest first.
    sortBySizeDescending(groups);
    return makeParentRow(QStringLiteral("Node.js"), QStringLiteral("Node.js"), nodeIcon, NamedColor::green,
                         std::move(groups), std::nullopt);
}

} // namespace sw
