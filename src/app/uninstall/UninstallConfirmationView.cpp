/*
 * Builds the confirmation panel's widgets over a ConfirmationModel: an info label, a table over
 * the model's rows, and Cancel and Uninstall buttons whose clicks become signals. Each row gets
 * two index widgets: a cell with a tick button and a middle-elided path in the path column, and a
 * reveal button in the reveal column. These are kept in two vectors indexed by row. Ticking always
 * goes through the model's toggle(), by a click or by Space in the table's event filter. The
 * model's dataChanged then redraws the affected tick buttons. The note and size column limits are
 * widened to fit their measured texts.
 */
#include "app/uninstall/UninstallConfirmationView.h"

#include "app/uninstall/ConfirmationModel.h"
#include "platform/desktop/CheckboxImages.h"
#include "platform/desktop/Colors.h"
#include "platform/desktop/HeaderSectionLimits.h"
#include "platform/desktop/PlainText.h"
#include "platform/desktop/Symbols.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sw {

namespace {

// Used both as the tool button's icon size and as the size of the image CheckboxImages draws.
constexpr int checkboxSize = 16;
constexpr int symbolSize = 14;

// The width limits of the columns before their texts are measured.
constexpr ColumnWidths noteWidth{100, 120, 280};
constexpr ColumnWidths sizeWidth{50, 70, 90};
// All three reveal limits are 30, which matches the column's Fixed resize mode; the same minimum
// is also the header's smallest section size.
constexpr ColumnWidths revealWidth{30, 30, 30};

// A one-line path that keeps its beginning and end and drops characters from the middle. The path
// is shown as plain text, in full in its tool tip.
class MiddleElidedLabel final : public QLabel {
public:
    // The shownName form is kept for painting, while the tool tip is built from the raw text. The
    // Ignored horizontal policy and zero minimum width let the layout make the label narrower than
    // its text.
    explicit MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_fullText(shownName(text))
    {
        setText(m_fullText);
        setTextFormat(Qt::PlainText);
        setToolTip(plainToolTip(text));
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Eliding happens at paint time for the current width, so a resize redraws with a new cut
        // while QLabel's own text stays whole.
        const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    QString m_fullText;
};

} // namespace

UninstallConfirmationView::UninstallConfirmationView(ConfirmationModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setMinimumSize(640, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    // Plain text makes any markup characters in the model's info appear literally.
    m_info = new QLabel(shownName(m_model.info()), this);
    m_info->setWordWrap(true);
    m_info->setTextFormat(Qt::PlainText);
    QFont subheadline = m_info->font();
    subheadline.setPixelSize(11);
    m_info->setFont(subheadline);
    QPalette infoPalette = m_info->palette();
    infoPalette.setColor(QPalette::WindowText, Colors::windowText(Colors::secondary(infoPalette), infoPalette));
    m_info->setPalette(infoPalette);
    layout->addWidget(m_info);

    buildTable();
    layout->addWidget(m_table, 1);
    // The table gets focus first so the arrow keys and Space reach it without a click.
    m_table->setFocus();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // In a dialog an auto-default button becomes the default while it has focus; turning that off
    // keeps Return on Uninstall.
    m_cancel->setAutoDefault(false);
    m_uninstall = new QPushButton(tr("Uninstall"), this);
    m_uninstall->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_uninstall);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &UninstallConfirmationView::cancelRequested);
    connect(m_uninstall, &QPushButton::clicked, this, &UninstallConfirmationView::uninstallRequested);
    // Only the tick buttons need updating here, because the table repaints its own cells; rows
    // without a button are skipped by checkbox().
    connect(&m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        for (int row = first.row(); row <= last.row(); ++row)
            updateCheckbox(row);
    });
}

QAbstractButton* UninstallConfirmationView::checkbox(int row) const
{
    // Out-of-range and negative rows give null instead of indexing past the vector.
    return row >= 0 && std::size_t(row) < m_checkboxes.size() ? m_checkboxes[std::size_t(row)] : nullptr;
}

QAbstractButton* UninstallConfirmationView::revealButton(int row) const
{
    return row >= 0 && std::size_t(row) < m_revealButtons.size() ? m_revealButtons[std::size_t(row)] : nullptr;
}

void UninstallConfirmationView::buildTable()
{
    m_table = new QTableView(this);
    m_table->setModel(&m_model);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    // The filter sees Space before the table's own key handling does.
    m_table->installEventFilter(this);
    m_table->verticalHeader()->hide();
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QHeaderView* header = m_table->horizontalHeader();
    header->setMinimumSectionSize(revealWidth.minimum);
    // The path column takes whatever width is left after the interactive note and size columns and
    // the fixed reveal column; without setStretchLastSection(false) the reveal column would also
    // stretch.
    header->setSectionResizeMode(ConfirmationModel::pathColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ConfirmationModel::noteColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ConfirmationModel::sizeColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ConfirmationModel::revealColumn, QHeaderView::Fixed);
    header->setStretchLastSection(false);
    m_columnLimits = new HeaderSectionLimits(header);
    m_columnLimits->limit(ConfirmationModel::noteColumn, fittedWidths(ConfirmationModel::noteColumn, noteWidth));
    m_columnLimits->limit(ConfirmationModel::sizeColumn, fittedWidths(ConfirmationModel::sizeColumn, sizeWidth));
    m_columnLimits->limit(ConfirmationModel::revealColumn, revealWidth);

    // Widgets are made once, for the rows the model has now, in row order, so each vector index
    // equals its row.
    for (int row = 0; row < m_model.rowCount(); ++row)
        addRowWidgets(row);
    // Starting on row 0 lets Space tick straight away, without first pressing an arrow key.
    if (m_model.rowCount() > 0)
        m_table->setCurrentIndex(m_model.index(0, ConfirmationModel::pathColumn));
}

bool UninstallConfirmationView::eventFilter(QObject* watched, QEvent* event)
{
    // Space ticks the current line; Return and Escape go on to the panel (Uninstall, Cancel).
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out so a keypad Space still counts. Shift, Control and other
        // modifiers leave the key to the table.
        const bool plainSpace =
            key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const QModelIndex current = m_table->currentIndex();
        if (plainSpace && current.isValid()) {
            // Returning true consumes the key, so the table does not also act on Space.
            m_model.toggle(m_model.rows()[std::size_t(current.row())]);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int UninstallConfirmationView::fittedWidth(int column) const
{
    // What a cell needs: its text in the column's font, and the margins the table's style keeps on
    // either side of a cell's text.
    // Fractional advances, rounded up: the style elides a text wider than its place by any part of
    // a pixel.
    const QFontMetricsF metrics(ConfirmationModel::cellFont(column));
    qreal widest = 0;
    for (int row = 0; row < m_model.rowCount(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(m_model.index(row, column).data().toString()));
    // This is the margin Qt's item delegate keeps on each side of a cell's text.
    const int textMargin = m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1;
    // For example, a widest text of 57.3 px with a focus-frame margin of 2 gives textMargin 3 and
    // cells 58 + 1 + 6 = 65.
    const int cells = int(std::ceil(widest)) + 1 + 2 * textMargin;
    // The heading too, with the header's own margins.
    const QString title = m_model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int headerMargin = m_table->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, m_table);
    const int heading = m_table->horizontalHeader()->fontMetrics().horizontalAdvance(title) + 2 * headerMargin;
    // A heading that is wider than every cell wins; for example, a heading of 70 beats cells of
    // 65.
    return std::max(cells, heading);
}

ColumnWidths UninstallConfirmationView::fittedWidths(int column, const ColumnWidths& base) const
{
    // Never narrower than the widest text: the sizes are what the user confirms.
    const int fitted = fittedWidth(column);
    // For example, the size base {50, 70, 90} with fitted 80 becomes {80, 80, 90}, and with fitted
    // 100 it becomes {100, 100, 100}.
    return {std::max(base.minimum, fitted), std::max(base.ideal, fitted), std::max(base.maximum, fitted)};
}

void UninstallConfirmationView::addRowWidgets(int row)
{
    const ConfirmationModel::Row& line = m_model.rows()[std::size_t(row)];

    // The cell has no parent until setIndexWidget, which hands it to the view.
    auto* cell = new QWidget;
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(4, 0, 4, 0);
    cellLayout->setSpacing(6);
    auto* checkbox = new QToolButton(cell);
    checkbox->setAutoRaise(true);
    checkbox->setIconSize(QSize(checkboxSize, checkboxSize));
    checkbox->setEnabled(!line.isRequired);
    checkbox->setToolTip(line.isRequired ? tr("The application bundle is required.")
                                         : tr("Include this related file in the uninstall plan."));
    // The lambda captures the row number and looks the row up at click time rather than holding a
    // reference to it.
    connect(checkbox, &QToolButton::clicked, this, [this, row] { m_model.toggle(m_model.rows()[std::size_t(row)]); });
    auto* path = new MiddleElidedLabel(line.path, cell);
    QFont pathFont = path->font();
    pathFont.setPixelSize(13);
    path->setFont(pathFont);
    cellLayout->addWidget(checkbox);
    cellLayout->addWidget(path, 1);
    m_table->setIndexWidget(m_model.index(row, ConfirmationModel::pathColumn), cell);
    m_checkboxes.push_back(checkbox);
    // This has to come after push_back, because updateCheckbox finds the button through
    // m_checkboxes; called earlier, it would find nothing and leave the icon unset.
    updateCheckbox(row);

    auto* reveal = new QToolButton;
    reveal->setAutoRaise(true);
    reveal->setIcon(QIcon(Symbols::pixmap(QStringLiteral("magnifyingglass"),
                                          Colors::listMark(Colors::secondary(), QGuiApplication::palette()), symbolSize)));
    reveal->setToolTip(tr("Reveal in Finder"));
    connect(reveal, &QToolButton::clicked, this,
            [this, row] { emit revealRequested(m_model.rows()[std::size_t(row)].path); });
    // Like the cell, the reveal button has no parent until setIndexWidget places it.
    m_table->setIndexWidget(m_model.index(row, ConfirmationModel::revealColumn), reveal);
    m_revealButtons.push_back(reveal);
}

void UninstallConfirmationView::updateCheckbox(int row) const
{
    QAbstractButton* button = checkbox(row);
    if (!button)
        return;
    const ConfirmationModel::Row& line = m_model.rows()[std::size_t(row)];
    const auto state = line.isChecked ? CheckboxImages::State::checked : CheckboxImages::State::unchecked;
    // The icon alone shows the model's tick state; a required row gets the disabled look.
    button->setIcon(QIcon(CheckboxImages::image(state, !line.isRequired, checkboxSize)));
    // A non-checkable button keeps no checked state of its own that could drift from the model's.
    button->setCheckable(false);
    // The accessible name is the full path, not the elided text.
    button->setAccessibleName(line.path);
}

} // namespace sw
