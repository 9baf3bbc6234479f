#pragma once

// The elevated runner program (SweepwrightElevatedRunner, started by pkexec): its command line and
// its whole work. The program's main() only calls elevatedRunnerMain(); the program makes itself
// non-dumpable before that, in its own source (base/ProcessProtection.h).
//
//   SweepwrightElevatedRunner [--root FOLDER] [--log-tool PATH] [--unit-folder FOLDER]
//                             [--systemctl PATH] [--service-units FOLDER]
//
// Every value is an absolute host path. Defaults: "/", "/usr/bin/log", "/etc/systemd/system",
// "/usr/bin/systemctl", and the "Contents/Library/LaunchDaemons" folder of its own bundle.

#include "cleaning/ElevatedCommands.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sw {

// The settings of `arguments` (without the program name), or nothing with `error` set.
std::optional<ElevatedRunnerSettings> parseElevatedRunnerOptions(const QStringList& arguments, QString& error);

// Runs the runner: refuses to start unless it runs as root, then answers the commands arriving on
// its standard input (a SOCK_SEQPACKET socket) until the other end closes it. Exit status 0 after
// a normal end, 64 for a bad command line, 1 when it cannot start.
int elevatedRunnerMain(int argc, char** argv);

} // namespace sw
