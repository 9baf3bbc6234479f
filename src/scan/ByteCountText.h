#pragma once

#include <QString>
#include <QtGlobal>

namespace sw {

// The text every size is shown with, in decimal units of the current default locale:
// exactly 0 bytes is "0 KB"; otherwise the count in TB, GB or MB, whichever comes first with a
// value of at least 1 (tested before rounding, so 999999999 bytes is "1,000.000 MB"), else in KB,
// always with three fraction digits rounded half-to-even ("1.062 MB" for 1062500 bytes). A
// negative count is shown in KB with the locale's negative sign.
QString formatByteCount(qint64 count);

} // namespace sw
