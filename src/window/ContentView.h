#pragma once

#include "platform/desktop/AlertBox.h"
#include "scan/ScanMode.h"
#include "window/ContentViewModel.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QWidget;

namespace sw {

class DiskUsagePieChart;
class ModeListPane;
class SystemSearchField;

// The main window: a toolbar with the mode picker and the search field, a header bar with the disk
// usage, the refused-folders button and the scan status, the row table of the current mode (all
// three kept alive, one shown), a summary bar of the last diagnostic-log erase (Safe Cleanup) and
// a footer with the mode's action. It owns the window's model and shows its state; the alerts
// ("Deletion Failed", "Uninstall Selected Apps?", "About Deep Analysis") are window-modal message
// boxes opened from that state. The refused-folders buttons (the header's while the probe finds
// protected folders refused, "Show Refused Folders" in "Deletion Failed" after a container could
// not be changed) record the request for the access settings, which have no pane here, and show in
// a window-modal alert which folders were refused and what gives the program access to them.
//
// The platform's Find shortcut puts the keyboard focus in the search field (Escape there clears
// it); Return starts nothing anywhere in the window, as Clean deletes at once: the focused Clean
// or Uninstall button, which shows a focus ring, acts on Space.
//
// Each time the window is shown it either hides itself again (a launch only for the Finder
// service) or loads Uninstall Apps if needed and probes the protected folders; each time the
// application becomes active it probes them again. Main thread only.
//
// Widgets carry object names for tests and tools: see the constants below.
class ContentView : public QMainWindow {
    Q_OBJECT
public:
    // The settings key of "the user has confirmed the Deep Analysis introduction once".
    static const QString deepAnalysisIntroductionKey;

    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 460;
    static constexpr int searchFieldWidth = 180;

    // A window over `model`, or over a new model with the real scanner and cleaner.
    explicit ContentView(std::unique_ptr<ContentViewModel> model = nullptr, QWidget* parent = nullptr);
    ~ContentView() override;

    ContentViewModel& model() const { return *m_model; }

    ModeListPane* pane(ScanMode mode) const;
    SystemSearchField* searchField() const { return m_searchField; }
    DiskUsagePieChart* diskUsageChart() const { return m_pie; }
    QAbstractButton* modeButton(ScanMode mode) const;

    // The alerts while they are up, else null.
    AlertBox* deletionFailedAlert() const { return m_deletionFailedAlert; }
    AlertBox* uninstallConfirmationAlert() const { return m_uninstallConfirmationAlert; }
    AlertBox* deepAnalysisIntroductionAlert() const { return m_deepAnalysisIntroductionAlert; }
    AlertBox* refusedFoldersAlert() const { return m_refusedFoldersAlert; }

    bool isShowingUninstallConfirmation() const { return m_uninstallConfirmationAlert != nullptr; }
    bool isShowingDeepAnalysisIntroduction() const { return m_deepAnalysisIntroductionAlert != nullptr; }

    // The confirmation text of the uninstall alert for these application names (sorted already):
    // the first six, one per line, then "…and N more" for the rest, between the intro and the note.
    static QString uninstallConfirmationText(const QStringList& names);

    // What the refused-folders buttons show: the folders the program was refused and what gives
    // it access to them.
    static QString refusedFoldersText(const QStringList& folders);

    // Whether the Deep Analysis introduction has been confirmed (the settings value; false when
    // missing).
    static bool hasSeenDeepAnalysisIntroduction();

    // Picks a mode as the picker does: Deep Analysis before its introduction was confirmed shows
    // the introduction and keeps the mode; anything else switches one turn later.
    void chooseMode(ScanMode mode);

    // Applies the model's state to every widget now (the window does it after each change).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // ContentView.cpp: building the widgets.
    QToolBar* makeToolBar();
    QWidget* makeModePicker();
    QWidget* makeHeaderBar();
    QWidget* makePaneStack();
    QWidget* makeSummaryBar();
    QWidget* makeFooterBar();
    void connectModel();
    void windowAppeared();

    // ContentViewState.cpp: showing the model's state.
    void refreshModePicker();
    void refreshSearchField();
    void refreshHeader();
    void refreshStatus();
    void refreshSummaryBar();
    void refreshFooter();
    void refreshSelectedSize(const ScanModeSession& session);
    void refreshDeletionFailedAlert();
    QString statusText() const;

    // ContentViewAlerts.cpp: the three alerts.
    AlertBox* makeAlert(const QString& objectName, const QString& title, const QString& message);
    void showDeletionFailedAlert();
    void addRefusedFoldersButton(AlertBox* alert);
    void deletionFailedAlertClosed(AlertBox* alert);
    void showUninstallConfirmation();
    void showDeepAnalysisIntroduction();
    // Records the request for the access settings, then shows `folders` and what gives access to them.
    void showRefusedFolders(const QStringList& folders);

    std::unique_ptr<ContentViewModel> m_model;

    QButtonGroup* m_modeGroup = nullptr;
    std::array<QToolButton*, 3> m_modeButtons{};
    SystemSearchField* m_searchField = nullptr;

    DiskUsagePieChart* m_pie = nullptr;
    QLabel* m_usageLabel = nullptr;
    QLabel* m_freeLabel = nullptr;
    QPushButton* m_refusedFoldersButton = nullptr;
    QStackedWidget* m_statusStack = nullptr;
    QPushButton* m_scanButton = nullptr;
    QProgressBar* m_statusSpinner = nullptr;
    QLabel* m_statusLabel = nullptr;

    QStackedWidget* m_paneStack = nullptr;
    std::array<ModeListPane*, 3> m_panes{};

    QWidget* m_summaryBar = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QWidget* m_summaryDivider = nullptr;

    QPushButton* m_cleanButton = nullptr;
    QPushButton* m_uninstallButton = nullptr;
    QLabel* m_selectedSizeLabel = nullptr;
    QLabel* m_reviewWarningLabel = nullptr;
    QLabel* m_readOnlyLabel = nullptr;

    // What the parts of the window show, by the values they were last made from.
    struct ShownSelection {
        const ScanModeSession* session = nullptr;
        QSet<QUuid> ticks;
        qint64 rowsRevision = -1;
        bool operator==(const ShownSelection&) const = default;
    };
    std::optional<std::tuple<qint64, qint64, qint64, bool>> m_shownHeader;
    // Outer: shown at all yet; inner: the summary's before and after, when the bar shows.
    std::optional<std::optional<std::pair<qint64, qint64>>> m_shownSummary;
    std::optional<ShownSelection> m_shownSelection;

    QPointer<AlertBox> m_deletionFailedAlert;
    QPointer<AlertBox> m_uninstallConfirmationAlert;
    QPointer<AlertBox> m_deepAnalysisIntroductionAlert;
    QPointer<AlertBox> m_refusedFoldersAlert;
};

} // namespace sw
