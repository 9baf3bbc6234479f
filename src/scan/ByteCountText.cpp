#include "scan/ByteCountText.h"

#include "platform/Text.h"

#include <QLocale>

namespace sw {

QString formatByteCount(qint64 count)
{
    if (count == 0)
        return QStringLiteral("0 KB");

    // Each unit is derived from the previous one by a division of its own, rather than dividing
    // the count by 1e6, 1e9 or 1e12 directly; the rounding of the last shown digit can differ
    // between the two.
    const double kb = static_cast<double>(count) / 1000.0;
    const double mb = kb / 1000.0;
    const double gb = mb / 1000.0;
    const double tb = gb / 1000.0;

    double value = kb;
    QString unit = QStringLiteral(" KB");
    if (tb >= 1.0) {
        value = tb;
        unit = QStringLiteral(" TB");
    } else if (gb >= 1.0) {
        value = gb;
        unit = QStringLiteral(" GB");
    } else if (mb >= 1.0) {
        value = mb;
        unit = QStringLiteral(" MB");
    }

    QString number = formatDecimal(value, 3, QLocale());
    if (number.isEmpty())
        number = QStringLiteral("0.000");
    return number + unit;
}

} // namespace sw
