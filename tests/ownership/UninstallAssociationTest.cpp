/*
 * Tests how associateUserData gives user-data entries to installed applications. Hand-built
 * InstalledApplication records are run against a fake MacTree file system, and each entry of the
 * entryCases table must land with exactly its listed owner or with none, matching what
 * test::pairwiseAssociation gives. Further tests change the list of applications and inject
 * file-system faults: only EACCES and EPERM may set accessDenied, and entries that can still be
 * read are still associated. The last tests call launchAgentReferencesApplication and
 * isSetappSupportPath directly. Each test builds its folders before calling associateUserData,
 * because the association reads the tree exposed by the TreeContext in force.
 */
#include "ownership/UninstallAssociation.h"

#include "PairwiseAssociation.h"

#include "platform/Paths.h"
#include "support/MacTree.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace sw {
namespace {

using test::MacTree;
using test::xmlPropertyList;
using Operation = FaultInjectingFileSystem::Operation;

// An application as the association sees it, built by hand: identifiers and groups lower-cased.
InstalledApplication application(const char* path, const char* bundleIdentifier, TextSet identifiers,
                                  TextSet names, TextSet groups = {})
{
    InstalledApplication app;
    app.path = QString::fromUtf8(path);
    // The name is the last path component without its last four characters, the ".app" suffix:
    // "/Applications/Sketch Viewer.app" gives "Sketch Viewer". Every path passed here must
    // therefore end in ".app".
    app.name = lastPathComponent(app.path).chopped(4);
    // A null bundleIdentifier leaves the field empty, which is how an application without an
    // identifier is represented.
    if (bundleIdentifier)
        app.bundleIdentifier = QString::fromUtf8(bundleIdentifier);
    // Nothing here lower-cases the sets, so the entries in fixtureApplications are written in
    // lower case by hand.
    app.relatedIdentifiers = std::move(identifiers);
    app.matchingNames = std::move(names);
    app.applicationGroups = std::move(groups);
    return app;
}

// These owner paths must equal the path fields in fixtureApplications character for character,
// because relatedPaths is keyed by the application path and the tests look owners up with these
// strings.
const QString notebook = QStringLiteral("/Applications/Notebook.app");
const QString sketcher = QStringLiteral("/Applications/Sketcher.app");
const QString viewer = QStringLiteral("/Applications/Sketch Viewer.app");
const QString comm = QStringLiteral("/Applications/Comm.app");
const QString mailer = QStringLiteral("/Applications/Mailer.app");
const QString pages = QStringLiteral("/Applications/Pages.app");
const QString setapp = QStringLiteral("/Applications/Setapp/Setapp.app");

std::vector<InstalledApplication> fixtureApplications()
{
    return {
        application("/Applications/Notebook.app", "com.example.Notebook", {"com.example.notebook"},
                    {"notebook", "notebookpro"}, {"group.com.example.notebook"}),
        application("/Applications/Sketcher.app", "com.acme.Sketcher", {"com.acme.sketcher"},
                    {"sketcher", "acmestudio"}, {"team123456.com.acme"}),
        application("/Applications/Sketch Viewer.app", "com.acme.viewer", {"com.acme.viewer"},
                    {"sketchviewer", "acmestudio"}),
        // An identifier too short to claim anything but its exact name.
        application("/Applications/Comm.app", "com", {"com"}, {"comm"}),
        // Signed under an Apple identifier, but not an Apple application.
        application("/Applications/Mailer.app", "com.evil.mailer", {"com.evil.mailer", "com.apple.mail"}, {"mailer"}),
        application("/Applications/Pages.app", "com.apple.iWork.Pages", {"com.apple.iwork.pages"}, {"pages"}),
        application("/Applications/Setapp/Setapp.app", "com.setapp.DesktopClient", {"com.setapp.desktopclient"},
                    {"setapp"}),
    };
}

// Two container folder names. makeEveryEntry writes metadata naming com.example.Notebook only into
// randomContainer, so that folder is associated through its metadata. bareContainer has no
// metadata file and stays unowned. Both strings must match the Containers rows of entryCases.
const QString randomContainer = QStringLiteral("5A1C0DE0-0000-4000-8000-00000000000A");
const QString bareContainer = QStringLiteral("5A1C0DE0-0000-4000-8000-00000000000B");

// One entry of a user-data folder and the application it must go to (empty: none).
struct EntryCase {
    // path is in the form the MacTree accepts, with "~" for the home folder, and tree.logical
    // resolves it. owner is an application path or empty. why is printed only when the check
    // fails.
    const char* path;
    QString owner;
    const char* why;
};

// The owner column is what EveryEntryGoesToItsOneOwnerOrToNone demands, and the why column names
// the rule each row exercises. makeEveryEntry creates every path listed here, so a new row needs
// no other setup unless it depends on file contents.
const EntryCase entryCases[] = {
    {"~/Library/Application Support/com.example.Notebook", notebook, "identifier, any letter case"},
    {"~/Library/Application Support/Notebook Pro", notebook, "normalized name"},
    {"~/Library/Application Support/ABCDE12345.com.example.notebook", notebook, "suffix"},
    {"~/Library/Application Support/Acme Studio", {}, "two applications claim it"},
    {"~/Library/Application Support/.Notebook", {}, "dot-entry"},
    {"~/Library/Application Support/Setapp", {}, "the Setapp host's folder"},
    {"~/Library/Application Support/Unrelated", {}, "nobody's"},
    {"~/Library/Caches/notebook", notebook, "name in Caches"},
    {"~/Library/Caches/group.com.example.notebook.cache", notebook, "containment"},
    {"~/Library/Caches/com.setapp.DesktopClient", setapp, "not a Setapp host path"},
    {"~/Library/Logs/Notebook", notebook, "name in Logs"},
    {"~/Library/Preferences/com.example.Notebook.plist", notebook, "name without extension"},
    {"~/Library/Preferences/com.example.Notebook.LSSharedFileList.plist", notebook, "prefix"},
    {"~/Library/Preferences/Notebook.plist", {}, "no name matching in Preferences"},
    {"~/Library/Preferences/com.example.other.plist", {}, "\"com\" is not specific"},
    {"~/Library/Preferences/com.plist", comm, "exact match keeps every identifier"},
    {"~/Library/Preferences/com.apple.mail.plist", {}, "Apple's file, non-Apple claimant"},
    {"~/Library/Preferences/ByHost/com.example.Notebook.0A1B2C3D.plist", notebook, "prefix in ByHost"},
    {"~/Library/Saved Application State/com.example.Notebook.savedState", notebook, "saved state"},
    {"~/Library/WebKit/com.example.Notebook", notebook, "WebKit"},
    {"~/Library/HTTPStorages/com.example.Notebook", notebook, "HTTPStorages"},
    {"~/Library/Cookies/com.example.Notebook.binarycookies", notebook, "Cookies"},
    {"~/Library/Containers/com.example.Notebook", notebook, "container by folder name"},
    {"~/Library/Containers/5A1C0DE0-0000-4000-8000-00000000000A", notebook, "container by metadata"},
    {"~/Library/Containers/5A1C0DE0-0000-4000-8000-00000000000B", {}, "container without metadata"},
    {"~/Library/Containers/com.example.Notebook.Helper", {}, "another identifier, not cut at its last dot"},
    {"~/Library/Containers/com.apple.mail", {}, "Apple's container, non-Apple claimant"},
    {"~/Library/Containers/com.apple.iWork.Pages", pages, "Apple's container, Apple's application"},
    {"~/Library/Group Containers/group.com.example.notebook", notebook, "application group"},
    {"~/Library/Group Containers/team123456.com.acme", sketcher, "team group"},
    {"~/Library/Group Containers/TEAM123456.com.acme.shared", {}, "a sibling group, not cut at its last dot"},
    {"~/Library/Application Scripts/com.example.Notebook", notebook, "scripts"},
    {"~/Library/Services/Notebook.workflow", notebook, "service by name"},
    {"~/Library/Internet Plug-Ins/NotebookPro.plugin", notebook, "plug-in by name"},
    {"~/Library/LaunchAgents/com.example.Notebook.updater.plist", notebook, "agent by identifier"},
    {"~/Library/LaunchAgents/org.unrelated.agent.plist", notebook, "agent by its program arguments"},
    {"~/Library/LaunchAgents/agent-without-suffix", {}, "not a .plist: identifier tests only"},
    {"~/Library/LaunchAgents/com.setapp.DesktopClient.Agent.plist", {}, "the Setapp host's agent"},
    {"/Library/LaunchAgents/net.other.plist", sketcher, "system-wide agent by its program"},
};

// Builds a launchd property list with a fixed Label plus one program key. The key is either
// "Program", holding a single path, or "ProgramArguments", holding a list.
// launchAgentReferencesApplication looks inside these keys for an application path.
QVariantMap agentStarting(const QString& key, const QVariant& program)
{
    return {{QStringLiteral("Label"), QStringLiteral("some.label")}, {key, program}};
}

class UninstallAssociationTest : public ::testing::Test {
protected:
    // tree holds the fake file system. It must stay declared before scope, because members are
    // built in declaration order and scope needs tree to exist.
    MacTree tree;
    // For the fixture's lifetime, the association code sees this tree as its file system.
    test::TreeContext scope{tree};

    // Writes values as an XML property list at path, replacing any file already there.
    void writeAgent(const QString& path, const QVariantMap& values) const
    {
        tree.makeFileWithContents(path, xmlPropertyList(values));
    }

    // Creates every entryCases path as a directory, then adds the few entries that need real
    // contents: one container metadata file and three agent property lists.
    void makeEveryEntry() const
    {
        for (const EntryCase& entry : entryCases)
            tree.makeDirectory(QString::fromUtf8(entry.path));
        // The metadata goes inside randomContainer only. Its MCMMetadataIdentifier is the only
        // link between that folder name and Notebook.
        const QString containers = QStringLiteral("~/Library/Containers/");
        tree.makeFileWithContents(containers + randomContainer + QLatin1Char('/') + QString::fromUtf8(containerMetadataFileName),
                                  xmlPropertyList({{QStringLiteral("MCMMetadataIdentifier"), QStringLiteral("com.example.Notebook")}}));
        // Launch agents are files; their directories made above are replaced.
        for (const char* agent : {"~/Library/LaunchAgents/org.unrelated.agent.plist", "~/Library/LaunchAgents/agent-without-suffix",
                                  "/Library/LaunchAgents/net.other.plist"})
            QDir(tree.hostPath(QString::fromUtf8(agent))).removeRecursively();
        // The first argument is a path inside Notebook.app. Both agents below that use this list
        // therefore reference Notebook, but only the ".plist" one is expected to be associated
        // with it.
        const QVariantList arguments{QStringLiteral("/Applications/Notebook.app/Contents/MacOS/Notebook"),
                                     QStringLiteral("--agent")};
        writeAgent(QStringLiteral("~/Library/LaunchAgents/org.unrelated.agent.plist"),
                   agentStarting(QStringLiteral("ProgramArguments"), arguments));
        writeAgent(QStringLiteral("~/Library/LaunchAgents/agent-without-suffix"),
                   agentStarting(QStringLiteral("ProgramArguments"), arguments));
        // This agent lies outside the home folder and uses the single Program key, pointing into
        // Sketcher.app, so it is expected to go to Sketcher.
        writeAgent(QStringLiteral("/Library/LaunchAgents/net.other.plist"),
                   agentStarting(QStringLiteral("Program"), QStringLiteral("/Applications/Sketcher.app/Contents/Resources/helper")));
    }
};

// Checks the full table in three ways. Whole sets are compared per owner, unexpected owners are
// rejected, and each entry is looked up on its own so a failure names the entry's path and rule.
TEST_F(UninstallAssociationTest, EveryEntryGoesToItsOneOwnerOrToNone)
{
    makeEveryEntry();
    const UserDataAssociation association = associateUserData(fixtureApplications());
    EXPECT_FALSE(association.accessDenied);

    // Rows with an empty owner add nothing here. An unowned entry is caught only if it turns up in
    // some owner's set.
    std::map<QString, TextSet> expected;
    for (const EntryCase& entry : entryCases) {
        if (!entry.owner.isEmpty())
            expected[entry.owner].insert(tree.logical(QString::fromUtf8(entry.path)));
    }
    // Whole sets: nothing given to the wrong application, nothing extra.
    for (const auto& [owner, paths] : expected)
        EXPECT_EQ(association.relatedPaths.count(owner) ? association.relatedPaths.at(owner) : TextSet{}, paths) << owner.toStdString();
    // This is the reverse check: any owner that received paths but has no expected set fails here.
    for (const auto& [owner, paths] : association.relatedPaths)
        EXPECT_TRUE(expected.count(owner)) << owner.toStdString() << " got " << paths.begin()->toStdString();
    // find_if stops at the first holder. A path given to two owners is already caught by the
    // whole-set comparison above.
    for (const EntryCase& entry : entryCases) {
        const QString path = tree.logical(QString::fromUtf8(entry.path));
        const auto holder = std::find_if(association.relatedPaths.begin(), association.relatedPaths.end(),
                                         [&](const auto& pair) { return pair.second.count(path) > 0; });
        const QString got = holder == association.relatedPaths.end() ? QString() : holder->first;
        EXPECT_EQ(got, entry.owner) << entry.path << " (" << entry.why << ")";
    }
    // The pairwise rule gives the same.
    EXPECT_EQ(association.relatedPaths, test::pairwiseAssociation(fixtureApplications()).association.relatedPaths);
}

// Runs the association on different application lists over the same two folders. The owner depends
// on which applications are given, not only on what is on disk.
TEST_F(UninstallAssociationTest, TheApplicationsGivenDecideTheOwner)
{
    tree.makeDirectory(QStringLiteral("~/Library/Application Support/Acme Studio"));
    tree.makeDirectory(QStringLiteral("~/Library/Group Containers/group.com.example.notebook"));
    const std::vector<InstalledApplication> everyone = fixtureApplications();
    const QString studio = tree.logical(QStringLiteral("~/Library/Application Support/Acme Studio"));
    const QString group = tree.logical(QStringLiteral("~/Library/Group Containers/group.com.example.notebook"));

    // Claimed by two applications: nobody's; with one of them alone: that one's.
    EXPECT_TRUE(associateUserData(everyone).relatedPaths.count(sketcher) == 0);
    // everyone[1] is Sketcher. Given alone, it is the only claimant of "acmestudio", so the Acme
    // Studio folder becomes its own.
    EXPECT_EQ(associateUserData({everyone[1]}).relatedPaths.at(sketcher), TextSet{studio});

    // Without signing information an application has no groups, so its group container stays.
    InstalledApplication withoutSigning = everyone[0];
    // With no applicationGroups, Notebook keeps its identifiers and names, but none of them claims
    // the group container. The expected result is an empty relatedPaths.
    withoutSigning.applicationGroups.clear();
    EXPECT_TRUE(associateUserData({withoutSigning}).relatedPaths.empty());
    // The unchanged Notebook claims the group container through "group.com.example.notebook" and
    // gets only that folder, not Acme Studio.
    EXPECT_EQ(associateUserData({everyone[0]}).relatedPaths.at(notebook), TextSet{group});

    // No applications, no folders: nothing, and no flag.
    EXPECT_TRUE(associateUserData({}).relatedPaths.empty());
    // From here the association sees a new, empty tree through emptyScope. An empty Library gives
    // no paths, and because no read failed, accessDenied stays false.
    MacTree empty;
    test::TreeContext emptyScope{empty};
    const UserDataAssociation nothing = associateUserData(everyone);
    EXPECT_TRUE(nothing.relatedPaths.empty());
    EXPECT_FALSE(nothing.accessDenied);
}

// Each case injects one errno on one file-system operation, then reruns the full association.
TEST_F(UninstallAssociationTest, OnlyPermissionErrorsRaiseTheFlag)
{
    // These are three Notebook folders, each reached differently. The Caches folder is found by
    // listing Caches, the Logs folder is never made to fail, and the container has a metadata file
    // that is read.
    tree.makeDirectory(QStringLiteral("~/Library/Caches/com.example.Notebook"));
    tree.makeDirectory(QStringLiteral("~/Library/Logs/com.example.Notebook"));
    tree.makeDirectory(QStringLiteral("~/Library/Containers/com.example.Notebook"));
    const QString caches = tree.logical(QStringLiteral("~/Library/Caches"));
    const QString metadata = tree.logical(QStringLiteral("~/Library/Containers/com.example.Notebook/")
                                          + QString::fromUtf8(containerMetadataFileName));
    // Permission errors (EACCES, EPERM) on a listing or a read must set accessDenied. Other errors
    // (EIO on a listing, ENOENT on a read) must not.
    const struct {
        Operation operation;
        QString path;
        int error;
        bool flag;
    } cases[] = {
        {Operation::listDirectory, caches, EACCES, true},
        {Operation::listDirectory, caches, EPERM, true},
        {Operation::listDirectory, caches, EIO, false},
        {Operation::readFile, metadata, EACCES, true},
        {Operation::readFile, metadata, EPERM, true},
        {Operation::readFile, metadata, ENOENT, false},
    };
    for (const auto& c : cases) {
        // Faults are cleared first so that the previous case's fault does not carry over into this
        // run.
        tree.fileSystem()->clearFaults();
        tree.fileSystem()->failOperation(c.operation, c.path, c.error);
        const UserDataAssociation association = associateUserData(fixtureApplications());
        EXPECT_EQ(association.accessDenied, c.flag) << c.path.toStdString() << " errno " << c.error;
        // What could still be read is still associated: the logs always, the container by its name.
        const TextSet& found = association.relatedPaths.at(notebook);
        EXPECT_EQ(found.count(tree.logical(QStringLiteral("~/Library/Logs/com.example.Notebook"))), 1u);
        EXPECT_EQ(found.count(tree.logical(QStringLiteral("~/Library/Containers/com.example.Notebook"))), 1u);
        // A failed Caches listing hides the Notebook folder inside it. When the fault is on the
        // metadata read instead, the Caches folder is still found.
        EXPECT_EQ(found.count(caches + QStringLiteral("/com.example.Notebook")), c.operation == Operation::readFile ? 1u : 0u);
    }
}

TEST_F(UninstallAssociationTest, LaunchAgentReferences)
{
    // One agent file is rewritten for each case, so every case reads only its own contents.
    const QString agent = QStringLiteral("/Library/LaunchAgents/a.plist");
    // In order, the cases are: the bundle path itself; a path inside the bundle, checked against
    // an application path with a trailing slash; a shell command string quoting a path inside the
    // bundle; "Notebook.app2", which shares a prefix but not a path component; a path without
    // ".app"; an argument list holding a number; and "/" as the application path, which must not
    // match every program.
    const struct {
        QVariantMap values;
        const char* applicationPath;
        bool references;
    } cases[] = {
        {agentStarting(QStringLiteral("Program"), notebook), "/Applications/Notebook.app", true},
        {agentStarting(QStringLiteral("Program"), notebook + QStringLiteral("/Contents/MacOS/x")), "/Applications/Notebook.app/", true},
        {agentStarting(QStringLiteral("ProgramArguments"),
                       QVariantList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                    QStringLiteral("exec '/Applications/Notebook.app/Contents/MacOS/x'")}),
         "/Applications/Notebook.app", true},
        {agentStarting(QStringLiteral("Program"), QStringLiteral("/Applications/Notebook.app2/x")), "/Applications/Notebook.app", false},
        {agentStarting(QStringLiteral("Program"), QStringLiteral("/Applications/Notebook")), "/Applications/Notebook.app", false},
        // A list holding anything but texts is no argument list.
        {agentStarting(QStringLiteral("ProgramArguments"), QVariantList{notebook, 3}), "/Applications/Notebook.app", false},
        {agentStarting(QStringLiteral("Program"), QStringLiteral("/usr/bin/true")), "/", false},
    };
    for (const auto& c : cases) {
        tree.makeFileWithContents(agent, xmlPropertyList(c.values));
        EXPECT_EQ(launchAgentReferencesApplication(agent, QString::fromUtf8(c.applicationPath)), c.references)
            << c.applicationPath << " " << c.values.firstKey().toStdString();
    }
    // With a ".txt" name the same matching contents give false, so the file name decides whether
    // the agent is read at all.
    tree.makeFileWithContents(QStringLiteral("/Library/LaunchAgents/a.txt"),
                              xmlPropertyList(agentStarting(QStringLiteral("Program"), notebook)));
    EXPECT_FALSE(launchAgentReferencesApplication(QStringLiteral("/Library/LaunchAgents/a.txt"), notebook));
    // An upper-case ".PLIST" is accepted, so the extension is compared regardless of letter case.
    tree.makeFileWithContents(QStringLiteral("/Library/LaunchAgents/b.PLIST"),
                              xmlPropertyList(agentStarting(QStringLiteral("Program"), notebook)));
    EXPECT_TRUE(launchAgentReferencesApplication(QStringLiteral("/Library/LaunchAgents/b.PLIST"), notebook));
    // Contents that do not parse give false rather than an error.
    tree.makeFileWithContents(QStringLiteral("/Library/LaunchAgents/broken.plist"), "not a plist");
    EXPECT_FALSE(launchAgentReferencesApplication(QStringLiteral("/Library/LaunchAgents/broken.plist"), notebook));
    // A list as shipped whose DOCTYPE continues on a second line: the system loads it, and its
    // programs count.
    tree.makeFileWithContents(QStringLiteral("/Library/LaunchDaemons/c.plist"),
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \\\n"
                              " \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                              "<plist version=\"1.0\"><dict><key>ProgramArguments</key><array>"
                              "<string>/Applications/Notebook.app/Contents/MacOS/helper</string></array></dict></plist>\n");
    // The program path is inside Notebook.app, so once the list is parsed despite its broken
    // DOCTYPE line, it counts as a reference.
    EXPECT_TRUE(launchAgentReferencesApplication(QStringLiteral("/Library/LaunchDaemons/c.plist"), notebook));
}

// Host paths are the host application, its Application Support folder and its container, with
// folder names matched in any letter case.
TEST(SetappSupportPathTest, HostPathsInAnyLetterCase)
{
    EXPECT_TRUE(isSetappSupportPath(QStringLiteral("/Applications/Setapp/Setapp.app")));
    // "APPLICATION SUPPORT" in capitals is still recognized.
    EXPECT_TRUE(isSetappSupportPath(QStringLiteral("/Users/a/Library/APPLICATION SUPPORT/Setapp/x")));
    EXPECT_TRUE(isSetappSupportPath(QStringLiteral("/Users/a/Library/Containers/com.setapp.DesktopClient")));
    // Another application installed inside the host's folder is not a host path.
    EXPECT_FALSE(isSetappSupportPath(QStringLiteral("/Applications/Setapp/TablePlus.app")));
    // The host's Caches folder is not a host path, which is why the Caches row in entryCases goes
    // to the host application.
    EXPECT_FALSE(isSetappSupportPath(QStringLiteral("/Users/a/Library/Caches/com.setapp.DesktopClient")));
}

} // namespace
} // namespace sw
