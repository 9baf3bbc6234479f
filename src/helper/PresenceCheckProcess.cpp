#include "helper/PresenceCheckProcess.h"

#include "helper/CallerProcess.h"
#include "helper/SystemCall.h"
#include "helper/protocol/HelperProtocol.h"

#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

extern char** environ;

namespace sw::helper {

namespace {

using Clock = std::chrono::steady_clock;

// Starts the check process with `channel` as its standard input; its pid, or nothing.
std::optional<pid_t> startCheckProcess(const PresenceProcessSettings& settings, const std::string& user, int channel)
{
    const std::string executable = settings.executable.empty() ? "/proc/self/exe" : settings.executable;
    std::vector<std::string> arguments{executable, "--presence-check", user, "--conversation-timeout",
                                       std::to_string(settings.check.conversationTimeout.count())};
    if (!settings.check.configurationFolder.empty())
        arguments.insert(arguments.end(), {"--pam-dir", settings.check.configurationFolder});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    // The channel is its standard input, and nothing else of the daemon's stays open in it (the
    // daemon's descriptors are close-on-exec already). Signals as a fresh process has them.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    pid_t pid = -1;
    const bool started = ::posix_spawn_file_actions_adddup2(&actions, channel, 0) == 0
        && ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
        && ::posix_spawnattr_setsigmask(&attributes, &none) == 0
        && ::posix_spawnattr_setsigdefault(&attributes, &defaults) == 0
        && ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0
        && ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ) == 0;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return std::nullopt;
    return pid;
}

// Waits for the process to exit until `deadline`, then kills it; always reaps it. True when it
// exited by itself with status 0.
bool reap(pid_t pid, Clock::time_point deadline)
{
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (waited < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

struct Deadlines {
    Clock::time_point answer; // the person's time to answer ends
    Clock::time_point last;   // the check ends, whatever it waits for
    std::chrono::milliseconds silence;
};

struct Relayed {
    PresenceOutcome outcome = PresenceOutcome::refused;
    bool reported = false; // the process sent its outcome
};

// Relays the conversation between the check process (`channel`) and the caller until the process
// reports its outcome.
Relayed relay(int connection, const CallerProcess& caller, int channel, const Deadlines& deadlines)
{
    std::string record;
    for (;;) {
        const Clock::time_point silentUntil = std::min(Clock::now() + deadlines.silence, deadlines.last);
        if (protocol::receiveRecord(channel, record, millisecondsUntil(silentUntil)) != protocol::ReceiveResult::record)
            return {}; // it died, or keeps silent
        if (const std::optional<protocol::Reply> outcome = protocol::decodeReply(record))
            return {outcome->success && !outcome->message ? PresenceOutcome::proven : PresenceOutcome::refused, true};
        const std::optional<protocol::Prompt> prompt = protocol::decodePrompt(record);
        if (!prompt)
            return {};
        if (!protocol::sendRecord(connection, record))
            return {PresenceOutcome::disconnected, false};
        if (!prompt->expectsAnswer())
            continue;
        const protocol::ReceiveResult received =
            receiveFromCaller(connection, caller, record, millisecondsUntil(deadlines.answer));
        if (received == protocol::ReceiveResult::timedOut) {
            // The person's time ran out: the check hears a cancel.
            record = *protocol::encodeAnswer(protocol::Answer{});
        } else if (received != protocol::ReceiveResult::record || !protocol::decodeAnswer(record)) {
            wipeRecord(record);
            return {PresenceOutcome::disconnected, false};
        }
        const bool passedOn = protocol::sendRecord(channel, record);
        wipeRecord(record);
        if (!passedOn)
            return {};
    }
}

} // namespace

PresenceOutcome checkPresenceInProcess(int connection, const CallerProcess& caller, const std::string& user,
                                       const PresenceProcessSettings& settings)
{
    int ends[2];
    if (user.empty() || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return PresenceOutcome::refused;
    UniqueFd channel(ends[0]);
    UniqueFd processEnd(ends[1]);
    const Clock::time_point started = Clock::now();
    Deadlines deadlines;
    deadlines.answer = started + settings.check.conversationTimeout;
    deadlines.last = deadlines.answer + settings.moduleTimeout;
    deadlines.silence = settings.moduleTimeout;

    const std::optional<pid_t> pid = startCheckProcess(settings, user, processEnd.get());
    processEnd.reset();
    if (!pid)
        return PresenceOutcome::refused;
    const Relayed relayed = relay(connection, caller, channel.get(), deadlines);
    channel.reset();
    // One that reported its outcome is about to exit and gets the time to finish (modules may
    // write their records as PAM ends); any other is killed at once.
    const Clock::time_point grace =
        relayed.reported ? std::min(Clock::now() + deadlines.silence, deadlines.last) : Clock::now();
    const bool exitedCleanly = reap(*pid, grace);
    if (relayed.outcome == PresenceOutcome::proven && !exitedCleanly)
        return PresenceOutcome::refused;
    return relayed.outcome;
}

} // namespace sw::helper
