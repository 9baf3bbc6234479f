/*
 * Builds the installed-tools trees of Homebrew, MacPorts, pnpm and Yarn. Each public scanner first
 * looks its program up with findExecutable() and returns an empty scan when it is missing. It then
 * runs the tool's commands through runToolCapturingOutput() within `limits`, maps printed names to
 * folders below a base with componentBelow(), and sizes them with folderSize(). Rows are gathered
 * into groups sorted largest first under one parent row, and the folders the tool claims are
 * returned with them; scanOtherPathTools() passes over those claimed folders.
 */
#include "analysis/PackageManagerScanners.h"

#include "analysis/ToolOutputText.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "scan/Sizes.h"

#include <QSet>

namespace sw {

namespace {

// Fallback prefix, used only when "brew --prefix" gives no output; the cellar fallback is built
// from whichever prefix results.
const QString defaultHomebrewPrefix = QStringLiteral("/opt/homebrew");
// Claimed for Homebrew only when it is among the search folders, whatever folder brew itself was
// found in.
const QString intelHomebrewBin = QStringLiteral("/usr/local/bin");
const QString systemApplicationsFolder = QStringLiteral("/Applications");

// A folder that cannot be listed reads as empty, so callers produce fewer rows instead of failing.
QStringList listing(const QString& folder)
{
    return Context::fileSystem().listDirectory(folder).valueOr(QStringList{});
}

// A group of package rows sorted largest first, or absent when there are none.
std::optional<CategoryItem> sortedGroup(const QString& label, NamedColor color, std::vector<CategoryItem> rows,
                                        const QString& finderPath)
{
    if (rows.empty())
        return std::nullopt;
    // The group's children are ordered largest first before the group row is built; an empty input
    // never reaches this point.
    sortBySizeDescending(rows);
    return makeGroupRow(label, color, std::move(rows), finderPath);
}

// A group of one package row per name, each the folder of that name in `base` (names that would
// lead out of it are passed over), revealing `base`; absent without rows.
std::optional<CategoryItem> folderGroup(const QString& label, NamedColor color, const QString& base,
                                        const QStringList& names)
{
    std::vector<CategoryItem> rows;
    for (const QString& name : names) {
        if (const std::optional<QString> folder = componentBelow(base, name))
            rows.push_back(makePackageRow(name, folderSize(*folder), *folder));
    }
    return sortedGroup(label, color, std::move(rows), base);
}

// The cellar folder of a formula that `brew leaves` printed: the folder of its name, or for a
// formula of another tap, printed by its full name ("user/tap/formula", three ordinary names),
// the folder of its last piece. Absent for any other name.
std::optional<QString> formulaFolder(const QString& cellar, const QString& leaf)
{
    // A plain name such as "wget" maps straight to cellar/wget, and componentBelow() rejects names
    // that would leave the cellar.
    if (!leaf.contains(QLatin1Char('/')))
        return componentBelow(cellar, leaf);
    constexpr qsizetype tapQualifiedPieces = 3;
    const QStringList pieces = leaf.split(QLatin1Char('/'));
    // "a/b/c" splits into 3 pieces and is accepted, while "a/b" (2 pieces) or "a/b/c/d" (4 pieces)
    // gives no folder.
    if (pieces.size() != tapQualifiedPieces)
        return std::nullopt;
    // Every piece is checked, not only the last one, so a bad middle piece rejects the whole name
    // even though only "c" is measured.
    for (const QString& piece : pieces) {
        if (!componentBelow(cellar, piece))
            return std::nullopt;
    }
    return componentBelow(cellar, pieces.last());
}

// The formulae the user asked for (not those pulled in as dependencies), one cellar folder each,
// each row named as brew printed it.
std::optional<CategoryItem> homebrewFormulae(const QString& brew, const QString& cellar,
                                             const ToolCommandLimits& limits)
{
    const std::optional<QString> leaves = runToolCapturingOutput(brew, {QStringLiteral("leaves")}, limits);
    // A failing "brew leaves" drops only the Formulae group; the Casks group is still attempted by
    // the caller.
    if (!leaves)
        return std::nullopt;
    std::vector<CategoryItem> rows;
    for (const QString& leaf : outputLines(*leaves)) {
        if (const std::optional<QString> folder = formulaFolder(cellar, leaf))
            rows.push_back(makePackageRow(leaf, folderSize(*folder), *folder));
    }
    return sortedGroup(QStringLiteral("Formulae"), NamedColor::orange, std::move(rows), cellar);
}

// The installed casks; a cask that installed an application also counts the bundle.
std::optional<CategoryItem> homebrewCasks(const QString& brew, const QString& caskroom,
                                          const QHash<QString, QString>& applications,
                                          const ToolCommandLimits& limits)
{
    const std::optional<QString> casks =
        runToolCapturingOutput(brew, {QStringLiteral("list"), QStringLiteral("--cask")}, limits);
    if (!casks)
        return std::nullopt;
    std::vector<CategoryItem> rows;
    for (const QString& line : outputLines(*casks)) {
        const std::optional<QString> folder = componentBelow(caskroom, line);
        // A printed token with no usable folder below the caskroom gets no row at all, even when a
        // matching application exists.
        if (!folder)
            continue;
        qint64 size = folderSize(*folder);
        QString reveal = *folder;
        // Both the cask token and the bundle names pass through normalizedName(), so the keys
        // compare the same way.
        const auto application = applications.constFind(normalizedName(line));
        if (application != applications.constEnd()) {
            // A match adds the bundle's size to the caskroom folder's size and makes the row
            // reveal the bundle instead of the caskroom folder.
            size = addSizes(size, folderSize(*application));
            reveal = *application;
        }
        rows.push_back(makePackageRow(line, size, reveal));
    }
    return sortedGroup(QStringLiteral("Casks"), NamedColor::orange, std::move(rows), caskroom);
}

// The port names of "port installed": the first word of each line, each once, without the
// header and without version lines of their own.
QStringList installedPortNames(const QString& output)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString& piece : splitAtLineFeeds(output)) {
        const QString line = trimmedOfBlanks(piece);
        // The header line starting "The following" and blank lines are skipped before any words
        // are taken.
        if (line.isEmpty() || line.startsWith(QLatin1String("The following")))
            continue;
        // For example, "  zlib @1.3_0 (active)" trims and splits into "zlib", "@1.3_0" and
        // "(active)", and only "zlib" is kept.
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString& name = words.first();
        // A port installed in two versions is listed on two lines, and `seen` keeps its name only
        // once, at its first position; a line whose first word starts with "@" is a version line
        // and yields nothing.
        if (name.startsWith(QLatin1Char('@')) || seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

// A MacPorts cache row, made only when the cache holds something.
std::optional<CategoryItem> macPortsCacheRow(const QString& name, const QString& folder, const char* description)
{
    const qint64 size = folderSize(folder);
    // A cache whose measured size is zero or less yields no row.
    if (size < 1)
        return std::nullopt;
    CategoryItem row = makePackageRow(name, size, folder);
    // The text marked by QT_TRANSLATE_NOOP at the call sites is stored as given; the macro only
    // marks it for extraction.
    row.description = QString::fromUtf8(description);
    return row;
}

std::optional<CategoryItem> macPortsInstalledPorts(const QString& port, const QString& software,
                                                   const ToolCommandLimits& limits)
{
    const std::optional<QString> installed = runToolCapturingOutput(port, {QStringLiteral("installed")}, limits);
    if (!installed)
        return std::nullopt;
    // Each port name becomes its folder under prefix/var/macports/software, and names that would
    // leave that folder are dropped.
    return folderGroup(QStringLiteral("Installed Ports"), NamedColor::teal, software, installedPortNames(*installed));
}

// The packages of a global "node_modules" folder as the children of a top row revealing it.
std::optional<CategoryItem> nodeModulesTree(const QString& name, const QString& pathDescription, NamedColor color,
                                            const QString& folder)
{
    std::vector<NamedCount> packages = nodeModulesPackages(folder);
    // An empty or unlistable node_modules folder yields no tree.
    if (packages.empty())
        return std::nullopt;
    sortByIntDescending(packages);
    return makeParentRow(name, pathDescription, QStringLiteral("shippingbox.fill"), color,
                         makePackageRows(packages, folder), folder);
}

} // namespace

ClaimingToolScan scanHomebrew(const QStringList& searchDirectories, const ToolCommandLimits& limits)
{
    const std::optional<QString> brew = findExecutable(QStringLiteral("brew"), searchDirectories);
    if (!brew)
        return {};
    const QString prefix = runToolCapturingOutput(*brew, {QStringLiteral("--prefix")}, limits).value_or(defaultHomebrewPrefix);
    const QString cellar =
        runToolCapturingOutput(*brew, {QStringLiteral("--cellar")}, limits).value_or(prefix + QStringLiteral("/Cellar"));
    // The caskroom is always derived from the prefix; no brew command is run for it.
    const QString caskroom = prefix + QStringLiteral("/Caskroom");
    // The application bundles are listed once per scan, before the cask rows that look them up.
    const QHash<QString, QString> applications = installedApplicationsByName();

    std::vector<CategoryItem> groups;
    if (std::optional<CategoryItem> formulae = homebrewFormulae(*brew, cellar, limits))
        groups.push_back(std::move(*formulae));
    if (std::optional<CategoryItem> casks = homebrewCasks(*brew, caskroom, applications, limits))
        groups.push_back(std::move(*casks));

    ClaimingToolScan scan;
    // Brew's own folder is claimed even when neither group was built, so its programs still stay
    // out of the other-tools listing.
    scan.claimedDirectories.insert(deletingLastPathComponent(*brew));
    // Programs there are taken as Homebrew's, wherever this brew itself lives.
    if (searchDirectories.contains(intelHomebrewBin))
        scan.claimedDirectories.insert(intelHomebrewBin);
    // Without any group the scan carries only its claims, and `row` stays unset.
    if (!groups.empty())
        scan.row = makeParentRow(QStringLiteral("Homebrew"), QStringLiteral("Homebrew"),
                                 QStringLiteral("cup.and.saucer.fill"), NamedColor::orange, std::move(groups), prefix);
    return scan;
}

QHash<QString, QString> installedApplicationsByName()
{
    QHash<QString, QString> applications;
    // "/Applications" is read before "~/Applications", so a bundle in the home folder replaces a
    // system bundle with the same key.
    for (const QString& folder : {systemApplicationsFolder, expandTilde(QStringLiteral("~/Applications"))}) {
        for (const QString& name : listing(folder)) {
            // Only entry names ending in ".app", matched case-sensitively, are taken.
            if (name.endsWith(QLatin1String(".app")))
                applications.insert(normalizedName(deletingPathExtension(name)), appendingPathComponent(folder, name));
        }
    }
    return applications;
}

ClaimingToolScan scanMacPorts(const QStringList& searchDirectories, const ToolCommandLimits& limits)
{
    const std::optional<QString> port = findExecutable(QStringLiteral("port"), searchDirectories);
    if (!port)
        return {};
    ClaimingToolScan scan;
    // For a port at "/opt/local/bin/port", portFolder is "/opt/local/bin", the prefix is
    // "/opt/local", and sbin is "/opt/local/sbin".
    const QString portFolder = deletingLastPathComponent(*port);
    scan.claimedDirectories.insert(portFolder);
    const QString prefix = deletingLastPathComponent(portFolder);
    const QString sbin = appendingPathComponent(prefix, QStringLiteral("sbin"));
    // The sbin folder is claimed only when it appears in the search folders.
    if (searchDirectories.contains(sbin))
        scan.claimedDirectories.insert(sbin);

    std::vector<CategoryItem> children;
    // The children keep a fixed order: ports first, then the distfiles cache, then the build
    // cache; they are not sorted by size.
    const QString software = appendingPathComponent(prefix, QStringLiteral("var/macports/software"));
    if (std::optional<CategoryItem> ports = macPortsInstalledPorts(*port, software, limits))
        children.push_back(std::move(*ports));
    if (auto distfiles = macPortsCacheRow(QStringLiteral("Distfiles Cache"),
                                          appendingPathComponent(prefix, QStringLiteral("var/macports/distfiles")),
                                          QT_TRANSLATE_NOOP("DeepAnalysis", "MacPorts distfiles cache")))
        children.push_back(std::move(*distfiles));
    if (auto build = macPortsCacheRow(QStringLiteral("Build Cache"),
                                      appendingPathComponent(prefix, QStringLiteral("var/macports/build")),
                                      QT_TRANSLATE_NOOP("DeepAnalysis", "MacPorts build cache")))
        children.push_back(std::move(*build));
    if (!children.empty())
        scan.row = makeParentRow(QStringLiteral("MacPorts"), QStringLiteral("MacPorts"), QStringLiteral("shippingbox.fill"),
                                 NamedColor::teal, std::move(children), prefix);
    return scan;
}

ClaimingToolScan scanPnpmGlobals(const QStringList& searchDirectories, const ToolCommandLimits& limits)
{
    const std::optional<QString> pnpm = findExecutable(QStringLiteral("pnpm"), searchDirectories);
    if (!pnpm)
        return {};
    ClaimingToolScan scan;
    const std::optional<QString> root =
        runToolCapturingOutput(*pnpm, {QStringLiteral("root"), QStringLiteral("-g")}, limits);
    // When "root -g" fails there is no row, but the global bin folder can still be claimed below.
    if (root)
        scan.row = nodeModulesTree(QStringLiteral("pnpm"), QStringLiteral("pnpm (global)"), NamedColor::teal, *root);
    const std::optional<QString> bin = runToolCapturingOutput(
        *pnpm, {QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("global-bin-dir")}, limits);
    // Unlike the Yarn scanner, an empty answer is not claimed here.
    if (bin && !bin->isEmpty())
        scan.claimedDirectories.insert(*bin);
    return scan;
}

ClaimingToolScan scanYarnGlobals(const QStringList& searchDirectories, const ToolCommandLimits& limits)
{
    const std::optional<QString> yarn = findExecutable(QStringLiteral("yarn"), searchDirectories);
    if (!yarn)
        return {};
    ClaimingToolScan scan;
    const std::optional<QString> folder =
        runToolCapturingOutput(*yarn, {QStringLiteral("global"), QStringLiteral("dir")}, limits);
    // The "node_modules" folder inside the printed folder is what gets sized and revealed.
    if (folder)
        scan.row = nodeModulesTree(QStringLiteral("Yarn"), QStringLiteral("Yarn (global)"), NamedColor::blue,
                                   appendingPathComponent(*folder, QStringLiteral("node_modules")));
    // Claimed even when empty: the claim test compares texts, and "" names no search folder.
    if (const std::optional<QString> bin =
            runToolCapturingOutput(*yarn, {QStringLiteral("global"), QStringLiteral("bin")}, limits))
        scan.claimedDirectories.insert(*bin);
    return scan;
}

QStringList nodeModulesPackageNames(const QString& folder)
{
    QStringList names;
    for (const QString& name : listing(folder)) {
        // Hidden entries are skipped both at the top level and inside scope folders.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (!name.startsWith(QLatin1Char('@'))) {
            names.append(name);
            continue;
        }
        // A scope folder such as "@types" holding "node" gives the name "@types/node"; a scope
        // that cannot be listed adds nothing.
        for (const QString& entry : listing(appendingPathComponent(folder, name))) {
            if (!entry.startsWith(QLatin1Char('.')))
                names.append(name + QLatin1Char('/') + entry);
        }
    }
    // Sorting happens after scopes are expanded, so scoped names fall among the plain names by
    // their full text.
    sortInPlainTextOrder(names);
    return names;
}

std::vector<NamedCount> nodeModulesPackages(const QString& folder)
{
    std::vector<NamedCount> packages;
    for (const QString& name : nodeModulesPackageNames(folder))
        packages.emplace_back(name, folderSize(appendingPathComponent(folder, name)));
    return packages;
}

} // namespace sw
