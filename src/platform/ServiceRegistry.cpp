#include "platform/ServiceRegistry.h"

#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "base/UniqueFd.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw {

namespace {

// Errors in this domain use code 1 when rights were not granted, 2 when the elevated command
// failed, and 3 when the helper is absent from the installation.
const QString serviceErrorDomain = QStringLiteral("ServiceManagement");

// A unit file is a few hundred bytes; anything far larger is not one.
constexpr qsizetype maxUnitFileSize = 1024 * 1024;

// The order matters: front() is the socket, which is used for is-enabled, enable and disable;
// back() is the service, which is used for stop.
QStringList unitFileNames(const QString& unitName)
{
    return {unitName + QStringLiteral(".socket"), unitName + QStringLiteral(".service")};
}

// stat follows symlinks, so a link to a regular file passes here; a missing path or a folder does
// not.
bool isRegularFile(const QString& hostPath)
{
    struct stat st {};
    return ::stat(encodeFileName(hostPath).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty folder, for example after ownBundleUnitFolder() failed, counts as holding nothing. Both
// names must be regular files, so one missing unit is enough to return false.
bool holdsUnits(const QString& folder, const QString& unitName)
{
    if (folder.isEmpty())
        return false;
    for (const QString& unit : unitFileNames(unitName)) {
        if (!isRegularFile(appendingPathComponent(folder, unit)))
            return false;
    }
    return true;
}

// Standard error is captured so that systemctlFailure() can show systemctl's own message; each
// call may take up to 90 seconds.
ProcessResult runSystemctl(const ProcessRunner& runner, const SystemdServiceSettings& settings,
                           const QStringList& arguments)
{
    ProcessOptions options;
    options.executableIsHostPath = true;
    options.captureStandardError = true;
    options.timeout = std::chrono::seconds(90);
    return runner.run(settings.systemctl, arguments, options);
}

// The root side runs without the program's context: it starts its children itself.
ProcessResult runSystemctl(const SystemdServiceSettings& settings, const QStringList& arguments)
{
    return runSystemctl(ProcessRunner(), settings, arguments);
}

// "systemctl <arguments>" failed: its own words, else the command.
std::optional<QString> systemctlFailure(const SystemdServiceSettings& settings, const QStringList& arguments)
{
    const ProcessResult result = runSystemctl(settings, arguments);
    if (result.succeeded())
        return std::nullopt;
    // Standard error comes before standard output. If both are blank, the command is named
    // instead, e.g. "systemctl daemon-reload failed".
    const QString said = QString::fromUtf8(result.standardError + result.standardOutput).trimmed();
    if (!said.isEmpty())
        return said;
    return QStringLiteral("systemctl %1 failed").arg(arguments.join(u' '));
}

QString describe(const char* call, int error, const QString& path)
{
    // For example: "open /etc/systemd/system: No such file or directory".
    return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(call), path, QString::fromLocal8Bit(std::strerror(error)));
}

// The bytes of the regular file at `path`, never through a link.
std::optional<QByteArray> readUnit(const QString& path, QString& failure)
{
    // O_NOFOLLOW makes a symlink fail to open, and fstat checks the very file that is then read,
    // not the path again.
    UniqueFd fd(::open(encodeFileName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        failure = describe("open", errno, path);
        return std::nullopt;
    }
    // A non-regular file, or one larger than 1 MiB, is reported as EINVAL.
    if (!S_ISREG(st.st_mode) || st.st_size > maxUnitFileSize) {
        failure = describe("open", EINVAL, path);
        return std::nullopt;
    }
    // The size comes from fstat. If the file shrinks while being read, read returns 0 and that is
    // reported as EIO. Short reads loop on, and EINTR retries.
    QByteArray bytes(qsizetype(st.st_size), '\0');
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, std::size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failure = describe("read", got < 0 ? errno : EIO, path);
            return std::nullopt;
        }
        done += got;
    }
    return bytes;
}

// Writes `bytes` as the file `name` of the folder `folderFd`: beside it first, then renamed over
// whatever was there, so the unit is never seen half-written.
std::optional<QString> writeUnit(int folderFd, const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QByteArray finalName = encodeFileName(name);
    const QByteArray pendingName = finalName + ".sweepwright-new";
    ::unlinkat(folderFd, pendingName.constData(), 0);
    UniqueFd fd(::openat(folderFd, pendingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid())
        return describe("open", errno, appendingPathComponent(folder, name));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd.get(), bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            ::unlinkat(folderFd, pendingName.constData(), 0);
            return describe("write", error, appendingPathComponent(folder, name));
        }
        done += written;
    }
    // fchmod sets 0644 whatever the umask was. fsync runs before the rename, so the name only ever
    // points to complete contents. On any failure the pending file is removed.
    if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0
        || ::renameat(folderFd, pendingName.constData(), folderFd, finalName.constData()) != 0) {
        // errno is saved first, because the unlinkat below may overwrite it.
        const int error = errno;
        ::unlinkat(folderFd, pendingName.constData(), 0);
        return describe("rename", error, appendingPathComponent(folder, name));
    }
    return std::nullopt;
}

// Every install and remove step works relative to this descriptor. With O_NOFOLLOW, a unit folder
// path that is itself a symlink fails to open.
UniqueFd openFolder(const QString& folder)
{
    return UniqueFd(::open(encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Used where the bundle ships no units. Status is always notFound, and both operations fail with
// code 3.
class UnavailableServiceRegistry final : public ServiceRegistry {
public:
    ServiceStatus status() const override { return ServiceStatus::notFound; }
    std::optional<PlatformError> registerService() const override { return notAvailable(); }
    std::optional<PlatformError> unregisterService() const override { return notAvailable(); }
    void openLoginItemsSettings() const override { recordLoginItemsSettingsRequest(); }

private:
    static PlatformError notAvailable()
    {
        return PlatformError{serviceErrorDomain, 3,
                             QCoreApplication::translate("ServiceRegistry", "The background helper is not part of this installation."),
                             nullptr};
    }
};

class SystemdServiceRegistry final : public ServiceRegistry {
public:
    explicit SystemdServiceRegistry(SystemdServiceSettings settings) : m_settings(std::move(settings)) {}

    // Checks run cheapest first. For example, with both units present in both folders and
    // is-enabled printing "disabled", or with systemctl failing, the result is requiresApproval.
    ServiceStatus status() const override
    {
        if (!holdsUnits(m_settings.bundleUnitFolder, m_settings.unitName))
            return ServiceStatus::notFound;
        if (!holdsUnits(m_settings.unitFolder, m_settings.unitName))
            return ServiceStatus::notRegistered;
        const ProcessResult result = runSystemctl(Context::processRunner(), m_settings,
                                                  {QStringLiteral("is-enabled"), unitFileNames(m_settings.unitName).front()});
        if (result.succeeded() && result.standardOutput.trimmed() == "enabled")
            return ServiceStatus::enabled;
        return ServiceStatus::requiresApproval;
    }

    std::optional<PlatformError> registerService() const override
    {
        return runElevated(QString::fromLatin1(ElevatedServiceCommand::registerHelper),
                           QCoreApplication::translate("ServiceRegistry", "The background helper could not be registered."));
    }

    std::optional<PlatformError> unregisterService() const override
    {
        return runElevated(QString::fromLatin1(ElevatedServiceCommand::unregisterHelper),
                           QCoreApplication::translate("ServiceRegistry", "The background helper could not be removed."));
    }

    void openLoginItemsSettings() const override { recordLoginItemsSettingsRequest(); }

private:
    std::optional<PlatformError> runElevated(const QString& command, const QString& fallbackText) const
    {
        // The elevator is asked with an empty string. Without an elevator, a default-constructed
        // Elevation goes through the same check below.
        Elevation elevation = m_settings.elevator ? m_settings.elevator->authorize(QString()) : Elevation{};
        // Both a granted status and a session are required. The missing status gets its own text;
        // every other refusal reads as "not granted".
        if (elevation.status != ElevationStatus::granted || !elevation.session) {
            return PlatformError{serviceErrorDomain, 1,
                                 elevation.status == ElevationStatus::missing
                                     ? missingElevationText()
                                     : QCoreApplication::translate("ServiceRegistry", "Administrator rights were not granted."),
                                 nullptr};
        }
        const ElevatedCommandOutcome outcome = elevation.session->run({command});
        if (outcome.succeeded())
            return std::nullopt;
        // The elevated command's own message is preferred; the generic fallbackText is used only
        // when that message is empty.
        return PlatformError{serviceErrorDomain, 2, outcome.message.isEmpty() ? fallbackText : outcome.message, nullptr};
    }

    SystemdServiceSettings m_settings;
};

} // namespace

std::shared_ptr<const ServiceRegistry> makeUnavailableServiceRegistry()
{
    return std::make_shared<UnavailableServiceRegistry>();
}

std::shared_ptr<const ServiceRegistry> makeSystemdServiceRegistry(SystemdServiceSettings settings)
{
    return std::make_shared<SystemdServiceRegistry>(std::move(settings));
}

// Any failure gives an empty string, which holdsUnits() treats as a folder without units.
QString SystemdServiceSettings::ownBundleUnitFolder()
{
    char buffer[PATH_MAX];
    // readlink does not NUL-terminate, so the length is passed on. A length that fills the buffer
    // may be truncated and is rejected.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || std::size_t(length) >= sizeof buffer)
        return QString();
    const QString macosFolder = deletingLastPathComponent(decodeFileName(buffer, length));
    // For example, /opt/App/Contents/MacOS/app becomes /opt/App/Contents/Library/LaunchDaemons.
    return standardizePath(macosFolder + QStringLiteral("/../Library/LaunchDaemons"));
}

std::optional<QString> installServiceUnits(const SystemdServiceSettings& settings)
{
    const UniqueFd folder = openFolder(settings.unitFolder);
    if (!folder.valid())
        return describe("open", errno, settings.unitFolder);
    // Each unit is read from the bundle and written into place before the next one. The first
    // error is returned as it stands.
    for (const QString& unit : unitFileNames(settings.unitName)) {
        QString failure;
        const std::optional<QByteArray> bytes = readUnit(appendingPathComponent(settings.bundleUnitFolder, unit), failure);
        if (!bytes)
            return failure;
        if (std::optional<QString> written = writeUnit(folder.get(), settings.unitFolder, unit, *bytes))
            return written;
    }
    // The socket is enabled only after the reload succeeded, so systemd already knows the new
    // units.
    std::optional<QString> failed = systemctlFailure(settings, {QStringLiteral("daemon-reload")});
    if (!failed)
        failed = systemctlFailure(settings, {QStringLiteral("enable"), QStringLiteral("--now"), unitFileNames(settings.unitName).front()});
    if (failed) {
        // Half a registration is none: units that systemd would not enable are taken out again,
        // so the daemon reads as not registered rather than as waiting for an approval that
        // nothing here can give. systemctl's own words are what the user sees.
        for (const QString& unit : unitFileNames(settings.unitName))
            ::unlinkat(folder.get(), encodeFileName(unit).constData(), 0);
        // This reload's result is ignored; the failure returned is the earlier one.
        runSystemctl(settings, {QStringLiteral("daemon-reload")});
    }
    return failed;
}

std::optional<QString> removeServiceUnits(const SystemdServiceSettings& settings)
{
    const QStringList units = unitFileNames(settings.unitName);
    // Disabling comes first, and its failure returns before any file is touched.
    if (std::optional<QString> failed = systemctlFailure(settings, {QStringLiteral("disable"), QStringLiteral("--now"), units.front()}))
        return failed;
    // A service that is not running cannot be stopped; that is no failure of the removal.
    runSystemctl(settings, {QStringLiteral("stop"), units.back()});
    const UniqueFd folder = openFolder(settings.unitFolder);
    if (!folder.valid())
        return describe("open", errno, settings.unitFolder);
    for (const QString& unit : units) {
        // ENOENT is tolerated, so removing units that are already gone still succeeds.
        if (::unlinkat(folder.get(), encodeFileName(unit).constData(), 0) != 0 && errno != ENOENT)
            return describe("unlink", errno, appendingPathComponent(settings.unitFolder, unit));
    }
    // The final reload decides the result: the units are deleted either way, but a failed reload
    // is still reported.
    return systemctlFailure(settings, {QStringLiteral("daemon-reload")});
}

} // namespace sw
