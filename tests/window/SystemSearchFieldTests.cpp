/*
 * Tests SystemSearchField's binding. After updateBinding gives the field a text and a writer,
 * every keystroke and the line edit's clear button pass the whole new text to the writer. Putting
 * in the bound text writes nothing back, and leaves the cursor alone when the text is unchanged.
 */
#include "window/SystemSearchField.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QToolButton>
#include <QTest>

namespace sw {
namespace {

TEST(SystemSearchField, EveryKeystrokeAndTheClearButtonWriteTheBinding)
{
    SystemSearchField field;
    QStringList written;
    // Until it is bound, typing is handed nowhere.
    QTest::keyClicks(&field, QStringLiteral("x"));
    EXPECT_TRUE(written.isEmpty());
    // This clears the unbound typing so the bound typing starts from an empty field.
    field.clear();

    field.updateBinding(QString(), [&](const QString& text) { written.append(text); });
    QTest::keyClicks(&field, QStringLiteral("cac"));
    EXPECT_EQ(written, (QStringList{QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("cac")}));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(written.last(), QStringLiteral("ca"));

    // The clear button, as the user clicks it.
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    QToolButton* clearButton = nullptr;
    // The button is found through its default action's internal object name, the one Qt gives a
    // line edit's clear action.
    for (QToolButton* button : field.findChildren<QToolButton*>()) {
        if (button->defaultAction() &&
            button->defaultAction()->objectName() == QLatin1String("_q_qlineeditclearaction"))
            clearButton = button;
    }
    ASSERT_TRUE(clearButton);
    // Qt shows the clear button only while the field has text, so the test waits up to 5000 ms for
    // it to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clearButton->isVisible(); }, 5000));
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_EQ(written.last(), QString());
    EXPECT_EQ(field.text(), QString());
}

TEST(SystemSearchField, TheBoundTextIsPutInOnlyWhenItDiffersAndIsNotWrittenBack)
{
    SystemSearchField field;
    int writes = 0;
    const auto writer = [&](const QString&) { ++writes; };
    field.updateBinding(QStringLiteral("logs"), writer);
    EXPECT_EQ(field.text(), QStringLiteral("logs"));
    EXPECT_EQ(writes, 0);
    // The same text bound again must not be put in anew, which would move the cursor.
    field.setCursorPosition(2);
    field.updateBinding(QStringLiteral("logs"), writer);
    EXPECT_EQ(field.cursorPosition(), 2);
    EXPECT_EQ(writes, 0);
    QTest::keyClicks(&field, QStringLiteral("!"));
    EXPECT_EQ(writes, 1);
}

} // namespace
} // namespace sw
