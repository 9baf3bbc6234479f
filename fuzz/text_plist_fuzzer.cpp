// Feeds arbitrary bytes to the old-style text reader on its own and to the full property-list
// dispatch (binary checks, libplist's XML reader, text fallback). Any crash, sanitizer report,
// hang or runaway allocation is a finding; a rejected input is not.
#include "platform/PropertyList.h"
#include "platform/TextPropertyList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A deep copy, so the parsers see a buffer that ends exactly where the input ends (the copy's
    // terminating NUL is Qt's and not part of the data).
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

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
