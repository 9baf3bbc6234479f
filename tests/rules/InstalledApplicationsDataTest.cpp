// A home holding nothing but the data of installed applications, the system and installed tools:
// no rule of leftovers may offer anything in it.
#include "rules/ContainerLeftovers.h"
#include "rules/HomeDirectoryCaches.h"
#include "rules/UninstalledAppLeftovers.h"

#include "support/RulesFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace sw {
namespace {

using test::RulesTest;

// A home filled only with the data of installed applications, system services and a command-line
// tool, on which the leftover rules must find nothing.
class InstalledApplicationsDataTest : public RulesTest {
protected:
    // The two rules under test are the built-in ones picked out by their flags.
    const CleanRule leftoversRule = test::builtInRule(&CleanRule::isDynamicLeftoversRule);
    const CleanRule containersRule = test::builtInRule(&CleanRule::isDynamicContainerLeftoversRule);

    void SetUp() override
    {
        // The base SetUp must run first so that the tree exists before anything is made in it.
        RulesTest::SetUp();
        installApplications();
        makeApplicationData();
        makeSystemData();
    }

    void installApplications() const
    {
        installApplication(QStringLiteral("/Applications/Visual Studio Code.app"), QStringLiteral("com.microsoft.VSCode"));
        installApplication(QStringLiteral("/Applications/Slack.app"), QStringLiteral("com.tinyspeck.slackmacgap"));
        // Some applications sit inside suite folders, inside another app's bundle, in the home's
        // Applications folder or in a build folder.
        installApplication(QStringLiteral("/Applications/Foo Bar.app"), QStringLiteral("com.acme.foobar"),
                           QStringLiteral("Foo Bar"));
        installApplication(QStringLiteral("/Applications/Foo Bar.app/Contents/Library/LoginItems/Foo Bar Helper.app"),
                           QStringLiteral("com.acme.foobar.helper"));
        installApplication(QStringLiteral("/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app"),
                           QStringLiteral("com.adobe.Photoshop"));
        installApplication(QStringLiteral("/Applications/Notes Pro Suite/Notes Pro.app"), QStringLiteral("com.pro.notes"));
        installApplication(QStringLiteral("~/Applications/Tiny.app"), QStringLiteral("io.tiny.Tiny"));
        installApplication(QStringLiteral("~/Projects/build/Thing.app"), QStringLiteral("com.devshop.thing"));
        // A tool installed under Homebrew's bin, with no app bundle, whose support folder is made
        // below.
        tree.makeFile(QStringLiteral("/opt/homebrew/bin/ollama"), 1);
    }

    void makeApplicationData() const
    {
        const QString support = QStringLiteral("~/Library/Application Support/");
        // Support folders named by display name, bundle id, a spelling without a space, vendor
        // name or tool name; none of them may count as a leftover.
        for (const char* folder : {"Code/User/settings.json", "Slack/logs/a.log", "Foo Bar/Data/x",
                                   "com.acme.foobar/y", "FooBar Helper/z", "Adobe/Photoshop/prefs", "Notes Pro/db",
                                   "io.tiny.Tiny/state", "com.devshop.thing/state", "ollama/models/m"})
            tree.makeFile(support + QString::fromUtf8(folder), 10);
        // Folders under /Applications that hold no app, next to installed apps or suites.
        tree.makeDirectory(QStringLiteral("/Applications/Adobe Photoshop 2024/Presets"));
        tree.makeDirectory(QStringLiteral("/Applications/Notes Pro Suite/Resources"));
        tree.makeDirectory(QStringLiteral("/Applications/Notes Pro Suite/Uninstall Notes Pro"));
        tree.makeDirectory(QStringLiteral("/Applications/Foo Bar Extras/Resources"));
        tree.makeDirectory(QStringLiteral("/Applications/Foo Bar Extras/Icon"));
        // Containers named after their owners' bundle ids.
        for (const char* container : {"com.microsoft.VSCode", "com.acme.foobar", "com.acme.foobar.helper",
                                      "com.tinyspeck.slackmacgap", "io.tiny.Tiny", "com.devshop.thing"})
            makeContainer(QString::fromUtf8(container), QString::fromUtf8(container));
        // Containers named otherwise than their owners.
        makeContainer(QStringLiteral("5E6D2A1C-0000-4000-8000-000000000001"), QStringLiteral("com.acme.foobar.share"));
        makeContainer(QStringLiteral("notes-widget"), QStringLiteral("com.pro.notes.widget"));
    }

    void makeSystemData() const
    {
        const QString support = QStringLiteral("~/Library/Application Support/");
        // A system daemon whose name matches a support folder made below.
        tree.makeFile(QStringLiteral("/usr/libexec/identityservicesd"), 1);
        for (const char* folder : {"AddressBook", "CloudDocs", "com.apple.sharedfilelist", "AppleScript", "Knowledge",
                                   "CrashReporter", "identityservicesd", "Dock"})
            tree.makeDirectory(support + QString::fromUtf8(folder));
        // A hidden folder and loose files in the support folder, which are not application
        // folders.
        tree.makeDirectory(support + QStringLiteral(".hidden"));
        tree.makeFile(support + QStringLiteral("Sync_Lock"), 1);
        tree.makeFile(support + QStringLiteral("Loose Notes.txt"), 1);
        for (const char* container : {"com.apple.Notes", "com.apple.mail", "com.apple.Safari"})
            makeContainer(QString::fromUtf8(container), QString::fromUtf8(container));
        makeContainer(QStringLiteral("Widget Host"), QStringLiteral("com.apple.widgetkit.host"));
        // Folders under /Applications with no app inside.
        tree.makeDirectory(QStringLiteral("/Applications/Utilities/Resources"));
        tree.makeDirectory(QStringLiteral("/Applications/Python 3.12/Resources"));
    }
};

TEST_F(InstalledApplicationsDataTest, NoLeftoverIsOffered)
{
    const auto leftovers = uninstalledAppLeftovers(leftoversRule, false);
    // The message after << is built only on failure, so front() is called only when the list is
    // not empty.
    EXPECT_TRUE(leftovers.empty()) << test::childNames(leftovers.front()).join(QStringLiteral(", ")).toStdString();
    const CategoryScanUpdate containers = containerLeftovers(containersRule, false);
    EXPECT_TRUE(containers.items.empty())
        << test::childNames(containers.items.front()).join(QStringLiteral(", ")).toStdString();
    // The container folder could be read, so no denial is reported.
    EXPECT_FALSE(containers.containerAccessDenied);
}

TEST_F(InstalledApplicationsDataTest, BuildersGiveTheSameRowsOnManyThreadsAtOnce)
{
    // Something to find, so that the rows compared are not all empty.
    tree.makeFile(QStringLiteral("~/Library/Application Support/Gone App/Logs/a.log"), 10);
    makeContainer(QStringLiteral("org.gone.app"), QStringLiteral("org.gone.app"));
    tree.makeFile(QStringLiteral("~/.npm/blob"), 10);
    tree.makeFile(QStringLiteral("~/Library/Application Support/Google/Chrome/Default/Cache/blob"), 10);

    struct Rows {
        std::vector<CategoryItem> leftovers;
        CategoryScanUpdate containers;
        std::vector<CategoryItem> caches;
    };
    // Ids are removed from every row so that rows from separate calls can be compared field by
    // field.
    const auto build = [&] {
        Rows rows{uninstalledAppLeftovers(leftoversRule, true), containerLeftovers(containersRule, true),
                  homeDirectoryCleanupItems(true)};
        for (auto* list : {&rows.leftovers, &rows.containers.items, &rows.caches}) {
            for (CategoryItem& row : *list)
                row = test::withoutIds(std::move(row));
        }
        return rows;
    };
    constexpr int threadCount = 6;
    std::vector<Rows> results(threadCount);
    {
        std::vector<std::jthread> threads;
        for (int index = 0; index < threadCount; ++index)
            threads.emplace_back([&, index] { results[std::size_t(index)] = build(); });
    }
    // The reference is built on this thread after all the others have finished.
    const Rows expected = build();
    // Chrome's data folder is no application's by name.
    ASSERT_EQ(test::childNames(expected.leftovers.front()),
              (QStringList{QStringLiteral("Gone App"), QStringLiteral("Google")}));
    // The container leftovers hold only the uninstalled app's container, not the installed ones or
    // those named otherwise.
    ASSERT_EQ(test::childNames(expected.containers.items.front()), QStringList{QStringLiteral("org.gone.app")});
    // Each thread's rows must equal the reference, field by field, for all three builders.
    for (const Rows& rows : results) {
        EXPECT_EQ(rows.leftovers, expected.leftovers);
        EXPECT_EQ(rows.containers.items, expected.containers.items);
        EXPECT_EQ(rows.caches, expected.caches);
    }
}

} // namespace
} // namespace sw
