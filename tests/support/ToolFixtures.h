#pragma once

#include "platform/Context.h"
#include "support/MacTree.h"
#include "support/Processes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace sw::test {

// Fake command-line tools and the folders of the package managers they stand for, inside a
// MacTree. The tools are /bin/sh scripts; everything they write stays inside the tree.

// One answer of a fake tool.
struct FakeToolAnswer {
    // The exact argument list this answer is for; absent: any arguments.
    std::optional<QStringList> arguments;
    // Printed on standard output, byte for byte.
    QByteArray output;
    int exitStatus = 0;
    // Seconds to sleep after printing, before exiting (0: none).
    int sleepSeconds = 0;
};

// A fake tool at a logical path of the tree: an executable script that records every call's
// arguments in the tree and gives the first answer whose arguments match (exit status 64 with
// no output when none does).
class FakeTool {
public:
    FakeTool(const MacTree& tree, const QString& path, const std::vector<FakeToolAnswer>& answers);

    // The tool's logical path.
    const QString& path() const { return m_path; }
    // The argument lists of every call so far, in order.
    QList<QStringList> calls() const;

private:
    QString m_path;
    QString m_callLog; // real path
};

// A script at the logical `path` running the /bin/sh `body`, with execute permission (or without).
void writeScript(const MacTree& tree, const QString& path, const QByteArray& body, bool executable = true);

// A file of `size` bytes with (or without) execute permission, parents created.
void makeProgram(const MacTree& tree, const QString& path, qint64 size = 1, bool executable = true);

// A MacTree that the program sees as its whole disk for the life of the object, with an
// environment of the test's choosing (empty at first: no SHELL, no PATH). Its fake tools are the
// test's own, so programs inside it may run unless `programsMayRun` says otherwise (as for a tree
// of another system).
class ToolTree : public MacTree {
public:
    explicit ToolTree(const QString& home = QStringLiteral("/Users/tester"), bool programsMayRun = true);

    // Makes `environment` the program's environment (and its children's) from now on. No worker
    // thread may run across the change.
    void useEnvironment(const QHash<QString, QString>& environment);

private:
    bool m_programsMayRun;
    std::optional<ScopedContext> m_scope;
};

// The process ids a script wrote (whitespace-separated) to the logical file `path`; none when
// it wrote nothing.
std::vector<int> recordedProcessIds(const MacTree& tree, const QString& path);


// Names with a size in bytes, for the fixtures below: each entry becomes an item holding that
// much real data.
using SizedEntries = std::vector<std::pair<QString, qint64>>;

// A Homebrew cellar: `cellar`/name/1.0/bin/name per formula.
void makeCellar(const MacTree& tree, const QString& cellar, const SizedEntries& formulae);
// A Homebrew caskroom: `caskroom`/token/1.0/token.pkg per cask.
void makeCaskroom(const MacTree& tree, const QString& caskroom, const SizedEntries& casks);
// A MacPorts prefix: var/macports/software/name/name.tbz2 per port, and a file of the given size
// in var/macports/distfiles and var/macports/build (the folders are made empty for 0).
void makeMacPortsPrefix(const MacTree& tree, const QString& prefix, const SizedEntries& ports,
                        qint64 distfilesBytes, qint64 buildBytes);
// A "node_modules" folder: name/package.json per package; "@scope/name" inside its scope folder.
void makeNodeModules(const MacTree& tree, const QString& folder, const SizedEntries& packages);
// A Node.js prefix: an executable bin/node, and lib/node_modules with `packages` when any.
void makeNodeInstallation(const MacTree& tree, const QString& prefix, const SizedEntries& packages = {});
// A gem folder: gems/entry/lib/entry.rb per entry ("name-1.0").
void makeGemFolder(const MacTree& tree, const QString& folder, const SizedEntries& entries);
// A GOPATH: bin/name programs.
void makeGoPath(const MacTree& tree, const QString& goPath, const SizedEntries& programs);
// A pipx home: venvs/name/pyvenv.cfg per package.
void makePipxVenvs(const MacTree& tree, const QString& pipxHome, const SizedEntries& packages);

} // namespace sw::test
