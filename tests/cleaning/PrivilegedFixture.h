#pragma once

// What the privileged-operation tests share: a macOS-shaped tree the program sees as its disk,
// with the privileged services of the context replaced by test stand-ins: a registry and an owner
// check answered from fields, and an elevator whose runner is the real runner (ElevatedCommands),
// acting as root inside the tree.

#include "cleaning/ElevatedCommands.h"
#include "cleaning/PrivilegedFileSession.h"
#include "support/CleaningProcesses.h"
#include "support/FakeElevator.h"
#include "support/FakePrivilegedServices.h"
#include "support/MacTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace sw {

// Readable failure messages for error values and texts.
inline void PrintTo(const PlatformError& error, std::ostream* out)
{
    *out << error.domain.toStdString() << " " << error.code << " \"" << error.description.toStdString() << "\"";
}
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

} // namespace sw

namespace sw::test {

class PrivilegedFixture : public ::testing::Test {
protected:
    MacTree tree;
    OpenTemporaryFolder scratch;
    std::shared_ptr<FakeServiceRegistry> registry = std::make_shared<FakeServiceRegistry>();
    std::shared_ptr<FakeOwnerAuthentication> owner = std::make_shared<FakeOwnerAuthentication>();
    std::optional<ElevatedCommands> runner;
    std::shared_ptr<ScriptedElevator> elevator;
    std::optional<ScopedContext> scope;
    // When set and true for a command, the runner answers it with a failure instead of running it.
    std::function<bool(const std::vector<std::string>&)> refuseCommand;

    QString socketPath() const { return scratch / QStringLiteral("helper.sock"); }
    // The log tool the runner uses: records its arguments in "<tool>.arguments", prints
    // "<tool>.message" and exits with the status in "<tool>.status" (0 when missing).
    QString logTool() const { return scratch / QStringLiteral("log"); }

    void SetUp() override
    {
        tree.makeDirectory(QStringLiteral("~/.Trash"));
        writeExecutable(logTool(), "#!/bin/sh\n"
                                   "echo \"$@\" > \"$0.arguments\"\n"
                                   "[ -f \"$0.message\" ] && cat \"$0.message\"\n"
                                   "[ -f \"$0.status\" ] && exit \"$(cat \"$0.status\")\"\n"
                                   "exit 0\n");
        ElevatedRunnerSettings settings;
        settings.root = tree.rootFolder().toStdString();
        settings.logTool = logTool().toStdString();
        std::string error;
        runner = ElevatedCommands::open(settings, error);
        ASSERT_TRUE(runner) << error;
        elevator = std::make_shared<ScriptedElevator>([this](const std::vector<std::string>& command) {
            if (refuseCommand && refuseCommand(command))
                return elevated::Reply{1, "refused by the test"};
            return runner->run(command);
        });
        install();
    }

    // Puts the test's services in force; `privilegedRoot` empty: the tree's root.
    void install(const QString& privilegedRoot = QString())
    {
        scope.reset();
        Services services = tree.services();
        services.serviceRegistry = registry;
        services.ownerAuthentication = owner;
        services.elevator = elevator;
        services.helperSocketPath = socketPath();
        services.privilegedRoot = privilegedRoot.isEmpty() ? tree.rootFolder() : privilegedRoot;
        scope.emplace(std::move(services));
    }

    void setLogToolOutcome(int status, const QByteArray& message) const
    {
        writeFile(logTool() + QStringLiteral(".status"), QByteArray::number(status));
        writeFile(logTool() + QStringLiteral(".message"), message);
    }

    static void writeFile(const QString& hostPath, const QByteArray& bytes)
    {
        QFile file(hostPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // What the runner answers to `command`, acting as root in the tree.
    elevated::Reply run(const std::vector<std::string>& command) const { return runner->run(command); }

    bool exists(const QString& logicalPath) const { return tree.fileSystem()->linkStatus(tree.logical(logicalPath)).ok(); }

    QByteArray contents(const QString& logicalPath) const
    {
        const Result<QByteArray> bytes = tree.fileSystem()->readFile(tree.logical(logicalPath), 1 << 20);
        return bytes ? *bytes : QByteArray("<missing>");
    }

    // A session whose helper requests wait only briefly for their replies.
    static PrivilegedFileSession::Settings quickSettings(qint64 unixSeconds = 1700000000)
    {
        PrivilegedFileSession::Settings settings;
        settings.helperReplyTimeLimit = std::chrono::milliseconds(300);
        settings.unixSeconds = [unixSeconds] { return unixSeconds; };
        return settings;
    }
};

} // namespace sw::test
