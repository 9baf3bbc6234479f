/*
 * Tests containerLeftovers, which turns the folders under ~/Library/Containers into one group row
 * whose children are the containers judged to be left over. Each test builds a tree through the
 * fixture, sometimes writes a metadata property list into a container, runs the rule, and checks
 * which children are offered, their notes, order and sizes, and the containerAccessDenied flag.
 * Faults injected into the file system make one read or listing fail with a chosen errno. They
 * show that denied metadata empties the whole rule, that denied listings only raise the flag, and
 * that other errors are passed over.
 */
#include "rules/ContainerLeftovers.h"

#include "scan/ByteCountText.h"
#include "support/PlistWriter.h"
#include "support/RulesFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sw {
namespace {

using test::childNames;
using test::RulesTest;
using Operation = FaultInjectingFileSystem::Operation;

class ContainerLeftoversTest : public RulesTest {
protected:
    // The rule under test is the built-in rule picked out by its isDynamicContainerLeftoversRule
    // flag, so the scans here run the same rule the application ships.
    const CleanRule rule = test::builtInRule(&CleanRule::isDynamicContainerLeftoversRule);
    const QString containers = QStringLiteral("~/Library/Containers/");

    // With deferSizes true the children stay unmeasured: each carries its container in
    // pendingSizePaths, has an empty size string, and keeps listing order. With false they are
    // measured and sorted largest first.
    CategoryScanUpdate scan(bool deferSizes = false) const { return containerLeftovers(rule, deferSizes); }

    // The metadata file sits directly inside the container folder under a hidden name. The fault
    // at the denied-metadata test targets this same logical path, so it has to match the file the
    // rule reads.
    QString metadataPath(const char* container) const
    {
        return tree.logical(containers + QString::fromUtf8(container)
                            + QStringLiteral("/.com.apple.containermanagerd.metadata.plist"));
    }

    // Writes the bytes as given, so a case can hold an XML list, a binary list or bytes that are
    // no property list at all.
    void writeMetadata(const char* container, const QByteArray& contents) const
    {
        tree.makeFileWithContents(metadataPath(container), contents);
    }
};

TEST_F(ContainerLeftoversTest, OwnersComeFromTheMetadataElseTheFolderName)
{
    // Makes com.acme.foobar an installed identifier: a folder named after it and a folder whose
    // metadata names it are both kept.
    installApplication(QStringLiteral("/Applications/Foo Bar.app"), QStringLiteral("com.acme.foobar"));
    const QByteArray binaryMetadata =
        test::binaryPlist(QVariantMap{{QStringLiteral("MCMMetadataIdentifier"), QStringLiteral("org.binary.gone")}});
    // offered tells whether the folder shows up as a child. The metadata identifier wins over the
    // folder name ("com.acme.foobar.shadow" names a gone application, so it is offered).
    // Unparsable metadata, or metadata without the key, leaves the folder name to decide, so the
    // com.apple folders stay. For an empty or numeric identifier the org.* folder names would give
    // the same answer.
    const struct {
        const char* folder;
        std::optional<QByteArray> metadata;
        bool offered;
    } cases[] = {
        {"com.foo.gone", std::nullopt, true},                                           // judged by its name
        {"com.acme.foobar", std::nullopt, false},                                       // an installed identifier
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", test::xmlPropertyList({{"MCMMetadataIdentifier", "COM.APPLE.Notes"}}),
         false},                                                                         // Apple's, in any case
        {"renamed", test::xmlPropertyList({{"MCMMetadataIdentifier", "com.acme.foobar"}}), false},
        {"com.acme.foobar.shadow", test::xmlPropertyList({{"MCMMetadataIdentifier", "org.other.gone"}}), true},
        {"binary", binaryMetadata, true},
        {"com.apple.garbled", QByteArray("not a property list"), false},                // garbage: the name decides
        {"org.empty.id", test::xmlPropertyList({{"MCMMetadataIdentifier", ""}}), true},
        {"org.number.id", test::xmlPropertyList({{"MCMMetadataIdentifier", 7}}), true},
        {"com.apple.array", test::xmlPropertyList({{"Other", "com.gone.app"}}), false},
    };
    // Every case folder is created before the single scan; metadata is written only where a case
    // has some.
    for (const auto& c : cases) {
        tree.makeDirectory(containers + QString::fromUtf8(c.folder));
        if (c.metadata)
            writeMetadata(c.folder, *c.metadata);
    }
    // A plain file among the containers must not become a row: only folders are candidates.
    tree.makeFile(containers + QStringLiteral("org.loose.file"), 10);

    // Sizes are deferred because only the set of offered names matters here. All offered
    // containers come back as children of one group item.
    const CategoryScanUpdate update = scan(true);
    EXPECT_FALSE(update.containerAccessDenied);
    ASSERT_EQ(update.items.size(), 1u);
    const QStringList offered = childNames(update.items.front());
    for (const auto& c : cases)
        EXPECT_EQ(offered.contains(QString::fromUtf8(c.folder)), c.offered) << c.folder;
    EXPECT_FALSE(offered.contains(QStringLiteral("org.loose.file")));
}

TEST_F(ContainerLeftoversTest, RowsAndGroup)
{
    // Two shapes of container: one with a Data folder, described by what Data holds, and one
    // without, described by its own contents.
    tree.makeDirectory(containers + QStringLiteral("com.acme.notes/Data/Documents"));
    tree.makeFile(containers + QStringLiteral("com.foo.bar/Logs/run.log"), 100);
    const CategoryScanUpdate update = scan(true);
    ASSERT_EQ(update.items.size(), 1u);
    const CategoryItem& group = update.items.front();
    EXPECT_EQ(group.name, QStringLiteral("Container Leftovers"));
    EXPECT_EQ(group.pathDescription, QStringLiteral("~/Library/Containers"));
    EXPECT_EQ(group.iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(group.iconColor, NamedColor::pink);
    // The group itself cleans nothing and hides its checkbox; each child carries a
    // DeleteDirectoryTree rule for its own container path, with a visible checkbox.
    EXPECT_EQ(group.rule->cleanType, CleanType(clean::None{}));
    EXPECT_EQ(group.rule->note, QStringLiteral("Container Leftovers"));
    EXPECT_TRUE(group.rule->isDynamicContainerLeftoversRule && group.rule->isCheckboxHidden);
    EXPECT_TRUE(group.isSelected);
    ASSERT_EQ(childNames(group), (QStringList{QStringLiteral("com.acme.notes"), QStringLiteral("com.foo.bar")}));

    const CategoryItem& notes = group.children->front();
    EXPECT_EQ(notes.pathDescription, QStringLiteral("~/Library/Containers/com.acme.notes"));
    EXPECT_EQ(notes.rule->pathDescription, notes.pathDescription);
    EXPECT_EQ(notes.iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(notes.rule->cleanType, CleanType(clean::DeleteDirectoryTree{}));
    EXPECT_FALSE(notes.rule->isDynamicContainerLeftoversRule || notes.rule->isCheckboxHidden);
    EXPECT_TRUE(notes.isSelected);
    // The Data folder describes a container; without one, the container describes itself.
    EXPECT_EQ(notes.rule->note, QStringLiteral("Acme Notes · User Data"));
    EXPECT_EQ(group.children->back().rule->note, QStringLiteral("Foo Bar · Logs"));
    // Deferred sizing leaves the child's size to be measured later from its whole container
    // folder, so its size string is still empty.
    EXPECT_EQ(notes.pendingSizePaths, QStringList{tree.logical(containers + QStringLiteral("com.acme.notes"))});
    EXPECT_EQ(notes.sizeString, QString());
}

TEST_F(ContainerLeftoversTest, MeasuredLeavesComeLargestFirstAndDeferredOnesInListingOrder)
{
    tree.makeFile(containers + QStringLiteral("a.small/Data/x"), 1000);
    tree.makeFile(containers + QStringLiteral("b.large/Data/x"), 50000);
    tree.makeFile(containers + QStringLiteral("c.small/Data/x"), 1000);
    const QStringList listingOrder{QStringLiteral("a.small"), QStringLiteral("b.large"), QStringLiteral("c.small")};
    // Deferred: children stay in listing order, whatever their sizes.
    EXPECT_EQ(childNames(scan(true).items.front()), listingOrder);

    // Measured: b.large (50000 bytes) comes first; a.small and c.small tie at 1000 and keep their
    // listing order.
    const CategoryItem group = scan(false).items.front();
    EXPECT_EQ(childNames(group), (QStringList{QStringLiteral("b.large"), QStringLiteral("a.small"),
                                              QStringLiteral("c.small")}));
    // Sizes are allocated bytes on disk, not the 50000 and 1000 written, so the expectations read
    // them back from the tree.
    const qint64 large = tree.allocatedBytes(containers + QStringLiteral("b.large/Data/x"));
    const qint64 small = tree.allocatedBytes(containers + QStringLiteral("a.small/Data/x"));
    EXPECT_EQ(group.children->front().sizeBytes, large);
    EXPECT_FALSE(group.children->front().pendingSizePaths.has_value());
    // The group's size is the sum of its children: one large leaf plus two small ones.
    EXPECT_EQ(group.sizeBytes, large + 2 * small);
    EXPECT_EQ(group.sizeString, formatByteCount(group.sizeBytes));
}

// A live application whose folder a link reaches first, one level too deep to find it, still owns
// its container.
TEST_F(ContainerLeftoversTest, TheContainerOfAnApplicationBehindADeeperLinkIsNoLeftover)
{
    installApplication(QStringLiteral("~/Projects/a/b/c/d/Deep.app"), QStringLiteral("com.example.deep"));
    tree.makeSymlink(QStringLiteral("~/Work/current"), tree.home() + QStringLiteral("/Projects"));
    // Two containers named after their identifiers; only the one without an installed application
    // may be offered.
    makeContainer(QStringLiteral("com.example.deep"), QStringLiteral("com.example.deep"));
    makeContainer(QStringLiteral("com.example.gone"), QStringLiteral("com.example.gone"));

    // A measured scan this time.
    const CategoryScanUpdate update = scan();
    ASSERT_EQ(update.items.size(), 1u);
    EXPECT_EQ(childNames(update.items.front()), QStringList{QStringLiteral("com.example.gone")});
}

TEST_F(ContainerLeftoversTest, MetadataThatMayNotBeReadEmptiesTheWholeRule)
{
    for (const char* container : {"com.one.gone", "com.two.gone", "com.three.gone"})
        makeContainer(QString::fromUtf8(container), QStringLiteral("org.gone.") + QString::fromUtf8(container));
    const struct {
        int error;
        bool denied;
    } cases[] = {{EACCES, true}, {EPERM, true}, {EIO, false}, {ENOENT, false}};
    for (const auto& c : cases) {
        // Faults are cleared before each case, so only one errno is in force per scan.
        tree.fileSystem()->clearFaults();
        tree.fileSystem()->failOperation(Operation::readFile, metadataPath("com.two.gone"), c.error);
        const CategoryScanUpdate update = scan();
        EXPECT_EQ(update.containerAccessDenied, c.denied) << c.error;
        EXPECT_EQ(update.items.empty(), c.denied) << c.error;
        if (!c.denied) {
            EXPECT_EQ(childNames(update.items.front()).size(), 3) << c.error;
        }
    }
}

TEST_F(ContainerLeftoversTest, OtherPermissionErrorsOnlyRaiseTheFlag)
{
    tree.makeFile(containers + QStringLiteral("com.foo.bar/Data/Logs/x.log"), 10);
    tree.makeFile(containers + QStringLiteral("com.foo.bar/Caches/y"), 10);
    auto& fs = *tree.fileSystem();

    // The Data folder may not be listed: the container still has its row, but nobody has seen
    // what it holds, so it stays unticked and says so.
    fs.failOperation(Operation::listDirectory, tree.logical(containers + QStringLiteral("com.foo.bar/Data")), EACCES);
    CategoryScanUpdate update = scan();
    EXPECT_TRUE(update.containerAccessDenied);
    ASSERT_EQ(update.items.size(), 1u);
    // The unread container keeps a visible checkbox but starts unticked, with a note saying why.
    const CategoryItem& unread = update.items.front().children->front();
    EXPECT_EQ(unread.rule->note, QStringLiteral("Contents could not be read"));
    EXPECT_FALSE(unread.isSelected);
    EXPECT_FALSE(unread.rule->isCheckboxHidden);

    // A folder below the Data folder that may not be listed leaves the container unread too.
    fs.clearFaults();
    // Data itself lists; Logs one level down is denied, and that is enough to leave the whole
    // container unread and raise the flag.
    fs.failOperation(Operation::listDirectory, tree.logical(containers + QStringLiteral("com.foo.bar/Data/Logs")), EACCES);
    update = scan();
    EXPECT_TRUE(update.containerAccessDenied);
    ASSERT_EQ(update.items.size(), 1u);
    EXPECT_FALSE(update.items.front().children->front().isSelected);

    // A missing Data folder is no access problem: the container is described by itself.
    fs.clearFaults();
    // Faults are cleared first so the removal itself succeeds. Without Data the container is
    // described by its Caches folder.
    ASSERT_TRUE(fs.removeItem(tree.logical(containers + QStringLiteral("com.foo.bar/Data"))).ok());
    update = scan();
    EXPECT_FALSE(update.containerAccessDenied);
    ASSERT_EQ(update.items.size(), 1u);
    EXPECT_EQ(update.items.front().children->front().rule->note, QStringLiteral("Foo Bar · Cache"));
    EXPECT_TRUE(update.items.front().children->front().isSelected);

    // The containers folder itself: denied raises the flag, missing does not.
    fs.failOperation(Operation::listDirectory, tree.logical(QStringLiteral("~/Library/Containers")), EACCES);
    update = scan();
    EXPECT_TRUE(update.items.empty());
    EXPECT_TRUE(update.containerAccessDenied);
    fs.clearFaults();
    // A missing Containers folder is an empty result, not an access problem.
    ASSERT_TRUE(fs.removeItem(tree.logical(QStringLiteral("~/Library/Containers"))).ok());
    update = scan();
    EXPECT_TRUE(update.items.empty());
    EXPECT_FALSE(update.containerAccessDenied);
}

} // namespace
} // namespace sw
