#pragma once

#include <QString>

#include <vector>

namespace sw::test {

// The whitespace-separated process ids a script wrote to the real file `hostFile`.
std::vector<int> processIdsInFile(const QString& hostFile);

// Whether the process `pid` has ended (gone, or a zombie waiting for its parent), waiting a while
// for a signal that was just sent to take effect.
bool processEnded(int pid);

} // namespace sw::test
