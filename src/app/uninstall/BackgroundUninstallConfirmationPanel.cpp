/*
 * Builds and runs the uninstall confirmation window. The constructor turns each plan's application
 * item into table rows (selection details only, labelled by noteLabel) and an explanation
 * (infoText), then hands both to a ConfirmationModel shown by an UninstallConfirmationView. run
 * stores a continuation and shows the window without blocking. The view's buttons, Return, Escape
 * and the close button all funnel into finish, which answers the continuation only once. The frame
 * is written to settings on every answer and read back by the next panel's constructor, which
 * falls back to centring on the primary screen.
 */
#include "app/uninstall/BackgroundUninstallConfirmationPanel.h"

#include "app/uninstall/ReasonLines.h"
#include "app/uninstall/UninstallConfirmationView.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/desktop/PlainText.h"
#include "platform/desktop/Shell.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace sw {

const QString BackgroundUninstallConfirmationPanel::frameSettingsKey =
    QStringLiteral("NSWindow Frame BackgroundUninstallConfirmation");

namespace {

// The note rules after the bundle's own: the first whose test matches the path decides.
struct NoteRule {
    // Substrings tried against the path; any one of them matching selects the rule.
    QStringList contains;
    // Untranslated source text; it is translated at lookup with the panel's translation context,
    // which is the one QT_TRANSLATE_NOOP records.
    const char* note;
};

const std::vector<NoteRule>& noteRules()
{
    // Order decides ties: "~/Library/Containers/a/Data/Library/Preferences/p.plist" holds both
    // "/Library/Containers/" and "/Library/Preferences/" and gets "App Container", because that
    // rule comes first.
    static const std::vector<NoteRule> rules{
        {{QStringLiteral("/Library/Group Containers/")}, QT_TRANSLATE_NOOP("BackgroundUninstallConfirmationPanel", "App Group Container")},
        {{QStringLiteral("/Library/Containers/")}, QT_TRANSLATE_NOOP("BackgroundUninstallConfirmationPanel", "App Container")},
        {{QStringLiteral("/Library/Preferences/")}, QT_TRANSLATE_NOOP("BackgroundUninstallConfirmationPanel", "Preferences")},
        {{QStringLiteral("/Library/Caches/")}, QT_TRANSLATE_NOOP("BackgroundUninstallConfirmationPanel", "Cache")},
        {{QStringLiteral("/Library/Logs/")}, QT_TRANSLATE_NOOP("BackgroundUninstallConfirmationPanel", "Log")},
        {{QStringLiteral("/Library/LaunchAgents/"), QStringLiteral("/Library/LaunchDaemons/")},
         QT_TRANSLATE_NOOP("BackgroundUninstallConfirmationPanel", "Launch Agent")},
        {{QStringLiteral("/Library/Application Support/"), QStringLiteral("/Library/Application Scripts/")},
         QT_TRANSLATE_NOOP("BackgroundUninstallConfirmationPanel", "Related App Data")},
        {{QStringLiteral("/Library/Saved Application State/")},
         QT_TRANSLATE_NOOP("BackgroundUninstallConfirmationPanel", "Saved App State")},
    };
    return rules;
}

// The frame "x y width height" of a saved text (the screen's rectangle may follow); absent when
// the text holds fewer than four integers or an empty size.
std::optional<QRect> parseFrame(const QString& text)
{
    // Repeated spaces are skipped. Only the first four fields are read, so the screen rectangle
    // that saveFrame appends is ignored: "100 80 780 520 0 25 1440 875" gives QRect(100, 80, 780,
    // 520).
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Negative x or y are accepted, since screens may lie left of or above the primary one. Only a
    // zero or negative width or height is refused.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

// A frame that overlaps any screen's available area even partly counts, so a window mostly off a
// display that was removed is still restored.
bool liesOnAScreen(const QRect& frame)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame))
            return true;
    }
    return false;
}

} // namespace

BackgroundUninstallConfirmationPanel::BackgroundUninstallConfirmationPanel(const std::vector<Plan>& plans,
                                                                           const std::vector<Skip>& skips,
                                                                           QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      m_model(
          [&] {
              // Rows follow plan order, then each application's child order. Plans with no
              // selection details add nothing.
              std::vector<ConfirmationModel::Row> rows;
              for (const Plan& plan : plans) {
                  std::vector<ConfirmationModel::Row> lines = makeRows(plan.item);
                  rows.insert(rows.end(), lines.begin(), lines.end());
              }
              return rows;
          }(),
          infoText(plans, skips))
{
    // The panel is a plain window, not a modal one, so run returns at once and the answer arrives
    // later through finish.
    setModal(false);
    setSizeGripEnabled(true);
    setWindowTitle(shownName(windowTitle(plans)));
    m_view = new UninstallConfirmationView(m_model, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // resize sets the default frame first; restoreFrame below may override it with the saved one.
    setMinimumSize(minimumWidth, minimumHeight);
    resize(initialWidth, initialHeight);

    connect(m_view, &UninstallConfirmationView::cancelRequested, this, [this] { finish(false); });
    connect(m_view, &UninstallConfirmationView::uninstallRequested, this, [this] { finish(true); });
    connect(m_view, &UninstallConfirmationView::revealRequested, this, &BackgroundUninstallConfirmationPanel::revealInFinder);

    // Remembered for present, which centres the window only when no saved frame was applied.
    m_frameRestored = restoreFrame();
}

BackgroundUninstallConfirmationPanel::~BackgroundUninstallConfirmationPanel() = default;

void BackgroundUninstallConfirmationPanel::run(std::function<void(bool)> continuation)
{
    present(std::move(continuation));
}

QSet<QUuid> BackgroundUninstallConfirmationPanel::checkedRowIDs() const
{
    return m_model.checkedRowIDs();
}

void BackgroundUninstallConfirmationPanel::present(std::function<void(bool)> continuation)
{
    // Stored before the window appears, so an answer given as soon as it shows still finds a
    // continuation.
    m_continuation = std::move(continuation);
    if (!m_frameRestored)
        centre();
    Shell::makeKeyAndOrderFront(this);
    Shell::instance().activate();
}

void BackgroundUninstallConfirmationPanel::finish(bool answer)
{
    // Guards against a second answer. For example, a close after Uninstall was already delivered
    // does nothing here.
    if (!m_continuation)
        return;
    // The stored continuation is moved out and cleared before anything else runs, so a close or
    // reject triggered while hiding or inside the continuation finds nothing to answer.
    std::function<void(bool)> continuation = std::move(m_continuation);
    m_continuation = nullptr;
    // Saved while the window is still shown, so position and screen are those the user left.
    saveFrame();
    Shell::orderOut(this);
    // Called last, after the panel's own work; the coordinator's continuation may end the flow and
    // schedule this panel's deletion.
    continuation(answer);
}

void BackgroundUninstallConfirmationPanel::accept()
{
    finish(true);
}

void BackgroundUninstallConfirmationPanel::reject()
{
    finish(false);
}

void BackgroundUninstallConfirmationPanel::closeEvent(QCloseEvent* event)
{
    // When an answer was already given, finish does nothing and the window simply closes.
    finish(false);
    event->accept();
}

void BackgroundUninstallConfirmationPanel::revealInFinder(const QString& path)
{
    const QString expanded = expandTilde(path);
    const FileSystem& fileSystem = Context::fileSystem();
    // Paths that have gone since planning, and paths whose host path cannot be resolved, are
    // silently not revealed.
    if (!fileSystem.fileExists(expanded))
        return;
    const Result<QString> host = fileSystem.hostPath(expanded);
    if (host)
        Context::workspace().revealFiles({*host});
}

std::vector<ConfirmationModel::Row> BackgroundUninstallConfirmationPanel::makeRows(const CategoryItem& application)
{
    std::vector<ConfirmationModel::Row> rows;
    // An application without children yields no rows.
    if (!application.children)
        return rows;
    for (const CategoryItem& child : *application.children) {
        if (!child.isSelectionDetail)
            continue;
        // Each row starts ticked (the last field). Only the bundle row is marked required, so only
        // it cannot be unticked.
        rows.push_back({child.id, child.pathDescription, noteLabel(child), child.sizeString,
                        child.isRequiredSelectionDetail, true});
    }
    return rows;
}

QString BackgroundUninstallConfirmationPanel::noteLabel(const CategoryItem& child)
{
    if (child.isRequiredSelectionDetail)
        return tr("Application Bundle");
    const QString& path = child.pathDescription;
    // Paths inside an applications folder that are not the required bundle itself get this note,
    // before any library rule is tried.
    if (path.startsWith(QLatin1String("/Applications/")) || path.startsWith(QLatin1String("~/Applications/")))
        return tr("Application Support Folder");
    for (const NoteRule& rule : noteRules()) {
        for (const QString& part : rule.contains) {
            if (path.contains(part))
                return tr(rule.note);
        }
    }
    // Paths that match no rule still get a note, the same one as the support and scripts folders.
    return tr("Related App Data");
}

QString BackgroundUninstallConfirmationPanel::windowTitle(const std::vector<Plan>& plans)
{
    // Names are substituted together, so a "%1" inside a name stays as written.
    switch (plans.size()) {
    case 0:
        return tr("Uninstall Selected Apps?");
    case 1:
        return tr("Uninstall %1?").arg(plans[0].item.name);
    case 2:
        return tr("Uninstall %1 and %2?").arg(plans[0].item.name, plans[1].item.name);
    default:
        // The count excludes the named first application, so 5 plans give "Uninstall A and 4
        // more?".
        return tr("Uninstall %1 and %2 more?").arg(plans[0].item.name, QString::number(qint64(plans.size()) - 1));
    }
}

QString BackgroundUninstallConfirmationPanel::infoText(const std::vector<Plan>& plans, const std::vector<Skip>& skips)
{
    QString info = tr("The selected application bundle and checked related items will be moved to Trash. "
                      "Running apps will be quit first.");
    // The permission note is added once when at least one plan could not read some folder.
    if (std::any_of(plans.begin(), plans.end(), [](const Plan& plan) { return plan.accessDenied; }))
        info += QLatin1Char('\n')
                + tr("Some related folders could not be read, so what they hold is not listed. An administrator can "
                     "change their permissions for a more complete cleanup.");
    const QString skipText = skipLines(skips);
    if (!skipText.isEmpty())
        info += QLatin1Char('\n') + tr("Skipped:") + QLatin1Char('\n') + skipText;
    return info;
}

void BackgroundUninstallConfirmationPanel::saveFrame() const
{
    // Eight integers are stored: the window's x, y, width and height, then the available geometry
    // of its screen. Without a screen, the last four come from a null QRect (all zero).
    const QRect frame(pos(), size());
    const QRect screenFrame = screen() ? screen()->availableGeometry() : QRect();
    QSettings().setValue(frameSettingsKey, QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                                               .arg(frame.x())
                                               .arg(frame.y())
                                               .arg(frame.width())
                                               .arg(frame.height())
                                               .arg(screenFrame.x())
                                               .arg(screenFrame.y())
                                               .arg(screenFrame.width())
                                               .arg(screenFrame.height()));
}

bool BackgroundUninstallConfirmationPanel::restoreFrame()
{
    const QVariant saved = QSettings().value(frameSettingsKey);
    // No saved value yet, for example on the first run, leaves the default size and lets present
    // centre the window.
    if (!saved.isValid())
        return false;
    const std::optional<QRect> frame = parseFrame(saved.toString());
    if (!frame || !liesOnAScreen(*frame))
        return false;
    // Sizes below the minimum are raised: a saved 500 by 300 becomes 640 by 360.
    resize(std::max(frame->width(), minimumWidth), std::max(frame->height(), minimumHeight));
    move(frame->topLeft());
    return true;
}

void BackgroundUninstallConfirmationPanel::centre()
{
    const QScreen* target = QGuiApplication::primaryScreen();
    // Without a primary screen, the window stays where the platform places it.
    if (!target)
        return;
    QRect frame(QPoint(), size());
    // The current size is centred on the primary screen's available area, which leaves out areas
    // such as a menu bar.
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace sw
