/*
 * Checks extensionLeftovers, which looks through Application Scripts, Internet Plug-Ins, Services,
 * LaunchAgents and SystemExtensions for entries whose owner is no longer installed, and returns
 * them as rows grouped by parent folder. Each test builds a fake tree through the
 * ExtensionRulesTest fixture with installApplication, makeContainer, makeLaunchAgent,
 * signedByApple and injected file system faults. It then runs a scan and compares the flattened
 * "parent: leaf" list. The boolean argument picks deferred sizing (true: leaves carry
 * pendingSizePaths and keep discovery order) or measured sizing (false: sizes filled in, leaves
 * ordered largest first). containerAccessDenied must rise whenever a permission error hid
 * something.
 */
#include "rules/ExtensionLeftovers.h"

#include "rules/ContainerLeftovers.h"

#include "platform/Concurrency.h"
#include "scan/ByteCountText.h"
#include "support/ExtensionFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sw {
namespace {

using test::childNames;
using test::rowNames;
using test::systemExtensionRecord;
using Operation = FaultInjectingFileSystem::Operation;

// Four UUID-form folder names that differ only in their first piece, so each one can be tied to
// its own container case below.
const QString uuidA = QStringLiteral("AAAAAAAA-1111-2222-3333-444444444444");
const QString uuidB = QStringLiteral("BBBBBBBB-1111-2222-3333-444444444444");
const QString uuidC = QStringLiteral("CCCCCCCC-1111-2222-3333-444444444444");
const QString uuidD = QStringLiteral("DDDDDDDD-1111-2222-3333-444444444444");

// "parent folder: leaf name" for every leaf, groups in row order.
QStringList leafList(const std::vector<CategoryItem>& groups)
{
    QStringList leaves;
    for (const CategoryItem& group : groups) {
        // group.pathDescription is the parent folder as shown, with a leading ~ for home paths, so
        // every entry reads like "~/Library/Services: Gone Tool".
        for (const QString& name : childNames(group))
            leaves.append(group.pathDescription + QStringLiteral(": ") + name);
    }
    return leaves;
}

// Smallest launch agent property list the scan judges: a Label, which becomes the leaf name, and
// an absolute Program, whose presence on disk decides whether the agent counts as orphaned.
QVariantMap agentWithProgram(const QString& label, const QString& program)
{
    return {{QStringLiteral("Label"), label}, {QStringLiteral("Program"), program}};
}

class ExtensionLeftoversTest : public test::ExtensionRulesTest {
protected:
    // Home-relative Application Scripts folder, kept with its trailing slash so folder names can
    // be appended directly.
    const QString scripts = QStringLiteral("~/Library/Application Scripts/");

    // Runs a deferred-size scan and flattens it, for tests that only compare which leaves appear.
    QStringList found() const { return leafList(extensionLeftovers(true).items); }
};

TEST_F(ExtensionLeftoversTest, ApplicationScripts)
{
    installApplication(QStringLiteral("/Applications/Acme.app"), QStringLiteral("com.acme.app"));
    for (const QString& name : {QStringLiteral("--TeamIdentifierPrefix-"), QStringLiteral(".hidden"),
                                QStringLiteral("com.gone.app"), QStringLiteral("com.acme.app"),
                                QStringLiteral("ABCDE12345.group.com.apple.notes"), QStringLiteral("com.signed.app"),
                                uuidA, uuidB, uuidC, uuidD})
        tree.makeDirectory(scripts + name);
    // A plain file next to the folders, to check that non-folders in Application Scripts are
    // offered too.
    tree.makeFile(scripts + QStringLiteral("loose-file"), 10);
    signedByApple(scripts + QStringLiteral("com.signed.app"));
    makeContainer(uuidA, QStringLiteral("com.gone.sandboxed")); // owner gone: offered
    makeContainer(uuidB, QStringLiteral("com.acme.app"));       // owner installed
    tree.makeDirectory(QStringLiteral("~/Library/Containers/") + uuidC); // no metadata
    // uuidD has no container at all.

    const CategoryScanUpdate update = extensionLeftovers(true);
    // No permission fault is injected, so the flag stays down even though uuidC's container has no
    // metadata and uuidD has no container.
    EXPECT_FALSE(update.containerAccessDenied);
    const QString group = QStringLiteral("~/Library/Application Scripts: ");
    // Only three leaves remain. uuidA's container names an uninstalled owner, com.gone.app has no
    // installed owner, and the loose file is offered as well. The names starting with dashes or a
    // dot are not offered. Neither are the installed application's own identifier, the Apple group
    // identifier behind a team prefix, the Apple-signed folder, uuidB (its owner is installed),
    // uuidC (no metadata) and uuidD (no container).
    EXPECT_EQ(leafList(update.items),
              (QStringList{group + uuidA, group + QStringLiteral("com.gone.app"), group + QStringLiteral("loose-file")}));
}

// A removed application waits in the Trash, and the home folder holds a link back to itself (as a
// package store may): neither makes the application count as installed, so its container and
// its scripts folder are still offered.
TEST_F(ExtensionLeftoversTest, AnApplicationInTheTrashLeavesItsLeftoversOffered)
{
    installApplication(QStringLiteral("~/.Trash/Gone.app"), QStringLiteral("com.gone.app"));
    // A link inside the home that leads back to the home itself, so anything under the home can be
    // reached a second time through it.
    tree.makeSymlink(QStringLiteral("~/.pnpm-store"), tree.home());
    tree.makeDirectory(scripts + QStringLiteral("com.gone.app"));
    // This container is named by identifier rather than UUID; it is judged by containerLeftovers
    // below, not by the extension scan.
    makeContainer(QStringLiteral("com.gone.app"), QStringLiteral("com.gone.app"));

    EXPECT_EQ(found(), QStringList{QStringLiteral("~/Library/Application Scripts: com.gone.app")});
    // The container side goes through containerLeftovers with the built-in rule flagged as the
    // dynamic container leftovers rule, because the extension scan reports only the scripts folder
    // here.
    const CategoryScanUpdate containers =
        containerLeftovers(test::builtInRule(&CleanRule::isDynamicContainerLeftoversRule), true);
    EXPECT_EQ(leafList(containers.items), QStringList{QStringLiteral("~/Library/Containers: com.gone.app")});
}

TEST_F(ExtensionLeftoversTest, ScriptFoldersWhoseContainersMayNotBeRead)
{
    tree.makeDirectory(scripts + uuidA);
    tree.makeDirectory(scripts + uuidB);
    tree.makeDirectory(scripts + QStringLiteral("com.gone.app"));
    makeContainer(uuidA, QStringLiteral("com.gone.one"));
    makeContainer(uuidB, QStringLiteral("com.gone.two"));
    // Faults are registered on the resolved path the fake file system sees, so the ~ form goes
    // through tree.logical first.
    const QString containers = tree.logical(QStringLiteral("~/Library/Containers"));
    const QString gone = QStringLiteral("~/Library/Application Scripts: com.gone.app");

    // One container's metadata is denied: that folder is passed over, the flag raised.
    tree.fileSystem()->failOperation(
        Operation::readFile, containers + QLatin1Char('/') + uuidB + QStringLiteral("/.com.apple.containermanagerd.metadata.plist"),
        EACCES);
    // uuidA stays offered and uuidB is passed over; com.gone.app is judged by name and does not
    // depend on any container.
    CategoryScanUpdate update = extensionLeftovers(true);
    EXPECT_TRUE(update.containerAccessDenied);
    EXPECT_EQ(leafList(update.items),
              (QStringList{QStringLiteral("~/Library/Application Scripts: ") + uuidA, gone}));

    // The containers folder is denied: every UUID-named folder is passed over.
    tree.fileSystem()->clearFaults();
    tree.fileSystem()->failOperation(Operation::listDirectory, containers, EACCES);
    update = extensionLeftovers(true);
    EXPECT_TRUE(update.containerAccessDenied);
    // With the containers folder unlistable, no UUID folder can be tied to an owner, so only the
    // identifier-named folder remains.
    EXPECT_EQ(leafList(update.items), QStringList{gone});

    // Any other failure to list it only passes them over.
    tree.fileSystem()->clearFaults();
    tree.fileSystem()->failOperation(Operation::listDirectory, containers, EIO);
    update = extensionLeftovers(true);
    // A permission error raises the flag; an I/O error hides the UUID folders just the same but
    // leaves the flag down.
    EXPECT_FALSE(update.containerAccessDenied);
    EXPECT_EQ(leafList(update.items), QStringList{gone});
}

TEST_F(ExtensionLeftoversTest, PlugInsAndServices)
{
    installApplication(QStringLiteral("/Applications/Acme Editor.app"), QStringLiteral("com.acme.editor"));
    const QString userPlugIns = QStringLiteral("~/Library/Internet Plug-Ins/");
    const QString plugIns = QStringLiteral("/Library/Internet Plug-Ins/");
    installApplication(userPlugIns + QStringLiteral("Gone.plugin"), QStringLiteral("com.gone.plugin"));
    // This plug-in's identifier extends the installed editor's identifier, so it counts as owned
    // and is not offered.
    installApplication(userPlugIns + QStringLiteral("Owned.plugin"), QStringLiteral("com.acme.editor.plugin"));
    tree.makeDirectory(userPlugIns + QStringLiteral("Acme Editor.webplugin")); // judged by its file name
    tree.makeDirectory(plugIns + QStringLiteral("Orphan.webplugin"));
    // Its identifier belongs to no installed application, but the bundle is signed by Apple, which
    // keeps it out of the list.
    installApplication(plugIns + QStringLiteral("Apple.plugin"), QStringLiteral("com.vendor.signed"));
    signedByApple(plugIns + QStringLiteral("Apple.plugin"));
    const QString services = QStringLiteral("~/Library/Services/");
    installApplication(services + QStringLiteral("Gone Tool.service"), QStringLiteral("com.gone.service"));
    tree.makeDirectory(services + QStringLiteral("Anonymous.workflow")); // no identifier: never offered
    // A system Services bundle whose identifier extends the installed editor's, so it is owned.
    installApplication(QStringLiteral("/Library/Services/Acme.service"), QStringLiteral("com.acme.editor.service"));

    const std::vector<CategoryItem> groups = extensionLeftovers(true).items;
    // Leaf names drop a Services bundle's .service extension but keep a plug-in's extension. The
    // /Library plug-in group comes before both home groups.
    EXPECT_EQ(leafList(groups), (QStringList{QStringLiteral("/Library/Internet Plug-Ins: Orphan.webplugin"),
                                             QStringLiteral("~/Library/Internet Plug-Ins: Gone.plugin"),
                                             QStringLiteral("~/Library/Services: Gone Tool")}));
    // groups.at(1) is the home plug-in group; a leaf's pathDescription keeps the full path,
    // extension included, even where its name drops it.
    const CategoryItem& plugIn = groups.at(1).children->front();
    EXPECT_EQ(plugIn.pathDescription, QStringLiteral("~/Library/Internet Plug-Ins/Gone.plugin"));
    EXPECT_EQ(plugIn.iconName, QStringLiteral("puzzlepiece.extension.fill"));
    EXPECT_EQ(plugIn.rule->note, QStringLiteral("Internet Plug-In"));
    const CategoryItem& service = groups.at(2).children->front();
    EXPECT_EQ(service.pathDescription, QStringLiteral("~/Library/Services/Gone Tool.service"));
    EXPECT_EQ(service.iconName, QStringLiteral("gearshape.2.fill"));
    EXPECT_EQ(service.rule->note, QStringLiteral("Service"));
}

TEST_F(ExtensionLeftoversTest, LoginItems)
{
    const QString agents = QStringLiteral("~/Library/LaunchAgents/");
    // The live agent's program exists on disk, so that agent is not offered.
    tree.makeFile(QStringLiteral("/opt/present/agent"), 1);
    makeLaunchAgent(agents + QStringLiteral("com.gone.agent.plist"),
                    agentWithProgram(QStringLiteral("com.gone.agent"), QStringLiteral("/opt/gone/agent")));
    makeLaunchAgent(agents + QStringLiteral("com.live.agent.plist"),
                    agentWithProgram(QStringLiteral("com.live.agent"), QStringLiteral("/opt/present/agent")));
    // The shell's -c text holds a space, so no single program path can be taken from it and the
    // agent is left alone.
    makeLaunchAgent(agents + QStringLiteral("com.gone.shell.plist"),
                    {{QStringLiteral("Label"), QStringLiteral("com.gone.shell")},
                     {QStringLiteral("ProgramArguments"),
                      QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                  QStringLiteral("/opt/gone/agent --daemon")}}});
    // An upper-case .PLIST extension still counts as a property list; the .txt file below is
    // ignored although its program is gone.
    makeLaunchAgent(agents + QStringLiteral("loud.PLIST"),
                    agentWithProgram(QStringLiteral("org.gone.loud"), QStringLiteral("/opt/gone/loud")));
    makeLaunchAgent(agents + QStringLiteral("not-a-list.txt"),
                    agentWithProgram(QStringLiteral("org.gone.text"), QStringLiteral("/opt/gone/text")));
    makeLaunchAgent(QStringLiteral("/Library/LaunchAgents/org.gone.system.plist"),
                    agentWithProgram(QStringLiteral("org.gone.system"), QStringLiteral("/opt/gone/system")));

    // Measured scan. Leaves are named by Label rather than file name, so loud.PLIST shows as
    // org.gone.loud.
    const std::vector<CategoryItem> groups = extensionLeftovers(false).items;
    EXPECT_EQ(leafList(groups), (QStringList{QStringLiteral("/Library/LaunchAgents: org.gone.system"),
                                             QStringLiteral("~/Library/LaunchAgents: com.gone.agent"),
                                             QStringLiteral("~/Library/LaunchAgents: org.gone.loud")}));
    const CategoryItem& agent = groups.at(1).children->front();
    EXPECT_EQ(agent.pathDescription, QStringLiteral("~/Library/LaunchAgents/com.gone.agent.plist"));
    // A login item is removed with the same DeleteDirectoryTree clean type used for folders,
    // although it is a single file.
    EXPECT_EQ(agent.rule->cleanType, CleanType(clean::DeleteDirectoryTree{}));
    EXPECT_EQ(agent.iconName, QStringLiteral("bolt.fill"));
    EXPECT_EQ(agent.rule->note, QStringLiteral("Login Item"));
    // Measured as the file it is.
    EXPECT_EQ(agent.sizeBytes, tree.allocatedBytes(agents + QStringLiteral("com.gone.agent.plist")));
    // The fake tree gives the property list a nonzero allocated size, so the equality above cannot
    // pass with both sides zero.
    EXPECT_GT(agent.sizeBytes, 0);
}

TEST_F(ExtensionLeftoversTest, SystemExtensions)
{
    installApplication(QStringLiteral("/Applications/Foo.app"), QStringLiteral("com.foo.app"));
    const QString folder = QStringLiteral("/Library/SystemExtensions/");
    // Extension folders exist for A, C and D only, so B's record points at nothing on disk.
    for (const QString& uniqueID : {uuidA, uuidC, uuidD})
        tree.makeFile(folder + uniqueID + QStringLiteral("/x.systemextension/Contents/MacOS/x"), 100);
    // ~/Documents exists, so the escape record's target is a real folder. That record must be
    // rejected because its unique identifier is not in UUID form, not because the path is missing.
    tree.makeDirectory(QStringLiteral("~/Documents"));
    signedByApple(folder + uuidD);
    // A is a gone extension and is offered. B has no folder, the escape record fails the UUID
    // check, C's identifier extends the installed com.foo.app, and D's folder is signed by Apple.
    writeSystemExtensionDatabase({
        systemExtensionRecord("AAAAAAAA-1111-2222-3333-444444444444", "com.gone.network"),
        systemExtensionRecord("BBBBBBBB-1111-2222-3333-444444444444", "com.gone.nofolder"),
        systemExtensionRecord("../../Users/tester/Documents", "com.gone.escape"),
        systemExtensionRecord("CCCCCCCC-1111-2222-3333-444444444444", "com.foo.app.filter"),
        systemExtensionRecord("DDDDDDDD-1111-2222-3333-444444444444", "com.gone.signed"),
    });
    const std::vector<CategoryItem> groups = extensionLeftovers(true).items;
    // ASSERT rather than EXPECT, because front() below must not run on an empty list.
    ASSERT_EQ(leafList(groups), QStringList{QStringLiteral("/Library/SystemExtensions: com.gone.network")});
    const CategoryItem& extension = groups.front().children->front();
    // The leaf is named by the extension's identifier but points at its UUID folder, with an
    // absolute path.
    EXPECT_EQ(extension.pathDescription, folder + uuidA);
    EXPECT_EQ(extension.rule->note, QStringLiteral("System Extension"));
    EXPECT_EQ(extension.pendingSizePaths, QStringList{folder + uuidA});

    // Denying the database read hides every system extension and raises the flag, giving no rows
    // but a denial.
    tree.fileSystem()->failOperation(Operation::readFile, folder + QStringLiteral("db.plist"), EACCES);
    const CategoryScanUpdate denied = extensionLeftovers(true);
    EXPECT_TRUE(denied.items.empty());
    EXPECT_TRUE(denied.containerAccessDenied);
}

TEST_F(ExtensionLeftoversTest, GroupsPerParentFolder)
{
    tree.makeFile(scripts + QStringLiteral("com.gone.small/a"), 1000);
    tree.makeFile(scripts + QStringLiteral("com.gone.large/a"), 90000);
    tree.makeFile(scripts + QStringLiteral("com.gone.medium/a"), 20000);
    installApplication(QStringLiteral("~/Library/Services/Gone.service"), QStringLiteral("com.gone.service"));
    makeLaunchAgent(QStringLiteral("~/Library/LaunchAgents/com.gone.agent.plist"),
                    agentWithProgram(QStringLiteral("com.gone.agent"), QStringLiteral("/opt/gone/agent")));

    // Deferred scan: sizes are left for later, so group and leaf size fields stay empty.
    const std::vector<CategoryItem> deferred = extensionLeftovers(true).items;
    EXPECT_EQ(rowNames(deferred), (QStringList{QStringLiteral("~/Library/Application Scripts"),
                                               QStringLiteral("~/Library/LaunchAgents"),
                                               QStringLiteral("~/Library/Services")}));
    const CategoryItem& scriptsGroup = deferred.front();
    // Alphabetical and size order agree here (large, medium, small), so this order holds in both
    // modes; DeferredLeavesKeepDiscoveryOrder separates the two.
    EXPECT_EQ(childNames(scriptsGroup), (QStringList{QStringLiteral("com.gone.large"), QStringLiteral("com.gone.medium"),
                                                     QStringLiteral("com.gone.small")}));
    // The group row is named and described by its parent folder, uses the Application Script icon,
    // colour and note, carries the dynamic extension leftovers rule flag, and belongs to
    // safe-cleanup mode.
    test::expectGroupRow(scriptsGroup, {QStringLiteral("~/Library/Application Scripts"),
                                        QStringLiteral("~/Library/Application Scripts"), QStringLiteral("scroll.fill"),
                                        NamedColor::pink, QStringLiteral("Application Script"),
                                        &CleanRule::isDynamicExtensionLeftoversRule, ScanMode::safeCleanup});
    // A deferred group has zero size and no size text, because none of its leaves is measured yet.
    EXPECT_EQ(scriptsGroup.sizeBytes, 0);
    EXPECT_EQ(scriptsGroup.sizeString, QString());
    const CategoryItem& leaf = scriptsGroup.children->front();
    EXPECT_EQ(leaf.pathDescription, QStringLiteral("~/Library/Application Scripts/com.gone.large"));
    EXPECT_EQ(leaf.rule->pathDescription, leaf.pathDescription);
    EXPECT_EQ(leaf.rule->cleanType, CleanType(clean::DeleteDirectoryTree{}));
    // Each leaf gets its own plain rule with a visible checkbox, so it can be selected and cleaned
    // apart from the group's dynamic rule.
    EXPECT_FALSE(leaf.rule->isDynamicExtensionLeftoversRule || leaf.rule->isCheckboxHidden);
    EXPECT_TRUE(leaf.isSelected);
    EXPECT_EQ(leaf.sizeString, QString());
    // pendingSizePaths holds the resolved path that will be measured later, not the ~ form shown
    // to the user.
    EXPECT_EQ(leaf.pendingSizePaths, QStringList{tree.logical(scripts + QStringLiteral("com.gone.large"))});

    // Measured scan of the same tree.
    const std::vector<CategoryItem> measured = extensionLeftovers(false).items;
    const CategoryItem& measuredScripts = measured.front();
    EXPECT_EQ(childNames(measuredScripts), (QStringList{QStringLiteral("com.gone.large"),
                                                        QStringLiteral("com.gone.medium"),
                                                        QStringLiteral("com.gone.small")}));
    qint64 sum = 0;
    for (const CategoryItem& child : *measuredScripts.children) {
        // Measured leaves keep no pending paths, since their sizes are already filled in.
        EXPECT_FALSE(child.pendingSizePaths.has_value());
        sum += child.sizeBytes;
    }
    EXPECT_EQ(measuredScripts.children->front().sizeBytes,
              tree.allocatedBytes(scripts + QStringLiteral("com.gone.large/a")));
    // The group's size is the sum of its leaves, and its text is formatByteCount of that sum.
    EXPECT_EQ(measuredScripts.sizeBytes, sum);
    EXPECT_EQ(measuredScripts.sizeString, formatByteCount(sum));
}

TEST_F(ExtensionLeftoversTest, DeferredLeavesKeepDiscoveryOrder)
{
    tree.makeFile(scripts + QStringLiteral("a.small/x"), 1000);
    tree.makeFile(scripts + QStringLiteral("b.large/x"), 90000);
    // Deferred leaves keep discovery order, a.small then b.large; measured leaves are ordered
    // largest first.
    EXPECT_EQ(childNames(extensionLeftovers(true).items.front()),
              (QStringList{QStringLiteral("a.small"), QStringLiteral("b.large")}));
    EXPECT_EQ(childNames(extensionLeftovers(false).items.front()),
              (QStringList{QStringLiteral("b.large"), QStringLiteral("a.small")}));
}

TEST_F(ExtensionLeftoversTest, PlacesThatMayNotBeListed)
{
    makeLaunchAgent(QStringLiteral("~/Library/LaunchAgents/com.gone.agent.plist"),
                    agentWithProgram(QStringLiteral("com.gone.agent"), QStringLiteral("/opt/gone/agent")));
    tree.makeDirectory(scripts + QStringLiteral("com.gone.app"));
    // Each of the seven places is denied in turn while the others stay readable.
    const QString places[] = {
        QStringLiteral("~/Library/Application Scripts"), QStringLiteral("~/Library/Internet Plug-Ins"),
        QStringLiteral("/Library/Internet Plug-Ins"),    QStringLiteral("~/Library/Services"),
        QStringLiteral("/Library/Services"),             QStringLiteral("~/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchAgents"),
    };
    for (const QString& place : places) {
        tree.fileSystem()->clearFaults();
        tree.fileSystem()->failOperation(Operation::listDirectory, tree.logical(place), EACCES);
        const CategoryScanUpdate update = extensionLeftovers(true);
        EXPECT_TRUE(update.containerAccessDenied) << place.toStdString();
        // The other places are still searched.
        EXPECT_EQ(leafList(update.items).size(), place.endsWith(QLatin1String("Scripts"))
                                                      || place == QLatin1String("~/Library/LaunchAgents")
                                                  ? 1
                                                  : 2)
            << place.toStdString();
    }

    // Nothing found, but denied: no rows, the flag raised.
    tree.fileSystem()->clearFaults();
    tree.fileSystem()->failOperation(Operation::listDirectory, tree.logical(QStringLiteral("~/Library")), EACCES, true);
    CategoryScanUpdate update = extensionLeftovers(true);
    // No leaf was set up under /Library, so once the home Library places fail nothing is found,
    // yet the denial is still reported.
    EXPECT_TRUE(update.items.empty());
    EXPECT_TRUE(update.containerAccessDenied);

    // Other failures raise nothing.
    tree.fileSystem()->clearFaults();
    tree.fileSystem()->failOperation(Operation::listDirectory, tree.logical(QStringLiteral("~/Library")), EIO, true);
    update = extensionLeftovers(true);
    EXPECT_TRUE(update.items.empty());
    // An I/O error gives the same empty result without raising the flag.
    EXPECT_FALSE(update.containerAccessDenied);
}

TEST_F(ExtensionLeftoversTest, BuildsSideBySide)
{
    installApplication(QStringLiteral("/Applications/Acme.app"), QStringLiteral("com.acme.app"));
    tree.makeFile(scripts + QStringLiteral("com.gone.app/a"), 1000);
    tree.makeDirectory(scripts + QStringLiteral("com.acme.app"));
    installApplication(QStringLiteral("/Library/Internet Plug-Ins/Gone.plugin"), QStringLiteral("com.gone.plugin"));
    makeLaunchAgent(QStringLiteral("~/Library/LaunchAgents/com.gone.agent.plist"),
                    agentWithProgram(QStringLiteral("com.gone.agent"), QStringLiteral("/opt/gone/agent")));
    // Each build takes the ownership indexes and the constant tables on first use, from its own thread.
    constexpr int builds = 4;
    // One slot per build; each task writes only its own index, so no two tasks touch the same
    // element.
    std::vector<CategoryScanUpdate> updates(builds);
    {
        // updates is read right after this block closes, so every task run on the group must have
        // finished by then.
        TaskGroup group;
        for (int i = 0; i < builds; ++i)
            group.run([&updates, i] { updates[i] = extensionLeftovers(false); });
    }
    // Reference result from a single build on this thread.
    const std::vector<CategoryItem> expected = extensionLeftovers(false).items;
    ASSERT_EQ(leafList(expected).size(), 3);
    for (const CategoryScanUpdate& update : updates) {
        ASSERT_EQ(update.items.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(test::withoutIds(update.items[i]), test::withoutIds(expected[i]));
    }
}

// A home folder that is the root itself: the user's and the system's Library folders are one, so
// every entry there is found twice.
TEST(ExtensionLeftoversAtRootHome, APathFoundTwiceIsOfferedOnce)
{
    // A tree whose home is "/", so ~/Library and /Library are the same folder.
    test::MacTree tree(QStringLiteral("/"));
    Services services = tree.services();
    services.clock = std::make_shared<ManualClock>();
    services.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/no-shell"));
    // Installs these services for the rest of the test, so the scan below reads this tree.
    const ScopedContext scope(std::move(services));
    tree.makeDirectory(QStringLiteral("/Library/Internet Plug-Ins/Orphan.webplugin"));
    tree.makeFileWithContents(QStringLiteral("/Library/LaunchAgents/com.gone.agent.plist"),
                              test::xmlPropertyList(agentWithProgram(QStringLiteral("com.gone.agent"),
                                                                      QStringLiteral("/opt/gone/agent"))));
    // Each entry is reached once as ~/Library and once as /Library, yet appears only once, in the
    // /Library form.
    EXPECT_EQ(leafList(extensionLeftovers(true).items),
              (QStringList{QStringLiteral("/Library/Internet Plug-Ins: Orphan.webplugin"),
                           QStringLiteral("/Library/LaunchAgents: com.gone.agent")}));
}

TEST(ExtensionLeftoversGrouping, ByParentFolderInFirstSeenOrder)
{
    const auto row = [](const char* path) {
        CategoryItem item;
        item.name = QString::fromUtf8(path);
        item.pathDescription = QString::fromUtf8(path);
        return item;
    };
    // Parents keep first-seen order (~/b before ~/a), rows keep input order within each parent,
    // and the parent is the path without its last component.
    const RowsByParentDirectory groups = groupItemsByParentDirectory(
        {row("~/b/x"), row("~/a/y"), row("~/b/z"), row("/Library/c/w"), row("~/a/v")});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, QStringLiteral("~/b"));
    EXPECT_EQ(rowNames(groups[0].second), (QStringList{QStringLiteral("~/b/x"), QStringLiteral("~/b/z")}));
    EXPECT_EQ(groups[1].first, QStringLiteral("~/a"));
    EXPECT_EQ(rowNames(groups[1].second), (QStringList{QStringLiteral("~/a/y"), QStringLiteral("~/a/v")}));
    // A path with a different root forms its own group rather than joining a home group.
    EXPECT_EQ(groups[2].first, QStringLiteral("/Library/c"));
}

} // namespace
} // namespace sw
