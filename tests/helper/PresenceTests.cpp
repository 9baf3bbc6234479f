// The password check the daemon makes itself before it serves a caller other than root: the
// conversation relayed over the connection, what a wrong answer costs, and how long and where a
// passed check counts. The daemon's check is real PAM (pam_pwdfile with a password file and a
// configuration folder of the test's own); nobody stands for an administrator.

#include "HelperTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include <time.h>

namespace sw::helper::test {
namespace {

using protocol::removePathRequest;
using Clock = std::chrono::steady_clock;

const protocol::Reply required = failure(std::string(protocol::authenticationRequiredText));
const protocol::Reply refused = failure(std::string(protocol::authenticationFailedText));

// How many lines `path` holds (0 when it does not exist).
long linesIn(const std::string& path)
{
    const std::string text = readFile(path);
    return long(std::count(text.begin(), text.end(), '\n'));
}

template <typename Condition>
bool eventually(Condition condition)
{
    for (int attempt = 0; attempt < 3000 && !condition(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

class HelperPresence : public ::testing::Test {
protected:
    void SetUp() override
    {
        jail.buildSystemSkeleton();
        for (const char* name : {"/Users/tester/one", "/Users/tester/two", "/Users/tester/three"})
            jail.file(name);
    }

    DaemonProcess::Options options() const { return DaemonProcess::jailedIn(jail, temp); }

    std::unique_ptr<ClientProcess> administrator(const DaemonProcess& daemon) const
    {
        auto client = std::make_unique<ClientProcess>(BuildArtifacts::client(), daemon.socketPath(), nobody);
        if (!client->connected())
            throw std::runtime_error("the client did not connect");
        return client;
    }

    TempFolder temp;
    JailTree jail{temp / "root"};
};

TEST_F(HelperPresence, TheRightPasswordThroughTheRelayedConversationServesTheConnection)
{
    DaemonProcess daemon(options());
    const auto client = administrator(daemon);
    EXPECT_EQ(client->call(removePathRequest("/Users/tester/one")), required);
    EXPECT_TRUE(jail.exists("/Users/tester/one"));

    std::vector<protocol::Prompt> prompts;
    EXPECT_EQ(client->authenticate(std::string(testPassword), &prompts), success()) << daemon.errors();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].style, protocol::PromptStyle::hiddenQuestion);
    EXPECT_FALSE(prompts[0].text.empty());

    EXPECT_EQ(client->call(removePathRequest("/Users/tester/one")), success());
    EXPECT_EQ(client->call(removePathRequest("/Users/tester/two")), success());
    EXPECT_FALSE(jail.exists("/Users/tester/one"));
    EXPECT_FALSE(jail.exists("/Users/tester/two"));
}

// After each failure the next check comes only after the delay; each leaves the connection without
// a proof; the third (a cancel counts as one) is answered and the connection closed.
TEST_F(HelperPresence, WrongAnswersAreSlowAndTheThirdClosesTheConnection)
{
    DaemonProcess daemon(options());
    const auto client = administrator(daemon);
    const std::vector<std::optional<std::string>> answers{"wrong horse", std::nullopt, ""};
    std::optional<Clock::time_point> previousAsked;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE("failure " + std::to_string(i + 1));
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(client->authenticate(answers[i]), refused);
        // The previous check failed after it was asked for; this one began 2 s after that failure.
        if (previousAsked) {
            EXPECT_GE(Clock::now() - *previousAsked, std::chrono::seconds(2));
        }
        previousAsked = asked;
        if (i + 1 < answers.size()) {
            EXPECT_EQ(client->call(removePathRequest("/Users/tester/one")), required);
            EXPECT_EQ(client->closedConnections(), 0);
        }
    }
    EXPECT_TRUE(eventually([&] { return client->closedConnections() == 1; }));
    EXPECT_TRUE(jail.exists("/Users/tester/one"));
}

// Asking again puts the proof at stake: a failed check leaves the connection without the proof
// an earlier check gave it.
TEST_F(HelperPresence, AFailedCheckEndsTheProofAnEarlierCheckGave)
{
    DaemonProcess daemon(options());
    const auto client = administrator(daemon);
    EXPECT_EQ(client->authenticate(std::string(testPassword)), success());
    EXPECT_EQ(client->authenticate(std::string("wrong horse")), refused);
    EXPECT_EQ(client->call(removePathRequest("/Users/tester/one")), required);
    EXPECT_TRUE(jail.exists("/Users/tester/one"));
}

// PAM takes a password as a C string of at most PAM_MAX_RESP_SIZE bytes: an answer with a NUL byte
// (whose cut-off head would be checked in its place) or a longer one fails the check.
TEST_F(HelperPresence, AnAnswerPamCannotTakeWholeFailsTheCheck)
{
    DaemonProcess daemon(options());
    const auto client = administrator(daemon);
    const std::string password(testPassword);
    const std::vector<std::pair<const char*, std::string>> answers{
        {"a NUL after the password", password + std::string(1, '\0') + "tail"},
        {"longer than PAM takes", password + std::string(600, 'x')},
    };
    for (const auto& [what, answer] : answers) {
        SCOPED_TRACE(what);
        EXPECT_EQ(client->authenticate(answer), refused);
        EXPECT_EQ(client->call(removePathRequest("/Users/tester/one")), required);
        EXPECT_EQ(client->closedConnections(), 0);
    }
    EXPECT_TRUE(jail.exists("/Users/tester/one"));
}

// A caller that sends request after request and never takes a reply cannot hold its connection
// open past the daemon's send timeout (ten seconds): the connection is closed.
TEST_F(HelperPresence, ACallerThatNeverReadsItsRepliesIsClosed)
{
    DaemonProcess daemon(options());
    const auto client = administrator(daemon);
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(client->flood(*protocol::encodeRequest(removePathRequest("/Users/tester/one"))).kind,
              ClientProcess::Outcome::closed);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(40));
    EXPECT_TRUE(jail.exists("/Users/tester/one"));
}

// A proof serves only the connection it was given on, and only for its lifetime (shortened here;
// the daemon's own is five minutes).
TEST_F(HelperPresence, AProofLivesOnItsConnectionForItsLifetimeOnly)
{
    DaemonProcess::Options settings = options();
    settings.proofLifetimeMilliseconds = 3000;
    DaemonProcess daemon(settings);
    const auto first = administrator(daemon);
    EXPECT_EQ(first->authenticate(std::string(testPassword)), success());
    EXPECT_EQ(first->call(removePathRequest("/Users/tester/one")), success());

    const auto second = administrator(daemon);
    EXPECT_EQ(second->call(removePathRequest("/Users/tester/two")), required);

    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_EQ(first->call(removePathRequest("/Users/tester/two")), required);
    EXPECT_TRUE(jail.exists("/Users/tester/two"));
    EXPECT_EQ(first->authenticate(std::string(testPassword)), success());
    EXPECT_EQ(first->call(removePathRequest("/Users/tester/two")), success());
}

// A person who has not answered yet holds up nobody else: another administrator passes the check
// and is served, and root is served, while the first conversation waits (its time is long here,
// so a daemon that made the others wait would never answer them within the test's bound).
TEST_F(HelperPresence, AConversationLeftWaitingDelaysNoOtherConnection)
{
    DaemonProcess::Options settings = options();
    settings.conversationTimeoutMilliseconds = 10 * 60 * 1000;
    DaemonProcess daemon(settings);
    const auto waiting = administrator(daemon);
    const ClientProcess::Outcome question = waiting->exchange(*protocol::encodeRequest(protocol::authenticateRequest()));
    ASSERT_EQ(question.kind, ClientProcess::Outcome::reply);
    ASSERT_TRUE(protocol::decodePrompt(question.record));

    const auto other = administrator(daemon);
    EXPECT_EQ(other->callWithProof(removePathRequest("/Users/tester/one")), success());
    ClientProcess root(BuildArtifacts::client(), daemon.socketPath());
    EXPECT_EQ(root.call(removePathRequest("/Users/tester/two")), success());

    const ClientProcess::Outcome answered =
        waiting->exchange(*protocol::encodeAnswer(protocol::Answer{std::string(testPassword)}));
    ASSERT_EQ(answered.kind, ClientProcess::Outcome::reply);
    EXPECT_EQ(protocol::decodeReply(answered.record), success());
    EXPECT_EQ(waiting->call(removePathRequest("/Users/tester/three")), success());
}

// The conversation has a time of its own: an answer after it is too late, however right.
TEST_F(HelperPresence, AnAnswerAfterTheConversationsTimeIsRefused)
{
    DaemonProcess::Options settings = options();
    settings.conversationTimeoutMilliseconds = 200;
    DaemonProcess daemon(settings);
    const auto client = administrator(daemon);
    const ClientProcess::Outcome question = client->exchange(*protocol::encodeRequest(protocol::authenticateRequest()));
    ASSERT_EQ(question.kind, ClientProcess::Outcome::reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const ClientProcess::Outcome late = client->exchange(*protocol::encodeAnswer(protocol::Answer{std::string(testPassword)}));
    ASSERT_EQ(late.kind, ClientProcess::Outcome::reply);
    EXPECT_EQ(protocol::decodeReply(late.record), refused);
    EXPECT_TRUE(jail.exists("/Users/tester/one"));
}

// Something other than an answer while the check waits for one is malformed input: the
// connection closes and the check does not pass.
TEST_F(HelperPresence, ARequestInsteadOfAnAnswerClosesTheConnection)
{
    DaemonProcess daemon(options());
    const auto client = administrator(daemon);
    ASSERT_EQ(client->exchange(*protocol::encodeRequest(protocol::authenticateRequest())).kind,
              ClientProcess::Outcome::reply);
    EXPECT_EQ(client->exchange(*protocol::encodeRequest(removePathRequest("/Users/tester/one"))).kind,
              ClientProcess::Outcome::closed);
    EXPECT_TRUE(jail.exists("/Users/tester/one"));
}

// Root is served without the check; its check passes at once when it asks all the same.
TEST_F(HelperPresence, RootNeedsNoPassword)
{
    DaemonProcess daemon(options());
    ClientProcess root(BuildArtifacts::client(), daemon.socketPath());
    std::vector<protocol::Prompt> prompts;
    EXPECT_EQ(root.authenticate(std::nullopt, &prompts), success());
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(root.call(removePathRequest("/Users/tester/one")), success());
}

// Without a configuration of the service's own the check is never passed (PAM's "other" stack
// is not left to decide).
TEST_F(HelperPresence, NoConfigurationOfItsOwnProvesNobody)
{
    TempFolder empty;
    DaemonProcess::Options settings = options();
    settings.pamFolder = empty.path();
    DaemonProcess daemon(settings);
    const auto client = administrator(daemon);
    EXPECT_EQ(client->authenticate(std::string(testPassword)), refused);
    EXPECT_EQ(client->call(removePathRequest("/Users/tester/one")), required);
}

// A module may change the user the check is about (pam_ftp names a listed user by the list's
// first name and lets anyone in under it): what passed is then not the caller's account.
TEST_F(HelperPresence, ACheckThatEndsAboutAnotherUserProvesNobody)
{
    TempFolder check;
    const std::string folder = writePasswordCheck(check.path(), {"nobody"});
    writeFile(folder + "/sweepwright", "auth required pam_pwdfile.so nodelay pwdfile=" + check.path()
                                           + "/passwords\nauth required pam_ftp.so users=ftpguest,nobody\n"
                                             "account required pam_permit.so\n");
    DaemonProcess::Options settings = options();
    settings.pamFolder = folder;
    DaemonProcess daemon(settings);
    const auto client = administrator(daemon);
    EXPECT_EQ(client->authenticate(std::string(testPassword)), refused);
    EXPECT_EQ(client->call(removePathRequest("/Users/tester/one")), required);
    EXPECT_TRUE(jail.exists("/Users/tester/one"));
}

// ---- Each check in a process of its own ------------------------------------------------------

// A module that crashes, ends the process, hangs or changes who the process is fails the check it
// ran in and nothing else: while that check is under way another connection of the same account
// passes its own and is served, root is served, and afterwards the same connection passes a check.
// No check process is left behind.
TEST_F(HelperPresence, AModuleThatMisbehavesFailsItsOwnCheckOnly)
{
    const std::vector<std::pair<const char*, std::string>> faults{
        {"crashes with abort", "abort"},
        {"crashes with SIGSEGV", "segfault"},
        {"ends the process as if all went well", "exit"},
        {"never returns", "hang"},
        {"becomes another user and passes", "setuid"},
        {"takes another group and passes", "setgid"},
        {"takes other groups and passes", "setgroups"},
    };
    for (const auto& [what, answer] : faults) {
        SCOPED_TRACE(what);
        TempFolder check;
        DaemonProcess::Options settings = options();
        settings.pamFolder = writeFaultyCheck(check.path(), check / "asked");
        settings.extraArguments = {"--module-timeout", "1500", "--failure-delay", "100"};
        DaemonProcess daemon(settings);
        for (const char* name : {"/Users/tester/one", "/Users/tester/two", "/Users/tester/three"})
            jail.file(name);

        const auto faulty = administrator(daemon);
        const ClientProcess::Outcome question =
            faulty->exchange(*protocol::encodeRequest(protocol::authenticateRequest()));
        ASSERT_EQ(question.kind, ClientProcess::Outcome::reply);
        ASSERT_TRUE(protocol::decodePrompt(question.record));
        ASSERT_TRUE(faulty->send(*protocol::encodeAnswer(protocol::Answer{answer})));

        const auto other = administrator(daemon);
        EXPECT_EQ(other->callWithProof(removePathRequest("/Users/tester/one")), success()) << daemon.errors();
        ClientProcess root(BuildArtifacts::client(), daemon.socketPath());
        EXPECT_EQ(root.call(removePathRequest("/Users/tester/two")), success()) << daemon.errors();

        const ClientProcess::Outcome outcome = faulty->receive();
        ASSERT_EQ(outcome.kind, ClientProcess::Outcome::reply);
        EXPECT_EQ(protocol::decodeReply(outcome.record), refused);
        EXPECT_EQ(faulty->call(removePathRequest("/Users/tester/three")), required);
        EXPECT_TRUE(jail.exists("/Users/tester/three"));
        EXPECT_EQ(faulty->callWithProof(removePathRequest("/Users/tester/three")), success());
        EXPECT_EQ(childrenOf(daemon.pid()), std::vector<pid_t>{});
    }
}

// ---- What failures cost the account ----------------------------------------------------------

// The delay of a failure belongs to the account and comes before the check: eight connections of
// one user that ask for checks at once (the most one user may hold) get them one delay apart, as
// the PAM module's own record of when it was asked shows, so parallel connections guess no faster
// than one.
TEST_F(HelperPresence, ChecksOfOneAccountStartOneDelayApartAcrossConnections)
{
    TempFolder check;
    const std::string asked = check / "asked";
    DaemonProcess::Options settings = options();
    settings.pamFolder = writeFaultyCheck(check.path(), asked);
    constexpr auto delay = std::chrono::milliseconds(500);
    settings.extraArguments = {"--failure-delay", std::to_string(delay.count()), "--failure-window", "1"};
    DaemonProcess daemon(settings);
    std::vector<std::unique_ptr<ClientProcess>> connections;
    for (int i = 0; i < 8; ++i)
        connections.push_back(administrator(daemon));

    const Clock::time_point sent = Clock::now();
    std::vector<std::optional<protocol::Reply>> replies(connections.size());
    std::vector<std::thread> guessing;
    for (std::size_t i = 0; i < connections.size(); ++i)
        guessing.emplace_back([&, i] { replies[i] = connections[i]->authenticate(std::string("wrong horse")); });
    for (std::thread& thread : guessing)
        thread.join();
    for (const std::optional<protocol::Reply>& reply : replies)
        EXPECT_EQ(reply, refused);

    // When the module was asked, on the monotonic clock the test reads too.
    std::vector<Clock::time_point> checks;
    std::istringstream lines(readFile(asked));
    for (std::string word; lines >> word;) {
        long long nanoseconds = 0;
        lines >> nanoseconds;
        checks.push_back(Clock::time_point(std::chrono::nanoseconds(nanoseconds)));
    }
    ASSERT_EQ(checks.size(), 8u);
    std::sort(checks.begin(), checks.end());
    // The first check started after the requests were sent, each next one a delay later.
    EXPECT_GE(checks.back() - sent, 7 * delay);
}

// Ten failures of an account within the window lock it, cancelled checks as much as wrong
// answers: the eleventh check is refused at once with the lock's own message and PAM is not asked
// (the module counts every time it is), not even for the right password. Root and another
// administrator are served meanwhile; once the lock ends (shortened here, as are the delay and the
// window's failures) the account is asked again.
TEST_F(HelperPresence, TheEleventhFailureWithinTheWindowIsRefusedWithoutAskingPam)
{
    const std::vector<std::pair<const char*, std::optional<std::string>>> failures{
        {"wrong answers", std::string("wrong horse")},
        {"cancelled checks", std::nullopt},
    };
    for (const auto& [what, answer] : failures) {
        SCOPED_TRACE(what);
        for (const char* name : {"/Users/tester/one", "/Users/tester/two", "/Users/tester/three"})
            jail.file(name);
        TempFolder check;
        const std::string asked = check / "asked";
        DaemonProcess::Options settings = options();
        settings.pamFolder = writeFaultyCheck(check.path(), asked);
        settings.extraArguments = {"--failure-delay", "1", "--lockout", "4000"};
        TemporaryUser colleague(groupOfNobody());
        DaemonProcess daemon(settings);

        // The daemon closes a connection at its third failure.
        constexpr int failuresPerConnection = 3;
        std::vector<std::unique_ptr<ClientProcess>> connections;
        for (int failure = 0; failure < 10; ++failure) {
            if (failure % failuresPerConnection == 0)
                connections.push_back(administrator(daemon));
            EXPECT_EQ(connections.back()->authenticate(answer), refused) << failure;
        }
        ASSERT_EQ(linesIn(asked), 10);

        std::vector<protocol::Prompt> prompts;
        EXPECT_EQ(connections.back()->authenticate(std::string(testPassword), &prompts),
                  failure("Too many failed or cancelled password checks: this account is locked for 1 more minute."));
        EXPECT_TRUE(prompts.empty());
        EXPECT_EQ(linesIn(asked), 10);
        EXPECT_EQ(connections.back()->call(removePathRequest("/Users/tester/one")), required);

        ClientProcess root(BuildArtifacts::client(), daemon.socketPath());
        EXPECT_EQ(root.call(removePathRequest("/Users/tester/one")), success());
        ClientProcess other(BuildArtifacts::client(), daemon.socketPath(), colleague.uid());
        ASSERT_TRUE(other.connected());
        EXPECT_EQ(other.callWithProof(removePathRequest("/Users/tester/two")), success());
        EXPECT_EQ(linesIn(asked), 11);

        std::this_thread::sleep_for(std::chrono::milliseconds(4100));
        const auto afterwards = administrator(daemon);
        EXPECT_EQ(afterwards->callWithProof(removePathRequest("/Users/tester/three")), success());
        EXPECT_EQ(linesIn(asked), 12);
    }
}

// ---- How long a proven connection stays open --------------------------------------------------

// The idle limit closes a connection that holds no proof, but one whose proof lives stays open
// across a pause longer than the limit and is served without a new check; once the proof has
// expired the idle limit closes it again.
TEST_F(HelperPresence, AProvenConnectionStaysOpenWhileItsProofLives)
{
    DaemonProcess::Options settings = options();
    settings.idleTimeoutMilliseconds = 500;
    settings.proofLifetimeMilliseconds = 8000;
    DaemonProcess daemon(settings);
    const auto unproven = administrator(daemon);
    EXPECT_EQ(unproven->call(removePathRequest("/Users/tester/one")), required);
    const auto proven = administrator(daemon);
    EXPECT_EQ(proven->authenticate(std::string(testPassword)), success());

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(unproven->closedConnections(), 1);
    EXPECT_EQ(proven->closedConnections(), 0);
    EXPECT_EQ(proven->call(removePathRequest("/Users/tester/one")), success());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(proven->call(removePathRequest("/Users/tester/two")), success());
    EXPECT_EQ(proven->closedConnections(), 0);

    EXPECT_TRUE(eventually([&] { return proven->closedConnections() == 1; }));
    EXPECT_TRUE(jail.exists("/Users/tester/three"));
}

} // namespace
} // namespace sw::helper::test
