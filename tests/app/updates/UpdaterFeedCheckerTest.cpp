/*
 * Runs the feed checker against a loopback HTTPS server whose `respond` callback decides the
 * answer to each request path. Each test builds options with `optionsFor`, makes a fresh
 * `UpdaterFeedChecker`, and either asks for one check with `checkOnce` or starts the schedule with
 * `startUpdater`. It then waits until `canCheckForUpdates` turns true again, which marks the end
 * of a check. The tests share the fixture's clock `now`, the recorded notices and the two updater
 * keys in `QSettings`, which the fixture clears before and after every test.
 */
#include "LoopbackFeedServer.h"
#include "UpdatesFixture.h"

#include "platform/desktop/UpdaterAppcast.h"
#include "platform/desktop/UpdaterFeedChecker.h"
#include "platform/desktop/UpdaterFeedRequest.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace sw::test {
namespace {

using Outcome = UpdateCheckResult::Outcome;

// Adds a loopback feed server to the shared fixture. By default the server gives every request
// `answer`, and tests may set or replace that answer.
class UpdaterFeedCheckerTest : public UpdatesTest {
protected:
    // The server presents the same certificate that `optionsFor` adds to the trusted list, so the
    // TLS handshake succeeds unless a case swaps that list out.
    LoopbackFeedServer server{feedCertificate()};
    std::optional<FeedResponse> answer;

    void SetUp() override
    {
        UpdatesTest::SetUp();
        ASSERT_TRUE(server.isListening());
        // While `answer` is unset, every request is answered with 404, so a test that sets no
        // answer sees a failed check.
        server.respond = [this](const QByteArray&) { return answer.value_or(FeedResponse{404}); };
    }
};

TEST_F(UpdaterFeedCheckerTest, EachFeedGivesNewerUpToDateOrFailed)
{
    const QByteArray https = "https://example.org/releases/";
    // Listening picks a free port and closing it again leaves nothing there, so the "closed port"
    // case gets its connection refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl closedPort = QUrl(QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(closed.serverPort()));
    closed.close();

    // A feed of exactly 1 MiB is read; one byte more is not.
    QByteArray atTheCap = appcast({item("0.2.0", https + "0.2.0")});
    // Spaces go in before the `<rss` root element, after the XML declaration, so the document
    // stays well-formed. The padding length is `maxFeedBytes - size`, which makes the total
    // exactly `maxFeedBytes`.
    atTheCap.insert(atTheCap.indexOf("<rss"), QByteArray(UpdaterFeedRequest::maxFeedBytes - atTheCap.size(), ' '));
    // One trailing space puts the feed a single byte over the cap.
    const QByteArray overTheCap = atTheCap + " ";

    // Defaults stand for the usual case: an empty `newest` and no failure text, an empty
    // `failureContains` (which every string contains), the loopback server's address and the test
    // certificate trusted.
    struct Case {
        const char* name;
        FeedResponse response;
        Outcome outcome;
        QString newest = {};
        QString releasePage = {};
        QString failureContains = {};
        std::optional<QUrl> address = {};
        bool trusted = true;
    };
    // The current version is 0.1.0. The newest item wins whatever its place in the feed, and a
    // version held on an enclosure is reported by its short string, with the release page taken
    // from the channel's link. A page not on HTTPS is reported as empty. In "redirect loop", every
    // path except /moved.xml gets the same 302 back to /appcast.xml. In "document type", the
    // entity would expand to a newer version, yet the check must fail. In "no version", none of
    // the three items holds a readable version.
    const std::vector<Case> cases{
        {"current", {200, appcast({item("0.0.9"), item("0.1.0")})}, Outcome::upToDate},
        {"current, written shorter", {200, appcast({item("0.1")})}, Outcome::upToDate},
        {"newer, not listed first",
         {200, appcast({item("0.1.0"), item("0.3.0", https + "0.3.0"), item("0.2.0", https + "0.2.0")})},
         Outcome::newerVersion, "0.3.0", "https://example.org/releases/0.3.0"},
        {"newer, in the enclosure",
         {200, appcast({"<item><enclosure url=\"https://example.org/s.tar.gz\" sparkle:version=\"0.2.0\" "
                        "sparkle:shortVersionString=\"0.2\"/></item>"},
                       "<link>https://example.org/</link>")},
         Outcome::newerVersion, "0.2", "https://example.org/"},
        {"newer, release page not https", {200, appcast({item("0.2.0", "http://example.org/0.2.0")})},
         Outcome::newerVersion, "0.2.0", ""},
        {"newer, after a redirect",
         {302, {}, {"Location: /moved.xml"}}, Outcome::newerVersion, "0.2.0"},
        {"at the cap", {200, atTheCap}, Outcome::newerVersion, "0.2.0", "https://example.org/releases/0.2.0"},
        {"malformed", {200, "<rss><channel><item><sparkle:version>0.2.0"}, Outcome::failed, {}, {}, "could not be read"},
        {"not an RSS document", {200, "<html><body>0.2.0</body></html>"}, Outcome::failed, {}, {}, "not an RSS document"},
        {"document type", {200, appcast({item("&v;")}).replace("\n<rss", "\n<!DOCTYPE rss [<!ENTITY v \"9.0\">]><rss")},
         Outcome::failed, {}, {}, "declares a document type"},
        {"no version", {200, appcast({"<item><title>Sweepwright</title></item>", item("beta"), item("1.-2")})},
         Outcome::failed, {}, {}, "no version"},
        {"no items", {200, appcast({})}, Outcome::failed, {}, {}, "no version"},
        {"404", {404, "<html>not here</html>"}, Outcome::failed, {}, {}, "HTTP status 404"},
        {"204", {204, {}}, Outcome::failed, {}, {}, "HTTP status 204"},
        // Statuses the network layer files under protocol errors are answers all the same.
        {"400", {400, "<html>bad request</html>"}, Outcome::failed, {}, {}, "answered with HTTP status 400."},
        {"418", {418, {}}, Outcome::failed, {}, {}, "answered with HTTP status 418."},
        {"401", {401, {}}, Outcome::failed, {}, {}, "answered with HTTP status 401."},
        {"503", {503, {}}, Outcome::failed, {}, {}, "answered with HTTP status 503."},
        {"over the cap", {200, overTheCap}, Outcome::failed, {}, {}, "larger than 1 MiB"},
        {"over the cap, no length given", {200, overTheCap, {}, false}, Outcome::failed, {}, {}, "larger than 1 MiB"},
        {"redirect loop", {302, {}, {"Location: /appcast.xml"}}, Outcome::failed, {}, {}, "redirected too many times"},
        {"redirect to a script address", {302, {}, {"Location: javascript:alert(1)"}}, Outcome::failed, {}, {},
         "redirected to an address that does not use HTTPS"},
        {"redirect to a file", {301, {}, {"Location: file:///etc/hostname"}}, Outcome::failed, {}, {},
         "redirected to an address that does not use HTTPS"},
        {"closed port", {}, Outcome::failed, {}, {}, "could not be fetched", closedPort},
        {"untrusted certificate", {200, appcast({item("0.2.0")})}, Outcome::failed, {}, {}, "could not be fetched",
         std::nullopt, false},
    };
    // Each case gets a fresh checker and a fresh `respond`. The callback always serves a 0.2.0
    // feed at /moved.xml, which is the target of the "newer, after a redirect" case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `c` is captured by reference. That holds up because `checkOnce` waits for the check to
        // end within this iteration.
        server.respond = [&c](const QByteArray& path) {
            if (path == "/moved.xml")
                return FeedResponse{200, appcast({item("0.2.0")})};
            return c.response;
        };
        // Only the "closed port" case replaces the loopback server's address.
        UpdaterFeedOptions options = optionsFor(c.address.value_or(server.url()));
        // The list of extra certificates is replaced, not added to, so the server's own
        // certificate is no longer trusted and the TLS connection fails.
        if (!c.trusted)
            options.extraCaCertificates = {TestCertificate::make().certificate};
        UpdaterFeedChecker checker(options);
        // A user check shows a notice for every outcome, so `checkOnce` always has one result to
        // return.
        const UpdateCheckResult result = checkOnce(checker);
        EXPECT_EQ(result.outcome, c.outcome) << result.failure.toStdString();
        // The current version is reported whatever the outcome, failures included.
        EXPECT_EQ(result.currentVersion, QStringLiteral("0.1.0"));
        EXPECT_EQ(result.newestVersion, c.newest);
        if (c.outcome == Outcome::newerVersion) {
            // The release page is compared only for newer versions. For other outcomes it is not
            // checked.
            EXPECT_EQ(result.releasePage.toString(), c.releasePage);
        }
        // For cases with no expected failure text the empty string matches, so these cases rely on
        // the next check instead.
        EXPECT_TRUE(result.failure.contains(c.failureContains)) << result.failure.toStdString();
        // Failure text must be present exactly when the outcome is `failed`.
        EXPECT_EQ(result.failure.isEmpty(), c.outcome != Outcome::failed);
        // Each failure is a sentence with one full stop, whatever words the layer below gave.
        if (c.outcome == Outcome::failed) {
            // Rejects a doubled full stop, which would appear if a message that already ends in
            // one had another appended.
            EXPECT_TRUE(result.failure.endsWith(QLatin1Char('.')) && !result.failure.endsWith(QStringLiteral("..")))
                << result.failure.toStdString();
        }
    }
}

// The first two addresses fail before any connection is made. A redirect to plain HTTP is refused
// without following it.
TEST_F(UpdaterFeedCheckerTest, APlainHttpAddressOrARedirectToOneIsRefusedBeforeAnyRequest)
{
    // `plain` is the HTTP target, and it counts the connections it accepts.
    CountingListener plain;
    ASSERT_TRUE(plain.isListening());
    // Every request to the HTTPS server is answered with a 301 to `plain`'s http address.
    server.respond = [&plain](const QByteArray&) {
        return FeedResponse{301, {}, {"Location: " + plain.url(QStringLiteral("http")).toEncoded()}};
    };
    struct Case {
        const char* name;
        QUrl address;
        QString failure;
    };
    const std::vector<Case> cases{
        {"plain http", plain.url(QStringLiteral("http")), "The update feed's address does not use HTTPS."},
        {"a file", QUrl(QStringLiteral("file:///etc/hostname")), "The update feed's address does not use HTTPS."},
        {"redirect to plain http", server.url(), "The update feed redirected to an address that does not use HTTPS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFeedChecker checker(optionsFor(c.address));
        const UpdateCheckResult result = checkOnce(checker);
        EXPECT_EQ(result.outcome, Outcome::failed);
        EXPECT_EQ(result.failure, c.failure);
    }
    // Only the redirect case reaches the HTTPS server. The two direct cases send no request at
    // all.
    EXPECT_EQ(server.requests(), 1);

    // Connections are accepted in order: once this probe is counted, any earlier one would be too.
    QTcpSocket probe;
    // The probe's connection is the one the next lines expect to see counted. A count of exactly 1
    // means the checker never connected to `plain`.
    probe.connectToHost(QHostAddress::LocalHost, plain.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.connections() > 0; }, 10000));
    EXPECT_EQ(plain.connections(), 1);
}

// The cases cover a check that is due (never made, 24 hours old, or dated after `now`), one that
// is not yet due, and automatic checks turned off.
TEST_F(UpdaterFeedCheckerTest, AutomaticChecksStartWhenOneIsDue)
{
    struct Case {
        const char* name;
        std::optional<qint64> lastCheckSecondsAgo;
        bool automatic;
        bool checks;
    };
    const std::vector<Case> cases{
        {"never checked", std::nullopt, true, true},
        {"checked 23 hours ago", 23 * 3600, true, false},
        {"checked 24 hours ago", 24 * 3600, true, true},
        {"last check in the future: the clock was set back", -3600, true, true},
        {"automatic checks off", std::nullopt, false, false},
    };
    answer = FeedResponse{200, appcast({item("0.1.0")})};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is cleared each time so the "never checked" cases start with no stored time.
        QSettings().remove(UpdaterFeedChecker::lastCheckTimeKey);
        if (c.lastCheckSecondsAgo)
            QSettings().setValue(UpdaterFeedChecker::lastCheckTimeKey, now.addSecs(-*c.lastCheckSecondsAgo).toString(Qt::ISODate));
        QSettings().setValue(UpdaterFeedChecker::automaticChecksKey, c.automatic);
        UpdaterFeedChecker checker(optionsFor(server.url()));
        // Before `startUpdater` no check is running.
        EXPECT_TRUE(checker.canCheckForUpdates());
        checker.startUpdater();
        // A due check starts inside `startUpdater` itself, so `canCheckForUpdates` is already
        // false when it returns.
        EXPECT_EQ(checker.canCheckForUpdates(), !c.checks);
        // The test waits until the checker is idle again, whether or not a check ran.
        ASSERT_TRUE(QTest::qWaitFor([&] { return checker.canCheckForUpdates(); }, 20000));
        if (c.checks) {
            // A finished check stores the fixture's `now` as the last check time.
            EXPECT_EQ(QSettings().value(UpdaterFeedChecker::lastCheckTimeKey).toString(), now.toString(Qt::ISODate));
        }
    }
    // Every case was answered up to date, so the automatic checks recorded no notices.
    EXPECT_TRUE(notices->shown.isEmpty()); // up to date: an automatic check keeps quiet
}

TEST_F(UpdaterFeedCheckerTest, AutomaticChecksRepeatAtTheIntervalAndSpeakOnlyOfANewerVersion)
{
    UpdaterFeedOptions options = optionsFor(server.url());
    // A 5 ms tick makes the schedule look again almost at once after the test moves `now` forward.
    options.scheduleTick = std::chrono::milliseconds(5);
    UpdaterFeedChecker checker(options);

    answer = FeedResponse{404};
    checker.startUpdater();
    // A second `startUpdater` while the first check runs sends no second request, as the count of
    // 1 shows.
    checker.startUpdater();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.canCheckForUpdates(); }, 20000));
    EXPECT_EQ(server.requests(), 1);

    answer = FeedResponse{200, appcast({item("0.1.0")})};
    // Moving the clock on by 24 hours makes the next tick start the second check.
    now = now.addSecs(24 * 3600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests() == 2 && checker.canCheckForUpdates(); }, 20000));

    answer = FeedResponse{200, appcast({item("0.4.0", "https://example.org/0.4.0")})};
    now = now.addSecs(24 * 3600);
    // Only the third check, which finds 0.4.0, records a notice. The 404 and the up-to-date result
    // of the first two stayed silent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices->shown.size() == 1; }, 20000));
    EXPECT_EQ(server.requests(), 3);
    EXPECT_EQ(notices->shown.front().outcome, Outcome::newerVersion); // the failure and up to date went unsaid
    EXPECT_EQ(notices->shown.front().newestVersion, QStringLiteral("0.4.0"));

    // Turned off, the schedule stops; turned on again, a due check runs at once.
    QSignalSpy automaticChanges(&checker, &Updater::automaticallyChecksForUpdatesChanged);
    checker.setAutomaticallyChecksForUpdates(false);
    // Setting the same value again emits no second change signal.
    checker.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(automaticChanges.size(), 1);
    EXPECT_FALSE(QSettings().value(UpdaterFeedChecker::automaticChecksKey).toBool());
    // Two days pass while automatic checks are off, so a check is overdue once they are turned
    // back on.
    now = now.addSecs(48 * 3600);
    checker.setAutomaticallyChecksForUpdates(true);
    // Turning checks back on starts the overdue check immediately, without waiting for a tick.
    EXPECT_FALSE(checker.canCheckForUpdates());
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.canCheckForUpdates(); }, 20000));
    // Exactly one more request was made: none ran while checks were off.
    EXPECT_EQ(server.requests(), 4);
}

TEST_F(UpdaterFeedCheckerTest, AUserCheckDuringAnAutomaticOneGetsItsAnswer)
{
    // The answer's two trailing flags are the ones this test pairs with `server.release()`, which
    // lets the answer go after the user's request.
    answer = FeedResponse{200, appcast({item("0.1.0")}), {}, true, true};
    UpdaterFeedChecker checker(optionsFor(server.url()));
    checker.startUpdater();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests() == 1; }, 20000));
    // The user asks while the automatic check's request is still waiting for its answer.
    checker.checkForUpdates();
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.canCheckForUpdates(); }, 20000));
    ASSERT_EQ(notices->shown.size(), 1);
    EXPECT_EQ(notices->shown.front().outcome, Outcome::upToDate);
    // A single request served both checks, and the user still got an up-to-date notice, which an
    // automatic check alone keeps quiet.
    EXPECT_EQ(server.requests(), 1);
}

// `parseVersion` accepts dotted non-negative numbers with surrounding spaces trimmed. Empty parts,
// letters, signs and every other string listed here give no version.
TEST(UpdaterAppcastTest, VersionsAreDottedNumbersOnly)
{
    // The default feed address must pass the same HTTPS test that the checker applies.
    EXPECT_TRUE(UpdaterFeedRequest::isHttpsAddress(defaultUpdateFeedUrl()));
    EXPECT_FALSE(programVersion().isNull());

    EXPECT_EQ(UpdaterAppcast::parseVersion(QStringLiteral(" 1.20.3 ")), QVersionNumber(1, 20, 3));
    EXPECT_EQ(UpdaterAppcast::parseVersion(QStringLiteral("7")), QVersionNumber(7));
    for (const char* text : {"", "1.", ".1", "1..2", "v1.2", "1.2-beta", "-1", "1.2.3a", "1234567890"})
        EXPECT_EQ(UpdaterAppcast::parseVersion(QString::fromLatin1(text)), std::nullopt) << text;
}

} // namespace
} // namespace sw::test
