/*
 * Holds the confirmation rows and the explanation text as a flat, non-editable table model. The
 * view takes note and size texts, path tooltips, colours and fonts from data, and draws path and
 * reveal cells itself. toggle flips one row's tick and reports it both as dataChanged over the
 * whole row and as rowsChanged; the panel reads the result through checkedRowIDs.
 */
#include "app/uninstall/ConfirmationModel.h"

#include "platform/desktop/Colors.h"
#include "platform/desktop/PlainText.h"

#include <QGuiApplication>

namespace sw {

ConfirmationModel::ConfirmationModel(std::vector<Row> rows, QString info, QObject* parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows)), m_info(std::move(info))
{
}

void ConfirmationModel::toggle(const Row& row)
{
    // The test uses the passed row's flag, so the caller's copy must carry the stored isRequired.
    if (row.isRequired)
        return;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id != row.id)
            continue;
        m_rows[i].isChecked = !m_rows[i].isChecked;
        // The whole row is refreshed, all four columns, so the view redraws every cell that
        // depends on the tick.
        emit dataChanged(index(int(i), 0), index(int(i), columns - 1));
        emit rowsChanged();
        return;
    }
}

QSet<QUuid> ConfirmationModel::checkedRowIDs() const
{
    QSet<QUuid> ids;
    for (const Row& row : m_rows) {
        if (row.isChecked)
            ids.insert(row.id);
    }
    return ids;
}

int ConfirmationModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children; any valid parent gets zero rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ConfirmationModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant ConfirmationModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows answer with an empty value instead of indexing past the vector.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, index.column());
    case Qt::ToolTipRole:
        // The tooltip is the full path as plain text, shown only over the path column.
        return index.column() == pathColumn ? QVariant(plainToolTip(row.path)) : QVariant();
    case Qt::ForegroundRole:
        if (index.column() != noteColumn && index.column() != sizeColumn)
            return {};
        // The note and size columns are drawn in the secondary colour; other columns keep the
        // view's default.
        return Colors::listText(Colors::secondary(), QGuiApplication::palette());
    case Qt::FontRole:
        return index.column() == noteColumn || index.column() == sizeColumn ? QVariant(cellFont(index.column())) : QVariant();
    default:
        return {};
    }
}

QVariant ConfirmationModel::displayText(const Row& row, int column) const
{
    switch (column) {
    case noteColumn:
        return shownName(row.note);
    case sizeColumn:
        return row.sizeString;
    default:
        return {}; // the path and reveal cells are widgets of the view
    }
}

QFont ConfirmationModel::cellFont(int column)
{
    QFont font;
    // The note column uses 12 px and the size column 13 px; other columns get a default QFont.
    if (column == noteColumn)
        font.setPixelSize(12);
    else if (column == sizeColumn)
        font.setPixelSize(13);
    return font;
}

QVariant ConfirmationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case pathColumn:
        return tr("Path");
    case noteColumn:
        return tr("Note");
    case sizeColumn:
        return tr("Size");
    default:
        // The reveal column has no title.
        return QString();
    }
}

Qt::ItemFlags ConfirmationModel::flags(const QModelIndex& index) const
{
    // Valid cells are enabled but neither selectable nor editable.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace sw
