#pragma once

#include "scan/CategoryItem.h"
#include "scan/FileSystemScanner.h"

#include <QStringList>

namespace sw {

// What the background uninstall asks of the scanner: the plans and skips of a Finder-service
// request, and an application row measured again. Called on worker threads: implementations must
// be safe to call from several threads at once.
class UninstallPlanner {
public:
    virtual ~UninstallPlanner() = default;

    // FileSystemScanner::backgroundUninstallPlans.
    virtual FileSystemScanner::BackgroundUninstallPlans plans(const QStringList& paths) const = 0;
    // FileSystemScanner::remeasureApplicationItem.
    virtual CategoryItem remeasure(const CategoryItem& item) const = 0;
};

// The planner over the scanner's entry points.
class ScannerUninstallPlanner final : public UninstallPlanner {
public:
    FileSystemScanner::BackgroundUninstallPlans plans(const QStringList& paths) const override;
    CategoryItem remeasure(const CategoryItem& item) const override;
};

} // namespace sw
