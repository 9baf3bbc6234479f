#pragma once

#include "scan/CategoryItem.h"
#include "scan/CleanRule.h"

namespace sw {

// A new row (fresh id) showing `rule`: its name, path description, icon and colour are the
// row's, and the row holds the rule. Everything else is as a default row has it (unticked, 0 B,
// no children); the builder sets what its kind of row needs.
CategoryItem makeRuleRow(CleanRule rule);

} // namespace sw
