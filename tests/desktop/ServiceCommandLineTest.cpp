/*
 * Tests how ServiceCommandLine turns the program's arguments into an Invocation, how logicalPath
 * maps a path given relative to a working folder onto a path under a root folder, and how message
 * builds a ServiceMessage whose pasteboard holds file URLs. parse decides the kind and the paths,
 * and message then resolves those paths with logicalPath. Invalid invocations are expected to
 * carry an error text, while the other kinds carry none.
 */
#include "platform/desktop/ServiceCommandLine.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

using Kind = ServiceCommandLine::Invocation::Kind;

// Converts each C string with fromUtf8, so these cases stay within valid UTF-8; the raw-byte case
// below uses the argc/argv overload instead.
QStringList words(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

TEST(ServiceCommandLine, ArgumentsAreParsedAsAServiceRequestOnlyAfterTheOption)
{
    struct Case {
        QStringList arguments;
        Kind kind;
        QStringList paths;
    };
    // Without "--service" as the first argument, the remaining arguments are ignored. A missing or
    // unknown service name is invalid. After the name, only one leading "--" is dropped, and later
    // "--" or dash-led names count as paths.
    const Case cases[] = {
        {words({"sweepwright"}), Kind::ordinaryLaunch, {}},
        {words({"sweepwright", "Foo.app"}), Kind::ordinaryLaunch, {}},
        {words({"sweepwright", "--service"}), Kind::invalid, {}},
        {words({"sweepwright", "--service", "eraseDisk", "Foo.app"}), Kind::invalid, {}},
        {words({"sweepwright", "--service", "uninstallApplications"}), Kind::service, {}},
        {words({"sweepwright", "--service", "uninstallApplications", "--"}), Kind::service, {}},
        {words({"sweepwright", "--service", "uninstallApplications", "A.app", "/B.app"}), Kind::service,
         words({"A.app", "/B.app"})},
        {words({"sweepwright", "--service", "uninstallApplications", "--", "--", "-x.app"}), Kind::service,
         words({"--", "-x.app"})},
        {words({"sweepwright", "--service", "uninstallApplications", "-x.app", "--"}), Kind::service,
         words({"-x.app", "--"})},
    };
    for (const Case& c : cases) {
        const ServiceCommandLine::Invocation invocation = ServiceCommandLine::parse(c.arguments);
        EXPECT_EQ(invocation.kind, c.kind) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(invocation.paths, c.paths) << c.arguments.join(u' ').toStdString();
        // The error text is expected to be empty exactly when the kind is not invalid.
        EXPECT_EQ(invocation.error.isEmpty(), c.kind != Kind::invalid);
    }

    // Bytes that are not UTF-8 survive as file-name text.
    const char* argv[] = {"sweepwright", "--service", "uninstallApplications", "caf\xe9.app"};
    const ServiceCommandLine::Invocation raw = ServiceCommandLine::parse(4, argv);
    ASSERT_EQ(raw.paths.size(), 1);
    // The byte 0xE9 is not valid UTF-8 here and is expected to come back as the single code unit
    // 0xDCE9, so the path keeps it instead of losing or replacing it.
    EXPECT_EQ(raw.paths[0], QStringLiteral("caf") + QChar(0xDC80 + 0x69) + QStringLiteral(".app"));
}

TEST(ServiceCommandLine, RelativePathsBecomeLogicalPathsUnderTheRoot)
{
    struct Case {
        const char* argument;
        const char* working;
        const char* root;
        std::optional<QString> expected;
    };
    // Absolute arguments are returned unchanged. A relative one is joined to the working folder
    // and the root prefix is removed, with or without a trailing slash on the root, and ".." is
    // not collapsed. Working folders outside the root, including "/srv/macintosh", which only
    // shares a text prefix with "/srv/mac", give std::nullopt, and so does an empty argument.
    const Case cases[] = {
        {"Foo.app", "/home/ann", "/", QStringLiteral("/home/ann/Foo.app")},
        {"/Applications/Foo.app", "/home/ann", "/srv/mac", QStringLiteral("/Applications/Foo.app")},
        {"Foo.app", "/srv/mac/Applications", "/srv/mac", QStringLiteral("/Applications/Foo.app")},
        {"Foo.app", "/srv/mac", "/srv/mac/", QStringLiteral("/Foo.app")},
        {"../Foo.app", "/srv/mac/Applications", "/srv/mac", QStringLiteral("/Applications/../Foo.app")},
        {"Foo.app", "/srv/macintosh", "/srv/mac", std::nullopt},
        {"Foo.app", "/home/ann", "/srv/mac", std::nullopt},
        {"", "/home/ann", "/", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceCommandLine::logicalPath(QString::fromUtf8(c.argument), QString::fromUtf8(c.working),
                                                  QString::fromUtf8(c.root)),
                  c.expected)
            << c.argument << " in " << c.working;
}

TEST(ServiceCommandLine, TheMessageCarriesFileURLsOfThePathsThatNameSomething)
{
    const ServiceCommandLine::Invocation invocation =
        ServiceCommandLine::parse(words({"sweepwright", "--service", "uninstallApplications", "A b.app", "", "/C#1.app"}));
    const ServiceMessage message =
        ServiceCommandLine::message(invocation, QStringLiteral("/srv/mac/Applications"), QStringLiteral("/srv/mac"));
    EXPECT_EQ(message.name, QStringLiteral("uninstallApplications"));
    EXPECT_EQ(message.pasteboard.readFileURLs(),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/Applications/A b.app")),
                           QUrl::fromLocalFile(QStringLiteral("/C#1.app"))}));

    const ServiceMessage empty = ServiceCommandLine::message(
        ServiceCommandLine::parse(words({"sweepwright", "--service", "uninstallApplications"})), QStringLiteral("/"),
        QStringLiteral("/"));
    // With no paths, the pasteboard holds no formats at all, not even an empty URL list.
    EXPECT_TRUE(empty.pasteboard.formats().isEmpty());
}

} // namespace
} // namespace sw
