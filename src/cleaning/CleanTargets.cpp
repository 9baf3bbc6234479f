#include "cleaning/CleanTargets.h"

#include "platform/Context.h"
#include "platform/Paths.h"

#include <QStringList>

namespace sw {

namespace {

// `path` with its links resolved inside the view; absent when they cannot be resolved.
std::optional<QString> resolved(const QString& path)
{
    const Result<QString> result = Context::fileSystem().resolveLinks(path);
    if (!result)
        return std::nullopt;
    return standardizePath(*result);
}

// `path` with the links of its parent folders resolved and its last component kept: the item that
// an operation acting on the entry itself reaches.
std::optional<QString> resolvedParent(const QString& path)
{
    if (path == QLatin1String("/"))
        return path;
    const std::optional<QString> parent = resolved(deletingLastPathComponent(path));
    if (!parent)
        return std::nullopt;
    return appendingPathComponent(*parent, lastPathComponent(path));
}

// The forms of `path` that a step may reach, as written first.
QStringList reachableForms(const QString& path, CleanTargetUse use)
{
    const QString written = standardizePath(path);
    QStringList forms{written};
    const std::optional<QString> reached = use == CleanTargetUse::item ? resolvedParent(written) : resolved(written);
    if (reached && !forms.contains(*reached))
        forms.append(*reached);
    return forms;
}

QStringList homeForms()
{
    const QString home = standardizePath(Context::home());
    QStringList forms;
    if (!home.startsWith(u'/'))
        return forms;
    forms.append(home);
    if (const std::optional<QString> real = resolved(home); real && *real != home)
        forms.append(*real);
    return forms;
}

} // namespace

bool isProtectedCleanTarget(const QString& path, CleanTargetUse use)
{
    const QStringList homes = homeForms();
    for (const QString& form : reachableForms(path, use)) {
        if (form == QLatin1String("/"))
            return true;
        for (const QString& home : homes) {
            if (isPathUnder(home, form))
                return true;
        }
    }
    return false;
}

bool mayRetryWithPrivileges(const QString& path)
{
    const QString target = standardizePath(path);
    if (!target.startsWith(u'/'))
        return false;
    const QString home = standardizePath(Context::home());
    const bool insideHome = home.startsWith(u'/') && home != target && isPathUnder(target, home);
    const QString base = insideHome ? home : QStringLiteral("/");
    const FileSystem& fs = Context::fileSystem();
    for (QString folder = deletingLastPathComponent(target); folder != base && folder != QLatin1String("/");
         folder = deletingLastPathComponent(folder)) {
        const Result<FileStatus> entry = fs.linkStatus(folder);
        if (!entry || entry->isSymlink())
            return false;
    }
    return true;
}

} // namespace sw
