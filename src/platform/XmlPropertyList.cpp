// The XML form: one pass of QXmlStreamReader over the document builds the value tree. Nothing
// else reads the markup, so what this program reads is what any XML reader reads.
#include "platform/PropertyListForms.h"

#include "platform/PropertyList.h"
#include "platform/TextPropertyList.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <locale.h>

namespace sw::plist {

namespace {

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
    return double(days) * 86400.0 + double(*hour * 3600 + *minute * 60 + *second) - double(referenceDateOffset) + fraction;
}

// Whether the DOCTYPE declaration `declaration` (as the reader reports it, "<!DOCTYPE ... >")
// has an internal subset: a "[" outside its quoted identifiers.
bool hasInternalSubset(QStringView declaration)
{
    QChar quote;
    for (const QChar c : declaration) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Leaf texts
//
// The readers of real files are lenient with the text of numbers and data, and lists in the wild
// depend on it; these read the forms they accept.

// An <integer>: an optional sign, then digits as C's strtoull() reads them with base 0 (decimal,
// "0x" hexadecimal, a leading "0" octal; reading stops at the first character that is no digit,
// and a value too large for 64 bits is the largest one). A negative value wraps to 64 bits; a
// value above the qint64 range stays unsigned.
QVariant integerValue(const QString& text)
{
    const std::string bytes = text.toStdString();
    std::size_t at = bytes.find_first_not_of(" \t\r\n");
    if (at == std::string::npos)
        return QVariant(qint64(0));
    const bool negative = bytes[at] == '-';
    if (negative || bytes[at] == '+')
        ++at;
    const quint64 magnitude = std::strtoull(bytes.c_str() + at, nullptr, 0);
    if (negative)
        return QVariant(qint64(quint64(0) - magnitude));
    if (magnitude <= quint64(std::numeric_limits<qint64>::max()))
        return QVariant(qint64(magnitude));
    return QVariant(magnitude);
}

// A <real>: as C's strtod() reads it in the "C" locale, whatever the process's locale
// ("nan", "inf" and hexadecimal forms included; reading stops at the first character that does
// not belong to the number, and no number at all is 0).
QVariant realValue(const QString& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string bytes = text.toStdString();
    return QVariant(strtod_l(bytes.c_str(), nullptr, cLocale));
}

// The value of a base64 character; -2 for the padding "=", -1 for any other character, which is
// skipped.
int base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return u - u'A';
    if (u >= u'a' && u <= u'z')
        return u - u'a' + 26;
    if (u >= u'0' && u <= u'9')
        return u - u'0' + 52;
    if (u == u'+')
        return 62;
    if (u == u'/')
        return 63;
    return u == u'=' ? -2 : -1;
}

// <data>: base64 with white space (or anything else that is no base64 character) anywhere in it.
// Characters are taken four at a time, "=" counting as one; each byte whose two characters are
// both digits is kept, and characters left over after the last group of four are dropped.
QVariant dataValue(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    int group[4];
    int count = 0;
    for (const QChar c : text) {
        const int value = base64Value(c);
        if (value == -1)
            continue;
        group[count++] = value;
        if (count < 4)
            continue;
        count = 0;
        if (group[0] >= 0 && group[1] >= 0)
            bytes.append(char((group[0] << 2 | group[1] >> 4) & 0xFF));
        if (group[1] >= 0 && group[2] >= 0)
            bytes.append(char((group[1] << 4 | group[2] >> 2) & 0xFF));
        if (group[2] >= 0 && group[3] >= 0)
            bytes.append(char((group[2] << 6 | group[3]) & 0xFF));
    }
    return QVariant(bytes);
}

// ---------------------------------------------------------------------------------------------
// The document

// Reads a property list by its grammar: a <plist> element holding one value, or a value element
// alone; <dict> holds <key> and value pairs, <array> values; <string>, <key>, <integer>,
// <real>, <date> and <data> hold text; <true/> and <false/> are empty. Comments and processing
// instructions may appear anywhere, white space between elements; attributes are ignored.
class XmlReader {
public:
    explicit XmlReader(const QString& text) : m_reader(text) {}

    std::optional<QVariant> read();

private:
    struct Container {
        bool isDictionary;
        std::optional<QString> key; // of a dictionary: the key waiting for its value
        QVariantList list;
        QVariantMap map;
    };

    bool startElement();
    bool endElement();
    enum class Leaf : quint8 { string, integer, real, date, data, yes, no };

    // The text of the element just started, up to its end tag; absent when it holds an element.
    // It reads on, so names the reader handed out before are no longer valid.
    std::optional<QString> elementText();
    static std::optional<Leaf> leafKind(QStringView name);
    // The value of the leaf element just started, read up to its end tag.
    std::optional<QVariant> leafValue(Leaf kind);
    // Hands a finished value to the container it belongs to, or makes it the document's value.
    bool deliver(QVariant value);

    QXmlStreamReader m_reader;
    std::vector<Container> m_stack; // the open dictionaries and arrays, outermost first
    bool m_inPlist = false;
    std::optional<QVariant> m_value;
};

std::optional<QString> XmlReader::elementText()
{
    QString text;
    for (;;) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::Characters:
            text.append(m_reader.text());
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            break;
        case QXmlStreamReader::EndElement:
            return text;
        default: // an element, an entity reference the reader cannot resolve, an error
            return std::nullopt;
        }
    }
}

std::optional<XmlReader::Leaf> XmlReader::leafKind(QStringView name)
{
    static constexpr std::pair<std::u16string_view, Leaf> kinds[] = {
        {u"string", Leaf::string}, {u"integer", Leaf::integer}, {u"real", Leaf::real}, {u"date", Leaf::date},
        {u"data", Leaf::data},     {u"true", Leaf::yes},        {u"false", Leaf::no},
    };
    for (const auto& [kindName, kind] : kinds) {
        if (name == kindName)
            return kind;
    }
    return std::nullopt;
}

std::optional<QVariant> XmlReader::leafValue(Leaf kind)
{
    const std::optional<QString> text = elementText();
    if (!text)
        return std::nullopt;
    switch (kind) {
    case Leaf::yes:
    case Leaf::no:
        if (!text->trimmed().isEmpty())
            return std::nullopt;
        return QVariant(kind == Leaf::yes);
    case Leaf::string:
        return QVariant(*text);
    case Leaf::integer:
        return integerValue(*text);
    case Leaf::real:
        return realValue(*text);
    case Leaf::data:
        return dataValue(*text);
    case Leaf::date:
        break;
    }
    const std::optional<double> seconds = isoDateSeconds(*text);
    if (!seconds)
        return std::nullopt;
    return dateValue(*seconds);
}

bool XmlReader::deliver(QVariant value)
{
    if (m_stack.empty()) {
        if (m_value)
            return false; // a <plist> holds one value
        m_value = std::move(value);
        return true;
    }
    Container& container = m_stack.back();
    if (!container.isDictionary) {
        container.list.append(std::move(value));
        return true;
    }
    if (!container.key)
        return false;
    container.map.insert(*container.key, std::move(value));
    container.key.reset();
    return true;
}

bool XmlReader::startElement()
{
    const QStringView name = m_reader.qualifiedName();
    const bool atTop = m_stack.empty() && !m_value;
    if (name == u"plist") {
        if (!atTop || m_inPlist)
            return false;
        m_inPlist = true;
        return true;
    }
    const bool inDictionary = !m_stack.empty() && m_stack.back().isDictionary;
    if (name == u"key") {
        if (!inDictionary || m_stack.back().key)
            return false;
        std::optional<QString> key = elementText();
        if (!key)
            return false;
        m_stack.back().key = std::move(*key);
        return true;
    }
    if (inDictionary && !m_stack.back().key)
        return false; // a value without its key
    const bool isDictionary = name == u"dict";
    if (isDictionary || name == u"array") {
        if (m_stack.size() >= std::size_t(maxPropertyListDepth) || (m_stack.empty() && m_value))
            return false;
        m_stack.push_back(Container{isDictionary, std::nullopt, {}, {}});
        return true;
    }
    const std::optional<Leaf> kind = leafKind(name);
    if (!kind)
        return false;
    std::optional<QVariant> value = leafValue(*kind);
    return value && deliver(std::move(*value));
}

bool XmlReader::endElement()
{
    if (m_reader.qualifiedName() == u"plist")
        return m_value.has_value();
    // The reader matches end tags to start tags, so this closes the innermost container.
    Container container = std::move(m_stack.back());
    m_stack.pop_back();
    if (container.isDictionary && container.key)
        return false; // a key without its value
    return deliver(container.isDictionary ? QVariant(std::move(container.map)) : QVariant(std::move(container.list)));
}

std::optional<QVariant> XmlReader::read()
{
    while (!m_reader.atEnd()) {
        bool ok = true;
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            break;
        case QXmlStreamReader::DTD:
            // No property list declares entities or anything else of its own.
            ok = !hasInternalSubset(m_reader.text());
            break;
        case QXmlStreamReader::Characters:
            ok = m_reader.isWhitespace(); // text between elements
            break;
        case QXmlStreamReader::StartElement:
            ok = startElement();
            break;
        case QXmlStreamReader::EndElement:
            ok = endElement();
            break;
        default: // Invalid, EntityReference and what the reader does not report for a document
            ok = false;
            break;
        }
        if (!ok)
            return std::nullopt;
    }
    if (m_reader.hasError() || !m_value)
        return std::nullopt;
    return m_value;
}

} // namespace

std::optional<QString> xmlText(const QByteArray& data)
{
    QString text;
    const bool littleEndian = data.startsWith("\xFF\xFE");
    if (littleEndian || data.startsWith("\xFE\xFF")) {
        if (data.size() % 2 != 0)
            return std::nullopt;
        QStringDecoder decoder(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = decoder(QByteArrayView(data).sliced(2));
    } else {
        text = QString::fromUtf8(data.startsWith("\xEF\xBB\xBF") ? QByteArrayView(data).sliced(3) : QByteArrayView(data));
    }
    // XML wants its declaration at the very start; lists written with white space before it read
    // all the same.
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t' || text[start] == u'\n' || text[start] == u'\r'))
        ++start;
    if (start > 0)
        text.remove(0, start);
    return text;
}

std::optional<QVariant> parseXml(const QString& text)
{
    // XML allows no U+0000, and none may reach a value.
    if (text.contains(QChar(0)))
        return std::nullopt;
    return XmlReader(text).read();
}

} // namespace sw::plist

namespace sw {

std::optional<std::vector<double>> xmlPropertyListDates(const QByteArray& data)
{
    const std::optional<QString> text = plist::xmlText(data);
    if (!text)
        return std::nullopt;
    QXmlStreamReader reader(*text);
    std::vector<double> dates;
    QString content;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.qualifiedName() != u"date")
            continue;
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
        const std::optional<double> seconds = plist::isoDateSeconds(content);
        if (!seconds)
            return std::nullopt;
        dates.push_back(*seconds);
    }
    if (reader.hasError())
        return std::nullopt;
    return dates;
}

} // namespace sw
