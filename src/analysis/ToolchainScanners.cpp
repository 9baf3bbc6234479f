#include "analysis/ToolchainScanners.h"

#include "analysis/ToolOutputText.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/Sizes.h"

#include <QRegularExpression>

namespace sw {

namespace {

const QString packageIcon = QStringLiteral("shippingbox.fill");

// A crate header of "cargo install --list": "name v1.2.3:", also with a pre-release version or
// the source of a crate installed from a path or git ("name v0.1.0 (/src/name):").
const char* const cargoHeaderPattern = R"(^(\S+) v\d[^\s:]*( \(.*\))?:)";
// A folder line of "gem environment": "     - /Library/Ruby/Gems/2.6.0".
const char* const gemFolderPattern = R"(^\s+-\s+(/.+)$)";

// The crates of a "cargo install --list" output with the sizes of their programs in `bin`.
std::vector<NamedCount> cargoCrates(const QString& listing, const QString& bin)
{
    // Built per call: one pattern object is not meant to be matched on from several threads.
    const QRegularExpression header(QString::fromLatin1(cargoHeaderPattern));
    std::vector<NamedCount> crates;
    std::optional<QString> crate;
    QStringList binaries;
    for (const QString& line : splitAtLineFeeds(listing)) {
        const QRegularExpressionMatch match = header.match(line);
        if (match.hasMatch()) {
            cargoCrateAccumulate(crate, binaries, bin, crates);
            crate = match.captured(1);
        } else if (crate && isBlankOrLineBreak(line.front())) {
            const QString binary = trimmedOfBlanks(line);
            if (!binary.isEmpty())
                binaries.append(binary);
        }
    }
    cargoCrateAccumulate(crate, binaries, bin, crates);
    return crates;
}

// Where a gem folder entry's version begins: its first "-" followed by a numeric character; -1
// when there is none.
qsizetype versionDash(const QString& entry)
{
    for (qsizetype i = 0; i + 1 < entry.size(); ++i) {
        if (entry[i] != QLatin1Char('-'))
            continue;
        char32_t next = entry[i + 1].unicode();
        if (QChar::isHighSurrogate(next) && i + 2 < entry.size() && entry[i + 2].isLowSurrogate())
            next = QChar::surrogateToUcs4(entry[i + 1], entry[i + 2]);
        if (QChar::isNumber(next))
            return i;
    }
    return -1;
}

// Sizes per gem name over every version in every gem folder, and the first folder of each name.
struct GemTotals {
    QStringList names; // in order of first appearance
    QHash<QString, qint64> sizes;
    QHash<QString, QString> firstFolders;
};

void addGemFolder(const QString& gemFolder, GemTotals& totals)
{
    const QString gems = appendingPathComponent(gemFolder, QStringLiteral("gems"));
    const Result<QStringList> entries = Context::fileSystem().listDirectory(gems);
    if (!entries)
        return;
    for (const QString& entry : *entries) {
        const qsizetype dash = versionDash(entry);
        if (dash < 0)
            continue;
        const QString name = entry.left(dash);
        const QString folder = appendingPathComponent(gems, entry);
        if (!totals.sizes.contains(name)) {
            totals.names.append(name);
            totals.firstFolders.insert(name, folder);
        }
        totals.sizes[name] = addSizes(totals.sizes.value(name), folderSize(folder));
    }
}

// The folder pipx keeps its environments in, found the way pipx finds it: PIPX_HOME of the
// environment, a leading "~" expanded as pipx expands it ("~" is the home folder itself, "~/x" a
// folder in it; a value that is still not absolute is ignored), else the first existing of
// "~/.local/pipx" and the platform's data folder for pipx ($XDG_DATA_HOME/pipx or
// ~/.local/share/pipx on a Linux system, ~/Library/Application Support/pipx on a Mac), else
// "~/.local/pipx".
QString pipxHome()
{
    const QString home = Context::home();
    if (const std::optional<QString> set = Context::environmentValue(QStringLiteral("PIPX_HOME"))) {
        // pipx reads its path settings through Python's expanduser(): "~" alone is the home too,
        // "~user" is another account's home, which this view cannot look up.
        const QString folder = expandTilde(*set, home);
        if (folder.startsWith(QLatin1Char('/')))
            return folder;
    }
    const QString local = appendingPathComponent(home, QStringLiteral(".local/pipx"));
    QString platformFolder = appendingPathComponent(home, QStringLiteral("Library/Application Support/pipx"));
    if (isLinuxSystemTree()) {
        const QString dataHome = Context::environmentValue(QStringLiteral("XDG_DATA_HOME")).value_or(QString());
        platformFolder = dataHome.startsWith(QLatin1Char('/'))
            ? appendingPathComponent(dataHome, QStringLiteral("pipx"))
            : appendingPathComponent(home, QStringLiteral(".local/share/pipx"));
    }
    for (const QString& candidate : {local, platformFolder}) {
        bool isDirectory = false;
        if (Context::fileSystem().fileExists(candidate, &isDirectory) && isDirectory)
            return candidate;
    }
    return local;
}

} // namespace

void cargoCrateAccumulate(std::optional<QString>& crate, QStringList& binaries, const QString& bin,
                          std::vector<NamedCount>& crates)
{
    if (!crate)
        return;
    qint64 size = 0;
    for (const QString& binary : binaries) {
        if (const std::optional<QString> program = componentBelow(bin, binary))
            size = addSizes(size, programSize(*program));
    }
    crates.emplace_back(*crate, size);
    binaries.clear();
    crate.reset();
}

ClaimingToolScan scanCargoInstalls(const QStringList& searchDirectories, const ToolCommandLimits& limits)
{
    const std::optional<QString> cargo = findExecutable(QStringLiteral("cargo"), searchDirectories);
    if (!cargo)
        return {};
    ClaimingToolScan scan;
    const QString bin = deletingLastPathComponent(*cargo);
    scan.claimedDirectories.insert(bin);
    const std::optional<QString> listing =
        runToolCapturingOutput(*cargo, {QStringLiteral("install"), QStringLiteral("--list")}, limits);
    if (!listing)
        return scan;
    std::vector<NamedCount> crates = cargoCrates(*listing, bin);
    if (crates.empty())
        return scan;
    sortByIntDescending(crates);
    std::vector<CategoryItem> rows;
    for (const auto& [name, size] : crates)
        rows.push_back(makePackageRow(name, size, bin));
    scan.row = makeParentRow(QStringLiteral("Cargo"), QStringLiteral("Cargo"), QStringLiteral("hammer.fill"),
                             NamedColor::orange, std::move(rows), bin);
    return scan;
}

QStringList gemPaths(const QString& gem, const ToolCommandLimits& limits)
{
    const std::optional<QString> environment = runToolCapturingOutput(gem, {QStringLiteral("environment")}, limits);
    if (!environment)
        return {};
    const QRegularExpression folderLine(QString::fromLatin1(gemFolderPattern));
    QStringList folders;
    for (const QString& line : splitAtLineFeeds(*environment)) {
        const QRegularExpressionMatch match = folderLine.match(line);
        if (!match.hasMatch())
            continue;
        const QString folder = trimmedOfBlanks(match.captured(1));
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

CategoryItem makeToolChildItem(const NamedCount& sizedName, const QHash<QString, QString>& paths)
{
    const auto path = paths.constFind(sizedName.first);
    return makePackageRow(sizedName.first, sizedName.second,
                          path == paths.constEnd() ? std::nullopt : std::optional<QString>(*path));
}

std::optional<CategoryItem> scanRubyGems(const QStringList& searchDirectories, const ToolCommandLimits& limits)
{
    const std::optional<QString> gem = findExecutable(QStringLiteral("gem"), searchDirectories);
    if (!gem)
        return std::nullopt;
    const QStringList folders = gemPaths(*gem, limits);
    GemTotals totals;
    for (const QString& folder : folders)
        addGemFolder(folder, totals);
    if (totals.names.isEmpty())
        return std::nullopt;
    // Name order first, so that the stable sort by size leaves gems of equal size in name order.
    QStringList names = totals.names;
    sortInPlainTextOrder(names);
    std::vector<CategoryItem> rows;
    for (const QString& name : names)
        rows.push_back(makeToolChildItem({name, totals.sizes.value(name)}, totals.firstFolders));
    sortBySizeDescending(rows);
    return makeParentRow(QStringLiteral("Ruby Gems"), QStringLiteral("Ruby Gems"), QStringLiteral("diamond.fill"),
                         NamedColor::red, std::move(rows), folders.first());
}

ClaimingToolScan scanGoBinaries(const QStringList& searchDirectories, const ToolCommandLimits& limits)
{
    const std::optional<QString> go = findExecutable(QStringLiteral("go"), searchDirectories);
    if (!go)
        return {};
    const std::optional<QString> goPath =
        runToolCapturingOutput(*go, {QStringLiteral("env"), QStringLiteral("GOPATH")}, limits);
    if (!goPath || goPath->isEmpty())
        return {};
    ClaimingToolScan scan;
    const QString bin = appendingPathComponent(expandLeadingTildeSlash(*goPath, Context::home()), QStringLiteral("bin"));
    scan.claimedDirectories.insert(bin);
    std::vector<NamedCount> programs;
    for (const QString& name : executableNames(bin))
        programs.emplace_back(name, programSize(appendingPathComponent(bin, name)));
    if (programs.empty())
        return scan;
    sortByIntDescending(programs);
    scan.row = makeParentRow(QStringLiteral("Go"), QStringLiteral("Go"), packageIcon, NamedColor::cyan,
                             makePackageRows(programs, bin), bin);
    return scan;
}

// pipx itself never runs here: every pipx command writes a log file into the pipx home and
// creates its folders there, and "list" may even reinstall or upgrade its shared libraries over
// the network, with no setting to prevent any of it. Its environments are read from the disk the
// way "pipx list" reads them: every folder in "venvs" is one.
std::optional<CategoryItem> scanPipxPackages(const QStringList& searchDirectories, const ToolCommandLimits&)
{
    if (!findExecutable(QStringLiteral("pipx"), searchDirectories))
        return std::nullopt;
    const QString venvs = appendingPathComponent(pipxHome(), QStringLiteral("venvs"));
    const Result<QStringList> listing = Context::fileSystem().listDirectory(venvs);
    if (!listing)
        return std::nullopt;
    QStringList names = *listing;
    sortInPlainTextOrder(names);
    std::vector<NamedCount> packages;
    for (const QString& name : names) {
        const std::optional<QString> folder = componentBelow(venvs, name);
        bool isDirectory = false;
        if (folder && Context::fileSystem().fileExists(*folder, &isDirectory) && isDirectory)
            packages.emplace_back(name, folderSize(*folder));
    }
    if (packages.empty())
        return std::nullopt;
    sortByIntDescending(packages);
    return makeParentRow(QStringLiteral("Pipx"), QStringLiteral("Pipx"), packageIcon, NamedColor::indigo,
                         makePackageRows(packages, venvs), venvs);
}

} // namespace sw
