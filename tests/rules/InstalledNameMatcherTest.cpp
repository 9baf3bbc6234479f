/*
 * Checks that the matcher from ApplicationNameMatcher::installedApplications follows a cached name
 * set built from the bundles in the tree, and that a Services scope of its own gets a matcher of
 * its own. The fixture's fake clock decides when that set is rebuilt. Each check turns a name into
 * its NameForms and asks the matcher with both forms.
 */
#include "ownership/NameSets.h"
#include "rules/ApplicationNameMatcher.h"

#include "support/RulesFixture.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

using namespace std::chrono_literals;

class InstalledNameMatcherTest : public test::RulesTest {
protected:
    static bool matches(const ApplicationNameMatcher& matcher, const char* name)
    {
        const NameForms forms = nameForms(QString::fromUtf8(name));
        return matcher.matches(forms.lowercased, forms.normalized);
    }
};

TEST_F(InstalledNameMatcherTest, FollowsTheInstalledNameSetAsItIsRebuilt)
{
    tree.makeBundle(QStringLiteral("/Applications/First Light.app"));
    const ApplicationNameMatcher before = ApplicationNameMatcher::installedApplications();
    EXPECT_TRUE(matches(before, "First Light"));
    EXPECT_FALSE(matches(before, "Second Wind"));

    tree.makeBundle(QStringLiteral("/Applications/Second Wind.app"));
    // One millisecond short of CachedNameSet::maximumAge the cached set is still served, so the
    // new bundle is not matched yet. The next millisecond reaches that age and the set is rebuilt.
    clock->advance(CachedNameSet::maximumAge - 1ms);
    EXPECT_FALSE(matches(ApplicationNameMatcher::installedApplications(), "Second Wind"));
    clock->advance(1ms);
    const ApplicationNameMatcher after = ApplicationNameMatcher::installedApplications();
    EXPECT_TRUE(matches(after, "Second Wind"));
    EXPECT_TRUE(matches(after, "first-light"));
    // A matcher taken before keeps answering for the names it was made from.
    EXPECT_FALSE(matches(before, "Second Wind"));
}

TEST_F(InstalledNameMatcherTest, ServicesOfTheirOwnStartWithAMatcherOfTheirOwn)
{
    tree.makeBundle(QStringLiteral("/Applications/First Light.app"));
    EXPECT_TRUE(matches(ApplicationNameMatcher::installedApplications(), "First Light"));

    test::MacTree other;
    other.makeBundle(QStringLiteral("/Applications/Other Tool.app"));
    const test::TreeContext otherScope(other);
    const ApplicationNameMatcher matcher = ApplicationNameMatcher::installedApplications();
    EXPECT_TRUE(matches(matcher, "Other Tool"));
    EXPECT_FALSE(matches(matcher, "First Light"));
}

} // namespace
} // namespace sw
