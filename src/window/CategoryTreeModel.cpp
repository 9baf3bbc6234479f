/*
 * Implements the list pane's tree model over the session's shared visible rows. A session change
 * signal only schedules a queued sync, and repeated changes before it runs fold into that one
 * call. The sync either adopts ready rows, resetting when they differ and repainting when they are
 * equal, or just repaints so that ticks and flags are read again from the session. Rows prepared
 * in the background arrive through visibleRowsReady and are taken only if the revision moved. A
 * Node tree mirrors the CategoryItem tree with parent pointers and row numbers, and each
 * QModelIndex carries its Node's address, so nodes are rebuilt only inside a model reset.
 */
#include "window/CategoryTreeModel.h"

#include "platform/desktop/AppIcons.h"
#include "platform/desktop/Colors.h"
#include "window/RowPresentation.h"
#include "window/ScanModeSession.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace sw {

namespace {

// Translates in the ModeListPane context, so the header titles use that pane's translations.
QString paneText(const char* text)
{
    return QCoreApplication::translate("ModeListPane", text);
}

QStringList menuTitles(const CategoryItem& item, const ScanModeSession& session)
{
    // The clean title, when offered, comes before the reveal title; a row with neither gives an
    // empty list.
    QStringList titles;
    if (offersClean(item, session))
        titles.append(cleanMenuTitle(item));
    if (!item.revealPaths().isEmpty())
        titles.append(revealMenuTitle());
    return titles;
}

} // namespace

CategoryTreeModel::CategoryTreeModel(ScanModeSession* session, QObject* parent)
    : QAbstractItemModel(parent), m_session(session), m_rows(shareRows({}))
{
    // Without a session the model stays empty, on the shared empty list set in the initializer.
    if (m_session) {
        connect(m_session, &ScanModeSession::changed, this, &CategoryTreeModel::scheduleSync);
        connect(m_session, &ScanModeSession::visibleRowsReady, this, &CategoryTreeModel::takeReadyRows);
        // Starts from the rows the session has now and records their revision, so later syncs can
        // tell whether newer rows are due.
        m_rows = m_session->visibleRows();
        m_revision = m_session->visibleRowsRevision();
        rebuildNodes();
    }
    // When an icon finishes loading, only the Path cell of each top-level atomic-selection row
    // whose pathDescription matches is redrawn, for its decoration.
    connect(&AppIcons::instance(), &AppIcons::iconLoaded, this, [this](const QString& path) {
        for (const Node& top : m_nodes) {
            if (top.item->isAtomicSelection && top.item->pathDescription == path) {
                const QModelIndex cell = createIndex(top.row, pathColumn, &top);
                emit dataChanged(cell, cell, {Qt::DecorationRole});
            }
        }
    });
}

CategoryTreeModel::~CategoryTreeModel() = default;

void CategoryTreeModel::scheduleSync()
{
    // Coalesces bursts of changed(): three changes in one event-loop turn queue a single sync().
    if (m_syncPending)
        return;
    m_syncPending = true;
    QMetaObject::invokeMethod(this, &CategoryTreeModel::sync, Qt::QueuedConnection);
}

bool CategoryTreeModel::showsCurrentRows() const
{
    return !m_syncPending && (!m_session || m_session->visibleRowsRevision() == m_revision);
}

void CategoryTreeModel::syncNow()
{
    // Same test as showsCurrentRows(): nothing pending and the same revision means the current
    // rows are already shown.
    if (!m_syncPending && (!m_session || m_session->visibleRowsRevision() == m_revision))
        return;
    m_syncPending = false;
    // Takes the session's rows directly rather than waiting for a work item; takeRows only
    // repaints if they equal the current ones.
    if (m_session)
        takeRows(m_session->visibleRows(), m_session->visibleRowsRevision());
}

void CategoryTreeModel::sync()
{
    // A syncNow() that ran first has already cleared the flag, which makes this queued call a
    // no-op.
    if (!m_syncPending)
        return;
    m_syncPending = false;
    if (!m_session)
        return;
    if (m_session->visibleRowsRevision() != m_revision) {
        // readyVisibleRows() may give null while rows are still being prepared; those rows later
        // come in through visibleRowsReady and takeReadyRows().
        m_session->prepareVisibleRows();
        if (SharedRows rows = m_session->readyVisibleRows()) {
            takeRows(std::move(rows), m_session->visibleRowsRevision());
            return;
        }
    }
    // Same rows (or new ones still on their way): ticks or flags changed.
    repaintAll();
}

void CategoryTreeModel::takeReadyRows()
{
    // Ignores a delivery for a revision already shown, for example when sync() took those rows
    // first.
    if (!m_session || m_session->visibleRowsRevision() == m_revision)
        return;
    if (SharedRows rows = m_session->readyVisibleRows())
        takeRows(std::move(rows), m_session->visibleRowsRevision());
}

void CategoryTreeModel::takeRows(SharedRows rows, qint64 revision)
{
    // The revision is recorded even when the rows compare equal, so later syncs stop treating them
    // as new.
    m_revision = revision;
    // Comparing a large list would cost more than the reset it might save.
    const bool same = rows == m_rows
        || (approximateRowCount(*rows) <= smallListRowLimit && approximateRowCount(*m_rows) <= smallListRowLimit
            && *rows == *m_rows);
    if (same) {
        repaintAll();
        return;
    }
    // Nodes point into m_rows, so replacing the rows and rebuilding the nodes between begin and
    // end of the reset keeps views from using indexes to freed nodes.
    beginResetModel();
    m_rows = std::move(rows);
    rebuildNodes();
    endResetModel();
}

void CategoryTreeModel::repaintAll()
{
    // Every visible cell is drawn again.
    if (!m_nodes.empty())
        emit dataChanged(index(0, 0), index(int(m_nodes.size()) - 1, columnCount_ - 1));
}

void CategoryTreeModel::rebuildNodes()
{
    // Each level's vector is sized before its nodes are filled and is not resized afterwards, so
    // the addresses passed down as parent pointers stay valid.
    std::function<void(const std::vector<CategoryItem>&, const Node*, std::vector<Node>&)> build =
        [&build](const std::vector<CategoryItem>& items, const Node* parent, std::vector<Node>& into) {
            into.clear();
            into.resize(items.size());
            for (std::size_t position = 0; position < items.size(); ++position) {
                Node& node = into[position];
                node.item = &items[position];
                node.parent = parent;
                node.row = int(position);
                if (items[position].children)
                    build(*items[position].children, &node, node.children);
            }
        };
    build(*m_rows, nullptr, m_nodes);
}

const CategoryTreeModel::Node* CategoryTreeModel::node(const QModelIndex& index) const
{
    // Every index made here stores its Node's address as the internal pointer, valid until the
    // next reset.
    return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : nullptr;
}

const std::vector<CategoryTreeModel::Node>& CategoryTreeModel::childNodes(const QModelIndex& parent) const
{
    // The invalid root index maps to the top-level nodes.
    const Node* parentNode = node(parent);
    return parentNode ? parentNode->children : m_nodes;
}

const CategoryItem* CategoryTreeModel::row(const QModelIndex& index) const
{
    const Node* found = node(index);
    return found ? found->item : nullptr;
}

QModelIndex CategoryTreeModel::indexOf(const QUuid& id, int column) const
{
    // Depth first with a parent before its children, so if ids repeat the first match in that
    // order wins.
    std::function<const Node*(const std::vector<Node>&)> find = [&](const std::vector<Node>& nodes) -> const Node* {
        for (const Node& candidate : nodes) {
            if (candidate.item->id == id)
                return &candidate;
            if (const Node* below = find(candidate.children))
                return below;
        }
        return nullptr;
    };
    const Node* found = find(m_nodes);
    return found ? createIndex(found->row, column, found) : QModelIndex();
}

void CategoryTreeModel::forEachParentRow(const std::function<void(const QModelIndex&, const QUuid&)>& visit) const
{
    std::function<void(const std::vector<Node>&)> walk = [&](const std::vector<Node>& nodes) {
        for (const Node& candidate : nodes) {
            // Leaf rows are skipped; only rows with children are visited.
            if (candidate.children.empty())
                continue;
            // Indexes are given in the Path column, the only column that acts as a parent.
            visit(createIndex(candidate.row, pathColumn, &candidate), candidate.item->id);
            walk(candidate.children);
        }
    };
    walk(m_nodes);
}

QModelIndex CategoryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only Path-column indexes have children; any other parent column yields no index, matching
    // rowCount().
    if (column < 0 || column >= columnCount_ || (parent.isValid() && parent.column() != pathColumn))
        return {};
    const std::vector<Node>& nodes = childNodes(parent);
    if (row < 0 || row >= int(nodes.size()))
        return {};
    return createIndex(row, column, &nodes[std::size_t(row)]);
}

QModelIndex CategoryTreeModel::parent(const QModelIndex& child) const
{
    const Node* childNode = node(child);
    if (!childNode || !childNode->parent)
        return {};
    return createIndex(childNode->parent->row, pathColumn, childNode->parent);
}

int CategoryTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != pathColumn)
        return 0;
    return int(childNodes(parent).size());
}

int CategoryTreeModel::columnCount(const QModelIndex&) const
{
    return columnCount_;
}

bool CategoryTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags CategoryTreeModel::flags(const QModelIndex& index) const
{
    const Node* found = node(index);
    if (!found)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Tells views that a leaf can never be expanded, so they need not ask for its children.
    if (found->children.empty())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant CategoryTreeModel::displayData(const CategoryItem& item, int column) const
{
    switch (column) {
    case pathColumn:
        return rowPathText(item);
    case noteColumn:
        return rowNoteText(item);
    case sizeColumn:
        return rowSizeText(item);
    default:
        return {};
    }
}

QVariant CategoryTreeModel::toolTipData(const CategoryItem& item, int column) const
{
    if (column == noteColumn) {
        const QString note = rowNoteText(item);
        // An empty note gives no tooltip rather than an empty one.
        return note.isEmpty() ? QVariant() : QVariant(note);
    }
    return {};
}

QVariant CategoryTreeModel::decorationData(const CategoryItem& item, int column) const
{
    // Only application rows in the Path column get an icon, looked up by pathDescription.
    if (column != pathColumn || rowKind(item) != RowKind::application)
        return {};
    return AppIcons::instance().icon(item.pathDescription);
}

QVariant CategoryTreeModel::data(const QModelIndex& index, int role) const
{
    const CategoryItem* item = row(index);
    // The QPointer turns null once the session is destroyed; from then on every role is empty.
    if (!item || !m_session)
        return {};
    const ScanModeSession& session = *m_session;
    switch (role) {
    case Qt::DisplayRole:
        return displayData(*item, index.column());
    case Qt::ToolTipRole:
        return toolTipData(*item, index.column());
    case Qt::DecorationRole:
        return decorationData(*item, index.column());
    case RowKindRole:
        return int(rowKind(*item));
    case HasCheckboxRole:
        return hasCheckbox(rowKind(*item));
    case CheckboxStateRole:
        return int(selectionState(*item, session));
    case CheckboxEnabledRole:
        // The enabled flag is false wherever there is no checkbox at all.
        return hasCheckbox(rowKind(*item)) && isCheckboxEnabled(*item, session);
    case CheckboxHelpRole:
        return checkboxHelp(*item);
    case SymbolNameRole:
        return rowSymbol(*item).name;
    case SymbolColorRole:
        return Colors::named(rowSymbol(*item).color);
    case SpinnerRole:
        return showsSizeSpinner(*item, session);
    case RevealPathsRole:
        return item->revealPaths();
    case RawSizeRole:
        return item->sizeBytes;
    case RowIdRole:
        return item->id;
    case MenuTitlesRole:
        return menuTitles(*item, session);
    default:
        return {};
    }
}

QVariant CategoryTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case pathColumn:
            return paneText("Path");
        case noteColumn:
            return paneText("Note");
        case sizeColumn:
            return paneText("Size");
        default:
            return QString();
        }
    }
    // Clicking the Path or Size header first sorts ascending; other columns use the view's
    // default.
    if (role == Qt::InitialSortOrderRole && (section == pathColumn || section == sizeColumn))
        return int(Qt::AscendingOrder);
    return {};
}

} // namespace sw
