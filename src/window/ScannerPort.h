#pragma once

#include "scan/CategoryItem.h"
#include "scan/FileSystemScanner.h"
#include "scan/ScanMode.h"
#include "scan/ScanResults.h"

#include <functional>
#include <optional>
#include <vector>

namespace sw {

// The scanner as the main view model reaches it: every entry point the window's pipelines call.
// Each function passes straight to the real scanner (FileSystemScanner and the Deep Analysis
// loader); a test overrides some of them to hold, reorder or replace results. Every function may
// run on any thread, several at once.
class ScannerPort {
public:
    // Called with each Deep Analysis row, from the loader's worker threads.
    using DetailSectionHandler = std::function<void(FileSystemScanner::DetailSectionUpdate)>;

    virtual ~ScannerPort() = default;

    virtual CategoryScanResult scanCategories(ScanMode mode) const;
    virtual void streamCategoryScan(ScanMode mode, bool deferSizes,
                                    const FileSystemScanner::CategoryScanCallback& onUpdate) const;
    virtual bool hasPendingSizes(const CategoryItem& item) const;
    virtual CategoryItem measurePendingSizes(const CategoryItem& item) const;
    virtual std::optional<CategoryItem> finalizeDynamicItem(CategoryItem item) const;
    virtual CategoryScanResult refreshUninstallItems(const std::vector<CategoryItem>& items) const;
    virtual CategoryItem remeasureApplicationItem(const CategoryItem& item) const;
    // Streams both Deep Analysis sections and returns once every row was delivered. May throw
    // what the loader throws.
    virtual void scanDetailSections(const DetailSectionHandler& onUpdate) const;
    // The Full Disk Access probe: the protected folders refused to the program, empty when it has
    // access (FileSystemScanner::fullDiskAccessDeniedFolders).
    virtual QStringList fullDiskAccessDeniedFolders() const;
};

} // namespace sw
