// The package reader of PythonPackages.h: one row per installed distribution of a site-packages
// folder, sized from its metadata.
#include "analysis/PythonPackages.h"

#include "analysis/ToolOutputText.h"
#include "analysis/ToolRows.h"
#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "scan/Sizes.h"
#include "scan/SortOrders.h"
#include "scan/TextSplitting.h"

namespace sw {

namespace {

const QString distInfoSuffix = QStringLiteral(".dist-info");
const QString eggInfoSuffix = QStringLiteral(".egg-info");
// The recorded files one task looks at: a distribution of fewer is looked at on its own thread.
constexpr std::size_t recordedFilesPerTask = 256;
// METADATA is read only up to its 41st line: name and version come first, the long description
// (which can be large) last.
constexpr int metadataLineSplits = 40;

bool isLineBreak(QChar c)
{
    const char16_t code = c.unicode();
    return (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029;
}

// What the metadata file tells, and what the folder's name adds.
struct Identity {
    std::optional<QString> name;
    std::optional<QString> version;
};

Identity metadataIdentity(const QString& metadataFile)
{
    Identity identity;
    const std::optional<QString> text = readPythonMetadataText(metadataFile);
    if (!text)
        return identity;
    for (const QString& line : splitLines(*text, metadataLineSplits)) {
        if (line.startsWith(QLatin1String("Name: ")))
            identity.name = trimmedOfBlanks(line.mid(6));
        else if (line.startsWith(QLatin1String("Version: ")))
            identity.version = trimmedOfBlanks(line.mid(9));
        if (identity.name && identity.version)
            break;
    }
    return identity;
}

// A folder named "name-version.dist-info" without usable metadata still names its project.
void addStemIdentity(const QString& stem, Identity& identity)
{
    if (identity.name)
        return;
    const QStringList parts = stem.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    identity.name = parts.first();
    if (!identity.version && parts.size() >= 2)
        identity.version = parts.mid(1).join(QLatin1Char('-'));
}

// The names of the "[console_scripts]" section of an entry_points.txt, in order.
QStringList consoleScripts(const QString& entryPointsFile)
{
    QStringList scripts;
    const std::optional<QString> text = readPythonMetadataText(entryPointsFile);
    if (!text)
        return scripts;
    bool inSection = false;
    for (const QString& piece : splitLines(*text)) {
        const QString line = trimmedOfBlanks(piece);
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSection = line == QLatin1String("[console_scripts]");
            continue;
        }
        if (!inSection || line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString script = trimmedOfBlanks(line.left(equals));
        if (!script.isEmpty())
            scripts.append(script);
    }
    return scripts;
}

// The space one distribution takes: its metadata folder and the files that belong to it, each
// counted once, and the item to reveal for it.
class Footprint {
public:
    Footprint(const QString& sitePackages, const QString& metadataFolder)
        : m_site(standardizePath(sitePackages))
        , m_metadata(standardizePath(metadataFolder))
        , m_size(allocatedSize(metadataFolder, true))
        , m_revealPath(metadataFolder)
    {
    }

    // Adds the files a RECORD lists: only regular files inside the site folder and outside the
    // metadata folder (installers list scripts they put in "../../../bin" too). The item revealed
    // is the package's own top-level item (see revealedComponent()).
    void addRecordedFiles(const QString& recordText, const QStringList& topLevel, const QString& name)
    {
        QStringList paths = recordFirstFields(recordText);
        sortInPlainTextOrder(paths);
        // The paths to look at, each once and in order; then looked at in parallel (a large
        // distribution lists tens of thousands of files), and counted in order.
        QStringList candidates;
        QSet<QString> listed;
        for (const QString& entry : paths) {
            const QString path =
                standardizePath(entry.startsWith(QLatin1Char('/')) ? entry : m_site + QLatin1Char('/') + entry);
            if (path == m_site || !isPathUnder(path, m_site) || isPathUnder(path, m_metadata) || m_counted.contains(path)
                || listed.contains(path))
                continue;
            listed.insert(path);
            candidates.append(path);
        }
        const std::vector<std::optional<qint64>> sizes = recordedFileSizes(candidates);
        QStringList components;
        for (qsizetype index = 0; index < candidates.size(); ++index) {
            const std::optional<qint64>& size = sizes[std::size_t(index)];
            if (!size)
                continue;
            const QString& path = candidates[index];
            m_counted.insert(path);
            m_size = addSizes(m_size, *size);
            const QString component = topComponent(path);
            if (!components.contains(component))
                components.append(component);
        }
        if (const std::optional<QString> revealed = revealedComponent(components, topLevel, name))
            m_revealPath = appendingPathComponent(m_site, *revealed);
    }

    // Adds the items a top-level module name stands for: the package folder or module file,
    // its ".libs" folder of bundled libraries and its compiled extensions.
    void addTopLevelModule(const QString& module, const QStringList& siteEntries)
    {
        if (module.isEmpty() || module.startsWith(QLatin1Char('.')) || module.contains(QLatin1Char('/'))
            || module.contains(QLatin1Char('\\')))
            return;
        QStringList candidates{module, module + QStringLiteral(".py"), module + QStringLiteral(".libs")};
        for (const QString& entry : siteEntries) {
            if (entry.startsWith(module + QLatin1Char('.')) && entry.endsWith(QLatin1String(".so")))
                candidates.append(entry);
        }
        sortInPlainTextOrder(candidates);
        for (const QString& candidate : candidates) {
            const QString path = m_site + QLatin1Char('/') + candidate;
            if (path == m_metadata || m_counted.contains(path))
                continue;
            bool isDirectory = false;
            if (Context::fileSystem().fileExists(path, &isDirectory))
                count(path, isDirectory, path);
        }
    }

    qint64 size() const { return m_size; }
    const QString& revealPath() const { return m_revealPath; }

private:
    // The top-level item that stands for the package among `components` (in the order met): the
    // module of the package's own name, else a module top_level.txt names, else any item of its
    // own; private helpers ("_distutils_hack") and then caches and metadata folders only when
    // nothing else is there.
    static std::optional<QString> revealedComponent(const QStringList& components, const QStringList& topLevel,
                                                    const QString& name)
    {
        const QString ownModule = fullLowercase(QString(name).replace(QLatin1Char('-'), QLatin1Char('_')));
        const auto isModule = [](const QString& component, const QString& module) {
            return component == module || component == module + QStringLiteral(".py");
        };
        const auto rank = [&](const QString& component) {
            if (component == QLatin1String("__pycache__") || component.endsWith(distInfoSuffix)
                || component.endsWith(eggInfoSuffix))
                return 4;
            if (component.startsWith(QLatin1Char('_')))
                return 3;
            if (isModule(fullLowercase(component), ownModule) && std::any_of(topLevel.begin(), topLevel.end(),
                                                                             [&](const QString& module) {
                                                                                 return isModule(component, module);
                                                                             }))
                return 0;
            if (std::any_of(topLevel.begin(), topLevel.end(),
                            [&](const QString& module) { return isModule(component, module); }))
                return 1;
            return 2;
        };
        const auto best = std::min_element(components.begin(), components.end(),
                                           [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
        if (best == components.end())
            return std::nullopt;
        return *best;
    }

    // The space each of `paths` takes when it exists and is no folder once links are followed
    // (a link counts as the link itself), else absent. One status of the entry itself answers
    // both for anything but a link.
    static std::vector<std::optional<qint64>> recordedFileSizes(const QStringList& paths)
    {
        const FileSystem& fs = Context::fileSystem();
        std::vector<std::optional<qint64>> sizes(std::size_t(paths.size()));
        const std::size_t chunks = (sizes.size() + recordedFilesPerTask - 1) / recordedFilesPerTask;
        concurrentPerform(chunks, [&](std::size_t chunk) {
            const std::size_t end = std::min(sizes.size(), (chunk + 1) * recordedFilesPerTask);
            for (std::size_t index = chunk * recordedFilesPerTask; index < end; ++index) {
                const QString& path = paths[qsizetype(index)];
                const Result<FileStatus> entry = fs.linkStatus(path);
                if (!entry || entry->isDirectory())
                    continue;
                bool isDirectory = false;
                if (entry->isSymlink() && (!fs.fileExists(path, &isDirectory) || isDirectory))
                    continue;
                sizes[index] = entry->allocatedBytes;
            }
        });
        return sizes;
    }

    // The first component of `path` below the site folder.
    QString topComponent(const QString& path) const
    {
        const QString relative = path.mid(m_site.size() + 1);
        return relative.section(QLatin1Char('/'), 0, 0);
    }

    void count(const QString& path, bool isDirectory, const QString& revealPath)
    {
        m_counted.insert(path);
        m_size = addSizes(m_size, allocatedSize(path, isDirectory));
        if (!m_revealed) {
            m_revealPath = revealPath;
            m_revealed = true;
        }
    }

    QString m_site;
    QString m_metadata;
    qint64 m_size;
    QString m_revealPath;
    bool m_revealed = false;
    QSet<QString> m_counted;
};

// The modules a distribution's top_level.txt names, in order.
QStringList topLevelFileModules(const QString& metadataFolder)
{
    QStringList modules;
    const QString topLevel = appendingPathComponent(metadataFolder, QStringLiteral("top_level.txt"));
    if (const std::optional<QString> text = readPythonMetadataText(topLevel)) {
        for (const QString& piece : splitLines(*text)) {
            QString module = trimmedOfBlanks(piece);
            if (!module.isEmpty())
                modules.append(std::move(module));
        }
    }
    return modules;
}

// The top-level modules of a distribution without RECORD: top_level.txt, else its name.
QStringList topLevelModules(const QString& metadataFolder, const QString& name)
{
    QStringList modules = topLevelFileModules(metadataFolder);
    if (modules.isEmpty())
        modules.append(QString(name).replace(QLatin1Char('-'), QLatin1Char('_')));
    return modules;
}

// What a distribution takes: the files its RECORD lists when that can be read, else the items of
// its top-level modules.
Footprint measureFootprint(const QString& sitePackages, const QString& metadataFolder, const QString& name,
                           const QStringList& siteEntries)
{
    Footprint footprint(sitePackages, metadataFolder);
    const QString record = appendingPathComponent(metadataFolder, QStringLiteral("RECORD"));
    if (const std::optional<QString> recordText = readPythonMetadataText(record)) {
        footprint.addRecordedFiles(*recordText, topLevelFileModules(metadataFolder), name);
        return footprint;
    }
    for (const QString& module : topLevelModules(metadataFolder, name))
        footprint.addTopLevelModule(module, siteEntries);
    return footprint;
}

// "v1.0 • CLI: a, b": the version and the console scripts, whichever there are.
std::optional<QString> packageDescription(const std::optional<QString>& version, const QStringList& scripts)
{
    QStringList details;
    if (version)
        details.append(QLatin1Char('v') + *version);
    if (!scripts.isEmpty())
        details.append(QStringLiteral("CLI: ") + scripts.join(QStringLiteral(", ")));
    if (details.isEmpty())
        return std::nullopt;
    return details.join(QStringLiteral(" \u2022 "));
}

// The name, with the console scripts when they differ from it: "black (black, blackd)".
QString packagePathText(const QString& name, const QStringList& scripts)
{
    if (scripts.isEmpty() || scripts.contains(name))
        return name;
    return name + QStringLiteral(" (") + scripts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The project a metadata folder names, or absent when it names none.
std::optional<Identity> metadataFolderIdentity(const QString& sitePackages, const QString& folderName)
{
    const bool isDistInfo = folderName.endsWith(distInfoSuffix);
    const QString metadataFolder = appendingPathComponent(sitePackages, folderName);
    Identity identity = metadataIdentity(
        appendingPathComponent(metadataFolder, isDistInfo ? QStringLiteral("METADATA") : QStringLiteral("PKG-INFO")));
    addStemIdentity(folderName.chopped((isDistInfo ? distInfoSuffix : eggInfoSuffix).size()), identity);
    if (!identity.name || identity.name->isEmpty())
        return std::nullopt;
    return identity;
}

// The row of the distribution of one metadata folder, named by `identity`.
CategoryItem packageRow(const QString& sitePackages, const QString& folderName, const Identity& identity,
                        const QStringList& siteEntries)
{
    const QString metadataFolder = appendingPathComponent(sitePackages, folderName);
    const QString& name = *identity.name;
    const QStringList scripts = consoleScripts(appendingPathComponent(metadataFolder, QStringLiteral("entry_points.txt")));
    const Footprint footprint = measureFootprint(sitePackages, metadataFolder, name, siteEntries);
    return makeToolRow({.name = name,
                        .pathDescription = packagePathText(name, scripts),
                        .iconName = QStringLiteral("circle.fill"),
                        .iconColor = NamedColor::secondary,
                        .sizeBytes = footprint.size(),
                        .finderPath = footprint.revealPath(),
                        .description = packageDescription(identity.version, scripts)});
}

} // namespace

std::optional<QString> readPythonMetadataText(const QString& path)
{
    return readSmallTextFile(path, maxPythonMetadataFileBytes);
}

std::vector<CategoryItem> sitePackagesPackages(const QString& sitePackages)
{
    const FileSystem& fs = Context::fileSystem();
    const Result<QStringList> listing = fs.listDirectory(sitePackages);
    if (!listing)
        return {};
    QStringList entries = *listing;
    sortInPlainTextOrder(entries);
    QStringList metadataFolders;
    for (const QString& entry : entries) {
        if (entry.endsWith(distInfoSuffix) || entry.endsWith(eggInfoSuffix))
            metadataFolders.append(entry);
    }

    // The metadata folders are read, and their distributions measured, spread over the cores; a
    // name met again (in plain text order of the folders) is passed over in between.
    std::vector<std::optional<Identity>> identities(std::size_t(metadataFolders.size()));
    concurrentPerform(identities.size(), [&](std::size_t index) {
        const QString& folderName = metadataFolders[qsizetype(index)];
        bool isDirectory = false;
        if (fs.fileExists(appendingPathComponent(sitePackages, folderName), &isDirectory) && isDirectory)
            identities[index] = metadataFolderIdentity(sitePackages, folderName);
    });
    std::vector<std::size_t> listed;
    QSet<QString> seenNames;
    for (std::size_t index = 0; index < identities.size(); ++index) {
        if (!identities[index])
            continue;
        const QString key = fullLowercase(*identities[index]->name);
        if (seenNames.contains(key))
            continue;
        seenNames.insert(key);
        listed.push_back(index);
    }
    std::vector<std::optional<CategoryItem>> measured(listed.size());
    concurrentPerform(listed.size(), [&](std::size_t position) {
        const std::size_t index = listed[position];
        measured[position] = packageRow(sitePackages, metadataFolders[qsizetype(index)], *identities[index], entries);
    });
    std::vector<CategoryItem> rows;
    rows.reserve(measured.size());
    for (std::optional<CategoryItem>& row : measured)
        rows.push_back(std::move(*row));
    sortBySizeDescending(rows);
    return rows;
}

QStringList recordFirstFields(const QString& text)
{
    QStringList paths;
    QString field;
    bool inQuotes = false;
    bool capturing = true;
    // A line yields its first field only when a comma ended that field.
    const auto endLine = [&] {
        if (!capturing && !field.isEmpty())
            paths.append(field);
        field.clear();
        capturing = true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            if (inQuotes && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                if (capturing)
                    field += c;
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (!inQuotes && c == QLatin1Char(',')) {
            capturing = false;
        } else if (!inQuotes && isLineBreak(c)) {
            endLine();
        } else if (capturing) {
            field += c;
        }
    }
    if (!inQuotes)
        endLine();
    return paths;
}

} // namespace sw
