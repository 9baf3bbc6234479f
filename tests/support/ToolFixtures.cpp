#include "support/ToolFixtures.h"

#include "platform/Paths.h"

#include <QFile>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace sw::test {

namespace {

// Where the fake tools keep their answers and call logs, out of every search folder.
const QString fakeToolFolder = QStringLiteral("/.fake-tools");
// Separates the arguments of one recorded call.
constexpr char argumentSeparator = '\x1f';

// `text` as one single-quoted /bin/sh word.
QByteArray shellQuoted(const QString& text)
{
    QByteArray quoted = text.toUtf8();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// The /bin/sh condition that the arguments are exactly `arguments`.
QByteArray argumentTest(const QStringList& arguments)
{
    QByteArray test = "[ \"$#\" -eq " + QByteArray::number(arguments.size()) + " ]";
    for (qsizetype i = 0; i < arguments.size(); ++i)
        test += " && [ \"${" + QByteArray::number(i + 1) + "}\" = " + shellQuoted(arguments[i]) + " ]";
    return test;
}

QString fakeToolFileStem(const QString& toolPath)
{
    QString stem = standardizePath(toolPath);
    stem.replace(QLatin1Char('/'), QLatin1Char('_'));
    return appendingPathComponent(fakeToolFolder, stem);
}

// For each entry, a file of its size at folder/name/`fileInside`(name).
void makeSizedItems(const MacTree& tree, const QString& folder, const SizedEntries& entries,
                    const std::function<QString(const QString& name)>& fileInside)
{
    for (const auto& [name, size] : entries)
        tree.makeFile(appendingPathComponent(appendingPathComponent(folder, name), fileInside(name)), size);
}

// The file name inside an item: `pattern` with "%1" standing for the item's last name component.
std::function<QString(const QString&)> fileNamed(const QString& pattern)
{
    return [pattern](const QString& name) { return QString(pattern).replace(QStringLiteral("%1"), lastPathComponent(name)); };
}

} // namespace

FakeTool::FakeTool(const MacTree& tree, const QString& path, const std::vector<FakeToolAnswer>& answers)
    : m_path(path)
{
    const QString stem = fakeToolFileStem(path);
    m_callLog = tree.hostPath(stem + QStringLiteral(".calls"));
    tree.makeFileWithContents(stem + QStringLiteral(".calls"), {});
    QByteArray body = "{ printf '%s' \"$#\"; for argument in \"$@\"; do printf '\\037%s' \"$argument\"; done; "
                      "printf '\\n'; } >> "
        + shellQuoted(m_callLog) + "\n";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const FakeToolAnswer& answer = answers[i];
        const QString outputFile = stem + QStringLiteral(".%1.out").arg(i);
        tree.makeFileWithContents(outputFile, answer.output);
        body += "if " + (answer.arguments ? argumentTest(*answer.arguments) : QByteArray("true")) + "; then\n";
        body += "  /bin/cat " + shellQuoted(tree.hostPath(outputFile)) + "\n";
        if (answer.sleepSeconds > 0)
            body += "  /bin/sleep " + QByteArray::number(answer.sleepSeconds) + "\n";
        body += "  exit " + QByteArray::number(answer.exitStatus) + "\nfi\n";
    }
    body += "exit 64\n";
    writeScript(tree, path, body);
}

QList<QStringList> FakeTool::calls() const
{
    QFile log(m_callLog);
    QList<QStringList> calls;
    if (!log.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no call log for " << m_path.toStdString();
        return calls;
    }
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList arguments;
        const QList<QByteArray> fields = line.split(argumentSeparator);
        for (qsizetype i = 1; i < fields.size(); ++i)
            arguments.append(QString::fromUtf8(fields[i]));
        calls.append(arguments);
    }
    return calls;
}

void writeScript(const MacTree& tree, const QString& path, const QByteArray& body, bool executable)
{
    tree.makeFileWithContents(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(tree.hostPath(path), executable ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
}

void makeProgram(const MacTree& tree, const QString& path, qint64 size, bool executable)
{
    tree.makeFile(path, size);
    QFile::setPermissions(tree.hostPath(path), executable ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
}

ToolTree::ToolTree(const QString& home, bool programsMayRun)
    : MacTree(home), m_programsMayRun(programsMayRun)
{
    useEnvironment({});
}

void ToolTree::useEnvironment(const QHash<QString, QString>& environment)
{
    m_scope.reset();
    Services scoped = services();
    scoped.environment = environment;
    scoped.programsInsideViewMayRun = m_programsMayRun;
    m_scope.emplace(std::move(scoped));
}

std::vector<int> recordedProcessIds(const MacTree& tree, const QString& path)
{
    return processIdsInFile(tree.hostPath(path));
}

void makeCellar(const MacTree& tree, const QString& cellar, const SizedEntries& formulae)
{
    makeSizedItems(tree, cellar, formulae, fileNamed(QStringLiteral("1.0/bin/%1")));
}

void makeCaskroom(const MacTree& tree, const QString& caskroom, const SizedEntries& casks)
{
    makeSizedItems(tree, caskroom, casks, fileNamed(QStringLiteral("1.0/%1.pkg")));
}

void makeMacPortsPrefix(const MacTree& tree, const QString& prefix, const SizedEntries& ports, qint64 distfilesBytes,
                        qint64 buildBytes)
{
    const QString macports = appendingPathComponent(prefix, QStringLiteral("var/macports"));
    makeSizedItems(tree, appendingPathComponent(macports, QStringLiteral("software")), ports,
                   fileNamed(QStringLiteral("%1.tbz2")));
    for (const auto& [folder, size] : {std::pair{QStringLiteral("distfiles"), distfilesBytes},
                                       std::pair{QStringLiteral("build"), buildBytes}}) {
        const QString path = appendingPathComponent(macports, folder);
        tree.makeDirectory(path);
        if (size > 0)
            tree.makeFile(appendingPathComponent(path, QStringLiteral("archive")), size);
    }
}

void makeNodeModules(const MacTree& tree, const QString& folder, const SizedEntries& packages)
{
    tree.makeDirectory(folder);
    makeSizedItems(tree, folder, packages, fileNamed(QStringLiteral("package.json")));
}

void makeNodeInstallation(const MacTree& tree, const QString& prefix, const SizedEntries& packages)
{
    makeProgram(tree, appendingPathComponent(prefix, QStringLiteral("bin/node")));
    if (!packages.empty())
        makeNodeModules(tree, appendingPathComponent(prefix, QStringLiteral("lib/node_modules")), packages);
}

void makeGemFolder(const MacTree& tree, const QString& folder, const SizedEntries& entries)
{
    makeSizedItems(tree, appendingPathComponent(folder, QStringLiteral("gems")), entries,
                   fileNamed(QStringLiteral("lib/%1.rb")));
}

void makeGoPath(const MacTree& tree, const QString& goPath, const SizedEntries& programs)
{
    for (const auto& [name, size] : programs)
        makeProgram(tree, appendingPathComponent(appendingPathComponent(goPath, QStringLiteral("bin")), name), size);
}

void makePipxVenvs(const MacTree& tree, const QString& pipxHome, const SizedEntries& packages)
{
    makeSizedItems(tree, appendingPathComponent(pipxHome, QStringLiteral("venvs")), packages,
                   fileNamed(QStringLiteral("pyvenv.cfg")));
}

} // namespace sw::test
