/*
 * Works out where the single-instance socket lives. The folder is a private folder of the
 * effective user: XDG_RUNTIME_DIR when it qualifies, otherwise a per-user folder under TMPDIR or
 * /tmp. The socket name is hashed from the resolved root folder, so each view root gets its own
 * instance. socketPath() joins the two and checks that the result fits a Unix socket address.
 */
#include "platform/desktop/SingleInstanceAddress.h"

#include "platform/Context.h"
#include "platform/Paths.h"

#include <QCryptographicHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sw {

namespace {

QString environmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// Whether `status` describes a folder of the effective user that no one else may enter.
bool isPrivateFolder(const struct stat& status)
{
    // Owned by the effective user, with no group or other permission bits set.
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

std::optional<QString> fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

} // namespace

std::optional<QString> SingleInstanceAddress::socketFolder(QString* error)
{
    const QString runtime = environmentText("XDG_RUNTIME_DIR");
    // An unset or relative runtime folder is skipped, and one that is not private falls through to
    // the temporary folder.
    if (runtime.startsWith(QLatin1Char('/'))) {
        struct stat status {};
        if (::stat(encodeFileName(runtime).constData(), &status) == 0 && isPrivateFolder(status))
            return runtime;
    }

    QString temporary = environmentText("TMPDIR");
    if (!temporary.startsWith(QLatin1Char('/')))
        temporary = QStringLiteral("/tmp");
    const QString folder =
        standardizePath(temporary) + QStringLiteral("/sweepwright-") + QString::number(qulonglong(geteuid()));
    const QByteArray encoded = encodeFileName(folder);
    // EEXIST is accepted, so a folder left by an earlier run is reused, but only after passing the
    // owner and mode checks below, since mkdir's mode does not apply to an existing folder.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    // lstat: a link planted in its place by someone else is refused, not followed.
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0 || !isPrivateFolder(status))
        return fail(error, QStringLiteral("%1 is not a private folder of this user").arg(folder));
    return folder;
}

QString SingleInstanceAddress::socketName(const QString& rootFolder)
{
    QString canonical = standardizePath(rootFolder);
    // When realpath fails, the standardized path is kept, so a root that cannot be resolved still
    // gets a stable name.
    if (char* resolved = ::realpath(encodeFileName(rootFolder).constData(), nullptr)) {
        canonical = decodeFileName(resolved, qsizetype(std::strlen(resolved)));
        std::free(resolved);
    }
    const QByteArray digest = QCryptographicHash::hash(encodeFileName(canonical), QCryptographicHash::Sha256);
    // The name holds the first 16 hex digits (64 bits) of the SHA-256 of the canonical path's
    // encoded bytes.
    return QStringLiteral("sweepwright-") + QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".socket");
}

std::optional<QString> SingleInstanceAddress::socketPath(const QString& rootFolder, QString* error)
{
    const std::optional<QString> folder = socketFolder(error);
    if (!folder)
        return std::nullopt;
    const QString path = *folder + QLatin1Char('/') + socketName(rootFolder);
    // sun_path must hold the path plus its terminating NUL, hence the >= test.
    if (encodeFileName(path).size() >= qsizetype(sizeof(sockaddr_un{}.sun_path)))
        return fail(error, QStringLiteral("the socket path %1 is too long").arg(path));
    return path;
}

std::optional<QString> SingleInstanceAddress::socketPathForCurrentContext(QString* error)
{
    return socketPath(currentRootFolder(), error);
}

QString SingleInstanceAddress::currentRootFolder()
{
    const Result<QString> root = Context::fileSystem().hostPath(QStringLiteral("/"));
    // A failed hostPath lookup is treated as the host root "/".
    return root ? *root : QStringLiteral("/");
}

} // namespace sw
