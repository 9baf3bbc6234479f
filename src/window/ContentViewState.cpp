/*
 * Keeps the content view's widgets in step with the model. refresh() runs each part's refresh in a
 * fixed order. The header, summary bar and selected-size parts keep a copy of the values they last
 * showed, so they rebuild their text only when those values differ. The mode picker, search field,
 * status and footer set their state again on each call. chooseMode sends a mode pick to the model,
 * except that Deep Analysis first shows an introduction until the settings record that it has been
 * seen.
 */
#include "window/ContentView.h"

#include "scan/ByteCountText.h"
#include "window/DiskUsagePieChart.h"
#include "window/SystemSearchField.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <tuple>
#include <utility>

namespace sw {

namespace {

// Tooltip text for a mode.
QString modeHelp(ScanMode mode)
{
    switch (mode) {
    case ScanMode::uninstallApps:
        return ContentView::tr("Remove installed apps and their matching user data.");
    case ScanMode::safeCleanup:
        return ContentView::tr("Lower-risk paths that can be cleaned.");
    case ScanMode::deepAnalysis:
        return ContentView::tr("Read-only content outside Safe Cleanup.");
    }
    // Reached only for a ScanMode value outside the three cases above, which gets an empty
    // tooltip.
    return {};
}

// Page of the pane stack for a mode, taken as the mode's position in allScanModes. The stack must
// hold its pages in that order. A mode not in the list gives allScanModes' size.
int stackIndexOf(ScanMode mode)
{
    return int(std::find(allScanModes.begin(), allScanModes.end(), mode) - allScanModes.begin());
}

} // namespace

bool ContentView::hasSeenDeepAnalysisIntroduction()
{
    // A missing key reads as false, so with empty settings the introduction is shown.
    return QSettings().value(deepAnalysisIntroductionKey, false).toBool();
}

void ContentView::chooseMode(ScanMode mode)
{
    // Deep Analysis is intercepted before the model changes, so the model keeps its current mode.
    if (mode == ScanMode::deepAnalysis && !hasSeenDeepAnalysisIntroduction()) {
        showDeepAnalysisIntroduction();
        // The mode stays: the picker shows it again.
        refreshModePicker();
        return;
    }
    m_model->selectMode(mode);
}

void ContentView::refresh()
{
    // Every part compares what it shows with the model's values it depends on and changes only
    // when they differ: a change of one session's rows, flags or ticks touches little else.
    refreshModePicker();
    refreshSearchField();
    refreshHeader();
    refreshStatus();
    // The page is set on every refresh, with no comparison against the page already shown.
    m_paneStack->setCurrentIndex(stackIndexOf(m_model->scanMode()));
    refreshSummaryBar();
    refreshFooter();
    refreshDeletionFailedAlert();
}

void ContentView::refreshModePicker()
{
    const ScanMode current = m_model->scanMode();
    QAbstractButton* button = modeButton(current);
    // Checking only an unchecked button avoids setting the state it already has.
    if (!button->isChecked())
        button->setChecked(true);
    // Every button gets the help of the current mode, not of its own mode.
    for (QToolButton* each : m_modeButtons)
        each->setToolTip(modeHelp(current));
}

void ContentView::refreshSearchField()
{
    ScanModeSession* session = &m_model->session();
    // The setter lambda captures the current session, and the binding is given again on each
    // refresh. After a mode switch, typing therefore goes to the new session.
    m_searchField->updateBinding(session->searchText(), [session](const QString& text) { session->setSearchText(text); });
    m_searchField->setEnabled(!session->isScanning() && !session->isLoadingDetails());
}

void ContentView::refreshHeader()
{
    const std::tuple<qint64, qint64, qint64, bool> shown{m_model->usedBytes(), m_model->freeBytes(),
                                                          m_model->totalBytes(), m_model->needsFullDiskAccess()};
    // Only a change in one of the four values rebuilds the labels. For example, a change in the
    // used bytes alone still redoes all of them, since they share one tuple.
    if (m_shownHeader == shown)
        return;
    m_shownHeader = shown;
    const QString used = formatByteCount(m_model->usedBytes());
    const QString free = formatByteCount(m_model->freeBytes());
    m_pie->setUsage(m_model->usedBytes(), m_model->freeBytes());
    const QString help = tr("Used %1 · Free %2").arg(used, free);
    m_pie->setToolTip(help);
    m_usageLabel->setToolTip(help);
    // Shows "used / total", while the free size goes to its own label.
    m_usageLabel->setText(tr("%1 / %2").arg(used, formatByteCount(m_model->totalBytes())));
    m_freeLabel->setText(tr("Free %1").arg(free));
    m_refusedFoldersButton->setVisible(m_model->needsFullDiskAccess());
}

QString ContentView::statusText() const
{
    const ScanModeSession& session = m_model->session();
    // Checked in priority order: scanning, then cleaning, then detail loading. An empty result
    // means idle.
    if (session.isScanning())
        return tr("Scanning…");
    if (session.isCleaning())
        return tr("Cleaning…");
    if (session.isLoadingDetails())
        return session.mode() == ScanMode::uninstallApps ? tr("Analyzing apps…") : tr("Scanning…");
    return {};
}

void ContentView::refreshStatus()
{
    const QString text = statusText();
    m_statusLabel->setText(text);
    // Page 0 is the idle page and page 1 holds the status label.
    m_statusStack->setCurrentIndex(text.isEmpty() ? 0 : 1);
}

void ContentView::refreshSummaryBar()
{
    // The summary always comes from the Safe Cleanup session, whatever mode is shown.
    const auto& summary = m_model->safeCleanupSession().diagnosticLogCleanupSummary();
    const bool shown = m_model->scanMode() == ScanMode::safeCleanup && summary.has_value();
    const std::optional<std::pair<qint64, qint64>> values =
        shown ? std::optional(std::pair{summary->beforeBytes, summary->afterBytes}) : std::nullopt;
    // The outer optional is empty before the first call, which therefore always updates the bar.
    if (m_shownSummary && *m_shownSummary == values)
        return;
    m_shownSummary = values;
    if (shown) {
        // Clamped at zero: for instance, before 100 and after 150 give a reduction of 0, not -50.
        const qint64 reduction = std::max<qint64>(0, summary->beforeBytes - summary->afterBytes);
        m_summaryLabel->setText(tr("System diagnostic logs: %1 → %2 · Reduced by %3")
                                    .arg(formatByteCount(summary->beforeBytes), formatByteCount(summary->afterBytes),
                                         formatByteCount(reduction)));
    }
    m_summaryBar->setVisible(shown);
    m_summaryDivider->setVisible(shown);
}

void ContentView::refreshFooter()
{
    const ScanMode mode = m_model->scanMode();
    const ScanModeSession& session = m_model->session();
    const bool hasTicks = !session.selectedIDs().isEmpty();
    refreshSelectedSize(session);
    // Cleaning is blocked only while scanning or cleaning. Uninstall instead uses isBusy.
    const bool cleanEnabled = hasTicks && !session.isScanning() && !session.isCleaning();

    m_cleanButton->setVisible(mode == ScanMode::safeCleanup);
    m_cleanButton->setEnabled(cleanEnabled);
    // The review warning appears only when Clean can be pressed.
    m_reviewWarningLabel->setVisible(mode == ScanMode::safeCleanup && cleanEnabled);
    m_uninstallButton->setVisible(mode == ScanMode::uninstallApps);
    m_uninstallButton->setEnabled(hasTicks && !session.isBusy());
    m_selectedSizeLabel->setVisible(mode != ScanMode::deepAnalysis && hasTicks);
    m_readOnlyLabel->setVisible(mode == ScanMode::deepAnalysis);
}

void ContentView::refreshSelectedSize(const ScanModeSession& session)
{
    // The sum walks the ticked rows: only ticks and rows change it. The ticks are compared as
    // shared copies (equal at once while unchanged); new rows give a new visible-rows revision.
    ShownSelection shown{&session, session.selectedIDs(), session.visibleRowsRevision()};
    if (m_shownSelection == shown)
        return;
    m_shownSelection = std::move(shown);
    // With no ticks the old text stays, but refreshFooter hides the label in that case.
    if (!session.selectedIDs().isEmpty())
        m_selectedSizeLabel->setText(tr("Selected %1").arg(formatByteCount(session.selectedSize())));
}

} // namespace sw
