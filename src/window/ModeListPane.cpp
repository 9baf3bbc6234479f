/*
 * Shows one session's rows in a tree view. Checkbox clicks, Space and context-menu actions go to
 * the session or out as signals, and header clicks map to the session's sort order, whose first
 * key the header shows back. Across model resets, rememberViewState and then restoreViewState keep
 * the expanded rows, the current row and the scroll positions, all by row ID. The Note column is
 * sized to its content until the user resizes it. Spinners in the size column animate while the
 * session scans or loads details, and the viewport shows a centred line when the list has nothing
 * to show.
 */
#include "window/ModeListPane.h"

#include "ownership/InstalledAppIndex.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/desktop/Colors.h"
#include "platform/desktop/HeaderSectionLimits.h"
#include "window/CategoryTreeModel.h"
#include "window/RowDelegate.h"
#include "window/RowPresentation.h"
#include "window/ScanModeSession.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace sw {

namespace {

// One spinner phase per 80 ms, about twelve steps a second.
constexpr int spinnerStepMilliseconds = 80;

// Only the path and size columns map to a sort key; the other columns give nullopt.
std::optional<RowSortKey> sortKeyOf(int section)
{
    if (section == CategoryTreeModel::pathColumn)
        return RowSortKey::pathDescription;
    if (section == CategoryTreeModel::sizeColumn)
        return RowSortKey::sizeBytes;
    return std::nullopt;
}

int sectionOf(RowSortKey key)
{
    // Every key other than pathDescription maps to the size column.
    return key == RowSortKey::pathDescription ? CategoryTreeModel::pathColumn : CategoryTreeModel::sizeColumn;
}

} // namespace

ModeListPane::ModeListPane(ScanModeSession* session, QWidget* parent)
    : QTreeView(parent), m_session(session), m_model(new CategoryTreeModel(session, this)),
      m_delegate(new RowDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setUpHeader();

    connect(m_delegate, &RowDelegate::checkboxClicked, this, &ModeListPane::toggleCheckbox);
    connect(m_delegate, &RowDelegate::revealClicked, this, &ModeListPane::reveal);
    connect(this, &QWidget::customContextMenuRequested, this, &ModeListPane::showContextMenu);
    // Expanded rows are kept by ID, not index, so the set survives model resets.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const CategoryItem* row = m_model->row(index))
            m_expandedIDs.insert(row->id);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // While restoring, collapse signals leave the remembered set alone.
        if (m_restoring)
            return;
        if (const CategoryItem* row = m_model->row(index))
            m_expandedIDs.remove(row->id);
    });
    connect(this, &QTreeView::expanded, this, &ModeListPane::measureNotes);
    connect(this, &QTreeView::collapsed, this, &ModeListPane::measureNotes);
    connect(header(), &QHeaderView::sectionResized, this, [this](int section) {
        // A Note resize not made by fitNoteColumn counts as manual and stops all later automatic
        // fitting.
        if (section == CategoryTreeModel::noteColumn && !m_fittingNote)
            m_noteWidthByHand = true;
    });
    // Order matters: state is saved before the reset and restored after it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &ModeListPane::rememberViewState);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ModeListPane::restoreViewState);
    // Without a session the pane neither sorts, ticks nor offers menus.
    if (m_session)
        connect(m_session, &ScanModeSession::changed, this, &ModeListPane::sessionChanged);
    m_spinnerTimer.setInterval(spinnerStepMilliseconds);
    connect(&m_spinnerTimer, &QTimer::timeout, this, &ModeListPane::advanceSpinners);
    showSortIndicatorOfSession();
}

ModeListPane::~ModeListPane() = default;

void ModeListPane::setUpHeader()
{
    QHeaderView* heading = header();
    heading->setStretchLastSection(false);
    heading->setSectionsMovable(false);
    heading->setSectionsClickable(true);
    heading->setSortIndicatorShown(true);
    // The reveal column's minimum is the smallest size any section may take.
    heading->setMinimumSectionSize(revealWidths.minimum);
    heading->setSectionResizeMode(CategoryTreeModel::pathColumn, QHeaderView::Stretch);
    auto* limits = new HeaderSectionLimits(heading);
    // Note, size and reveal are user-resizable within their own limits, while the path column
    // stretches to take the rest.
    for (const auto& [section, widths] : {std::pair{int(CategoryTreeModel::noteColumn), noteWidths},
                                          std::pair{int(CategoryTreeModel::sizeColumn), sizeWidths},
                                          std::pair{int(CategoryTreeModel::revealColumn), revealWidths}}) {
        heading->setSectionResizeMode(section, QHeaderView::Interactive);
        limits->limit(section, widths);
    }
    connect(heading, &QHeaderView::sortIndicatorChanged, this, &ModeListPane::applySortIndicatorChange);
}

void ModeListPane::applySortIndicatorChange(int section, Qt::SortOrder order)
{
    // m_adjustingHeader is set while the pane itself moves the indicator, so that change is not
    // written back to the session.
    if (m_adjustingHeader || !m_session)
        return;
    const std::optional<RowSortKey> key = sortKeyOf(section);
    if (!key) {
        // Note and the reveal column do not sort: the heading keeps showing the session's order.
        showSortIndicatorOfSession();
        return;
    }
    // The clicked column decides first; the earlier comparators of other columns break ties.
    RowSortOrder sortOrder{RowComparator{*key, order == Qt::AscendingOrder}};
    // For example, the order [size descending, path ascending] with path clicked descending
    // becomes [path descending, size descending].
    for (const RowComparator& earlier : m_session->sortOrder()) {
        if (earlier.key != *key)
            sortOrder.append(earlier);
    }
    m_session->setSortOrder(sortOrder);
}

void ModeListPane::showSortIndicatorOfSession()
{
    // With no sort order, the indicator is left as it is.
    if (!m_session || m_session->sortOrder().isEmpty())
        return;
    const RowComparator& first = m_session->sortOrder().first();
    const int section = sectionOf(first.key);
    const Qt::SortOrder order = first.ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    // Setting the same indicator again is skipped.
    if (header()->sortIndicatorSection() == section && header()->sortIndicatorOrder() == order)
        return;
    m_adjustingHeader = true;
    header()->setSortIndicator(section, order);
    m_adjustingHeader = false;
}

void ModeListPane::sessionChanged()
{
    showSortIndicatorOfSession();
    updateSpinnerTimer();
    // The empty list's line follows the session's state, which may change without the rows.
    viewport()->update();
}

void ModeListPane::rememberViewState()
{
    m_savedVerticalScroll = verticalScrollBar()->value();
    m_savedHorizontalScroll = horizontalScrollBar()->value();
    // The current row is kept by ID, along with whether it was also selected.
    const CategoryItem* current = m_model->row(currentIndex());
    m_currentRowID = current ? current->id : QUuid();
    m_currentRowSelected = current && selectionModel()->isSelected(currentIndex());
}

void ModeListPane::restoreViewState()
{
    m_restoring = true;
    if (!m_expandedIDs.isEmpty()) {
        // Only parent rows whose IDs were remembered are expanded again.
        m_model->forEachParentRow([this](const QModelIndex& index, const QUuid& id) {
            if (m_expandedIDs.contains(id))
                expand(index);
        });
    }
    if (!m_currentRowID.isNull()) {
        const QModelIndex current = m_model->indexOf(m_currentRowID);
        if (current.isValid()) {
            // A row that was selected becomes selected again; otherwise only the current index
            // moves.
            const auto flags = m_currentRowSelected ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                    : QItemSelectionModel::NoUpdate;
            selectionModel()->setCurrentIndex(current, flags);
        }
    }
    // Zero on both axes needs no forced layout.
    if (m_savedVerticalScroll > 0 || m_savedHorizontalScroll > 0) {
        // The scroll range is known only once the new rows are laid out.
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(m_savedVerticalScroll);
        horizontalScrollBar()->setValue(m_savedHorizontalScroll);
    }
    m_restoring = false;
    measureNotes();
}

void ModeListPane::measureNotes()
{
    // Restoring the view expands row after row; it measures once when it is done.
    if (m_noteWidthByHand || m_restoring)
        return;
    // Width the Note column's contents want across the rows now in the view.
    m_noteContentWidth = sizeHintForColumn(CategoryTreeModel::noteColumn);
    fitNoteColumn();
}

void ModeListPane::fitNoteColumn()
{
    if (m_noteWidthByHand)
        return;
    const QHeaderView* heading = header();
    // Width left for Note after size and reveal. For example, a viewport of 800 with size at 100
    // and reveal at 40 leaves 660, so at most 330 before the limits apply.
    const int shared = viewport()->width() - heading->sectionSize(CategoryTreeModel::sizeColumn)
        - heading->sectionSize(CategoryTreeModel::revealColumn);
    // std::max makes widest at least the minimum, which keeps the clamp below valid.
    const int widest = std::max(noteWidths.minimum, std::min(noteWidths.maximum, shared / 2));
    // Without a Note to show the column keeps its ideal width.
    const int wanted = m_noteContentWidth > 0 ? m_noteContentWidth : noteWidths.ideal;
    const int width = std::clamp(wanted, noteWidths.minimum, widest);
    if (width == heading->sectionSize(CategoryTreeModel::noteColumn))
        return;
    // Marks the resize as automatic for the sectionResized handler.
    m_fittingNote = true;
    header()->resizeSection(CategoryTreeModel::noteColumn, width);
    m_fittingNote = false;
}

QModelIndex ModeListPane::indexOfRow(const QUuid& id) const
{
    // The model is brought up to date with the session before the ID is looked up.
    m_model->syncNow();
    return m_model->indexOf(id);
}

QRect ModeListPane::checkboxRect(const QModelIndex& index) const
{
    // Rectangles are in viewport coordinates, taken from the path or reveal cell of the same row.
    const QModelIndex cell = index.siblingAtColumn(CategoryTreeModel::pathColumn);
    return RowDelegate::checkboxRect(visualRect(cell), cell);
}

QRect ModeListPane::revealButtonRect(const QModelIndex& index) const
{
    const QModelIndex cell = index.siblingAtColumn(CategoryTreeModel::revealColumn);
    return RowDelegate::revealButtonRect(visualRect(cell), cell);
}

void ModeListPane::toggleCheckbox(const QModelIndex& index)
{
    const CategoryItem* row = m_model->row(index);
    // Rows whose checkbox is disabled, and a missing session, are ignored.
    if (!row || !m_session || !isCheckboxEnabled(*row, *m_session))
        return;
    toggleSelection(*row, *m_session);
}

void ModeListPane::keyPressEvent(QKeyEvent* event)
{
    // Space ticks and unticks the current row as a click on its checkbox does; rows without one
    // keep the list's own handling.
    const bool plainSpace = event->key() == Qt::Key_Space
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plainSpace) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.data(CategoryTreeModel::HasCheckboxRole).toBool()) {
            toggleCheckbox(current);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

QString ModeListPane::emptyListText() const
{
    // Rows there are, the search shows none of them.
    if (m_session && !m_session->searchText().isEmpty() && !m_session->categories().empty() && m_model->rowCount() == 0)
        return tr("No matches");
    // The other text exists only in Uninstall Apps, after a load, when not busy and with no
    // categories.
    if (!m_session || m_session->mode() != ScanMode::uninstallApps || !m_session->hasLoaded() || m_session->isBusy()
        || !m_session->categories().empty())
        return {};
    // A scan that failed never read the folders: it cannot say they are empty.
    if (const std::optional<QString>& failure = m_session->scanFailure())
        return endingInOneFullStop(tr("The applications could not be listed: %1").arg(shownName(*failure)));
    QStringList folders;
    // Each application root, with the home folder shortened to a tilde, joined with " or ".
    for (const QString& folder : userApplicationRoots())
        folders.append(shownName(abbreviatingWithTilde(folder, Context::home())));
    return tr("No applications in %1.").arg(folders.join(tr(" or ")));
}

void ModeListPane::paintEvent(QPaintEvent* event)
{
    // The base paint runs first, so the text is drawn over the empty view.
    QTreeView::paintEvent(event);
    const QString text = emptyListText();
    if (text.isEmpty())
        return;
    QPainter painter(viewport());
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Colors::readableSecondary(palette()));
    const QRect area = viewport()->rect().adjusted(20, 0, -20, 0);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

void ModeListPane::reveal(const QModelIndex& index)
{
    const CategoryItem* row = m_model->row(index);
    if (!row)
        return;
    const QStringList paths = row->revealPaths();
    // A row with no paths emits nothing.
    if (!paths.isEmpty())
        emit revealRequested(paths);
}

std::unique_ptr<QMenu> ModeListPane::makeContextMenu(const QModelIndex& index)
{
    const CategoryItem* found = m_model->row(index);
    if (!found || !m_session)
        return nullptr;
    // The row is copied so that the clean action holds its own value rather than a pointer into
    // the model.
    const CategoryItem row = *found;
    // No parent: the caller's pointer is the menu's one owner (showContextMenu hands it over).
    auto menu = std::make_unique<QMenu>();
    if (offersClean(row, *m_session)) {
        // The QPointer turns null if the session is destroyed while the menu is open.
        QPointer<ScanModeSession> session = m_session;
        menu->addAction(cleanMenuTitle(row), this, [this, session, row] {
            // The session may have turned busy while the menu was open.
            if (session && !session->isBusy())
                emit cleanRequested(row);
        });
    }
    const QStringList paths = row.revealPaths();
    if (!paths.isEmpty())
        menu->addAction(revealMenuTitle(), this, [this, paths] { emit revealRequested(paths); });
    // An empty menu is never shown.
    if (menu->actions().isEmpty())
        return nullptr;
    return menu;
}

void ModeListPane::showContextMenu(const QPoint& position)
{
    const QModelIndex index = indexAt(position);
    std::unique_ptr<QMenu> menu = makeContextMenu(index);
    if (!menu)
        return;
    // From here the pane owns the menu, which deletes itself once closed.
    QMenu* shown = menu.release();
    // Passing the menu's own window flags keeps it a popup; setParent alone would reset them.
    shown->setParent(this, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(viewport()->mapToGlobal(position));
}

void ModeListPane::updateSpinnerTimer()
{
    // The timer runs only while the pane is visible and its session is scanning or loading
    // details.
    const bool spinning = m_session && (m_session->isScanning() || m_session->isLoadingDetails()) && isVisible();
    if (spinning && !m_spinnerTimer.isActive())
        m_spinnerTimer.start();
    else if (!spinning && m_spinnerTimer.isActive())
        m_spinnerTimer.stop();
}

void ModeListPane::advanceSpinners()
{
    m_delegate->setSpinnerPhase(++m_spinnerPhase);
    // Only the size column's strip is repainted each step.
    const int left = columnViewportPosition(CategoryTreeModel::sizeColumn);
    viewport()->update(QRect(left, 0, columnWidth(CategoryTreeModel::sizeColumn), viewport()->height()));
}

void ModeListPane::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // A new viewport width changes the room the Note column may take.
    fitNoteColumn();
}

void ModeListPane::showEvent(QShowEvent* event)
{
    QTreeView::showEvent(event);
    updateSpinnerTimer();
    // A pane hidden while its rows came measured none.
    measureNotes();
}

void ModeListPane::hideEvent(QHideEvent* event)
{
    QTreeView::hideEvent(event);
    // Checked again so that the timer does not run for a hidden pane.
    updateSpinnerTimer();
}

} // namespace sw
