/*
 * Builds the settings window from an Updates section bound to AppUpdater, a background-helper
 * section bound to PrivilegedHelperManager, and a footer. Neither section keeps state of its own:
 * each user action goes to the model, then showUpdaterState() or showHelperState() rewrites every
 * control from the model's values. Updater signals, the helper's change handler, the shell
 * becoming active while the window is visible, and a non-spontaneous show all lead back to those
 * two methods. The destructor clears the helper's change handler, which captures this window.
 */
#include "app/updates/SettingsView.h"

#include "app/updates/AppUpdater.h"
#include "cleaning/PrivilegedHelperManager.h"
#include "platform/desktop/Colors.h"
#include "platform/desktop/Shell.h"
#include "platform/desktop/Symbols.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace sw {

namespace {

constexpr int warningSymbolSize = 16;

// A label that wraps onto more lines rather than being cut, in the window's font and its
// palette's text colour, as a desktop's settings dialogs write their explanations.
QLabel* wrappingLabel(const QString& name, QWidget* parent)
{
    // No font or colour is set here, so the label inherits the window's.
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// The same in `color`, as far as it reads on the window's colour (Colors::windowText).
QLabel* wrappingLabel(const QString& name, const QColor& color, QWidget* parent)
{
    QLabel* label = wrappingLabel(name, parent);
    QPalette palette = label->palette();
    // The requested colour is adjusted by Colors::windowText against the label's own palette.
    palette.setColor(QPalette::WindowText, Colors::windowText(color, palette));
    label->setPalette(palette);
    return label;
}

} // namespace

SettingsView::SettingsView(PrivilegedHelperManager& helper, AppUpdater& updater, QWidget* parent)
    : QWidget(parent), m_helper(helper), m_updater(updater)
{
    setWindowTitle(tr("Settings"));
    setFixedSize(windowWidth, windowHeight);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeUpdatesSection());
    layout->addWidget(makeHelperSection());
    QLabel* footer = wrappingLabel(QStringLiteral("footerLabel"), this);
    footer->setText(tr("Registers a background helper that serves administrators: protected files are then handled "
                       "after a check of your password or fingerprint instead of a polkit prompt for administrator "
                       "rights. Registering the helper asks for administrator rights once."));
    layout->addWidget(footer);
    layout->addStretch();

    connect(&m_updater, &AppUpdater::canCheckForUpdatesChanged, this, &SettingsView::showUpdaterState);
    connect(&m_updater, &AppUpdater::automaticallyChecksForUpdatesChanged, this, &SettingsView::showUpdaterState);
    // The handler captures `this`, so the destructor has to clear it before the window goes away.
    m_helper.setChangeHandler([this] { showHelperState(); });
    // Only a visible window refreshes on activation; a hidden one refreshes later in showEvent.
    connect(&Shell::instance(), &Shell::becameActive, this, [this] {
        if (isVisible())
            refreshHelperStatus();
    });
    // These fill the controls with the current values before any signal arrives; the check button
    // stays disabled until the updater first reports.
    showUpdaterState();
    showHelperState();

    // Escape and the platform's Close shortcut close the window, as they close any panel.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this, &QWidget::close);
}

SettingsView::~SettingsView()
{
    // Without this, the manager could call into a destroyed window.
    m_helper.setChangeHandler({});
}

QWidget* SettingsView::makeUpdatesSection()
{
    auto* section = new QGroupBox(tr("Updates"), this);
    auto* layout = new QVBoxLayout(section);
    m_automaticChecksSwitch = new QCheckBox(tr("Automatically check for updates"), section);
    m_automaticChecksSwitch->setObjectName(QStringLiteral("automaticChecksSwitch"));
    // The switch listens to clicked rather than toggled, because setChecked in showUpdaterState
    // fires toggled but not clicked; redisplaying the value therefore never calls the setter
    // again.
    connect(m_automaticChecksSwitch, &QCheckBox::clicked, this, [this](bool on) {
        m_updater.setAutomaticallyChecksForUpdates(on);
        // This redraws the switch from the stored value even when no change signal fires.
        showUpdaterState();
    });
    m_checkForUpdatesButton = new QPushButton(tr("Check for Updates\u2026"), section);
    m_checkForUpdatesButton->setObjectName(QStringLiteral("checkForUpdatesButton"));
    // checkForUpdates starts the updater first if it has not been started.
    connect(m_checkForUpdatesButton, &QPushButton::clicked, &m_updater, &AppUpdater::checkForUpdates);
    layout->addWidget(m_automaticChecksSwitch);
    // AlignLeading keeps the button at its natural width on the leading edge instead of stretching
    // it.
    layout->addWidget(m_checkForUpdatesButton, 0, Qt::AlignLeading);
    return section;
}

QWidget* SettingsView::makeHelperSection()
{
    auto* section = new QGroupBox(this);
    auto* layout = new QVBoxLayout(section);
    m_backgroundHelperSwitch = new QCheckBox(tr("Use the background helper for protected files"), section);
    m_backgroundHelperSwitch->setObjectName(QStringLiteral("backgroundHelperSwitch"));
    // The switch shows the model's value: a click hands the wish over and the model's answer shows.
    connect(m_backgroundHelperSwitch, &QCheckBox::clicked, this, [this](bool on) {
        m_helper.setEnabled(on);
        // The switch then shows the model's answer, so a refused or pending change puts it back or
        // disables it.
        showHelperState();
    });
    layout->addWidget(m_backgroundHelperSwitch);
    m_approvalNotice = makeApprovalNotice();
    layout->addWidget(m_approvalNotice);
    m_statusLabel = wrappingLabel(QStringLiteral("statusLabel"), section);
    layout->addWidget(m_statusLabel);
    // The error text is red, adjusted by Colors::windowText to read on the window.
    m_errorLabel = wrappingLabel(QStringLiteral("errorLabel"), Colors::named(NamedColor::red), section);
    layout->addWidget(m_errorLabel);
    return section;
}

QWidget* SettingsView::makeApprovalNotice()
{
    auto* notice = new QWidget(this);
    notice->setObjectName(QStringLiteral("approvalNotice"));
    auto* layout = new QVBoxLayout(notice);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(8);

    // The warning sign in orange, as far as it reads on the window; the text in the text colour.
    const QColor orange = Colors::windowMark(Colors::named(NamedColor::orange), palette());
    auto* line = new QHBoxLayout;
    auto* icon = new QLabel(notice);
    icon->setObjectName(QStringLiteral("approvalSymbol"));
    icon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), orange, warningSymbolSize,
                                    devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    QLabel* text = wrappingLabel(QStringLiteral("approvalText"), notice);
    text->setText(tr("The background helper is installed but not enabled. Enabling it asks for administrator "
                     "rights."));
    line->addWidget(icon);
    line->addWidget(text, 1);
    layout->addLayout(line);

    // What approving the helper elsewhere stands for here: enabling its units, as root.
    auto* enable = new QPushButton(tr("Enable Background Helper"), notice);
    enable->setObjectName(QStringLiteral("enableBackgroundHelperButton"));
    connect(enable, &QPushButton::clicked, this, [this] {
        m_helper.setEnabled(true);
        showHelperState();
    });
    layout->addWidget(enable, 0, Qt::AlignLeading);
    return notice;
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window brought back from the dock or another desktop is not newly shown.
    if (!event->spontaneous())
        refreshHelperStatus();
}

void SettingsView::refreshHelperStatus()
{
    // The status is read again before the redraw, so the labels show current values.
    m_helper.refreshStatus();
    showHelperState();
}

void SettingsView::showHelperState()
{
    m_backgroundHelperSwitch->setChecked(m_helper.isOn());
    m_backgroundHelperSwitch->setEnabled(!m_helper.isBusy());
    // The approval notice and the status label are never visible together.
    m_approvalNotice->setVisible(m_helper.requiresApproval());
    m_statusLabel->setVisible(!m_helper.requiresApproval());
    m_statusLabel->setText(m_helper.statusMessage());
    const std::optional<QString>& error = m_helper.errorMessage();
    // With no error, the label is hidden and its text is cleared.
    m_errorLabel->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
}

void SettingsView::showUpdaterState()
{
    m_automaticChecksSwitch->setChecked(m_updater.automaticallyChecksForUpdates());
    // The button follows the updater's last reported value and is false until its first report.
    m_checkForUpdatesButton->setEnabled(m_updater.canCheckForUpdates());
}

} // namespace sw
