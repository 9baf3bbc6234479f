/*
 * Tests how Context supplies the home folder, file system and environment. A test::TreeContext
 * replaces them for its scope and puts the previous ones back, fromEnvironment reads the
 * SWEEPWRIGHT_ROOT, SWEEPWRIGHT_HOME and SWEEPWRIGHT_RUN_TOOLS variables, and programsMayRunInside
 * decides whether programs under a root may run. Each test unsets the variables it set so later
 * calls see the plain machine.
 */
#include "platform/Context.h"

#include "platform/Paths.h"
#include "support/MacTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace sw {
namespace {

TEST(ContextTest, ScopedServicesReplaceAndRestore)
{
    const QString before = Context::home();
    {
        test::MacTree tree(QStringLiteral("/Users/scoped"));
        // While scope lives, Context::home, expandTilde and Context::fileSystem all see the tree
        // instead of the machine.
        test::TreeContext scope(tree);
        EXPECT_EQ(Context::home(), QStringLiteral("/Users/scoped"));
        EXPECT_EQ(expandTilde(QStringLiteral("~/Library")), QStringLiteral("/Users/scoped/Library"));
        EXPECT_TRUE(Context::fileSystem().fileExists(QStringLiteral("/Users/scoped")));
    }
    EXPECT_EQ(Context::home(), before);
}

TEST(ContextTest, EnvironmentChoosesRootAndHome)
{
    test::MacTree tree(QStringLiteral("/Users/demo"));
    setenv("SWEEPWRIGHT_ROOT", tree.rootFolder().toUtf8().constData(), 1);
    // The trailing slash is there on purpose: services.home must come back standardized without
    // it.
    setenv("SWEEPWRIGHT_HOME", "/Users/demo/", 1);
    const Services services = Context::fromEnvironment();
    unsetenv("SWEEPWRIGHT_ROOT");
    unsetenv("SWEEPWRIGHT_HOME");
    EXPECT_EQ(services.home, QStringLiteral("/Users/demo"));
    EXPECT_TRUE(services.fileSystem->fileExists(QStringLiteral("/Users/demo")));
    // Only root and home are overridden; the environment map still carries the real HOME variable.
    EXPECT_EQ(services.environment.value(QStringLiteral("HOME")), QString::fromLocal8Bit(getenv("HOME")));

    // Without them: the whole machine and the real HOME variable.
    const Services plain = Context::fromEnvironment();
    EXPECT_EQ(plain.home, standardizePath(QString::fromLocal8Bit(getenv("HOME"))));
    // Without a root, the file system maps each path to itself on the host.
    EXPECT_EQ(*plain.fileSystem->hostPath(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(ContextTest, ProgramsRunOnlyInsideThisMachinesOwnRootUnlessTheUserTrustsTheTree)
{
    test::MacTree tree;
    const QString linkToRoot = tree.rootFolder() + QStringLiteral("/whole-machine");
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), linkToRoot));
    struct Case {
        QString root;
        const char* setting;
        bool mayRun;
    };
    // A root that resolves to / (extra slashes, a dot, or a symlink to it) always allows programs;
    // any other root needs the setting to be exactly "1", and a missing root never allows them.
    const Case cases[] = {
        {QStringLiteral("/"), "", true},
        {QStringLiteral("//"), "", true},
        {QStringLiteral("/."), "", true},
        {linkToRoot, "", true},
        {tree.rootFolder(), "", false},
        {tree.rootFolder(), "0", false},
        {tree.rootFolder(), "yes", false},
        {tree.rootFolder(), "1", true},
        {tree.rootFolder() + QStringLiteral("/missing"), "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(programsMayRunInside(c.root, QString::fromUtf8(c.setting)), c.mayRun)
            << c.root.toStdString() << " with \"" << c.setting << '"';

    // What a start-up with the variables makes of them.
    setenv("SWEEPWRIGHT_ROOT", tree.rootFolder().toUtf8().constData(), 1);
    EXPECT_FALSE(Context::fromEnvironment().programsInsideViewMayRun);
    setenv("SWEEPWRIGHT_RUN_TOOLS", "1", 1);
    EXPECT_TRUE(Context::fromEnvironment().programsInsideViewMayRun);
    unsetenv("SWEEPWRIGHT_ROOT");
    unsetenv("SWEEPWRIGHT_RUN_TOOLS");
    // With the root unset the whole machine is used again, so programs may run even though no
    // setting remains.
    EXPECT_TRUE(Context::fromEnvironment().programsInsideViewMayRun);
}

} // namespace
} // namespace sw
