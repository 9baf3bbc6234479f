#include "platform/TextPropertyList.h"

#include <QString>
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
// UTF-16 are kept as they are; the parser treats them as ordinary characters.
std::optional<QString> decodeDocument(const QByteArray& data)
{
    if (data.startsWith("\xFF\xFE"))
        return decodeUtf16(data, 2, false);
    if (data.startsWith("\xFE\xFF"))
        return decodeUtf16(data, 2, true);
    const qsizetype offset = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    return QString::fromUtf8(data.constData() + offset, data.size() - offset);
}

bool isSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x2028 || c == 0x2029;
}

bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

bool isUnquotedCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
        || c == u'$' || c == u'+' || c == u'/' || c == u':' || c == u'.' || c == u'-';
}

// The value of the hex digit `c`, or -1.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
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

    bool skipSpaceAndComments();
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

// Moves past white space and comments. False on a "/*" comment that never ends.
bool TextParser::skipSpaceAndComments()
{
    while (!atEnd()) {
        const int c = peek();
        if (isSpace(char16_t(c))) {
            ++m_pos;
        } else if (c == u'/' && peek(1) == u'*') {
            const qsizetype end = m_text.indexOf(u"*/", m_pos + 2);
            if (end < 0)
                return false;
            m_pos = end + 2;
        } else if (c == u'/' && peek(1) == u'/') {
            m_pos += 2;
            while (!atEnd() && !isLineEnd(char16_t(peek())))
                ++m_pos;
        } else {
            break;
        }
    }
    return true;
}

bool TextParser::startsString() const
{
    const int c = peek();
    return c == u'"' || c == u'\'' || (c != noCharacter && isUnquotedCharacter(char16_t(c)));
}

std::optional<QVariant> TextParser::parseDocument()
{
    if (!skipSpaceAndComments())
        return std::nullopt;
    if (atEnd())
        return QVariant(QVariantMap());

    if (!startsString()) {
        std::optional<QVariant> value = parseValue(0);
        if (!value || !skipSpaceAndComments() || !atEnd())
            return std::nullopt;
        return value;
    }

    // A document that starts with a string is either that one string or, when "=" or ";"
    // follows it, the first key of a ".strings" table without braces.
    std::optional<QString> first = parseString();
    if (!first || !skipSpaceAndComments())
        return std::nullopt;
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
    if (!skipSpaceAndComments() || atEnd())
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

// Reads the escape after a backslash and appends what it stands for. False at the end of the
// text or on "\U" without a hex digit.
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
    case u'U':
    case u'u': {
        char16_t unit = 0;
        int digits = 0;
        while (digits < 4 && !atEnd() && hexValue(char16_t(peek())) >= 0) {
            unit = char16_t((unit << 4) | hexValue(char16_t(peek())));
            ++m_pos;
            ++digits;
        }
        if (digits == 0)
            return false;
        // Surrogate halves are appended one by one, so "\UD83D\UDE00" becomes one character.
        out += QChar(unit);
        return true;
    }
    default:
        break;
    }
    if (isOctalDigit(c)) {
        char16_t value = char16_t(c - u'0');
        for (int more = 0; more < 2 && !atEnd() && isOctalDigit(char16_t(peek())); ++more) {
            value = char16_t(value * 8 + (peek() - u'0'));
            ++m_pos;
        }
        out += QChar(value);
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
        while (!atEnd() && isSpace(char16_t(peek())))
            ++m_pos;
        if (atEnd())
            return std::nullopt;
        if (peek() == u'>') {
            ++m_pos;
            return out;
        }
        const int high = hexValue(char16_t(peek()));
        const int low = peek(1) == noCharacter ? -1 : hexValue(char16_t(peek(1)));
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
        if (!skipSpaceAndComments() || atEnd())
            return std::nullopt;
        if (peek() == u')') {
            ++m_pos;
            return list;
        }
        std::optional<QVariant> value = parseValue(depth);
        if (!value || !skipSpaceAndComments() || atEnd())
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

// The pairs of a dictionary: after "{" up to and including "}" when `braced`, else up to the end
// of the text. `firstKey` is a key the caller already read.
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
            if (!skipSpaceAndComments())
                return std::nullopt;
            if (atEnd())
                return braced ? std::nullopt : std::optional<QVariantMap>(std::move(map));
            if (peek() == u'}') {
                if (!braced)
                    return std::nullopt;
                ++m_pos;
                return map;
            }
            std::optional<QString> parsedKey = parseString();
            if (!parsedKey)
                return std::nullopt;
            key = std::move(*parsedKey);
        }

        if (!skipSpaceAndComments() || atEnd())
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
        if (!value || !skipSpaceAndComments())
            return std::nullopt;
        map.insert(key, std::move(*value));

        if (!atEnd() && peek() == u';') {
            ++m_pos;
            continue;
        }
        // The last pair may leave out its ";". Foundation insists on it, but a table missing only
        // its final ";" is clearly complete, and refusing it would lose every other entry.
        if (braced && peek() == u'}') {
            ++m_pos;
            return map;
        }
        if (!braced && atEnd())
            return map;
        return std::nullopt;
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
