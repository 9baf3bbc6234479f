#include "platform/Context.h"

#include "platform/Paths.h"
#include "support/MacTree.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sw {
namespace {

TEST(ContextTest, ScopedServicesReplaceAndRestore)
{
    const QString before = Context::home();
    {
        test::MacTree tree(QStringLiteral("/Users/scoped"));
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
    setenv("SWEEPWRIGHT_HOME", "/Users/demo/", 1);
    const Services services = Context::fromEnvironment();
    unsetenv("SWEEPWRIGHT_ROOT");
    unsetenv("SWEEPWRIGHT_HOME");
    EXPECT_EQ(services.home, QStringLiteral("/Users/demo"));
    EXPECT_TRUE(services.fileSystem->fileExists(QStringLiteral("/Users/demo")));
    EXPECT_EQ(services.environment.value(QStringLiteral("HOME")), QString::fromLocal8Bit(getenv("HOME")));

    // Without them: the whole machine and the real HOME variable.
    const Services plain = Context::fromEnvironment();
    EXPECT_EQ(plain.home, standardizePath(QString::fromLocal8Bit(getenv("HOME"))));
    EXPECT_EQ(*plain.fileSystem->hostPath(QStringLiteral("/")), QStringLiteral("/"));
}

} // namespace
} // namespace sw
