#include "platform/TextPropertyList.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <optional>

namespace sw {
namespace {

// The spellings where a lenient reader and Foundation's old-style reader could part ways. Each
// row is what Foundation makes of the text; absent means it refuses the whole document.
TEST(TextPropertyListTest, ReadsEscapesAndEndingsAsFoundationDoes)
{
    const auto one = [](const QString& value) { return std::optional<QVariant>(QVariantMap{{"a", value}}); };
    const std::optional<QVariant> refused;
    const struct {
        const char* name;
        QByteArray text;
        std::optional<QVariant> expected;
    } cases[] = {
        // Only the capital "\U" starts a hex escape.
        {"lower-case \\u is a plain u", R"(a = "\u00e9";)", one("u00e9")},
        {"\\U with four digits", R"(a = "\U00e9";)", one(QStringLiteral("\u00e9"))},
        {"\\U stops after four digits", R"(a = "\U00e9f";)", one(QStringLiteral("\u00e9f"))},
        {"\\U with fewer digits", R"(a = "\U41g";)", one("Ag")},
        {"\\U without digits is U+0000", R"(a = "x\Uyz";)", one(QStringView(u"x\0yz", 4).toString())},
        {"\\U right before the closing quote", R"(a = "\U";)", one(QString(QChar(u'\0')))},
        // An octal escape names one byte of the NeXTSTEP encoding, in one to three digits.
        {"one octal digit", R"(a = "\7";)", one("\a")},
        {"two octal digits", R"(a = "\12x";)", one("\nx")},
        {"three octal digits", R"(a = "\101";)", one("A")},
        {"a fourth digit is text", R"(a = "\1014";)", one("A4")},
        {"a non-octal digit ends the escape", R"(a = "\18";)", one("\x01" "8")},
        {"upper half in NeXTSTEP, not Latin-1", R"(a = "\351";)", one(QStringLiteral("\u00d8"))},
        {"first code of the upper half", R"(a = "\200";)", one(QStringLiteral("\u00a0"))},
        {"NeXTSTEP e acute", R"(a = "\335";)", one(QStringLiteral("\u00e9"))},
        {"only the low eight bits count", R"(a = "\541";)", one("a")},
        {"a code with no character is U+0000", R"(a = "\376";)", one(QString(QChar(u'\0')))},
        {"the largest escape has no character", R"(a = "\777";)", one(QString(QChar(u'\0')))},
        // "+" is no character of an unquoted string.
        {"+ inside an unquoted value", "a = b+c;", refused},
        {"+ starting an unquoted key", "+a = b;", refused},
        {"+ inside a quoted value", "a = \"b+c\";", one("b+c")},
        // Every pair ends with ";", the last one too.
        {"last pair of a table without ;", "x = y; a = b", refused},
        {"only pair of a table without ;", "a = \"b\"", refused},
        {"last pair before } without ;", "{ x = y; a = b }", refused},
        {"nested dictionary's last pair without ;", "{ a = { b = c }; }", refused},
        {"last pair of a table with ;", "x = y; a = b;", std::optional<QVariant>(QVariantMap{{"x", "y"}, {"a", "b"}})},
        {"last pair before } with ;", "{ a = b; }", one("b")},
        // A ".strings" table ends where no key starts after a ";": the pairs before trailing
        // junk are kept. Braces allow no such junk.
        {"unterminated comment after the last pair", "a = b; /* never closed", one("b")},
        {"stray closing brace after the last pair", "a = b; }", one("b")},
        {"a second ; after the last pair", "a = b;;", one("b")},
        {"pairs after a second ; are junk too", "a = b;; c = d;", one("b")},
        {"unterminated quoted key at the end", "a = b; \"c = d;", one("b")},
        {"unterminated quoted key right after the last pair", "a = b;\"", one("b")},
        {"a key starting with a character no key has", "a = b; @c = d;", one("b")},
        {"nothing but an unterminated comment", "/* never closed", std::optional<QVariant>(QVariantMap{})},
        {"unterminated comment before the last ;", "a = b /* never closed", refused},
        {"unterminated comment inside a value", "a = ( b, /* never closed", refused},
        {"unterminated quoted value", "a = \"b;", refused},
        {"junk after a table in braces", "{ a = b; } }", refused},
        {"junk inside braces", "{ a = b; ;; }", refused},
        {"a key with no value at the end", "a = b; c", refused},
        // Data blocks allow spaces, tabs, line ends and the Unicode line and paragraph separators
        // between byte pairs, and no other white space.
        {"data with spaces, tabs and line ends", "a = <0f \t\r\nbd>;",
         std::optional<QVariant>(QVariantMap{{"a", QByteArray("\x0f\xbd")}})},
        {"data with a line separator", "a = <0f\u2028bd>;", std::optional<QVariant>(QVariantMap{{"a", QByteArray("\x0f\xbd")}})},
        {"data with a form feed", "a = <0f\fbd>;", refused},
        {"data with a vertical tab", "a = <0f\vbd>;", refused},
        {"data with a comment", "a = <0f/* x */bd>;", refused},
        // A file that is no UTF-8 and has no byte-order mark is refused, not read with U+FFFD.
        {"Latin-1 without a byte-order mark", "a = \"caf\xE9\";", refused},
        {"an overlong form", "a = \"\xC0\xAF\";", refused},
        {"UTF-8", "a = \"caf\xC3\xA9\";", one(QStringLiteral("caf\u00e9"))},
        {"UTF-8 after its byte-order mark", "\xEF\xBB\xBF" "a = \"caf\xC3\xA9\";", one(QStringLiteral("caf\u00e9"))},
        {"UTF-16 after its byte-order mark", QByteArray("\xFF\xFE" "a\0=\0\"\0\xE9\0\"\0;\0", 14),
         one(QStringLiteral("\u00e9"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseTextPropertyList(c.text), c.expected) << c.name;
}

} // namespace
} // namespace sw
