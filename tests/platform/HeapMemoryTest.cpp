#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace {

struct HeapOutcome {
    int arenas = -1;
    bool mapped = false;
};

HeapOutcome runHeapChild(const char* mode)
{
    QProcess child;
    child.start(QStringLiteral(SW_HEAP_CHILD), {QString::fromLatin1(mode)});
    HeapOutcome outcome;
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return outcome;
    const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    for (const QString& field : output.split(u' ')) {
        if (field.startsWith(QStringLiteral("arenas=")))
            outcome.arenas = field.mid(7).toInt();
        else if (field.startsWith(QStringLiteral("mapped=")))
            outcome.mapped = field.mid(7) == QStringLiteral("1");
    }
    return outcome;
}

// Sixteen threads allocating at once share at most four arenas, and a block of 2 MiB allocated
// after a freed one of 20 MiB is still a mapping of its own (given back when freed). Without the
// set-up, malloc gives each of those threads an arena and takes the 2 MiB from one.
TEST(HeapSetUpTest, ThreadsShareAFewArenasAndLargeBlocksAreMappingsOfTheirOwn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator stands in for malloc here";
#endif
    const HeapOutcome setUp = runHeapChild("set-up");
    ASSERT_GT(setUp.arenas, 0);
    EXPECT_LE(setUp.arenas, 4);
    EXPECT_TRUE(setUp.mapped);

    const HeapOutcome plain = runHeapChild("default");
    ASSERT_GT(plain.arenas, 0);
    EXPECT_GT(plain.arenas, 4);
    EXPECT_FALSE(plain.mapped);
}

} // namespace
