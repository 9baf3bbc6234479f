#pragma once

#include "app/uninstall/ConfirmationModel.h"
#include "scan/CategoryItem.h"
#include "scan/FileSystemScanner.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

namespace sw {

class UninstallConfirmationView;

// The window in which the user confirms a Finder-service uninstall: every application's bundle
// and related paths with a note and a size, related paths that can be unticked, Cancel and
// Uninstall. A plain window (never a modal loop): run() shows it and returns at once, and the
// answer reaches the continuation exactly once, on the main thread. Escape and the close button
// answer Cancel, Return answers Uninstall. The frame is kept under the settings key
// "NSWindow Frame BackgroundUninstallConfirmation"; a later panel opens where the last was left.
// The panel survives its answer (checkedRowIDs is read afterwards); its owner deletes it.
// Main thread only.
class BackgroundUninstallConfirmationPanel : public QDialog {
    Q_OBJECT
public:
    using Plan = FileSystemScanner::BackgroundUninstallPlan;
    using Skip = FileSystemScanner::BackgroundUninstallSkip;

    // The settings key of the saved frame.
    static const QString frameSettingsKey;
    static constexpr int initialWidth = 780;
    static constexpr int initialHeight = 520;
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 360;

    // Builds the lines, the explanation and the window; shows nothing yet.
    BackgroundUninstallConfirmationPanel(const std::vector<Plan>& plans, const std::vector<Skip>& skips,
                                         QWidget* parent = nullptr);
    ~BackgroundUninstallConfirmationPanel() override;

    // Shows the panel; `continuation` gets true for Uninstall, false for Cancel or the close
    // button. Called once per panel.
    void run(std::function<void(bool)> continuation);

    // The ids of the ticked lines.
    QSet<QUuid> checkedRowIDs() const;

    ConfirmationModel& model() { return m_model; }
    UninstallConfirmationView& view() const { return *m_view; }

    // Delivers `answer` when an answer is awaited: saves the frame, hides the window, then calls
    // the continuation. Nothing otherwise.
    void finish(bool answer);

    // Shows the path ("~" allowed) in the file manager when it exists; nothing otherwise.
    static void revealInFinder(const QString& path);

    // The lines of one application row: one per selection detail, in child order.
    static std::vector<ConfirmationModel::Row> makeRows(const CategoryItem& application);
    // The note of one detail row.
    static QString noteLabel(const CategoryItem& child);
    // "Uninstall Selected Apps?", "Uninstall A?", "Uninstall A and B?", "Uninstall A and N more?".
    static QString windowTitle(const std::vector<Plan>& plans);
    using QDialog::windowTitle;
    // The explanation above the table.
    static QString infoText(const std::vector<Plan>& plans, const std::vector<Skip>& skips);

    // QDialog: Return (the default button) and Escape end in these.
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void present(std::function<void(bool)> continuation);
    void saveFrame() const;
    // Applies the saved frame; false when there is none or it cannot be used.
    bool restoreFrame();
    void centre();

    ConfirmationModel m_model;
    UninstallConfirmationView* m_view = nullptr;
    std::function<void(bool)> m_continuation;
    bool m_frameRestored = false;
};

} // namespace sw
