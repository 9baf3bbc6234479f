/*
 * Tests the text helpers: splitting text into user-perceived characters, classifying a character,
 * full lower-casing, comparing by code points or by locale, reducing names to a plain key, and
 * formatting decimals for a locale. Most tests are tables of input and expected result, walked in
 * a loop under SCOPED_TRACE, so a failing row is named in the output. Comparison tests also run
 * each row with its arguments swapped and expect the negated result. No state is shared between
 * tests: each builds its own strings and locales.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <limits>

namespace sw {
namespace {

// Readable failure messages for Qt text.
std::string utf8(const QString& text)
{
    // Results are compared as std::string, so when they differ gtest prints both sides as text.
    // The same conversion labels the rows of the normalized-name test.
    return text.toStdString();
}

// Each view is copied into an owned QString, so the list can be compared by value with the
// expected list. The views point into `text`, which the caller keeps alive for the whole loop.
QStringList charactersOf(const QString& text)
{
    QStringList list;
    for (const QStringView character : userPerceivedCharacters(text))
        list.append(character.toString());
    return list;
}

// Folds any comparison result to -1, 0 or 1. The localized compares are only checked by their
// sign. For example, 7 gives 1 - 0 = 1 and -3 gives 0 - 1 = -1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(UserPerceivedCharacters, SplitsIntoGraphemeClusters)
{
    // Man, woman and girl joined by two U+200D joiners: eight UTF-16 units that must come back as
    // a single character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Two regional indicators each. Runs of indicators must be paired from the start of the run,
    // which the rows below check after other text and after emoji.
    const QString germany = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString france = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString grinning = QStringLiteral("\U0001F600");
    const QString thumbsUpMediumSkin = QStringLiteral("\U0001F44D\U0001F3FD");
    const struct {
        const char* label;
        QString text;
        QStringList expected;
    } cases[] = {
        {"empty", QString(), {}},
        {"ascii", QStringLiteral("ab"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"crlf is one character", QStringLiteral("a\r\n\nb"),
         {QStringLiteral("a"), QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("b")}},
        {"combining mark joins its base", QStringLiteral("e\u0301x"),
         {QStringLiteral("e\u0301"), QStringLiteral("x")}},
        {"surrogate pair", QStringLiteral("a") + grinning, {QStringLiteral("a"), grinning}},
        {"zwj sequence", family + QStringLiteral("x"), {family, QStringLiteral("x")}},
        {"skin tone modifier", thumbsUpMediumSkin, {thumbsUpMediumSkin}},
        {"flags pair up", germany + france, {germany, france}},
        {"odd indicator stands alone", germany + QStringLiteral("\U0001F1EB"),
         {germany, QStringLiteral("\U0001F1EB")}},
        // Qt on its own pairs these wrongly when the first indicator follows an emoji.
        {"flags after an emoji", grinning + germany + france, {grinning, germany, france}},
        {"flag after a zwj sequence", family + germany, {family, germany}},
        {"indicator run restarts after other text",
         QStringLiteral("\U0001F1E9") + QStringLiteral("a") + germany,
         {QStringLiteral("\U0001F1E9"), QStringLiteral("a"), germany}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Comparing whole lists also checks the number of pieces, so a wrong split fails even when
        // the joined text is the same.
        EXPECT_EQ(charactersOf(c.text), c.expected);
    }
}

TEST(UserPerceivedCharacters, ViewsLookIntoTheGivenText)
{
    const QString text = QStringLiteral("ab");
    const auto characters = userPerceivedCharacters(text);
    ASSERT_EQ(characters.size(), 2u);
    // The second view must begin one unit into the original buffer, so no copy was made. Views
    // like this stay valid only as long as `text` lives.
    EXPECT_EQ(characters[1].data(), text.constData() + 1);
}

TEST(IsLetterOrNumber, UsesTheFirstCodePoint)
{
    const struct {
        const char* label;
        QString character;
        bool expected;
    } cases[] = {
        {"ascii letter", QStringLiteral("a"), true},
        {"digit", QStringLiteral("7"), true},
        {"accented letter", QStringLiteral("\u00E9"), true},
        {"letter with combining mark", QStringLiteral("e\u0301"), true},
        {"letter number (roman numeral)", QStringLiteral("\u216B"), true},
        {"other number (one half)", QStringLiteral("\u00BD"), true},
        {"letter outside the BMP", QStringLiteral("\U0001D400"), true},
        {"digit outside the BMP", QStringLiteral("\U0001D7CE"), true},
        {"hyphen", QStringLiteral("-"), false},
        {"underscore", QStringLiteral("_"), false},
        {"space", QStringLiteral(" "), false},
        {"emoji", QStringLiteral("\U0001F600"), false},
        {"lone combining mark", QStringLiteral("\u0301"), false},
        {"empty", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the first code point decides. "e" followed by U+0301 counts as a letter, but a lone
        // U+0301 and an empty string do not.
        EXPECT_EQ(isLetterOrNumber(c.character), c.expected);
    }
}

TEST(FullLowercase, AppliesTheFullMapping)
{
    // U+00C0 lower-cases to U+00E0. The hyphen has no case mapping and is kept.
    EXPECT_EQ(fullLowercase(QStringLiteral("\u00C0B-Z")), QStringLiteral("\u00E0b-z"));
    // A capital I with dot above lower-cases to two code points.
    EXPECT_EQ(fullLowercase(QStringLiteral("\u0130")), QStringLiteral("i\u0307"));
    // Characters outside the BMP are mapped as a whole, not as two halves.
    EXPECT_EQ(fullLowercase(QStringLiteral("\U00010400")), QStringLiteral("\U00010428"));
}

TEST(PlainTextCompare, ComposesThenComparesCodePoints)
{
    const struct {
        const char* label;
        QString a;
        QString b;
        int expected;
    } cases[] = {
        {"equal", QStringLiteral("abc"), QStringLiteral("abc"), 0},
        {"both empty", QString(), QString(), 0},
        {"empty first", QString(), QStringLiteral("a"), -1},
        {"prefix first", QStringLiteral("ab"), QStringLiteral("abc"), -1},
        {"no case folding", QStringLiteral("B"), QStringLiteral("a"), -1},
        {"no collation: accented after z", QStringLiteral("\u00E9"), QStringLiteral("z"), 1},
        {"canonically equivalent", QStringLiteral("e\u0301"), QStringLiteral("\u00E9"), 0},
        // Composed, "e" + U+0301 is U+00E9, which comes after "f".
        {"compared after composition", QStringLiteral("e\u0301"), QStringLiteral("f"), 1},
        // As UTF-16 units U+1F600 starts with 0xD83D, below 0xFFFD.
        {"code points, not UTF-16 units", QStringLiteral("\U0001F600"), QStringLiteral("\uFFFD"),
         1},
        {"private use vs non-BMP", QStringLiteral("\uE000"), QStringLiteral("\U00010000"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(plainTextCompare(c.a, c.b), c.expected);
        // The expected values are exact, not just signs, so plainTextCompare must return exactly
        // -1, 0 or 1. The swapped call checks antisymmetry for every row.
        EXPECT_EQ(plainTextCompare(c.b, c.a), -c.expected);
    }
}

TEST(CompareCodePoints, DoesNotNormalize)
{
    // "e" (0x65) is below U+00E9, so the result is negative, while plainTextCompare calls the same
    // pair equal.
    EXPECT_LT(compareCodePoints(u"e\u0301", u"\u00E9"), 0);
}

TEST(LocalizedCompare, CaseInsensitiveCollation)
{
    const struct {
        const char* label;
        QString a;
        QString b;
        int expected;
    } cases[] = {
        {"case ignored in order", QStringLiteral("a"), QStringLiteral("B"), -1},
        {"path texts", QStringLiteral("~/A"), QStringLiteral("~/b"), -1},
        {"case only", QStringLiteral("Library"), QStringLiteral("library"), 0},
        {"accent collates with its base letter", QStringLiteral("\u00E4"), QStringLiteral("b"), -1},
        {"digits are not numbers", QStringLiteral("file10"), QStringLiteral("file2"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the sign is checked because a collator may return any magnitude. The swapped call
        // must give the opposite sign, or 0 for rows that are equal.
        EXPECT_EQ(sign(localizedCaseInsensitiveCompare(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(localizedCaseInsensitiveCompare(c.b, c.a)), -c.expected);
    }
}

TEST(LocalizedCompare, StandardOrderComparesDigitRunsAsNumbers)
{
    const struct {
        const char* label;
        QString a;
        QString b;
        int expected;
    } cases[] = {
        {"version numbers", QStringLiteral("iOS 9.3"), QStringLiteral("iOS 17.5"), -1},
        {"numbered files", QStringLiteral("file2"), QStringLiteral("file10"), -1},
        {"case ignored in order", QStringLiteral("apple"), QStringLiteral("Banana"), -1},
        {"accent collates with its base letter", QStringLiteral("\u00E9t\u00E9"),
         QStringLiteral("f"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sign(localizedStandardCompare(c.a, c.b)), c.expected);
        // Same pattern as the case-insensitive test. Here "file2" sorts before "file10" because
        // digit runs are compared as numbers, the opposite of the plain collation row above.
        EXPECT_EQ(sign(localizedStandardCompare(c.b, c.a)), -c.expected);
    }
}

TEST(NormalizedName, LowercasesAndDropsSeparators)
{
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("My-App_2.0 Helper"), QStringLiteral("myapp20helper")},
        {QStringLiteral("com.Example.App"), QStringLiteral("comexampleapp")},
        {QStringLiteral("\u00C4pfel"), QStringLiteral("\u00E4pfel")},
        {QStringLiteral("a+b/c"), QStringLiteral("a+b/c")},
        {QStringLiteral("-_. "), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        // Dash, underscore, dot and space are dropped and the rest is lower-cased. Other
        // punctuation such as "+" and "/" is kept, and a name made only of separators becomes
        // empty.
        EXPECT_EQ(normalizedName(c.name), c.expected);
    }
}

TEST(FormatDecimal, RoundsHalfToEvenOnTheShortestDecimalForm)
{
    // The locale is fixed to US English, so the group separator is "," and the decimal point "."
    // whatever the machine's locale.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        double value;
        int fractionDigits;
        const char* expected;
    } cases[] = {
        {0.0, 3, "0.000"},
        {1.5, 3, "1.500"},
        {0.0625, 3, "0.062"},   // exact tie, even digit kept
        {1.0625, 3, "1.062"},
        {0.0635, 3, "0.064"},   // tie, odd digit rounds up
        {0.0025, 3, "0.002"},   // binary value is slightly above the tie
        {9.9995, 3, "10.000"},  // binary value is slightly below the tie; carry into the integer
        {2.675, 2, "2.68"},
        {0.00051, 3, "0.001"},  // more than half
        {0.0004999, 3, "0.000"},
        {999.999999, 3, "1,000.000"},
        {0.1 + 0.2, 3, "0.300"},
        {0.1, 20, "0.10000000000000000000"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {1234567.891, 2, "1,234,567.89"},
        {1234.5, -2, "1,234"},  // negative digit count taken as 0
        {5e-324, 3, "0.000"},
        {1e19, 1, "10,000,000,000,000,000,000.0"},
        {1e20, 1, "100,000,000,000,000,000,000.0"},  // beyond 64-bit integers
        {1e23, 0, "100,000,000,000,000,000,000,000"},  // binary value is 99999999999999991611392
        {-1.5, 3, "-1.500"},
        {-0.0006, 3, "-0.001"},
        {-0.0005, 3, "0.000"},
        {-0.0004, 3, "0.000"},
        {-0.0, 3, "0.000"},
        {-999.9996, 3, "-1,000.000"},
    };
    for (const auto& c : cases) {
        // Results that round to zero print with no minus sign: -0.0005 and -0.0004 at three digits
        // give "0.000", while -0.0006 gives "-0.001".
        SCOPED_TRACE(testing::Message() << c.value << " with " << c.fractionDigits << " digits");
        EXPECT_EQ(utf8(formatDecimal(c.value, c.fractionDigits, english)), c.expected);
    }
}

TEST(FormatDecimal, NonFiniteValuesGiveEmptyText)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // NaN and both infinities give empty text rather than a word or symbol, so callers can test
    // the result with isEmpty.
    EXPECT_TRUE(formatDecimal(std::numeric_limits<double>::quiet_NaN(), 3, english).isEmpty());
    EXPECT_TRUE(formatDecimal(std::numeric_limits<double>::infinity(), 3, english).isEmpty());
    EXPECT_TRUE(formatDecimal(-std::numeric_limits<double>::infinity(), 3, english).isEmpty());
}

TEST(FormatDecimal, UsesTheLocalesSymbolsDigitsAndGrouping)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale indian(QLocale::English, QLocale::India);
    // The Egyptian Arabic rows use Arabic-Indic digits U+0660 to U+0669, with U+066C as the group
    // separator and U+066B as the decimal point. For example, 1234.5 at two digits becomes
    // ١٬٢٣٤٫٥٠.
    const QLocale egyptian(QLocale::Arabic, QLocale::Egypt);
    // Spanish groups only numbers of five or more integer digits: 1234 stays whole and 12345
    // becomes "12.345". The German -0.25 at one digit is a tie that keeps the even digit, giving
    // "-0,2".
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    const struct {
        const char* label;
        QLocale locale;
        double value;
        int fractionDigits;
        QString expected;
    } cases[] = {
        {"comma decimal point", german, 1234.5, 2, QStringLiteral("1.234,50")},
        {"negative", german, -0.25, 1, QStringLiteral("-0,2")},
        {"groups of 3 then 2", indian, 1e15, 1, QStringLiteral("1,00,00,00,00,00,00,000.0")},
        {"groups of 3 then 2 beyond 64 bits", indian, 1e20, 0,
         QStringLiteral("10,00,00,00,00,00,00,00,00,000")},
        {"minimum grouping digits", spanish, 1234.0, 0, QStringLiteral("1234")},
        {"grouped from five digits", spanish, 12345.0, 0, QStringLiteral("12.345")},
        {"native digits", egyptian, 1234.5, 2,
         QStringLiteral("\u0661\u066C\u0662\u0663\u0664\u066B\u0665\u0660")},
        {"native digits beyond 64 bits", egyptian, 1e20, 0,
         QStringLiteral("\u0661\u0660\u0660\u066C\u0660\u0660\u0660\u066C\u0660\u0660\u0660"
                        "\u066C\u0660\u0660\u0660\u066C\u0660\u0660\u0660\u066C\u0660\u0660\u0660"
                        "\u066C\u0660\u0660\u0660")},
        {"native negative sign", egyptian, -1.0, 0, egyptian.negativeSign() + QStringLiteral("\u0661")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The expected minus in the last row is read from the locale's own negativeSign(), not
        // hard-coded. Both sides are converted so that mismatched native digits print as text.
        EXPECT_EQ(utf8(formatDecimal(c.value, c.fractionDigits, c.locale)), utf8(c.expected));
    }
}

} // namespace
} // namespace sw
