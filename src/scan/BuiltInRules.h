#pragma once

#include "scan/CleanRule.h"

#include <vector>

namespace sw {

// The program's thirteen own cleaning rules, in their fixed order: eleven make up Safe Cleanup,
// two the rule-based part of Deep Analysis. Built once per process on first use (thread-safe), so
// rule ids are stable for the life of the process and differ between runs.
const std::vector<CleanRule>& builtInCleanRules();

// The built-in rules of `mode`, in catalogue order.
std::vector<CleanRule> builtInCleanRules(ScanMode mode);

} // namespace sw
