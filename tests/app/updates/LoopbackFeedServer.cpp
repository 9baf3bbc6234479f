#include "LoopbackFeedServer.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace sw::test {

namespace {

// Adapts a libcrypto free function into a unique_ptr deleter, so objects are freed on every exit,
// including the throws from require().
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

// Turns a failed libcrypto step into an exception naming that step.
void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

void addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate, because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // An index of -1 appends the extension after any already present.
    require(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

QByteArray pem(const std::function<int(BIO*)>& write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    // The data points into the BIO's buffer; the QByteArray constructor copies it before `bio` is
    // freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(length));
}

} // namespace

TestCertificate TestCertificate::make()
{
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    Certificate certificate(X509_new());
    // The version field counts from zero, so 2 means X509 v3, the version that carries extensions.
    require(certificate && X509_set_version(certificate.get(), 2) == 1, "certificate");
    unsigned char serial[8];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the 64-bit serial below 2^63, so it reads as a positive integer.
    serial[0] &= 0x7f;
    // Assembles the bytes big-endian; for example, bytes 01 00 00 00 00 00 00 02 give
    // 0x0100000000000002.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()),
                            (uint64_t(serial[0]) << 56) | (uint64_t(serial[1]) << 48) | (uint64_t(serial[2]) << 40)
                                | (uint64_t(serial[3]) << 32) | (uint64_t(serial[4]) << 24) | (uint64_t(serial[5]) << 16)
                                | (uint64_t(serial[6]) << 8) | uint64_t(serial[7]));
    // Valid from one hour ago to one day ahead, so small clock differences do not reject it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    require(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    require(X509_set_issuer_name(certificate.get(), name) == 1, "issuer");
    // Names both the IP and localhost, so a client connecting by either host matches.
    addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // CA:TRUE with keyCertSign lets the self-signed certificate serve as the trusted root for its
    // own signature.
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

    TestCertificate made;
    made.certificate = QSslCertificate(pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); }));
    made.key = QSslKey(pem([&](BIO* bio) {
                           return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
                       }),
                       QSsl::Ec);
    // Qt yields null objects when PEM parsing fails, so this check catches it.
    require(!made.certificate.isNull() && !made.key.isNull(), "Qt certificate");
    return made;
}

LoopbackFeedServer::LoopbackFeedServer(const TestCertificate& certificate) : m_certificate(certificate)
{
    // Without a port argument, listen picks a free port; url() reads it back.
    listen(QHostAddress::LocalHost);
}

QUrl LoopbackFeedServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path));
}

void LoopbackFeedServer::incomingConnection(qintptr descriptor)
{
    // Parented to the server, so sockets still open go when the server does.
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate.certificate);
    socket->setPrivateKey(m_certificate.key);
    // The server does not ask the client for a certificate.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses the certificate closes the connection; nothing more to do then.
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    // Starts the handshake; readyRead then reports decrypted request bytes.
    socket->startServerEncryption();
}

void LoopbackFeedServer::readRequest(QSslSocket* socket)
{
    // Request bytes can arrive in pieces, so they build up in a socket property until the blank
    // line ending the headers.
    const QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffer);
    // Only the first complete request on a connection is answered; any later bytes are ignored.
    if (socket->property("answered").toBool() || !buffer.contains("\r\n\r\n"))
        return;
    socket->setProperty("answered", true);
    ++m_requests;
    // For example, "GET /appcast.xml HTTP/1.1" splits into three parts, and part 1 is the path;
    // value(1) gives an empty path if it is missing.
    const QByteArray path = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
    FeedResponse response = respond ? respond(path) : FeedResponse{404};
    if (response.held) {
        // A QPointer lets release() skip sockets deleted meanwhile after a disconnect or error.
        m_held.append({QPointer<QSslSocket>(socket), response});
        return;
    }
    send(socket, response);
}

void LoopbackFeedServer::send(QSslSocket* socket, const FeedResponse& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Test\r\n";
    if (response.sendsLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Content-Type: application/rss+xml\r\nConnection: close\r\n";
    for (const QByteArray& line : response.headers)
        head += line + "\r\n";
    head += "\r\n";
    socket->write(head + response.body);
    // disconnectFromHost waits for the pending write to go out before closing.
    socket->disconnectFromHost();
}

void LoopbackFeedServer::release()
{
    // The list is emptied before sending, so each held response goes out at most once.
    const auto held = std::exchange(m_held, {});
    for (const auto& [socket, response] : held) {
        // Null when the client's socket was deleted while its answer was held.
        if (socket)
            send(socket, response);
    }
}

CountingListener::CountingListener()
{
    listen(QHostAddress::LocalHost);
}

QUrl CountingListener::url(const QString& scheme, const QString& path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(serverPort()).arg(path));
}

void CountingListener::incomingConnection(qintptr descriptor)
{
    // Counted before anything else, so even a connection that fails to attach is counted.
    ++m_connections;
    QTcpSocket socket;
    socket.setSocketDescriptor(descriptor);
    // Aborting drops the connection at once; the local socket is destroyed on return.
    socket.abort();
}

} // namespace sw::test
