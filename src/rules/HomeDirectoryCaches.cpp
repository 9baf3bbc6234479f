#include "rules/HomeDirectoryCaches.h"

#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "rules/ScanTimeRows.h"
#include "scan/FixedLocations.h"
#include "scan/SortOrders.h"

#include <QCoreApplication>

#include <algorithm>

namespace sw {

namespace {

// A cache folder of the home folder and how its row looks.
struct CacheFolder {
    const char* label;
    const char* folder; // relative to the home folder
    const char* symbol;
    NamedColor color;
};

constexpr CacheFolder singleCacheFolders[] = {
    {QT_TRANSLATE_NOOP("Rules", "App Caches"), "Library/Caches", "archivebox.fill", NamedColor::orange},
    {QT_TRANSLATE_NOOP("Rules", "XDG Cache"), ".cache", "shippingbox.fill", NamedColor::orange},
    {QT_TRANSLATE_NOOP("Rules", "npm Cache"), ".npm", "shippingbox.fill", NamedColor::red},
    {QT_TRANSLATE_NOOP("Rules", "pnpm Store"), ".pnpm-store", "shippingbox.fill", NamedColor::teal},
    {QT_TRANSLATE_NOOP("Rules", "pnpm Store (macOS)"), "Library/pnpm", "shippingbox.fill", NamedColor::teal},
    {QT_TRANSLATE_NOOP("Rules", "Yarn Cache"), ".yarn/cache", "shippingbox.fill", NamedColor::blue},
    {QT_TRANSLATE_NOOP("Rules", "Yarn Berry Cache"), ".yarn/berry/cache", "shippingbox.fill", NamedColor::cyan},
    {QT_TRANSLATE_NOOP("Rules", "Bun Cache"), ".bun/install/cache", "shippingbox.fill", NamedColor::pink},
    {QT_TRANSLATE_NOOP("Rules", "node-gyp Cache"), ".node-gyp", "hammer.fill", NamedColor::gray},
    {QT_TRANSLATE_NOOP("Rules", "Deno Cache"), ".deno/deps", "shippingbox.fill", NamedColor::green},
    {QT_TRANSLATE_NOOP("Rules", "Maven Repository"), ".m2/repository", "shippingbox.fill", NamedColor::indigo},
};

constexpr CacheFolder gradleCacheFolders[] = {
    {QT_TRANSLATE_NOOP("Rules", "Cache"), ".gradle/caches", "hammer.fill", NamedColor::purple},
    {QT_TRANSLATE_NOOP("Rules", "Wrapper Distributions"), ".gradle/wrapper/dists", "hammer.fill", NamedColor::purple},
    {QT_TRANSLATE_NOOP("Rules", "Temporary Files"), ".gradle/.tmp", "hammer.fill", NamedColor::purple},
    {QT_TRANSLATE_NOOP("Rules", "Daemon Logs"), ".gradle/daemon", "hammer.fill", NamedColor::purple},
    {QT_TRANSLATE_NOOP("Rules", "Native Libraries"), ".gradle/native", "hammer.fill", NamedColor::purple},
};

constexpr CacheFolder cargoCacheFolders[] = {
    {QT_TRANSLATE_NOOP("Rules", "Registry Cache"), ".cargo/registry", "shippingbox.fill", NamedColor::orange},
    {QT_TRANSLATE_NOOP("Rules", "Git Cache"), ".cargo/git", "shippingbox.fill", NamedColor::orange},
};

// A folder of Chrome's data folder and its label.
struct ChromeFolder {
    const char* folder;
    const char* label;
};

constexpr ChromeFolder chromeProfileFolders[] = {
    {"Cache", QT_TRANSLATE_NOOP("Rules", "HTTP Cache")},
    {"Code Cache", QT_TRANSLATE_NOOP("Rules", "Code Cache")},
    {"GPUCache", QT_TRANSLATE_NOOP("Rules", "GPU Cache")},
    {"Service Worker/CacheStorage", QT_TRANSLATE_NOOP("Rules", "Service Worker Cache")},
    {"Service Worker/ScriptCache", QT_TRANSLATE_NOOP("Rules", "Service Worker Script Cache")},
};

constexpr ChromeFolder chromeBrowserFolders[] = {
    {"ShaderCache", QT_TRANSLATE_NOOP("Rules", "Shader Cache")},
    {"GrShaderCache", QT_TRANSLATE_NOOP("Rules", "Skia Shader Cache")},
    {"GraphiteDawnCache", QT_TRANSLATE_NOOP("Rules", "Graphite Cache")},
    {"GPUPersistentCache", QT_TRANSLATE_NOOP("Rules", "GPU Persistent Cache")},
};

// Whether the folder at `path` is a cache: an existing folder, reached through links if need be.
// A cache the user moved elsewhere and linked back is still theirs to clean: its row measures and
// empties the folder the link leads to. One that leads to "/", the home folder or a folder
// holding it is listed but never cleaned (cacheRow()), and the cleaner refuses it too.
bool isCacheFolder(const QString& path)
{
    bool isDirectory = false;
    return Context::fileSystem().fileExists(path, &isDirectory) && isDirectory;
}

// Whether the folder at `path`, its links resolved, is the home folder or a folder holding it
// (as written or resolved): the cleaner refuses to empty such a folder.
bool leadsToHomeOrAbove(const QString& path)
{
    const FileSystem& fs = Context::fileSystem();
    const Result<QString> target = fs.resolveLinks(path);
    if (!target)
        return false;
    const QString folder = standardizePath(*target);
    const QString home = standardizePath(Context::home());
    if (isPathUnder(home, folder))
        return true;
    const Result<QString> realHome = fs.resolveLinks(home);
    return realHome && isPathUnder(standardizePath(*realHome), folder);
}

// The note of a cache row whose folder leads to the home folder or a folder holding it.
const char homeLinkedCacheNote[] =
    QT_TRANSLATE_NOOP("Rules", "Leads to the home folder or a folder holding it: not cleaned");

// A row that empties the folder at `path` (path text `pathText`); the label is also its note.
// A folder that leads to the home folder or a folder holding it gets a row that cleans nothing,
// cannot be ticked, is not measured (it would count the whole home) and says why.
CategoryItem cacheRow(const QString& label, const QString& note, const QString& pathText, const QString& iconName,
                      NamedColor color, const QString& path, bool deferSizes)
{
    if (leadsToHomeOrAbove(path)) {
        CleanRule rule = makeScanTimeRule(label, pathText, iconName, color, clean::None{},
                                          QString::fromUtf8(homeLinkedCacheNote));
        CategoryItem row = makeFolderLeaf(std::move(rule), path, true);
        row.pendingSizePaths.reset();
        row.isSelected = false;
        return row;
    }
    CleanRule rule = makeScanTimeRule(label, pathText, iconName, color, clean::DeleteDirectory{}, note);
    return makeFolderLeaf(std::move(rule), path, deferSizes);
}

template <std::size_t N>
std::vector<CategoryItem> homeCacheRows(const CacheFolder (&folders)[N], bool deferSizes)
{
    std::vector<CategoryItem> rows;
    for (const CacheFolder& cache : folders) {
        const QString folder = QString::fromUtf8(cache.folder);
        const QString path = appendingPathComponent(Context::home(), folder);
        if (!isCacheFolder(path))
            continue;
        const QString label = QString::fromUtf8(cache.label);
        rows.push_back(cacheRow(label, label, QStringLiteral("~/") + folder, QString::fromUtf8(cache.symbol),
                                cache.color, path, deferSizes));
    }
    return rows;
}

// The group of `children`, sorted largest first when they were measured; nothing without children.
std::vector<CategoryItem> cacheGroup(CleanRule rule, std::vector<CategoryItem> children, bool deferSizes)
{
    if (children.empty())
        return {};
    if (!deferSizes)
        sortBySizeDescending(children);
    return {makeGroupItem(std::move(rule), std::move(children))};
}

std::vector<CategoryItem> gradleItems(bool deferSizes)
{
    return cacheGroup(makeGroupRule(QStringLiteral("Gradle"), QStringLiteral("~/.gradle"),
                                    QStringLiteral("cup.and.saucer.fill"), NamedColor::teal,
                                    QStringLiteral(QT_TRANSLATE_NOOP("Rules", "Gradle Build"))),
                      homeCacheRows(gradleCacheFolders, deferSizes), deferSizes);
}

std::vector<CategoryItem> cargoItems(bool deferSizes)
{
    return cacheGroup(makeGroupRule(QStringLiteral("Cargo"), QStringLiteral("~/.cargo"),
                                    QStringLiteral("shippingbox.fill"), NamedColor::orange,
                                    QStringLiteral(QT_TRANSLATE_NOOP("Rules", "Rust Packages"))),
                      homeCacheRows(cargoCacheFolders, deferSizes), deferSizes);
}

bool isChromeProfileName(const QString& name)
{
    return name == QLatin1String("Default") || name == QLatin1String("Guest Profile")
           || name == QLatin1String("System Profile") || name.startsWith(QLatin1String("Profile "));
}

// The profile folders of Chrome's data folder, in plain text order.
QStringList chromeProfiles(const QStringList& entries)
{
    QStringList profiles;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(profiles), isChromeProfileName);
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const QString& a, const QString& b) { return plainTextCompare(a, b) < 0; });
    return profiles;
}

// The row of a Chrome cache folder at `relativePath` inside the data folder, when it is one.
void appendChromeRow(std::vector<CategoryItem>& rows, const QString& dataFolder, const QString& relativePath,
                     const QString& label, const QString& note, bool deferSizes)
{
    const QString path = appendingPathComponent(dataFolder, relativePath);
    if (!isCacheFolder(path))
        return;
    rows.push_back(cacheRow(label, note, chromeDataFolder() + QLatin1Char('/') + relativePath, QStringLiteral("globe"),
                            NamedColor::orange, path, deferSizes));
}

std::vector<CategoryItem> chromeCacheRows(const QString& dataFolder, const QStringList& profiles, bool deferSizes)
{
    std::vector<CategoryItem> rows;
    for (const QString& profile : profiles) {
        for (const ChromeFolder& cache : chromeProfileFolders) {
            const QString label = QString::fromUtf8(cache.label);
            const QString shownLabel = profiles.size() == 1 ? label : label + QStringLiteral(" (") + profile + QLatin1Char(')');
            appendChromeRow(rows, dataFolder, profile + QLatin1Char('/') + QString::fromUtf8(cache.folder), shownLabel,
                            label, deferSizes);
        }
    }
    for (const ChromeFolder& cache : chromeBrowserFolders) {
        const QString label = QString::fromUtf8(cache.label);
        appendChromeRow(rows, dataFolder, QString::fromUtf8(cache.folder), label, label, deferSizes);
    }
    return rows;
}

CleanRule chromeGroupRule()
{
    CleanRule rule = makeGroupRule(QCoreApplication::translate("Rules", "Chrome Cache"), chromeDataFolder(),
                                   QStringLiteral("globe"), NamedColor::orange,
                                   QStringLiteral(QT_TRANSLATE_NOOP("Rules", "Chrome Cache")));
    rule.isDynamicChromeCacheRule = true;
    return rule;
}

} // namespace

std::vector<CategoryItem> chromeCacheItems(bool deferSizes)
{
    const QString dataFolder = expandTilde(chromeDataFolder());
    bool isDirectory = false;
    if (!Context::fileSystem().fileExists(dataFolder, &isDirectory) || !isDirectory)
        return {};
    const Result<QStringList> entries = Context::fileSystem().listDirectory(dataFolder);
    if (!entries)
        return {};
    std::vector<CategoryItem> groups =
        cacheGroup(chromeGroupRule(), chromeCacheRows(dataFolder, chromeProfiles(*entries), deferSizes), deferSizes);
    for (CategoryItem& group : groups)
        group.displayPath = group.name;
    return groups;
}

std::vector<CategoryItem> homeDirectoryCleanupItems(bool deferSizes)
{
    std::vector<CategoryItem> rows = homeCacheRows(singleCacheFolders, deferSizes);
    for (auto* groupItems : {&gradleItems, &cargoItems, &chromeCacheItems}) {
        std::vector<CategoryItem> group = groupItems(deferSizes);
        std::move(group.begin(), group.end(), std::back_inserter(rows));
    }
    return rows;
}

} // namespace sw
