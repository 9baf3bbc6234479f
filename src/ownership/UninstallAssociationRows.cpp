// The Uninstall Apps rows of an application and its related files.
#include "ownership/UninstallAssociation.h"

#include "platform/Paths.h"
#include "scan/RuleRow.h"
#include "scan/SharedTexts.h"

#include <QCoreApplication>
#include <QUuid>

namespace sw {

namespace {

const QString setappSource = QStringLiteral("Setapp");
const QString applicationSymbol = QStringLiteral("app.fill");

// A known folder that a related path may lie in, and what that makes the path.
struct PathLabel {
    const char* folder;
    const char* label;
};

constexpr PathLabel kindTitles[] = {
    {"/Library/Group Containers/", QT_TRANSLATE_NOOP("Uninstall", "App Group Container")},
    {"/Library/Containers/", QT_TRANSLATE_NOOP("Uninstall", "App Container")},
    {"/Library/Application Scripts/", QT_TRANSLATE_NOOP("Uninstall", "Application Script")},
    {"/Library/SystemExtensions/", QT_TRANSLATE_NOOP("Uninstall", "System Extension")},
    {"/Library/Preferences/", QT_TRANSLATE_NOOP("Uninstall", "Preferences")},
    {"/Library/Caches/", QT_TRANSLATE_NOOP("Uninstall", "Cache")},
    {"/Library/Logs/", QT_TRANSLATE_NOOP("Uninstall", "Log")},
    {"/Library/LaunchAgents/", QT_TRANSLATE_NOOP("Uninstall", "Launch Agent")},
    {"/Library/LaunchDaemons/", QT_TRANSLATE_NOOP("Uninstall", "Launch Agent")},
    {"/Library/Services/", QT_TRANSLATE_NOOP("Uninstall", "Service")},
    {"/Library/Internet Plug-Ins/", QT_TRANSLATE_NOOP("Uninstall", "Internet Plug-In")},
    {"/Library/Saved Application State/", QT_TRANSLATE_NOOP("Uninstall", "Saved App State")},
};

constexpr PathLabel symbolNames[] = {
    {"/Containers/", "shippingbox.fill"},
    {"/Application Scripts/", "scroll.fill"},
    {"/SystemExtensions/", "puzzlepiece.extension.fill"},
    {"/Preferences/", "gearshape.fill"},
    {"/Caches/", "archivebox.fill"},
    {"/Logs/", "doc.text.fill"},
    {"/LaunchAgents/", "bolt.fill"},
    {"/LaunchDaemons/", "bolt.fill"},
    {"/Services/", "gearshape.2.fill"},
    {"/Internet Plug-Ins/", "puzzlepiece.extension.fill"},
};

// The label of the first table row whose folder `path` contains, else `fallback`.
template <std::size_t N>
const char* labelForPath(const PathLabel (&table)[N], const QString& path, const char* fallback)
{
    for (const PathLabel& row : table) {
        if (path.contains(QLatin1String(row.folder)))
            return row.label;
    }
    return fallback;
}

QString translated(const char* englishText)
{
    // Every application's detail rows repeat these titles: one buffer each.
    return sharedText(QCoreApplication::translate("Uninstall", englishText));
}

// The title of a detail row, what the path is to the application: the English key, which the
// window translates in the "Uninstall" context when it shows it.
QString componentTitle(const QString& path, const InstalledApplication& application, bool isAppBundle)
{
    if (isAppBundle) {
        return application.installSource == setappSource
                   ? QStringLiteral(QT_TRANSLATE_NOOP("Uninstall", "Application Bundle · Managed by Setapp"))
                   : QStringLiteral(QT_TRANSLATE_NOOP("Uninstall", "Application Bundle"));
    }
    if (application.companionPaths.count(path) > 0)
        return QStringLiteral(QT_TRANSLATE_NOOP("Uninstall", "Application Support Folder"));
    if (application.managedPaths.count(path) > 0)
        return QStringLiteral(QT_TRANSLATE_NOOP("Uninstall", "Homebrew Cask Installation"));
    return relatedItemKindTitle(path);
}

// A rule of an Uninstall Apps row: nothing scan-time about it.
CleanRule uninstallRule(const QString& name, const QString& path, const QString& iconName, NamedColor color,
                        CleanType cleanType, const QString& note, bool isCheckboxHidden)
{
    CleanRule rule = makeCleanRule(name, path, iconName, color, std::move(cleanType), note, ScanMode::uninstallApps);
    rule.isCheckboxHidden = isCheckboxHidden;
    return rule;
}

// The row fields shared by the application row and its details; sizes wait for measuring.
CategoryItem uninstallRow(CleanRule rule, const QString& description)
{
    CategoryItem item = makeRuleRow(std::move(rule));
    item.description = description;
    return item;
}

} // namespace

QString relatedItemKindTitle(const QString& path)
{
    return QString::fromUtf8(labelForPath(kindTitles, path, QT_TRANSLATE_NOOP("Uninstall", "Related App Data")));
}

QString relatedItemSymbolName(const QString& path)
{
    return QString::fromLatin1(labelForPath(symbolNames, path, "folder.fill"));
}

CategoryItem makeUninstallComponentItem(const QString& path, const InstalledApplication& application,
                                        bool isAppBundle)
{
    const QString title = componentTitle(path, application, isAppBundle);
    const QString symbol = isAppBundle ? applicationSymbol : relatedItemSymbolName(path);
    const NamedColor color = isAppBundle ? NamedColor::indigo : NamedColor::secondary;
    CleanRule rule = uninstallRule(lastPathComponent(path), path, symbol, color, clean::None{}, title, true);
    CategoryItem item = uninstallRow(std::move(rule), title);
    item.isSelected = false;
    item.isDisplayOnly = true;
    item.finderPath = path;
    item.isSelectionDetail = true;
    item.isRequiredSelectionDetail = isAppBundle;
    return item;
}

CategoryItem makeUninstallItem(const InstalledApplication& application, const QStringList& relatedPaths)
{
    const QStringList paths = QStringList{application.path} + relatedPaths;
    const QString identifier = application.bundleIdentifier
                                   ? *application.bundleIdentifier
                                   : translated(QT_TRANSLATE_NOOP("Uninstall", "No Bundle Identifier"));
    // Both values go in at once, so a "%2" inside the identifier stays text.
    const QString note = translated(QT_TRANSLATE_NOOP("Uninstall", "%1 · App + %2 related items"))
                             .arg(identifier, QString::number(relatedPaths.size()));

    std::vector<CategoryItem> children;
    children.reserve(std::size_t(paths.size()));
    for (const QString& path : paths)
        children.push_back(makeUninstallComponentItem(path, application, path == application.path));

    CleanRule rule = uninstallRule(application.name, application.path, applicationSymbol, NamedColor::indigo,
                                   clean::TrashPaths{paths}, note, false);
    CategoryItem item = uninstallRow(std::move(rule), note);
    item.children = std::move(children);
    item.isSelected = true;
    item.isDisplayOnly = false;
    item.finderPath = application.path;
    item.displayPath = application.name;
    item.isAtomicSelection = true;
    return item;
}

} // namespace sw
