#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <optional>

class QHeaderView;

namespace sw {

// Width limits of a table's column: minimum, ideal, maximum.
struct ColumnWidths {
    int minimum;
    int ideal;
    int maximum;
};

// Keeps sections of a header within their width limits: a limited section starts at its ideal
// width, and a resize beyond its limits (by the user dragging, or by the header itself) is put
// back within them at once. The header's other sections are left alone. Lives as a child of the
// header; main thread only.
class HeaderSectionLimits : public QObject {
    Q_OBJECT
public:
    explicit HeaderSectionLimits(QHeaderView* header);

    // Limits `section` to `widths` and sets it to their ideal width. A later call replaces the
    // section's limits.
    void limit(int section, const ColumnWidths& widths);

    // The limits of `section`, when it has any.
    std::optional<ColumnWidths> limits(int section) const;

private:
    void clamp(int section, int size);

    QPointer<QHeaderView> m_header;
    std::map<int, ColumnWidths> m_limits;
    bool m_adjusting = false;
};

} // namespace sw
