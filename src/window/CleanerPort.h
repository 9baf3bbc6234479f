#pragma once

#include "cleaning/CleanResult.h"
#include "cleaning/Cleaner.h"
#include "scan/CategoryItem.h"

#include <vector>

namespace sw {

// The cleaner as the main view model reaches it. clean() passes to a real Cleaner; a test
// overrides it to hold or replace a run. May run on any thread.
class CleanerPort {
public:
    CleanerPort() = default;
    explicit CleanerPort(Cleaner cleaner) : m_cleaner(std::move(cleaner)) {}
    virtual ~CleanerPort() = default;

    // Cleans `items` and returns `categories` re-measured with every failure (Cleaner::clean()).
    // Blocks the calling thread for the whole run.
    virtual CleanResult clean(const std::vector<CategoryItem>& items, const std::vector<CategoryItem>& categories) const;

private:
    Cleaner m_cleaner;
};

} // namespace sw
