/*
 * Checks that the ten tool scanners give the same result when many run at once as when each runs
 * alone. A fake tree holds one installation per package manager, and each scanner's report is
 * first taken sequentially as the expected value. Every scanner then runs three more times as work
 * items of one task group, each writing its own slot. Each slot must then equal the sequential
 * report, both compared without ids.
 */
#include "analysis/NodeInstallations.h"
#include "analysis/OtherPathTools.h"
#include "analysis/PackageManagerScanners.h"
#include "analysis/ToolchainScanners.h"

#include "AnalysisTestSupport.h"
#include "platform/Concurrency.h"
#include "support/ToolFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace sw {
namespace {

using namespace test;

// `row` with every id cleared, so that two builds of the same tree compare equal.
CategoryItem withoutIds(CategoryItem row)
{
    // The rule carries an id of its own, so clearing only the row's id would still leave the two
    // reports unequal.
    row.id = QUuid();
    row.rule.edit().id = QUuid();
    if (row.children)
        for (CategoryItem& child : row.children->edit())
            child = withoutIds(std::move(child));
    return row;
}

std::optional<CategoryItem> withoutIds(const std::optional<CategoryItem>& row)
{
    return row ? std::optional<CategoryItem>(withoutIds(*row)) : std::nullopt;
}

// What one scanner reports: its row and its claims.
struct Report {
    // The defaulted operator== needs both the id-free row tree and the claimed directories to
    // match.
    std::optional<CategoryItem> row;
    QSet<QString> claims;
    bool operator==(const Report&) const = default;
};

Report report(const ClaimingToolScan& scan)
{
    return {withoutIds(scan.row), scan.claimedDirectories};
}

TEST(ConcurrentScansTest, ScannersRunningAtOnceShareNothing)
{
    ToolTree tree;
    const QString bin = QStringLiteral("/opt/tools/bin");
    test::makeCellar(tree, QStringLiteral("/opt/homebrew/Cellar"), {{"wget", 5000}});
    const FakeTool brew(tree, bin + QStringLiteral("/brew"),
                        {answer({"leaves"}, "wget\n"), answer({"list", "--cask"}, ""), answer({"--prefix"}, "", 1)});
    test::makeMacPortsPrefix(tree, QStringLiteral("/opt"), {{"curl", 3000}}, 1000, 0);
    const FakeTool port(tree, bin + QStringLiteral("/port"), {answer({"installed"}, "  curl @8.1.0_0 (active)\n")});
    test::makeNodeInstallation(tree, QStringLiteral("/opt/node"), {{"typescript", 4000}, {"@a/b", 1}});
    const FakeTool npm(tree, bin + QStringLiteral("/npm"), {answer({"root", "-g"}, "/opt/node/lib/node_modules\n")});
    test::makeNodeModules(tree, QStringLiteral("/opt/pnpm/node_modules"), {{"pkg", 1}});
    const FakeTool pnpm(tree, bin + QStringLiteral("/pnpm"), {answer({"root", "-g"}, "/opt/pnpm/node_modules\n")});
    // yarn's global folder is /opt/pnpm, the parent of pnpm's root, so two scanners read the same
    // part of the tree at once.
    const FakeTool yarn(tree, bin + QStringLiteral("/yarn"), {answer({"global", "dir"}, "/opt/pnpm\n")});
    test::makeProgram(tree, bin + QStringLiteral("/rg"), 3000);
    const FakeTool cargo(tree, bin + QStringLiteral("/cargo"), {answer({"install", "--list"}, "ripgrep v14.0.0:\n    rg\n")});
    test::makeGemFolder(tree, QStringLiteral("/opt/gems"), {{"rake-13.0", 2000}});
    const FakeTool gem(tree, bin + QStringLiteral("/gem"), {answer({"environment"}, "  - GEM PATHS:\n     - /opt/gems\n")});
    test::makeGoPath(tree, QStringLiteral("/opt/gopath"), {{"gopls", 2000}});
    const FakeTool go(tree, bin + QStringLiteral("/go"), {answer({"env", "GOPATH"}, "/opt/gopath\n")});
    test::makePipxVenvs(tree, tree.home() + QStringLiteral("/.local/pipx"), {{"black", 2000}});
    test::makeProgram(tree, bin + QStringLiteral("/pipx"));
    // The scanners search these two folders, the second being the bin folder under the fake
    // GOPATH.
    const QStringList search{bin, QStringLiteral("/opt/gopath/bin")};

    const std::vector<std::function<Report()>> scanners{
        [&] { return report(scanHomebrew(search)); },
        [&] { return report(scanMacPorts(search)); },
        [&] {
            // This scanner takes its claims as an in-out set instead of returning them in a
            // ClaimingToolScan, so each call gets a fresh set and runs stay apart.
            QSet<QString> claims;
            std::optional<CategoryItem> row = scanNodeGlobalPackages(search, claims);
            return Report{withoutIds(row), claims};
        },
        [&] { return report(scanPnpmGlobals(search)); },
        [&] { return report(scanYarnGlobals(search)); },
        [&] { return report(scanCargoInstalls(search)); },
        [&] { return Report{withoutIds(scanRubyGems(search)), {}}; },
        [&] { return report(scanGoBinaries(search)); },
        [&] { return Report{withoutIds(scanPipxPackages(search)), {}}; },
        [&] { return Report{withoutIds(scanOtherPathTools(search, {bin})), {}}; },
    };
    std::vector<Report> expected;
    for (const auto& scanner : scanners) {
        expected.push_back(scanner());
        // The message counts scanners from 1: expected.size() right after the push is the
        // scanner's index plus one.
        ASSERT_TRUE(expected.back().row) << "scanner " << expected.size() << " found nothing";
    }

    constexpr std::size_t rounds = 3;
    // Ten scanners times three rounds gives thirty work items. Item i runs scanner i % 10, so item
    // 12 runs scanner 2, the Node one.
    std::vector<Report> reports(scanners.size() * rounds);
    {
        // Each item writes only reports[i], with i captured by value, so no two items touch the
        // same slot. The reports are read only after this block closes.
        TaskGroup group;
        for (std::size_t i = 0; i < reports.size(); ++i)
            group.run([&, i] { reports[i] = scanners[i % scanners.size()](); });
    }
    for (std::size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i], expected[i % scanners.size()]) << "scanner " << i % scanners.size() + 1;
}

} // namespace
} // namespace sw
