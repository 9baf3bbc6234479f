/*
 * Implements the records exchanged with the elevated runner, the runner's serving loop, the client
 * channel that sends commands to it, and the pkexec elevator that starts it. authorize() makes a
 * SOCK_SEQPACKET socket pair, starts pkexec with the runner and one end as the runner's standard
 * input, then waits for the runner's ready record. On ready, it wraps its own end in an
 * ElevatedChannel, whose destruction closes the socket and then reaps pkexec. The runner side uses
 * serve(): it sends ready, then for each command record it decodes the command, calls the handler
 * and sends the encoded reply.
 */
#include "platform/Elevator.h"

#include "helper/protocol/HelperProtocol.h"
#include "platform/Paths.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so that posix_spawn hands this process's own environment to pkexec.
extern char** environ;

namespace sw {

namespace protocol = helper::protocol;

namespace elevated {

namespace {

constexpr std::uint8_t readyTag = 0x47;
constexpr std::uint8_t commandTag = 0x43;
constexpr std::uint8_t replyTag = 0x44;

} // namespace

std::string encodeReady()
{
    return std::string(1, char(readyTag));
}

bool isReady(std::string_view record)
{
    // Exactly one byte: a tag byte followed by anything more is not a ready record.
    return record.size() == 1 && std::uint8_t(record.front()) == readyTag;
}

std::optional<std::string> encodeCommand(const std::vector<std::string>& command)
{
    // The part count travels as one byte, which caps a command at UCHAR_MAX (255) parts. An empty
    // command is refused because decodeCommand rejects a count of 0.
    if (command.empty() || command.size() > UCHAR_MAX)
        return std::nullopt;
    protocol::detail::Writer writer;
    writer.byte(commandTag);
    writer.byte(std::uint8_t(command.size()));
    for (const std::string& part : command) {
        // Each part is checked on its own, before it is written.
        if (part.size() > protocol::maxRecordSize)
            return std::nullopt;
        writer.string(part);
    }
    return writer.finish();
}

std::optional<std::vector<std::string>> decodeCommand(std::string_view record)
{
    protocol::detail::Reader reader(record);
    std::uint8_t tag = 0;
    std::uint8_t count = 0;
    // The decode stops at the first failing step, so a short or mistagged record yields nothing.
    if (!reader.byte(tag) || tag != commandTag || !reader.byte(count) || count == 0)
        return std::nullopt;
    std::vector<std::string> command;
    for (std::uint8_t i = 0; i < count; ++i) {
        std::string_view part;
        if (!reader.string(part))
            return std::nullopt;
        command.emplace_back(part);
    }
    // Bytes left over after the last part make the record malformed, so a record must hold exactly
    // `count` strings.
    if (!reader.atEnd())
        return std::nullopt;
    return command;
}

std::optional<std::string> encodeReply(const Reply& reply)
{
    protocol::detail::Writer writer;
    writer.byte(replyTag);
    // Negative statuses survive the round trip: -1 is written as 0xFFFFFFFF, and decodeReply's
    // int(status) turns it back into -1.
    writer.u32(std::uint32_t(reply.status));
    // This check comes after the tag and status are written, so an oversized message makes the
    // whole reply nothing.
    if (reply.message.size() > protocol::maxRecordSize)
        return std::nullopt;
    writer.string(reply.message);
    return writer.finish();
}

std::optional<Reply> decodeReply(std::string_view record)
{
    protocol::detail::Reader reader(record);
    std::uint8_t tag = 0;
    std::uint32_t status = 0;
    std::string_view message;
    if (!reader.byte(tag) || tag != replyTag || !reader.u32(status) || !reader.string(message) || !reader.atEnd())
        return std::nullopt;
    return Reply{int(status), std::string(message)};
}

void serve(int fd, const std::function<Reply(const std::vector<std::string>&)>& handler)
{
    // If the ready record cannot be sent, the runner serves nothing.
    if (!protocol::sendRecord(fd, encodeReady()))
        return;
    std::string record;
    // The loop ends on anything other than a whole record, such as the peer closing or a receive
    // error.
    while (protocol::receiveRecord(fd, record) == protocol::ReceiveResult::record) {
        const std::optional<std::vector<std::string>> command = decodeCommand(record);
        // A malformed command ends the session instead of being skipped. The client then sees the
        // socket close and treats the runner as lost.
        if (!command)
            return;
        // A message too long for one record is cut; the status is what counts.
        Reply reply = handler(*command);
        // Half the cap leaves room for the tag, the status and the string framing in the same
        // record.
        reply.message = protocol::shortenedText(reply.message, protocol::maxRecordSize / 2);
        const std::optional<std::string> answer = encodeReply(reply);
        if (!answer || !protocol::sendRecord(fd, *answer))
            return;
    }
}

} // namespace elevated

namespace {

class ElevatedChannel final : public ElevatedSession {
public:
    ElevatedChannel(UniqueFd socket, std::function<void()> onClose)
        : m_socket(std::move(socket)), m_onClose(std::move(onClose))
    {
    }
    ~ElevatedChannel() override
    {
        // Closing the socket is what tells the runner to end.
        m_socket.reset();
        // onClose runs only after the reset. The runner ends only when the socket closes, so
        // waiting for it any earlier would block forever.
        if (m_onClose)
            m_onClose();
    }

    ElevatedCommandOutcome run(const QStringList& command) override
    {
        std::vector<std::string> parts;
        for (const QString& part : command) {
            // Each part is turned into file-name bytes, so paths reach the runner in the same
            // encoding the file system uses.
            const QByteArray bytes = encodeFileName(part);
            parts.emplace_back(bytes.constData(), std::size_t(bytes.size()));
        }
        const std::optional<std::string> record = elevated::encodeCommand(parts);
        // Once lost() has reset the socket, every later run fails here without sending anything.
        if (!m_socket.valid() || !record || !protocol::sendRecord(m_socket.get(), *record))
            return lost();
        std::string answer;
        // Exactly one reply is expected per command. A closed socket or a receive error marks the
        // runner lost.
        if (protocol::receiveRecord(m_socket.get(), answer) != protocol::ReceiveResult::record)
            return lost();
        const std::optional<elevated::Reply> reply = elevated::decodeReply(answer);
        if (!reply)
            return lost();
        // Delivered, carrying the runner's own status, which may be nonzero.
        return ElevatedCommandOutcome{true, reply->status, QString::fromUtf8(reply->message)};
    }

private:
    // The runner is gone or spoke nonsense: nothing more is sent to it.
    ElevatedCommandOutcome lost()
    {
        m_socket.reset();
        // The default outcome: delivered false, status -1.
        return ElevatedCommandOutcome{};
    }

    UniqueFd m_socket;
    std::function<void()> m_onClose;
};

class UnavailableElevator final : public Elevator {
public:
    // Ignores the prompt and returns the default Elevation: failed, with no session.
    Elevation authorize(const QString&) const override { return Elevation{}; }
};

// pkexec's exit status when the user dismissed its authentication dialog.
constexpr int pkexecDismissedStatus = 126;

// Retries waitpid when a signal interrupts it. It returns the raw wait status, or -1 on any other
// error.
int waitForChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// Starts `argv` with `stdinFd` as its standard input, /dev/null as its output, in a session of its
// own; -1 when it could not be started, with the reason in `error`.
pid_t spawnWithInput(const std::vector<QByteArray>& arguments, int stdinFd, int& error)
{
    // The argv pointers point into the QByteArrays of `arguments`, which must outlive the spawn.
    // argv[0] is the program path itself, and posix_spawn does no PATH search.
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The descriptor that dup2 places at 0 does not carry close-on-exec. So the child keeps its
    // socket end as standard input, while the original SOCK_CLOEXEC descriptor closes on exec.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with no blocked signals and with SIGPIPE at its default action, whatever
    // this process blocks or ignores.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno. That number goes to the caller
    // to sort `missing` from `failed`.
    error = started;
    return started == 0 ? pid : -1;
}

class PkexecElevator final : public Elevator {
public:
    explicit PkexecElevator(PkexecElevatorSettings settings) : m_settings(std::move(settings)) {}

    Elevation authorize(const QString&) const override
    {
        // Both paths must be absolute, since posix_spawn searches nothing. Otherwise the answer is
        // the default: failed.
        if (!m_settings.pkexecProgram.startsWith(u'/') || !m_settings.runnerProgram.startsWith(u'/'))
            return Elevation{};
        int ends[2];
        // SOCK_CLOEXEC keeps both ends out of any program this process starts. Only the dup2 in
        // spawnWithInput hands one end to the child.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return Elevation{};
        UniqueFd ours(ends[0]);
        UniqueFd theirs(ends[1]);

        std::vector<QByteArray> arguments{encodeFileName(m_settings.pkexecProgram),
                                          encodeFileName(m_settings.runnerProgram)};
        for (const QString& argument : m_settings.runnerArguments)
            arguments.push_back(encodeFileName(argument));
        int spawnError = 0;
        // The argument vector is pkexec, then the runner, then the runner's arguments.
        const pid_t pid = spawnWithInput(arguments, theirs.get(), spawnError);
        // Only the child may hold the other end, so that its end is seen as a closed socket.
        theirs.reset();
        if (pid < 0) {
            // No polkit on this system: nothing could ever ask, now or later.
            const bool missing = spawnError == ENOENT || spawnError == EACCES || spawnError == ENOEXEC;
            return Elevation{missing ? ElevationStatus::missing : ElevationStatus::failed, nullptr};
        }

        // The runner announces itself once pkexec has let it start; until then the user decides.
        std::string record;
        // This blocks until the runner sends a record or the socket closes. If pkexec exits
        // without starting the runner, the child held the only other end, so the receive ends.
        if (protocol::receiveRecord(ours.get(), record) == protocol::ReceiveResult::record
            && elevated::isReady(record)) {
            return Elevation{ElevationStatus::granted,
                             makeElevatedChannel(std::move(ours), [pid] { waitForChild(pid); })};
        }
        // Closing our end first makes a runner that sent something other than ready see the close
        // and end. Without that, the wait below could block.
        ours.reset();
        const int status = waitForChild(pid);
        // Only a normal exit with the dismissal status counts as a cancel. A signal, another exit
        // code, or a failed wait (-1) is a failure.
        const bool dismissed = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == pkexecDismissedStatus;
        return Elevation{dismissed ? ElevationStatus::cancelled : ElevationStatus::failed, nullptr};
    }

private:
    PkexecElevatorSettings m_settings;
};

QString ownExecutableFolder()
{
    char buffer[PATH_MAX];
    // readlink neither terminates the buffer nor reports truncation. A result that fills the whole
    // buffer is treated as unusable, and the folder comes back empty.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || std::size_t(length) >= sizeof buffer)
        return QString();
    // The explicit length is needed because the buffer has no terminating zero.
    return deletingLastPathComponent(decodeFileName(buffer, length));
}

} // namespace

std::unique_ptr<ElevatedSession> makeElevatedChannel(UniqueFd socket, std::function<void()> onClose)
{
    return std::make_unique<ElevatedChannel>(std::move(socket), std::move(onClose));
}

QString missingElevationText()
{
    return QCoreApplication::translate("Elevator", "Administrator rights need polkit's pkexec, which is not installed.");
}

std::shared_ptr<const Elevator> makeUnavailableElevator()
{
    return std::make_shared<UnavailableElevator>();
}

PkexecElevatorSettings PkexecElevatorSettings::besideOwnExecutable(const QString& root)
{
    PkexecElevatorSettings settings;
    settings.runnerProgram = appendingPathComponent(ownExecutableFolder(), QStringLiteral("SweepwrightElevatedRunner"));
    // The runner receives "--root" and the root folder as its arguments.
    settings.runnerArguments = {QStringLiteral("--root"), root};
    return settings;
}

std::shared_ptr<const Elevator> makePkexecElevator(PkexecElevatorSettings settings)
{
    return std::make_shared<PkexecElevator>(std::move(settings));
}

} // namespace sw
