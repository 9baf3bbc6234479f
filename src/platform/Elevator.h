#pragma once

// Administrator rights for the program's few root operations, standing in for the platform's
// authorization service: the user is asked once, and what was granted is a runner that executes
// commands as root until it is freed.
//
// On a desktop the runner is a small program of the bundle started through pkexec; it talks to
// the application over one SOCK_SEQPACKET socket (its standard input) with the records below, and
// it decides itself which commands it accepts. Tests use an elevator whose decisions are scripted
// and whose runner is served in the test process.

#include "base/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace sw {

// What became of one command sent to a runner.
struct ElevatedCommandOutcome {
    // The runner answered; false when it could not be reached or went away.
    bool delivered = false;
    // The command's status, as a program's exit status: 0 is success.
    int status = -1;
    // What the runner said about a failure; may be empty.
    QString message;

    bool succeeded() const { return delivered && status == 0; }
};

// A grant of administrator rights: a runner that executes commands as root. Destroying it frees
// the rights and ends the runner. Not thread-safe: one caller at a time.
class ElevatedSession {
public:
    virtual ~ElevatedSession() = default;

    // Runs `command` (a program path followed by its arguments) as root and waits for it, however
    // long it takes. The runner refuses anything outside its own closed list of commands.
    virtual ElevatedCommandOutcome run(const QStringList& command) = 0;
};

enum class ElevationStatus {
    granted,
    cancelled, // the user dismissed the prompt
    failed,    // not authorized, or the prompt or runner could not be started
    missing,   // this system has no way to ask (the prompt program is not installed)
};

// What the user is told when administrator rights cannot be asked for at all (ElevationStatus::missing).
QString missingElevationText();

struct Elevation {
    ElevationStatus status = ElevationStatus::failed;
    std::unique_ptr<ElevatedSession> session; // set exactly when granted
};

// Asks for administrator rights. Thread-safe; authorize() blocks while the user decides.
class Elevator {
public:
    virtual ~Elevator() = default;

    // Asks the user for administrator rights with `prompt` (empty: the system's own text).
    virtual Elevation authorize(const QString& prompt) const = 0;
};

// An elevator that never grants anything (answers failed): where no elevation is configured.
std::shared_ptr<const Elevator> makeUnavailableElevator();

// How the desktop elevator starts its runner.
struct PkexecElevatorSettings {
    // The pkexec program (host path).
    QString pkexecProgram = QStringLiteral("/usr/bin/pkexec");
    // The runner program (host path) and the arguments it is started with.
    QString runnerProgram;
    QStringList runnerArguments;

    // The runner next to this program's own executable ("SweepwrightElevatedRunner"), rooted at
    // `root`.
    static PkexecElevatorSettings besideOwnExecutable(const QString& root);
};

// The desktop elevator: "pkexec <runner> <arguments>" with the runner's standard input a socket
// to this process. pkexec shows the polkit prompt (it cannot show the program's own prompt text);
// its exit status 126 (the dialog was dismissed) is a cancel, a pkexec program that is not there
// (or cannot be run) is `missing`, every other end before the runner reports ready is a failure.
std::shared_ptr<const Elevator> makePkexecElevator(PkexecElevatorSettings settings);

// The client end of a runner's socket. `onClose` runs after the socket is closed, when the
// session is destroyed (it waits for the runner to end).
std::unique_ptr<ElevatedSession> makeElevatedChannel(UniqueFd socket, std::function<void()> onClose);

// The records between the application and a runner, over a SOCK_SEQPACKET socket (each send is
// one record; the transport and field encoding are those of the helper protocol):
//
//   ready   := u8 0x47                                 (runner to application, once, at start)
//   command := u8 0x43 | u8 count | count x string     (application to runner)
//   reply   := u8 0x44 | u32 status | string message   (runner to application, one per command)
//
// Plain C++ so that the runner program needs nothing else.
namespace elevated {

struct Reply {
    int status = 1;
    std::string message;

    bool operator==(const Reply&) const = default;
};

std::string encodeReady();
bool isReady(std::string_view record);
// Nothing when the command is empty, has more than 255 parts or is over the record cap.
std::optional<std::string> encodeCommand(const std::vector<std::string>& command);
std::optional<std::vector<std::string>> decodeCommand(std::string_view record);
std::optional<std::string> encodeReply(const Reply& reply);
std::optional<Reply> decodeReply(std::string_view record);

// Serves a runner's end of the socket `fd`: announces ready, then answers each command with
// `handler` until the other end closes or sends a malformed record.
void serve(int fd, const std::function<Reply(const std::vector<std::string>&)>& handler);

} // namespace elevated

} // namespace sw
