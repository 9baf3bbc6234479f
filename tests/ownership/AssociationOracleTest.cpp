// The indexed association against the pairwise reference (PairwiseAssociation.h) on seeded random
// homes: names are built from small pools of identifiers, groups and names with every decoration
// the rules look at (prefixes, suffixes, runs inside longer names, extensions, letter case,
// Apple's prefixes, names too short to count, composed and decomposed accents), so that the
// entries hit every mode, the Apple rule and ties between applications.
#include "PairwiseAssociation.h"

#include "ownership/UninstallAssociation.h"
#include "platform/Paths.h"
#include "support/MacTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <set>

namespace sw {
namespace {

using test::MacTree;
using test::xmlPropertyList;

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds a list from literals, passing each one through u so that the accented entries are decoded
// the same way.
QStringList texts(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* text : list)
        result.append(u(text));
    return result;
}

// Pools the applications and the entries draw from; small, so that they meet often.
const QStringList vendors = texts({"com.acme", "com.Acme", "org.tools", "net.example", "com.apple", "io.x", "com"});
const QStringList slugs = texts({"notes", "Notes.Pro", "studio", "sync", "x", "mail", "helper", "café", "cafe\u0301", "a"});
// Lower-cased identifiers: specific ones, ones too short or too loose to claim more than
// themselves, Apple's, team-prefixed ones, odd dots.
const QStringList oddIdentifiers =
    texts({"com", "ab.c", "a.b", "x.y.z", ".notes.", "com.acme", "teamid1234.com.acme.notes", "abcdefghij.com.apple.shared",
           "com.apple.mail", "group.com.acme", "notes..pro", "café.app", "é.x", "com.acme.notes.helper", "sync"});
// Used for applications' groups, for exact-group entry names when the chosen application has no
// group, and by baseName and metadata.
const QStringList groupPool = texts({"group.com.acme.notes", "team123456.com.acme", "group.com.apple.notes",
                                     "abcdefghij.com.acme.shared", "group.io.x.sync"});
// Names as the application holds them (normalized) and as folders spell them.
const QStringList namePool = texts({"notes", "notespro", "studio", "acmestudio", "sync", "abc", "mail", "café",
                                    "cafe\u0301", "x", "helper"});
// Raw spellings, with spaces, hyphens, underscores, dots, capitals and a ".app" ending, of the
// names that namePool holds in reduced form.
const QStringList spelledNames = texts({"Notes", "Notes Pro", "notes-pro", "Acme_Studio", "Acme Studio", "Sync", "ABC",
                                        "A.B.C", "Mail", "Café", "Cafe\u0301", "X", "Helper", "Notes.Pro.app"});
// Prepended by decorated, so entries carry team, group and Apple prefixes in both letter cases.
const QStringList prefixes = texts({"TEAM123456.", "abcdefghij.", "x.", "group.", "com.apple.", "ABCDEFGHIJ.com.apple."});
// Appended by decorated; ".PLIST" and the lone "." give extension handling an upper-case extension
// and an empty one.
const QStringList suffixes = texts({".plist", ".savedState", ".helper", ".1", ".binarycookies", ".", ".x.y", ".PLIST"});

// Draws every choice from one mt19937 seeded by the test, so each seed rebuilds the same home on
// every run. makeApplications comes first because writeEntries picks owners from its result, and
// containers() is filled only by writeEntries.
class RandomHome {
public:
    explicit RandomHome(unsigned seed) : m_random(seed) {}

    // With 40 applications, index 9 can get "com.acme.notes2" (9 % 7 = 2) when the 40% chance
    // hits. Keeping the digit to 0..6 makes the same identifiers recur among applications, which
    // produces ties.
    std::vector<InstalledApplication> makeApplications(int count)
    {
        std::vector<InstalledApplication> applications;
        for (int index = 0; index < count; ++index) {
            InstalledApplication application;
            QString identifier = pick(vendors) + QLatin1Char('.') + pick(slugs);
            if (chance(40))
                identifier += QString::number(index % 7);
            // One application in twenty has no bundle identifier. It can still get the ".helper"
            // form below, because that step does not check for an identifier.
            if (!chance(5))
                application.bundleIdentifier = identifier;
            application.name = u("App %1").arg(index);
            if (application.bundleIdentifier)
                application.relatedIdentifiers.insert(fullLowercase(identifier));
            if (chance(30))
                application.relatedIdentifiers.insert(fullLowercase(identifier) + u(".helper"));
            // next(4) yields 0..3 extra identifiers and next(3) below yields 0..2 groups; they are
            // inserted into sets, so repeated picks collapse.
            for (int extra = int(next(4)); extra > 0; --extra)
                application.relatedIdentifiers.insert(pick(oddIdentifiers));
            for (int group = int(next(3)); group > 0; --group)
                application.applicationGroups.insert(chance(30) ? u("group.") + fullLowercase(identifier) : pick(groupPool));
            // The loop runs 1..3 times, but repeated picks collapse in the set, so an application
            // ends up with at least one matching name and at most three.
            for (int name = 1 + int(next(3)); name > 0; --name)
                application.matchingNames.insert(pick(namePool));
            // Index 3 becomes "/Applications/App3.app", "/Applications/Tools/App3.app", or either
            // form with a trailing "/".
            application.path = u("/Applications/%1App%2.app%3")
                                   .arg(chance(20) ? u("Tools/") : QString())
                                   .arg(index)
                                   .arg(chance(10) ? u("/") : QString());
            applications.push_back(std::move(application));
        }
        // One application at the root (no path to start from) and one at another's path.
        if (count >= 2) {
            // When count is 2, 2 % count is 0, so application 1 copies the "/" just given to
            // application 0. With 40 applications, application 1 shares application 2's path.
            applications[0].path = u("/");
            applications[1].path = applications[2 % count].path;
        }
        return applications;
    }

    // For each of count entries, picks a location and an application uniformly, derives a name,
    // makes the name unique within that location, then writes an agent plist, a container, a file
    // or a folder.
    void writeEntries(const MacTree& tree, const std::vector<InstalledApplication>& applications, int count)
    {
        const std::vector<UserDataLocation>& locations = userDataLocations();
        // One set of used names per location, so no entry is written twice into the same folder.
        std::vector<std::set<QString>> used(locations.size());
        for (int number = 0; number < count; ++number) {
            const std::size_t at = next(locations.size());
            const UserDataLocation& location = locations[at];
            const InstalledApplication& application = applications[next(applications.size())];
            QString name;
            if (location.holdsLaunchAgents && chance(40)) {
                // Named after nothing installed: only the program it starts can give it away.
                name = u("org.agent%1.plist").arg(number);
            } else if (location.mode == FileSystemScanner::AssociationMatchMode::exactApplicationGroup && chance(50)) {
                // The first group in the set's order, so the same application always yields the
                // same group name here.
                name = application.applicationGroups.empty() ? pick(groupPool) : *application.applicationGroups.begin();
            } else {
                name = decorated(baseName(application));
            }
            // Each retry appends to the name already extended: a taken "notes" becomes "notes.0",
            // and if that is taken too it becomes "notes.0.1".
            for (int again = 0; !used[at].insert(name).second; ++again)
                name += u(".%1").arg(again);
            const QString path = location.folder + QLatin1Char('/') + name;
            // This is an else-if chain, so a launch-agent folder entry that misses the 70% falls
            // through to the container and plain-entry cases.
            if (location.holdsLaunchAgents && chance(70)) {
                tree.makeFileWithContents(path, agentStarting(application));
            } else if (location.readsContainerMetadata) {
                tree.makeDirectory(path);
                // Seven in ten containers get a metadata file. Every container is recorded below,
                // with or without one.
                if (chance(70))
                    tree.makeFileWithContents(path + QLatin1Char('/') + u(containerMetadataFileName), metadata(application));
                // Stored in the tree's logical form, the same form in which the folders are
                // compared against reported paths further down.
                m_containers.push_back(tree.logical(path));
            } else if (chance(10)) {
                tree.makeFile(path);
            } else {
                tree.makeDirectory(path);
            }
        }
    }

    // Kept in creation order; the test takes front(), so at least one container must have been
    // written.
    const QStringList& containers() const { return m_containers; }

private:
    // The bound must be nonzero, since a zero would divide by zero; every caller passes a
    // non-empty size or a constant.
    std::size_t next(std::size_t bound) { return std::size_t(m_random() % bound); }
    // For example, chance(40) is true when the draw in 0..99 is below 40.
    bool chance(int percent) { return int(next(100)) < percent; }
    QString pick(const QStringList& pool) { return pool.at(qsizetype(next(std::size_t(pool.size())))); }

    // What an entry is named after: something of the application's, of the pools, or nothing.
    QString baseName(const InstalledApplication& application)
    {
        // Advances a random number of steps into the set. Callers check for an empty set first,
        // because a step into an empty set would have nothing to return.
        const auto member = [&](const TextSet& set) {
            auto it = set.begin();
            std::advance(it, next(set.size()));
            return *it;
        };
        // next(9) yields 0..8, so the default case is taken only for 8 and gives a name that
        // nothing should claim.
        switch (next(9)) {
        case 0:
            // Falls back to a fixed placeholder for an application without an identifier.
            return application.bundleIdentifier.value_or(u("no.identifier"));
        case 1:
            return application.relatedIdentifiers.empty() ? pick(oddIdentifiers) : member(application.relatedIdentifiers);
        case 2:
            return application.applicationGroups.empty() ? pick(groupPool) : member(application.applicationGroups);
        case 3:
            return pick(spelledNames);
        case 4:
            return pick(oddIdentifiers);
        case 5:
            return pick(groupPool);
        case 6:
            return application.matchingNames.empty() ? pick(namePool) : member(application.matchingNames);
        case 7:
            // A fixed trio of names, drawn equally often.
            return pick(texts({"Setapp", "com.setapp.DesktopClient", "com.setapp.agent"}));
        default:
            return u("noise%1").arg(next(1000));
        }
    }

    // Each step is independent and they apply in order. For example, "notes" can become "NOTES",
    // then "group.NOTES", then "group.NOTES.plist". A prefix added after upper-casing keeps its
    // own case.
    QString decorated(QString name)
    {
        if (chance(25))
            name = name.toUpper();
        if (chance(30))
            name = pick(prefixes) + name;
        if (chance(35))
            name += pick(suffixes);
        if (chance(10))
            name = pick(texts({"a.", "com.acme.", "z."})) + name + pick(texts({".z", ".cache", ".notes"}));
        if (chance(3))
            name = QLatin1Char('.') + name;
        return name;
    }

    // Builds the agent's program in seven shapes around the application's path: the path itself, a
    // tool inside its bundle, a quoted shell command, a subfolder outside Contents, a sibling that
    // only shares a prefix ("App3.app2/tool"), an unrelated program, and the path placed after
    // another prefix.
    QByteArray agentStarting(const InstalledApplication& application)
    {
        QString base = application.path;
        // Half the time a trailing "/" is kept, so "2/tool" can also yield "App3.app/2/tool".
        if (chance(50) && base.endsWith(QLatin1Char('/')))
            base.chop(1);
        QString program;
        switch (next(7)) {
        case 0:
            program = base;
            break;
        case 1:
            program = base + u("/Contents/MacOS/tool");
            break;
        case 2:
            program = u("exec '") + base + u("/Contents/Resources/helper' --now");
            break;
        case 3:
            program = base + u("/sub/tool");
            break;
        case 4:
            program = base + u("2/tool");
            break;
        case 5:
            program = u("/usr/bin/true");
            break;
        default:
            program = u("//x/Contents/y") + base;
            break;
        }
        // Half the agents name the program directly; the other half hand it to /bin/sh -c as a
        // command string.
        if (chance(50))
            return xmlPropertyList({{u("Label"), u("agent")}, {u("Program"), program}});
        return xmlPropertyList({{u("Label"), u("agent")}, {u("ProgramArguments"), QStringList{u("/bin/sh"), u("-c"), program}}});
    }

    // Returns unparsable bytes, an empty identifier, a decorated unrelated identifier, or (two
    // cases in five) the application's own identifier, falling back to a pool group when it has
    // none.
    QByteArray metadata(const InstalledApplication& application)
    {
        switch (next(5)) {
        case 0:
            return "not a property list";
        case 1:
            return xmlPropertyList({{u("MCMMetadataIdentifier"), QString()}});
        case 2:
            return xmlPropertyList({{u("MCMMetadataIdentifier"), decorated(pick(oddIdentifiers))}});
        default:
            return xmlPropertyList({{u("MCMMetadataIdentifier"), application.bundleIdentifier.value_or(pick(groupPool))}});
        }
    }

    std::mt19937 m_random;
    QStringList m_containers;
};

// For each of three seeds, the test builds 40 applications and 3000 entries and denies one
// container's metadata. It then compares the indexed association with the pairwise reference,
// first as a whole and then path by path, and checks that the reference reached each outcome often
// enough for the comparison to mean something.
TEST(AssociationOracleTest, RandomHomesGetTheOwnersOfThePairwiseRule)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        MacTree tree;
        test::TreeContext scope{tree};
        RandomHome home(seed);
        const std::vector<InstalledApplication> applications = home.makeApplications(40);
        home.writeEntries(tree, applications, 3000);
        // One container whose metadata may not be read.
        const QString denied = home.containers().front() + QLatin1Char('/') + u(containerMetadataFileName);
        // Reading this metadata file fails with EACCES, and the accessDenied flags below must
        // agree.
        tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::readFile, denied, EACCES);

        const test::PairwiseAssociation reference = test::pairwiseAssociation(applications);
        const UserDataAssociation association = associateUserData(applications);
        // The whole-map comparison catches any difference; the two loops below then name each
        // missing path and each extra one.
        EXPECT_EQ(association.accessDenied, reference.association.accessDenied) << "seed " << seed;
        EXPECT_EQ(association.relatedPaths, reference.association.relatedPaths) << "seed " << seed;
        // Reports paths the reference gives to an owner that the indexed association does not.
        for (const auto& [owner, paths] : reference.association.relatedPaths) {
            const auto found = association.relatedPaths.find(owner);
            for (const QString& path : paths)
                EXPECT_TRUE(found != association.relatedPaths.end() && found->second.count(path))
                    << "seed " << seed << ": " << path.toStdString() << " belongs to " << owner.toStdString();
        }
        // Reports paths the indexed association gives to an owner that the reference does not.
        for (const auto& [owner, paths] : association.relatedPaths) {
            const auto expected = reference.association.relatedPaths.find(owner);
            for (const QString& path : paths)
                EXPECT_TRUE(expected != reference.association.relatedPaths.end() && expected->second.count(path))
                    << "seed " << seed << ": " << path.toStdString() << " given to " << owner.toStdString();
        }

        // The table reaches every outcome: owned, nobody's, contested, kept from an application
        // that is not Apple's, owned through a launch agent's program, and owned in every folder.
        EXPECT_TRUE(reference.association.accessDenied);
        // Lower bounds per seed, so a home that happens to avoid an outcome fails here instead of
        // passing unexamined.
        EXPECT_GT(reference.claimedOnce, 300) << "seed " << seed;
        EXPECT_GT(reference.unclaimed, 300) << "seed " << seed;
        EXPECT_GT(reference.contested, 30) << "seed " << seed;
        EXPECT_GT(reference.keptFromNonApple, 10) << "seed " << seed;
        EXPECT_GT(reference.byLaunchAgentOnly, 5) << "seed " << seed;
        // Each location needs an owned path directly inside its folder; a path with a further "/"
        // after the folder prefix does not count.
        for (const UserDataLocation& location : userDataLocations()) {
            const QString folder = tree.logical(location.folder) + QLatin1Char('/');
            bool owned = false;
            for (const auto& [owner, paths] : reference.association.relatedPaths)
                owned = owned || std::any_of(paths.begin(), paths.end(), [&](const QString& path) {
                    return path.startsWith(folder) && !path.mid(folder.size()).contains(QLatin1Char('/'));
                });
            EXPECT_TRUE(owned) << "seed " << seed << ": nothing owned in " << location.folder.toStdString();
        }
    }
}

} // namespace
} // namespace sw
