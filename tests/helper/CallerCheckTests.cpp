// Only the signed application is served: every other caller is cut off before anything it sent
// is read, so it never gets a reply and nothing it asked for happens.

#include "HelperTestSupport.h"

#include "helper/PeerVerifier.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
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

class HelperCallerCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        jail.buildSystemSkeleton();
        jail.file("/Users/tester/victim");
        DaemonProcess::Options options;
        options.root = jail.root();
        options.socketPath = temp / "helper.sock";
        daemon.emplace(options);
    }

    // What one client gets for a removal of the victim: served (and the victim is gone) or cut
    // off without a reply (and the victim is still there).
    void expectOutcome(const std::string& executable, bool served, uid_t uid = 0, bool traced = false)
    {
        jail.file("/Users/tester/victim");
        ClientProcess client(executable, daemon->socketPath(), uid, traced);
        ASSERT_TRUE(client.connected());
        const auto record = protocol::encodeRequest(removePathRequest("/Users/tester/victim"));
        const ClientProcess::Outcome outcome = client.exchange(*record);
        if (served) {
            ASSERT_EQ(outcome.kind, ClientProcess::Outcome::reply) << daemon->errors();
            EXPECT_EQ(protocol::decodeReply(outcome.record), success());
            EXPECT_FALSE(jail.exists("/Users/tester/victim"));
        } else {
            EXPECT_EQ(outcome.kind, ClientProcess::Outcome::closed);
            EXPECT_TRUE(jail.exists("/Users/tester/victim"));
        }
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

TEST_F(HelperCallerCheck, ApplicationRunByAnOrdinaryUserIsServed)
{
    expectOutcome(variants.genuine, true, nobody);
    expectOutcome(variants.unsignedClient, false, nobody);
}

TEST_F(HelperCallerCheck, TracedApplicationIsCutOff)
{
    expectOutcome(variants.genuine, false, 0, true);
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
