#pragma once

#include <QString>
#include <QStringList>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace sw {

// An error value shaped like the platform errors the rest of the program reasons about:
// a domain, a code, a human-readable description and an optional underlying error.
// File-system failures use "NSCocoaErrorDomain" with the code of the operation and wrap the
// errno as a "NSPOSIXErrorDomain" error.
struct PlatformError {
    QString domain;
    long code = 0;
    QString description;
    std::shared_ptr<const PlatformError> underlying;

    bool operator==(const PlatformError& other) const;
};

namespace ErrorDomain {
inline const QString cocoa = QStringLiteral("NSCocoaErrorDomain");
inline const QString posix = QStringLiteral("NSPOSIXErrorDomain");
} // namespace ErrorDomain

// Foundation's file error codes that this program produces or tests for.
namespace CocoaError {
constexpr long fileNoSuchFile = 4;
constexpr long fileLocking = 255;
constexpr long fileReadUnknown = 256;
constexpr long fileReadNoPermission = 257;
constexpr long fileReadInvalidFileName = 258;
constexpr long fileReadNoSuchFile = 260;
constexpr long fileWriteUnknown = 512;
constexpr long fileWriteNoPermission = 513;
constexpr long fileWriteInvalidFileName = 514;
constexpr long fileWriteFileExists = 516;
constexpr long fileWriteOutOfSpace = 640;
constexpr long fileWriteVolumeReadOnly = 642;
} // namespace CocoaError

// Which kind of access failed; it decides the Cocoa code an errno maps to.
enum class FileAccess { read, write };

// A POSIX error for `err` (errno) naming the call that failed.
PlatformError posixError(int err, const QString& call);

// Whether the errno `err` is a refusal for lack of permission (EACCES, EPERM).
constexpr bool isPermissionErrno(int err)
{
    return err == EACCES || err == EPERM;
}

// The Foundation-shaped error of a failed file operation on `path`: EACCES/EPERM become 257 when
// reading and 513 when writing, ENOENT 260 when reading and 4 when writing, and so on; the
// errno travels along as the underlying POSIX error.
PlatformError fileError(int err, FileAccess access, const QString& call, const QString& path);

// Why a removal left the file systems mounted at `mountPoints` (logical paths, at least one):
// "Another file system is mounted at <mount point>; nothing on it was removed." (each mount named).
QString mountPointsText(const QStringList& mountPoints);

// Why a move to the Trash was refused for the file systems mounted at `mountPoints` (logical
// paths, at least one): "Another file system is mounted at <mount point>; nothing was moved to the
// Trash." (each mount named).
QString trashMountPointsText(const QStringList& mountPoints);

// The error of a removal of `path` that left the file systems mounted at `mountPoints` (logical
// paths, at least one) where they are: Cocoa's unknown write error over EBUSY, "<path>: Another
// file system is mounted at <mount point>; nothing on it was removed." (each mount named).
PlatformError mountPointsError(const QString& path, const QStringList& mountPoints);

// The error of a move of `path` to the Trash that was refused because file systems are mounted
// at `mountPoints` (logical paths, at least one: the item itself or folders below it), which the
// move would take along: Cocoa's unknown write error over EBUSY, "<path>: Another file system is
// mounted at <mount point>; nothing was moved to the Trash." (each mount named).
PlatformError trashMountPointsError(const QString& path, const QStringList& mountPoints);

// The result of an operation that can fail: a value or a PlatformError.
template <typename T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(PlatformError error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }

    const PlatformError& error() const { return std::get<1>(m_state); }

    template <typename U>
    T valueOr(U&& fallback) const { return ok() ? value() : T(std::forward<U>(fallback)); }

private:
    std::variant<T, PlatformError> m_state;
};

// The result of an operation that returns nothing but can fail.
template <>
class Result<void> {
public:
    Result() = default;
    Result(PlatformError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const PlatformError& error() const { return *m_error; }

private:
    std::optional<PlatformError> m_error;
};

} // namespace sw
