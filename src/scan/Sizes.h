#pragma once

#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "scan/CleanType.h"

#include <QString>

#include <vector>

namespace sw {

struct CategoryItem;

// The size values read for an entry, in the order they are preferred: the space a file takes on
// disk with all its metadata, the space of its data, its logical length.
enum class SizeResourceKey { totalFileAllocatedSize, fileAllocatedSize, fileSize };

// The three size keys in order of preference; built once.
const std::vector<SizeResourceKey>& sizeResourceKeys();

// Bytes allocated on disk for the absolute (already tilde-expanded) logical `path`. `isDirectory`
// comes from the existence test the caller just made: a folder is measured as the sum of what
// lies below it (links not followed), anything else as its own entry. Never fails: what cannot
// be read counts as 0. Thread-safe.
qint64 allocatedSize(const QString& path, bool isDirectory);

// Bytes the clean of a row of `cleanType` frees at `path` (an existing entry; `isDirectory` as
// for allocatedSize()): emptying a folder frees what lies in it, also where the folder is the root
// of a file system of its own (FileSystem::contentsAllocatedSize); any other clean removes the
// entry, which frees allocatedSize(): nothing of a folder something is mounted on.
qint64 cleanedSize(const CleanType& cleanType, const QString& path, bool isDirectory);
// cleanedSize() with whether the walk that measured it read everything below `path`.
MeasuredSize measureCleanedSize(const CleanType& cleanType, const QString& path, bool isDirectory);

// Marks the leaf `row`, a folder that could not be read whole, as such: unticked, with the note
// that its contents could not be read. Nobody is offered, ticked, the removal of what nobody has
// seen; ticking it stays possible.
void markContentsUnread(CategoryItem& row);

// True for a permission error: Cocoa 257 or 513, POSIX EPERM or EACCES, or any error whose
// underlying error (at any depth) is one.
bool isPermissionDenied(const PlatformError& error);

// A row's size text: the byte-count text of `bytes` when it is at least 1 byte, else empty.
QString rowSizeString(qint64 bytes);

// The sum of two sizes, held at the largest qint64 instead of overflowing.
qint64 addSizes(qint64 a, qint64 b);

// The sum of the rows' sizes (addSizes()).
qint64 totalSize(const std::vector<CategoryItem>& rows);

// Gives `row` the size `bytes` and its size text (rowSizeString()).
void setRowSize(CategoryItem& row, qint64 bytes);

// Gives the leaf `row` the size `measured` found; a row that requires to be read whole
// (CategoryItem::requiresReadWhole) and was not is marked so (markContentsUnread()).
void setMeasuredRowSize(CategoryItem& row, const MeasuredSize& measured);

// Sizes `row` as the sum of its children (0 without children), with its size text.
void sumChildSizes(CategoryItem& row);

} // namespace sw
