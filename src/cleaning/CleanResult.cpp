// The words of a failed cleaning step: its cause and its sentence.

#include "cleaning/CleanResult.h"

#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cstring>

namespace sw {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("CleanFailure", text);
}

// The errno under a file-system error (the error itself when it is a POSIX one); 0 when none.
int errnoOf(const PlatformError& error)
{
    if (error.domain == ErrorDomain::posix)
        return int(error.code);
    if (error.underlying && error.underlying->domain == ErrorDomain::posix)
        return int(error.underlying->code);
    return 0;
}

// An errno in words, as the end of a sentence; empty for 0.
QString errnoInWords(int err)
{
    switch (err) {
    case 0:
        return {};
    case EACCES:
    case EPERM:
        return tr("permission denied");
    case EROFS:
        return tr("read-only file system");
    case EBUSY:
        return tr("another file system is mounted here");
    case ENOSPC:
    case EDQUOT:
        return tr("the disk is full");
    case ENOENT:
    case ENOTDIR:
        return tr("it is no longer there");
    case ENOTEMPTY:
        return tr("the folder is not empty");
    case ENAMETOOLONG:
        return tr("the name is too long");
    case EIO:
        return tr("the disk could not be read or written");
    case ETXTBSY:
        return tr("the file is in use");
    default: {
        // The system's own words, as the middle of a sentence.
        QString words = QString::fromLocal8Bit(std::strerror(err));
        if (words.size() > 1 && words.at(0).isUpper() && words.at(1).isLower())
            words[0] = words.at(0).toLower();
        return words;
    }
    }
}

// Foundation's file code in words, for an error that carries no errno; empty when it says nothing.
QString cocoaCodeInWords(long code)
{
    switch (code) {
    case CocoaError::fileReadNoPermission:
    case CocoaError::fileWriteNoPermission:
        return tr("permission denied");
    case CocoaError::fileWriteVolumeReadOnly:
        return tr("read-only file system");
    case CocoaError::fileWriteOutOfSpace:
        return tr("the disk is full");
    case CocoaError::fileNoSuchFile:
    case CocoaError::fileReadNoSuchFile:
        return tr("it is no longer there");
    case CocoaError::fileReadInvalidFileName:
    case CocoaError::fileWriteInvalidFileName:
        return tr("the name is too long");
    default:
        return {};
    }
}

// The file-system layer's own sentence about the file systems a removal left mounted
// (mountPointsText()) or a move to the Trash would have taken along (trashMountPointsText()),
// where `description` ends with one; empty otherwise.
QString mountSentence(const QString& description)
{
    // The sentences' fixed parts, taken from the layer's own texts with a stand-in for the paths.
    static const QChar stand = QChar(u'\x1');
    static const std::array<QStringList, 4> forms{
        mountPointsText({stand}).split(stand), mountPointsText({stand, stand}).split(stand),
        trashMountPointsText({stand}).split(stand), trashMountPointsText({stand, stand}).split(stand)};
    for (const QStringList& parts : forms) {
        if (!description.endsWith(parts.back()))
            continue;
        const qsizetype start = description.indexOf(parts.front());
        if (start >= 0)
            return description.mid(start);
    }
    return {};
}

} // namespace

QString failureCause(const PlatformError& error)
{
    if (error.domain != ErrorDomain::cocoa && error.domain != ErrorDomain::posix)
        return error.description;
    const int err = errnoOf(error);
    const QString mounted = mountSentence(error.description);
    // "Busy" is the file systems it names.
    if (err == EBUSY && !mounted.isEmpty())
        return mounted;
    QString words = err != 0 ? errnoInWords(err)
                             : (error.domain == ErrorDomain::cocoa ? cocoaCodeInWords(error.code) : QString());
    if (mounted.isEmpty())
        return words;
    return words.isEmpty() ? mounted : words + QStringLiteral(". ") + mounted;
}

CleanFailure cleanFailure(const QString& path, CleanAction action, const PlatformError& error)
{
    return CleanFailure{path, error.domain, error.code, error.description, action, failureCause(error)};
}

CleanFailure statedFailure(const QString& path, CleanAction action, const QString& domain, qint64 code,
                           const QString& text)
{
    return CleanFailure{path, domain, code, text, action, text};
}

QString CleanFailure::sentence() const
{
    const QString name = QStringLiteral("\u201c%1\u201d").arg(lastPathComponent(path));
    const QString folder = abbreviatingWithTilde(deletingLastPathComponent(path), Context::home());
    QString attempt;
    switch (action) {
    case CleanAction::remove:
        attempt = folder.isEmpty() ? tr("Could not remove %1").arg(name) : tr("Could not remove %1 from %2").arg(name, folder);
        break;
    case CleanAction::empty:
        attempt = folder.isEmpty() ? tr("Could not empty %1").arg(name) : tr("Could not empty %1 in %2").arg(name, folder);
        break;
    case CleanAction::moveToTrash:
        attempt = folder.isEmpty() ? tr("Could not move %1 to the Trash").arg(name)
                                   : tr("Could not move %1 from %2 to the Trash").arg(name, folder);
        break;
    case CleanAction::clean:
        attempt = folder.isEmpty() ? tr("Could not clean %1").arg(name) : tr("Could not clean %1 in %2").arg(name, folder);
        break;
    }
    if (cause.trimmed().isEmpty())
        return attempt + QLatin1Char('.');
    return attempt + QStringLiteral(": ") + endingInOneFullStop(cause.trimmed());
}

} // namespace sw
