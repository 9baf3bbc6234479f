/*
 * Tests the pieces of the privileged-command path. String literals for the script are made and
 * shell words quoted. Only a narrow statement form is compiled into a shell command. That command
 * runs through an elevator, which reports errors the way the script would. The runner parses the
 * command back into a single operation. `trickyNames` supplies the quoting cases, which include
 * quotes, backslashes, shell expansions, a newline, a leading dash and an empty name.
 */
#include "cleaning/ElevatedCommands.h"
#include "platform/AdministratorScript.h"
#include "support/CleaningProcesses.h"
#include "support/FakeElevator.h"

#include <gtest/gtest.h>

namespace sw {

// Gives readable output when an expected error differs from the actual one.
void PrintTo(const AdministratorScriptError& error, std::ostream* out)
{
    *out << "number " << (error.number ? std::to_string(*error.number) : "none") << ", message "
         << (error.message ? error.message->toStdString() : "none");
}

void PrintTo(const ShellOperation& operation, std::ostream* out)
{
    *out << "kind " << int(operation.kind);
    for (const std::string& path : operation.paths)
        *out << " [" << path << "]";
}

} // namespace sw

namespace sw::test {
namespace {

// Names a shell or an AppleScript literal would misread if they were not quoted.
const QStringList trickyNames{
    QStringLiteral("plain"),       QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"),
    QStringLiteral("it's"),        QStringLiteral("''"),         QStringLiteral("$HOME"),
    QStringLiteral("`id`"),        QStringLiteral("new\nline"),  QStringLiteral("-rf"),
    QStringLiteral("a b*?[c]"),    QStringLiteral("x' ; rm -rf '"), QStringLiteral("tab\there"),
    QStringLiteral("\\\"\\'"),     QString(),
};

// Only backslash and double quote are escaped. A dollar sign, an apostrophe or a newline stays as
// it is between the quotes.
TEST(AdministratorScriptTest, LiteralsEscapeBackslashesAndQuotesOnly)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
        {QStringLiteral("a\"b"), QStringLiteral("\"a\\\"b\"")},
        {QStringLiteral("a\\b"), QStringLiteral("\"a\\\\b\"")},
        {QStringLiteral("\\\""), QStringLiteral("\"\\\\\\\"\"")},
        {QStringLiteral("it's $x\n"), QStringLiteral("\"it's $x\n\"")},
        {QString(), QStringLiteral("\"\"")},
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(appleScriptStringLiteral(text), literal) << text.toStdString();
}

// Each quoted form goes to a real /bin/sh, which prints it with `printf '%s'`. The output must
// equal the name byte for byte, so an empty name must print nothing.
TEST(AdministratorScriptTest, QuotedFormIsReadBackByTheShellAsTheSameWord)
{
    for (const QString& name : trickyNames) {
        SCOPED_TRACE(name.toStdString());
        const ProcessResult printed = runProgram(QStringLiteral("/bin/sh"),
                                                 {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + shellQuotedForm(name)});
        ASSERT_TRUE(printed.succeeded());
        EXPECT_EQ(QString::fromUtf8(printed.standardOutput), name);
    }
}

// A statement built the way the cleaning code writes it must compile to the same shell text that
// `shellQuotedForm` gives. `parseShellOperation` must then read that text back to a single remove
// of the original name.
TEST(AdministratorScriptTest, CompilesTheStatementFormItWritesIntoItsShellCommand)
{
    for (const QString& name : trickyNames) {
        SCOPED_TRACE(name.toStdString());
        const QString source = QStringLiteral("do shell script \"rm -rf -- \" & quoted form of %1 with administrator privileges")
                                   .arg(appleScriptStringLiteral(name));
        const std::optional<AdministratorScript> script = AdministratorScript::compile(source);
        ASSERT_TRUE(script);
        EXPECT_EQ(script->shellCommand(), QStringLiteral("rm -rf -- ") + shellQuotedForm(name));
        // And the runner reads the same path back out of that command.
        const std::optional<ShellOperation> operation = parseShellOperation(script->shellCommand().toStdString());
        ASSERT_TRUE(operation);
        EXPECT_EQ(*operation, (ShellOperation{ShellOperation::Kind::remove, {name.toStdString()}}));
    }
    // A single literal with no `quoted form of` part also compiles, unchanged.
    const std::optional<AdministratorScript> erase =
        AdministratorScript::compile(QStringLiteral("do shell script \"/usr/bin/log erase --ttl\" with administrator privileges"));
    ASSERT_TRUE(erase);
    EXPECT_EQ(erase->shellCommand(), QStringLiteral("/usr/bin/log erase --ttl"));
}

TEST(AdministratorScriptTest, RefusesEverythingElse)
{
    // Each source breaks the accepted form once, as its comment says. Two valid statements on
    // separate lines are refused as a whole.
    const QStringList sources{
        QString(),
        QStringLiteral("do shell script \"ls\""),                                                 // no privileges clause
        QStringLiteral("do shell script \"ls\" with administrator privileges and more"),           // trailing words
        QStringLiteral("do shell script \"ls with administrator privileges"),                     // unterminated literal
        QStringLiteral("do shell script \"a\\nb\" with administrator privileges"),                // unknown escape
        QStringLiteral("do shell script \"a\" & with administrator privileges"),                  // dangling &
        QStringLiteral("do shell script quoted form of with administrator privileges"),           // no literal
        QStringLiteral("do shell script quoted form ofx \"a\" with administrator privileges"),    // glued word
        QStringLiteral("tell application \"Finder\" to quit"),
        QStringLiteral("do shell script \"ls\" with administrator privileges\ndo shell script \"id\" with administrator privileges"),
    };
    for (const QString& source : sources)
        EXPECT_FALSE(AdministratorScript::compile(source)) << source.toStdString();
}

// On a granted run, exit status 0 gives no error. Any other status becomes the error number, with
// the output as its message, or no message when the output is empty. A cancelled prompt gives
// -128, and a refused authorization gives an error with neither field set.
TEST(AdministratorScriptTest, ExecutionReportsTheErrorInformationAppleScriptWould)
{
    struct Case {
        const char* name;
        ElevationStatus decision;
        elevated::Reply reply;
        std::optional<AdministratorScriptError> expected;
    };
    const std::vector<Case> cases{
        {"success", ElevationStatus::granted, {0, "ignored output"}, std::nullopt},
        {"failed command", ElevationStatus::granted, {2, "no such file"}, AdministratorScriptError{2, QStringLiteral("no such file")}},
        {"silent failure", ElevationStatus::granted, {9, ""}, AdministratorScriptError{9, std::nullopt}},
        {"cancelled", ElevationStatus::cancelled, {}, AdministratorScriptError{-128, std::nullopt}},
        {"not authorized", ElevationStatus::failed, {}, AdministratorScriptError{}},
    };
    const std::optional<AdministratorScript> script =
        AdministratorScript::compile(QStringLiteral("do shell script \"a\" & \"b\" with administrator privileges"));
    ASSERT_TRUE(script);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedElevator elevator([&c](const std::vector<std::string>&) { return c.reply; });
        elevator.script({c.decision});
        EXPECT_EQ(script->execute(elevator), c.expected);
        // Each case prompts exactly once, with empty prompt text.
        EXPECT_EQ(elevator.prompts(), QStringList{QString()});
        // A command is sent only when elevation was granted, so only those cases compare the
        // commands.
        if (c.decision == ElevationStatus::granted) {
            const std::vector<std::vector<std::string>> sent{{"/bin/sh", "-c", "ab"}};
            EXPECT_EQ(elevator.commands(), sent);
        }
        // No runner is left alive after `execute` returns, whatever the outcome.
        EXPECT_EQ(elevator.liveRunners(), 0);
    }
}

TEST(AdministratorScriptTest, TheRunnerReadsOnlyTheThreeShellCommands)
{
    using Kind = ShellOperation::Kind;
    // Only three forms parse. `rm -rf --` takes one single-quoted word, `mv -n -T --` takes two,
    // and the log erase command takes none. In `'it'\''s`, adjacent quoted and escaped runs join
    // into one word, "it's". Unquoted words, anything left after the operands, or a missing `--`
    // give no operation.
    const std::vector<std::pair<std::string, std::optional<ShellOperation>>> cases{
        {"rm -rf -- '/a b'", ShellOperation{Kind::remove, {"/a b"}}},
        {"rm -rf -- 'it'\\''s'", ShellOperation{Kind::remove, {"it's"}}},
        {"mv -n -T -- '/a' '/b/.Trash/a'", ShellOperation{Kind::move, {"/a", "/b/.Trash/a"}}},
        {"/usr/bin/log erase --ttl", ShellOperation{Kind::eraseDiagnosticLogs, {}}},
        {"rm -rf -- /a", std::nullopt},                 // unquoted
        {"rm -rf -- '/a'; id", std::nullopt},           // anything after the word
        {"rm -rf -- '/a' '/b'", std::nullopt},          // two operands
        {"rm -rf -- '/a", std::nullopt},                // unterminated
        {"rm -rf '/a'", std::nullopt},                  // no end of options
        {"rm -rf -- '/a'$(id)", std::nullopt},
        {"mv -f -- '/a' '/b'", std::nullopt},           // replacing move
        {"mv -n -T -- '/a''/b'", std::nullopt},         // adjacent runs are one word: one operand
        {"/usr/bin/log erase --ttl; id", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseShellOperation(text), expected);
    }
}

} // namespace
} // namespace sw::test
