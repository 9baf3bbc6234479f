#pragma once

#include "scan/CategoryItem.h"
#include "platform/desktop/PlainText.h"
#include "scan/NamedColor.h"

#include <QString>

namespace sw {

class ScanModeSession;

// How a row of a list pane looks and what it offers, decided from the row and its session.
// Plain functions; main thread (they read the session).

// The kinds of rows, decided in this order: an application row (isAtomicSelection), a detail of
// an application (isSelectionDetail), a group (at least one child), a display-only row
// (isDisplayOnly or a rule without a tick box), any other row (a leaf).
enum class RowKind { application, detail, group, displayOnly, leaf };

RowKind rowKind(const CategoryItem& row);

// Whether the row's Path cell shows a checkbox (applications, details and leaves).
bool hasCheckbox(RowKind kind);

// Whether the row's checkbox takes clicks: never while the session is busy; a detail unless it is
// the required application bundle; an application or a leaf when it is selectable.
bool isCheckboxEnabled(const CategoryItem& row, const ScanModeSession& session);

// The help of a detail row's checkbox ("The application bundle is required." for the bundle);
// empty for other rows.
QString checkboxHelp(const CategoryItem& row);

// The symbol a row shows in front of its path: details and display-only rows their own symbol,
// groups theirs when the platform knows it and a blue "folder.fill" otherwise; applications
// (which show the application's icon) and leaves none (empty name).
struct RowSymbol {
    QString name;
    NamedColor color = NamedColor::blue;
};
RowSymbol rowSymbol(const CategoryItem& row);

// The text of the Path cell: the display path when the row has one, else its path, with its
// bidirectional control characters shown (shownName).
QString rowPathText(const CategoryItem& row);

// The text of the Note cell: the row's description, else its rule's note, translated, with its
// bidirectional control characters shown (shownName); else empty.
QString rowNoteText(const CategoryItem& row);

// Whether the Size cell shows the progress indicator: the row has no size text yet and the
// session scans or loads details.
bool showsSizeSpinner(const CategoryItem& row, const ScanModeSession& session);

// The text of the Size cell: for the System Diagnostic Logs row (an erase of the diagnostic logs)
// the byte-count text of its size, "0 KB" included; for every other row its size text, which
// may be empty.
QString rowSizeText(const CategoryItem& row);

// Whether the row's context menu offers Clean: only in Safe Cleanup, while the session is not
// busy, for a row that is not display-only, whose rule has a tick box and whose size is at least
// one byte.
bool offersClean(const CategoryItem& row, const ScanModeSession& session);

// The title of the Clean item: Clean "name", where the System Diagnostic Logs row is named by
// its translated title. "&" is doubled so that the menu shows it.
QString cleanMenuTitle(const CategoryItem& row);

// The title of the Reveal item.
QString revealMenuTitle();

// Whether the row's rule erases the system diagnostic logs.
bool isDiagnosticLogsRow(const CategoryItem& row);

// `text` with every "&" doubled, for menu and button titles that would take it as a mnemonic.
QString escapedMnemonics(QString text);

} // namespace sw
