/*
 * Runs one external tool as a child process and turns how it ended into a failure description, or
 * nothing on success. runProcess opens a close-on-exec pipe, has spawnChild start the child with
 * that pipe as its output, closes its own write end, drains the pipe to its end and only then
 * reaps the child. A failed child's output goes through decodeUtf8Lossy and then trimWhitespace,
 * so the message is well-formed UTF-8 without surrounding blanks.
 */
#include "helper/ProcessRunner.h"

#include "helper/SystemCall.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sw::helper {

namespace {

// The child's whole environment: none of the daemon's variables reach it, only this search path
// for what the child itself starts.
constexpr std::array<std::string_view, 1> childEnvironment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};

ProcessFailure failure(long code, std::string description)
{
    // Every failure of this file carries the diagnostic logs domain, whatever its code means.
    return ProcessFailure{std::string(diagnosticLogsErrorDomain), code, std::move(description)};
}

// Starts the child with `outputFd` as its standard output and error; the pid or the errno.
SysResult<pid_t> spawnChild(const ChildProcess& child, int outputFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    // An empty mask, so the child starts with no signal blocked.
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals); // the daemon ignores SIGPIPE; the child starts with every default
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    // Copies, because posix_spawn wants non-const char pointers into the argument strings.
    std::string executable = child.executable;
    std::vector<std::string> arguments = child.arguments;
    argv.push_back(executable.data());
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(childEnvironment.begin(), childEnvironment.end());
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the executable is used exactly as given, so it must be an
    // absolute path. The error number is returned rather than set in errno.
    const int error = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return SysError{"posix_spawn", error};
    return pid;
}

// Reads `fd` to its end, keeping the first maxKeptOutput bytes.
std::string drain(int fd)
{
    std::string kept;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = ::read(fd, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return kept;
        // Once kept holds maxKeptOutput bytes, room is 0 and nothing is appended, yet reading goes
        // on so the child never blocks. Example: with 16380 bytes kept and a 4096-byte read, room
        // is 4 and only 4 bytes are added.
        const std::size_t room = maxKeptOutput - kept.size();
        kept.append(buffer.data(), std::min(room, std::size_t(length)));
    }
}

// The status of a finished child: its exit status, or the number of the signal that ended it.
int waitForStatus(pid_t pid, bool& exitedNormally)
{
    int status = 0;
    // Retries when a signal interrupts the wait; any other error gives -1 with exitedNormally
    // false.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            exitedNormally = false;
            return -1;
        }
    }
    exitedNormally = WIFEXITED(status);
    // A child killed by SIGKILL gives 9 with exitedNormally false, and runProcess reports status
    // 9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// Decodes the code point at `text[at]` of UTF-8 and returns its length; a sequence cut short
// reads as U+FFFD of length 1.
std::size_t decodeAt(std::string_view text, std::size_t at, char32_t& c)
{
    // Continuation bytes are not checked. In runProcess the text comes from decodeUtf8Lossy, so it
    // is already well-formed.
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (at + length > text.size()) {
        c = 0xFFFD;
        return 1;
    }
    // The lead keeps its low 7 - length bits. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    c = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (byte(i) & 0x3F);
    return length;
}

void appendReplacement(std::string& out)
{
    out += "\xEF\xBF\xBD";
}

} // namespace

std::string decodeUtf8Lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = std::uint8_t(bytes[i]);
        if (lead < 0x80) {
            out += char(lead);
            ++i;
            continue;
        }
        // The accepted range of the second byte depends on the lead (no overlong forms, no
        // surrogates, nothing above U+10FFFF); later bytes are 0x80..0xBF.
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        // Example: E0 80 80 is refused at the second byte (low is A0), so only the lead is taken.
        // That yields three replacements: one for E0, one for each lone 80.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        if (length == 0) {
            appendReplacement(out);
            ++i;
            continue;
        }
        // Take the longest valid prefix; an incomplete one becomes one replacement character.
        std::size_t taken = 1;
        // Example: E2 82 followed by 'A' takes 2 bytes and gives one U+FFFD; 'A' is then read as
        // itself.
        while (taken < length && i + taken < bytes.size()) {
            const std::uint8_t next = std::uint8_t(bytes[i + taken]);
            const bool fits = taken == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!fits)
                break;
            ++taken;
        }
        if (taken == length)
            out.append(bytes.substr(i, length));
        else
            appendReplacement(out);
        i += taken;
    }
    return out;
}

std::string trimWhitespace(std::string_view utf8)
{
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    while (begin < end) {
        char32_t c = 0;
        const std::size_t length = decodeAt(utf8, begin, c);
        if (!isWhitespaceOrNewline(c))
            break;
        begin += length;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead of the last code point.
        while (start > begin && (std::uint8_t(utf8[start]) & 0xC0) == 0x80)
            --start;
        char32_t c = 0;
        decodeAt(utf8, start, c);
        if (!isWhitespaceOrNewline(c))
            break;
        end = start;
    }
    return std::string(utf8.substr(begin, end - begin));
}

std::optional<ProcessFailure> runProcess(const ChildProcess& child)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return failure(errno, describeErrno(errno));
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    SysResult<pid_t> pid = spawnChild(child, writeEnd.get());
    writeEnd.reset(); // only the child holds the write end now, so its exit ends the reading
    if (!pid)
        return failure(pid.error().code, describeErrno(pid.error().code));

    // Drained before the wait: a child writing more than the pipe holds would otherwise block
    // forever while the daemon waits for it to exit.
    const std::string output = drain(readEnd.get());
    bool exitedNormally = false;
    const int status = waitForStatus(pid.value(), exitedNormally);
    if (exitedNormally && status == 0)
        return std::nullopt;

    std::string message = trimWhitespace(decodeUtf8Lossy(output));
    // Also used when the output was only white space.
    if (message.empty())
        message = "System diagnostic log cleanup failed (status " + std::to_string(status) + ").";
    return failure(status, std::move(message));
}

std::optional<ProcessFailure> eraseSystemLogs(const std::string& logTool)
{
    return runProcess(ChildProcess{logTool, {"erase", "--ttl"}});
}

} // namespace sw::helper
