#pragma once

// A feed server on the loopback interface for the updater's tests: HTTPS with a certificate made
// for the test, answering each request from a function the test sets, and a plain TCP listener
// that only counts who connects.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QSslSocket;

namespace sw::test {

// A self-signed certificate for "127.0.0.1" (also naming "localhost") with its private key, made
// with libcrypto for this run only.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    static TestCertificate make();
};

// What the server answers to one request.
struct FeedResponse {
    int status = 200;
    QByteArray body;
    // Extra header lines ("Location: ...").
    QList<QByteArray> headers;
    // Without a Content-Length header the body ends when the connection closes.
    bool sendsLength = true;
    // Kept back until LoopbackFeedServer::release().
    bool held = false;
};

class LoopbackFeedServer : public QTcpServer {
    Q_OBJECT
public:
    explicit LoopbackFeedServer(const TestCertificate& certificate);

    // Answers every request; the path of the request ("/appcast.xml") is passed in.
    std::function<FeedResponse(const QByteArray& path)> respond;

    QUrl url(const QString& path = QStringLiteral("/appcast.xml")) const;
    // Requests read so far.
    int requests() const { return m_requests; }
    // Sends the responses kept back.
    void release();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readRequest(QSslSocket* socket);
    static void send(QSslSocket* socket, const FeedResponse& response);

    TestCertificate m_certificate;
    int m_requests = 0;
    QList<QPair<QPointer<QSslSocket>, FeedResponse>> m_held;
};

// A plain TCP listener on the loopback interface that accepts and counts connections.
class CountingListener : public QTcpServer {
    Q_OBJECT
public:
    CountingListener();
    QUrl url(const QString& scheme, const QString& path = QStringLiteral("/appcast.xml")) const;
    int connections() const { return m_connections; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int m_connections = 0;
};

} // namespace sw::test
