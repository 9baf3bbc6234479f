// Feeds arbitrary bytes to the old-style text reader on its own and to the full property-list
// dispatch (binary checks, libplist's XML reader, text fallback). Any crash, sanitizer report,
// hang or runaway allocation is a finding; a rejected input is not.
#include "platform/PropertyList.h"
#include "platform/TextPropertyList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap buffer of exactly the input's size with no terminating byte, so that a read one byte
    // past the end is reported (a deep QByteArray copy would end in Qt's hidden NUL).
    const std::unique_ptr<char[]> buffer(new char[size]);
    if (size > 0)
        std::memcpy(buffer.get(), data, size);
    const QByteArray bytes = QByteArray::fromRawData(buffer.get(), qsizetype(size));

    if (const std::optional<QVariant> text = sw::parseTextPropertyList(bytes)) {
        // Whatever text yields, the full dispatch must yield too unless the bytes are claimed by
        // another form first.
        if (!bytes.startsWith("bplist00") && !sw::parsePropertyList(bytes) && !bytes.isEmpty())
            __builtin_trap();
    } else {
        (void)sw::parsePropertyList(bytes);
    }
    return 0;
}
