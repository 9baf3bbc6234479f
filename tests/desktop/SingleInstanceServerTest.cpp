/*
 * Drives a listening SingleInstanceServer inside a private temporary folder. Blocking clients run
 * on their own threads while the main thread's event loop serves the socket. The tests check that
 * service and reopen requests get replies. They check that malformed, late, oversized or foreign
 * connections are closed silently with a connectionRefused signal. They also cover the modes of
 * the socket and its folder, and that listen replaces only a stale socket at its path. The
 * fixture's handler records each uninstallApplications message and answers with errorText, so
 * tests steer the reply by setting that field.
 */
#include "SingleInstanceTestSupport.h"

#include "platform/desktop/SingleInstanceAddress.h"
#include "platform/desktop/SingleInstanceClient.h"
#include "platform/desktop/SingleInstanceServer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace sw {
namespace {

using test::onOwnThread;
using test::rawExchange;

// A user id other than the test's own, which one thread takes on to connect as a different user.
constexpr uid_t otherUser = 65534;

mode_t modeOf(const QString& path)
{
    struct stat status {};
    // lstat reads the path itself rather than a link's target; a failed call is reported and
    // returns the zeroed mode of the initialised struct.
    EXPECT_EQ(::lstat(path.toUtf8().constData(), &status), 0) << path.toStdString();
    return status.st_mode;
}

QByteArray header(quint32 kind, quint32 length)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(kind, bytes.data());
    qToBigEndian(length, bytes.data() + 4);
    return bytes;
}

Pasteboard pasteboardWith(const QString& path)
{
    Pasteboard pasteboard;
    pasteboard.setURLs({QUrl::fromLocalFile(path)});
    return pasteboard;
}

class SingleInstanceServerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the folder exists before socketPath is derived
    // from it, and the server is built from socketPath.
    QTemporaryDir folder;
    QString socketPath = folder.path() + QStringLiteral("/instance.socket");
    SingleInstanceServer server{socketPath};
    QList<ServiceMessage> messages;
    QString errorText;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ::chmod(folder.path().toUtf8().constData(), 0700);
        // Any other service name gets no answer from the handler, which the server treats as a
        // refusal. uninstallApplications is recorded and answered with errorText, an empty reply
        // unless a test sets it.
        server.setServiceHandler([this](const ServiceMessage& message) -> std::optional<QString> {
            if (message.name != QLatin1String("uninstallApplications"))
                return std::nullopt;
            messages.append(message);
            return errorText;
        });
        QString error;
        ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    }

    SingleInstanceClient::Outcome send(FrameKind kind, const QByteArray& payload)
    {
        // The client blocks until it is answered, so it runs on its own thread while the main
        // thread keeps serving the server's events.
        return onOwnThread([&] { return SingleInstanceClient(socketPath).send(kind, payload); });
    }

    SingleInstanceClient::Outcome sendService(const QString& name, const QString& path)
    {
        return send(FrameKind::service, encodeServiceMessage({name, {}, pasteboardWith(path)}));
    }
};

TEST_F(SingleInstanceServerTest, TheInstanceSocketIsTheUsersAloneInAFolderOfItsOwn)
{
    const std::optional<QString> path = SingleInstanceAddress::socketPath(QStringLiteral("/"));
    ASSERT_TRUE(path);
    SingleInstanceServer instance(*path);
    ASSERT_TRUE(instance.listen());
    // The socket must be readable and writable by its owner alone, and must sit in a folder that
    // only its owner may enter.
    EXPECT_EQ(modeOf(*path) & 07777, 0600u);
    EXPECT_TRUE(S_ISSOCK(modeOf(*path)));
    // Drops the last path component to get the socket's folder.
    const QString socketFolder = path->section(QLatin1Char('/'), 0, -2);
    EXPECT_TRUE(S_ISDIR(modeOf(socketFolder)));
    EXPECT_EQ(modeOf(socketFolder) & 07777, 0700u);
}

TEST_F(SingleInstanceServerTest, ServiceMessagesAndReopensAreAnswered)
{
    QSignalSpy reopens(&server, &SingleInstanceServer::reopenRequested);
    const auto delivered = sendService(QStringLiteral("uninstallApplications"), QStringLiteral("/Applications/A.app"));
    EXPECT_EQ(delivered.status, SingleInstanceClient::Outcome::Status::replied) << delivered.error.toStdString();
    // A handled request with no error text comes back as an empty reply.
    EXPECT_TRUE(delivered.reply.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].pasteboard.readFileURLs(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/Applications/A.app"))});

    errorText = QStringLiteral("The selection is not an application bundle.");
    // An empty path still reaches the handler; the refusal comes from errorText, which is returned
    // as the reply text in UTF-8.
    const auto refused = sendService(QStringLiteral("uninstallApplications"), QString());
    EXPECT_EQ(refused.status, SingleInstanceClient::Outcome::Status::replied);
    EXPECT_EQ(QString::fromUtf8(refused.reply), errorText);

    const auto reopened = send(FrameKind::reopen, {});
    EXPECT_EQ(reopened.status, SingleInstanceClient::Outcome::Status::replied);
    EXPECT_EQ(reopens.size(), 1);
    EXPECT_EQ(messages.size(), 2);
}

TEST_F(SingleInstanceServerTest, MalformedFramesAreClosedWithoutAnswerAndTheNextRequestIsServed)
{
    QSignalSpy reopens(&server, &SingleInstanceServer::reopenRequested);
    QSignalSpy refusals(&server, &SingleInstanceServer::connectionRefused);
    const QByteArray goodPayload =
        encodeServiceMessage({QStringLiteral("uninstallApplications"), {}, pasteboardWith(QStringLiteral("/A.app"))});
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"garbage", QByteArray("GET / HTTP/1.1\r\n\r\n")},
        {"length past the cap", header(quint32(FrameKind::service), quint32(maxFramePayloadBytes) + 1)},
        {"unknown kind", header(9, 0)},
        {"a reply kind", encodeFrame(FrameKind::reply, {})},
        {"a reopen with a payload", encodeFrame(FrameKind::reopen, "x")},
        {"an undecodable service payload", encodeFrame(FrameKind::service, "\x00\x00\x00\x09short")},
        {"an unknown service", encodeFrame(FrameKind::service, encodeServiceMessage({QStringLiteral("eraseDisk"), {}, Pasteboard()}))},
        {"bytes past the frame", encodeFrame(FrameKind::service, goodPayload) + "tail"},
    };
    for (const Case& c : cases) {
        const int refusedBefore = int(refusals.size());
        // Each case sends its bytes raw and waits for the server to close, which must happen with
        // nothing sent back and exactly one refusal signalled.
        const test::RawExchange exchange = onOwnThread([&] { return rawExchange(socketPath, c.bytes); });
        EXPECT_TRUE(exchange.connected) << c.name;
        EXPECT_TRUE(exchange.received.isEmpty()) << c.name;
        EXPECT_EQ(refusals.size(), refusedBefore + 1) << c.name;
        EXPECT_TRUE(messages.isEmpty()) << c.name;
        EXPECT_EQ(reopens.size(), 0) << c.name;

        // A good request right after each bad one shows that a refused connection leaves the
        // server able to serve the next.
        const auto next = sendService(QStringLiteral("uninstallApplications"), QStringLiteral("/A.app"));
        EXPECT_EQ(next.status, SingleInstanceClient::Outcome::Status::replied) << c.name;
        EXPECT_EQ(messages.size(), 1) << c.name;
        messages.clear();
    }
}

TEST_F(SingleInstanceServerTest, AFrameLeftUnfinishedIsClosedWhenItsTimeIsUp)
{
    const QString quickPath = folder.path() + QStringLiteral("/quick.socket");
    // A 300 ms timeout lets each case end long before the raw client's own wait runs out.
    SingleInstanceServer quick(quickPath, {.timeout = std::chrono::milliseconds(300)});
    ASSERT_TRUE(quick.listen());
    QSignalSpy refusals(&quick, &SingleInstanceServer::connectionRefused);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"nothing at all", QByteArray()},
        {"half a header", header(quint32(FrameKind::service), 100).left(4)},
        {"a header and part of its payload", header(quint32(FrameKind::service), 100) + QByteArray(60, 'x')},
    };
    for (const Case& c : cases) {
        const int refusedBefore = int(refusals.size());
        // The client waits for the server to close, for up to 30 s.
        const test::RawExchange exchange = onOwnThread([&] { return rawExchange(quickPath, c.bytes); });
        EXPECT_TRUE(exchange.connected) << c.name;
        EXPECT_TRUE(exchange.received.isEmpty()) << c.name;
        EXPECT_EQ(refusals.size(), refusedBefore + 1) << c.name << ": closed by the server";
        // Closing a timed-out connection must give back the bytes its unfinished frame held.
        EXPECT_EQ(quick.unfinishedFrameBytes(), 0) << c.name;
    }

    // A request sent in time is still served.
    const auto reopened = onOwnThread([&] { return SingleInstanceClient(quickPath).send(FrameKind::reopen, {}); });
    EXPECT_EQ(reopened.status, SingleInstanceClient::Outcome::Status::replied);
}

TEST_F(SingleInstanceServerTest, UnfinishedFramesOfAllConnectionsStayUnderTheCap)
{
    const qsizetype cap = SingleInstanceServer::UnfinishedFrameLimits{}.maxBytes;
    // The cap is 4 MiB (4 << 20 = 4,194,304 bytes), summed over all connections.
    ASSERT_EQ(cap, qsizetype(4) << 20);
    QSignalSpy refusals(&server, &SingleInstanceServer::connectionRefused);
    // Twelve connections, each sending all of a largest frame but its last byte and then waiting.
    const QByteArray unfinished =
        header(quint32(FrameKind::service), quint32(maxFramePayloadBytes)) + QByteArray(maxFramePayloadBytes - 1, 'x');
    const int connections = 12;
    std::vector<UniqueFd> held;
    std::atomic<bool> sent{false};
    // The client thread keeps every connection open in held, so the server cannot free their bytes
    // by seeing them close. MSG_NOSIGNAL turns a write to a closed connection into an error
    // instead of a SIGPIPE that would end the test.
    std::thread client([&] {
        for (int i = 0; i < connections; ++i) {
            UniqueFd fd = SingleInstanceClient::connectTo(socketPath);
            if (!fd.valid())
                continue;
            // Stops early once the server has closed the connection.
            for (qsizetype offset = 0; offset < unfinished.size();) {
                const ssize_t written = ::send(fd.get(), unfinished.constData() + offset,
                                               size_t(unfinished.size() - offset), MSG_NOSIGNAL);
                if (written <= 0)
                    break;
                offset += written;
            }
            held.push_back(std::move(fd));
        }
        sent = true;
    });
    qsizetype mostHeld = 0;
    // qWaitFor runs the event loop while it polls, which is what lets the server read the incoming
    // bytes; mostHeld keeps the largest total seen.
    const bool allSent = QTest::qWaitFor(
        [&] {
            mostHeld = std::max(mostHeld, server.unfinishedFrameBytes());
            return sent.load();
        },
        60000);
    // Joining before held is touched again orders the client thread's pushes before the main
    // thread's clear.
    client.join();
    ASSERT_TRUE(allSent);
    // Whatever is still on its way is read too.
    QTest::qWait(200);
    mostHeld = std::max(mostHeld, server.unfinishedFrameBytes());

    EXPECT_LE(mostHeld, cap);
    EXPECT_GT(mostHeld, cap / 2) << "frames were held up to near the cap";
    // At least eight of the twelve refused leaves at most four connections each holding a nearly
    // full frame.
    EXPECT_GE(refusals.size(), connections - 4) << "the connections past the cap were closed";

    // With the cap reached, a good request is still served.
    const auto delivered = sendService(QStringLiteral("uninstallApplications"), QStringLiteral("/A.app"));
    EXPECT_EQ(delivered.status, SingleInstanceClient::Outcome::Status::replied) << delivered.error.toStdString();
    EXPECT_EQ(messages.size(), 1);

    // Connections that end give their bytes back.
    held.clear();
    // Clearing held closes the descriptors and ends their connections, after which the server's
    // total must fall to zero.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.unfinishedFrameBytes() == 0; }, 10000));
}

TEST_F(SingleInstanceServerTest, APeerOfAnotherUserIsClosedAndNothingHappens)
{
    // Open the way for the other user first: without this the folder and the socket's mode keep it
    // out before the instance even sees it.
    ASSERT_EQ(::chmod(folder.path().toUtf8().constData(), 0777), 0);
    ASSERT_EQ(::chmod(socketPath.toUtf8().constData(), 0666), 0);
    QSignalSpy refusals(&server, &SingleInstanceServer::connectionRefused);
    QSignalSpy reopens(&server, &SingleInstanceServer::reopenRequested);

    const QByteArray request = encodeFrame(
        FrameKind::service,
        encodeServiceMessage({QStringLiteral("uninstallApplications"), {}, pasteboardWith(QStringLiteral("/A.app"))}));
    // Both setresuid calls succeed only when the process runs with root's ids, which this test
    // therefore needs.
    const auto asOtherUser = [&](const QByteArray& bytes) {
        return onOwnThread([&] {
            // The raw system call changes this thread's credentials only (glibc's setresuid would
            // change every thread's).
            EXPECT_EQ(::syscall(SYS_setresuid, -1, otherUser, -1), 0);
            test::RawExchange exchange = rawExchange(socketPath, bytes);
            EXPECT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);
            return exchange;
        });
    };
    for (const QByteArray& bytes : {request, encodeFrame(FrameKind::reopen, {})}) {
        const test::RawExchange exchange = asOtherUser(bytes);
        EXPECT_TRUE(exchange.connected);
        EXPECT_TRUE(exchange.received.isEmpty());
    }
    // Refusals are signalled through the event loop, so the test waits for both instead of reading
    // the count at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refusals.size() == 2; }, 10000));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(reopens.size(), 0);

    // The same request from the test's own user is answered. The raw bytes carry the reply frame
    // itself, so they are not empty even though the reply text is.
    EXPECT_EQ(onOwnThread([&] { return rawExchange(socketPath, request); }).received.isEmpty(), false);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(SingleInstanceServerTest, OneInstancePerSocketAndStaleSocketsAreReplaced)
{
    SingleInstanceServer second(socketPath);
    QString error;
    // A second server on a path whose instance still listens must fail with exactly this error
    // text.
    EXPECT_FALSE(second.listen(&error));
    EXPECT_EQ(error, QStringLiteral("another instance is running"));

    // A socket left behind by an instance that ended: bound, no longer listening.
    const QString stalePath = folder.path() + QStringLiteral("/stale.socket");
    {
        const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, stalePath.toUtf8().constData());
        // Closing fd at the end of the block leaves the bound socket file with no listener behind
        // it.
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    SingleInstanceServer replacing(stalePath);
    EXPECT_TRUE(replacing.listen(&error)) << error.toStdString();
    const auto reopened =
        onOwnThread([&] { return SingleInstanceClient(stalePath).send(FrameKind::reopen, {}); });
    EXPECT_EQ(reopened.status, SingleInstanceClient::Outcome::Status::replied);

    // Anything else at the path stays where it is.
    const QString filePath = folder.path() + QStringLiteral("/file.socket");
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A regular file at the path makes listen fail, and the file must be neither removed nor
    // replaced.
    SingleInstanceServer blocked(filePath);
    EXPECT_FALSE(blocked.listen());
    EXPECT_TRUE(S_ISREG(modeOf(filePath)));
}

TEST_F(SingleInstanceServerTest, ClientsTellANonRunningInstanceFromAFailedOne)
{
    const auto missing = onOwnThread(
        [&] { return SingleInstanceClient(folder.path() + QStringLiteral("/none.socket")).send(FrameKind::reopen, {}); });
    EXPECT_EQ(missing.status, SingleInstanceClient::Outcome::Status::noInstance);

    // With no handler, a service request goes unanswered, which the client reports as failed with
    // an error, unlike noInstance for a path with no socket.
    server.setServiceHandler({});
    const auto unanswered = sendService(QStringLiteral("uninstallApplications"), QStringLiteral("/A.app"));
    EXPECT_EQ(unanswered.status, SingleInstanceClient::Outcome::Status::failed);
    EXPECT_FALSE(unanswered.error.isEmpty());
}

} // namespace
} // namespace sw
