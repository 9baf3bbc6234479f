#include "platform/BinaryPlistChecker.h"

#include "platform/TextPropertyList.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sw::plist {

namespace {

// The largest expanded size accepted for binary input of `byteCount` bytes. Lists written without
// shared references stay far below it; it only stops lists that reference the same objects over
// and over to multiply their size.
quint64 expansionLimit(qsizetype byteCount)
{
    return quint64(16) * 1024 * 1024 + costPerObject * quint64(byteCount);
}

quint64 saturatingAdd(quint64 a, quint64 b)
{
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}

} // namespace

BinaryPlistChecker::BinaryPlistChecker(const QByteArray& data)
    : m_bytes(reinterpret_cast<const uchar*>(data.constData())), m_size(quint64(data.size())),
      m_limit(expansionLimit(data.size()))
{
}

std::optional<QByteArray> BinaryPlistChecker::withDatesTakenOut(const QByteArray& data,
                                                                std::vector<double>& dates) const
{
    struct Extent {
        quint64 begin;
        quint64 end;
        bool isDate;
    };
    std::vector<Extent> extents;
    bool anyDate = false;
    for (quint64 index = 0; index < m_objectCount; ++index) {
        const quint64 offset = readBigEndian(m_tableOffset + index * m_offsetSize, m_offsetSize);
        const std::optional<Object> object = readObject(index);
        if (!object)
            continue; // never parsed: check() saw every object that is reached
        const quint64 end = object->isContainer ? object->refsAt + object->refCount * m_refSize
                                                : object->payloadAt + object->payloadBytes;
        const bool isDate = m_bytes[offset] == 0x33;
        anyDate = anyDate || isDate;
        extents.push_back({offset, end, isDate});
    }
    if (!anyDate)
        return data;
    // Objects may be listed more than once; a date whose bytes lie inside another object (or
    // another object inside it) would change that object too.
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    extents.erase(std::unique(extents.begin(), extents.end(),
                              [](const Extent& a, const Extent& b) { return a.begin == b.begin && a.end == b.end; }),
                  extents.end());
    QByteArray patched = data;
    quint64 furthestEnd = 0;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const Extent& extent = extents[i];
        if (extent.isDate) {
            const bool overlapsBefore = furthestEnd > extent.begin;
            const bool overlapsAfter = i + 1 < extents.size() && extents[i + 1].begin < extent.end;
            if (overlapsBefore || overlapsAfter)
                return std::nullopt;
            const quint64 bits = readBigEndian(extent.begin + 1, 8);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            const quint64 number = quint64(dates.size());
            dates.push_back(value);
            double stand = double(number);
            quint64 standBits;
            std::memcpy(&standBits, &stand, sizeof standBits);
            for (int byte = 0; byte < 8; ++byte)
                patched[qsizetype(extent.begin + 1 + byte)] = char(standBits >> (56 - 8 * byte));
        }
        furthestEnd = std::max(furthestEnd, extent.end);
    }
    return patched;
}

bool BinaryPlistChecker::readTrailer()
{
    if (m_size < headerSize + trailerSize + 2)
        return false;
    const quint64 trailer = m_size - trailerSize;
    m_offsetSize = m_bytes[trailer + 6];
    m_refSize = m_bytes[trailer + 7];
    m_objectCount = readBigEndian(trailer + 8, 8);
    m_topObject = readBigEndian(trailer + 16, 8);
    m_tableOffset = readBigEndian(trailer + 24, 8);
    if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
        return false;
    if (m_objectCount == 0 || m_topObject >= m_objectCount)
        return false;
    // Objects take at least one byte each, between the header and the offset table.
    if (m_tableOffset <= headerSize || m_tableOffset > trailer || m_objectCount > m_tableOffset - headerSize)
        return false;
    return m_objectCount <= (trailer - m_tableOffset) / m_offsetSize;
}

// The element count of a data, string or container object whose marker sits at `at`: the low
// nibble, or an integer object after the marker when the nibble is 0xF. `contentAt` receives
// where the content starts.
std::optional<quint64> BinaryPlistChecker::readCount(quint64 at, unsigned lowNibble, quint64& contentAt) const
{
    if (lowNibble != 0xF) {
        contentAt = at + 1;
        return lowNibble;
    }
    if (at + 2 > m_tableOffset)
        return std::nullopt;
    const uchar sizeMarker = m_bytes[at + 1];
    if ((sizeMarker & 0xF0) != 0x10 || (sizeMarker & 0x0F) > 3)
        return std::nullopt;
    const unsigned width = 1u << (sizeMarker & 0x0F);
    if (at + 2 + width > m_tableOffset)
        return std::nullopt;
    contentAt = at + 2 + width;
    return readBigEndian(at + 2, width);
}

std::optional<BinaryPlistChecker::Object> BinaryPlistChecker::readObject(quint64 index) const
{
    const quint64 offset = readBigEndian(m_tableOffset + index * m_offsetSize, m_offsetSize);
    if (offset < headerSize || offset >= m_tableOffset)
        return std::nullopt;
    const uchar marker = m_bytes[offset];
    const unsigned high = marker >> 4;
    const unsigned low = marker & 0x0F;
    const quint64 room = m_tableOffset - offset - 1; // bytes after the marker

    Object object;
    auto fixedSize = [&](quint64 bytes) -> std::optional<Object> {
        if (bytes > room)
            return std::nullopt;
        object.payloadAt = offset + 1;
        object.payloadBytes = bytes;
        return object;
    };
    switch (high) {
    case 0x0: // false, true
        if (marker != 0x08 && marker != 0x09)
            return std::nullopt;
        return fixedSize(0);
    case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
        if (low > 4)
            return std::nullopt;
        object.isWideInteger = low == 4;
        return fixedSize(quint64(1) << low);
    case 0x2: // real of 4 or 8 bytes
        if (low != 2 && low != 3)
            return std::nullopt;
        return fixedSize(quint64(1) << low);
    case 0x3: // date
        if (marker != 0x33)
            return std::nullopt;
        return fixedSize(8);
    case 0x8: // uid of 1...8 bytes
        if (low > 7)
            return std::nullopt;
        return fixedSize(low + 1);
    case 0x4:   // data
    case 0x5:   // ASCII string
    case 0x6: { // UTF-16 string
        quint64 contentAt = 0;
        const std::optional<quint64> count = readCount(offset, low, contentAt);
        const quint64 unit = high == 0x6 ? 2 : 1;
        if (!count || *count > (m_tableOffset - contentAt) / unit)
            return std::nullopt;
        object.isString = high != 0x4;
        object.unitBytes = unsigned(unit);
        object.payloadAt = contentAt;
        object.payloadBytes = *count * unit;
        return object;
    }
    case 0xA:   // array
    case 0xD: { // dictionary
        quint64 contentAt = 0;
        const std::optional<quint64> count = readCount(offset, low, contentAt);
        const quint64 perElement = quint64(m_refSize) * (high == 0xD ? 2 : 1);
        if (!count || *count > (m_tableOffset - contentAt) / perElement)
            return std::nullopt;
        object.isContainer = true;
        object.refsAt = contentAt;
        object.refCount = high == 0xD ? *count * 2 : *count;
        object.keyCount = high == 0xD ? *count : 0;
        return object;
    }
    default: // null, fill, sets and unknown markers: nothing Foundation writes for a document
        return std::nullopt;
    }
}

bool BinaryPlistChecker::isMalformedString(const Object& object) const
{
    const uchar* content = m_bytes + object.payloadAt;
    if (object.unitBytes == 1)
        return std::any_of(content, content + object.payloadBytes, [](uchar byte) { return byte == 0 || byte >= 0x80; });
    // Big-endian UTF-16: every high surrogate followed by a low one, no low one alone.
    bool afterHigh = false;
    for (quint64 i = 0; i + 1 < object.payloadBytes; i += 2) {
        const quint16 unit = quint16(content[i] << 8 | content[i + 1]);
        const bool isHigh = unit >= 0xD800 && unit <= 0xDBFF;
        const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
        if (unit == 0 || afterHigh != isLow)
            return true;
        afterHigh = isHigh;
    }
    return afterHigh;
}

bool BinaryPlistChecker::isBeyond64Bits(const Object& object) const
{
    const uchar* high = m_bytes + object.payloadAt;
    return std::any_of(high, high + 8, [](uchar byte) { return byte != 0; });
}

bool BinaryPlistChecker::settleLeaf(quint64 index, const Object& object)
{
    if ((object.isString && isMalformedString(object)) || (object.isWideInteger && isBeyond64Bits(object)))
        return false;
    m_height[index] = 1;
    m_cost[index] = saturatingAdd(costPerObject, object.payloadBytes);
    m_state[index] = State::done;
    return m_cost[index] <= m_limit;
}

bool BinaryPlistChecker::addChild(Frame& parent, quint64 child)
{
    parent.childHeight = std::max<int>(parent.childHeight, m_height[child]);
    parent.cost = saturatingAdd(parent.cost, m_cost[child]);
    return parent.cost <= m_limit;
}

bool BinaryPlistChecker::check()
{
    if (!readTrailer())
        return false;
    m_state.assign(m_objectCount, State::unvisited);
    m_height.assign(m_objectCount, 0);
    m_cost.assign(m_objectCount, 0);

    const std::optional<Object> top = readObject(m_topObject);
    if (!top)
        return false;
    if (!top->isContainer)
        return settleLeaf(m_topObject, *top);

    // Depth-first over containers only; the stack holds the path from the top object, so its
    // length is the nesting depth. Leaves are settled as soon as they are met.
    std::vector<Frame> stack;
    stack.push_back(Frame{m_topObject, *top});
    m_state[m_topObject] = State::inProgress;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.nextRef == frame.object.refCount) {
            const quint64 finished = frame.index;
            m_height[finished] = quint16(frame.childHeight + 1);
            m_cost[finished] = frame.cost;
            m_state[finished] = State::done;
            stack.pop_back();
            if (!stack.empty() && !addChild(stack.back(), finished))
                return false;
            continue;
        }

        const bool isKey = frame.nextRef < frame.object.keyCount;
        const quint64 child = readBigEndian(frame.object.refsAt + frame.nextRef * m_refSize, m_refSize);
        ++frame.nextRef;
        if (child >= m_objectCount || m_state[child] == State::inProgress)
            return false;
        if (m_state[child] == State::done && !isKey) {
            if (!addChild(frame, child))
                return false;
            continue;
        }
        const std::optional<Object> object = readObject(child);
        if (!object || (isKey && !object->isString))
            return false;
        if (m_state[child] == State::done) {
            if (!addChild(frame, child))
                return false;
            continue;
        }
        if (!object->isContainer) {
            if (!settleLeaf(child, *object) || !addChild(frame, child))
                return false;
            continue;
        }
        if (stack.size() >= std::size_t(maxPropertyListDepth))
            return false;
        m_state[child] = State::inProgress;
        stack.push_back(Frame{child, *object}); // `frame` is not used past this point
    }
    return true;
}

} // namespace sw::plist
