/*
 * Checks the built-in clean-rule catalogue returned by builtInCleanRules: which rules each scan
 * mode selects and in what order, that rule ids match between calls and are unique random-version
 * UUIDs, that scan-time rules carry exactly one dynamic flag and hide their tick box, and which
 * clean type each rule uses. Two helpers flatten a rule list to its names and count the dynamic
 * flags set on one rule.
 */
#include "scan/BuiltInRules.h"

#include <gtest/gtest.h>

#include <set>

namespace sw {
namespace {

// Keeps catalogue order, so comparing the resulting QStringList checks order as well as
// membership.
QStringList names(const std::vector<CleanRule>& rules)
{
    QStringList result;
    for (const CleanRule& rule : rules)
        result.append(rule.name);
    return result;
}

// Each bool adds 0 or 1 across all seven dynamic flags, so a rule with one flag gives 1 and a rule
// wrongly carrying two gives 2.
int scanTimeFlags(const CleanRule& rule)
{
    return int(rule.isDynamicSimulatorRule) + int(rule.isDynamicLeftoversRule) + int(rule.isDynamicHomeCleanupRule)
        + int(rule.isDynamicUnavailableSimulatorRule) + int(rule.isDynamicContainerLeftoversRule)
        + int(rule.isDynamicExtensionLeftoversRule) + int(rule.isDynamicChromeCacheRule);
}

TEST(BuiltInRulesTest, ModesSelectTheirRulesInCatalogueOrder)
{
    // The uninstall mode draws on no built-in rule at all.
    EXPECT_TRUE(builtInCleanRules(ScanMode::uninstallApps).empty());
    // Deep analysis selects 2 rules and safe cleanup 11, 13 names in all, which is the catalogue
    // size asserted in the next test.
    EXPECT_EQ(names(builtInCleanRules(ScanMode::deepAnalysis)),
              (QStringList{QStringLiteral("Xcode Archives"), QStringLiteral("Simulator Devices by Version")}));
    EXPECT_EQ(names(builtInCleanRules(ScanMode::safeCleanup)),
              (QStringList{QStringLiteral("System Logs"), QStringLiteral("System Diagnostic Logs"),
                           QStringLiteral("System Trash"), QStringLiteral("Xcode DerivedData"),
                           QStringLiteral("iOS Simulator Caches"), QStringLiteral("Unavailable Simulators"),
                           QStringLiteral("Uninstalled App Leftovers"), QStringLiteral("Container Leftovers"),
                           QStringLiteral("Extension Leftovers"), QStringLiteral("Saved App State"),
                           QStringLiteral("Home Directory Cleanup")}));
}

TEST(BuiltInRulesTest, IdsAreStableWithinTheProcessAndUnique)
{
    const auto& first = builtInCleanRules();
    const auto& second = builtInCleanRules();
    // ASSERT stops the test on a wrong size, so the loop never indexes past either vector.
    ASSERT_EQ(first.size(), 13u);
    std::set<QUuid> ids;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Equal ids across two calls show ids are made once per process, not per call; the version
        // check rules out name-based UUIDs.
        EXPECT_EQ(first[i].id, second[i].id);
        EXPECT_EQ(first[i].id.version(), QUuid::Random); // fresh per process
        ids.insert(first[i].id);
    }
    // The set drops duplicates, so 13 entries means no two rules share an id.
    EXPECT_EQ(ids.size(), 13u);
}

TEST(BuiltInRulesTest, ScanTimeRulesCarryExactlyTheirFlagAndHideTheTickBox)
{
    // Each scan-time rule name is paired with a pointer to the flag member it must set; rule.*flag
    // reads that flag from a given rule.
    const struct {
        const char* name;
        bool CleanRule::*flag;
    } scanTime[] = {
        {"Simulator Devices by Version", &CleanRule::isDynamicSimulatorRule},
        {"Unavailable Simulators", &CleanRule::isDynamicUnavailableSimulatorRule},
        {"Uninstalled App Leftovers", &CleanRule::isDynamicLeftoversRule},
        {"Container Leftovers", &CleanRule::isDynamicContainerLeftoversRule},
        {"Extension Leftovers", &CleanRule::isDynamicExtensionLeftoversRule},
        {"Home Directory Cleanup", &CleanRule::isDynamicHomeCleanupRule},
    };
    int scanTimeRules = 0;
    for (const CleanRule& rule : builtInCleanRules()) {
        // No built-in rule sets the Chrome cache flag.
        EXPECT_FALSE(rule.isDynamicChromeCacheRule);
        bool matched = false;
        for (const auto& expected : scanTime) {
            if (rule.name == QString::fromUtf8(expected.name)) {
                matched = true;
                EXPECT_TRUE(rule.*expected.flag) << expected.name;
            }
        }
        // With the check above, a listed rule carries its own flag and no other, and an unlisted
        // rule carries none.
        EXPECT_EQ(scanTimeFlags(rule), matched ? 1 : 0) << rule.name.toStdString();
        EXPECT_EQ(rule.isCheckboxHidden, matched) << rule.name.toStdString();
        // Every rule outside the table has a note; inside it, only Home Directory Cleanup keeps
        // one.
        EXPECT_EQ(rule.note.has_value(), !matched || rule.isDynamicHomeCleanupRule) << rule.name.toStdString();
        // Adding the bool counts matches, so 6 shows each table entry found its rule.
        scanTimeRules += matched;
    }
    EXPECT_EQ(scanTimeRules, 6);
}

TEST(BuiltInRulesTest, OnlyTheDiagnosticLogRuleErasesLogs)
{
    for (const CleanRule& rule : builtInCleanRules()) {
        // cleanType is a std::variant, and holds_alternative tests which action it currently
        // holds.
        const bool erases = std::holds_alternative<clean::EraseDiagnosticLogs>(rule.cleanType);
        EXPECT_EQ(erases, rule.name == QStringLiteral("System Diagnostic Logs"));
        if (!erases) {
            // Every rule except the diagnostic-log one deletes a directory.
            EXPECT_TRUE(std::holds_alternative<clean::DeleteDirectory>(rule.cleanType));
        }
    }
    // The last rule in catalogue order is Home Directory Cleanup, the final safe-cleanup name; its
    // path is the bare home directory.
    const CleanRule& home = builtInCleanRules().back();
    EXPECT_EQ(home.pathDescription, QStringLiteral("~"));
    EXPECT_EQ(home.note, QStringLiteral("Home Cleanup"));
}

} // namespace
} // namespace sw
