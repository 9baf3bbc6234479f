#pragma once

#include "platform/PlatformError.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

namespace sw {

// The one-line note of a leftover folder: what kind of data it holds and, where that can be told,
// which application it belonged to ("FooSync · Logs · Settings"). All functions keep their state
// local to the call and may run on any thread.

// The kinds of content a folder is scored on, in the order an entry is tested against them.
enum class DirectoryContentKind {
    keysAndLicenses,
    userData,
    browserBridge,
    crashReports,
    telemetry,
    updater,
    logs,
    cache,
    settings,
};

inline constexpr std::size_t directoryContentKindCount = 9;

// Every kind, in case order.
inline constexpr std::array<DirectoryContentKind, directoryContentKindCount> allDirectoryContentKinds{
    DirectoryContentKind::keysAndLicenses, DirectoryContentKind::userData, DirectoryContentKind::browserBridge,
    DirectoryContentKind::crashReports,    DirectoryContentKind::telemetry, DirectoryContentKind::updater,
    DirectoryContentKind::logs,            DirectoryContentKind::cache,     DirectoryContentKind::settings};

// The localized title of a kind ("Keys & Licenses", "Crash Reports", ...).
QString title(DirectoryContentKind kind);
// How much one hit of a kind counts (5 to 12).
int weight(DirectoryContentKind kind);

// Per-kind values, indexed by the kind's position in case order.
template <typename T>
using PerDirectoryContentKind = std::array<T, directoryContentKindCount>;
// A kind's score: never above 24.
using DirectoryContentScores = PerDirectoryContentKind<int>;
// The lower-cased entry names already counted for a kind.
using DirectoryContentMatches = PerDirectoryContentKind<QSet<QString>>;

// The note of the folder at the absolute logical `path`: the best-scoring kinds of content of a
// sample of its entries (at most 256, at most six levels deep, hidden ones included), with the
// owner's display name in front when it adds something. "Empty" only when the folder holds no
// entry at all; "App Data" when no kind scores. The error of listing the folder when it cannot be
// listed; unreadable entries below it are passed over (whether the folder can be read whole is for
// the walk that measures it to tell: the sample sees a part only).
Result<QString> describeDirectoryContents(const QString& path);

// The display name of the application a leftover folder belonged to, from the folder's last path
// component `name` and its full `path`: an installed application that still answers to a
// bundle-identifier name, else a product name made from the identifier, else the folder's (or,
// for generic names such as "Data", the nearest meaningful enclosing folder's) name. Never empty
// unless `name` is.
QString leftoverOwnerDisplayName(const QString& name, const QString& path);

// Adds the entry `name`, met at `depth` (1 for a direct entry; the described folder's own name is
// scored at depth 4), to `scores`: every kind it hits gains its weight plus a depth bonus of
// 4 - depth (not below 0), capped at 24, once per distinct lower-cased name (`matched` records
// those). Names in `ignoring` (lower-cased) count for nothing.
void classifyDirectoryEntry(const QString& name, int depth, const QSet<QString>& ignoring,
                            DirectoryContentMatches& matched, DirectoryContentScores& scores);

// The words of a name: its runs of letters and digits, lower-cased, as a set.
QSet<QString> wordTokens(const QString& name);

// `text` with `owner` in front ("Owner · text", through the localized template "%1 · %2"), or
// `text` alone when the owner is empty or equals the text ignoring case.
QString ownerPrefixedDescription(const QString& text, const QString& owner);

// A kind with its score.
using ScoredDirectoryContentKind = std::pair<DirectoryContentKind, int>;

// Sorts in place, stably: higher score first, at equal scores higher weight first.
void sortDirectoryContentKinds(std::vector<ScoredDirectoryContentKind>& kinds);

} // namespace sw
