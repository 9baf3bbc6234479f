/*
 * Builds the rows that break down the developer-environment folders of the home directory.
 * developerEnvironmentChildren picks one builder by the folder's lowercased name. Each builder
 * lists the folder's visible entries and measures them with allocatedSize, several at once through
 * concurrentPerform, with each result written to a slot of its own. Rows come back largest first,
 * except in the Conda and .local breakdowns, whose order is fixed. Single rows come from
 * environmentRow and groups from makeGroupRow; the only state is the static name lists.
 */
#include "analysis/EnvironmentFolders.h"

#include "analysis/PythonPackages.h"
#include "analysis/ToolOutputText.h"
#include "analysis/ToolRows.h"
#include "analysis/ToolSearch.h"
#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "scan/Sizes.h"
#include "scan/SortOrders.h"

#include <functional>
#include <iterator>

namespace sw {

namespace {

// Descriptions: the English texts, which are the translation keys.
const QString pythonVenvText = QStringLiteral(QT_TRANSLATE_NOOP("DeepAnalysis", "Python venv"));
const QString condaEnvironmentText = QStringLiteral(QT_TRANSLATE_NOOP("DeepAnalysis", "Conda environment"));
const QString condaBaseText = QStringLiteral(QT_TRANSLATE_NOOP("DeepAnalysis", "Conda base environment"));
const QString condaPackagesText = QStringLiteral(QT_TRANSLATE_NOOP("DeepAnalysis", "Conda package cache"));
const QString pipxToolText = QStringLiteral(QT_TRANSLATE_NOOP("DeepAnalysis", "Pipx tool"));
const QString uvToolText = QStringLiteral(QT_TRANSLATE_NOOP("DeepAnalysis", "uv tool"));
const QString cacheDirectoryText = QStringLiteral(QT_TRANSLATE_NOOP("DeepAnalysis", "Cache directory"));

// One folder, file or environment: its own name as name and path text.
CategoryItem environmentRow(const QString& name, qint64 size, const QString& path, std::optional<QString> description)
{
    // The name doubles as path text, so the row shows just the entry's name.
    return makeToolRow({.name = name,
                        .pathDescription = name,
                        .iconName = QStringLiteral("circle.fill"),
                        .iconColor = NamedColor::secondary,
                        .sizeBytes = size,
                        .finderPath = path,
                        .description = std::move(description)});
}

bool isDirectoryAt(const QString& path)
{
    bool isDirectory = false;
    // fileExists fills the flag, but the flag is only trusted when the call returns true.
    return Context::fileSystem().fileExists(path, &isDirectory) && isDirectory;
}

// The entries of `path` whose names do not begin with "."; none when it cannot be listed.
QStringList visibleEntries(const QString& path)
{
    QStringList names;
    // An unreadable folder yields an empty list through valueOr, so callers get no rows rather
    // than an error.
    for (const QString& name : Context::fileSystem().listDirectory(path).valueOr(QStringList{})) {
        if (!name.startsWith(QLatin1Char('.')))
            names.append(name);
    }
    return names;
}

// Builds one row per entry with `makeRow` (absent: no row), the entries measured together on the
// parallel loop, and returns them in the entries' order.
std::vector<CategoryItem> rowsInParallel(const QStringList& entries,
                                         const std::function<std::optional<CategoryItem>(const QString&)>& makeRow)
{
    // One pre-sized slot per entry: each index writes only its own slot, so no lock is needed, and
    // results keep the entries' order whatever order they finish in.
    std::vector<std::optional<CategoryItem>> made(static_cast<std::size_t>(entries.size()));
    concurrentPerform(made.size(), [&](std::size_t index) { made[index] = makeRow(entries[qsizetype(index)]); });
    std::vector<CategoryItem> rows;
    rows.reserve(made.size());
    // Absent results are dropped only after the parallel step, so the kept rows stay in entry
    // order.
    for (std::optional<CategoryItem>& row : made) {
        if (row)
            rows.push_back(std::move(*row));
    }
    return rows;
}

// envTotal + cache subtracted from the total without wrapping: nothing left when they fill it.
qint64 remainingSize(qint64 total, qint64 environments, qint64 packageCache)
{
    // Example: a total of 10 GB with 6 GB of environments and 3 GB of cache leaves 1 GB; 8 GB of
    // environments and 4 GB of cache reach 12 GB, so 0 is returned and the caller adds no base
    // row.
    const qint64 used = addSizes(environments, packageCache);
    return used >= total ? 0 : total - used;
}

std::optional<CategoryItem> pipxGroup(const QString& local)
{
    std::vector<CategoryItem> rows;
    QSet<QString> seen;
    std::optional<QString> revealed;
    // The folders are read in this order and the first one wins a name: a venv named in both keeps
    // only its pipx/venvs row.
    for (const char* folder : {"pipx/venvs", "share/pipx/venvs"}) {
        const QString venvs = appendingPathComponent(local, QString::fromUtf8(folder));
        for (CategoryItem& row : subdirectoryItems(venvs, pipxToolText)) {
            if (seen.contains(row.name))
                continue;
            seen.insert(row.name);
            rows.push_back(std::move(row));
            // The group reveals the first folder that gave any row; when only share/pipx/venvs has
            // venvs, it reveals that one.
            if (!revealed)
                revealed = venvs;
        }
    }
    if (rows.empty())
        return std::nullopt;
    // Each folder's rows came back sorted, but the merged list needs sorting again.
    sortBySizeDescending(rows);
    return makeGroupRow(QStringLiteral("Pipx"), NamedColor::indigo, std::move(rows), revealed);
}

std::optional<CategoryItem> uvGroup(const QString& local)
{
    const QString tools = appendingPathComponent(local, QStringLiteral("share/uv/tools"));
    std::vector<CategoryItem> rows = subdirectoryItems(tools, uvToolText);
    if (rows.empty())
        return std::nullopt;
    return makeGroupRow(QStringLiteral("uv Tools"), NamedColor::purple, std::move(rows), tools);
}

} // namespace

const QStringList& virtualEnvironmentFolderNames()
{
    // Function-local static, built once on first call; kept lowercase to match the lowercased name
    // in developerEnvironmentChildren.
    static const QStringList names{QStringLiteral(".virtualenvs"), QStringLiteral(".venvs"), QStringLiteral(".envs"),
                                   QStringLiteral("venvs")};
    return names;
}

const QStringList& condaRootFolderNames()
{
    static const QStringList names{QStringLiteral("miniconda3"), QStringLiteral("anaconda3"),
                                   QStringLiteral("miniforge3"), QStringLiteral("mambaforge3"),
                                   QStringLiteral("miniforge"),  QStringLiteral("mambaforge"),
                                   QStringLiteral("miniconda"),  QStringLiteral("anaconda")};
    return names;
}

std::optional<std::vector<CategoryItem>> developerEnvironmentChildren(const QString& path, qint64 totalSize)
{
    // Lowercased, so the match against the name lists ignores case: ".VirtualEnvs" is taken as
    // ".virtualenvs".
    const QString name = fullLowercase(lastPathComponent(path));
    std::vector<CategoryItem> rows;
    if (virtualEnvironmentFolderNames().contains(name))
        rows = subdirectoryItems(path, pythonVenvText);
    else if (condaRootFolderNames().contains(name))
        rows = condaEnvironmentItems(path, totalSize);
    else if (name == QLatin1String(".local"))
        rows = localToolItems(path);
    else if (name == QLatin1String(".pyenv"))
        rows = pyenvVersionItems(path);
    else if (name == QLatin1String(".cache"))
        rows = cacheDirectoryItems(path);
    // A known folder whose breakdown is empty gives absent, just like an unknown name.
    if (rows.empty())
        return std::nullopt;
    return rows;
}

std::vector<CategoryItem> subdirectoryItems(const QString& path, const QString& description)
{
    std::vector<CategoryItem> rows =
        rowsInParallel(visibleEntries(path), [&](const QString& name) -> std::optional<CategoryItem> {
            const QString folder = appendingPathComponent(path, name);
            // Files among the entries give no row.
            if (!isDirectoryAt(folder))
                return std::nullopt;
            return environmentRow(name, allocatedSize(folder, true), folder,
                                  virtualEnvironmentPythonVersion(folder).value_or(description));
        });
    sortBySizeDescending(rows);
    return rows;
}

std::vector<CategoryItem> condaEnvironmentItems(const QString& path, qint64 totalSize)
{
    // Resolved so it can be compared with each environment's resolved path: an environment under
    // envs that links outside the installation is skipped, neither listed nor counted against the
    // total.
    const QString root = resolveSymlinks(path);
    const QString envs = appendingPathComponent(path, QStringLiteral("envs"));
    QStringList environmentNames;
    for (const QString& name : visibleEntries(envs)) {
        const QString environment = appendingPathComponent(envs, name);
        // An environment linked from elsewhere is not part of this installation's size.
        if (isDirectoryAt(environment) && isPathUnder(resolveSymlinks(environment), root))
            environmentNames.append(name);
    }

    // The environments and the package cache are measured together; the cache is the last item.
    const QString pkgs = appendingPathComponent(path, QStringLiteral("pkgs"));
    const std::size_t count = static_cast<std::size_t>(environmentNames.size());
    // count + 1 slots, the last one for pkgs: with two environments, slots 0 and 1 hold them, slot
    // 2 holds the cache, and concurrentPerform runs three measurements.
    std::vector<qint64> sizes(count + 1, 0);
    concurrentPerform(count + 1, [&](std::size_t index) {
        sizes[index] = allocatedSize(
            index < count ? appendingPathComponent(envs, environmentNames[qsizetype(index)]) : pkgs, true);
    });

    std::vector<CategoryItem> environments;
    qint64 environmentsSize = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const QString& name = environmentNames[qsizetype(index)];
        // Summed in name order before sorting; this sum is what remainingSize subtracts.
        environmentsSize = addSizes(environmentsSize, sizes[index]);
        environments.push_back(
            environmentRow(name, sizes[index], appendingPathComponent(envs, name), condaEnvironmentText));
    }
    sortBySizeDescending(environments);

    const qint64 packageCacheSize = sizes[count];
    std::vector<CategoryItem> rows;
    // The order is fixed: base first, then the environments largest first, then pkgs last; the
    // list as a whole is not sorted. The base row points at the installation itself.
    if (const qint64 base = remainingSize(totalSize, environmentsSize, packageCacheSize); base > 0)
        rows.push_back(environmentRow(QStringLiteral("base"), base, path, condaBaseText));
    std::move(environments.begin(), environments.end(), std::back_inserter(rows));
    if (packageCacheSize >= 1)
        rows.push_back(environmentRow(QStringLiteral("pkgs"), packageCacheSize, pkgs, condaPackagesText));
    return rows;
}

std::vector<CategoryItem> localToolItems(const QString& path)
{
    std::optional<CategoryItem> pipx;
    std::optional<CategoryItem> uv;
    // Two indices, one per group, so the Pipx and uv scans run together, each writing only its own
    // optional.
    concurrentPerform(2, [&](std::size_t index) {
        if (index == 0)
            pipx = pipxGroup(path);
        else
            uv = uvGroup(path);
    });
    // Pipx comes before uv whatever their sizes.
    std::vector<CategoryItem> groups;
    if (pipx)
        groups.push_back(std::move(*pipx));
    if (uv)
        groups.push_back(std::move(*uv));
    return groups;
}

std::vector<CategoryItem> pyenvVersionItems(const QString& path)
{
    // The trailing slash keeps a sibling such as "/h/.pyenv-old/..." from passing the prefix test
    // for "/h/.pyenv"; a site-packages folder outside the resolved pyenv folder gives no group.
    const QString inside = resolveSymlinks(path) + QLatin1Char('/');
    std::vector<CategoryItem> groups;
    for (const PyenvVersion& version : pythonSitePackagesDirectories(path)) {
        if (!version.sitePackages.startsWith(inside))
            continue;
        std::vector<CategoryItem> packages = sitePackagesPackages(version.sitePackages);
        // A version without packages gives no group.
        if (!packages.empty())
            groups.push_back(
                makePythonGroupRow(QStringLiteral("pyenv ") + version.name, std::move(packages), version.sitePackages));
    }
    sortBySizeDescending(groups);
    return groups;
}

std::vector<CategoryItem> cacheDirectoryItems(const QString& path)
{
    std::vector<CategoryItem> rows =
        rowsInParallel(visibleEntries(path), [&](const QString& name) -> std::optional<CategoryItem> {
            const QString entry = appendingPathComponent(path, name);
            bool isDirectory = false;
            // An entry that fileExists reports missing gives no row. The flag it fills is handed
            // to allocatedSize, just as subdirectoryItems passes true for its folders.
            if (!Context::fileSystem().fileExists(entry, &isDirectory))
                return std::nullopt;
            return environmentRow(name, allocatedSize(entry, isDirectory), entry, cacheDirectoryText);
        });
    sortBySizeDescending(rows);
    return rows;
}

std::optional<QString> virtualEnvironmentPythonVersion(const QString& path)
{
    const std::optional<QString> config =
        readPythonMetadataText(appendingPathComponent(path, QStringLiteral("pyvenv.cfg")));
    if (!config)
        return std::nullopt;
    QString version;
    QString versionInfo;
    for (const QString& piece : splitAtLineFeeds(*config)) {
        const QString line = trimmedOfBlanks(piece);
        // Only the first '=' splits key from value, so a value may itself hold '='; a line without
        // one is skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = trimmedOfBlanks(line.left(equals));
        const QString value = trimmedOfQuotes(trimmedOfBlanks(line.mid(equals + 1)));
        if (key == QLatin1String("version"))
            version = value;
        else if (key == QLatin1String("version_info"))
            versionInfo = value;
    }
    // "version" wins even when "version_info" comes later. Example: "version = 3.11.4" gives
    // "Python 3.11.4"; a file with only "version_info = 3.12.1.final.0" gives "Python
    // 3.12.1.final.0".
    if (!version.isEmpty())
        return QStringLiteral("Python ") + version;
    if (!versionInfo.isEmpty())
        return QStringLiteral("Python ") + versionInfo;
    return std::nullopt;
}

} // namespace sw
