/*
 * Checks the ownership helpers behind the extension-leftovers scan. These cover identifier checks
 * (UUID form, team and group prefix stripping, Apple identifiers), matching against installed
 * applications through ApplicationNameMatcher, and path checks (system paths, paths inside an
 * existing application, ~ abbreviation). They also cover readers for bundle Info.plist files,
 * container metadata, launch agent programs and the system extension database. Pure functions are
 * checked with plain table-driven TESTs; readers that need a file tree use the ExtensionRulesTest
 * fixture and its fault injection. Across the readers, only permission errors count as denied or
 * unavailable; every other failure reads as nothing found.
 */
#include "rules/ExtensionOwnership.h"

#include "ownership/UninstallAssociation.h"

#include "platform/Paths.h"

#include "support/ExtensionFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sw {
namespace {

using test::systemExtensionRecord;
using Operation = FaultInjectingFileSystem::Operation;
using Outcome = ContainerMetadataLookup::Outcome;

// Lets table rows hold plain UTF-8 literals and convert them at comparison time.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QStringList texts(std::initializer_list<const char*> utf8)
{
    QStringList list;
    for (const char* item : utf8)
        list.append(text(item));
    return list;
}

class ExtensionOwnershipTest : public test::ExtensionRulesTest {
protected:
    // Built from whatever the fake tree has installed when called, so tests install applications
    // first.
    ApplicationNameMatcher installedNames() const { return ApplicationNameMatcher::installedApplications(); }

    // Resolves the ~ path to the tree's real path before the agent file is read.
    std::optional<OrphanedLaunchAgent> agentAt(const QString& path) const
    {
        return orphanedLaunchAgent(tree.logical(path), installedNames());
    }
};

TEST(ExtensionIdentifiers, UUIDForm)
{
    const struct {
        const char* text;
        bool isUUID;
    } cases[] = {
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C330", false},   // short last piece
        {"3F2504E04-F89-11D3-9A0C-0305E82C3301", false},  // pieces shifted
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301-", false}, // a sixth, empty piece
        {"3F2504G0-4F89-11D3-9A0C-0305E82C3301", false},  // not hexadecimal
        {"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", false},
        {"../..", false},
        {"all", false},
        {"", false},
    };
    // Only five hexadecimal pieces of 8, 4, 4, 4 and 12 characters, in either case, are accepted;
    // braces, an extra piece, shifted lengths, a non-hex digit and the empty string are all
    // rejected.
    for (const auto& c : cases)
        EXPECT_EQ(isUUIDString(text(c.text)), c.isUUID) << c.text;
}

TEST(ExtensionIdentifiers, OwnerCandidates)
{
    const struct {
        const char* identifier;
        QStringList candidates;
    } cases[] = {
        {"ABCDE12345.group.com.foo.bar", texts({"ABCDE12345.group.com.foo.bar", "group.com.foo.bar", "com.foo.bar"})},
        {"group.com.foo", texts({"group.com.foo", "com.foo"})},
        {"com.foo", texts({"com.foo"})},
        {"abcde12345.Groups.Com.Foo", texts({"abcde12345.Groups.Com.Foo", "Groups.Com.Foo", "Com.Foo"})},
        {"ABCDE12345.com.foo", texts({"ABCDE12345.com.foo", "com.foo"})},
        {"ABCDE1234.com.foo", texts({"ABCDE1234.com.foo"})},    // nine characters: no team prefix
        {"ABCDE-2345.com.foo", texts({"ABCDE-2345.com.foo"})},  // not all letters and numbers
        {"ABCDE12345", texts({"ABCDE12345"})},                   // a prefix needs something after it
        {"groupie.foo", texts({"groupie.foo"})},
    };
    // The candidates are the identifier itself, then the identifier without a ten-letter-and-digit
    // team prefix, then without a leading "group." or "groups." in any case. For example,
    // ABCDE12345.group.com.foo.bar gives three candidates. A prefix needs exactly ten such
    // characters and something after its dot, and "groupie." is no group prefix.
    for (const auto& c : cases)
        EXPECT_EQ(groupOwnerCandidates(text(c.identifier)), c.candidates) << c.identifier;
}

TEST(ExtensionIdentifiers, AppleIdentifiers)
{
    const struct {
        const char* text;
        bool isApple;
        bool isAppleGroup;
    } cases[] = {
        {"com.apple", true, true},
        {"COM.APPLE.Safari", true, true},
        {"ABCDE12345.com.apple.notes", true, true},
        {"group.com.apple.x", true, true},
        {"groups.com.apple.x", true, true},
        {"foo.com.apple.bar", true, true},
        {"foo.com.apple", true, true},
        {"apple.x", true, true},
        {"ABCDE12345.apple.x", true, true}, // a ten-character first piece before an Apple name
        {"ABCDE1234.apple.x", false, false},
        {"ABCDE-2345.apple.x", true, true},   // any ten characters, not only a team prefix's
        {"ABCDe\xcc\x81-2345.apple.x", true, true}, // ten characters, one of them an accented letter
        {"ABCDE-23456.apple.x", false, false}, // eleven characters
        {"abcde12345.apple.x", true, true},   // a team prefix in any letter case
        {"group.apple.x", false, true},     // Apple's only once "group." is taken off
        {"ABCDE12345.groups.apple.x", false, true},
        {"com.applesauce", false, false},
        {"com.applesauce.group", false, false},
        {"applesauce", false, false},
        {"com.acme.apple", false, false},
    };
    // isAppleIdentifier accepts a whole "com.apple" pair anywhere, or "apple" as the first piece
    // or right after a first piece of exactly ten characters of any kind. A letter with its accent
    // counts as one of those ten. isAppleGroupIdentifier also accepts these after
    // "group."/"groups." is removed. Pieces must match whole, so applesauce never counts, and a
    // trailing "apple" after another name does not either.
    for (const auto& c : cases) {
        EXPECT_EQ(isAppleIdentifier(text(c.text)), c.isApple) << c.text;
        EXPECT_EQ(isAppleGroupIdentifier(text(c.text)), c.isAppleGroup) << c.text;
    }
}

TEST_F(ExtensionOwnershipTest, KnownOwners)
{
    installApplication(QStringLiteral("/Applications/Acme Editor.app"), QStringLiteral("com.acme.editor"));
    // A tool and a system component exist as files, so identifiers whose last piece names one of
    // them count as owned.
    tree.makeFile(QStringLiteral("/opt/homebrew/bin/ripgrep"), 1);
    tree.makeFile(QStringLiteral("/usr/libexec/Spot-Light"), 1);
    const struct {
        const char* identifier;
        bool owned;
    } cases[] = {
        {"com.gone.thing", false},
        {"group.com.apple.notes", true},
        {"DEV.KestrelHollows.Sweepwright.Helper", true},
        {"ABCDE12345.group.dev.kestrelhollows.sweepwright", true}, // the own prefix after the prefixes
        {"com.acme.editor", true},
        {"ABCDE12345.group.com.acme.editor", true},
        {"AcmeEditor", true},                                      // the application's name
        {"com.burntsushi.ripgrep", true},                          // an installed tool
        {"Spot-Light", true},                                      // a system component
        {"ABCDE12345.com.gone.thing", false},
    };
    const ApplicationNameMatcher names = installedNames();
    // Owned cases also include Apple groups and the program's own identifier in any case or behind
    // prefixes. So do the installed application's identifier behind team and group prefixes, and
    // its name with the space removed. A team prefix alone does not make an unknown identifier
    // owned.
    for (const auto& c : cases)
        EXPECT_EQ(isGroupOwnedByKnownOwner(text(c.identifier), names), c.owned) << c.identifier;
}

TEST(ExtensionPaths, SystemPaths)
{
    const struct {
        const char* path;
        bool isSystem;
    } cases[] = {
        {"/System/Library/CoreServices/x", true}, {"/Library/Apple/x", true}, {"/usr/libexec/x", true},
        {"/usr/sbin/x", true},  {"/usr/bin/open", true}, {"/bin/sh", true}, {"/sbin/launchd", true},
        {"/private/var/db/x", true}, {"/usr/local/bin/x", false}, {"/Library/Application Support/x", false},
        {"/Systematic/x", false}, {"/usr/binx/y", false},
    };
    // Prefixes match only at a component boundary, so /Systematic and /usr/binx are not system
    // paths, and /usr/local/bin is not one either.
    for (const auto& c : cases)
        EXPECT_EQ(isSystemPath(text(c.path)), c.isSystem) << c.path;
}

TEST_F(ExtensionOwnershipTest, InsideExistingApplication)
{
    installApplication(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.foo"));
    tree.makeDirectory(QStringLiteral("/Applications/LOUD.APP"));
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"/Applications/Foo.app/Contents/Library/SystemExtensions/x.systemextension", true},
        {"/Applications/Foo.app", true},
        {"/Applications/LOUD.APP/Contents/x", true},
        {"/Applications/Gone.app/Contents/Library/SystemExtensions/x.systemextension", false},
        // The innermost bundle decides, even when an outer one exists.
        {"/Applications/Foo.app/Contents/Helpers/Gone.app/Contents/x", false},
        {"/Applications/Other/x", false},
        {"/", false},
        {"", false},
    };
    // The innermost .app component decides, with the extension in any case. A path inside a
    // missing helper is outside even when its outer bundle exists; "/" and "" are never inside.
    for (const auto& c : cases)
        EXPECT_EQ(isInsideExistingApplication(text(c.path)), c.inside) << c.path;
}

TEST_F(ExtensionOwnershipTest, HomeAbbreviation)
{
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/Users/tester", "~"},
        {"/Users/tester/Library", "~/Library"},
        {"/Users/testerx", "/Users/testerx"},
        {"/Users/testerx/Library", "/Users/testerx/Library"},
        {"/Users", "/Users"},
        {"/Library/LaunchAgents", "/Library/LaunchAgents"},
    };
    // ~ replaces the home only as a whole component, so a sibling whose name merely starts with
    // the home's name is left unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(abbreviatingWithTilde(text(c.path), Context::home()), text(c.shown)) << c.path;
}

TEST_F(ExtensionOwnershipTest, BundleIdentifiers)
{
    installApplication(QStringLiteral("/Library/Internet Plug-Ins/Full.plugin"), QStringLiteral("com.full"));
    tree.makeFileWithContents(QStringLiteral("/Library/Internet Plug-Ins/Flat.plugin/Info.plist"),
                              test::xmlPropertyList({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.flat")}}));
    installApplication(QStringLiteral("/Library/Internet Plug-Ins/Empty.plugin"), QString());
    tree.makeDirectory(QStringLiteral("/Library/Internet Plug-Ins/Bare.plugin"));
    const QString folder = QStringLiteral("/Library/Internet Plug-Ins/");
    EXPECT_EQ(bundleIdentifierOfBundle(folder + QStringLiteral("Full.plugin")), QStringLiteral("com.full"));
    EXPECT_EQ(bundleIdentifierOfBundle(folder + QStringLiteral("Flat.plugin")), QStringLiteral("com.flat"));
    EXPECT_EQ(bundleIdentifierOfBundle(folder + QStringLiteral("Empty.plugin")), std::nullopt);
    EXPECT_EQ(bundleIdentifierOfBundle(folder + QStringLiteral("Bare.plugin")), std::nullopt);
    // Both a full bundle layout and a flat one with Info.plist at the top give an identifier. An
    // empty identifier, a bundle without Info.plist, or a missing bundle gives nullopt.
    EXPECT_EQ(bundleIdentifierOfBundle(folder + QStringLiteral("Missing.plugin")), std::nullopt);
}

TEST_F(ExtensionOwnershipTest, ContainerMetadata)
{
    makeContainer(QStringLiteral("found"), QStringLiteral("com.found.app"));
    makeContainer(QStringLiteral("empty"), QString());
    makeContainer(QStringLiteral("denied"), QStringLiteral("com.denied.app"));
    makeContainer(QStringLiteral("failing"), QStringLiteral("com.failing.app"));
    tree.makeDirectory(QStringLiteral("~/Library/Containers/bare"));
    tree.makeFileWithContents(QStringLiteral("~/Library/Containers/garbled/.com.apple.containermanagerd.metadata.plist"),
                              "not a property list");
    tree.makeFile(QStringLiteral("~/Library/Containers/file"), 10);
    const QString metadata = QStringLiteral("/.com.apple.containermanagerd.metadata.plist");
    tree.fileSystem()->failOperation(Operation::readFile,
                                     tree.logical(QStringLiteral("~/Library/Containers/denied") + metadata), EACCES);
    tree.fileSystem()->failOperation(Operation::readFile,
                                     tree.logical(QStringLiteral("~/Library/Containers/failing") + metadata), EIO);
    const struct {
        const char* container;
        Outcome outcome;
        const char* identifier;
    } cases[] = {
        {"found", Outcome::found, "com.found.app"}, {"empty", Outcome::absent, ""},
        {"denied", Outcome::denied, ""},            {"failing", Outcome::absent, ""},
        {"bare", Outcome::absent, ""},              {"garbled", Outcome::absent, ""},
        {"file", Outcome::absent, ""},              {"missing", Outcome::absent, ""},
    };
    for (const auto& c : cases) {
        // The lookup takes a folder name under ~/Library/Containers. Only EACCES gives denied; an
        // I/O error, missing or garbled metadata, an empty identifier, a plain file or a missing
        // container all give absent, with an empty identifier.
        const ContainerMetadataLookup lookup = containerMetadataIdentifier(text(c.container));
        EXPECT_EQ(lookup.outcome, c.outcome) << c.container;
        EXPECT_EQ(lookup.identifier, text(c.identifier)) << c.container;
    }
}

TEST_F(ExtensionOwnershipTest, ProgramOfALaunchAgent)
{
    const auto arguments = [](std::initializer_list<const char*> list) { return QVariant(texts(list)); };
    const struct {
        const char* what;
        QVariantMap agent;
        std::optional<QString> program;
    } cases[] = {
        {"program", {{"Program", text("/Applications/Foo.app/Contents/MacOS/foo")}},
         text("/Applications/Foo.app/Contents/MacOS/foo")},
        {"program in the home", {{"Program", text("~/bin/agent")}}, text("/Users/tester/bin/agent")},
        {"program before arguments",
         {{"Program", text("/opt/a")}, {"ProgramArguments", arguments({"/opt/b"})}}, text("/opt/a")},
        {"empty program", {{"Program", text("")}, {"ProgramArguments", arguments({"/opt/b"})}}, text("/opt/b")},
        {"relative program", {{"Program", text("agent")}}, std::nullopt},
        {"first argument", {{"ProgramArguments", arguments({"/opt/tool", "--serve"})}}, text("/opt/tool")},
        {"relative first argument", {{"ProgramArguments", arguments({"python3", "/opt/x.py"})}}, std::nullopt},
        {"shell with one path",
         {{"ProgramArguments", arguments({"/bin/sh", "-c", "/Applications/Foo.app/Contents/MacOS/foo"})}},
         text("/Applications/Foo.app/Contents/MacOS/foo")},
        {"shell text with a space",
         {{"ProgramArguments", arguments({"/bin/sh", "-c", "/Applications/Foo.app/Contents/MacOS/foo --daemon"})}},
         std::nullopt},
        {"shell text with syntax", {{"ProgramArguments", arguments({"/bin/bash", "-lc", "/opt/a;/opt/b"})}},
         std::nullopt},
        {"shell text not a path", {{"ProgramArguments", arguments({"/bin/zsh", "-c", "exec /opt/a", "/opt/b"})}},
         std::nullopt},
        {"shell with a script file", {{"ProgramArguments", arguments({"/bin/sh", "/Users/tester/my script.sh"})}},
         text("/Users/tester/my script.sh")},
        {"open an application", {{"ProgramArguments", arguments({"/usr/bin/open", "-a", "Foo"})}},
         text("/usr/bin/open")},
        {"open a path", {{"ProgramArguments", arguments({"/usr/bin/open", "-W", "/Applications/My App.app"})}},
         text("/Applications/My App.app")},
        {"env with a script", {{"ProgramArguments", arguments({"/usr/bin/env", "python3", "~/agent.py"})}},
         text("/Users/tester/agent.py")},
        {"env alone", {{"ProgramArguments", arguments({"/usr/bin/env", "python3"})}}, text("/usr/bin/env")},
        {"empty first argument", {{"ProgramArguments", arguments({"", "/opt/a"})}}, std::nullopt},
        {"no arguments", {{"ProgramArguments", arguments({})}}, std::nullopt},
        {"arguments not all texts", {{"ProgramArguments", QVariantList{text("/opt/a"), 3}}}, std::nullopt},
        {"nothing", {{"Label", text("com.x")}}, std::nullopt},
    };
    // A non-empty Program wins, with ~ expanded against the home, and a relative Program is
    // rejected. With -c or -lc, a shell's text counts only as one path with no space or shell
    // syntax, while a shell given a script file yields that file. open yields a path argument,
    // else itself, and env yields a later absolute or ~ script, else itself. An empty or relative
    // first argument, an empty list or non-text arguments give nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(launchdProgramPath(c.agent), c.program) << c.what;
}

TEST_F(ExtensionOwnershipTest, OrphanedLaunchAgents)
{
    installApplication(QStringLiteral("/Applications/Acme.app"), QStringLiteral("com.acme.app"));
    tree.makeFile(QStringLiteral("/opt/present/agent"), 1);
    signedByApple(QStringLiteral("/opt/apple/agent"));
    const auto program = [](const char* path) { return QVariantMap{{QStringLiteral("Program"), text(path)}}; };
    const auto labelled = [](const char* label, QVariantMap agent) {
        agent.insert(QStringLiteral("Label"), text(label));
        return agent;
    };
    const QVariantMap shellText{
        {QStringLiteral("Label"), text("com.gone.shell")},
        {QStringLiteral("ProgramArguments"), texts({"/bin/sh", "-c", "/Applications/Gone.app/gone --daemon"})}};
    const QVariantMap shellPath{
        {QStringLiteral("Label"), text("com.gone.shellpath")},
        {QStringLiteral("ProgramArguments"), texts({"/bin/sh", "-c", "/Applications/Gone.app/gone"})}};
    const QVariantMap open{{QStringLiteral("Label"), text("com.gone.open")},
                           {QStringLiteral("ProgramArguments"), texts({"/usr/bin/open", "-a", "Gone"})}};
    // An agent is orphaned only when its program is an absolute path that is missing, not a system
    // path and not Apple-signed, and its label is neither owned nor Apple's. A shell text with a
    // space, or open -a, yields no path and so no orphan.
    const struct {
        const char* file;
        QVariantMap agent;
        std::optional<QString> label;
        const char* program;
    } cases[] = {
        {"gone.plist", labelled("com.gone.agent", program("/opt/gone/agent")), text("com.gone.agent"), "/opt/gone/agent"},
        {"present.plist", labelled("com.other.agent", program("/opt/present/agent")), std::nullopt, ""},
        {"owned.plist", labelled("com.acme.app.helper", program("/opt/gone/helper")), std::nullopt, ""},
        {"apple.plist", labelled("com.apple.thing", program("/opt/gone/thing")), std::nullopt, ""},
        {"libexec.plist", labelled("com.gone.system", program("/usr/libexec/gone")), std::nullopt, ""},
        {"signed.plist", labelled("com.gone.signed", program("/opt/apple/agent")), std::nullopt, ""},
        {"relative.plist", labelled("com.gone.relative", program("gone-agent")), std::nullopt, ""},
        {"shelltext.plist", shellText, std::nullopt, ""},
        {"shellpath.plist", shellPath, text("com.gone.shellpath"), "/Applications/Gone.app/gone"},
        {"open.plist", open, std::nullopt, ""},
        {"unlabelled.plist", program("/opt/gone/unlabelled"), text("/Users/tester/Library/LaunchAgents/unlabelled"),
         "/opt/gone/unlabelled"},
    };
    for (const auto& c : cases) {
        const QString path = QStringLiteral("~/Library/LaunchAgents/") + text(c.file);
        // Every case writes its own file and agentAt reads only that path, so earlier cases do not
        // affect later ones.
        makeLaunchAgent(path, c.agent);
        const std::optional<OrphanedLaunchAgent> orphan = agentAt(path);
        EXPECT_EQ(orphan.has_value(), c.label.has_value()) << c.file;
        if (orphan && c.label) {
            EXPECT_EQ(orphan->label, *c.label) << c.file;
            EXPECT_EQ(orphan->program, text(c.program)) << c.file;
        }
    }
    tree.makeFileWithContents(QStringLiteral("~/Library/LaunchAgents/broken.plist"), "<plist><dict>");
    // An unparseable file and a missing file both give no orphan rather than an error.
    EXPECT_FALSE(agentAt(QStringLiteral("~/Library/LaunchAgents/broken.plist")));
    EXPECT_FALSE(agentAt(QStringLiteral("~/Library/LaunchAgents/missing.plist")));
}

TEST_F(ExtensionOwnershipTest, OrphanedSystemExtensions)
{
    installApplication(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.foo.app"));
    signedByApple(QStringLiteral("/Applications/Signed.app/Contents/Library/SystemExtensions/s.systemextension"));
    writeSystemExtensionDatabase({
        systemExtensionRecord("11111111-1111-1111-1111-111111111111", "com.gone.extension"),
        systemExtensionRecord("../../Users/tester", "com.gone.escape"),
        systemExtensionRecord("22222222-2222-2222-2222-222222222222", nullptr),
        systemExtensionRecord("33333333-3333-3333-3333-333333333333", "ABCDE12345.group.com.apple.x"),
        systemExtensionRecord("44444444-4444-4444-4444-444444444444", "com.foo.ext",
                              "/Applications/Foo.app/Contents/Library/SystemExtensions/f.systemextension"),
        systemExtensionRecord("55555555-5555-5555-5555-555555555555", "com.gone.ext",
                              "/Applications/Gone.app/Contents/Library/SystemExtensions/g.systemextension"),
        systemExtensionRecord("66666666-6666-6666-6666-666666666666", "com.system.ext", "/System/Library/x"),
        systemExtensionRecord("77777777-7777-7777-7777-777777777777", "com.signed.ext",
                              "/Applications/Signed.app/Contents/Library/SystemExtensions/s.systemextension"),
        systemExtensionRecord("88888888-8888-8888-8888-888888888888", "com.foo.app.driver"),
        systemExtensionRecord("99999999-9999-9999-9999-999999999999", "33333333-3333-3333-3333-333333333333"),
        systemExtensionRecord("", "com.gone.nouid"),
        QVariant(QStringLiteral("not a record")),
        systemExtensionRecord("AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA", "com.gone.last"),
    });
    // Only 1111 (no path given, unknown owner), 5555 (inside an application that is not installed)
    // and the last record remain. Dropped are the escape, a missing identifier, an Apple group,
    // and an extension inside the installed application. Also dropped are a /System path, an
    // extension inside an Apple-signed application, an identifier extending the installed one, an
    // identifier in UUID form and an empty unique identifier. The non-record entry is skipped
    // without stopping the read.
    const OrphanedSystemExtensions orphans = orphanedSystemExtensions(installedNames());
    EXPECT_FALSE(orphans.unavailable);
    QStringList found;
    for (const OrphanedSystemExtension& extension : orphans.extensions)
        found.append(extension.uniqueIdentifier + QLatin1Char(' ') + extension.identifier);
    EXPECT_EQ(found, texts({"11111111-1111-1111-1111-111111111111 com.gone.extension",
                            "55555555-5555-5555-5555-555555555555 com.gone.ext",
                            "AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA com.gone.last"}));
}

TEST_F(ExtensionOwnershipTest, UnreadableSystemExtensionDatabase)
{
    const QString database = QStringLiteral("/Library/SystemExtensions/db.plist");
    const auto read = [this] { return orphanedSystemExtensions(installedNames()); };
    // A missing or garbled database, or one whose extensions entry is not a list, reads as
    // available with nothing in it.
    EXPECT_FALSE(read().unavailable); // missing
    tree.makeFileWithContents(database, "garbage");
    EXPECT_FALSE(read().unavailable);
    tree.makeFileWithContents(database, test::xmlPropertyList({{QStringLiteral("extensions"), QStringLiteral("x")}}));
    EXPECT_TRUE(read().extensions.empty());
    writeSystemExtensionDatabase({systemExtensionRecord("11111111-1111-1111-1111-111111111111", "com.gone.x")});
    tree.fileSystem()->failOperation(Operation::readFile, database, EIO);
    // An I/O error also reads as available and empty; only EACCES and EPERM mark the database
    // unavailable.
    EXPECT_FALSE(read().unavailable);
    EXPECT_TRUE(read().extensions.empty());
    for (const int error : {EACCES, EPERM}) {
        tree.fileSystem()->clearFaults();
        tree.fileSystem()->failOperation(Operation::readFile, database, error);
        EXPECT_TRUE(read().unavailable) << error;
        EXPECT_TRUE(read().extensions.empty()) << error;
    }
}

} // namespace
} // namespace sw
