// The loading pipelines of the main view model: the scan of a mode, the application details of
// Uninstall Apps, the deferred sizes and the Deep Analysis sections.

#include "window/ContentViewModel.h"

#include "platform/Concurrency.h"
#include "scan/CleanRule.h"
#include "scan/RuleRow.h"
#include "scan/Sizes.h"
#include "scan/SortOrders.h"
#include "window/BackgroundStep.h"
#include "window/MainThreadGroup.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <exception>
#include <utility>

namespace sw {

namespace {

// What a Deep Analysis section row looks like.
struct SectionLook {
    QString name;
    QString iconName;
    NamedColor iconColor;
    QString note;
};

SectionLook sectionLook(FileSystemScanner::DetailSectionKind section)
{
    switch (section) {
    case FileSystemScanner::DetailSectionKind::homeDirectory:
        return {ContentViewModel::homeDirectorySectionName, QStringLiteral("folder.fill"), NamedColor::blue,
                QStringLiteral("Non-system Items")};
    case FileSystemScanner::DetailSectionKind::installedTools:
        break;
    }
    return {ContentViewModel::installedToolsSectionName, QStringLiteral("terminal.fill"), NamedColor::primary,
            QStringLiteral("Read Only")};
}

// A new section row holding `child` alone.
CategoryItem makeSectionRow(const SectionLook& look, const CategoryItem& child)
{
    CleanRule rule = makeCleanRule(look.name, look.name, look.iconName, look.iconColor, clean::None{}, look.note,
                                   ScanMode::deepAnalysis);
    rule.isCheckboxHidden = true;
    CategoryItem row = makeRuleRow(std::move(rule));
    setRowSize(row, child.sizeBytes);
    row.children = std::vector<CategoryItem>{child};
    row.isSelected = true;
    row.isDisplayOnly = true;
    return row;
}

// Puts `child` in place of the section's child of the same name (or adds it), keeps the children
// largest first and sums the section again.
void addSectionChild(CategoryItem& section, const CategoryItem& child)
{
    if (!section.children)
        section.children.emplace();
    std::vector<CategoryItem>& children = section.children->edit();
    const auto same = std::find_if(children.begin(), children.end(),
                                   [&](const CategoryItem& existing) { return existing.name == child.name; });
    if (same != children.end())
        *same = child;
    else
        children.push_back(child);
    sortBySizeDescending(children);
    sumChildSizes(section);
}

// The paths of the ticked details: every child of a top-level row whose id is ticked.
QSet<QString> tickedDetailPaths(const ScanModeSession& session)
{
    QSet<QString> paths;
    for (const CategoryItem& row : session.categories()) {
        for (const CategoryItem& child : childRows(row)) {
            if (session.selectedIDs().contains(child.id))
                paths.insert(child.pathDescription);
        }
    }
    return paths;
}

// Ticks, in the session's current rows, the children at the remembered paths (the rows were
// rebuilt with new ids). Nothing when no path was remembered.
void restoreTicks(ScanModeSession& session, const QSet<QString>& paths)
{
    if (paths.isEmpty())
        return;
    QSet<QUuid> ids;
    for (const CategoryItem& row : session.categories()) {
        for (const CategoryItem& child : childRows(row)) {
            if (paths.contains(child.pathDescription))
                ids.insert(child.id);
        }
    }
    session.setSelectedIDs(std::move(ids));
}

// Collects, into `ids`, the leaves of `measured` that their measuring unticked (a folder found
// not to be read whole) while `before`, the same row as it was, had them marked to be ticked.
void collectUntickedByMeasuring(const CategoryItem& before, const CategoryItem& measured, QSet<QUuid>& ids)
{
    if (!measured.hasChildren()) {
        if (before.isSelected && !measured.isSelected)
            ids.insert(measured.id);
        return;
    }
    if (!before.children)
        return;
    QHash<QUuid, const CategoryItem*> earlier;
    for (const CategoryItem& child : *before.children)
        earlier.insert(child.id, &child);
    for (const CategoryItem& child : *measured.children) {
        if (const CategoryItem* was = earlier.value(child.id))
            collectUntickedByMeasuring(*was, child, ids);
    }
}

} // namespace

// The counters a load started with.
struct ContentViewModel::Generation {
    qint64 scanToken = 0;
    qint64 detailsLoadToken = 0;

    static Generation of(const ScanModeSession& session)
    {
        return {session.scanToken(), session.detailsLoadToken()};
    }
    // Whether a detail result of this load is still wanted by `session`.
    bool isCurrentDetail(const ScanModeSession& session) const
    {
        return session.scanToken() == scanToken && session.detailsLoadToken() == detailsLoadToken
            && !session.isScanning();
    }
    // Ends the detail load of `session` when it is still this one.
    void endDetailsLoad(ScanModeSession& session) const
    {
        if (isCurrentDetail(session))
            session.setLoadingDetails(false);
    }
};

namespace {

// Ends the scan of `session` with the rows it has, when it is still the one of `scanToken`.
void endScan(ScanModeSession& session, qint64 scanToken)
{
    if (session.scanToken() != scanToken)
        return;
    session.setScanning(false);
    session.setHasLoaded(true);
}

} // namespace

void ContentViewModel::scan(std::optional<ScanMode> mode)
{
    const SessionPointer& target = sessionPointer(mode.value_or(m_scanMode));
    const qint64 scanToken = target->nextScanToken();
    target->nextDetailsLoadToken();
    target->setScanning(true);
    target->setLoadingDetails(false);
    target->setCategories({});
    target->setSelectedIDs({});
    target->setHasLoaded(false);
    target->setScanFailure(std::nullopt);
    target->setDiagnosticLogCleanupSummary(std::nullopt);

    refreshDiskSpace();

    if (target->mode() == ScanMode::uninstallApps)
        startUninstallScan(target, scanToken);
    else
        startCategoryScan(target, scanToken);
}

// ---- Uninstall Apps ----------------------------------------------------------------------------

void ContentViewModel::startUninstallScan(const SessionPointer& session, qint64 scanToken)
{
    startBackgroundStep(
        WorkPriority::userInitiated, "The application scan",
        [self = QPointer(this), scanner = m_scanner, session, scanToken] {
            std::vector<CategoryItem> rows = scanner->scanCategories(ScanMode::uninstallApps).categories;
            postToMainThread([self, session, scanToken, rows = std::move(rows)]() mutable {
                if (self)
                    self->applyApplicationRows(session, scanToken, std::move(rows));
            });
        },
        // No rows came: the scan ends with none, says why, and no details are loaded.
        [session, scanToken](const QString& error) {
            if (session->scanToken() == scanToken)
                session->setScanFailure(error);
            endScan(*session, scanToken);
        });
}

void ContentViewModel::applyApplicationRows(const SessionPointer& session, qint64 scanToken,
                                            std::vector<CategoryItem> rows)
{
    if (session->scanToken() != scanToken)
        return;
    session->setCategories(std::move(rows));
    session->setScanning(false);
    session->setHasLoaded(true);
    startApplicationDetails(session);
}

void ContentViewModel::startApplicationDetails(const SessionPointer& session)
{
    session->nextDetailsLoadToken();
    const Generation generation = Generation::of(*session);
    std::vector<CategoryItem> rows = session->categories();
    session->setLoadingDetails(true);

    startBackgroundStep(
        WorkPriority::utility, "The application details",
        [self = QPointer(this), scanner = m_scanner, session, generation, rows = std::move(rows)] {
            const std::vector<CategoryItem> refreshed = scanner->refreshUninstallItems(rows).categories;
            postToMainThread([self, session, generation, rows = refreshed]() mutable {
                if (!self || !generation.isCurrentDetail(*session))
                    return;
                const QSet<QString> ticked = tickedDetailPaths(*session);
                session->setCategories(std::move(rows));
                restoreTicks(*session, ticked);
            });
            for (const CategoryItem& row : refreshed) {
                CategoryItem measured = scanner->remeasureApplicationItem(row);
                postToMainThread([self, session, generation, measured = std::move(measured)]() mutable {
                    if (!self || !generation.isCurrentDetail(*session))
                        return;
                    const QSet<QString> ticked = tickedDetailPaths(*session);
                    const std::vector<CategoryItem>& rows = session->categories();
                    const auto same = std::find_if(rows.begin(), rows.end(), [&](const CategoryItem& existing) {
                        return existing.pathDescription == measured.pathDescription;
                    });
                    if (same == rows.end())
                        return;
                    session->replaceCategory(std::size_t(same - rows.begin()), std::move(measured));
                    restoreTicks(*session, ticked);
                });
            }
            // The end needs only the session: the flag is the session's own.
            postToMainThread([session, generation] { generation.endDetailsLoad(*session); });
        },
        // The rows refreshed or measured so far stay.
        [session, generation](const QString&) { generation.endDetailsLoad(*session); });
}

// ---- Safe Cleanup and Deep Analysis ------------------------------------------------------------

void ContentViewModel::startCategoryScan(const SessionPointer& session, qint64 scanToken)
{
    startWorkItem(WorkPriority::userInitiated, [self = QPointer(this), scanner = m_scanner, session, scanToken,
                                                mode = session->mode()] {
        try {
            scanner->streamCategoryScan(mode, true, [self, session, scanToken](const CategoryScanUpdate& update) {
                // Copied here, with a frozen copy of each row for the work items that read the
                // session's rows: a group of many thousand rows costs the main thread nothing.
                std::vector<FrozenRow> frozen;
                for (const CategoryItem& row : update.items)
                    frozen.push_back(freezeRow(row));
                postToMainThread([self, session, scanToken, rows = update.items, frozen = std::move(frozen)]() mutable {
                    if (self && session->scanToken() == scanToken)
                        self->mergeCategoryUpdate(*session, std::move(rows), std::move(frozen));
                    else
                        releaseRows(std::move(rows));
                });
            });
        } catch (const std::exception& error) {
            // The rows streamed so far stay, and the scan ends as one that finished.
            qWarning() << "The category scan stopped early:" << error.what();
        } catch (...) {
            qWarning() << "The category scan stopped early";
        }
        // Queued after every update of the stream, so it reaches the main thread after them.
        postToMainThread([self, session, scanToken] {
            if (self)
                self->finishCategoryScan(session, scanToken);
        });
    });
}

void ContentViewModel::mergeCategoryUpdate(ScanModeSession& session, std::vector<CategoryItem> rows,
                                           std::vector<FrozenRow> frozen)
{
    for (std::size_t index = 0; index < rows.size(); ++index) {
        CategoryItem& row = rows[index];
        const std::vector<CategoryItem>& categories = session.categories();
        const auto same = std::find_if(categories.begin(), categories.end(), [&](const CategoryItem& existing) {
            return existing.name == row.name && existing.pathDescription == row.pathDescription;
        });
        if (same != categories.end())
            session.replaceCategory(std::size_t(same - categories.begin()), std::move(row), std::move(frozen[index]));
        else
            session.appendCategory(std::move(row), std::move(frozen[index]));
    }
    emit changed();
}

void ContentViewModel::finishCategoryScan(const SessionPointer& session, qint64 scanToken)
{
    if (session->scanToken() != scanToken)
        return;
    session->setScanning(false);
    session->setHasLoaded(true);
    startPendingSizes(session, session->mode() == ScanMode::deepAnalysis);
}

// ---- Deferred sizes ----------------------------------------------------------------------------

void ContentViewModel::startPendingSizes(const SessionPointer& session, bool deepAnalysis)
{
    session->nextDetailsLoadToken();
    const Generation generation = Generation::of(*session);
    std::vector<FrozenRow> pending;
    const std::vector<CategoryItem>& rows = session->categories();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (m_scanner->hasPendingSizes(rows[index]))
            pending.push_back(session->frozenCategory(index));
    }
    if (pending.empty()) {
        if (deepAnalysis)
            startDeepAnalysisSections(session);
        return;
    }
    session->setLoadingDetails(true);
    auto group = std::make_shared<MainThreadGroup>();
    for (FrozenRow& row : pending) {
        group->enter();
        measurePendingRow(session, generation, std::move(row), group);
    }
    group->notify([self = QPointer(this), session, generation, deepAnalysis] {
        if (!self || !generation.isCurrentDetail(*session))
            return;
        if (deepAnalysis) {
            self->startDeepAnalysisSections(session);
        } else {
            session->setLoadingDetails(false);
            emit self->changed();
        }
    });
}

void ContentViewModel::measurePendingRow(const SessionPointer& session, const Generation& generation, FrozenRow row,
                                         const std::shared_ptr<MainThreadGroup>& group)
{
    // Counted as done whatever happens to the row: the load's end waits for every one.
    const auto leave = [group] { group->leave(); };
    startBackgroundStep(
        WorkPriority::utility, "Measuring a row",
        [self = QPointer(this), scanner = m_scanner, session, generation, row = std::move(row), group]() mutable {
            std::optional<CategoryItem> outcome = scanner->finalizeDynamicItem(scanner->measurePendingSizes(*row));
            FrozenRow frozen = outcome ? freezeRow(*outcome) : nullptr;
            const QString name = row->name;
            const QString path = row->pathDescription;
            // The session may have let go of the row meanwhile: then it is freed here.
            row.reset();
            postToMainThread([self, session, generation, name, path, outcome = std::move(outcome),
                              frozen = std::move(frozen), group]() mutable {
                if (self && generation.isCurrentDetail(*session))
                    self->applyMeasuredRow(*session, name, path, std::move(outcome), std::move(frozen));
                else if (outcome)
                    releaseRow(std::move(*outcome));
                // Dropped or not, the row is done.
                group->leave();
            });
        },
        // The row stays as it was.
        [leave](const QString&) { leave(); });
}

void ContentViewModel::applyMeasuredRow(ScanModeSession& session, const QString& name, const QString& path,
                                        std::optional<CategoryItem> outcome, FrozenRow frozen)
{
    const auto& rows = session.categories();
    const auto same = std::find_if(rows.begin(), rows.end(), [&](const CategoryItem& existing) {
        return existing.name == name && existing.pathDescription == path;
    });
    if (same != rows.end()) {
        const auto index = std::size_t(same - rows.begin());
        if (outcome) {
            // A folder the measuring found not to be read whole loses a tick given before that
            // was known: nobody is offered the removal of what nobody has seen.
            QSet<QUuid> unticked;
            collectUntickedByMeasuring(*same, *outcome, unticked);
            session.replaceCategory(index, std::move(*outcome), std::move(frozen));
            if (!unticked.isEmpty() && session.selectedIDs().intersects(unticked))
                session.setSelectedIDs(session.selectedIDs() - unticked);
        } else {
            session.removeCategory(index);
        }
    } else if (outcome) {
        releaseRow(std::move(*outcome));
    }
    emit changed();
}

// ---- Deep Analysis sections --------------------------------------------------------------------

void ContentViewModel::startDeepAnalysisSections(const SessionPointer& session)
{
    session->nextDetailsLoadToken();
    const Generation generation = Generation::of(*session);
    session->setLoadingDetails(true);

    auto group = std::make_shared<MainThreadGroup>();
    const std::vector<CategoryItem>& rows = session->categories();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (!m_scanner->hasPendingSizes(rows[index]))
            continue;
        group->enter();
        measurePendingRow(session, generation, session->frozenCategory(index), group);
    }

    group->enter();
    startWorkItem(WorkPriority::utility, [self = QPointer(this), scanner = m_scanner, session, generation, group] {
        try {
            scanner->scanDetailSections([self, session, generation](FileSystemScanner::DetailSectionUpdate update) {
                postToMainThread([self, session, generation, update = std::move(update)] {
                    if (self && generation.isCurrentDetail(*session))
                        self->applySectionUpdate(*session, update);
                });
            });
        } catch (const std::exception& error) {
            // The rows delivered so far stay; the load still ends.
            qWarning() << "Deep Analysis sections stopped early:" << error.what();
        } catch (...) {
            qWarning() << "Deep Analysis sections stopped early";
        }
        postToMainThread([group] { group->leave(); });
    });

    group->notify([self = QPointer(this), session, generation] {
        if (!self || !generation.isCurrentDetail(*session))
            return;
        session->setLoadingDetails(false);
        emit self->changed();
    });
}

void ContentViewModel::applySectionUpdate(ScanModeSession& session, const FileSystemScanner::DetailSectionUpdate& update)
{
    const SectionLook look = sectionLook(update.section);
    const std::vector<CategoryItem>& rows = session.categories();
    const auto section = std::find_if(rows.begin(), rows.end(), [&](const CategoryItem& row) {
        return row.name == look.name && row.isDisplayOnly;
    });
    if (section != rows.end())
        session.updateCategory(std::size_t(section - rows.begin()),
                               [&](CategoryItem& row) { addSectionChild(row, update.child); });
    else
        session.appendCategory(makeSectionRow(look, update.child));
    emit changed();
}

} // namespace sw
