#pragma once

#include "support/MacTree.h"

namespace sw::test {

// Fills `tree` with a small Mac to look at: applications with icons and data of their own,
// leftovers of removed applications, logs, a Trash, developer clutter, simulator devices, browser
// and package-manager caches and a few command-line tools, so that every Safe Cleanup rule and
// every Deep Analysis section has rows. Needs a QGuiApplication (the icons are painted).
void writeDemoTree(const MacTree& tree);

// Adds `count` removed applications' support folders and caches of `filesEach` small files
// each (a large list for benchmarks).
void writeManyLeftovers(const MacTree& tree, int count, int filesEach);

} // namespace sw::test
