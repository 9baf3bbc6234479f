/*
 * Tests the size helpers: allocatedSize over a tree built by MacTree, isPermissionDenied over
 * chains of nested platform errors, and the saturating addSizes and rowSizeString. The
 * allocated-size cases cover missing paths, an empty folder, a folder with one file, the file
 * itself, and a folder holding only a symlink.
 */
#include "scan/Sizes.h"

#include "support/MacTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

namespace sw {
namespace {

using test::MacTree;

TEST(SizesTest, AllocatedSizeOfPaths)
{
    MacTree tree;
    // scope is kept alive for the whole test, while allocatedSize runs on the tree's paths.
    test::TreeContext scope(tree);
    tree.makeDirectory(QStringLiteral("~/empty"));
    tree.makeFile(QStringLiteral("~/one/file"), 12345);
    tree.makeFile(QStringLiteral("~/large/data"), 3 * 1024 * 1024);
    tree.makeSymlink(QStringLiteral("~/with-link/to-large"), tree.logical(QStringLiteral("~/large")));
    const QString home = tree.home();

    const struct {
        const char* path;
        bool isDirectory;
        qint64 expected;
    } cases[] = {
        {"/missing", true, 0},
        {"/missing", false, 0},
        {"/empty", true, 0},
        {"/one", true, tree.allocatedBytes(QStringLiteral("~/one/file"))},
        {"/one/file", false, tree.allocatedBytes(QStringLiteral("~/one/file"))},
        {"/with-link", true, tree.allocatedBytes(QStringLiteral("~/with-link/to-large"))},
    };
    // A missing path gives 0 whether or not it is taken as a directory. A folder's size matches
    // what the tree reports for its file, and a folder holding only a symlink measures what the
    // tree reports for its one entry, the link.
    for (const auto& c : cases)
        EXPECT_EQ(allocatedSize(home + QString::fromUtf8(c.path), c.isDirectory), c.expected) << c.path;
    // The allocated size, not the logical length.
    EXPECT_GE(allocatedSize(home + QStringLiteral("/large"), true), 3 * 1024 * 1024);
    // The expected value is a whole number of 512-byte units.
    EXPECT_EQ(allocatedSize(home + QStringLiteral("/one"), true) % 512, 0);
}

TEST(SizesTest, PermissionErrorsAreFoundAtAnyDepth)
{
    // Builds an error with an empty message and an optional underlying error.
    const auto error = [](const QString& domain, long code, std::shared_ptr<const PlatformError> underlying = nullptr) {
        return PlatformError{domain, code, QString(), std::move(underlying)};
    };
    // An outer error of the other domain wrapping a posix one, so the posix code is only found one
    // level down.
    const auto wrapped = [&](long posixCode) {
        return error(ErrorDomain::cocoa, CocoaError::fileReadNoSuchFile,
                     std::make_shared<const PlatformError>(error(ErrorDomain::posix, posixCode)));
    };
    const struct {
        PlatformError error;
        bool denied;
    } cases[] = {
        {error(ErrorDomain::cocoa, 257), true},
        {error(ErrorDomain::cocoa, 513), true},
        {error(ErrorDomain::cocoa, 260), false},
        {error(ErrorDomain::posix, EPERM), true},
        {error(ErrorDomain::posix, EACCES), true},
        {error(ErrorDomain::posix, ENOENT), false},
        {error(QStringLiteral("Other"), 13), false},
        {wrapped(EACCES), true},
        {wrapped(ENOENT), false},
        {error(QStringLiteral("Outer"), 1,
               std::make_shared<const PlatformError>(wrapped(EPERM))), true},
    };
    // The last case puts the permission code two levels down, under an error of a third domain
    // that doesn't count as a permission error itself.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(isPermissionDenied(cases[i].error), cases[i].denied) << "case " << i;
}

TEST(SizesTest, SumsSaturate)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // max - 1 + 5 would overflow, so the sum stops at max.
    EXPECT_EQ(addSizes(max - 1, 5), max);
    EXPECT_EQ(addSizes(2, 3), 5);
    EXPECT_EQ(rowSizeString(0), QString());
    // 1000 bytes shows as 1.000 KB, so a KB here is 1000 bytes.
    EXPECT_EQ(rowSizeString(1000), QStringLiteral("1.000 KB"));
}

} // namespace
} // namespace sw
