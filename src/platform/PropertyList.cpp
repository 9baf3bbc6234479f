#include "platform/PropertyList.h"

#include "platform/Context.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace sw {

namespace {

// ---------------------------------------------------------------------------------------------
// Guarding libplist
//
// libplist 2.2 recurses once per nesting level when it reads a binary list, copies one, or frees
// one, and its binary reader copies an object again for every reference to it. A small crafted
// file could therefore exhaust the stack or expand into gigabytes. Before any data reaches it,
// the checks below prove the nesting shallow and the expanded size modest.

// Bookkeeping charged per object when estimating what a binary list expands to; close to what
// one node costs in libplist plus its QVariant.
constexpr quint64 costPerObject = 64;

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

// Checks the structure of a "bplist00" document without building anything: the trailer and the
// offset table, that every object lies inside the object area, that references are in range,
// that dictionary keys are strings, that nothing refers back to itself, and the nesting depth and
// expanded size of what the top object reaches. Iterative, and linear in the document's size.
//
// Strings holding U+0000 are refused too: libplist 2.2 keeps their full length but measures them
// with strlen() when handing them out, and its assertion on the mismatch aborts the process.
class BinaryPlistChecker {
public:
    explicit BinaryPlistChecker(const QByteArray& data)
        : m_bytes(reinterpret_cast<const uchar*>(data.constData())), m_size(quint64(data.size())),
          m_limit(expansionLimit(data.size()))
    {
    }

    bool check();

    // After check(): `data` with the value of every date object replaced by its number in
    // `dates`, which receives the values as stored (seconds since 2001-01-01). libplist 2.2 keeps
    // dates in 32 bits, so each date reaches it as a small number that leads back to its value.
    // Absent when a date's bytes overlap another object's.
    std::optional<QByteArray> withDatesTakenOut(const QByteArray& data, std::vector<double>& dates) const;

private:
    static constexpr quint64 headerSize = 8;
    static constexpr quint64 trailerSize = 32;

    struct Object {
        bool isContainer = false;
        bool isString = false;
        quint64 payloadAt = 0;    // of a leaf: where its content starts
        quint64 payloadBytes = 0; // of a leaf
        unsigned unitBytes = 1;   // of a string: 1 for ASCII, 2 for UTF-16
        quint64 refsAt = 0;       // of a container: where its references start
        quint64 refCount = 0;     // of a container: keys and values of a dictionary both count
        quint64 keyCount = 0;     // of a dictionary: the first keyCount references are keys
    };

    enum class State : quint8 { unvisited, inProgress, done };

    struct Frame {
        quint64 index;
        Object object;
        quint64 nextRef = 0;
        int childHeight = 0;
        quint64 cost = costPerObject;
    };

    // Big-endian unsigned integer of `width` (1...8) bytes at `at`; the caller checked the range.
    quint64 readBigEndian(quint64 at, unsigned width) const
    {
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | m_bytes[at + i];
        return value;
    }

    bool readTrailer();
    std::optional<Object> readObject(quint64 index) const;
    std::optional<quint64> readCount(quint64 at, unsigned lowNibble, quint64& contentAt) const;
    // Whether the string `object` holds a U+0000 character.
    bool containsNul(const Object& object) const;
    // Settles a leaf met for the first time; false when it is refused.
    bool settleLeaf(quint64 index, const Object& object);
    // Charges a finished child to the frame that refers to it.
    bool addChild(Frame& parent, quint64 child);

    const uchar* m_bytes;
    quint64 m_size;
    quint64 m_limit;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    quint64 m_tableOffset = 0;
    std::vector<State> m_state;
    std::vector<quint16> m_height;
    std::vector<quint64> m_cost;
};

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

bool BinaryPlistChecker::containsNul(const Object& object) const
{
    const uchar* content = m_bytes + object.payloadAt;
    if (object.unitBytes == 1)
        return std::find(content, content + object.payloadBytes, uchar(0)) != content + object.payloadBytes;
    for (quint64 i = 0; i + 1 < object.payloadBytes; i += 2) {
        if (content[i] == 0 && content[i + 1] == 0)
            return true;
    }
    return false;
}

bool BinaryPlistChecker::settleLeaf(quint64 index, const Object& object)
{
    if (object.isString && containsNul(object))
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

// Whether libplist's XML reader would stay within the nesting limit on `xml`, when it reads quoted
// text inside tags, processing instructions and the DOCTYPE as `quotes` says (characters that
// open a quoted stretch closed by the same character; none, or double quotes, or both kinds).
// Comments, CDATA sections, processing instructions and the DOCTYPE are skipped, and every
// element is counted, leaves included, so the count never falls below the depth libplist reaches
// when it reads quotes so.
bool xmlNestingWithinLimit(std::string_view xml, std::string_view quotes)
{
    constexpr int limit = maxPropertyListDepth + 2; // the <plist> element and a leaf inside
    constexpr auto npos = std::string_view::npos;
    // Where the first of `what` at or after `from` and outside quotes starts; npos when none.
    auto findOutsideQuotes = [&](std::string_view what, std::size_t from) {
        for (std::size_t at = from; at < xml.size(); ++at) {
            if (quotes.find(xml[at]) != npos) {
                at = xml.find(xml[at], at + 1);
                if (at == npos)
                    return npos;
                continue;
            }
            if (what.find(xml[at]) != npos)
                return at;
        }
        return npos;
    };
    auto skipPast = [&](std::size_t& at, std::string_view what, std::size_t from) {
        const std::size_t found = xml.find(what, from);
        if (found == npos)
            return false;
        at = found + what.size();
        return true;
    };

    int depth = 0;
    std::size_t at = 0;
    while ((at = xml.find('<', at)) != npos) {
        const std::string_view rest = xml.substr(at);
        bool ok = true;
        if (rest.starts_with("<!--")) {
            ok = skipPast(at, "-->", at + 4);
        } else if (rest.starts_with("<![CDATA[")) {
            ok = skipPast(at, "]]>", at + 9);
        } else if (rest.starts_with("<?")) {
            // "?>" outside quotes
            std::size_t from = at + 2;
            for (;;) {
                const std::size_t mark = findOutsideQuotes("?", from);
                if (mark == npos)
                    return false;
                if (mark + 1 < xml.size() && xml[mark + 1] == '>') {
                    at = mark + 2;
                    break;
                }
                from = mark + 1;
            }
        } else if (rest.starts_with("<!DOCTYPE")) {
            const std::size_t stop = findOutsideQuotes("[>", at + 9);
            if (stop == npos)
                return false;
            ok = xml[stop] == '>' ? skipPast(at, ">", stop) : skipPast(at, "]>", stop);
        } else if (rest.starts_with("<!")) {
            return false; // libplist accepts no other declaration
        } else if (rest.starts_with("</")) {
            depth = std::max(0, depth - 1);
            ok = skipPast(at, ">", at + 2);
        } else {
            const std::size_t close = findOutsideQuotes(">", at + 1);
            if (close == npos)
                return false;
            if (xml[close - 1] != '/' && ++depth > limit)
                return false;
            at = close + 1;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Whether libplist's XML reader stays within the nesting limit on `xml` however it reads quotes:
// a quote that holds markup must not hide elements from the count.
bool xmlNestingWithinLimit(std::string_view xml)
{
    if (!xmlNestingWithinLimit(xml, {}))
        return false;
    // A reading with quotes differs only where the document holds them.
    if (xml.find('"') != std::string_view::npos && !xmlNestingWithinLimit(xml, "\""))
        return false;
    return xml.find('\'') == std::string_view::npos || xmlNestingWithinLimit(xml, "\"'");
}

// Seconds from 2001-01-01T00:00:00Z to the ISO 8601 date `text` ("2020-01-02T03:04:05Z", a
// year of any length and sign, an optional fraction of a second, white space around it), counted
// on the proleptic Gregorian calendar. Absent when `text` is not such a date.
std::optional<double> isoDateSeconds(QStringView text)
{
    const auto isSpace = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
    };
    qsizetype at = 0;
    qsizetype end = text.size();
    while (at < end && isSpace(text[at]))
        ++at;
    while (end > at && isSpace(text[end - 1]))
        --end;
    const auto isDigit = [&](qsizetype i) { return i < end && text[i] >= u'0' && text[i] <= u'9'; };
    // The number of the `count` digits at `at`, which then moves past them; absent unless all are
    // digits.
    const auto digits = [&](qsizetype count) -> std::optional<qint64> {
        qint64 value = 0;
        for (qsizetype i = 0; i < count; ++i, ++at) {
            if (!isDigit(at))
                return std::nullopt;
            value = value * 10 + (text[at].unicode() - u'0');
        }
        return value;
    };
    const auto expect = [&](char16_t c) {
        if (at >= end || text[at] != c)
            return false;
        ++at;
        return true;
    };

    bool negative = false;
    if (at < end && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    qsizetype yearDigits = 0;
    while (isDigit(at + yearDigits))
        ++yearDigits;
    if (yearDigits < 4 || yearDigits > 12)
        return std::nullopt;
    const std::optional<qint64> yearValue = digits(yearDigits);
    if (!expect(u'-'))
        return std::nullopt;
    const std::optional<qint64> month = digits(2);
    if (!month || !expect(u'-'))
        return std::nullopt;
    const std::optional<qint64> day = digits(2);
    if (!day || !expect(u'T'))
        return std::nullopt;
    const std::optional<qint64> hour = digits(2);
    if (!hour || !expect(u':'))
        return std::nullopt;
    const std::optional<qint64> minute = digits(2);
    if (!minute || !expect(u':'))
        return std::nullopt;
    const std::optional<qint64> second = digits(2);
    if (!second)
        return std::nullopt;
    double fraction = 0;
    if (at < end && text[at] == u'.') {
        const qsizetype fractionStart = at;
        ++at;
        if (!isDigit(at))
            return std::nullopt;
        while (isDigit(at))
            ++at;
        fraction = text.sliced(fractionStart, at - fractionStart).toString().toDouble();
    }
    if (at < end && text[at] == u'Z')
        ++at;
    if (at != end)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;

    // Days from 1970-01-01 to the date (Howard Hinnant's days_from_civil).
    const qint64 year = negative ? -*yearValue : *yearValue;
    const qint64 y = year - (*month <= 2 ? 1 : 0);
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (*month + (*month > 2 ? -3 : 9)) + 2) / 5 + *day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = era * 146097 + dayOfEra - 719468;
    return double(days) * 86400.0 + double(*hour * 3600 + *minute * 60 + *second) - double(978307200) + fraction;
}

// One <date> element of an XML document: where its content starts and ends (byte offsets) and the
// seconds since 2001 it holds.
struct XmlDate {
    qsizetype contentBegin;
    qsizetype contentEnd;
    double seconds;
};

// Where the XML declaration of `utf8` ends; 0 when it has none. The reader is given what follows:
// libplist reads UTF-8 whatever encoding the declaration names.
qsizetype xmlDeclarationEnd(const QByteArray& utf8)
{
    if (!utf8.startsWith("<?xml") || utf8.size() < 6)
        return 0;
    const char after = utf8[5];
    if (after != ' ' && after != '\t' && after != '\r' && after != '\n')
        return 0; // a processing instruction such as <?xml-stylesheet?>
    const qsizetype end = utf8.indexOf("?>", 5);
    return end < 0 ? 0 : end + 2;
}

// `xml` as QXmlStreamReader is given it: the same length, with "<" inside the quoted identifiers of
// the DOCTYPE replaced by a space, so that the reader's offsets are those of `xml`. XML allows "<"
// in a system identifier, but Qt 6.4's reader refuses it there.
QByteArray withDoctypeIdentifiersMasked(QByteArray xml)
{
    const char* bytes = xml.constData();
    const qsizetype size = xml.size();
    qsizetype at = 0;
    // The prolog before the DOCTYPE: white space, processing instructions and comments.
    for (;;) {
        while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
            ++at;
        const QByteArrayView rest = QByteArrayView(bytes + at, size - at);
        QByteArrayView closing;
        if (rest.startsWith("<?"))
            closing = "?>";
        else if (rest.startsWith("<!--"))
            closing = "-->";
        else
            break;
        const qsizetype end = xml.indexOf(closing, at + 2);
        if (end < 0)
            return xml;
        at = end + closing.size();
    }
    if (!QByteArrayView(bytes + at, size - at).startsWith("<!DOCTYPE"))
        return xml;
    // Up to the internal subset or the end of the declaration, outside quotes.
    std::vector<qsizetype> masked;
    for (at += 9; at < size && bytes[at] != '[' && bytes[at] != '>'; ++at) {
        const char quote = bytes[at];
        if (quote != '"' && quote != '\'')
            continue;
        for (++at; at < size && bytes[at] != quote; ++at) {
            if (bytes[at] == '<')
                masked.push_back(at);
        }
        if (at == size)
            break;
    }
    for (const qsizetype position : masked)
        xml[position] = ' ';
    return xml;
}

// Turns offsets in UTF-16 units of a decoded document into byte offsets of its valid UTF-8 form,
// for offsets asked in increasing order.
class Utf8Offsets {
public:
    explicit Utf8Offsets(const QByteArray& utf8) : m_bytes(utf8) {}

    qsizetype byteOffset(qsizetype units)
    {
        while (m_units < units && m_byte < m_bytes.size()) {
            const uchar lead = uchar(m_bytes[m_byte]);
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            m_byte += length;
            m_units += length == 4 ? 2 : 1; // a surrogate pair
        }
        return m_byte;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_byte = 0;
    qsizetype m_units = 0;
};

// The <date> elements of the UTF-8 XML document `utf8` as an XML reader finds them (declarations,
// the DOCTYPE and its internal subset, comments, CDATA sections and attribute values are read by
// XML's rules), in document order, with byte offsets. Absent when the document is not valid UTF-8
// or not well-formed XML, or a date element holds an element or no ISO 8601 date.
std::optional<std::vector<XmlDate>> xmlDateElements(const QByteArray& utf8)
{
    // The reader would take a byte-order mark for one and skip it, and the offsets would shift.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    const qsizetype skipped = xmlDeclarationEnd(utf8);
    const QByteArray xml = QByteArray::fromRawData(utf8.constData() + skipped, utf8.size() - skipped);
    std::vector<XmlDate> dates;
    QString content;
    Utf8Offsets offsets(xml);
    QXmlStreamReader reader(withDoctypeIdentifiersMasked(xml));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.qualifiedName() != u"date")
            continue;
        const qsizetype contentBegin = skipped + offsets.byteOffset(qsizetype(reader.characterOffset()));
        content.truncate(0); // keeps its capacity for the next date
        for (;;) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::Characters)
                content.append(reader.text());
            else if (token == QXmlStreamReader::EndElement)
                break; // the date's own: no element started inside it
            else if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid)
                return std::nullopt;
        }
        // The end tag is "</date" and optional white space before ">", so its start is the last
        // "</" before the reader's position.
        const qsizetype contentEnd =
            utf8.lastIndexOf("</", skipped + offsets.byteOffset(qsizetype(reader.characterOffset())) - 1);
        const std::optional<double> seconds = isoDateSeconds(content);
        if (!seconds || contentEnd < contentBegin)
            return std::nullopt;
        dates.push_back({contentBegin, contentEnd, *seconds});
    }
    if (reader.hasError())
        return std::nullopt;
    return dates;
}

// The ISO 8601 text of the date `seconds` (not negative) after 2001-01-01T00:00:00Z, as
// "YYYY-MM-DDTHH:MM:SSZ", appended to `out`.
void appendStandInDate(QByteArray& out, qint64 seconds)
{
    // Howard Hinnant's civil_from_days, for days since 1970-01-01.
    const qint64 z = 11323 + seconds / 86400 + 719468;
    const qint64 era = z / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const qint64 second = seconds % 86400;
    // The year stays below 10000 for any stand-in number that fits in 32 bits.
    const qint64 fields[] = {year, month, day, second / 3600, second / 60 % 60, second % 60};
    const char separators[] = {'-', '-', 'T', ':', ':', 'Z'};
    char text[20];
    char* at = text;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const qint64 value = fields[i];
        if (i == 0) {
            *at++ = char('0' + value / 1000 % 10);
            *at++ = char('0' + value / 100 % 10);
        }
        *at++ = char('0' + value / 10 % 10);
        *at++ = char('0' + value % 10);
        *at++ = separators[i];
    }
    out.append(text, at - text);
}

// `utf8` with the text of every <date> element replaced by a stand-in date whose seconds since
// 2001 are its number in `dates`, which receives the values as written (see
// BinaryPlistChecker::withDatesTakenOut). The elements are found by an XML reader
// (xmlDateElements()); whether libplist read the same elements is checked on its tree
// (datesAreStandIns()). Absent when the document holds "<date" and is not valid UTF-8 or
// well-formed XML, or a date is not a plain ISO 8601 text.
std::optional<QByteArray> xmlWithDatesTakenOut(const QByteArray& utf8, std::vector<double>& dates)
{
    if (!utf8.contains("<date"))
        return utf8;
    const std::optional<std::vector<XmlDate>> elements = xmlDateElements(utf8);
    if (!elements)
        return std::nullopt;
    if (elements->empty())
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() + qsizetype(elements->size()) * 24);
    qsizetype copied = 0;
    for (const XmlDate& element : *elements) {
        const qint64 number = qint64(dates.size());
        dates.push_back(element.seconds);
        out.append(utf8.constData() + copied, element.contentBegin - copied);
        appendStandInDate(out, number);
        copied = element.contentEnd;
    }
    out.append(utf8.constData() + copied, utf8.size() - copied);
    return out;
}

// ---------------------------------------------------------------------------------------------
// From libplist nodes to QVariants

// The dates of the document being converted, by the number that stands for each in libplist's
// tree; null while no document's dates were taken out.
thread_local const std::vector<double>* t_documentDates = nullptr;

class DocumentDates {
public:
    explicit DocumentDates(const std::vector<double>& dates) { t_documentDates = &dates; }
    ~DocumentDates() { t_documentDates = nullptr; }
    DocumentDates(const DocumentDates&) = delete;
    DocumentDates& operator=(const DocumentDates&) = delete;
};

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* pointer) const { std::free(pointer); }
};

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceDateOffset = 978307200;

// libplist 2.2 keeps every integer as 64 bits plus a private flag telling an unsigned value
// above INT64_MAX from a negative one, and only its writers read that flag. Asking the XML writer
// is the one public way to tell; it is only needed for values with the top bit set.
bool integerIsNegative(plist_t node)
{
    PlistPtr copy(plist_copy(node));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(copy.get(), &xml, &length);
    if (!xml)
        return true;
    const bool negative = std::string_view(xml, length).find("<integer>-") != std::string_view::npos;
    plist_to_xml_free(xml);
    return negative;
}

QVariant integerValue(plist_t node)
{
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value <= uint64_t(std::numeric_limits<qint64>::max()) || integerIsNegative(node))
        return QVariant(qint64(value));
    return QVariant(quint64(value));
}

QVariant stringValue(plist_t node, bool isKey)
{
    char* text = nullptr;
    if (isKey)
        plist_get_key_val(node, &text);
    else
        plist_get_string_val(node, &text);
    std::unique_ptr<char, MallocFree> owner(text);
    return QVariant(text ? QString::fromUtf8(text) : QString());
}

QVariant dataValue(plist_t node)
{
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    std::unique_ptr<char, MallocFree> owner(bytes);
    return QVariant(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray());
}

// The date a libplist node stands for: the value the document stores, in whole milliseconds.
// Absent for a date that is not a number (NaN, infinite) or lies beyond what QDateTime holds.
std::optional<QVariant> dateValue(plist_t node)
{
    int32_t number = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &number, &microseconds);
    if (!t_documentDates || number < 0 || std::size_t(number) >= t_documentDates->size() || microseconds != 0)
        return std::nullopt;
    const double seconds = (*t_documentDates)[std::size_t(number)];
    // About 285,000 years either way keeps every sum below in range.
    constexpr double limit = 9.0e12;
    if (!std::isfinite(seconds) || std::fabs(seconds) > limit)
        return std::nullopt;
    const qint64 msecs = qint64(std::trunc(seconds * 1000.0)) + referenceDateOffset * 1000;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return QVariant(date);
}

std::optional<QVariant> toVariant(plist_t node, int enclosingDepth);

// Whether the date nodes of the tree at `node`, in document order, are exactly the stand-ins
// numbered from `next` on (see xmlWithDatesTakenOut()); `next` ends past the last one. Each is
// compared with a new date node of the number due, so libplist is asked for no date.
bool datesAreStandIns(plist_t node, std::size_t& next, std::size_t count)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DATE: {
        if (next >= count)
            return false;
        const PlistPtr standIn(plist_new_date(int32_t(next), 0));
        ++next;
        return plist_compare_node_value(node, standIn.get()) != 0;
    }
    case PLIST_ARRAY: {
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            if (!datesAreStandIns(plist_array_get_item(node, i), next, count))
                return false;
        }
        return true;
    }
    case PLIST_DICT: {
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, MallocFree> owner(iterator);
        if (!iterator)
            return false;
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            std::free(key);
            if (!item)
                return true;
            if (!datesAreStandIns(item, next, count))
                return false;
        }
    }
    default:
        return true;
    }
}

std::optional<QVariant> arrayValue(plist_t node, int depth)
{
    QVariantList list;
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(node, &iterator);
    std::unique_ptr<void, MallocFree> owner(iterator);
    if (!iterator)
        return std::nullopt;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, iterator, &item);
        if (!item)
            return QVariant(std::move(list));
        std::optional<QVariant> value = toVariant(item, depth);
        if (!value)
            return std::nullopt;
        list.append(std::move(*value));
    }
}

std::optional<QVariant> dictionaryValue(plist_t node, int depth)
{
    QVariantMap map;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    std::unique_ptr<void, MallocFree> owner(iterator);
    if (!iterator)
        return std::nullopt;
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        std::unique_ptr<char, MallocFree> keyOwner(key);
        if (!item)
            return QVariant(std::move(map));
        if (!key)
            return std::nullopt;
        std::optional<QVariant> value = toVariant(item, depth);
        if (!value)
            return std::nullopt;
        map.insert(QString::fromUtf8(key), std::move(*value));
    }
}

// The QVariant for `node`, which sits inside `enclosingDepth` containers.
std::optional<QVariant> toVariant(plist_t node, int enclosingDepth)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT:
        return integerValue(node);
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING:
        return stringValue(node, false);
    case PLIST_KEY:
        return stringValue(node, true);
    case PLIST_DATE:
        return dateValue(node);
    case PLIST_DATA:
        return dataValue(node);
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        if (value <= uint64_t(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(value));
        return QVariant(quint64(value));
    }
    case PLIST_ARRAY:
    case PLIST_DICT:
        if (enclosingDepth + 1 > maxPropertyListDepth)
            return std::nullopt;
        return plist_get_node_type(node) == PLIST_ARRAY ? arrayValue(node, enclosingDepth + 1)
                                                        : dictionaryValue(node, enclosingDepth + 1);
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> fromLibplist(plist_t root)
{
    PlistPtr owner(root);
    if (!root)
        return std::nullopt;
    return toVariant(root, 0);
}

// ---------------------------------------------------------------------------------------------
// Choosing the form

std::optional<QVariant> parseBinary(const QByteArray& data)
{
    BinaryPlistChecker checker(data);
    if (!checker.check())
        return std::nullopt;
    std::vector<double> dates;
    const std::optional<QByteArray> standIn = checker.withDatesTakenOut(data, dates);
    if (!standIn)
        return std::nullopt;
    const DocumentDates scope(dates);
    plist_t root = nullptr;
    plist_from_bin(standIn->constData(), uint32_t(standIn->size()), &root);
    return fromLibplist(root);
}

// `data` as UTF-8 for libplist, which reads nothing else: a UTF-16 document is converted and a
// UTF-8 byte-order mark dropped. Absent when UTF-16 data has a byte left over.
std::optional<QByteArray> xmlAsUtf8(const QByteArray& data)
{
    const bool littleEndian = data.startsWith("\xFF\xFE");
    if (littleEndian || data.startsWith("\xFE\xFF")) {
        if (data.size() % 2 != 0)
            return std::nullopt;
        QStringDecoder decoder(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QString text = decoder(QByteArrayView(data).sliced(2));
        return text.toUtf8();
    }
    if (data.startsWith("\xEF\xBB\xBF"))
        return data.sliced(3);
    return data;
}

std::optional<QVariant> parseXml(const QByteArray& utf8)
{
    // XML allows no NUL character, and libplist 2.2 aborts on a string that holds one (see
    // BinaryPlistChecker).
    if (utf8.contains('\0'))
        return std::nullopt;
    if (!xmlNestingWithinLimit(std::string_view(utf8.constData(), std::size_t(utf8.size()))))
        return std::nullopt;
    std::vector<double> dates;
    const std::optional<QByteArray> standIn = xmlWithDatesTakenOut(utf8, dates);
    if (!standIn)
        return std::nullopt;
    const DocumentDates scope(dates);
    plist_t root = nullptr;
    plist_from_xml(standIn->constData(), uint32_t(standIn->size()), &root);
    // libplist must have read exactly the dates handed in, in order, before any is converted.
    std::size_t checked = 0;
    if (root && !(datesAreStandIns(root, checked, dates.size()) && checked == dates.size())) {
        plist_free(root);
        return std::nullopt;
    }
    return fromLibplist(root);
}

// Whether the first character that is not white space is "<": the XML form, or a text document
// holding a single data block.
bool startsWithTag(const QByteArray& utf8)
{
    for (const char c : utf8) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        return c == '<';
    }
    return false;
}

} // namespace

std::optional<QVariant> parsePropertyList(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > maxPropertyListBytes)
        return std::nullopt;
    if (data.startsWith("bplist00"))
        return parseBinary(data);
    if (const std::optional<QByteArray> utf8 = xmlAsUtf8(data); utf8 && startsWithTag(*utf8)) {
        if (std::optional<QVariant> value = parseXml(*utf8))
            return value;
    }
    return parseTextPropertyList(data);
}

std::optional<std::vector<double>> xmlPropertyListDates(const QByteArray& data)
{
    const std::optional<QByteArray> utf8 = xmlAsUtf8(data);
    if (!utf8)
        return std::nullopt;
    const std::optional<std::vector<XmlDate>> elements = xmlDateElements(*utf8);
    if (!elements)
        return std::nullopt;
    std::vector<double> dates;
    for (const XmlDate& element : *elements)
        dates.push_back(element.seconds);
    return dates;
}

std::optional<QVariant> readPropertyList(const QString& path)
{
    const Result<QByteArray> bytes = Context::fileSystem().readFile(path, maxPropertyListBytes + 1);
    if (!bytes)
        return std::nullopt;
    return parsePropertyList(*bytes);
}

std::optional<QVariantMap> asDictionary(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QString> plistString(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QVariantMap> plistDictionary(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return std::nullopt;
    return asDictionary(*it);
}

std::optional<QVariantList> plistArray(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return std::nullopt;
    if (it->typeId() == QMetaType::QVariantList || it->typeId() == QMetaType::QStringList)
        return it->toList();
    return std::nullopt;
}

std::optional<QStringList> plistStringList(const QVariantMap& dictionary, const QString& key)
{
    const std::optional<QVariantList> array = plistArray(dictionary, key);
    if (!array)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& element : *array) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

std::optional<bool> plistBool(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

std::optional<qint64> plistInteger(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return std::nullopt;
    switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return it->toLongLong();
    case QMetaType::ULongLong:
        if (it->toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(it->toULongLong());
    default:
        return std::nullopt;
    }
}

} // namespace sw
