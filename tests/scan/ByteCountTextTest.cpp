#include "scan/ByteCountText.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

namespace sw {
namespace {

// Makes `locale` the default for the scope, then goes back to the tests' en_US.
class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedDefaultLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;
};

struct ByteCountCase {
    qint64 count;
    const char* expected;
};

void expectTexts(std::initializer_list<ByteCountCase> cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " bytes");
        EXPECT_EQ(formatByteCount(c.count).toStdString(), c.expected);
    }
}

TEST(FormatByteCount, PicksTheUnitAndRoundsInEnglish)
{
    const ScopedDefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    expectTexts({
        {0, "0 KB"},
        {1, "0.001 KB"},
        {499, "0.499 KB"},
        {999, "0.999 KB"},
        {1000, "1.000 KB"},
        {999999, "999.999 KB"},
        {1000000, "1.000 MB"},
        // Still below 1 GB before rounding, so it stays in MB.
        {999999999, "1,000.000 MB"},
        {1062500, "1.062 MB"},  // a tie rounds to the even digit
        {1063500, "1.064 MB"},
        {1500000000, "1.500 GB"},
        {999999999999, "1,000.000 GB"},
        {2000000000000, "2.000 TB"},
        {std::numeric_limits<qint64>::max(), "9,223,372.037 TB"},
        // Negative values are never at least 1 of a larger unit.
        {-1500, "-1.500 KB"},
        {-1500000000, "-1,500,000.000 KB"},
    });
}

TEST(FormatByteCount, FollowsTheDefaultLocale)
{
    const ScopedDefaultLocale locale(QLocale(QLocale::German, QLocale::Germany));
    expectTexts({
        {0, "0 KB"},
        {1500000000, "1,500 GB"},
        {999999999, "1.000,000 MB"},
        {-1500, "-1,500 KB"},
    });
}

} // namespace
} // namespace sw
