// Feeds arbitrary bytes to the old-style text reader on its own and to the full property-list
// dispatch (binary checks, libplist's XML reader, text fallback). Any crash, sanitizer report,
// hang or runaway allocation is a finding; a rejected input is not. Every date the XML form
// yields must be one an XML reader finds in the document.
#include "platform/PropertyList.h"
#include "platform/TextPropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The dates inside `value`, as milliseconds since 1970.
void collectDates(const QVariant& value, std::vector<qint64>& out)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        out.push_back(value.toDateTime().toMSecsSinceEpoch());
        break;
    case QMetaType::QVariantList:
        for (const QVariant& element : value.toList())
            collectDates(element, out);
        break;
    case QMetaType::QVariantMap:
        for (const QVariant& element : value.toMap())
            collectDates(element, out);
        break;
    default:
        break;
    }
}

// Traps unless every date of what `bytes` read as lies among the XML reader's dates (a dictionary
// keeps one value of a repeated key, so some may be missing).
void checkDates(const QByteArray& bytes, const QVariant& value)
{
    std::vector<qint64> read;
    collectDates(value, read);
    if (read.empty())
        return;
    const std::optional<std::vector<double>> found = sw::xmlPropertyListDates(bytes);
    if (!found)
        __builtin_trap();
    std::vector<qint64> expected;
    for (const double seconds : *found)
        expected.push_back(qint64(std::trunc(seconds * 1000.0)) + qint64(978307200) * 1000);
    std::sort(read.begin(), read.end());
    std::sort(expected.begin(), expected.end());
    if (!std::includes(expected.begin(), expected.end(), read.begin(), read.end()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap buffer of exactly the input's size with no terminating byte, so that a read one byte
    // past the end is reported (a deep QByteArray copy would end in Qt's hidden NUL).
    const std::unique_ptr<char[]> buffer(new char[size]);
    if (size > 0)
        std::memcpy(buffer.get(), data, size);
    const QByteArray bytes = QByteArray::fromRawData(buffer.get(), qsizetype(size));

    const std::optional<QVariant> full = sw::parsePropertyList(bytes);
    // Whatever text yields, the full dispatch must yield too unless the bytes are claimed by
    // another form first.
    if (sw::parseTextPropertyList(bytes) && !bytes.startsWith("bplist00") && !full && !bytes.isEmpty())
        __builtin_trap();
    if (full && !bytes.startsWith("bplist00"))
        checkDates(bytes, *full);
    return 0;
}
