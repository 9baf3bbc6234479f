#include "platform/desktop/UpdaterFeedRequest.h"

#include "platform/Text.h"
#include "platform/desktop/PlainText.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace sw {

namespace {

bool isRedirectStatus(const QVariant& status)
{
    return status.isValid() && status.toInt() >= 300 && status.toInt() < 400;
}

// Whether the transfer itself failed (connection, TLS, redirects, an address that is not
// followed) before the server gave a final answer: such a failure names the cause, while the
// status of the last answer (a redirect's, or none at all) would not. Every final answer with a
// status is the server's, whatever error the network layer maps it to (400 and 418 become
// "protocol" errors there), and reads as its status.
bool isTransferFailure(QNetworkReply::NetworkError error, const QVariant& status)
{
    if (error == QNetworkReply::NoError)
        return false;
    return !status.isValid() || isRedirectStatus(status);
}

} // namespace

bool UpdaterFeedRequest::isHttpsAddress(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void UpdaterFeedRequest::start(QNetworkAccessManager& manager, const Options& options, Completion done)
{
    auto* request = new UpdaterFeedRequest(manager, std::move(done));
    if (!isHttpsAddress(options.url)) {
        request->refuseLater(tr("The update feed's address does not use HTTPS."));
        return;
    }
    request->send(options);
}

UpdaterFeedRequest::UpdaterFeedRequest(QNetworkAccessManager& manager, Completion done)
    : QObject(&manager), m_manager(manager), m_done(std::move(done))
{
}

void UpdaterFeedRequest::send(const Options& options)
{
    QNetworkRequest request(options.url);
    request.setSslConfiguration(options.tls);
    // Every redirect is looked at before it is followed (onRedirected).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setTransferTimeout(int(options.transferTimeout.count()));
    // No compression: the size cap then counts the bytes that arrive.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!options.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);

    m_reply = m_manager.get(request);
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::redirected, this, &UpdaterFeedRequest::onRedirected);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &UpdaterFeedRequest::onMetaDataChanged);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdaterFeedRequest::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdaterFeedRequest::onFinished);
    // Certificate errors are left alone: the transfer then ends with a handshake failure.
}

void UpdaterFeedRequest::refuseLater(const QString& failure)
{
    QTimer::singleShot(0, this, [this, failure] { finish(std::nullopt, failure); });
}

void UpdaterFeedRequest::onRedirected(const QUrl& target)
{
    ++m_redirects;
    const QUrl resolved = m_reply->url().resolved(target);
    if (!isHttpsAddress(resolved)) {
        fail(tr("The update feed redirected to an address that does not use HTTPS."));
        return;
    }
    emit m_reply->redirectAllowed();
}

void UpdaterFeedRequest::onMetaDataChanged()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxFeedBytes)
        fail(tr("The update feed is larger than 1 MiB."));
}

void UpdaterFeedRequest::onReadyRead()
{
    if (!m_failure.isEmpty())
        return;
    m_body += m_reply->read(maxFeedBytes + 1 - m_body.size());
    if (m_body.size() > maxFeedBytes)
        fail(tr("The update feed is larger than 1 MiB."));
}

void UpdaterFeedRequest::onFinished()
{
    if (m_finished)
        return;
    if (!m_failure.isEmpty()) {
        finish(std::nullopt, m_failure);
        return;
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransferFailure(m_reply->error(), status)) {
        finish(std::nullopt, transferFailure(m_reply->error(), status));
        return;
    }
    // A chain of redirects longer than allowed ends without an error and without a final status
    // (the network layer reports no error and an interim status then).
    const bool finalStatus = status.isValid() && status.toInt() >= 200 && !isRedirectStatus(status);
    if (m_redirects > 0 && !finalStatus) {
        finish(std::nullopt, transferFailure(QNetworkReply::TooManyRedirectsError, status));
        return;
    }
    if (status.isValid() && status.toInt() != 200) {
        finish(std::nullopt, tr("The update feed answered with HTTP status %1.").arg(status.toInt()));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError || !status.isValid()) {
        finish(std::nullopt,
               endingInOneFullStop(tr("The update feed could not be fetched: %1").arg(m_reply->errorString())));
        return;
    }
    onReadyRead();
    if (!m_failure.isEmpty()) {
        finish(std::nullopt, m_failure);
        return;
    }
    finish(m_body, QString());
}

QString UpdaterFeedRequest::transferFailure(QNetworkReply::NetworkError error, const QVariant& status) const
{
    switch (error) {
    case QNetworkReply::TooManyRedirectsError:
        return tr("The update feed redirected too many times (at most %1 redirects are followed).").arg(maxRedirects);
    case QNetworkReply::InsecureRedirectError:
        return tr("The update feed redirected to an address that does not use HTTPS.");
    case QNetworkReply::ProtocolUnknownError:
        // The network layer refuses to follow a redirect to a javascript:, file: or other address
        // before it is offered for checking.
        if (isRedirectStatus(status))
            return tr("The update feed redirected to an address that does not use HTTPS.");
        break;
    default:
        break;
    }
    return endingInOneFullStop(tr("The update feed could not be fetched: %1").arg(m_reply->errorString()));
}

void UpdaterFeedRequest::fail(const QString& failure)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = failure;
    // abort() may report the end at once (onFinished), which then sees the failure.
    m_reply->abort();
}

void UpdaterFeedRequest::finish(const std::optional<QByteArray>& body, const QString& failure)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_reply)
        m_reply->disconnect(this);
    deleteLater();
    Completion done = std::move(m_done);
    done(body, failure);
}

} // namespace sw
