/*
 * Default bodies of ScannerPort's virtual entry points, each handing its arguments straight to the
 * scanner and returning what it returns. Every call except one goes to a static FileSystemScanner
 * function of the same name; scanDetailSections() goes to the free function from the Deep Analysis
 * loader. A subclass overrides single functions and keeps the rest.
 */
#include "window/ScannerPort.h"

#include "analysis/DeepAnalysisLoader.h"

namespace sw {

CategoryScanResult ScannerPort::scanCategories(ScanMode mode) const
{
    return FileSystemScanner::scanCategories(mode);
}

void ScannerPort::streamCategoryScan(ScanMode mode, bool deferSizes,
                                     const FileSystemScanner::CategoryScanCallback& onUpdate) const
{
    FileSystemScanner::streamCategoryScan(mode, deferSizes, onUpdate);
}

bool ScannerPort::hasPendingSizes(const CategoryItem& item) const
{
    return FileSystemScanner::hasPendingSizes(item);
}

CategoryItem ScannerPort::measurePendingSizes(const CategoryItem& item) const
{
    return FileSystemScanner::measurePendingSizes(item);
}

std::optional<CategoryItem> ScannerPort::finalizeDynamicItem(CategoryItem item) const
{
    return FileSystemScanner::finalizeDynamicItem(std::move(item));
}

CategoryScanResult ScannerPort::refreshUninstallItems(const std::vector<CategoryItem>& items) const
{
    return FileSystemScanner::refreshUninstallItems(items);
}

CategoryItem ScannerPort::remeasureApplicationItem(const CategoryItem& item) const
{
    return FileSystemScanner::remeasureApplicationItem(item);
}

void ScannerPort::scanDetailSections(const DetailSectionHandler& onUpdate) const
{
    // The sw:: qualification is needed: unqualified, the name would find this member function
    // itself and recurse.
    sw::scanDetailSections(onUpdate);
}

QStringList ScannerPort::fullDiskAccessDeniedFolders() const
{
    return FileSystemScanner::fullDiskAccessDeniedFolders();
}

} // namespace sw
