// Feeds arbitrary bytes to the old-style text reader on its own and to the full property-list
// dispatch (binary checks and libplist, the XML reader, text fallback). Any crash, sanitizer
// report, hang or runaway allocation is a finding; a rejected input is not. Whatever the XML form
// yields is checked in place against a reading of its own: the document decoded as its byte-order
// mark or declaration says (by the ICU converters, strictly) with the DOCTYPEs of its prolog
// skipped to their first ">", then a plain walk of its elements. Every key, string, boolean and
// date must be where the walk finds it, every integer and real must be in a form the system's
// reader takes and have its value, and data must be ASCII (and decode as base64 wherever its text
// is in the plain form). A document the reading refuses (bytes invalid in its encoding, an
// encoding the system's lists do not use, an internal subset) may only be read as the text form.
#include "platform/PropertyList.h"
#include "platform/TextPropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVariant>
#include <QXmlStreamReader>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <locale.h>

namespace {

// One element of the document as the walk finds it: a leaf's name and text, or a container's
// children (a dictionary's by key, the last of a repeated key winning).
struct Element {
    QString name;
    QString text;
    std::size_t dateIndex = 0; // of a <date>: its place among the document's dates
    std::vector<Element> items;
    std::map<QString, Element> entries;
};

// The encoding named by the declaration at the start of `bytes` (`encoding=` and a quoted name
// before the declaration's first "?" or ">"); empty when there is none.
QByteArray declaredEncodingName(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?xml"))
        return {};
    qsizetype headEnd = bytes.size();
    for (const char stop : {'?', '>'}) {
        const qsizetype at = bytes.indexOf(stop, 5);
        if (at >= 0)
            headEnd = std::min(headEnd, at);
    }
    const qsizetype attribute = bytes.left(headEnd).indexOf("encoding=", 5);
    if (attribute < 0)
        return {};
    const qsizetype quoteAt = attribute + 9;
    if (quoteAt >= bytes.size() || (bytes[quoteAt] != '"' && bytes[quoteAt] != '\''))
        return {};
    const qsizetype close = bytes.indexOf(bytes[quoteAt], quoteAt + 1);
    if (close < 0)
        return {};
    return bytes.mid(quoteAt + 1, close - quoteAt - 1);
}

// `bytes` decoded strictly by the converter `decoder`; absent on any invalid sequence.
std::optional<QString> decoded(QStringDecoder decoder, QByteArrayView bytes)
{
    const QString text = decoder(bytes);
    if (decoder.hasError() || !QStringView(text).isValidUtf16())
        return std::nullopt;
    return text;
}

// The document's text as the system's reader takes it: UTF-8 or UTF-16 after a byte-order mark,
// otherwise the encoding the declaration names (UTF-8 when none), without the white space before
// its first markup and without the DOCTYPEs of its prolog. Absent when the document must be
// refused: bytes invalid in that encoding, an encoding other than UTF-8, ISO-8859-1,
// windows-1252, US-ASCII and Mac OS Roman, a DOCTYPE with an internal subset or without an end.
std::optional<QString> documentText(const QByteArray& bytes)
{
    constexpr auto strict = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
    std::optional<QString> text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = decoded(QStringDecoder(QStringDecoder::Utf8, strict), QByteArrayView(bytes).sliced(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        if (bytes.size() % 2 != 0)
            return std::nullopt;
        text = decoded(QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, strict),
                       QByteArrayView(bytes).sliced(2));
    } else {
        const QByteArray name = declaredEncodingName(bytes);
        QStringDecoder decoder = name.isEmpty() ? QStringDecoder(QStringDecoder::Utf8, strict)
                                                : QStringDecoder(name.constData(), strict);
        if (!decoder.isValid())
            return std::nullopt;
        const QByteArray canonical = decoder.name();
        static const QList<QByteArray> taken{"UTF-8", "ISO-8859-1", "windows-1252", "US-ASCII", "macintosh"};
        if (!taken.contains(canonical))
            return std::nullopt;
        // The bytes windows-1252 leaves undefined, which ICU maps to C1 controls.
        if (canonical == "windows-1252" && std::any_of(bytes.begin(), bytes.end(), [](char c) {
                const uchar byte = uchar(c);
                return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
            }))
            return std::nullopt;
        text = decoded(std::move(decoder), bytes);
    }
    if (!text)
        return std::nullopt;
    static const QRegularExpression leadingSpace(QStringLiteral("^[ \\t\\r\\n]+"));
    text->remove(leadingSpace);
    // A DOCTYPE after white space, comments and processing instructions runs to its first ">".
    // Each instruction and comment ends at its first end mark (atomic groups: no backtracking
    // into a longer one).
    static const QRegularExpression doctype(
        QStringLiteral("\\A(?:[ \t\r\n]*(?><\\?.*?\\?>|<!--.*?-->))*[ \t\r\n]*(?<doctype><!DOCTYPE[^>\\[]*(?<end>[>\\[]|\\z))"),
        QRegularExpression::DotMatchesEverythingOption);
    for (;;) {
        const QRegularExpressionMatch match = doctype.match(*text);
        if (!match.hasMatch())
            return text;
        if (match.captured(u"end") != u">")
            return std::nullopt;
        text->remove(match.capturedStart(u"doctype"), match.capturedLength(u"doctype"));
    }
}

// The value element of the document, walked without any rule of the format beyond "dict and
// array hold elements, key precedes a value"; absent when the reader finds no such tree.
std::optional<Element> walk(const QByteArray& bytes)
{
    const std::optional<QString> text = documentText(bytes);
    if (!text)
        return std::nullopt;
    QXmlStreamReader reader(*text);
    std::vector<Element> open; // the containers around the reader's place
    std::vector<QString> keys; // the key waiting in each open dictionary
    std::optional<Element> root;
    std::size_t dates = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.qualifiedName() != u"plist") {
            Element done = std::move(open.back());
            open.pop_back();
            keys.pop_back();
            if (open.empty()) {
                root = std::move(done);
            } else if (open.back().name == u"dict") {
                open.back().entries.insert_or_assign(keys.back(), std::move(done));
            } else {
                open.back().items.push_back(std::move(done));
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement || reader.qualifiedName() == u"plist")
            continue;
        Element element;
        element.name = reader.qualifiedName().toString();
        if (element.name == u"dict" || element.name == u"array") {
            open.push_back(std::move(element));
            keys.emplace_back();
            continue;
        }
        if (element.name == u"date")
            element.dateIndex = dates++;
        element.text = reader.readElementText(QXmlStreamReader::SkipChildElements);
        if (element.name == u"key" && !open.empty()) {
            keys.back() = element.text;
        } else if (open.empty()) {
            root = std::move(element);
        } else if (open.back().name == u"dict") {
            open.back().entries.insert_or_assign(keys.back(), std::move(element));
        } else {
            open.back().items.push_back(std::move(element));
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return root;
}

[[noreturn]] void finding()
{
    __builtin_trap();
}

// Traps unless the leaf `value` is `expected`, of the same type; a leaf whose text the system's
// reader refuses (no expected value) must have refused the document.
void check(const QVariant& value, const std::optional<QVariant>& expected)
{
    if (!expected || value.typeId() != expected->typeId())
        finding();
    if (expected->typeId() == QMetaType::Double && std::isnan(expected->toDouble())) {
        if (!std::isnan(value.toDouble()))
            finding();
    } else if (value != *expected) {
        finding();
    }
}

// An <integer>'s value by the system reader's rules: white space (the C0 controls and space, DEL,
// U+2000...U+200B, U+205F, U+3000) before an optional sign and after it, then decimal digits or
// "0x" and hexadecimal ones, and nothing else; within 64 bits, and a negative one within qint64.
std::optional<QVariant> integerValue(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "\\A[\\x{0}-\\x{20}\\x{7F}\\x{2000}-\\x{200B}\\x{205F}\\x{3000}]*([+-]?)"
        "[\\x{0}-\\x{20}\\x{7F}\\x{2000}-\\x{200B}\\x{205F}\\x{3000}]*(?:0[xX]([0-9a-fA-F]+)|([0-9]+))\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool hex = match.capturedLength(2) > 0;
    bool ok = false;
    const quint64 magnitude = match.captured(hex ? 2 : 3).toULongLong(&ok, hex ? 16 : 10);
    if (!ok)
        return std::nullopt;
    if (match.captured(1) == u"-") {
        if (magnitude > quint64(1) << 63)
            return std::nullopt;
        return QVariant(qint64(quint64(0) - magnitude));
    }
    if (magnitude <= quint64(std::numeric_limits<qint64>::max()))
        return QVariant(qint64(magnitude));
    return QVariant(magnitude);
}

// A <real>'s value by the system reader's rules: the infinity and NaN words in any letter case,
// or white space (below U+0021, U+007F...U+00A0, U+2000...U+200B, U+3000) and then a decimal
// number with an optional sign, point and exponent, and nothing else.
std::optional<QVariant> realValue(const QString& text)
{
    const QString word = text.toLower();
    if (word == u"nan")
        return QVariant(std::numeric_limits<double>::quiet_NaN());
    for (const char* infinity : {"inf", "+inf", "infinity", "+infinity"}) {
        if (word == QLatin1String(infinity))
            return QVariant(std::numeric_limits<double>::infinity());
    }
    if (word == u"-inf" || word == u"-infinity")
        return QVariant(-std::numeric_limits<double>::infinity());
    static const QRegularExpression form(QStringLiteral(
        "\\A[\\x{0}-\\x{20}\\x{7F}-\\x{A0}\\x{2000}-\\x{200B}\\x{3000}]*"
        "([+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return QVariant(strtod_l(match.captured(1).toLatin1().constData(), nullptr, cLocale));
}

// Traps unless `value` is what `element` holds.
void check(const Element& element, const QVariant& value, const std::vector<double>& dates)
{
    const QString& name = element.name;
    if (name == u"dict") {
        const QVariantMap map = value.toMap();
        if (value.typeId() != QMetaType::QVariantMap || std::size_t(map.size()) != element.entries.size())
            finding();
        for (const auto& [key, entry] : element.entries) {
            const auto it = map.constFind(key);
            if (it == map.constEnd())
                finding();
            check(entry, *it, dates);
        }
    } else if (name == u"array") {
        const QVariantList list = value.toList();
        if (value.typeId() != QMetaType::QVariantList || std::size_t(list.size()) != element.items.size())
            finding();
        for (std::size_t i = 0; i < element.items.size(); ++i)
            check(element.items[i], list[qsizetype(i)], dates);
    } else if (name == u"string") {
        if (value.typeId() != QMetaType::QString || value.toString() != element.text)
            finding();
    } else if (name == u"true" || name == u"false") {
        if (value.typeId() != QMetaType::Bool || value.toBool() != (name == u"true"))
            finding();
    } else if (name == u"date") {
        if (value.typeId() != QMetaType::QDateTime || element.dateIndex >= dates.size())
            finding();
        const double seconds = dates[element.dateIndex];
        const qint64 msecs = qint64(std::trunc(seconds * 1000.0)) + qint64(978307200) * 1000;
        if (value.toDateTime().toMSecsSinceEpoch() != msecs)
            finding();
    } else if (name == u"integer") {
        check(value, integerValue(element.text));
    } else if (name == u"real") {
        check(value, realValue(element.text));
    } else if (name == u"data") {
        if (value.typeId() != QMetaType::QByteArray)
            finding();
        if (std::any_of(element.text.begin(), element.text.end(), [](QChar c) { return c.unicode() >= 0x80; }))
            finding(); // only ASCII reads as data
        QString compact = element.text;
        compact.remove(QRegularExpression(QStringLiteral("[ \\t\\r\\n]")));
        const auto decoded = QByteArray::fromBase64Encoding(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (compact.size() % 4 == 0 && decoded && value.toByteArray() != *decoded)
            finding();
    } else {
        finding(); // the reader took an element no property list holds
    }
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
    const std::optional<QVariant> text = sw::parseTextPropertyList(bytes);
    // Whatever text yields, the full dispatch must yield too unless the bytes are claimed by
    // another form first.
    if (text && !bytes.startsWith("bplist00") && !full && !bytes.isEmpty())
        finding();
    if (!full || bytes.startsWith("bplist00"))
        return 0;
    const std::optional<Element> root = walk(bytes);
    if (!root) {
        // Not XML to the reader: the text form's reading.
        if (full != text)
            finding();
        return 0;
    }
    const std::optional<std::vector<double>> dates = sw::xmlPropertyListDates(bytes);
    if (!dates)
        finding();
    check(*root, *full, *dates);
    return 0;
}
