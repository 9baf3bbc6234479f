#include "platform/TextPropertyList.h"

#include "platform/PropertyListForms.h"

#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <QVariantList>
#include <QVariantMap>

namespace sw {

namespace {

// The UTF-16 text of `data` read from `offset` on, two bytes per unit in the given byte order.
// Absent when a byte is left over.
std::optional<QString> decodeUtf16(const QByteArray& data, qsizetype offset, bool bigEndian)
{
    const qsizetype byteCount = data.size() - offset;
    if (byteCount % 2 != 0)
        return std::nullopt;
    QString text(byteCount / 2, Qt::Uninitialized);
    QChar* out = text.data();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData()) + offset;
    for (qsizetype i = 0; i < byteCount / 2; ++i) {
        const uchar first = bytes[2 * i];
        const uchar second = bytes[2 * i + 1];
        out[i] = QChar(bigEndian ? char16_t((first << 8) | second) : char16_t((second << 8) | first));
    }
    return text;
}

// The text of a document: UTF-16 when a byte-order mark says so, else UTF-8. Lone surrogates from
// UTF-16 are kept as they are, as the system's reader keeps them; the parser treats them as
// ordinary characters. Bytes that are no UTF-8 (a file in another encoding without a byte-order
// mark) refuse the document, as they make the system's reader refuse it.
std::optional<QString> decodeDocument(const QByteArray& data)
{
    if (data.startsWith("\xFF\xFE"))
        return decodeUtf16(data, 2, false);
    if (data.startsWith("\xFE\xFF"))
        return decodeUtf16(data, 2, true);
    const qsizetype offset = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // A second byte-order mark is a character of the text.
    return plist::decodeStrictly(QByteArrayView(data).sliced(offset), QStringDecoder::Utf8);
}

bool isSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x2028 || c == 0x2029;
}

// The white space allowed between the byte pairs of a data block: no form feed or vertical tab.
bool isDataSpace(char16_t c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

bool isUnquotedCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
        || c == u'$' || c == u'/' || c == u':' || c == u'.' || c == u'-';
}

bool isOctalDigit(char16_t c)
{
    return c >= u'0' && c <= u'7';
}

// A recursive-descent reader over the decoded text. Every step either consumes input or fails,
// and nesting is bounded by maxPropertyListDepth, so hostile text ends quickly and shallowly.
class TextParser {
public:
    explicit TextParser(QStringView text) : m_text(text) {}

    std::optional<QVariant> parseDocument();

private:
    static constexpr int noCharacter = -1;

    bool atEnd() const { return m_pos >= m_text.size(); }
    // The character `ahead` places on, or noCharacter past the end.
    int peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? int(m_text[m_pos + ahead].unicode()) : noCharacter;
    }

    void skipSpaceAndComments();
    bool startsString() const;

    std::optional<QVariant> parseValue(int enclosingDepth);
    std::optional<QString> parseString();
    std::optional<QString> parseQuotedString();
    QString parseUnquotedString();
    bool appendEscape(QString& out);
    std::optional<QByteArray> parseData();
    std::optional<QVariantList> parseArray(int depth);
    std::optional<QVariantMap> parseDictionaryContent(int depth, bool braced, std::optional<QString> firstKey);

    QStringView m_text;
    qsizetype m_pos = 0;
};

// Moves past white space and comments. A "/*" comment that never ends runs to the end of the
// text, which then ends where the comment starts as far as the grammar goes.
void TextParser::skipSpaceAndComments()
{
    while (!atEnd()) {
        const int c = peek();
        if (isSpace(char16_t(c))) {
            ++m_pos;
        } else if (c == u'/' && peek(1) == u'*') {
            const qsizetype end = m_text.indexOf(u"*/", m_pos + 2);
            m_pos = end < 0 ? m_text.size() : end + 2;
        } else if (c == u'/' && peek(1) == u'/') {
            m_pos += 2;
            while (!atEnd() && !isLineEnd(char16_t(peek())))
                ++m_pos;
        } else {
            break;
        }
    }
}

bool TextParser::startsString() const
{
    const int c = peek();
    return c == u'"' || c == u'\'' || (c != noCharacter && isUnquotedCharacter(char16_t(c)));
}

std::optional<QVariant> TextParser::parseDocument()
{
    skipSpaceAndComments();
    if (atEnd())
        return QVariant(QVariantMap());

    if (!startsString()) {
        std::optional<QVariant> value = parseValue(0);
        if (!value)
            return std::nullopt;
        skipSpaceAndComments();
        if (!atEnd())
            return std::nullopt;
        return value;
    }

    // A document that starts with a string is either that one string or, when "=" or ";"
    // follows it, the first key of a ".strings" table without braces.
    std::optional<QString> first = parseString();
    if (!first)
        return std::nullopt;
    skipSpaceAndComments();
    if (atEnd())
        return QVariant(*first);
    if (peek() != u'=' && peek() != u';')
        return std::nullopt;
    std::optional<QVariantMap> table = parseDictionaryContent(1, false, std::move(first));
    if (!table)
        return std::nullopt;
    return QVariant(*table);
}

std::optional<QVariant> TextParser::parseValue(int enclosingDepth)
{
    skipSpaceAndComments();
    if (atEnd())
        return std::nullopt;
    const int c = peek();
    if (c == u'{' || c == u'(') {
        const int depth = enclosingDepth + 1;
        if (depth > maxPropertyListDepth)
            return std::nullopt;
        ++m_pos;
        if (c == u'(') {
            std::optional<QVariantList> list = parseArray(depth);
            return list ? std::optional<QVariant>(QVariant(std::move(*list))) : std::nullopt;
        }
        std::optional<QVariantMap> map = parseDictionaryContent(depth, true, std::nullopt);
        return map ? std::optional<QVariant>(QVariant(std::move(*map))) : std::nullopt;
    }
    if (c == u'<') {
        std::optional<QByteArray> data = parseData();
        return data ? std::optional<QVariant>(QVariant(std::move(*data))) : std::nullopt;
    }
    std::optional<QString> string = parseString();
    return string ? std::optional<QVariant>(QVariant(std::move(*string))) : std::nullopt;
}

std::optional<QString> TextParser::parseString()
{
    const int c = peek();
    if (c == u'"' || c == u'\'')
        return parseQuotedString();
    if (c != noCharacter && isUnquotedCharacter(char16_t(c)))
        return parseUnquotedString();
    return std::nullopt;
}

std::optional<QString> TextParser::parseQuotedString()
{
    const int quote = peek();
    ++m_pos;
    QString out;
    for (;;) {
        // Copy the plain run up to the next quote or backslash in one go.
        const qsizetype runStart = m_pos;
        while (!atEnd() && peek() != quote && peek() != u'\\')
            ++m_pos;
        out += m_text.sliced(runStart, m_pos - runStart);
        if (atEnd())
            return std::nullopt;
        if (peek() == quote) {
            ++m_pos;
            return out;
        }
        ++m_pos; // the backslash
        if (!appendEscape(out))
            return std::nullopt;
    }
}

QString TextParser::parseUnquotedString()
{
    const qsizetype start = m_pos;
    while (!atEnd() && isUnquotedCharacter(char16_t(peek())))
        ++m_pos;
    return m_text.sliced(start, m_pos - start).toString();
}

// The characters of the NeXTSTEP encoding's upper half, 0x80 to 0xFF, which is what an octal
// escape names. The last two codes have no character.
constexpr char16_t nextStepUpperHalf[128] = {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, // 0x80
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // 0x88
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9, // 0x90
    0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00B5, 0x00D7, 0x00F7, // 0x98
    0x00A9, 0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192, 0x00A7, // 0xA0
    0x00A4, 0x2019, 0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02, // 0xA8
    0x00AE, 0x2013, 0x2020, 0x2021, 0x00B7, 0x00A6, 0x00B6, 0x2022, // 0xB0
    0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x00AC, 0x00BF, // 0xB8
    0x00B9, 0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, // 0xC0
    0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD, 0x02DB, 0x02C7, // 0xC8
    0x2014, 0x00B1, 0x00BC, 0x00BD, 0x00BE, 0x00E0, 0x00E1, 0x00E2, // 0xD0
    0x00E3, 0x00E4, 0x00E5, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, // 0xD8
    0x00EC, 0x00C6, 0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1, // 0xE0
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00F2, 0x00F3, 0x00F4, 0x00F5, // 0xE8
    0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB, 0x0131, 0x00FC, 0x00FD, // 0xF0
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF, 0x0000, 0x0000, // 0xF8
};

// The character an octal escape stands for: the escape names one byte (only its low eight bits
// count, so "\777" is byte 0xFF) in the NeXTSTEP encoding; a byte with no character reads as
// U+0000.
char16_t nextStepCharacter(unsigned value)
{
    const unsigned byte = value & 0xFF;
    return byte < 0x80 ? char16_t(byte) : nextStepUpperHalf[byte - 0x80];
}

// Reads the escape after a backslash and appends what it stands for. False only at the end of
// the text.
bool TextParser::appendEscape(QString& out)
{
    if (atEnd())
        return false;
    const char16_t c = char16_t(peek());
    ++m_pos;
    switch (c) {
    case u'a': out += QChar(u'\a'); return true;
    case u'b': out += QChar(u'\b'); return true;
    case u'f': out += QChar(u'\f'); return true;
    case u'n': out += QChar(u'\n'); return true;
    case u'r': out += QChar(u'\r'); return true;
    case u't': out += QChar(u'\t'); return true;
    case u'v': out += QChar(u'\v'); return true;
    case u'U': {
        // Up to four hex digits make one UTF-16 unit; with none, the unit is U+0000. Only the
        // capital letter starts this escape: "\u" is a plain "u".
        char16_t unit = 0;
        for (int digits = 0; digits < 4 && !atEnd() && plist::hexDigitValue(char16_t(peek())) >= 0; ++digits) {
            unit = char16_t((unit << 4) | plist::hexDigitValue(char16_t(peek())));
            ++m_pos;
        }
        // Surrogate halves are appended one by one, so "\UD83D\UDE00" becomes one character.
        out += QChar(unit);
        return true;
    }
    default:
        break;
    }
    if (isOctalDigit(c)) {
        unsigned value = unsigned(c - u'0');
        for (int more = 0; more < 2 && !atEnd() && isOctalDigit(char16_t(peek())); ++more) {
            value = value * 8 + unsigned(peek() - u'0');
            ++m_pos;
        }
        out += QChar(nextStepCharacter(value));
        return true;
    }
    out += QChar(c);
    return true;
}

std::optional<QByteArray> TextParser::parseData()
{
    ++m_pos; // "<"
    QByteArray out;
    for (;;) {
        while (!atEnd() && isDataSpace(char16_t(peek())))
            ++m_pos;
        if (atEnd())
            return std::nullopt;
        if (peek() == u'>') {
            ++m_pos;
            return out;
        }
        const int high = plist::hexDigitValue(char16_t(peek()));
        const int low = peek(1) == noCharacter ? -1 : plist::hexDigitValue(char16_t(peek(1)));
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(char((high << 4) | low));
        m_pos += 2;
    }
}

// The elements after "(" up to and including ")".
std::optional<QVariantList> TextParser::parseArray(int depth)
{
    QVariantList list;
    for (;;) {
        skipSpaceAndComments();
        if (atEnd())
            return std::nullopt;
        if (peek() == u')') {
            ++m_pos;
            return list;
        }
        std::optional<QVariant> value = parseValue(depth);
        if (!value)
            return std::nullopt;
        skipSpaceAndComments();
        if (atEnd())
            return std::nullopt;
        list.append(std::move(*value));
        if (peek() == u',') {
            ++m_pos;
        } else if (peek() == u')') {
            ++m_pos;
            return list;
        } else {
            return std::nullopt;
        }
    }
}

// The pairs of a dictionary: after "{" up to and including "}" when `braced`. Otherwise those of a
// ".strings" table, which end where no key starts: at the end of the text, or before whatever
// follows the last ";" that starts no key or does not end it ("}", ";", a quote never closed), as
// the system's reader keeps the pairs read before such trailing junk. `firstKey` is a key the
// caller already read.
std::optional<QVariantMap> TextParser::parseDictionaryContent(int depth, bool braced,
                                                              std::optional<QString> firstKey)
{
    QVariantMap map;
    std::optional<QString> pendingKey = std::move(firstKey);
    for (;;) {
        QString key;
        if (pendingKey) {
            key = std::move(*pendingKey);
            pendingKey.reset();
        } else {
            skipSpaceAndComments();
            if (!braced && !startsString())
                return map;
            if (atEnd())
                return std::nullopt;
            if (peek() == u'}') {
                ++m_pos;
                return map;
            }
            std::optional<QString> parsedKey = parseString();
            if (!parsedKey)
                return braced ? std::nullopt : std::optional<QVariantMap>(std::move(map));
            key = std::move(*parsedKey);
        }

        skipSpaceAndComments();
        if (atEnd())
            return std::nullopt;
        if (peek() == u';') {
            ++m_pos;
            map.insert(key, key);
            continue;
        }
        if (peek() != u'=')
            return std::nullopt;
        ++m_pos;
        std::optional<QVariant> value = parseValue(depth);
        if (!value)
            return std::nullopt;
        skipSpaceAndComments();
        map.insert(key, std::move(*value));

        // Every pair ends with ";", the last one too: a table that leaves it out is refused whole.
        if (atEnd() || peek() != u';')
            return std::nullopt;
        ++m_pos;
    }
}

} // namespace

std::optional<QVariant> parseTextPropertyList(const QByteArray& data)
{
    const std::optional<QString> text = decodeDocument(data);
    if (!text)
        return std::nullopt;
    return TextParser(*text).parseDocument();
}

} // namespace sw
