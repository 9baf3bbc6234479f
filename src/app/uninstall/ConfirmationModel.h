#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QSet>
#include <QString>
#include <QUuid>

#include <vector>

namespace sw {

// The lines of the uninstall confirmation panel and the explanation above them: one line per
// path of the plan, ticked at first; the application bundle's line cannot be unticked. Serves the
// panel's table as an item model (the columns below). Main thread only.
class ConfirmationModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        // The plan row this line shows; the rows to clean are chosen by it.
        QUuid id;
        // As the plan shows it (may begin with "~").
        QString path;
        QString note;
        QString sizeString;
        // The application bundle: always ticked.
        bool isRequired = false;
        bool isChecked = true;

        bool operator==(const Row&) const = default;
    };

    enum Column { pathColumn, noteColumn, sizeColumn, revealColumn };
    static constexpr int columns = 4;

    ConfirmationModel(std::vector<Row> rows, QString info, QObject* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    const QString& info() const { return m_info; }

    // Flips the tick of the first line with the row's id, unless the row is required or no line
    // has that id.
    void toggle(const Row& row);

    // The ids of the ticked lines.
    QSet<QUuid> checkedRowIDs() const;

    // The font of the texts of the note and size columns (the application's font otherwise).
    static QFont cellFont(int column);

    // Item model: the note and size texts (display), the whole path (tooltip), column titles.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The ticks changed (one signal per change of the rows).
    void rowsChanged();

private:
    QVariant displayText(const Row& row, int column) const;

    std::vector<Row> m_rows;
    QString m_info;
};

} // namespace sw
