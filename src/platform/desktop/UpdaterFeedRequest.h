#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace sw {

// One fetch of the update feed, over HTTPS only: an address that is not https, or a redirect to
// one, is refused before anything is sent there; certificate errors are never ignored; the body
// may hold at most 1 MiB; anything but status 200 is a failure. A failure of the transfer itself
// (a redirect loop, a redirect the network layer will not follow, a broken connection) is named
// before any status, which would only be that of the last redirect. Main thread (the manager's).
class UpdaterFeedRequest : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxFeedBytes = 1024 * 1024;
    static constexpr int maxRedirects = 5;

    // Called once: the body, or nothing and a sentence for the user saying why not.
    using Completion = std::function<void(const std::optional<QByteArray>& body, const QString& failure)>;

    struct Options {
        QUrl url;
        // The certificates to trust and the protocols to allow.
        QSslConfiguration tls;
        // How long the fetch may go without any data moving.
        std::chrono::milliseconds transferTimeout{std::chrono::seconds(30)};
        QByteArray userAgent;
    };

    // Starts the fetch; `done` runs later on this thread, never before start() returns. The fetch
    // belongs to `manager` and ends with it (`done` is then not called).
    static void start(QNetworkAccessManager& manager, const Options& options, Completion done);

    // Whether `url` is an https address with a host.
    static bool isHttpsAddress(const QUrl& url);

private:
    UpdaterFeedRequest(QNetworkAccessManager& manager, Completion done);

    void send(const Options& options);
    void refuseLater(const QString& failure);
    void onRedirected(const QUrl& target);
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    // The sentence for a transfer that failed on its own (not by the server's status).
    QString transferFailure(QNetworkReply::NetworkError error, const QVariant& status) const;
    void fail(const QString& failure);
    void finish(const std::optional<QByteArray>& body, const QString& failure);

    QNetworkAccessManager& m_manager;
    Completion m_done;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    // Set when this request ended the transfer itself (refused redirect, too large).
    QString m_failure;
    bool m_finished = false;
    // Redirects followed so far.
    int m_redirects = 0;
};

} // namespace sw
