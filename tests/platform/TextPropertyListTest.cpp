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
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseTextPropertyList(c.text), c.expected) << c.name;
}

} // namespace
} // namespace sw
