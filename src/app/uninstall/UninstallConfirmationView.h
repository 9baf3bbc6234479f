#pragma once

#include "platform/desktop/HeaderSectionLimits.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QTableView;

namespace sw {

class ConfirmationModel;

// The content of the uninstall confirmation panel: the explanation, the table of paths (a tick
// button and the path, the note, the size, a reveal button) and the Cancel and Uninstall buttons.
// The note and size columns are at least as wide as their widest text; paths are shortened in
// the middle.
// Uninstall is the default button (Return). The table takes the keyboard focus first: the arrow
// keys move its current line and Space ticks or unticks it, as in the main window's list. Main
// thread only.
class UninstallConfirmationView : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the view.
    explicit UninstallConfirmationView(ConfirmationModel& model, QWidget* parent = nullptr);

    QLabel* infoLabel() const { return m_info; }
    QTableView* table() const { return m_table; }
    // The tick button and the reveal button of line `row`.
    QAbstractButton* checkbox(int row) const;
    QAbstractButton* revealButton(int row) const;
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* uninstallButton() const { return m_uninstall; }

signals:
    void cancelRequested();
    void uninstallRequested();
    // The reveal button of a line with this path was pressed.
    void revealRequested(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTable();
    void addRowWidgets(int row);
    void updateCheckbox(int row) const;
    // The width the column's texts and heading need.
    int fittedWidth(int column) const;
    // `base` widened so that no text of the column is cut.
    ColumnWidths fittedWidths(int column, const ColumnWidths& base) const;

    ConfirmationModel& m_model;
    QLabel* m_info = nullptr;
    QTableView* m_table = nullptr;
    HeaderSectionLimits* m_columnLimits = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_uninstall = nullptr;
    std::vector<QAbstractButton*> m_checkboxes;
    std::vector<QAbstractButton*> m_revealButtons;
};

} // namespace sw
