// Feeds arbitrary bytes as what command-line tools print to the readers of that output: the package
// managers and toolchains of Deep Analysis (cargo, gem, pipx, npm, brew, port, pnpm, yarn, go,
// python), the login shell's `echo $PATH` (for the tool search and for the installed-tool index),
// an /etc/paths file and the developer tools' simulator listing. Any crash, sanitizer report, hang
// or runaway allocation is a finding; output that gives no rows is not.
//
// Nothing is started: the tools are empty files in a small tree of their own, and a process
// runner stands in that answers each command with the next piece of the input. The first byte
// picks the reader; the rest, split at the bytes FF FE (never part of UTF-8 text), is what the
// reader's commands print, one piece per command in the order they run.
#include "analysis/NodeInstallations.h"
#include "analysis/PackageManagerScanners.h"
#include "analysis/PythonPackages.h"
#include "analysis/ToolSearch.h"
#include "analysis/ToolchainScanners.h"
#include "ownership/InstalledToolIndex.h"
#include "platform/Context.h"
#include "platform/FileSystem.h"
#include "platform/ProcessRunner.h"
#include "rules/SimulatorRules.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

const QString toolFolder = QStringLiteral("/usr/local/bin");
const QString home = QStringLiteral("/Users/fuzz");

// Answers every command with the next prepared piece of output (then with nothing), exit status 0.
class ScriptedRunner : public sw::ProcessRunner {
public:
    sw::ProcessResult run(const QString&, const QStringList&, const sw::ProcessOptions& options) const override
    {
        sw::ProcessResult result;
        result.launched = true;
        result.exitStatus = 0;
        if (m_next < m_outputs.size())
            result.standardOutput = m_outputs.at(m_next++);
        if (result.standardOutput.size() > options.maxOutputBytes) {
            result.standardOutput.truncate(options.maxOutputBytes);
            result.outputTruncated = true;
        }
        return result;
    }

    void prepare(QList<QByteArray> outputs)
    {
        m_outputs = std::move(outputs);
        m_next = 0;
    }

private:
    QList<QByteArray> m_outputs;
    mutable qsizetype m_next = 0;
};

struct Tree {
    QString root; // host folder
    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
};

void makeFile(const QString& path, const QByteArray& bytes, bool executable)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// A small tree with a tool of each name (never run) and a few folders that tool output may name.
Tree& tree()
{
    static Tree* made = [] {
        auto* tree = new Tree;
        QByteArray folder = QDir::tempPath().toUtf8() + "/tool-output-fuzz-XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        tree->root = QString::fromUtf8(folder);
        // Gone again when the run ends (libFuzzer ends by exit()).
        static const QString rootToRemove = tree->root;
        std::atexit([] { QDir(rootToRemove).removeRecursively(); });
        for (const char* name : {"cargo", "gem", "pipx", "npm", "brew", "port", "pnpm", "yarn", "go", "python3", "zsh"})
            makeFile(tree->root + toolFolder + QLatin1Char('/') + QLatin1String(name), "#!/bin/sh\nexit 1\n", true);
        makeFile(tree->root + home + QStringLiteral("/.cargo/bin/ripgrep"), "x", true);
        makeFile(tree->root + home + QStringLiteral("/.local/pipx/venvs/black/pyvenv.cfg"), "home = /usr\n", false);
        makeFile(tree->root + QStringLiteral("/usr/local/lib/node_modules/left-pad/package.json"), "{}", false);
        makeFile(tree->root + QStringLiteral("/usr/local/lib/ruby/gems/3.2.0/gems/rake-13.0/lib/rake.rb"), "x", false);
        makeFile(tree->root + QStringLiteral("/opt/homebrew/Cellar/wget/1.0/bin/wget"), "x", true);
        makeFile(tree->root + home + QStringLiteral("/Library/Developer/CoreSimulator/Devices/"
                                                    "01234567-89AB-CDEF-0123-456789ABCDEF/device.plist"),
                 "{}", false);

        sw::Services services;
        services.fileSystem = sw::makeRootedFileSystem(tree->root);
        services.home = home;
        services.environment = {{QStringLiteral("SHELL"), toolFolder + QStringLiteral("/zsh")},
                                {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
        services.processRunner = tree->runner;
        // The tools are the fuzzer's own stand-ins; their output is what is read.
        services.programsInsideViewMayRun = true;
        sw::Context::install(std::move(services));
        return tree;
    }();
    return *made;
}

QList<QByteArray> pieces(const char* bytes, qsizetype length)
{
    QList<QByteArray> outputs;
    const QByteArray whole(bytes, length);
    qsizetype start = 0;
    for (;;) {
        const qsizetype separator = whole.indexOf("\xff\xfe", start);
        if (separator < 0) {
            outputs.append(whole.mid(start));
            return outputs;
        }
        outputs.append(whole.mid(start, separator - start));
        start = separator + 2;
    }
}

void touch(const std::optional<sw::CategoryItem>& row)
{
    if (row && row->name.size() < 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Tree& fixture = tree();
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    fixture.runner->prepare(pieces(bytes, length));
    const QStringList folders{toolFolder};
    sw::ToolCommandLimits limits;
    limits.maxOutputBytes = 1 << 16;

    const std::function<void()> readers[] = {
        [&] { touch(sw::scanCargoInstalls(folders, limits).row); },
        [&] { touch(sw::scanRubyGems(folders, limits)); },
        [&] { touch(sw::scanPipxPackages(folders, limits)); },
        [&] {
            QSet<QString> claimed;
            touch(sw::scanNodeGlobalPackages(folders, claimed, limits));
        },
        [&] { touch(sw::scanHomebrew(folders, limits).row); },
        [&] { touch(sw::scanMacPorts(folders, limits).row); },
        [&] { touch(sw::scanPnpmGlobals(folders, limits).row); },
        [&] { touch(sw::scanYarnGlobals(folders, limits).row); },
        [&] { touch(sw::scanGoBinaries(folders, limits).row); },
        [&] {
            QSet<QString> claimed;
            touch(sw::scanPythonPipPackages(folders, claimed, limits));
        },
        // The login shell's PATH, as the tool search and the installed-tool index read it.
        [&] { (void)sw::toolSearchDirectories(); },
        [&] { (void)sw::loginShellSearchPath(); },
        // An /etc/paths file of the tree.
        [&] {
            makeFile(fixture.root + QStringLiteral("/etc/paths"), QByteArray::fromRawData(bytes, length), false);
            (void)sw::readPathListFile(QStringLiteral("/etc/paths"));
        },
        // The developer tools' simulator listing, read directly (no terminating byte past it) and
        // through the rule that runs it.
        [&] {
            for (const sw::UnavailableSimulatorDevice& device :
                 sw::unavailableSimulatorDevices(QByteArray::fromRawData(bytes, length)))
                if (device.udid.size() != 36) // only UUIDs become folder names and arguments
                    __builtin_trap();
        },
        [&] {
            sw::CleanRule rule;
            rule.pathDescription = QStringLiteral("~/Library/Developer/CoreSimulator/Devices");
            rule.isDynamicUnavailableSimulatorRule = true;
            (void)sw::unavailableSimulators(rule, data[0] & 0x80);
        },
    };
    const std::size_t count = sizeof(readers) / sizeof(readers[0]);
    readers[(data[0] & 0x7f) % count]();
    return 0;
}
