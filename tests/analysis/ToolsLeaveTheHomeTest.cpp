#include "analysis/DeepAnalysisLoader.h"

#include "platform/Context.h"
#include "platform/FileSystem.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace sw {
namespace {

// Every path below the `folders` (and the folders themselves) with its kind, size and
// modification time, links not followed.
QMap<QString, QString> snapshot(const QStringList& folders)
{
    QMap<QString, QString> entries;
    for (const QString& folder : folders) {
    const auto describe = [](const QFileInfo& info) {
        const QString kind = info.isSymLink() ? QStringLiteral("link") : info.isDir() ? QStringLiteral("folder") : QStringLiteral("file");
        return kind + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ')
            + QString::number(info.lastModified().toMSecsSinceEpoch());
    };
        entries.insert(folder, describe(QFileInfo(folder)));
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            entries.insert(it.filePath(), describe(it.fileInfo()));
        }
    }
    return entries;
}

// The paths that are new, gone or changed between two snapshots.
QStringList differences(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
    QStringList changed;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (!before.contains(it.key()))
            changed.append(QStringLiteral("new: ") + it.key());
        else if (before.value(it.key()) != it.value())
            changed.append(QStringLiteral("changed: ") + it.key());
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        if (!after.contains(it.key()))
            changed.append(QStringLiteral("gone: ") + it.key());
    return changed;
}

bool holdsRowRevealing(const CategoryItem& row, const QString& path)
{
    if (row.finderPath == path)
        return true;
    if (row.children)
        for (const CategoryItem& child : *row.children)
            if (holdsRowRevealing(child, path))
                return true;
    return false;
}

// A Deep Analysis of this machine's own "/" that runs the real npm and pipx (and whatever other
// package managers are installed here) for a home in a temporary folder: afterwards every path
// of that home is as it was. No network is needed: the tools' own checks for updates are off
// before they would be tried.
TEST(ToolsLeaveTheHomeTest, ADeepAnalysisWithTheRealNpmAndPipxChangesNothingInTheHome)
{
    const QStringList systemFolders{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"), systemFolders);
    const QString pipx = QStandardPaths::findExecutable(QStringLiteral("pipx"), systemFolders);
    ASSERT_FALSE(npm.isEmpty()) << "npm is missing: scripts/install-deps.sh installs it";
    ASSERT_FALSE(pipx.isEmpty()) << "pipx is missing: scripts/install-deps.sh installs it";

    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString home = base.filePath(QStringLiteral("home"));
    const auto write = [](const QString& path, const QByteArray& contents) {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write(contents) == contents.size();
    };
    ASSERT_TRUE(write(home + QStringLiteral("/.profile"), "# nothing\n"));
    // pipx's home and npm's global folder lie outside the home, so that their rows are not left
    // to the home's own section and show that both scanners were at work. pipx's home belongs to
    // the user as much as the home does: it must not change either.
    const QString pipxHome = base.filePath(QStringLiteral("pipx-home"));
    ASSERT_TRUE(write(pipxHome + QStringLiteral("/venvs/black/pyvenv.cfg"), "home = /usr/bin\n"));
    const QString prefix = base.filePath(QStringLiteral("npm-prefix"));
    ASSERT_TRUE(write(prefix + QStringLiteral("/lib/node_modules/left-pad/package.json"), "{\"name\": \"left-pad\"}\n"));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"), systemFolders);
    ASSERT_TRUE(!node.isEmpty() && QFile::link(node, prefix + QStringLiteral("/bin/node")));

    Services services = Context::fromEnvironment();
    services.fileSystem = makeRootedFileSystem(QStringLiteral("/"));
    services.programsInsideViewMayRun = true;
    services.home = home;
    services.environment = {
        {QStringLiteral("HOME"), home},
        {QStringLiteral("PATH"), systemFolders.join(QLatin1Char(':'))},
        {QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
        {QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config")},
        {QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache")},
        {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share")},
        {QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state")},
        {QStringLiteral("TMPDIR"), base.path()},
        {QStringLiteral("npm_config_prefix"), prefix},
        {QStringLiteral("PIPX_HOME"), pipxHome},
    };
    ScopedContext scope(std::move(services));

    const QMap<QString, QString> before = snapshot({home, pipxHome});
    std::mutex lock;
    std::vector<FileSystemScanner::DetailSectionUpdate> updates;
    scanDetailSections([&](FileSystemScanner::DetailSectionUpdate update) {
        std::lock_guard guard(lock);
        updates.push_back(std::move(update));
    });
    const QStringList changed = differences(before, snapshot({home, pipxHome}));
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();

    // Both scanners were at work: npm's global folder and pipx's environments are listed among
    // the installed tools.
    const auto listed = [&updates](const QString& path) {
        for (const auto& update : updates)
            if (update.section == FileSystemScanner::DetailSectionKind::installedTools
                && holdsRowRevealing(update.child, path))
                return true;
        return false;
    };
    EXPECT_TRUE(listed(prefix + QStringLiteral("/lib/node_modules")));
    EXPECT_TRUE(listed(pipxHome + QStringLiteral("/venvs")));
}

} // namespace
} // namespace sw
