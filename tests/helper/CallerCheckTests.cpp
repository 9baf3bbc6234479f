// Only the signed application run by root or an administrator is served: every other caller is
// cut off before anything it sent is read, so it never gets a reply and nothing it asked for
// happens.

#include "HelperTestSupport.h"

#include "helper/PeerVerifier.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace sw::helper::test {
namespace {

using protocol::removePathRequest;

ClientRequirement buildRequirement()
{
    std::string error;
    const std::optional<SigningKey> key = SigningKey::load(BuildArtifacts::signingKey(), error);
    if (!key)
        throw std::runtime_error(error);
    return ClientRequirement{std::string(applicationIdentifier), BuildArtifacts::teamIdentifier(), key->publicKey()};
}

// What `client`, run as `uid`, gets for a removal of the victim: served (and the victim is gone)
// or cut off without a reply (and the victim is still there). A caller other than root passes the
// password check first, where it gets that far.
void expectRemovalOutcome(ClientProcess& client, const JailTree& jail, const DaemonProcess& daemon, bool served,
                          uid_t uid)
{
    if (uid != 0)
        client.authenticate(std::string(testPassword));
    const ClientProcess::Outcome outcome = client.exchange(*protocol::encodeRequest(removePathRequest("/Users/tester/victim")));
    if (served) {
        ASSERT_EQ(outcome.kind, ClientProcess::Outcome::reply) << daemon.errors();
        EXPECT_EQ(protocol::decodeReply(outcome.record), success());
        EXPECT_FALSE(jail.exists("/Users/tester/victim"));
    } else {
        EXPECT_EQ(outcome.kind, ClientProcess::Outcome::closed);
        EXPECT_TRUE(jail.exists("/Users/tester/victim"));
    }
}

class HelperCallerCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        jail.buildSystemSkeleton();
        jail.file("/Users/tester/victim");
        DaemonProcess::Options options = DaemonProcess::jailedIn(jail, temp);
        daemon.emplace(options);
    }

    // What one client gets for a removal of the victim: served (and the victim is gone) or cut
    // off without a reply (and the victim is still there).
    void expectOutcome(const std::string& executable, bool served, uid_t uid = 0, bool traced = false)
    {
        jail.file("/Users/tester/victim");
        ClientProcess client(executable, daemon->socketPath(), uid, traced);
        ASSERT_TRUE(client.connected());
        expectRemovalOutcome(client, jail, *daemon, served, uid);
    }

    TempFolder temp;
    JailTree jail{temp / "root"};
    ClientVariants variants{temp.path()};
    std::optional<DaemonProcess> daemon;
};

TEST_F(HelperCallerCheck, OnlyTheSignedApplicationIsServed)
{
    const std::vector<std::pair<std::string, std::string>> refused{
        {"no record", variants.unsignedClient},
        {"another team's key and team", variants.otherTeam},
        {"the team's key, another team", variants.otherTeamSameKey},
        {"the team's key, another identifier", variants.otherIdentifier},
        {"the right names, another key", variants.foreignKey},
        {"changed after signing", variants.tampered},
    };
    for (const auto& [what, executable] : refused) {
        SCOPED_TRACE(what);
        expectOutcome(executable, false);
    }
    SCOPED_TRACE("genuine");
    expectOutcome(variants.genuine, true);
}

// The fixture's daemon counts nobody's group as an administrator group.
TEST_F(HelperCallerCheck, ApplicationRunByAnAdministratorWhoIsNotRootIsServed)
{
    expectOutcome(variants.genuine, true, nobody);
    expectOutcome(variants.unsignedClient, false, nobody);
}

TEST_F(HelperCallerCheck, TracedApplicationIsCutOff)
{
    expectOutcome(variants.genuine, false, 0, true);
}

// Who is served, by the system's user and group databases: root and the members of the
// administrator groups the daemon was given. Users made for the test: one whose primary group is
// the administrator group, one who belongs to it as a supplementary group, one outside it.
class HelperAdministratorRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        jail.buildSystemSkeleton();
        DaemonProcess::Options options = DaemonProcess::jailedIn(jail, temp);
        options.administratorGroups = administrators.name();
        options.pamFolder = writePasswordCheck(temp / "check",
                                               {byPrimaryGroup.name(), bySupplementaryGroup.name(), outsider.name(), "nobody"});
        daemon.emplace(options);
    }

    // Sends a removal of the victim from `executable` run as `uid`: served (the victim is gone)
    // or cut off without a reply (the victim is still there).
    void expectOutcome(const std::string& executable, uid_t uid, bool served, std::vector<std::string> environment = {})
    {
        jail.file("/Users/tester/victim");
        ClientProcess client(executable, daemon->socketPath(), ClientProcess::Launch{uid, false, 1, std::move(environment)});
        ASSERT_TRUE(client.connected());
        expectRemovalOutcome(client, jail, *daemon, served, uid);
    }

    // What an administrator's program gets without the password: the request is answered with
    // the demand for it, and nothing is removed.
    void expectProofDemanded(std::vector<std::string> environment = {})
    {
        jail.file("/Users/tester/victim");
        ClientProcess client(variants.genuine, daemon->socketPath(),
                             ClientProcess::Launch{byPrimaryGroup.uid(), false, 1, std::move(environment)});
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.call(removePathRequest("/Users/tester/victim")),
                  failure(std::string(protocol::authenticationRequiredText)));
        EXPECT_EQ(client.call(protocol::movePathRequest("/Users/tester/victim", "/Users/tester/.Trash/victim")),
                  failure(std::string(protocol::authenticationRequiredText)));
        EXPECT_EQ(client.call(protocol::eraseDiagnosticLogsRequest()),
                  failure(std::string(protocol::authenticationRequiredText)));
        EXPECT_TRUE(jail.exists("/Users/tester/victim"));
    }

    // A library for LD_PRELOAD and the file it leaves behind when it ran inside the program.
    std::pair<std::string, std::string> preloadedLibrary()
    {
        const std::string library = temp / "preloaded.so";
        copyFile(BuildArtifacts::preloadLibrary(), library, 0755);
        const std::string marks = temp / "marks";
        makeFolders(marks);
        if (::chmod(marks.c_str(), 0777) != 0)
            throw std::runtime_error("chmod " + marks);
        return {library, marks + "/loaded"};
    }

    TempFolder temp;
    JailTree jail{temp / "root"};
    ClientVariants variants{temp.path()};
    TemporaryGroup administrators;
    TemporaryUser byPrimaryGroup{administrators.name()};
    TemporaryUser bySupplementaryGroup{{}, administrators.name()};
    TemporaryUser outsider;
    std::optional<DaemonProcess> daemon;
};

TEST_F(HelperAdministratorRule, ServesRootAndTheAdministratorGroupsOnly)
{
    struct Case {
        const char* who;
        uid_t uid;
        std::string executable;
        bool served;
    };
    const std::vector<Case> cases{
        {"root", 0, variants.genuine, true},
        {"administrator by primary group", byPrimaryGroup.uid(), variants.genuine, true},
        {"administrator by supplementary group", bySupplementaryGroup.uid(), variants.genuine, true},
        {"a user outside the groups", outsider.uid(), variants.genuine, false},
        {"nobody, outside the groups here", nobody, variants.genuine, false},
        {"a user the user database does not know", 2147000123, variants.genuine, false},
        // The code identity is checked as well: an administrator's other programs are not served.
        {"administrator with an unsigned program", byPrimaryGroup.uid(), variants.unsignedClient, false},
        {"root with an unsigned program", 0, variants.unsignedClient, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        expectOutcome(c.executable, c.uid, c.served);
    }
}

// A user who may run the application can load code into it; the signed program is no boundary
// against that, the user is.
TEST_F(HelperAdministratorRule, LibraryPreloadedIntoTheApplicationByAnOutsiderIsCutOff)
{
    const auto [library, mark] = preloadedLibrary();
    expectOutcome(variants.genuine, outsider.uid(), false, {"LD_PRELOAD=" + library, "SW_PRELOAD_MARK=" + mark});
    EXPECT_TRUE(entryExists(mark)) << "the library did not run inside the application";
}

// Any program of an administrator's account - the signed application itself, or code loaded into
// it - is served only after the person typed the password into the daemon's check.
TEST_F(HelperAdministratorRule, AnAdministratorsProgramGetsNothingWithoutThePassword)
{
    {
        SCOPED_TRACE("the signed application");
        expectProofDemanded();
    }
    SCOPED_TRACE("a library preloaded into it");
    const auto [library, mark] = preloadedLibrary();
    expectProofDemanded({"LD_PRELOAD=" + library, "SW_PRELOAD_MARK=" + mark});
    EXPECT_TRUE(entryExists(mark)) << "the library did not run inside the application";
}

// A connection made by another program that then becomes the application, while that program's
// child writes on the shared connection. Several attempts: the timing differs from one to the next.
TEST_F(HelperAdministratorRule, ConnectionSharedWithTheApplicationByAnOutsiderIsCutOff)
{
    const std::string record = *protocol::encodeRequest(removePathRequest("/Users/tester/victim"));
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        jail.file("/Users/tester/victim");
        EXPECT_EQ(sendThroughSharedConnection(variants.genuine, daemon->socketPath(), outsider.uid(), record), 'C');
        EXPECT_TRUE(jail.exists("/Users/tester/victim"));
    }
}

// The check itself, on connections the test accepts, with both ways of pinning the caller.
TEST(HelperPeerVerifier, NamesWhyACallerIsRefused)
{
    TempFolder temp;
    ClientVariants variants(temp.path());
    const ClientRequirement requirement = buildRequirement();
    const std::string socketPath = temp / "check.sock";
    const int listening = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 8), 0);

    const std::vector<std::pair<std::string, std::string>> cases{
        {variants.genuine, ""},
        {variants.unsignedClient, "no code-identity record"},
        {variants.otherTeam, "record names another team"},
        {variants.otherTeamSameKey, "record names another team"},
        {variants.otherIdentifier, "record names another identifier"},
        {variants.foreignKey, "record not signed by the team's key"},
        {variants.tampered, "executable changed after signing"},
    };
    for (const PeerPinning pinning : {PeerPinning::peerPidfd, PeerPinning::startTime}) {
        for (const auto& [executable, reason] : cases) {
            SCOPED_TRACE(executable);
            ClientProcess client(executable, socketPath);
            ASSERT_TRUE(client.connected());
            const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            ASSERT_GE(connection, 0);
            const PeerVerdict verdict = isValidClient(connection, requirement, pinning);
            EXPECT_EQ(verdict.accepted, reason.empty());
            EXPECT_EQ(verdict.reason, reason);
            EXPECT_GT(verdict.pid, 0);
            ::close(connection);
        }
    }
    ::close(listening);
}

} // namespace
} // namespace sw::helper::test
