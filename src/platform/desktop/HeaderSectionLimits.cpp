/*
 * Keeps limited header sections inside their width range by listening to the header's
 * sectionResized signal. limit() stores a section's range and applies its ideal width, and clamp()
 * then checks every later resize against that range.
 */
#include "platform/desktop/HeaderSectionLimits.h"

#include <QHeaderView>

#include <algorithm>

namespace sw {

HeaderSectionLimits::HeaderSectionLimits(QHeaderView* header) : QObject(header), m_header(header)
{
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) { clamp(section, size); });
}

void HeaderSectionLimits::limit(int section, const ColumnWidths& widths)
{
    m_limits[section] = widths;
    if (m_header)
        m_header->resizeSection(section, widths.ideal);
}

std::optional<ColumnWidths> HeaderSectionLimits::limits(int section) const
{
    const auto found = m_limits.find(section);
    if (found == m_limits.end())
        return std::nullopt;
    return found->second;
}

void HeaderSectionLimits::clamp(int section, int size)
{
    const auto found = m_limits.find(section);
    if (found == m_limits.end() || m_adjusting || !m_header)
        return;
    // Example: with limits 80, 120 and 200, a drag to 250 is put back to 200 and a drag to 60 to
    // 80.
    const int clamped = std::clamp(size, found->second.minimum, found->second.maximum);
    if (clamped == size)
        return;
    // resizeSection emits sectionResized again, which calls clamp back, and the flag makes that
    // nested call return at once.
    m_adjusting = true;
    m_header->resizeSection(section, clamped);
    m_adjusting = false;
}

} // namespace sw
