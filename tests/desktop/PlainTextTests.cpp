// Names as people see them: markup shown literally, bidirectional control characters written out,
// in tool tips, alerts and the texts built for them.
#include "platform/Text.h"
#include "platform/desktop/AlertBox.h"
#include "platform/desktop/PlainText.h"
#include "support/ShownText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace sw {
namespace {

// What a tool tip showing `tip` reads (a tool tip renders markup when it looks like markup).
QString toolTipReads(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(PlainText, BidirectionalControlsAreWrittenOutAndNothingElseChanges)
{
    struct Case {
        QString name;
        QString shown;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Report.pdf"), QStringLiteral("Report.pdf")},
        {QString(), QString()},
        {QStringLiteral("invoice\u202Egpj.exe"), QStringLiteral("invoice\\u202Egpj.exe")},
        // Every control, first and last place included.
        {QStringLiteral("\u202A\u202B\u202C\u202D\u202E"), QStringLiteral("\\u202A\\u202B\\u202C\\u202D\\u202E")},
        {QStringLiteral("\u2066a\u2067b\u2068c\u2069"), QStringLiteral("\\u2066a\\u2067b\\u2068c\\u2069")},
        {QStringLiteral("x\u200E\u200F\u061C"), QStringLiteral("x\\u200E\\u200F\\u061C")},
        // Neighbours that are not bidirectional controls, a surrogate pair and an Arabic name stay.
        {QStringLiteral("a\u200Bb\u200Dc\u2065d\u2029"), QStringLiteral("a\u200Bb\u200Dc\u2065d\u2029")},
        {QStringLiteral("\U0001F600 \u0645\u0644\u0641"), QStringLiteral("\U0001F600 \u0645\u0644\u0641")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(shownName(c.name), c.shown);
    }
}

TEST(PlainText, ToolTipsShowMarkupAndControlsLiterally)
{
    for (const QString& text : {QStringLiteral("/Users/ann/Library/<h1>Big</h1>"),
                                QStringLiteral("<a href=\"https://example.org\">here</a>"),
                                QStringLiteral("<b>A & B</b>\nsecond line"), QStringLiteral("plain & simple"),
                                // Runs of spaces, tabs and blank lines are part of the name.
                                QStringLiteral("<b>two  spaces</b>   three"), QStringLiteral("  <i>x</i>\tend  "),
                                QStringLiteral("<u>a</u>\n\n\nb"), QStringLiteral("plain  with   runs")}) {
        SCOPED_TRACE(text.toStdString());
        const QString tip = plainToolTip(text);
        EXPECT_EQ(toolTipReads(tip), text);
        EXPECT_FALSE(tip.contains(QStringLiteral("<h1>")) || tip.contains(QStringLiteral("<a ")));
    }
    EXPECT_EQ(toolTipReads(plainToolTip(QStringLiteral("/tmp/<i>x\u202Etxt.exe"))), QStringLiteral("/tmp/<i>x\\u202Etxt.exe"));
    EXPECT_EQ(plainToolTip(QStringLiteral("a\u2067b")), QStringLiteral("a\\u2067b"));
}

// A tool tip of a short name that looks like markup is one line, as wide as the name, as a plain
// tool tip is: it is not wrapped (which would also drop the spaces where it broke).
TEST(PlainText, AToolTipOfAShortNameIsOneLine)
{
    QWidget anchor;
    anchor.resize(100, 100);
    anchor.show();
    for (const QString& name : {QStringLiteral("~/Library/Logs/<b>Tide  Player</b> logs"),
                                QStringLiteral("/Applications/<i>Vector Forge</i>.app/Contents/Resources")}) {
        SCOPED_TRACE(name.toStdString());
        QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), plainToolTip(name), &anchor);
        QLabel* tip = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                tip = qobject_cast<QLabel*>(widget);
        }
        ASSERT_TRUE(tip);
        const QFontMetrics metrics(tip->font());
        EXPECT_LT(tip->height(), 2 * metrics.lineSpacing()) << "wrapped onto " << tip->height() / metrics.lineSpacing();
        EXPECT_GE(tip->width(), metrics.horizontalAdvance(name));
        QToolTip::hideText();
    }
}

TEST(PlainText, ACauseFromAnotherLayerEndsInOneFullStop)
{
    for (const auto& [text, ended] : std::vector<std::pair<QString, QString>>{
             {"Connection refused", "Connection refused."},
             {"Premature end of document.", "Premature end of document."},
             {"Unexpected end..", "Unexpected end."},
             {"Host not found. ", "Host not found."},
             {"", "."}}) {
        EXPECT_EQ(endingInOneFullStop(text), ended);
    }
}

TEST(PlainText, AnAlertShowsItsHeadlineAndMessageLiterally)
{
    AlertBox alert;
    const QString name = QStringLiteral("<h1>Big</h1> <a href=\"x\">link</a> photo\u202Egpj.exe");
    alert.setHeadline(QStringLiteral("Cannot remove ") + name);
    alert.setMessage(QStringLiteral("/Applications/") + name + QStringLiteral("\nsecond line"));
    const QString shownHeadline = QStringLiteral("Cannot remove <h1>Big</h1> <a href=\"x\">link</a> photo\\u202Egpj.exe");
    const QString shownMessage = QStringLiteral("/Applications/<h1>Big</h1> <a href=\"x\">link</a> photo\\u202Egpj.exe\nsecond line");
    const QLabel* headline = test::labelShowing(alert, shownHeadline);
    const QLabel* message = test::labelShowing(alert, shownMessage);
    ASSERT_TRUE(headline);
    ASSERT_TRUE(message);
    EXPECT_FALSE(test::showsLinkOrEmphasis(*headline));
    EXPECT_FALSE(test::showsLinkOrEmphasis(*message));
    // The message as given stays as given.
    EXPECT_EQ(alert.message(), QStringLiteral("/Applications/") + name + QStringLiteral("\nsecond line"));
}

} // namespace
} // namespace sw
