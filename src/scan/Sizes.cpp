/*
 * Measures what a row's clean frees through the file-system view, turns byte counts into shared
 * size texts and sums sizes without overflowing. The measuring functions pick the contents-only
 * walk for cleans that empty a folder. setMeasuredRowSize and sumChildSizes both go through
 * setRowSize, so a row's size and size text change together.
 */
#include "scan/Sizes.h"

#include "platform/Context.h"
#include "scan/CategoryItem.h"
#include "scan/ByteCountText.h"
#include "scan/SharedTexts.h"

#include <QCoreApplication>

#include <cerrno>
#include <limits>

namespace sw {

const std::vector<SizeResourceKey>& sizeResourceKeys()
{
    static const std::vector<SizeResourceKey> keys{SizeResourceKey::totalFileAllocatedSize,
                                                   SizeResourceKey::fileAllocatedSize,
                                                   SizeResourceKey::fileSize};
    return keys;
}

qint64 allocatedSize(const QString& path, bool isDirectory)
{
    return Context::fileSystem().allocatedSize(path, isDirectory);
}

qint64 cleanedSize(const CleanType& cleanType, const QString& path, bool isDirectory)
{
    // Emptying a folder keeps the folder, so only what lies below it counts.
    if (isDirectory && std::holds_alternative<clean::DeleteDirectory>(cleanType))
        return Context::fileSystem().contentsAllocatedSize(path);
    return allocatedSize(path, isDirectory);
}

MeasuredSize measureCleanedSize(const CleanType& cleanType, const QString& path, bool isDirectory)
{
    if (isDirectory && std::holds_alternative<clean::DeleteDirectory>(cleanType))
        return Context::fileSystem().measureContentsAllocatedSize(path);
    return Context::fileSystem().measureAllocatedSize(path, isDirectory);
}

void markContentsUnread(CategoryItem& row)
{
    // edit() gives this row its own copy of the rule before the note changes, so other rows
    // sharing the rule keep theirs.
    CleanRule& rule = row.rule.edit();
    rule.note = sharedText(QCoreApplication::translate("Rules", "Contents could not be read"));
    row.isSelected = false;
}

bool isPermissionDenied(const PlatformError& error)
{
    if (error.domain == ErrorDomain::cocoa
        && (error.code == CocoaError::fileReadNoPermission || error.code == CocoaError::fileWriteNoPermission))
        return true;
    if (error.domain == ErrorDomain::posix && (error.code == EPERM || error.code == EACCES))
        return true;
    // Follows the chain of underlying errors until one matches or the chain ends.
    return error.underlying && isPermissionDenied(*error.underlying);
}

QString rowSizeString(qint64 bytes)
{
    // Many rows show the same few size texts: they share one buffer per text.
    return bytes >= 1 ? sharedText(formatByteCount(bytes)) : QString();
}

qint64 addSizes(qint64 a, qint64 b)
{
    qint64 sum;
    // Overflow needs both sizes to have the same sign, so a's sign gives the direction: max + 1
    // gives max, min + -1 gives min.
    if (__builtin_add_overflow(a, b, &sum))
        return a < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}

qint64 totalSize(const std::vector<CategoryItem>& rows)
{
    qint64 total = 0;
    for (const CategoryItem& row : rows)
        total = addSizes(total, row.sizeBytes);
    return total;
}

void setRowSize(CategoryItem& row, qint64 bytes)
{
    row.sizeBytes = bytes;
    row.sizeString = rowSizeString(bytes);
}

void setMeasuredRowSize(CategoryItem& row, const MeasuredSize& measured)
{
    setRowSize(row, measured.bytes);
    // The size is kept either way; only a row that requires a whole read and got a partial walk is
    // unticked.
    if (row.requiresReadWhole && !measured.readWhole)
        markContentsUnread(row);
}

void sumChildSizes(CategoryItem& row)
{
    setRowSize(row, row.children ? totalSize(*row.children) : 0);
}

} // namespace sw
