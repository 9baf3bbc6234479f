/*
 * Decides, from a CategoryItem and its session, how a row of a list pane looks: its kind,
 * checkbox, symbol, cell texts and menu titles. rowKind is the root decision: hasCheckbox,
 * isCheckboxEnabled, checkboxHelp and rowSymbol all branch on its result, so reordering its tests
 * changes all of them. Pane texts are translated under one context; row notes and descriptions by
 * trying several contexts in turn.
 */
#include "window/RowPresentation.h"

#include "platform/desktop/Symbols.h"
#include "scan/ByteCountText.h"
#include "window/ScanModeSession.h"

#include <QCoreApplication>

namespace sw {

namespace {

const char* const translationContext = "ModeListPane";

QString paneText(const char* text)
{
    return QCoreApplication::translate(translationContext, text);
}

// Notes and descriptions are English keys declared in the folders that build the rows.
QString translatedRowText(const QString& key)
{
    // Takes the first context whose translation differs from the key; a key no context translates
    // comes back unchanged. A note translated only under "Uninstall" is first looked up, without
    // result, in "Rules" and "DeepAnalysis".
    const QByteArray utf8 = key.toUtf8();
    for (const char* context : {"Rules", "DeepAnalysis", "Uninstall"}) {
        const QString translated = QCoreApplication::translate(context, utf8.constData());
        if (translated != key)
            return translated;
    }
    return key;
}

} // namespace

RowKind rowKind(const CategoryItem& row)
{
    // Order decides overlapping flags: an application row with children is still an application,
    // and a row with children that is display-only is still a group.
    if (row.isAtomicSelection)
        return RowKind::application;
    if (row.isSelectionDetail)
        return RowKind::detail;
    if (row.hasChildren())
        return RowKind::group;
    if (row.isDisplayOnly || row.rule->isCheckboxHidden)
        return RowKind::displayOnly;
    return RowKind::leaf;
}

bool hasCheckbox(RowKind kind)
{
    return kind == RowKind::application || kind == RowKind::detail || kind == RowKind::leaf;
}

bool isCheckboxEnabled(const CategoryItem& row, const ScanModeSession& session)
{
    // A busy session disables every checkbox before the row's kind is looked at.
    if (session.isBusy())
        return false;
    switch (rowKind(row)) {
    case RowKind::application:
    case RowKind::leaf:
        return isSelectable(row, session);
    case RowKind::detail:
        return !row.isRequiredSelectionDetail;
    case RowKind::group:
    case RowKind::displayOnly:
        return false;
    }
    // Reached only by a value outside the enumerators.
    return false;
}

QString checkboxHelp(const CategoryItem& row)
{
    if (rowKind(row) != RowKind::detail)
        return {};
    return row.isRequiredSelectionDetail ? paneText("The application bundle is required.")
                                         : paneText("Include this related file in the uninstall plan.");
}

RowSymbol rowSymbol(const CategoryItem& row)
{
    switch (rowKind(row)) {
    case RowKind::detail:
    case RowKind::displayOnly:
        return {row.iconName, row.iconColor};
    case RowKind::group:
        // Only groups fall back to the blue folder; details and display-only rows pass on their
        // icon name unchecked.
        if (Symbols::hasSymbol(row.iconName))
            return {row.iconName, row.iconColor};
        return {QStringLiteral("folder.fill"), NamedColor::blue};
    case RowKind::application:
    case RowKind::leaf:
        break;
    }
    return {};
}

QString rowPathText(const CategoryItem& row)
{
    // The display path wins when set; otherwise the path description is used.
    return shownName(row.displayPath.value_or(row.pathDescription));
}

QString rowNoteText(const CategoryItem& row)
{
    // A description may name what it found on disk ("Vector Forge · User Data").
    if (row.description)
        return shownName(translatedRowText(*row.description));
    if (row.rule->note)
        return shownName(translatedRowText(*row.rule->note));
    return {};
}

bool showsSizeSpinner(const CategoryItem& row, const ScanModeSession& session)
{
    // The spinner shows only while the size text is empty and the session is scanning or loading
    // details. Once both stop, a row without a size shows an empty cell.
    return row.sizeString.isEmpty() && (session.isLoadingDetails() || session.isScanning());
}

bool isDiagnosticLogsRow(const CategoryItem& row)
{
    return std::holds_alternative<clean::EraseDiagnosticLogs>(row.rule->cleanType);
}

QString rowSizeText(const CategoryItem& row)
{
    // This row formats its byte count, so a size of 0 still shows text rather than an empty cell.
    return isDiagnosticLogsRow(row) ? formatByteCount(row.sizeBytes) : row.sizeString;
}

bool offersClean(const CategoryItem& row, const ScanModeSession& session)
{
    // The `>= 1` test keeps Clean off rows with zero or negative sizes.
    return session.mode() == ScanMode::safeCleanup && !session.isBusy() && !row.isDisplayOnly &&
           !row.rule->isCheckboxHidden && row.sizeBytes >= 1;
}

QString escapedMnemonics(QString text)
{
    // "A & B" becomes "A && B".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString cleanMenuTitle(const CategoryItem& row)
{
    const QString name = isDiagnosticLogsRow(row) ? paneText("System Diagnostic Logs") : row.name;
    // The whole formatted title is escaped, so an "&" in the row name and one in the translation
    // are both doubled.
    return escapedMnemonics(paneText("Clean \"%1\"").arg(shownName(name)));
}

QString revealMenuTitle()
{
    return paneText("Reveal in Finder");
}

} // namespace sw
