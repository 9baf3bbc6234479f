/*
 * Implements the planner by forwarding each call to the matching static FileSystemScanner
 * function, with no state of its own.
 */
#include "app/uninstall/UninstallPlanner.h"

namespace sw {

FileSystemScanner::BackgroundUninstallPlans ScannerUninstallPlanner::plans(const QStringList& paths) const
{
    return FileSystemScanner::backgroundUninstallPlans(paths);
}

CategoryItem ScannerUninstallPlanner::remeasure(const CategoryItem& item) const
{
    return FileSystemScanner::remeasureApplicationItem(item);
}

} // namespace sw
