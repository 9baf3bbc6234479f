/*
 * Keeps one process-wide set of texts behind a mutex and answers each text with the equal one
 * stored first, so repeats share a buffer.
 */
#include "scan/SharedTexts.h"

#include <QSet>

#include <mutex>

namespace sw {

QString sharedText(const QString& text)
{
    static std::mutex lock;
    static QSet<QString> texts;
    if (text.isEmpty())
        return text;
    std::lock_guard guard(lock);
    const auto found = texts.constFind(text);
    if (found != texts.constEnd())
        return *found;
    // Once the set is full, a new text is returned as it is and not stored.
    if (std::size_t(texts.size()) < sharedTextLimit)
        texts.insert(text);
    return text;
}

} // namespace sw
