// A proof of presence belongs to the process that gave it: the daemon reads who sent each record
// (SCM_CREDENTIALS) and closes a connection on which another process speaks, however that process
// came by the descriptor; the proof ends when its process exits, whoever still holds the
// connection; and it serves nothing while its process is traced or lets others of its user in.
// The prover is an administrator who is not root, proven through the daemon's own check.

#include "HelperTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace sw::helper::test {
namespace {

using protocol::removePathRequest;

template <typename Condition>
bool eventually(Condition condition)
{
    for (int attempt = 0; attempt < 1000 && !condition(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

class HelperProofHolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        jail.buildSystemSkeleton();
        DaemonProcess::Options settings = DaemonProcess::jailedIn(jail, temp);
        settings.pamFolder = writePasswordCheck(temp / "check", {"nobody", colleague.name()});
        daemon.emplace(settings);
        makeFolders(temp / "handover");
        ::chmod((temp / "handover").c_str(), 0777);
    }

    // A client of the colleague's that passed the daemon's check on its connection.
    std::unique_ptr<ClientProcess> prover() const
    {
        auto client = std::make_unique<ClientProcess>(BuildArtifacts::client(), daemon->socketPath(), colleague.uid());
        if (!client->connected() || client->authenticate(std::string(testPassword)) != success())
            throw std::runtime_error("the prover did not pass the check: " + daemon->errors());
        return client;
    }

    // A client that holds no connection of its own but takes one from another process.
    std::unique_ptr<ClientProcess> holder(uid_t uid, std::vector<std::string> arguments) const
    {
        ClientProcess::Launch launch;
        launch.uid = uid;
        launch.arguments = std::move(arguments);
        auto client = std::make_unique<ClientProcess>(BuildArtifacts::client(), daemon->socketPath(), launch);
        if (!client->connected())
            throw std::runtime_error("the holder did not get the connection");
        return client;
    }

    std::string removal(const std::string& logical) const
    {
        jail.file(logical);
        return *protocol::encodeRequest(removePathRequest(logical));
    }

    TempFolder temp;
    JailTree jail{temp / "root"};
    // An administrator who is not root (nobody's group is the daemon's administrator group).
    TemporaryUser colleague{groupOfNobody()};
    std::optional<DaemonProcess> daemon;
};

// A request that another process sends over the proven connection gets no reply: the connection
// closes, for the prover too, and nothing is removed - whether that process is a child forked with
// the descriptor, a program executed with it, a process of another user it was handed to, or a
// process of the same user that copied it with pidfd_getfd.
TEST_F(HelperProofHolder, ARequestFromAnyOtherProcessThanTheProverClosesTheConnection)
{
    struct Case {
        const char* how;
        std::function<ClientProcess::Outcome(ClientProcess& prover, const std::string& record)> send;
    };
    const std::vector<Case> cases{
        {"a forked child on the inherited descriptor",
         [](ClientProcess& prover, const std::string& record) { return prover.sendFromForkedChild(record); }},
        {"a program executed with the descriptor",
         [](ClientProcess& prover, const std::string& record) { return prover.sendFromExecutedProgram(record); }},
        {"a process of nobody it was handed to with SCM_RIGHTS",
         [this](ClientProcess& prover, const std::string& record) {
             const std::string path = temp / "handover/socket";
             ::unlink(path.c_str());
             const auto other = holder(nobody, {"--receive", path});
             if (!prover.handOver(path))
                 return ClientProcess::Outcome{};
             return other->exchange(record);
         }},
        {"a process of the same user that copied it with pidfd_getfd",
         [this](ClientProcess& prover, const std::string& record) {
             // The copy needs a dumpable prover; it is non-dumpable again before the copy speaks.
             if (!prover.setDumpable(true))
                 return ClientProcess::Outcome{};
             const auto other = holder(colleague.uid(), {"--take", std::to_string(prover.pid()),
                                                         std::to_string(prover.connectionDescriptor())});
             if (!prover.setDumpable(false))
                 return ClientProcess::Outcome{};
             return other->exchange(record);
         }},
    };
    int victim = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string path = "/Users/tester/victim" + std::to_string(++victim);
        const auto proven = prover();
        const ClientProcess::Outcome outcome = c.send(*proven, removal(path));
        EXPECT_EQ(outcome.kind, ClientProcess::Outcome::closed) << describe(protocol::decodeReply(outcome.record));
        EXPECT_TRUE(jail.exists(path));
        EXPECT_TRUE(eventually([&] { return proven->closedConnections() == 1; }));
        EXPECT_EQ(proven->call(removePathRequest(path)), std::nullopt);
        EXPECT_TRUE(jail.exists(path));
    }
    // The prover's own requests are served as ever.
    const auto proven = prover();
    EXPECT_EQ(proven->exchange(removal("/Users/tester/own")).kind, ClientProcess::Outcome::reply);
    EXPECT_FALSE(jail.exists("/Users/tester/own"));
}

// The check's conversation is the connecting process's too: an answer another process sends
// (even the right one) ends the check and closes the connection, and nothing is proven.
TEST_F(HelperProofHolder, AnAnswerFromAnotherProcessEndsTheCheck)
{
    auto client = std::make_unique<ClientProcess>(BuildArtifacts::client(), daemon->socketPath(), colleague.uid());
    ASSERT_TRUE(client->connected());
    const ClientProcess::Outcome question = client->exchange(*protocol::encodeRequest(protocol::authenticateRequest()));
    ASSERT_EQ(question.kind, ClientProcess::Outcome::reply);
    ASSERT_TRUE(protocol::decodePrompt(question.record));
    const std::string answer = *protocol::encodeAnswer(protocol::Answer{std::string(testPassword)});
    EXPECT_EQ(client->sendFromForkedChild(answer).kind, ClientProcess::Outcome::closed);
    EXPECT_TRUE(eventually([&] { return client->closedConnections() == 1; }));
    EXPECT_EQ(client->call(removePathRequest("/Users/tester/victim")), std::nullopt);
}

// Once the proving process has exited, the daemon closes its connection by itself: a copy of the
// descriptor taken while it lived (here by root, whom nothing keeps out) serves nothing.
TEST_F(HelperProofHolder, TheProofEndsWhenTheProvingProcessExits)
{
    auto proven = prover();
    const auto copy = holder(0, {"--take", std::to_string(proven->pid()), std::to_string(proven->connectionDescriptor())});
    EXPECT_EQ(copy->closedConnections(), 0);
    proven.reset(); // ends the prover
    EXPECT_TRUE(eventually([&] { return copy->closedConnections() == 1; }));
    EXPECT_EQ(copy->exchange(removal("/Users/tester/victim")).kind, ClientProcess::Outcome::closed);
    EXPECT_TRUE(jail.exists("/Users/tester/victim"));
}

// A proof serves nothing while its process is traced (here the test attaches, as root may) or has
// been made dumpable again, so that other processes of its user could attach or read its memory:
// the request is refused with the reason and the proof is gone.
TEST_F(HelperProofHolder, ATracedOrDumpableProverIsRefused)
{
    const protocol::Reply exposed = failure(std::string(protocol::callerExposedText));
    struct Case {
        const char* how;
        std::function<bool(ClientProcess&)> expose;
    };
    const std::vector<Case> cases{
        {"traced", [](ClientProcess& client) { return ::ptrace(PTRACE_SEIZE, client.pid(), nullptr, nullptr) == 0; }},
        {"dumpable again", [](ClientProcess& client) { return client.setDumpable(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const auto proven = prover();
        ASSERT_TRUE(c.expose(*proven));
        jail.file("/Users/tester/victim");
        EXPECT_EQ(proven->call(removePathRequest("/Users/tester/victim")), exposed);
        EXPECT_TRUE(jail.exists("/Users/tester/victim"));
        EXPECT_EQ(proven->call(removePathRequest("/Users/tester/victim")),
                  failure(std::string(protocol::authenticationRequiredText)));
        EXPECT_TRUE(jail.exists("/Users/tester/victim"));
    }
    // Unexposed, the same requests are served.
    const auto proven = prover();
    EXPECT_EQ(proven->call(removePathRequest("/Users/tester/victim")), success());
}

} // namespace
} // namespace sw::helper::test
