// Feeds arbitrary bytes to the update feed reader (the appcast that the update checker fetches over
// the network) and to its version reader. Any crash, sanitizer report, hang or runaway allocation
// is a finding; a rejected feed is not.
#include "platform/desktop/UpdaterAppcast.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // libFuzzer's own buffer, which ends exactly where the input ends: no terminating byte past it.
    const QByteArray feed = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString failure;
    const std::optional<sw::UpdaterAppcast::Item> item = sw::UpdaterAppcast::newestItem(feed, failure);
    // Either an item or a sentence for the user, never neither.
    if (!item && failure.isEmpty())
        __builtin_trap();
    if (item && item->version.isNull())
        __builtin_trap();

    const QString text = QString::fromUtf8(feed);
    if (const std::optional<QVersionNumber> version = sw::UpdaterAppcast::parseVersion(text)) {
        if (version->isNull())
            __builtin_trap();
    }
    return 0;
}
