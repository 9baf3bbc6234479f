// How fast a program of an administrator's account can guess the account's password through the
// helper daemon: parallel connections that answer every question of the daemon's password check
// wrongly, reconnecting whenever the daemon closes one, for a fixed time.
//
// Runs as root. It makes a temporary folder (below TMPDIR, else /tmp) with a password check of its
// own (pam_pwdfile, nobody's password "correct horse", no delay of the module's own), starts the
// daemon jailed in an empty folder there, with nobody's group as its administrator group, and then
// guesses from a child of this program running as nobody. The daemon serves only the signed
// application, so this program is signed as it is (the child is this same executable).
//
// usage: helper_guess_bench [--daemon PATH] [--connections N] [--seconds S] [-- DAEMON-OPTION...]
//   --daemon PATH      the daemon to measure (default: the build's SweepwrightHelper)
//   --connections N    parallel connections (default 8, the daemon's limit for one user)
//   --seconds S        how long to guess (default 30)
//   DAEMON-OPTION...   added to the daemon's command line (e.g. --failure-window 1, so that the
//                      account is never locked and the delay alone bounds the rate)
//
// It prints what came back and, last:
//   guesses per second: N
// A guess is a wrong answer the daemon's check took and refused; a check the daemon refused without
// asking PAM (a locked account) is counted apart and is no guess. The time runs until the daemon
// would take the next guess: the first record of one more check, asked for once the connections
// are done, so that the account's delay counts the same whether the daemon keeps it before a
// check or after a failure. Goal: at most 0.5 guesses per second whatever the number of
// connections.

#include "helper/SystemCall.h"
#include "helper/protocol/HelperProtocol.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace protocol = sw::helper::protocol;
using Clock = std::chrono::steady_clock;

constexpr uid_t nobody = 65534;
// "correct horse" as crypt(3) SHA-512 with the salt "sweepwright".
constexpr char passwordHash[] =
    "$6$sweepwright$64MW3BTDZdLrJ8HgmokUkx7mIc4xRRaWcAm0i5AYPrnkruxHBPvGDLAVM3SBfRFMfNW1c4GFOyeEg0JDzYj/w0";
constexpr std::string_view wrongAnswer = "wrong horse";

struct Counts {
    std::atomic<long> guesses{0};        // wrong answers the check took and refused
    std::atomic<long> refusedUnasked{0}; // checks refused without a question (another text)
    std::atomic<long> connections{0};    // connections made
};

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// One connection after another until `deadline`: each runs checks with wrong answers until the
// daemon closes it.
void guess(const std::string& socketPath, Clock::time_point deadline, Counts& counts)
{
    const std::string request = *protocol::encodeRequest(protocol::authenticateRequest());
    const std::string answer = *protocol::encodeAnswer(protocol::Answer{wrongAnswer});
    std::string record;
    while (Clock::now() < deadline) {
        const int fd = protocol::connectToHelper(socketPath);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ++counts.connections;
        bool open = protocol::sendRecord(fd, request);
        bool asked = false;
        while (open) {
            // Waits past the deadline for the reply of a check under way (a minute at most).
            const int timeout = sw::helper::millisecondsUntil(deadline) + 60 * 1000;
            if (protocol::receiveRecord(fd, record, timeout) != protocol::ReceiveResult::record)
                break;
            if (const std::optional<protocol::Prompt> prompt = protocol::decodePrompt(record)) {
                asked = asked || prompt->expectsAnswer();
                if (prompt->expectsAnswer())
                    open = protocol::sendRecord(fd, answer);
                continue;
            }
            const std::optional<protocol::Reply> reply = protocol::decodeReply(record);
            if (!reply)
                break;
            if (!reply->success && reply->message == protocol::authenticationFailedText && asked)
                ++counts.guesses;
            else
                ++counts.refusedUnasked;
            if (Clock::now() >= deadline)
                break;
            asked = false;
            open = protocol::sendRecord(fd, request);
        }
        ::close(fd);
    }
}

// Asks for one more check and waits (a minute at most) for the daemon's first record of it: when
// the daemon takes the account's next guess.
void waitForTheNextCheck(const std::string& socketPath)
{
    const int fd = protocol::connectToHelper(socketPath);
    if (fd < 0)
        return;
    std::string record;
    if (protocol::sendRecord(fd, *protocol::encodeRequest(protocol::authenticateRequest())))
        protocol::receiveRecord(fd, record, 60 * 1000);
    ::close(fd);
}

int usage()
{
    std::fprintf(stderr, "usage: helper_guess_bench [--daemon PATH] [--connections N] [--seconds S] [-- DAEMON-OPTION...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string daemon = SW_HELPER_DAEMON;
    int connections = 8;
    int seconds = 30;
    std::vector<std::string> daemonOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            daemonOptions.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc)
            return usage();
        if (argument == "--daemon")
            daemon = argv[++i];
        else if (argument == "--connections")
            connections = std::atoi(argv[++i]);
        else if (argument == "--seconds")
            seconds = std::atoi(argv[++i]);
        else
            return usage();
    }
    if (connections < 1 || seconds < 1)
        return usage();
    if (::geteuid() != 0) {
        std::fprintf(stderr, "helper_guess_bench: runs as root (it starts the daemon)\n");
        return 2;
    }
    const group* nobodysGroup = ::getgrgid(gid_t(nobody));
    if (nobodysGroup == nullptr) {
        std::fprintf(stderr, "helper_guess_bench: no group %u\n", unsigned(nobody));
        return 2;
    }

    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/sweepwright-guess-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    ::chmod(folder.c_str(), 0755);
    std::filesystem::create_directories(folder + "/root");
    std::filesystem::create_directories(folder + "/pam.d");
    writeText(folder + "/passwords", std::string("nobody:") + passwordHash + "\n");
    writeText(folder + "/pam.d/sweepwright", "auth required pam_pwdfile.so nodelay pwdfile=" + folder
                                                 + "/passwords\naccount required pam_permit.so\n");
    const std::string socketPath = folder + "/helper.sock";

    std::vector<std::string> daemonArguments{daemon, "--root", folder + "/root", "--socket", socketPath,
                                             "--admin-groups", nobodysGroup->gr_name, "--pam-dir", folder + "/pam.d"};
    daemonArguments.insert(daemonArguments.end(), daemonOptions.begin(), daemonOptions.end());
    std::vector<char*> daemonArgv;
    for (std::string& argument : daemonArguments)
        daemonArgv.push_back(argument.data());
    daemonArgv.push_back(nullptr);
    const std::string errors = folder + "/daemon.stderr";
    const pid_t daemonPid = ::fork();
    if (daemonPid == 0) {
        const int errorFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(errorFd, 2);
        ::execv(daemonArgv[0], daemonArgv.data());
        ::_exit(127);
    }
    bool listening = false;
    for (int attempt = 0; attempt < 2000 && !listening; ++attempt) {
        const int fd = protocol::connectToHelper(socketPath);
        listening = fd >= 0;
        if (fd >= 0)
            ::close(fd);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    int status = 1;
    if (listening) {
        const pid_t guesser = ::fork();
        if (guesser == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(126);
            Counts counts;
            const Clock::time_point started = Clock::now();
            const Clock::time_point deadline = started + std::chrono::seconds(seconds);
            std::vector<std::thread> threads;
            for (int i = 0; i < connections; ++i)
                threads.emplace_back(guess, std::cref(socketPath), deadline, std::ref(counts));
            for (std::thread& thread : threads)
                thread.join();
            waitForTheNextCheck(socketPath);
            const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            std::printf("connections: %d in parallel, %ld made in all\n", connections, counts.connections.load());
            std::printf("time: %.1f s\n", elapsed);
            std::printf("wrong answers checked and refused: %ld\n", counts.guesses.load());
            std::printf("checks refused without a question: %ld\n", counts.refusedUnasked.load());
            std::printf("guesses per second: %.2f\n", double(counts.guesses.load()) / elapsed);
            std::fflush(stdout);
            ::_exit(0);
        }
        int guesserStatus = 0;
        ::waitpid(guesser, &guesserStatus, 0);
        status = WIFEXITED(guesserStatus) ? WEXITSTATUS(guesserStatus) : 1;
    } else {
        std::fprintf(stderr, "helper_guess_bench: the daemon never listened\n");
    }
    ::kill(daemonPid, SIGTERM);
    ::waitpid(daemonPid, nullptr, 0);
    std::ifstream reported(errors);
    const std::string daemonErrors((std::istreambuf_iterator<char>(reported)), std::istreambuf_iterator<char>());
    if (!daemonErrors.empty())
        std::fprintf(stderr, "the daemon reported:\n%s", daemonErrors.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
