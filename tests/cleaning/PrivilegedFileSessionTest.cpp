/*
 * Tests PrivilegedFileSession's two routes for work on protected paths, and the guards in front of
 * both. The helper route talks to a FakeHelperDaemon on the fixture's socket: the first operation
 * of a connection is sent, then an authenticate request whose check is run through the fake owner
 * prompt, then the operation again. The administrator route goes through a ScriptedElevator, whose
 * scripted outcomes decide each administrator prompt. A grant starts one runner, which carries the
 * tool commands and, when a tool is refused, a shell script for the same path. Each test checks
 * the requests sent, the prompts shown, the files left in the fixture's tree and the session's
 * cancel, failure and refusal state.
 */
#include "PrivilegedFixture.h"

#include "support/FakeHelperDaemon.h"
#include "support/ScopedFsUid.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <grp.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sw::test {
namespace {

namespace protocol = helper::protocol;
using Kind = ElevationStatus;

// A reply that carried out the request and gives no words.
protocol::Reply success()
{
    return protocol::Reply{true, std::nullopt};
}

// A failed reply. The message may be absent (nullopt) or present but empty, and the erase and
// refusal tests expect these two to be handled differently.
protocol::Reply failure(std::optional<std::string> message)
{
    return protocol::Reply{false, std::move(message)};
}

// A daemon that carries out every request.
const FakeHelperDaemon::Answer alwaysSucceeds = [](const protocol::Request&) { return success(); };

// The daemon's password check as the real one makes it, passed by "correct horse".
FakeHelperDaemon::Check passwordCheck()
{
    return FakeHelperDaemon::passwordCheck();
}

// The session reports a cancel as the cocoa domain with userCancelledErrorCode. An ASSERT in a
// helper returns only from the helper, so the calling test goes on after such a failure.
void expectUserCancelled(const Result<void>& result)
{
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, ErrorDomain::cocoa);
    EXPECT_EQ(result.error().code, userCancelledErrorCode);
}

// Texts the session must produce word for word; the expectations below compare them exactly.
const QString protectedFilesReason = QStringLiteral("Authenticate to modify protected files.");
const QString adminPrompt = QStringLiteral("Sweepwright needs administrator access to modify protected files.");
// The erase's fixed text for a helper failure that has no words of the daemon's own, or no reply
// at all.
const QString helperEraseText = QStringLiteral(
    "The background helper could not complete diagnostic log cleanup. Turn off \u201cUse the background helper for "
    "protected files\u201d in Sweepwright Settings and try again with your administrator password.");
// The notice is shown between tries as a prompt that expects no answer. The shorter text is the
// failureReason's description once the tries have run out.
const QString notAcceptedNotice = QStringLiteral("The password was not accepted. Try again.");
const QString notAcceptedText = QStringLiteral("The password was not accepted.");
const QString pkexecMissingText = QStringLiteral("Administrator rights need polkit's pkexec, which is not installed.");

// Checks a session reason in privilegedAccessErrorDomain by its code and its exact description; a
// missing reason ends the helper at the ASSERT.
void expectReason(const std::optional<PlatformError>& reason, long code, const QString& text)
{
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->domain, privilegedAccessErrorDomain);
    EXPECT_EQ(reason->code, code);
    EXPECT_EQ(reason->description, text);
}

// The questions (true) and notices (false) the prompt was given, in order, with their texts.
std::vector<std::pair<bool, QString>> conversation(const FakeOwnerAuthentication& owner)
{
    std::vector<std::pair<bool, QString>> shown;
    for (const OwnerPromptRequest& request : owner.asked())
        shown.emplace_back(request.expectsAnswer, request.message);
    return shown;
}

// ---- Helper route -------------------------------------------------------------------------------

class HelperRouteTest : public PrivilegedFixture {
protected:
    // Every helper-route test starts with the helper enabled in the registry, set after the
    // fixture's own setup, so the session picks the daemon unless a test changes this.
    void SetUp() override
    {
        PrivilegedFixture::SetUp();
        registry->current = ServiceStatus::enabled;
    }
};

// Three operations on one session cost one check. The first removal is sent, then the authenticate
// request with its password check, then the removal again; the move and the second removal go
// straight through on the same connection.
TEST_F(HelperRouteTest, RunsTheDaemonsCheckOncePerConnectionAndSendsTheRequests)
{
    FakeHelperDaemon daemon(socketPath(), alwaysSucceeds, passwordCheck());
    {
        PrivilegedFileSession session(quickSettings());
        EXPECT_TRUE(session.removeItem(QStringLiteral("/Users/tester/Library/a")));
        EXPECT_TRUE(session.moveItemToTrash(QStringLiteral("/Users/tester/Documents/b.txt")));
        EXPECT_TRUE(session.removeItem(QStringLiteral("/Users/tester/Library/c")));
        EXPECT_TRUE(session.didAuthenticateWithLocalAuthentication());
    }
    // One dialog, showing the daemon's question under the session's reason.
    EXPECT_EQ(owner->reasons(), QStringList{protectedFilesReason});
    EXPECT_EQ(owner->fallbackTitles(), QStringList{QStringLiteral("Use Password")});
    ASSERT_EQ(owner->asked().size(), 1u);
    EXPECT_EQ(owner->asked()[0].message, QStringLiteral("Password: "));
    // The daemon's password question must not echo what is typed.
    EXPECT_FALSE(owner->asked()[0].echoAnswer);
    const std::vector<protocol::Request> expected{
        protocol::removePathRequest("/Users/tester/Library/a"),
        protocol::authenticateRequest(),
        protocol::removePathRequest("/Users/tester/Library/a"),
        protocol::movePathRequest("/Users/tester/Documents/b.txt", "/Users/tester/.Trash/b.txt"),
        protocol::removePathRequest("/Users/tester/Library/c"),
    };
    EXPECT_EQ(daemon.requests(), expected);
    EXPECT_EQ(daemon.connections(), 1);
    EXPECT_TRUE(elevator->prompts().isEmpty());

    // A new run has a new connection, which the daemon asks for again.
    PrivilegedFileSession nextRun(quickSettings());
    EXPECT_TRUE(nextRun.removeItem(QStringLiteral("/Users/tester/Library/d")));
    EXPECT_EQ(owner->reasons().size(), 2);
}

// Every kind of message the daemon's check sends reaches the prompt as what it is.
TEST_F(HelperRouteTest, TheChecksNoticesAndQuestionsReachThePromptAsTheyAre)
{
    // The check sends one prompt of each style. By the expected table, information becomes a plain
    // notice, error a notice with isError, visibleQuestion an echoed question and hiddenQuestion
    // an unechoed one.
    FakeHelperDaemon daemon(socketPath(), alwaysSucceeds, [](const FakeHelperDaemon::Ask& ask) {
        ask({protocol::PromptStyle::information, "Place your finger"});
        ask({protocol::PromptStyle::error, "Fingerprint not recognised"});
        const std::optional<protocol::Answer> login = ask({protocol::PromptStyle::visibleQuestion, "Login: "});
        const std::optional<protocol::Answer> password = ask({protocol::PromptStyle::hiddenQuestion, "Password: "});
        // The check passes only if both questions were answered and the password matches.
        return login && password && password->text == "correct horse" ? success()
                                                                      : failure(std::string(protocol::authenticationFailedText));
    });
    PrivilegedFileSession session(quickSettings());
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Users/tester/Library/a")));
    const std::vector<OwnerPromptRequest> asked = owner->asked();
    ASSERT_EQ(asked.size(), 4u);
    const struct {
        const char* message;
        bool expectsAnswer;
        bool echoAnswer;
        bool isError;
    } expected[] = {
        {"Place your finger", false, false, false},
        {"Fingerprint not recognised", false, false, true},
        {"Login: ", true, true, false},
        {"Password: ", true, false, false},
    };
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(expected[i].message);
        EXPECT_EQ(asked[i].message, QString::fromUtf8(expected[i].message));
        EXPECT_EQ(asked[i].reason, protectedFilesReason);
        EXPECT_EQ(asked[i].expectsAnswer, expected[i].expectsAnswer);
        EXPECT_EQ(asked[i].echoAnswer, expected[i].echoAnswer);
        EXPECT_EQ(asked[i].isError, expected[i].isError);
    }
}

TEST_F(HelperRouteTest, ACancelledCheckEndsTheSessionWithoutAnyOtherPrompt)
{
    FakeHelperDaemon daemon(socketPath(), alwaysSucceeds, passwordCheck());
    // A nullopt answer is a dismissed dialog. The session records a cancel, and every later
    // operation, the erase included, fails without another request or prompt; only the first
    // removal and its authenticate request reach the daemon.
    owner->setAnswer(std::nullopt);
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Users/tester/Library/a")));
    EXPECT_TRUE(session.didCancel());
    EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Users/tester/Library/b")));
    expectUserCancelled(session.eraseDiagnosticLogs());

    EXPECT_EQ(owner->reasons().size(), 1);
    EXPECT_TRUE(elevator->prompts().isEmpty());
    const std::vector<protocol::Request> expected{protocol::removePathRequest("/Users/tester/Library/a"),
                                                  protocol::authenticateRequest()};
    EXPECT_EQ(daemon.requests(), expected);
}

// A password that is not accepted is asked for again at once, with the refusal beside the
// question, up to the session's three tries; after the third nothing asks any more, the paths say
// why, and the erase is the user's cancel.
TEST_F(HelperRouteTest, ARefusedPasswordIsAskedAgainUpToTheSessionsThreeTries)
{
    FakeHelperDaemon daemon(socketPath(), alwaysSucceeds, passwordCheck());
    // Every try answers the wrong password. The conversation alternates question and notice, with
    // no notice after the third question, since no question follows it.
    owner->setAnswer(QStringLiteral("wrong horse"));
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Users/tester/Library/1")));
    const std::vector<std::pair<bool, QString>> expected{
        {true, QStringLiteral("Password: ")}, {false, notAcceptedNotice},
        {true, QStringLiteral("Password: ")}, {false, notAcceptedNotice},
        {true, QStringLiteral("Password: ")},
    };
    EXPECT_EQ(conversation(*owner), expected);
    for (const OwnerPromptRequest& shown : owner->asked())
        EXPECT_EQ(shown.reason, protectedFilesReason);
    // The refusal notice is flagged as an error, so the prompt can show it as one.
    EXPECT_TRUE(owner->asked()[1].isError);
    expectReason(session.failureReason(), PrivilegedAccessError::notAccepted, notAcceptedText);

    EXPECT_FALSE(session.removeItem(QStringLiteral("/Users/tester/Library/2")));
    EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Users/tester/Library/3")));
    expectUserCancelled(session.eraseDiagnosticLogs());
    // Three dialogs, one for each try, where a check that passes at once shows only one.
    EXPECT_EQ(owner->reasons().size(), 3);
    EXPECT_EQ(session.failedAuthorizations(), 3);
    // Running out of tries is not a cancel, even though the erase reports it as the user's cancel.
    EXPECT_FALSE(session.didCancel());
    EXPECT_FALSE(session.didAuthenticateWithLocalAuthentication());
    EXPECT_EQ(daemon.requests().size(), 4u); // the request and three checks
    EXPECT_TRUE(elevator->prompts().isEmpty());
}

TEST_F(HelperRouteTest, APasswordAcceptedOnTheSecondTryServesThePathAndTheRun)
{
    FakeHelperDaemon daemon(socketPath(), alwaysSucceeds, passwordCheck());
    // Only the first answer is queued wrong; the next try passes the check.
    owner->queueAnswers({QStringLiteral("wrong horse")});
    PrivilegedFileSession session(quickSettings());
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Users/tester/Library/a")));
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Users/tester/Library/b")));
    const std::vector<std::pair<bool, QString>> expected{
        {true, QStringLiteral("Password: ")}, {false, notAcceptedNotice}, {true, QStringLiteral("Password: ")}};
    EXPECT_EQ(conversation(*owner), expected);
    // One refusal is counted, yet a later try that passes leaves no failure reason, and the whole
    // run stays on one connection.
    EXPECT_EQ(session.failedAuthorizations(), 1);
    EXPECT_EQ(session.failureReason(), std::nullopt);
    EXPECT_EQ(daemon.connections(), 1);
}

// An erase whose check is not passed is the user's cancel, as a dismissed check is. A refusal in
// the daemon's own words (a locked account) is not about the password: the session does not ask
// again, shows no notice of its own, and its failures give those words once, as their reason.
TEST_F(HelperRouteTest, ARefusalInTheDaemonsOwnWordsEndsTheTriesAndIsTheReason)
{
    const std::string lockedOut = "Too many failed or cancelled password checks: this account is locked for 15 more minutes.";
    // Each call builds a new daemon whose check never asks anything and always refuses in
    // lockedOut's words, so each block below starts with its own connection and its own request
    // log.
    const auto daemonRefusing = [this, &lockedOut] {
        return std::make_unique<FakeHelperDaemon>(socketPath(), alwaysSucceeds, [&lockedOut](const FakeHelperDaemon::Ask&) {
            return protocol::Reply{false, lockedOut};
        });
    };
    {
        SCOPED_TRACE("an erase");
        const auto daemon = daemonRefusing();
        PrivilegedFileSession session(quickSettings());
        expectUserCancelled(session.eraseDiagnosticLogs());
        // No question and no notice: a refusal in the daemon's own words is not a wrong password,
        // so the session neither asks again nor adds notAcceptedNotice.
        EXPECT_TRUE(conversation(*owner).empty());
        expectReason(session.failureReason(), PrivilegedAccessError::notAccepted, QString::fromStdString(lockedOut));
        EXPECT_EQ(daemon->requests().size(), 2u); // the erase and its one check
        // The refusal is not a dismissed dialog, even though the erase reports a cancel.
        EXPECT_FALSE(session.didCancel());
    }
    {
        SCOPED_TRACE("paths");
        const auto daemon = daemonRefusing();
        PrivilegedFileSession session(quickSettings());
        EXPECT_FALSE(session.removeItem(QStringLiteral("/Users/tester/Library/1")));
        EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Users/tester/Library/2")));
        EXPECT_TRUE(conversation(*owner).empty());
        expectReason(session.failureReason(), PrivilegedAccessError::notAccepted, QString::fromStdString(lockedOut));
        // One failed authorization for the two paths. The move is not checked again, since only
        // the removal and its one check reach the daemon.
        EXPECT_EQ(session.failedAuthorizations(), 1);
        EXPECT_EQ(daemon->requests().size(), 2u); // the removal and its one check
    }
}

// The daemon closes a connection of a user it does not serve before any reply: that path and the
// rest of the session take the administrator route, which asks once.
TEST_F(HelperRouteTest, ADaemonThatClosesAtOnceSendsTheSessionToTheAdministratorRoute)
{
    tree.makeFile(QStringLiteral("/Library/Caches/x"));
    tree.makeFile(QStringLiteral("/Library/Caches/y"));
    // A daemon with a null answer closes each connection before replying. The session then takes
    // the administrator route for that path and for the rest, so one granted prompt removes both
    // files, the daemon sees only one connection and no owner dialog is shown.
    FakeHelperDaemon daemon(socketPath(), nullptr);
    elevator->script({Kind::granted});
    PrivilegedFileSession session(quickSettings());
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Library/Caches/y")));
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/x")));
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/y")));
    EXPECT_EQ(elevator->prompts(), QStringList{adminPrompt});
    EXPECT_EQ(daemon.connections(), 1);
    EXPECT_TRUE(owner->reasons().isEmpty());
}

// The route is chosen by the daemon's own rule of whom it serves, for the user the cleaning
// thread acts as: a user outside the administrator groups never reaches the daemon.
TEST_F(HelperRouteTest, AUserOutsideTheAdministratorGroupsTakesTheAdministratorRoute)
{
    // Name of the group whose id equals ScopedEffectiveUid::nobody. An empty name would make the
    // member case below meaningless, hence the assert.
    const std::string groupOfNobody = [] {
        const group* found = ::getgrgid(gid_t(ScopedEffectiveUid::nobody));
        return found != nullptr ? std::string(found->gr_name) : std::string();
    }();
    ASSERT_FALSE(groupOfNobody.empty());
    struct Case {
        const char* who;
        std::vector<std::string> groups;
        bool helper;
    };
    // Only a settings list that holds that group sends the session to the daemon. An empty list
    // counts as no membership at all.
    const std::vector<Case> cases{
        {"outside the groups", {"sw-no-such-group"}, false},
        {"no groups at all", {}, false},
        {"a member", {"sw-no-such-group", groupOfNobody}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        tree.makeFile(QStringLiteral("/Library/Caches/x"));
        FakeHelperDaemon daemon(socketPath(), alwaysSucceeds);
        // The ordinary user may reach the daemon's socket.
        ASSERT_EQ(::chmod(scratch.path().toUtf8().constData(), 0755), 0);
        ASSERT_EQ(::chmod(socketPath().toUtf8().constData(), 0666), 0);
        // Each case scripts its own grant. Counting from promptsBefore isolates this case's prompt
        // from those of earlier cases.
        elevator->script({Kind::granted});
        const int promptsBefore = int(elevator->prompts().size());
        PrivilegedFileSession::Settings settings = quickSettings();
        settings.administratorGroups = c.groups;
        bool removed = false;
        // The session is made and used inside the thread while ScopedEffectiveUid is in force, so
        // the route is chosen for that user and not for the test's own.
        std::thread cleaning([&] {
            ScopedEffectiveUid ordinaryUser;
            PrivilegedFileSession session(settings);
            removed = session.removeItem(QStringLiteral("/Library/Caches/x"));
        });
        cleaning.join();
        EXPECT_TRUE(removed);
        // A member sends one request and sees no administrator prompt; the others send nothing to
        // the daemon and take exactly one prompt.
        EXPECT_EQ(daemon.requests().size(), c.helper ? 1u : 0u);
        EXPECT_EQ(int(elevator->prompts().size()) - promptsBefore, c.helper ? 0 : 1);
        // The file is checked on the administrator route only: the fake daemon answers success
        // without touching the tree.
        if (!c.helper) {
            EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/x")));
        }
    }
}

// None of these failures falls back to the administrator route. A refusal, a daemon that never
// replies and no daemon listening each make both operations fail, and no administrator prompt is
// shown in any of the three cases.
TEST_F(HelperRouteTest, RefusalsSilenceAndMissingDaemonsFailWithoutTheAdministratorRoute)
{
    struct Case {
        const char* name;
        FakeHelperDaemon::Answer answer; // empty: no daemon at all
    };
    const std::vector<Case> cases{
        {"refused", [](const protocol::Request&) { return failure(std::string(protocol::pathNotAllowedText)); }},
        {"silent", [](const protocol::Request&) { return std::optional<protocol::Reply>(); }},
        {"absent", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FakeHelperDaemon> daemon;
        if (c.answer)
            daemon.emplace(socketPath(), c.answer);
        PrivilegedFileSession session(quickSettings());
        EXPECT_FALSE(session.removeItem(QStringLiteral("/Users/tester/Library/a")));
        EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Users/tester/Library/b")));
        // These daemons have no password check, so the two operations make exactly two requests.
        if (daemon) {
            EXPECT_EQ(daemon->requests().size(), 2u);
        }
    }
    EXPECT_TRUE(elevator->prompts().isEmpty());
}

// A request the daemon carried out and failed keeps the daemon's words as the operation's
// refusal; a reply without words, or a later operation, leaves none.
TEST_F(HelperRouteTest, TheDaemonsFailureOfAnOperationIsKeptInItsOwnWords)
{
    const std::string mounted = "Another file system is mounted at /Users/tester/Library/a/mnt; nothing on it was removed.";
    // The answer picks by the end of the path: /a fails with words, /b with an empty message, /c
    // with no message, and anything else succeeds.
    FakeHelperDaemon daemon(socketPath(), [&mounted](const protocol::Request& request) -> std::optional<protocol::Reply> {
        const std::string& path = request.arguments.front();
        if (path.ends_with("/a"))
            return failure(mounted);
        if (path.ends_with("/b"))
            return failure(std::string());
        if (path.ends_with("/c"))
            return failure(std::nullopt);
        return success();
    });
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Users/tester/Library/a")));
    expectReason(session.lastRefusal(), PrivilegedAccessError::refusedAsRoot, QString::fromStdString(mounted));
    EXPECT_TRUE(session.moveItemToTrash(QStringLiteral("/Users/tester/Library/d")));
    // A later success clears the refusal, and the next failure of /a sets it again.
    EXPECT_EQ(session.lastRefusal(), std::nullopt);
    EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Users/tester/Library/a")));
    expectReason(session.lastRefusal(), PrivilegedAccessError::refusedAsRoot, QString::fromStdString(mounted));
    // An empty or absent message leaves no refusal at all rather than an empty one.
    for (const char* wordless : {"/Users/tester/Library/b", "/Users/tester/Library/c"}) {
        EXPECT_FALSE(session.removeItem(QString::fromUtf8(wordless)));
        EXPECT_EQ(session.lastRefusal(), std::nullopt) << wordless;
    }
    // None of it is a reason for the rest of the session.
    EXPECT_EQ(session.failureReason(), std::nullopt);
    EXPECT_TRUE(elevator->prompts().isEmpty());
}

TEST_F(HelperRouteTest, ARequestAfterASilentOneUsesANewConnectionAndIgnoresTheLateReply)
{
    // The first request is answered (with a failure) only once the second one has arrived: long
    // after its time limit. Taken for the second request's reply, it would make that one fail.
    std::mutex lock;
    std::condition_variable arrived;
    bool secondArrived = false;
    FakeHelperDaemon daemon(socketPath(), [&](const protocol::Request& request) {
        std::unique_lock guard(lock);
        if (request.arguments.front() == "/Users/tester/first") {
            // Bounded only so that a broken client fails the test instead of hanging it.
            arrived.wait_for(guard, std::chrono::seconds(20), [&] { return secondArrived; });
            return failure(std::string("late"));
        }
        secondArrived = true;
        arrived.notify_all();
        return success();
    });
    PrivilegedFileSession session(quickSettings());
    // The first removal gives up once its time limit has passed while the daemon waits. The second
    // must go on a new connection, so the late reply is never read as its answer.
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Users/tester/first")));
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Users/tester/second")));
    // Two connections: the one left with the silent request, and a new one for the second removal.
    EXPECT_EQ(daemon.connections(), 2);
}

TEST_F(HelperRouteTest, ARestartedDaemonServesTheNextRequestOfTheSession)
{
    // The session is made before either daemon exists. After the first daemon goes away, the next
    // removal connects to the second, which receives only that request and no authenticate
    // request.
    PrivilegedFileSession session(quickSettings());
    {
        FakeHelperDaemon first(socketPath(), alwaysSucceeds);
        EXPECT_TRUE(session.removeItem(QStringLiteral("/Users/tester/a")));
    }
    FakeHelperDaemon second(socketPath(), alwaysSucceeds);
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Users/tester/b")));
    EXPECT_EQ(second.requests(), std::vector{protocol::removePathRequest("/Users/tester/b")});
}

TEST_F(HelperRouteTest, EraseErrorsCarryTheDaemonsMessageElseTheFixedText)
{
    struct Case {
        const char* name;
        std::optional<protocol::Reply> reply; // nothing: the daemon stays silent
        std::optional<QString> expectedError;
    };
    // An empty message is kept as an empty description, while an absent message and a silent
    // daemon both get helperEraseText.
    const std::vector<Case> cases{
        {"success", success(), std::nullopt},
        {"message", failure(std::string("log: permission denied")), QStringLiteral("log: permission denied")},
        {"empty message", failure(std::string()), QString()},
        {"no message", failure(std::nullopt), helperEraseText},
        {"silent", std::nullopt, helperEraseText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelperDaemon daemon(socketPath(), [&c](const protocol::Request&) { return c.reply; }, passwordCheck());
        PrivilegedFileSession session(quickSettings());
        const Result<void> erased = session.eraseDiagnosticLogs();
        // The erase is sent, checked, then sent again, just as a path operation is.
        const std::vector<protocol::Request> expected{protocol::eraseDiagnosticLogsRequest(), protocol::authenticateRequest(),
                                                      protocol::eraseDiagnosticLogsRequest()};
        ASSERT_EQ(daemon.requests(), expected);
        if (!c.expectedError) {
            EXPECT_TRUE(erased.ok());
            continue;
        }
        ASSERT_FALSE(erased.ok());
        EXPECT_EQ(erased.error().domain, diagnosticLogsErrorDomain);
        EXPECT_EQ(erased.error().code, 1);
        EXPECT_EQ(erased.error().description, *c.expectedError);
    }
    // The erase's dialog carries its own reason, not protectedFilesReason.
    EXPECT_EQ(owner->reasons().first(), QStringLiteral("Authenticate to clean system diagnostic logs."));
}

TEST_F(HelperRouteTest, AServerThatIsNotRootIsNeverSentAPath)
{
    // A process of an ordinary user squatting on the daemon's socket path.
    const QByteArray path = socketPath().toUtf8();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child binds the socket path, then drops its gid and uid to 65534, which is not root,
    // before it listens. It writes 'L' once it is listening and exits with 2 if any step fails.
    if (child == 0) {
        ::close(report[0]);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        // The credentials a client sees are taken when the socket starts listening.
        const int listening = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0
            || ::listen(listening, 1) != 0 || ::write(report[1], "L", 1) != 1)
            ::_exit(2);
        const int connection = ::accept(listening, nullptr, nullptr);
        char buffer[256];
        // recv returns 0 when the client closes without sending, and the child reports this as
        // 'N'.
        const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        // Tell the test whether anything arrived before the client hung up.
        const char seen = received > 0 ? 'Y' : 'N';
        ::_exit(::write(report[1], &seen, 1) == 1 ? 0 : 3);
    }
    ::close(report[1]);
    char listening = 0;
    // Waiting for 'L' keeps the session from connecting before the listener exists.
    ASSERT_EQ(::read(report[0], &listening, 1), 1);

    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Users/tester/Library/a")));
    // Closing the session ends its connection, so the child's recv returns and the read below gets
    // its report.
    session.close();

    char seen = 0;
    EXPECT_EQ(::read(report[0], &seen, 1), 1);
    EXPECT_EQ(seen, 'N');
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit status 0 means the child also managed to write its report.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- Administrator route --------------------------------------------------------------------------

class AdministratorRouteTest : public PrivilegedFixture {};

// One granted prompt serves both operations through one runner, which lives as long as the
// session: liveRunners is 1 inside the block and 0 once the session is destroyed.
TEST_F(AdministratorRouteTest, OnePromptServesTheRunsRemovesAndMoves)
{
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/cache.db"), 10);
    tree.makeFileWithContents(QStringLiteral("/Users/tester/Documents/old.txt"), "old");
    elevator->script({Kind::granted});
    {
        PrivilegedFileSession session(quickSettings());
        EXPECT_TRUE(session.removeItem(QStringLiteral("/Library/Caches/com.example")));
        EXPECT_TRUE(session.moveItemToTrash(QStringLiteral("/Users/tester/Documents/old.txt")));
        EXPECT_EQ(elevator->liveRunners(), 1);
    }
    EXPECT_EQ(elevator->liveRunners(), 0);
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/com.example")));
    EXPECT_EQ(contents(QStringLiteral("~/.Trash/old.txt")), "old");
    EXPECT_EQ(elevator->prompts(), QStringList{adminPrompt});
    // The tools' exact arguments. rm -rf and mv -n -T each put -- before the paths, so a path that
    // starts with '-' is not read as an option; -n keeps mv from replacing an existing file.
    const std::vector<std::vector<std::string>> expected{
        {"/bin/rm", "-rf", "--", "/Library/Caches/com.example"},
        {"/bin/mv", "-n", "-T", "--", "/Users/tester/Documents/old.txt", "/Users/tester/.Trash/old.txt"},
    };
    EXPECT_EQ(elevator->commands(), expected);
    EXPECT_TRUE(owner->reasons().isEmpty());
}

TEST_F(AdministratorRouteTest, ACancelledPromptSkipsTheScriptAndEndsTheSession)
{
    tree.makeFile(QStringLiteral("/Library/Caches/x"));
    // The first prompt is cancelled, and later ones would be granted, yet none is shown. A cancel
    // ends the session, and the file stays.
    elevator->script({Kind::cancelled}, Kind::granted);
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_TRUE(session.didCancel());
    EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Library/Caches/x")));
    expectUserCancelled(session.eraseDiagnosticLogs());
    EXPECT_EQ(elevator->prompts().size(), 1);
    EXPECT_TRUE(exists(QStringLiteral("/Library/Caches/x")));
}

// A failed prompt (a wrong password, not a cancel) is not followed by the script's own prompt for
// the same path; the next path asks once more.
TEST_F(AdministratorRouteTest, AFailedPromptIsNotAskedAgainForTheSamePath)
{
    tree.makeFile(QStringLiteral("/Library/Caches/x"));
    // The prompt fails, then grants. The failed path gets no second prompt and nothing runs; the
    // next call on the same path shows a new prompt, which is granted.
    elevator->script({Kind::failed, Kind::granted});
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_TRUE(exists(QStringLiteral("/Library/Caches/x")));
    EXPECT_EQ(elevator->prompts(), QStringList{adminPrompt});
    EXPECT_TRUE(elevator->commands().empty());
    EXPECT_FALSE(session.didCancel());

    EXPECT_TRUE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/x")));
    EXPECT_EQ(elevator->prompts(), (QStringList{adminPrompt, adminPrompt}));
}

// Every prompt fails: one prompt per path, and after three the run's remaining protected paths
// fail without asking.
TEST_F(AdministratorRouteTest, AWrongPasswordAsksOncePerPathAndThreeEndTheAsking)
{
    // Every prompt fails. i runs from 0 to 4, alternating remove and move, and the prompt count
    // reads 1, 2, 3, 3, 3, since three failures stop the asking. The erase after them adds no
    // prompt.
    const QStringList paths{QStringLiteral("/Library/Caches/a"), QStringLiteral("/Library/Caches/b"),
                            QStringLiteral("/Library/Caches/c"), QStringLiteral("/Library/Caches/d"),
                            QStringLiteral("/Library/Caches/e")};
    for (const QString& path : paths)
        tree.makeFile(path);
    elevator->script({}, Kind::failed);
    PrivilegedFileSession session(quickSettings());
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        EXPECT_FALSE(i % 2 == 0 ? session.removeItem(paths[i]) : session.moveItemToTrash(paths[i]));
        EXPECT_EQ(elevator->prompts().size(), std::min(i + 1, 3));
        EXPECT_TRUE(exists(paths[i]));
    }
    EXPECT_FALSE(session.eraseDiagnosticLogs().ok());
    EXPECT_EQ(elevator->prompts().size(), 3);
    EXPECT_EQ(session.failedAuthorizations(), 3);
    EXPECT_FALSE(session.didCancel());
    EXPECT_TRUE(elevator->commands().empty());
}

// Without pkexec nothing can ask for administrator rights: no script follows, later paths do not
// try again, and the paths and the erase say what is missing.
TEST_F(AdministratorRouteTest, WithoutPkexecEveryPathSaysThatAdministratorRightsNeedIt)
{
    tree.makeFile(QStringLiteral("/Library/Caches/a"));
    tree.makeFile(QStringLiteral("/Library/Caches/b"));
    // Every scripted outcome reports that pkexec is missing.
    elevator->script({}, Kind::missing);
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/a")));
    expectReason(session.failureReason(), PrivilegedAccessError::elevationMissing, pkexecMissingText);
    EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Library/Caches/b")));
    const Result<void> erased = session.eraseDiagnosticLogs();
    ASSERT_FALSE(erased.ok());
    EXPECT_EQ(erased.error().domain, diagnosticLogsErrorDomain);
    EXPECT_EQ(erased.error().description, pkexecMissingText);
    // The elevator records one attempt; later paths and the erase do not try again.
    EXPECT_EQ(elevator->prompts().size(), 1);
    // A missing pkexec is not counted as a failed authorization.
    EXPECT_EQ(session.failedAuthorizations(), 0);
    EXPECT_FALSE(session.didCancel());
    EXPECT_TRUE(exists(QStringLiteral("/Library/Caches/a")));

    // A session that starts with the erase hears the same from the script's own request.
    PrivilegedFileSession eraseFirst(quickSettings());
    const Result<void> erasedFirst = eraseFirst.eraseDiagnosticLogs();
    ASSERT_FALSE(erasedFirst.ok());
    EXPECT_EQ(erasedFirst.error().description, pkexecMissingText);
}

// A failed administrator prompt is no refused password of the daemon's check: the paths keep
// their own errors and the erase is no cancel.
TEST_F(AdministratorRouteTest, FailedPromptsGiveNoReasonOfTheirOwn)
{
    // Three failed prompts use up the tries, yet failureReason stays empty. The erase then fails
    // in the diagnostic-logs domain instead of reporting a cancel.
    elevator->script({}, Kind::failed);
    PrivilegedFileSession session(quickSettings());
    for (int path = 0; path < 3; ++path)
        EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/%1").arg(path)));
    EXPECT_EQ(session.failureReason(), std::nullopt);
    const Result<void> erased = session.eraseDiagnosticLogs();
    ASSERT_FALSE(erased.ok());
    EXPECT_EQ(erased.error().domain, diagnosticLogsErrorDomain);
}

TEST_F(AdministratorRouteTest, AToolThatFailsIsAFailureNotASuccess)
{
    // The runner refuses a protected path: status 1, and the script that follows, sent to the
    // same runner, is refused too. Nothing was cancelled.
    tree.makeFile(QStringLiteral("/System/Library/Core/kernel"));
    // The grant starts the runner. The scripted cancel after it is never used, because the script
    // goes to the same runner without a new prompt; one prompt is shown and didCancel stays false.
    elevator->script({Kind::granted, Kind::cancelled});
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/System/Library/Core")));
    EXPECT_TRUE(exists(QStringLiteral("/System/Library/Core/kernel")));
    EXPECT_EQ(elevator->prompts().size(), 1);
    EXPECT_FALSE(session.didCancel());
}

// The runner's answer to a command it refused or failed is the operation's refusal, in its words.
TEST_F(AdministratorRouteTest, TheRunnersFailureOfAnOperationIsKeptInItsOwnWords)
{
    tree.makeFile(QStringLiteral("/System/Library/Core/kernel"));
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/x"));
    elevator->script({}, Kind::granted);
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/System/Library/Core")));
    // The runner's refusal keeps its own words, pathNotAllowedText, under refusedAsRoot.
    expectReason(session.lastRefusal(), PrivilegedAccessError::refusedAsRoot,
                 QString::fromUtf8(helper::protocol::pathNotAllowedText));
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Library/Caches/com.example")));
    EXPECT_EQ(session.lastRefusal(), std::nullopt);
    // From here on the runner refuses every command, in the words the fixture gives such refusals.
    refuseCommand = [](const std::vector<std::string>&) { return true; };
    EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Library/Caches")));
    expectReason(session.lastRefusal(), PrivilegedAccessError::refusedAsRoot, QStringLiteral("refused by the test"));
    // Refusals of single operations leave failureReason empty.
    EXPECT_EQ(session.failureReason(), std::nullopt);
}

// Three paths the runner refuses, each tried as a tool and then as a script, plus a move of the
// first path tried the same way: 4 × 2 = 8 commands, one prompt and one runner.
TEST_F(AdministratorRouteTest, ARunOfRefusedPathsAsksOnceAndTheScriptsUseTheSameRunner)
{
    const QStringList refused{QStringLiteral("/System/Library/Core"), QStringLiteral("/System/Library/Fonts"),
                              QStringLiteral("/usr/bin/true")};
    for (const QString& path : refused)
        tree.makeFile(path + QStringLiteral("/kept"));
    elevator->script({}, Kind::granted);
    {
        PrivilegedFileSession session(quickSettings());
        for (const QString& path : refused) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_FALSE(session.removeItem(path));
            EXPECT_TRUE(exists(path + QStringLiteral("/kept")));
        }
        EXPECT_FALSE(session.moveItemToTrash(refused.front()));
        EXPECT_FALSE(session.didCancel());
        EXPECT_EQ(elevator->liveRunners(), 1);
    }
    EXPECT_EQ(elevator->prompts(), QStringList{adminPrompt});
    EXPECT_EQ(elevator->liveRunners(), 0);
    // Each path was tried as the tool, then as the script, all in the one runner.
    ASSERT_EQ(elevator->commands().size(), 8u);
    // The second command is the script for the first path, with the path in single quotes.
    EXPECT_EQ(elevator->commands()[1], (std::vector<std::string>{"/bin/sh", "-c", "rm -rf -- '/System/Library/Core'"}));
}

TEST_F(AdministratorRouteTest, AGrantAfterAFailedPromptServesTheRestOfTheSession)
{
    tree.makeFile(QStringLiteral("/Library/Caches/x"));
    tree.makeFile(QStringLiteral("/Library/Caches/y"));
    tree.makeFile(QStringLiteral("/System/Library/Core/kernel"));
    // The first prompt fails, the second path's grants: no third prompt afterwards.
    elevator->script({Kind::failed, Kind::granted}, Kind::granted);
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Library/Caches/y")));
    EXPECT_FALSE(session.removeItem(QStringLiteral("/System/Library/Core")));
    EXPECT_TRUE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_EQ(elevator->prompts(), (QStringList{adminPrompt, adminPrompt}));
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/x")));
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/y")));
}

TEST_F(AdministratorRouteTest, ACancelAfterAFailedPromptEndsTheSession)
{
    tree.makeFile(QStringLiteral("/Library/Caches/x"));
    // The first prompt fails, the second is cancelled. The first removal fails without a cancel,
    // the second call's prompt is cancelled and ends the session, and the third call shows no
    // prompt.
    elevator->script({Kind::failed, Kind::cancelled}, Kind::granted);
    PrivilegedFileSession session(quickSettings());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_FALSE(session.didCancel());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_TRUE(session.didCancel());
    EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/x")));
    EXPECT_EQ(elevator->prompts().size(), 2);
}

TEST_F(AdministratorRouteTest, TrashNamesTakeTheSecondsWhenTakenAndNeverReplaceAnything)
{
    tree.makeFileWithContents(QStringLiteral("~/.Trash/a.txt"), "first");
    tree.makeFileWithContents(QStringLiteral("~/Documents/a.txt"), "second");
    tree.makeFileWithContents(QStringLiteral("~/Downloads/a.txt"), "third");
    tree.makeDirectory(QStringLiteral("~/.Trash/notes"));
    tree.makeDirectory(QStringLiteral("~/.Trash/1700000000-notes"));
    tree.makeFileWithContents(QStringLiteral("~/Desktop/notes"), "fourth");
    elevator->script({Kind::granted}, Kind::granted);

    // The session's clock is fixed at 1700000000 seconds. A taken Trash name gets that number and
    // a dash in front, so Documents/a.txt lands at 1700000000-a.txt.
    PrivilegedFileSession session(quickSettings(1700000000));
    EXPECT_TRUE(session.moveItemToTrash(tree.logical(QStringLiteral("~/Documents/a.txt"))));
    // Same second: the timestamped name is taken now, and neither route replaces it.
    EXPECT_FALSE(session.moveItemToTrash(tree.logical(QStringLiteral("~/Downloads/a.txt"))));
    // Nor moves into a folder that holds the name.
    EXPECT_FALSE(session.moveItemToTrash(tree.logical(QStringLiteral("~/Desktop/notes"))));

    EXPECT_EQ(contents(QStringLiteral("~/.Trash/a.txt")), "first");
    EXPECT_EQ(contents(QStringLiteral("~/.Trash/1700000000-a.txt")), "second");
    EXPECT_EQ(contents(QStringLiteral("~/Downloads/a.txt")), "third");
    EXPECT_EQ(contents(QStringLiteral("~/Desktop/notes")), "fourth");
    EXPECT_FALSE(exists(QStringLiteral("~/.Trash/1700000000-notes/notes")));
}

TEST_F(AdministratorRouteTest, TrashDestinationCountsADanglingLinkAsTaken)
{
    // A dangling link still counts as taken, so gone goes to 42-gone. The trailing slash on the
    // source is not part of the name taken.
    tree.makeSymlink(QStringLiteral("~/.Trash/gone"), QStringLiteral("/nowhere"));
    const auto seconds = [] { return qint64(42); };
    EXPECT_EQ(trashDestination(QStringLiteral("/Library/Caches/gone/"), seconds), tree.logical(QStringLiteral("~/.Trash/42-gone")));
    EXPECT_EQ(trashDestination(QStringLiteral("/Library/Caches/fresh"), seconds), tree.logical(QStringLiteral("~/.Trash/fresh")));
}

TEST_F(AdministratorRouteTest, TheScriptRouteRemovesExactlyTheNamedFile)
{
    // Names that would change a shell command or end a string literal if they were not quoted.
    const QStringList tricky{
        QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"), QStringLiteral("it's"),
        QStringLiteral("$HOME"), QStringLiteral("`id`"), QStringLiteral("new\nline"),
        QStringLiteral("-rf"), QStringLiteral("a b*"), QStringLiteral("x' ; rm -rf '"), QStringLiteral("50%1 %2"),
    };
    // Files named after the pieces that broken quoting would split the tricky names into; every
    // one of them must survive.
    const QStringList decoys{QStringLiteral("say"), QStringLiteral("hi"), QStringLiteral("back"), QStringLiteral("it"),
                             QStringLiteral("HOME"), QStringLiteral("id"), QStringLiteral("new"), QStringLiteral("line"),
                             QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("rf")};
    const QString folder = QStringLiteral("/Users/tester/Library/Odd");
    for (const QString& name : tricky + decoys)
        tree.makeFile(folder + u'/' + name);

    // The runner refuses the tools, so the script, not the tool, does the work.
    refuseCommand = [](const std::vector<std::string>& command) { return command.front() != "/bin/sh"; };
    elevator->script({}, Kind::granted);
    for (const QString& name : tricky) {
        SCOPED_TRACE(name.toStdString());
        // A new session for each name; each removal must take out exactly its own file.
        PrivilegedFileSession session(quickSettings());
        EXPECT_TRUE(session.removeItem(folder + u'/' + name));
    }
    const Result<QStringList> left = tree.fileSystem()->listDirectory(folder);
    ASSERT_TRUE(left.ok());
    // Only the decoys may be left, compared in sorted order.
    QStringList expected = decoys;
    expected.sort();
    EXPECT_EQ(*left, expected);

    PrivilegedFileSession session(quickSettings());
    // The file named "rf" is moved through the script as well, and must not be read as an option.
    EXPECT_TRUE(session.moveItemToTrash(folder + QStringLiteral("/rf")));
    EXPECT_TRUE(exists(QStringLiteral("~/.Trash/rf")));
}

TEST_F(AdministratorRouteTest, ScriptEraseErrorsMapToTheirNumbersAndTexts)
{
    struct Case {
        const char* name;
        std::optional<int> logStatus; // nothing: no administrator rights
        QByteArray logMessage;
        std::optional<PlatformError> expected;
    };
    const QString failedText = QStringLiteral("System diagnostic log cleanup failed.");
    // A tool status and message pass through as the error's code and text. A failed prompt gives
    // code 1 with failedText.
    const std::vector<Case> cases{
        {"erased", 0, "", std::nullopt},
        {"tool failed", 3, "disk busy", PlatformError{diagnosticLogsErrorDomain, 3, QStringLiteral("disk busy"), nullptr}},
        {"no rights", std::nullopt, "", PlatformError{diagnosticLogsErrorDomain, 1, failedText, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLogToolOutcome(c.logStatus.value_or(0), c.logMessage);
        elevator->script({c.logStatus ? Kind::granted : Kind::failed});
        PrivilegedFileSession session(quickSettings());
        const Result<void> erased = session.eraseDiagnosticLogs();
        if (!c.expected) {
            EXPECT_TRUE(erased.ok());
            continue;
        }
        ASSERT_FALSE(erased.ok());
        EXPECT_EQ(erased.error(), *c.expected);
    }
    // The erase reaches the runner as a shell command that runs the log tool.
    const std::vector<std::string> eraseCommand{"/bin/sh", "-c", "/usr/bin/log erase --ttl"};
    EXPECT_EQ(elevator->commands().front(), eraseCommand);
}

TEST_F(AdministratorRouteTest, AScriptErrorWithoutAMessageCarriesTheFixedTextAndACancelIsACancel)
{
    // A runner that fails the erase with a status but says nothing.
    auto silent = std::make_shared<ScriptedElevator>([](const std::vector<std::string>&) { return elevated::Reply{7, {}}; });
    elevator = silent;
    // install() runs again so that the sessions below use the replaced elevator.
    install();
    silent->script({Kind::granted, Kind::cancelled});
    PrivilegedFileSession session(quickSettings());
    const Result<void> failed = session.eraseDiagnosticLogs();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), (PlatformError{diagnosticLogsErrorDomain, 7, QStringLiteral("System diagnostic log cleanup failed."), nullptr}));

    // A later session asks again, and its cancel is a cancel.
    PrivilegedFileSession next(quickSettings());
    // The second scripted outcome, a cancel, belongs to this session.
    expectUserCancelled(next.eraseDiagnosticLogs());
    EXPECT_TRUE(next.didCancel());
}

// ---- What no route may be given ------------------------------------------------------------------

class PathGuardTest : public PrivilegedFixture {};

TEST_F(PathGuardTest, PathsThatAreNotAbsoluteReachNoRoute)
{
    // Empty, relative, ~ and ./ paths are turned away before any route: no request, no
    // administrator prompt and no owner dialog, whether the helper is enabled or not registered.
    FakeHelperDaemon daemon(socketPath(), alwaysSucceeds);
    elevator->script({}, Kind::granted);
    for (const ServiceStatus status : {ServiceStatus::enabled, ServiceStatus::notRegistered}) {
        registry->current = status;
        PrivilegedFileSession session(quickSettings());
        for (const QString& path : {QString(), QStringLiteral("Users/tester/a"), QStringLiteral("~/a"), QStringLiteral("./a")}) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_FALSE(session.removeItem(path));
            EXPECT_FALSE(session.moveItemToTrash(path));
        }
    }
    EXPECT_TRUE(daemon.requests().empty());
    EXPECT_TRUE(elevator->prompts().isEmpty());
    EXPECT_TRUE(owner->reasons().isEmpty());
}

TEST_F(PathGuardTest, NothingPrivilegedHappensWhileTheViewHasAnotherRoot)
{
    // The root-side processes would read "/Library/Caches/x" on this machine, not in the tree.
    install(QStringLiteral("/"));
    tree.makeFile(QStringLiteral("/Library/Caches/x"));
    FakeHelperDaemon daemon(socketPath(), alwaysSucceeds);
    elevator->script({}, Kind::granted);
    for (const ServiceStatus status : {ServiceStatus::enabled, ServiceStatus::notRegistered}) {
        registry->current = status;
        PrivilegedFileSession session(quickSettings());
        // With the view rooted at "/", every operation fails before choosing a route, and the
        // erase gives code 1 with the fixed failure text.
        EXPECT_FALSE(session.removeItem(QStringLiteral("/Library/Caches/x")));
        EXPECT_FALSE(session.moveItemToTrash(QStringLiteral("/Library/Caches/x")));
        const Result<void> erased = session.eraseDiagnosticLogs();
        ASSERT_FALSE(erased.ok());
        EXPECT_EQ(erased.error(), (PlatformError{diagnosticLogsErrorDomain, 1,
                                                 QStringLiteral("System diagnostic log cleanup failed."), nullptr}));
    }
    EXPECT_TRUE(exists(QStringLiteral("/Library/Caches/x")));
    EXPECT_TRUE(daemon.requests().empty());
    EXPECT_TRUE(elevator->prompts().isEmpty());
    EXPECT_TRUE(owner->reasons().isEmpty());
}

} // namespace
} // namespace sw::test
