#pragma once

#include "scan/CleanRule.h"
#include "scan/ScanResults.h"

namespace sw {

// The sandbox containers of removed applications. May run on any thread.

// The rows of the rule flagged isDynamicContainerLeftoversRule, read from the containers folder
// of the rule's `pathDescription` (may begin with "~"): empty, or one group row ("Container
// Leftovers") holding a leaf per container whose owner (the identifier in its metadata, else its
// folder name) is neither Apple nor an installed application. Each leaf deletes its whole
// container. Measured leaves come largest first; with `deferSizes` they have size 0, carry their
// folder in `pendingSizePaths` and keep listing order.
//
// `containerAccessDenied` is raised for every permission error met. A container whose metadata
// may not be read leaves the whole rule without rows, so that no partial list is shown; other
// permission errors (the containers folder, a container's content) only raise the flag. A
// container's content is judged by its description's listing and, when sizes are measured now, by
// the walk that measures it; deferred, that walk unticks the row later (measurePendingSizes()) but
// can no longer raise the flag.
CategoryScanUpdate containerLeftovers(const CleanRule& rule, bool deferSizes);

} // namespace sw
