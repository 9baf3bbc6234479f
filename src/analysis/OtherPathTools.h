#pragma once

#include "scan/CategoryItem.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sw {

// The "Other PATH tools" row: the programs of the search folders that no package manager
// claimed, one group per folder. A folder is left out when `claimedDirectories` holds exactly its
// path text (a claim naming it through a link or with a trailing "/" does not hide it), when it is
// one of the system's own (isSystemToolDirectory(): "/usr/bin" of a Linux system, searched there
// for package managers), and, when programs inside the view may not run (so no package manager
// could claim anything), when it lies in a layoutOwnedToolDirectories() folder. A group
// ("folder.fill", blue) is named by the folder's full path, shows it with the home folder written
// "~", reveals the folder and holds its programs (executableNames(), sized as single files,
// largest first, equal sizes in name order), each revealing its own path. Groups come largest
// first, equal sizes in search order, under the top row "Other PATH tools" ("folder.fill", blue,
// revealing nothing). Absent when no unclaimed folder holds a program. Stateless.
std::optional<CategoryItem> scanOtherPathTools(const QStringList& searchDirectories,
                                               const QSet<QString>& claimedDirectories);

// The folders a package manager owns by its layout alone, links resolved: Homebrew's
// "/opt/homebrew/bin" and "/opt/homebrew/sbin", "/usr/local/Homebrew" (and, where that exists,
// "/usr/local/bin" and "/usr/local/sbin"), MacPorts' "/opt/local/bin" and "/opt/local/sbin", and
// in the home folder "~/.cargo/bin", "~/go/bin", "~/.deno/bin", "~/.bun/bin", "~/.volta/bin",
// "~/.yarn/bin" and "~/Library/pnpm".
QSet<QString> layoutOwnedToolDirectories();


} // namespace sw
