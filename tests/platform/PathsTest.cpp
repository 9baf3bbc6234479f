/*
 * Tests the lexical path helpers: two forms of tilde expansion, standardizing, the under-a-root
 * check, component and extension handling, and the file-name byte encoding. Most tests are tables
 * of inputs and expected outputs, so a new case is one more row.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

TEST(PathsTest, ExpandTildeOnlyExpandsTheHomeForms)
{
    const QString home = QStringLiteral("/Users/ann");
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"~", "/Users/ann"},
        {"~/Library/Logs", "/Users/ann/Library/Logs"},
        {"~other/Library", "~other/Library"},
        {"/private/var/db/diagnostics", "/private/var/db/diagnostics"},
        {"Extension Leftovers", "Extension Leftovers"},
        {"", ""},
    };
    // Only "~" alone and "~/…" expand; "~other" stays as written, as do absolute, relative and
    // empty paths.
    for (const auto& c : cases)
        EXPECT_EQ(expandTilde(QString::fromUtf8(c.path), home), QString::fromUtf8(c.expected)) << c.path;
}

TEST(PathsTest, TildeExpansionNeverDoublesTheSlash)
{
    const struct {
        const char* path;
        const char* home;
        const char* tilde;      // expandTilde
        const char* tildeSlash; // expandLeadingTildeSlash
    } cases[] = {
        {"~/go", "/", "/go", "/go"},
        {"~", "/", "/", "~"},
        {"~/", "/", "/", "/"},
        {"~//go", "/Users/ann", "/Users/ann/go", "/Users/ann/go"},
        {"~/go", "/Users/ann/", "/Users/ann/go", "/Users/ann/go"},
        {"~", "/Users/ann", "/Users/ann", "~"},
        {"~/.npm-global", "/Users/ann", "/Users/ann/.npm-global", "/Users/ann/.npm-global"},
        {"~ann/go", "/Users/ann", "~ann/go", "~ann/go"},
        {"/opt/go", "/", "/opt/go", "/opt/go"},
    };
    // expandLeadingTildeSlash differs from expandTilde only in leaving a bare "~" untouched; both
    // join home and rest with exactly one slash, so home "/" with "~/go" gives "/go", and "~//go"
    // collapses to one slash.
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        const QString home = QString::fromUtf8(c.home);
        EXPECT_EQ(expandTilde(path, home), QString::fromUtf8(c.tilde)) << c.path << " in " << c.home;
        EXPECT_EQ(expandLeadingTildeSlash(path, home), QString::fromUtf8(c.tildeSlash)) << c.path << " in " << c.home;
    }
}

TEST(PathsTest, StandardizeIsLexical)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/", "/"},
        {"//Users///ann/", "/Users/ann"},
        {"/Users/./ann/Library/..", "/Users/ann"},
        {"/..", "/"},
        {"/a/../../b", "/b"},
        {"a/../../b", "../b"},
        {"a/./b/", "a/b"},
    };
    // ".." above the root is dropped in absolute paths ("/a/../../b" gives "/b") but kept in
    // relative ones ("a/../../b" gives "../b"); a trailing slash is removed except from "/"
    // itself.
    for (const auto& c : cases)
        EXPECT_EQ(standardizePath(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

TEST(PathsTest, LiesUnderMeansEqualOrBelowAtAComponentBoundary)
{
    const struct {
        const char* path;
        const char* root;
        bool under;
    } cases[] = {
        {"/Applications", "/Applications", true},
        {"/Applications/Foo.app", "/Applications", true},
        {"/ApplicationsX/Foo.app", "/Applications", false},
        {"/Applications", "/Applications/Foo.app", false},
        {"/anything", "/", true},
        {"relative", "/", false},
    };
    // A root of "/" contains every absolute path but no relative one; "/ApplicationsX" shows the
    // match ends only at a component boundary.
    for (const auto& c : cases)
        EXPECT_EQ(isPathUnder(QString::fromUtf8(c.path), QString::fromUtf8(c.root)), c.under)
            << c.path << " under " << c.root;
}

TEST(PathsTest, ComponentHelpers)
{
    EXPECT_EQ(lastPathComponent(QStringLiteral("/Applications/Foo.app/")), QStringLiteral("Foo.app"));
    // A trailing slash is ignored, and "/" has no last component, so the result is an empty
    // string.
    EXPECT_EQ(lastPathComponent(QStringLiteral("/")), QString());
    EXPECT_EQ(deletingLastPathComponent(QStringLiteral("/Applications/Foo.app")), QStringLiteral("/Applications"));
    // Removing the only component leaves "/" rather than an empty string.
    EXPECT_EQ(deletingLastPathComponent(QStringLiteral("/Applications")), QStringLiteral("/"));
    EXPECT_EQ(appendingPathComponent(QStringLiteral("/"), QStringLiteral("a")), QStringLiteral("/a"));
    EXPECT_EQ(appendingPathComponent(QStringLiteral("/a"), QStringLiteral("b")), QStringLiteral("/a/b"));
}

TEST(PathsTest, ExtensionsFollowTheLastDotOfTheName)
{
    const struct {
        const char* path;
        const char* extension;
        const char* without;
    } cases[] = {
        {"/Applications/Foo.app", "app", "/Applications/Foo"},
        {"/Applications/Foo.app/", "app", "/Applications/Foo"},
        {"Foo 2.0", "0", "Foo 2"},
        {".hidden", "", ".hidden"},
        {"/x/.hidden", "", "/x/.hidden"},
        {"archive.tar.gz", "gz", "archive.tar"},
        {"trailing.", "", "trailing."},
        {"/dir.d/file", "", "/dir.d/file"},
        {"plain", "", "plain"},
    };
    // Names starting with a dot have no extension, a trailing dot gives an empty extension and
    // keeps the name, a dot in a parent folder does not count, and in "Foo 2.0" whatever follows
    // the last dot is the extension.
    for (const auto& c : cases) {
        EXPECT_EQ(pathExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension)) << c.path;
        EXPECT_EQ(deletingPathExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.without)) << c.path;
    }
}

TEST(PathsTest, FileNamesRoundTripEvenWhenNotUtf8)
{
    const QByteArray names[] = {
        QByteArrayLiteral("plain.txt"),
        QByteArray("caf\xc3\xa9"),          // valid UTF-8
        QByteArray("bad\xff\xfe name"),     // stray bytes
        QByteArray("half\xe2\x82"),         // truncated sequence at the end
        QByteArray("\xed\xa0\x80surrogate"), // encoded surrogate: not valid UTF-8
        QByteArray("emoji \xf0\x9f\x98\x80"),
    };
    for (const QByteArray& name : names) {
        // The names include bytes that are not valid UTF-8, yet encodeFileName must restore each
        // one exactly.
        const QString decoded = decodeFileName(name);
        EXPECT_EQ(encodeFileName(decoded), name) << name.toHex().constData();
    }
    // Valid UTF-8 decodes to the usual string, so the round trip does not come from some private
    // encoding applied to every name.
    EXPECT_EQ(decodeFileName(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
}

} // namespace
} // namespace sw
