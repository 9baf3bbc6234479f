/*
 * Forwards each clean request unchanged to the wrapped Cleaner and returns its result.
 */
#include "window/CleanerPort.h"

namespace sw {

CleanResult CleanerPort::clean(const std::vector<CategoryItem>& items, const std::vector<CategoryItem>& categories) const
{
    return m_cleaner.clean(items, categories);
}

} // namespace sw
