#pragma once

#include "scan/CategoryItem.h"

#include <vector>

namespace sw {

// What one rule of a streamed category scan produced. An update with no items and
// `containerAccessDenied` set is valid: the rule found nothing because it was denied access.
struct CategoryScanUpdate {
    std::vector<CategoryItem> items;
    bool containerAccessDenied = false;
};

// The whole result of a blocking category scan.
struct CategoryScanResult {
    std::vector<CategoryItem> categories;
    bool containerAccessDenied = false;
};

} // namespace sw
