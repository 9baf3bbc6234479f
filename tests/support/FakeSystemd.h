#pragma once

#include "cleaning/ElevatedCommands.h"
#include "platform/ServiceRegistry.h"
#include "support/CleaningProcesses.h"
#include "support/FakeElevator.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace sw::test {

// The helper daemon's systemd units in a bundle folder of the test's own, a unit folder to
// install them in, and a systemctl stand-in that keeps "enabled" in a file ("enabled"), fails a
// verb with a message while a file "fail-<verb>" exists, takes as many seconds as a file
// "delay-<verb>" holds, and records each call's arguments, one line per call, in
// "systemctl.calls". The elevated runner's commands do the installing through an elevator that
// grants. Call setUp() from the test's SetUp().
class FakeSystemd {
public:
    static inline const QString unitName = QStringLiteral("dev.kestrelhollows.Sweepwright.helper");

    OpenTemporaryFolder scratch;
    SystemdServiceSettings settings;
    std::optional<ElevatedCommands> runner;
    std::shared_ptr<ScriptedElevator> elevator;

    QString bundleUnits() const { return scratch / QStringLiteral("Sweepwright.app/Contents/Library/LaunchDaemons"); }
    QString units() const { return scratch / QStringLiteral("units"); }
    QString calls() const { return scratch / QStringLiteral("systemctl.calls"); }
    // A file of the scratch folder ("enabled", "fail-enable", ...).
    QString file(const QString& name) const { return scratch / name; }

    void setUp()
    {
        QDir().mkpath(bundleUnits());
        QDir().mkpath(units());
        write(bundleUnits() + u'/' + unitName + QStringLiteral(".socket"), "[Socket]\nListenSequentialPacket=/run/x.sock\n");
        write(bundleUnits() + u'/' + unitName + QStringLiteral(".service"), "[Service]\nExecStart=/x\n");
        writeExecutable(scratch / QStringLiteral("systemctl"),
                        "#!/bin/sh\n"
                        "here=$(dirname \"$0\")\n"
                        "echo \"$@\" >> \"$here/systemctl.calls\"\n"
                        "if [ -f \"$here/delay-$1\" ]; then sleep \"$(cat \"$here/delay-$1\")\"; fi\n"
                        "if [ -f \"$here/fail-$1\" ]; then echo \"Failed to $1 unit: Access denied\" >&2; exit 1; fi\n"
                        "case \"$1\" in\n"
                        "  is-enabled) if [ -f \"$here/enabled\" ]; then echo enabled; else echo disabled; exit 1; fi ;;\n"
                        "  enable) touch \"$here/enabled\" ;;\n"
                        "  disable) rm -f \"$here/enabled\" ;;\n"
                        "esac\n");
        settings.bundleUnitFolder = bundleUnits();
        settings.unitFolder = units();
        settings.systemctl = scratch / QStringLiteral("systemctl");

        ElevatedRunnerSettings runnerSettings;
        runnerSettings.service = settings;
        std::string error;
        runner = ElevatedCommands::open(runnerSettings, error);
        ASSERT_TRUE(runner) << error;
        elevator = std::make_shared<ScriptedElevator>([this](const std::vector<std::string>& command) {
            return runner->run(command);
        });
        elevator->script({}, ElevationStatus::granted);
        settings.elevator = elevator;
    }

    std::shared_ptr<const ServiceRegistry> registry() const { return makeSystemdServiceRegistry(settings); }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
};

} // namespace sw::test
