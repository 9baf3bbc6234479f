#include "rules/ContainerLeftovers.h"

#include "ownership/InstalledAppIndex.h"
#include "ownership/UninstallAssociation.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "rules/ApplicationNameMatcher.h"
#include "rules/DirectoryContentDescription.h"
#include "rules/ScanTimeRows.h"
#include "scan/Sizes.h"
#include "scan/SortOrders.h"

#include <QCoreApplication>

#include <cerrno>

namespace sw {

namespace {

const QString metadataFileName = QString::fromLatin1(containerMetadataFileName);
const QString metadataIdentifierKey = QStringLiteral("MCMMetadataIdentifier");

// What reading a container's metadata gave.
struct ContainerIdentity {
    QString identifier;
    bool denied = false;
};

// The metadata test of permission: "no permission to read", or an EPERM/EACCES underneath.
bool isMetadataPermissionError(const PlatformError& error)
{
    if (error.domain == ErrorDomain::cocoa && error.code == CocoaError::fileReadNoPermission)
        return true;
    const PlatformError* underlying = error.underlying.get();
    return underlying && underlying->domain == ErrorDomain::posix
           && (underlying->code == EPERM || underlying->code == EACCES);
}

// The owner identifier recorded in the container's metadata, else the folder name.
ContainerIdentity containerIdentity(const QString& containerPath, const QString& folderName)
{
    const QString metadataPath = appendingPathComponent(containerPath, metadataFileName);
    const Result<QByteArray> data = Context::fileSystem().readFile(metadataPath, maxPropertyListBytes);
    if (!data)
        return {folderName, isMetadataPermissionError(data.error())};
    const std::optional<QVariant> metadata = parsePropertyList(*data);
    const std::optional<QVariantMap> dictionary = metadata ? asDictionary(*metadata) : std::nullopt;
    const std::optional<QString> identifier =
        dictionary ? plistString(*dictionary, metadataIdentifierKey) : std::nullopt;
    if (!identifier || identifier->isEmpty())
        return {folderName, false};
    return {*identifier, false};
}

bool isClaimed(const QString& identifier, const ApplicationNameMatcher& installed)
{
    const NameForms forms = nameForms(identifier);
    return forms.lowercased.startsWith(QLatin1String("com.apple."))
           || isOwnedByInstalledApplication(identifier, forms.lowercased, forms.normalized, installed);
}

// The description of a container: what its Data folder holds, else (no Data folder to read, for
// any reason but permission) what the container holds. A Data folder that may not be read leaves
// the container unread.
Result<QString> containerContents(const QString& containerPath, bool& accessDenied)
{
    Result<QString> description = describeDirectoryContents(appendingPathComponent(containerPath, QStringLiteral("Data")));
    if (!description && !isPermissionDenied(description.error()))
        description = describeDirectoryContents(containerPath);
    accessDenied = accessDenied || (!description && isPermissionDenied(description.error()));
    return description;
}

CategoryItem containerLeaf(const QString& pathText, const QString& name, const QString& path, bool deferSizes,
                           bool& accessDenied)
{
    CleanRule rule = makeScanTimeRule(name, pathText + QLatin1Char('/') + name, QStringLiteral("shippingbox.fill"),
                                      NamedColor::pink, clean::DeleteDirectoryTree{}, std::nullopt);
    CategoryItem leaf = makeDescribedFolderLeaf(std::move(rule), containerContents(path, accessDenied), path, deferSizes);
    // Measured now, the walk tells as well whether anything below the container was refused.
    accessDenied = accessDenied || (!deferSizes && !leaf.isSelected);
    return leaf;
}

CategoryItem containersGroup(const QString& pathText, std::vector<CategoryItem> leaves)
{
    CleanRule rule = makeGroupRule(QCoreApplication::translate("Rules", "Container Leftovers"), pathText,
                                   QStringLiteral("shippingbox.fill"), NamedColor::pink,
                                   QStringLiteral(QT_TRANSLATE_NOOP("Rules", "Container Leftovers")));
    rule.isDynamicContainerLeftoversRule = true;
    return makeGroupItem(std::move(rule), std::move(leaves));
}

} // namespace

CategoryScanUpdate containerLeftovers(const CleanRule& rule, bool deferSizes)
{
    const QString& pathText = rule.pathDescription;
    const QString folder = expandTilde(pathText);
    const FileSystem& fs = Context::fileSystem();
    const Result<QStringList> names = fs.listDirectory(folder);
    if (!names)
        return {{}, isPermissionDenied(names.error())};
    // Each container is tested against the installed names and the application registry, and its
    // description names its owner through the registry: the names and the registry's index are
    // built at once.
    std::optional<ApplicationNameMatcher> matcher;
    concurrentPerform(names->isEmpty() ? 1 : 2, [&](std::size_t task) {
        if (task == 0)
            matcher = ApplicationNameMatcher::installedApplications();
        else
            applicationRegistry().prepare();
    });
    const ApplicationNameMatcher& installed = *matcher;
    // Containers are judged and described on their own, spread over the cores; the outcomes are
    // then taken in listing order.
    struct Outcome {
        std::optional<CategoryItem> leaf;
        bool metadataDenied = false;
        bool accessDenied = false;
    };
    LockedBox<std::vector<Outcome>> outcomes(std::vector<Outcome>(names->size()));
    concurrentPerform(std::size_t(names->size()), [&](std::size_t index) {
        const QString& name = names->at(qsizetype(index));
        const QString path = appendingPathComponent(folder, name);
        bool isDirectory = false;
        if (!fs.fileExists(path, &isDirectory) || !isDirectory)
            return;
        Outcome outcome;
        const ContainerIdentity identity = containerIdentity(path, name);
        outcome.metadataDenied = identity.denied;
        if (!identity.denied && !isClaimed(identity.identifier, installed))
            outcome.leaf = containerLeaf(pathText, name, path, deferSizes, outcome.accessDenied);
        outcomes.withLock([&](auto& entries) { entries[index] = std::move(outcome); });
    });
    std::vector<CategoryItem> leaves;
    bool accessDenied = false;
    for (Outcome& outcome : outcomes.value()) {
        // Metadata that may not be read leaves the whole rule without rows.
        if (outcome.metadataDenied)
            return {{}, true};
        accessDenied = accessDenied || outcome.accessDenied;
        if (outcome.leaf)
            leaves.push_back(std::move(*outcome.leaf));
    }
    if (leaves.empty())
        return {{}, accessDenied};
    if (!deferSizes)
        sortBySizeDescending(leaves);
    return {{containersGroup(pathText, std::move(leaves))}, accessDenied};
}

} // namespace sw
