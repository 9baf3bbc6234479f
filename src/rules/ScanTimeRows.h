#pragma once

#include "platform/PlatformError.h"
#include "scan/CategoryItem.h"
#include "scan/CleanRule.h"

#include <QString>

#include <optional>
#include <vector>

namespace sw {

// The building blocks shared by the rows that the Safe Cleanup rules build at scan time.

// A Safe Cleanup rule with a fresh id, the given texts and clean type, and every scan-time flag
// and `isCheckboxHidden` false.
CleanRule makeScanTimeRule(const QString& name, const QString& pathDescription, const QString& iconName,
                           NamedColor iconColor, CleanType cleanType, std::optional<QString> note);

// The rule of a group row: clean type none and no tick box of its own. The caller sets the one
// scan-time flag that names its builder.
CleanRule makeGroupRule(const QString& name, const QString& pathDescription, const QString& iconName,
                        NamedColor iconColor, std::optional<QString> note);

// A ticked leaf row for `rule` standing for the folder at the absolute logical `folderPath`: its
// name, path text, icon and colour are the rule's. Sizes measured now: the folder's allocated
// size. Sizes deferred: size 0, an empty size text and `pendingSizePaths` [folderPath].
CategoryItem makeFolderLeaf(CleanRule rule, const QString& folderPath, bool deferSizes);

// A leaf row for the folder at `folderPath` as makeFolderLeaf() builds it, its rule's note the
// folder's description `contents` (describeDirectoryContents()). A folder that cannot be read
// whole is still listed, but unticked, with the note that its contents could not be read: nobody
// has seen what its removal would take. That is the folder the description could not list (a
// permission error), or one where the walk that measures it, now or with the deferred sizes, was
// refused a folder or entry anywhere below (CategoryItem::requiresReadWhole). Any other failure
// of the description leaves the note absent.
CategoryItem makeDescribedFolderLeaf(CleanRule rule, const Result<QString>& contents, const QString& folderPath,
                                     bool deferSizes);

// The same for the entry at `path`, measured as a folder when `isDirectory`, else as the entry
// itself (a file, or a link as the link).
CategoryItem makeEntryLeaf(CleanRule rule, const QString& path, bool isDirectory, bool deferSizes);

// A ticked group row for `rule` holding `children` in the given order, sized as the sum of their
// sizes (held at the largest qint64 instead of overflowing).
CategoryItem makeGroupItem(CleanRule rule, std::vector<CategoryItem> children);

} // namespace sw
