/*
 * Builds the main window: a toolbar holding the mode picker and the search field, over a column of
 * header bar, a stack with one list pane per scan mode, summary bar and footer, separated by
 * one-pixel dividers. The widgets forward user actions to ContentViewModel, which holds one
 * session per mode. Its changed() signal drives refresh(), which the constructor also calls once.
 * Mode buttons and panes sit in arrays indexed by a mode's position in allScanModes, and the
 * button-group ids use that same position. When the program shows the window, it starts the
 * Uninstall Apps load and the disk-access probe, unless launched only for the background service.
 */
#include "window/ContentView.h"

#include "app/delegate/AppDelegate.h"
#include "platform/desktop/Colors.h"
#include "platform/desktop/Shell.h"
#include "platform/desktop/Symbols.h"
#include "window/DiskUsagePieChart.h"
#include "window/ModeListPane.h"
#include "window/SystemSearchField.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sw {

const QString ContentView::deepAnalysisIntroductionKey = QStringLiteral("hasSeenDeepAnalysisIntroduction");

namespace {

// Spacing and margins shared by the header, summary and footer bars through makeBarLayout, so
// their contents line up.
constexpr int barSpacing = 14;
constexpr int barHorizontalMargin = 16;
constexpr int barVerticalMargin = 7;

// The position of `mode` in allScanModes; a mode absent from it gives allScanModes.size().
std::size_t indexOf(ScanMode mode)
{
    return std::size_t(std::find(allScanModes.begin(), allScanModes.end(), mode) - allScanModes.begin());
}

// A one-pixel plain horizontal line, used between the bars.
QWidget* makeDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    return divider;
}

QHBoxLayout* makeBarLayout(QWidget* bar)
{
    auto* layout = new QHBoxLayout(bar);
    layout->setSpacing(barSpacing);
    layout->setContentsMargins(barHorizontalMargin, barVerticalMargin, barHorizontalMargin, barVerticalMargin);
    return layout;
}

// A label for the secondary texts of the bars: plain text, the given size, the secondary colour.
QLabel* makeSecondaryLabel(const QString& objectName, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Colors::windowText(Colors::secondary(palette), palette));
    label->setPalette(palette);
    return label;
}

// The prominent style of a footer's action button: filled with `tint` while enabled. A style sheet
// drops the style's own focus frame, so keyboard focus shows as a ring in the window's text colour
// (the fill is the accent or red, and the ring must stand out from both it and the window): Space
// on the focused button is seen before it acts.
QString prominentButtonStyle(const QColor& tint, const QColor& ring)
{
    // The white label reads on the fill at 4.5:1: a light tint (a light scheme's accent, the
    // system red) is darkened as far as that takes.
    const QColor fill = Colors::withContrast(tint, Qt::black, {Qt::white}, Colors::textContrast);
    // The focused state trades padding for the 2px border so the button keeps its size: 3px
    // vertical padding becomes 1px plus 2px of border, and 12px horizontal becomes 10px plus 2px.
    // The ring is written with its alpha.
    return QStringLiteral("QPushButton:enabled { background-color: %1; color: white; border-radius: 5px; "
                          "padding: 3px 12px; border: none; }"
                          "QPushButton:enabled:focus { border: 2px solid %2; padding: 1px 10px; }")
        .arg(fill.name(), ring.name(QColor::HexArgb));
}

QString modeTitle(ScanMode mode)
{
    // Every enumerator returns here; the empty string after the switch covers only values outside
    // the enum.
    switch (mode) {
    case ScanMode::uninstallApps:
        return ContentView::tr("Uninstall Apps");
    case ScanMode::safeCleanup:
        return ContentView::tr("Safe Cleanup");
    case ScanMode::deepAnalysis:
        return ContentView::tr("Deep Analysis");
    }
    return {};
}

} // namespace

ContentView::ContentView(std::unique_ptr<ContentViewModel> model, QWidget* parent)
    : QMainWindow(parent), m_model(model ? std::move(model) : std::make_unique<ContentViewModel>())
{
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(minimumWidth, minimumHeight);
    addToolBar(Qt::TopToolBarArea, makeToolBar());

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("contentArea"));
    auto* column = new QVBoxLayout(central);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(makeHeaderBar());
    column->addWidget(makeDivider(central));
    // Only the pane stack has stretch 1, so the list alone takes up height the window gains.
    column->addWidget(makePaneStack(), 1);
    column->addWidget(makeDivider(central));
    column->addWidget(makeSummaryBar());
    // The summary divider is the only divider kept in a member and given an object name.
    m_summaryDivider = makeDivider(central);
    m_summaryDivider->setObjectName(QStringLiteral("summaryDivider"));
    column->addWidget(m_summaryDivider);
    column->addWidget(makeFooterBar());
    setCentralWidget(central);

    // Connecting first means every model change after the initial refresh reaches the widgets.
    connectModel();
    refresh();
}

ContentView::~ContentView() = default;

QToolBar* ContentView::makeToolBar()
{
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* leading = new QWidget(toolBar);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* trailing = new QWidget(toolBar);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_searchField = new SystemSearchField(toolBar);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setFixedWidth(searchFieldWidth);
    // The two expanding spacers share the free width equally, which places the mode picker midway
    // between the toolbar's start and the search field.
    toolBar->addWidget(leading);
    toolBar->addWidget(makeModePicker());
    toolBar->addWidget(trailing);
    toolBar->addWidget(m_searchField);
    // The platform's Find shortcut goes to the search field from anywhere in the window.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        // Selecting the existing query lets new typing replace it.
        m_searchField->selectAll();
    });
    return toolBar;
}

QWidget* ContentView::makeModePicker()
{
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("modePicker"));
    picker->setAccessibleName(tr("Mode"));
    auto* row = new QHBoxLayout(picker);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    // Checking one mode button unchecks the others; each button's id is its mode's position in
    // allScanModes.
    m_modeGroup = new QButtonGroup(picker);
    m_modeGroup->setExclusive(true);
    for (ScanMode mode : allScanModes) {
        auto* button = new QToolButton(picker);
        button->setObjectName(QStringLiteral("modeButton_") + rawValue(mode));
        button->setText(modeTitle(mode));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_modeGroup->addButton(button, int(indexOf(mode)));
        m_modeButtons[indexOf(mode)] = button;
        row->addWidget(button);
    }
    // The id is checked against the range before it indexes allScanModes.
    connect(m_modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < int(allScanModes.size()))
            chooseMode(allScanModes[std::size_t(id)]);
    });
    return picker;
}

QWidget* ContentView::makeHeaderBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("headerBar"));
    QHBoxLayout* layout = makeBarLayout(bar);

    auto* usage = new QWidget(bar);
    usage->setObjectName(QStringLiteral("diskUsage"));
    auto* usageRow = new QHBoxLayout(usage);
    usageRow->setSpacing(6);
    usageRow->setContentsMargins(0, 0, 0, 0);
    m_pie = new DiskUsagePieChart(usage);
    m_pie->setObjectName(QStringLiteral("diskUsagePie"));
    m_pie->setFixedSize(14, 14);
    m_usageLabel = makeSecondaryLabel(QStringLiteral("diskUsageLabel"), 12, usage);
    usageRow->addWidget(m_pie);
    usageRow->addWidget(m_usageLabel);
    layout->addWidget(usage);

    m_freeLabel = makeSecondaryLabel(QStringLiteral("freeSpaceLabel"), 12, bar);
    layout->addWidget(m_freeLabel);

    m_refusedFoldersButton = new QPushButton(tr("Refused Folders"), bar);
    m_refusedFoldersButton->setObjectName(QStringLiteral("refusedFoldersButton"));
    m_refusedFoldersButton->setToolTip(tr("Show which folders Sweepwright may not open, and what gives it access"));
    // Black reads on the orange at 9:1 (white would at 2:1), whatever the palette.
    m_refusedFoldersButton->setIcon(QIcon(Symbols::pixmap(QStringLiteral("lock.shield.fill"), Qt::black, 14, devicePixelRatioF())));
    m_refusedFoldersButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #ff9500; color: black; border-radius: 5px; padding: 2px 8px; }"));
    // The refused folders are read from the model at click time, not when the button is built.
    connect(m_refusedFoldersButton, &QPushButton::clicked, this,
            [this] { showRefusedFolders(m_model->fullDiskAccessDeniedFolders()); });
    layout->addWidget(m_refusedFoldersButton);
    layout->addStretch(1);

    m_statusStack = new QStackedWidget(bar);
    m_statusStack->setObjectName(QStringLiteral("statusStack"));
    m_scanButton = new QPushButton(tr("Scan"), m_statusStack);
    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    // Scans whichever mode the model has selected when the button is clicked.
    connect(m_scanButton, &QPushButton::clicked, this, [this] { m_model->scan(m_model->scanMode()); });
    auto* busy = new QWidget(m_statusStack);
    busy->setObjectName(QStringLiteral("statusBusy"));
    auto* busyRow = new QHBoxLayout(busy);
    busyRow->setSpacing(6);
    busyRow->setContentsMargins(0, 0, 0, 0);
    m_statusSpinner = new QProgressBar(busy);
    m_statusSpinner->setObjectName(QStringLiteral("statusSpinner"));
    // A 0..0 range makes QProgressBar show an indefinite busy indicator instead of a fraction.
    m_statusSpinner->setRange(0, 0);
    m_statusSpinner->setTextVisible(false);
    m_statusSpinner->setFixedSize(48, 8);
    m_statusLabel = makeSecondaryLabel(QStringLiteral("statusLabel"), 11, busy);
    busyRow->addWidget(m_statusSpinner);
    busyRow->addWidget(m_statusLabel);
    // Page 0 is the Scan button and page 1 the spinner with its status text; the stack shows one
    // of them at a time.
    m_statusStack->addWidget(m_scanButton);
    m_statusStack->addWidget(busy);
    // The Maximum policy keeps the stack at no more than its size hint, so the stretch before it
    // pushes it to the bar's right end.
    m_statusStack->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    layout->addWidget(m_statusStack);
    return bar;
}

QWidget* ContentView::makePaneStack()
{
    m_paneStack = new QStackedWidget(this);
    m_paneStack->setObjectName(QStringLiteral("paneStack"));
    for (ScanMode mode : allScanModes) {
        auto* pane = new ModeListPane(&m_model->session(mode), m_paneStack);
        pane->setObjectName(QStringLiteral("pane_") + rawValue(mode));
        connect(pane, &ModeListPane::revealRequested, this,
                [this](const QStringList& paths) { m_model->revealInFinder(paths); });
        connect(pane, &ModeListPane::cleanRequested, this,
                [this, mode](const CategoryItem& row) { m_model->clean(row, &m_model->session(mode)); });
        m_panes[indexOf(mode)] = pane;
        m_paneStack->addWidget(pane);
    }
    return m_paneStack;
}

QWidget* ContentView::makeSummaryBar()
{
    m_summaryBar = new QWidget(this);
    m_summaryBar->setObjectName(QStringLiteral("summaryBar"));
    QHBoxLayout* layout = makeBarLayout(m_summaryBar);
    m_summaryLabel = makeSecondaryLabel(QStringLiteral("summaryLabel"), 12, m_summaryBar);
    layout->addWidget(m_summaryLabel);
    layout->addStretch(1);
    return m_summaryBar;
}

QWidget* ContentView::makeFooterBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("footerBar"));
    QHBoxLayout* layout = makeBarLayout(bar);

    m_cleanButton = new QPushButton(tr("Clean"), bar);
    m_cleanButton->setObjectName(QStringLiteral("cleanButton"));
    // The ring uses the window text colour of the palette this view has when the footer is built.
    const QColor focusRing = palette().color(QPalette::WindowText);
    m_cleanButton->setStyleSheet(prominentButtonStyle(Colors::accent(palette()), focusRing));
    connect(m_cleanButton, &QPushButton::clicked, this,
            [this] { m_model->cleanSelected(&m_model->session(ScanMode::safeCleanup)); });
    m_uninstallButton = new QPushButton(tr("Uninstall"), bar);
    m_uninstallButton->setObjectName(QStringLiteral("uninstallButton"));
    m_uninstallButton->setStyleSheet(prominentButtonStyle(Colors::named(NamedColor::red), focusRing));
    connect(m_uninstallButton, &QPushButton::clicked, this, &ContentView::showUninstallConfirmation);
    m_selectedSizeLabel = makeSecondaryLabel(QStringLiteral("selectedSizeLabel"), 12, bar);
    m_reviewWarningLabel = makeSecondaryLabel(QStringLiteral("reviewWarningLabel"), 12, bar);
    m_reviewWarningLabel->setText(tr("App cannot accurately determine deletable items. Please review carefully."));
    m_readOnlyLabel = makeSecondaryLabel(QStringLiteral("readOnlyLabel"), 12, bar);
    m_readOnlyLabel->setText(tr("Read-only analysis"));
    // Buttons first, then the size, warning and read-only labels, all pushed left by the stretch
    // that follows.
    for (QWidget* item : std::initializer_list<QWidget*>{m_cleanButton, m_uninstallButton, m_selectedSizeLabel,
                                                         m_reviewWarningLabel, m_readOnlyLabel})
        layout->addWidget(item);
    layout->addStretch(1);
    // As tall in every mode as with its buttons, so that the list's lower edge stays put when the
    // mode changes.
    layout->addStrut(std::max(m_cleanButton->sizeHint().height(), m_uninstallButton->sizeHint().height()));
    return bar;
}

void ContentView::connectModel()
{
    connect(m_model.get(), &ContentViewModel::changed, this, &ContentView::refresh);
    // The window's scene turns active with the application only while the window is on screen.
    connect(&Shell::instance(), &Shell::becameActive, this, [this] {
        if (isVisible())
            m_model->refreshFullDiskAccessStatus();
    });
}

ModeListPane* ContentView::pane(ScanMode mode) const
{
    // A direct array lookup by the mode's position, as indexOf gives it.
    return m_panes[indexOf(mode)];
}

QAbstractButton* ContentView::modeButton(ScanMode mode) const
{
    return m_modeButtons[indexOf(mode)];
}

void ContentView::showEvent(QShowEvent* event)
{
    // The base handler runs first; spontaneous show events come from the window system, for
    // example on restoring a minimised window, and start nothing here.
    QMainWindow::showEvent(event);
    // Shown by the program (not by the window system restoring it): the window appears.
    if (!event->spontaneous())
        windowAppeared();
}

void ContentView::windowAppeared()
{
    if (AppDelegate::isInBackgroundServiceLaunch()) {
        // Started only for the Finder service: out of sight again once the show is complete; no
        // scan, no probe.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again when the queued call runs, since the service launch may have ended
                // in the meantime.
                if (AppDelegate::isInBackgroundServiceLaunch())
                    Shell::orderOut(this);
            },
            Qt::QueuedConnection);
        return;
    }
    // On every program-triggered show, asks the model to load the Uninstall Apps mode if it needs
    // to, then probes disk access.
    m_model->loadIfNeeded(ScanMode::uninstallApps);
    m_model->refreshFullDiskAccessStatus();
}

} // namespace sw
