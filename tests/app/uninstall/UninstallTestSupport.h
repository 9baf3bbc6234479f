#pragma once

#include "app/delegate/AppDelegate.h"
#include "app/uninstall/AlertPresenter.h"
#include "app/uninstall/BackgroundUninstallConfirmationPanel.h"
#include "app/uninstall/UninstallPlanner.h"
#include "platform/desktop/Shell.h"
#include "scan/CategoryItem.h"
#include "support/Gate.h"
#include "support/RulesFixture.h" // PrintTo for texts
#include "window/CleanerPort.h"

#include <QApplication>
#include <QList>
#include <QPair>
#include <QUuid>

#include <condition_variable>
#include <mutex>
#include <ostream>

namespace sw::test {

// Alerts that are answered at once and remembered as (title, message).
class RecordingAlerts final : public AlertPresenter {
public:
    void showAlert(const QString& title, const QString& message) override { alerts.append({title, message}); }

    QList<QPair<QString, QString>> alerts;
};

// The application delegate of a background-service launch, or of an ordinary one.
class LaunchDelegate final : public AppDelegate {
public:
    explicit LaunchDelegate(bool backgroundServiceLaunch) { m_isBackgroundServiceLaunch = backgroundServiceLaunch; }
};

// Counts the application's terminations instead of quitting, for the life of the object.
class TerminationRecorder {
public:
    TerminationRecorder()
    {
        Shell::instance().setTerminationHandler([this] { ++terminations; });
    }
    ~TerminationRecorder() { Shell::instance().setTerminationHandler({}); }
    TerminationRecorder(const TerminationRecorder&) = delete;
    TerminationRecorder& operator=(const TerminationRecorder&) = delete;

    int terminations = 0;
};

// The real planner, held at a gate first: the flow stays busy planning until the test opens it.
class GatedPlanner final : public UninstallPlanner {
public:
    FileSystemScanner::BackgroundUninstallPlans plans(const QStringList& paths) const override
    {
        gate.wait();
        return ScannerUninstallPlanner().plans(paths);
    }
    CategoryItem remeasure(const CategoryItem& item) const override { return ScannerUninstallPlanner().remeasure(item); }

    mutable Gate gate;
};

// The cleaner held at a gate before it runs the real one.
class GatedCleaner final : public CleanerPort {
public:
    CleanResult clean(const std::vector<CategoryItem>& items, const std::vector<CategoryItem>& categories) const override
    {
        gate.wait();
        return CleanerPort::clean(items, categories);
    }

    mutable Gate gate;
};

// A detail row of an application row as the scanner builds it.
inline CategoryItem detailRow(const QString& path, bool required, const QString& sizeString = QString())
{
    CategoryItem detail;
    detail.id = QUuid::createUuid();
    detail.name = path.section(u'/', -1);
    detail.pathDescription = path;
    detail.sizeString = sizeString;
    detail.isDisplayOnly = true;
    detail.isSelectionDetail = true;
    detail.isRequiredSelectionDetail = required;
    return detail;
}

// An application row: the bundle's detail first, then one per related path.
inline CategoryItem applicationRow(const QString& name, const QString& bundle, const QStringList& related = {})
{
    CategoryItem application;
    application.id = QUuid::createUuid();
    application.name = name;
    application.pathDescription = bundle;
    application.isAtomicSelection = true;
    std::vector<CategoryItem> details{detailRow(bundle, true, QStringLiteral("1 KB"))};
    for (const QString& path : related)
        details.push_back(detailRow(path, false, QStringLiteral("2 KB")));
    application.children = std::move(details);
    return application;
}

inline FileSystemScanner::BackgroundUninstallPlan planFor(const QString& name, const QStringList& related = {},
                                                          bool accessDenied = false)
{
    return {applicationRow(name, QStringLiteral("/Applications/") + name + QStringLiteral(".app"), related),
            accessDenied};
}

// Every confirmation panel that exists now.
inline QList<BackgroundUninstallConfirmationPanel*> existingPanels()
{
    QList<BackgroundUninstallConfirmationPanel*> panels;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<BackgroundUninstallConfirmationPanel*>(widget))
            panels.append(panel);
    }
    return panels;
}

} // namespace sw::test
