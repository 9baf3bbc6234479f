/*
 * Tests splitLines and splitAlphanumericRuns, which share one signature: the text, a maximum
 * number of splits, and whether empty pieces are dropped. A table of cases runs each splitter
 * through a Splitter pointer. The cases show which characters separate pieces, that CR LF counts
 * as one break, how reaching the split limit returns the rest whole, and what empty text gives.
 */
#include "scan/TextSplitting.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace sw {
namespace {

using Splitter = QStringList (*)(const QString&, int, bool);

// One row of the table: which splitter to run, its three arguments, and the pieces it must return.
struct SplitCase {
    const char* label;
    Splitter split;
    QString text;
    int maxSplits;
    bool omittingEmpty;
    QStringList expected;
};

TEST(TextSplitting, SplitsByCharacterPredicate)
{
    // Taking the functions' addresses fixes both to the Splitter signature with all three
    // parameters given.
    const Splitter lines = &splitLines;
    const Splitter runs = &splitAlphanumericRuns;
    // The flag is two regional indicator symbols, and neither counts as a letter or a digit.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const SplitCase cases[] = {
        // Line breaks.
        {"crlf is a single break", lines, QStringLiteral("a\r\n\nb"), -1, true,
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"crlf kept empties", lines, QStringLiteral("a\r\n\nb"), -1, false,
         {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"every line break kind", lines,
         QStringLiteral("a\nb\u000Bc\u000Cd\re\u0085f\u2028g\u2029h"), -1, true,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
          QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h")}},
        {"tab and space are not breaks", lines, QStringLiteral("a b\tc"), -1, true,
         {QStringLiteral("a b\tc")}},
        {"rest after the last split is kept whole", lines, QStringLiteral("one\ntwo\nthree"), 1,
         true, {QStringLiteral("one"), QStringLiteral("two\nthree")}},
        {"empty pieces don't count toward the limit", lines, QStringLiteral("\n\na\nb"), 1, true,
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"rest may begin with separators", lines, QStringLiteral("a\n\nb"), 1, true,
         {QStringLiteral("a"), QStringLiteral("\nb")}},
        {"kept empties count toward the limit", lines, QStringLiteral("\n\na\nb"), 1, false,
         {QString(), QStringLiteral("\na\nb")}},
        {"limit larger than the pieces", lines, QStringLiteral("a\nb"), 5, true,
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"trailing break", lines, QStringLiteral("a\n"), -1, true, {QStringLiteral("a")}},
        {"trailing break kept empty", lines, QStringLiteral("a\n"), -1, false,
         {QStringLiteral("a"), QString()}},
        {"no limit for any negative value", lines, QStringLiteral("a\nb\nc"), -7, true,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"zero splits gives the whole text", lines, QStringLiteral("\na\n"), 0, true,
         {QStringLiteral("\na\n")}},
        {"only breaks", lines, QStringLiteral("\n\r\n"), -1, true, {}},
        {"only breaks kept empties", lines, QStringLiteral("\n\r\n"), -1, false,
         {QString(), QString(), QString()}},
        {"empty text", lines, QString(), -1, true, {}},
        {"empty text kept empty", lines, QString(), -1, false, {QString()}},
        {"empty text zero splits kept empty", lines, QString(), 0, false, {QString()}},
        // Alphanumeric runs.
        {"reverse-DNS name", runs, QStringLiteral("com.my-app_2.helper"), -1, true,
         {QStringLiteral("com"), QStringLiteral("my"), QStringLiteral("app"), QStringLiteral("2"),
          QStringLiteral("helper")}},
        {"reverse-DNS name limited", runs, QStringLiteral("com.my-app_2.helper"), 2, true,
         {QStringLiteral("com"), QStringLiteral("my"), QStringLiteral("app_2.helper")}},
        {"adjacent separators kept empties", runs, QStringLiteral("a..b"), -1, false,
         {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"punctuation only", runs, QStringLiteral(".-_ !"), -1, true, {}},
        {"accented letters, composed or not", runs,
         QStringLiteral("caf\u00E9 cafe\u0301"), -1, true,
         {QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301")}},
        {"non-Latin letters and digits", runs,
         QStringLiteral("\u0430\u0431\u0432-\u0661\u0662"), -1, true,
         {QStringLiteral("\u0430\u0431\u0432"), QStringLiteral("\u0661\u0662")}},
        {"letter outside the BMP", runs, QStringLiteral("x\U0001D400y.z"), -1, true,
         {QStringLiteral("x\U0001D400y"), QStringLiteral("z")}},
        {"emoji and flags separate", runs,
         QStringLiteral("a\U0001F600b") + flag + QStringLiteral("c"), -1, true,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"zero splits gives the whole text", runs, QStringLiteral("a.b"), 0, true,
         {QStringLiteral("a.b")}},
    };
    // A worked limit case: with a limit of 1 and empties dropped, "a", LF, LF, "b" splits once
    // after a, and the rest, starting at the second LF, comes back whole. With empties kept, LF,
    // LF, "a", LF, "b" spends its one split on the empty piece before the first LF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.split(c.text, c.maxSplits, c.omittingEmpty), c.expected);
    }
}

TEST(TextSplitting, DefaultsSplitWithoutLimitAndDropEmpties)
{
    // Called with the text alone, both use no limit and drop empty pieces, so leading, doubled and
    // trailing separators leave just a and b.
    EXPECT_EQ(splitLines(QStringLiteral("\na\n\nb\n")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(splitAlphanumericRuns(QStringLiteral("-a--b-")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

} // namespace
} // namespace sw
