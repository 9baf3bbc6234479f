/*
 * Tests SingleInstanceAddress, which finds a folder for the single-instance socket and derives the
 * socket's name and path from a root folder. socketFolder is expected to use XDG_RUNTIME_DIR only
 * when it is mode 0700. Otherwise it falls back to TMPDIR/sweepwright-<euid>, which must be mode
 * 0700, owned by the caller and not a symlink. The fixture points both variables into a temporary
 * directory, and ScopedEnvironment restores them when each test ends.
 */
#include "platform/desktop/SingleInstanceAddress.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace sw {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // Keeps the name pointer rather than a copy, so the name must outlive the object; the tests
    // pass string literals. An empty QString sets the variable to an empty value rather than
    // unsetting it.
    ScopedEnvironment(const char* name, const QString& value) : m_name(name)
    {
        if (const char* previous = std::getenv(name))
            m_previous = QByteArray(previous);
        ::setenv(name, value.toUtf8().constData(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_previous)
            ::setenv(m_name, m_previous->constData(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_previous;
};

class SingleInstanceAddressTest : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    // These members depend on the ones declared above them, so their declaration order has to stay
    // as it is.
    QString runtime = scratch.path() + QStringLiteral("/runtime");
    QString temporary = scratch.path() + QStringLiteral("/tmp");
    QString ownFolder = temporary + QStringLiteral("/sweepwright-") + QString::number(geteuid());

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_TRUE(QDir().mkpath(temporary));
    }

    static std::optional<QString> folder()
    {
        return SingleInstanceAddress::socketFolder();
    }
};

// lstat does not follow symlinks. On failure, the zero-initialised status gives 0.
mode_t permissions(const QString& path)
{
    struct stat status {};
    ::lstat(path.toUtf8().constData(), &status);
    return status.st_mode & 07777;
}

TEST_F(SingleInstanceAddressTest, ThePrivateRuntimeFolderElseAFolderOfItsOwn)
{
    ScopedEnvironment tmpdir("TMPDIR", temporary);
    ::chmod(runtime.toUtf8().constData(), 0700);
    {
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(folder(), runtime);
    }
    // A runtime folder that others may enter, or none at all, is passed over.
    ::chmod(runtime.toUtf8().constData(), 0755);
    // The first pass creates the own folder; the later passes find it already there and are
    // expected to reuse it with mode 0700.
    for (const QString& value : {runtime, QString(), QStringLiteral("relative")}) {
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(folder(), ownFolder) << value.toStdString();
        EXPECT_EQ(permissions(ownFolder), 0700u);
    }
}

TEST_F(SingleInstanceAddressTest, AnOwnFolderThatOthersCouldReachIsRefused)
{
    ScopedEnvironment tmpdir("TMPDIR", temporary);
    ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
    const QByteArray own = ownFolder.toUtf8();

    // mkdir's mode is reduced by the umask, so chmod sets exactly 0755 before the refusal is
    // checked.
    ASSERT_EQ(::mkdir(own.constData(), 0755), 0);
    ::chmod(own.constData(), 0755);
    QString error;
    EXPECT_FALSE(SingleInstanceAddress::socketFolder(&error));
    EXPECT_FALSE(error.isEmpty());

    ASSERT_EQ(::chmod(own.constData(), 0700), 0);
    // Now mode 0700 but owned by uid and gid 65534, which must also be refused.
    ASSERT_EQ(::chown(own.constData(), 65534, 65534), 0);
    EXPECT_FALSE(folder());

    ASSERT_EQ(::rmdir(own.constData()), 0);
    // Replaced by a symlink to a 0700 folder; the test expects a refusal even though the link's
    // target would pass.
    ASSERT_EQ(::symlink(runtime.toUtf8().constData(), own.constData()), 0);
    ::chmod(runtime.toUtf8().constData(), 0700);
    EXPECT_FALSE(folder());
}

TEST_F(SingleInstanceAddressTest, OneSocketPerRootFolder)
{
    const QString root = scratch.path() + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(root));
    const QString link = scratch.path() + QStringLiteral("/link");
    ASSERT_EQ(::symlink(root.toUtf8().constData(), link.toUtf8().constData()), 0);

    const QString name = SingleInstanceAddress::socketName(root);
    EXPECT_TRUE(name.startsWith(QStringLiteral("sweepwright-")));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".socket")));
    // A trailing slash and a symlink to the same folder give the same name, so two spellings of
    // one root share one socket, while "/" gets another.
    EXPECT_EQ(SingleInstanceAddress::socketName(root + QStringLiteral("/")), name);
    EXPECT_EQ(SingleInstanceAddress::socketName(link), name);
    EXPECT_NE(SingleInstanceAddress::socketName(QStringLiteral("/")), name);

    const std::optional<QString> path = SingleInstanceAddress::socketPath(root);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->endsWith(QLatin1Char('/') + name));
}

} // namespace
} // namespace sw
