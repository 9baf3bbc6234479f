#pragma once

#include <QString>

#include <cstddef>

namespace sw {

// One buffer for a text that many rows repeat (a size text, a translated title or note): the first
// text seen is kept and every equal text (the same code units) after it is answered with it, so
// thousands of rows share one buffer instead of each holding a copy. Only texts that repeat belong
// here: the table keeps at most sharedTextLimit texts for the life of the process and answers any
// text beyond them with itself. Thread-safe.
QString sharedText(const QString& text);

inline constexpr std::size_t sharedTextLimit = 16384;

} // namespace sw
