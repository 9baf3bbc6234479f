// The XML form: one pass of QXmlStreamReader over the document builds the value tree. Nothing
// else reads the markup, so what this program reads is what any XML reader reads.
#include "platform/PropertyListForms.h"

#include "platform/PropertyList.h"
#include "platform/TextPropertyList.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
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

// ---------------------------------------------------------------------------------------------
// Leaf texts
//
// Numbers and data are read by the rules of the system's own XML reader: what it takes reads the
// same value here, and what it reports as an error refuses the document. The rules apply to the
// element's text once the XML reader has resolved its references and CDATA sections.

// White space the system's reader skips before an integer's digits and after its sign.
bool isIntegerSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || u == 0x7F || (u >= 0x2000 && u <= 0x200B) || u == 0x205F || u == 0x3000;
}

// An <integer>: white space, an optional sign, white space again, then decimal digits (leading
// zeros are no octal prefix: "010" is 10) or "0x" and hexadecimal digits, and nothing after them.
// Absent for empty text, any other character, a value beyond 64 bits, or a negative value below
// the qint64 range. A value above the qint64 range stays unsigned.
std::optional<QVariant> integerValue(QStringView text)
{
    const qsizetype end = text.size();
    qsizetype at = 0;
    while (at < end && isIntegerSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < end && (text[at] == u'-' || text[at] == u'+')) {
        negative = text[at] == u'-';
        ++at;
        while (at < end && isIntegerSpace(text[at]))
            ++at;
    }
    bool hex = false;
    bool zeros = false;
    if (at + 1 < end && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X')) {
        hex = true;
        at += 2;
    }
    for (; at < end && text[at] == u'0'; ++at)
        zeros = true;
    if (at == end) {
        if (!zeros)
            return std::nullopt; // no digit at all
        return QVariant(qint64(0));
    }
    const quint64 base = hex ? 16 : 10;
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    constexpr quint64 smallestMagnitude = quint64(std::numeric_limits<qint64>::max()) + 1;
    quint64 value = 0;
    for (; at < end; ++at) {
        const int digit = hexDigitValue(text[at].unicode());
        if (digit < 0 || quint64(digit) >= base)
            return std::nullopt;
        if (value > (largest - quint64(digit)) / base)
            return std::nullopt; // beyond 64 bits
        value = value * base + quint64(digit);
        if (negative && value > smallestMagnitude)
            return std::nullopt; // below the qint64 range
    }
    if (negative)
        return QVariant(qint64(quint64(0) - value));
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return QVariant(qint64(value));
    return QVariant(value);
}

// White space the system's reader skips before a real's number.
bool isRealSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x21 || (u > 0x7E && u < 0xA1) || (u >= 0x2000 && u <= 0x200B) || u == 0x3000;
}

// A <real>: one of the words "nan", "inf", "+inf", "-inf", "infinity", "+infinity" and
// "-infinity" in any letter case, or white space and then a decimal number as C's strtod() reads
// it in the "C" locale (a sign, digits with an optional ".", an optional exponent), and nothing
// after it. Absent for empty text, a number followed by anything ("1,5", "1.5abc", "1e"), and any
// other form (hexadecimal, "0x1p3").
std::optional<QVariant> realValue(QStringView text)
{
    static constexpr std::pair<std::u16string_view, double> words[] = {
        {u"nan", std::numeric_limits<double>::quiet_NaN()},
        {u"inf", std::numeric_limits<double>::infinity()},
        {u"+inf", std::numeric_limits<double>::infinity()},
        {u"-inf", -std::numeric_limits<double>::infinity()},
        {u"infinity", std::numeric_limits<double>::infinity()},
        {u"+infinity", std::numeric_limits<double>::infinity()},
        {u"-infinity", -std::numeric_limits<double>::infinity()},
    };
    if (text.size() <= 9) {
        for (const auto& [word, value] : words) {
            const auto sameLetter = [](char16_t a, char16_t b) {
                return a == b || (a >= u'A' && a <= u'Z' && char16_t(a + (u'a' - u'A')) == b);
            };
            if (std::equal(text.begin(), text.end(), word.begin(), word.end(),
                           [&](QChar a, char16_t b) { return sameLetter(a.unicode(), b); }))
                return QVariant(value);
        }
    }
    qsizetype at = 0;
    while (at < text.size() && isRealSpace(text[at]))
        ++at;
    // The run of characters a number may hold; strtod() reads the number from its start.
    std::string number;
    for (qsizetype i = at; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.' || u == u'e' || u == u'E'))
            break;
        number.push_back(char(u));
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* numberEnd = nullptr;
    const double value = strtod_l(number.c_str(), &numberEnd, cLocale);
    const qsizetype read = numberEnd - number.c_str();
    if (read == 0 || at + read != text.size())
        return std::nullopt;
    return QVariant(value);
}

// The value of a base64 character, with "=" counting as a zero; -1 for any other character.
int base64Value(char16_t u)
{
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
    return u == u'=' ? 0 : -1;
}

// <data>: base64, read as the system's reader reads it. Characters outside ASCII refuse the
// document; ASCII characters that are no base64 digits are skipped. Digits are taken four at a
// time, "=" counting as a zero digit, and each group of four gives three bytes, less one for each
// "=" in the run of them that ends the group (white space between them does not end the run, any
// other character does), so padding in the middle ends nothing: "YQ==YWJj" is "a" then "abc".
// Digits left over after the last group of four are dropped.
std::optional<QVariant> dataValue(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    quint32 group = 0;
    int count = 0;
    int equals = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return std::nullopt;
        if (u == u'=')
            ++equals;
        else if (!(u == u' ' || (u >= u'\t' && u <= u'\r')))
            equals = 0;
        const int value = base64Value(u);
        if (value < 0)
            continue;
        group = (group << 6 | quint32(value)) & 0xFFFFFF;
        if (++count % 4 != 0)
            continue;
        bytes.append(char(group >> 16));
        if (equals < 2)
            bytes.append(char((group >> 8) & 0xFF));
        if (equals < 1)
            bytes.append(char(group & 0xFF));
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
            // xmlText() took out every declaration the system's reader skips; no other reaches the
            // XML reader.
            ok = false;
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

namespace {

// ---------------------------------------------------------------------------------------------
// The document's text

// Mac OS Roman's characters for the bytes 0x80...0xFF.
constexpr char16_t macRomanUpperHalf[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // 0xF8
};

// windows-1252's characters for the bytes 0x80...0x9F; 0 for the five bytes it leaves undefined.
// Every other byte is the Latin-1 character of the same number.
constexpr char16_t windows1252Block[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000, // 0x88
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178, // 0x98
};

enum class Encoding : quint8 { utf8, latin1, windows1252, ascii, macRoman };

// The encoding a declaration names, matched as character-set names are: in any letter case,
// ignoring the separators "-", "_", ".", ":" and spaces ("ISO_8859-1" is "iso-8859-1"), and
// shorter than 60 characters. Absent for names of other encodings, which this reader refuses, and
// for UTF-16 and UTF-32 named by a document without a byte-order mark: its declaration was read
// as ASCII, so its bytes are not UTF-16.
std::optional<Encoding> encodingNamed(QByteArrayView name)
{
    if (name.size() >= 60)
        return std::nullopt;
    std::string key;
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            key.push_back(char(c - 'A' + 'a'));
        else if (c != '-' && c != '_' && c != '.' && c != ':' && c != ' ')
            key.push_back(c);
    }
    static constexpr std::pair<std::string_view, Encoding> names[] = {
        {"utf8", Encoding::utf8},
        {"iso88591", Encoding::latin1},         {"iso885911987", Encoding::latin1},
        {"isoir100", Encoding::latin1},         {"latin1", Encoding::latin1},
        {"l1", Encoding::latin1},               {"ibm819", Encoding::latin1},
        {"cp819", Encoding::latin1},            {"csisolatin1", Encoding::latin1},
        {"windows1252", Encoding::windows1252}, {"cp1252", Encoding::windows1252},
        {"usascii", Encoding::ascii},           {"ascii", Encoding::ascii},
        {"us", Encoding::ascii},                {"isoir6", Encoding::ascii},
        {"ansix341968", Encoding::ascii},       {"ansix341986", Encoding::ascii},
        {"iso646us", Encoding::ascii},          {"iso646irv1991", Encoding::ascii},
        {"ibm367", Encoding::ascii},            {"cp367", Encoding::ascii},
        {"csascii", Encoding::ascii},
        {"macintosh", Encoding::macRoman},      {"mac", Encoding::macRoman},
        {"csmacintosh", Encoding::macRoman},    {"macroman", Encoding::macRoman},
        {"xmacroman", Encoding::macRoman},
    };
    for (const auto& [known, encoding] : names) {
        if (key == known)
            return encoding;
    }
    return std::nullopt;
}

// The encoding the declaration at the start of `data` names, found as the system's reader finds
// it: only in a document that starts with "<?xml", as `encoding=` and a quoted name before the
// declaration's first "?" or ">". UTF-8 when there is no such name; absent when the name is one
// this reader refuses, or when the document ends inside the declaration.
std::optional<Encoding> declaredEncoding(QByteArrayView data)
{
    if (!data.startsWith("<?xml"))
        return Encoding::utf8;
    constexpr std::string_view attribute = "ncoding=";
    qsizetype at = 5;
    for (;;) {
        if (at >= data.size())
            return Encoding::utf8;
        const char c = data[at];
        if (c == '?' || c == '>')
            return Encoding::utf8;
        ++at;
        if (at + qsizetype(attribute.size()) >= data.size())
            return std::nullopt;
        if (c == 'e' && std::string_view(data.data() + at, attribute.size()) == attribute) {
            at += qsizetype(attribute.size());
            break;
        }
    }
    const char quote = data[at];
    if (quote != '"' && quote != '\'')
        return Encoding::utf8;
    const qsizetype close = data.indexOf(quote, at + 1);
    if (close < 0)
        return Encoding::utf8;
    return encodingNamed(data.sliced(at + 1, close - at - 1));
}

// `bytes` in a single-byte encoding; absent when one of them has no character there.
std::optional<QString> decodeSingleByte(QByteArrayView bytes, Encoding encoding)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        char16_t u = byte;
        if (byte >= 0x80) {
            switch (encoding) {
            case Encoding::ascii:
                return std::nullopt;
            case Encoding::windows1252:
                if (byte < 0xA0)
                    u = windows1252Block[byte - 0x80];
                if (u == 0)
                    return std::nullopt;
                break;
            case Encoding::macRoman:
                u = macRomanUpperHalf[byte - 0x80];
                break;
            case Encoding::latin1:
            case Encoding::utf8:
                break;
            }
        }
        *out++ = QChar(u);
    }
    return text;
}


bool isXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Blanks out the DOCTYPE declarations of the prolog of `text`, which the system's reader skips:
// each from "<!DOCTYPE" up to the first ">", whatever quotes lie between, becomes spaces, which
// the prolog allows. False when one has an internal subset (a "[" before that ">") or never ends.
// The prolog is read as that reader reads it: white space, comments, processing instructions and
// declarations up to the first element.
bool blankOutDoctypes(QString& text)
{
    qsizetype at = 0;
    for (;;) {
        while (at < text.size() && isXmlSpace(text[at]))
            ++at;
        const QStringView rest = QStringView(text).sliced(at);
        qsizetype end = -1;
        if (rest.startsWith(u"<?")) {
            end = text.indexOf(u"?>", at + 2);
            at = end + 2;
        } else if (rest.startsWith(u"<!--")) {
            end = text.indexOf(u"-->", at + 4);
            at = end + 3;
        } else if (rest.startsWith(u"<!DOCTYPE")) {
            end = at + 9;
            while (end < text.size() && text[end] != u'>' && text[end] != u'[')
                ++end;
            if (end == text.size() || text[end] == u'[')
                return false;
            std::fill(text.begin() + at, text.begin() + end + 1, QChar(u' '));
            at = end + 1;
        }
        if (end < 0) // the prolog ends here; what is unterminated the XML reader reports
            return true;
    }
}

} // namespace

std::optional<QString> xmlText(const QByteArray& data)
{
    std::optional<QString> text;
    const QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = decodeStrictly(bytes.sliced(3), QStringDecoder::Utf8);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        if (bytes.size() % 2 != 0)
            return std::nullopt;
        text = decodeStrictly(bytes.sliced(2), bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    } else {
        const std::optional<Encoding> encoding = declaredEncoding(bytes);
        if (!encoding)
            return std::nullopt;
        text = *encoding == Encoding::utf8 ? decodeStrictly(bytes, QStringDecoder::Utf8) : decodeSingleByte(bytes, *encoding);
    }
    if (!text || !blankOutDoctypes(*text))
        return std::nullopt;
    // XML wants its declaration at the very start; lists written with white space before it read
    // all the same.
    qsizetype start = 0;
    while (start < text->size() && isXmlSpace(text->at(start)))
        ++start;
    if (start > 0)
        text->remove(0, start);
    return text;
}

std::optional<QVariant> parseXml(const QString& text)
{
    // XML allows no U+0000, and none may reach a value.
    if (text.contains(QChar(0)))
        return std::nullopt;
    return XmlReader(text).read();
}

std::optional<QString> decodeStrictly(QByteArrayView bytes, QStringDecoder::Encoding encoding)
{
    // A byte-order mark here is a character, not a mark: the caller took off the one at the start.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // The UTF-16 decoder lets lone surrogates through.
    if (encoding != QStringDecoder::Utf8 && !QStringView(text).isValidUtf16())
        return std::nullopt;
    return text;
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
