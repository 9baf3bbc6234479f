/*
 * Helpers that let tests build a jailed file tree, temporary folders and system accounts, and run
 * the daemon and a test client as children with a chosen uid, descriptors, mount namespace and
 * capabilities. spawnProcess prepares everything before fork so the child only makes
 * async-signal-safe calls before exec. ClientProcess drives the client over two pipes: it writes
 * records framed by a four-byte big-endian length, or four-byte control markers, to the client's
 * standard input and reads a one-byte kind plus a framed reply from its standard output.
 * DaemonProcess starts the daemon with flags from its Options, waits until its socket accepts a
 * connection, and on destruction stops it and fails the test on a sanitizer report in its standard
 * error.
 */
#include "HelperTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace sw::helper::test {

namespace {

// A generous bound on how long a test waits for one answer from a child, so that a broken daemon
// fails the test instead of hanging it. Not a speed requirement.
constexpr int answerWaitMilliseconds = 120 * 1000;

// strerror(errno) is read here, so this must be called right after the failing call, before
// anything else can change errno.
[[noreturn]] void fatal(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Five milliseconds; the daemon's readiness loop below waits at least 4000 of these, about 20
// seconds, before giving up.
void pauseBriefly()
{
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

// The wait applies to each poll, not to the whole read, so a slow trickle of bytes can take longer
// than `waitMilliseconds` in all. False on timeout, poll error, end of file or read error; bytes
// already read stay in `data`.
bool readExactly(int fd, char* data, std::size_t size, int waitMilliseconds = answerWaitMilliseconds)
{
    while (size > 0) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, waitMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

// EINTR is retried; an error or a zero-byte write gives false. With SIGPIPE ignored, writing to a
// client that ended fails with EPIPE here instead of ending the test.
bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(std::size_t(written));
    }
    return true;
}

// Writes the decimal digits of `value` at `out` (async-signal-safe; used between fork and exec).
void formatNumber(char* out, long value)
{
    // Digits are produced last first into `digits`, then copied out in reverse; the do-while
    // writes "0" for zero. 24 places hold every digit of a long.
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
}

// Runs an account tool (useradd and its kin) to its end; true when it succeeded. The tools wait
// for each other's lock on the databases; a busy lock is retried a few times all the same.
bool runAccountTool(const std::vector<std::string>& argv)
{
    // Up to five attempts with a 200 ms pause after each failure, so a tool that keeps failing
    // costs about a second before false.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SpawnOptions spawn;
        spawn.argv = argv;
        // The system's tools run without the runtime a sanitizer build preloads for the daemon.
        spawn.environment = {"LD_PRELOAD="};
        // When the tool exists in both folders the /sbin/ one is kept, since the later folder
        // overwrites the earlier choice.
        for (const char* folder : {"/usr/sbin/", "/sbin/"}) {
            if (entryExists(folder + argv.front()))
                spawn.program = folder + argv.front();
        }
        if (spawn.program.empty())
            throw std::runtime_error(argv.front() + " is not installed");
        // Only standard output is silenced; the tool's standard error still reaches the test's.
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        spawn.stdoutFd = devNull;
        const int status = waitForProcess(spawnProcess(spawn));
        ::close(devNull);
        // Only a normal exit with status 0 counts; any other end, including a lasting failure such
        // as a name already taken, is retried.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return true;
        const timespec pause{0, 200 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// A name no other test process uses at the same time.
std::string temporaryAccountName(const char* kind)
{
    // The process id separates test processes running side by side; the counter separates accounts
    // made within one process.
    static int made = 0;
    return "sw" + std::string(kind) + std::to_string(::getpid()) + "n" + std::to_string(++made);
}

} // namespace

// Looks up the group whose gid has the numeric value of `nobody`; an entry that does not fit the
// 4096-byte buffer makes getgrgid_r fail and this throws.
std::string groupOfNobody()
{
    std::vector<char> buffer(4096);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(gid_t(nobody), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        throw std::runtime_error("no group " + std::to_string(nobody));
    return found->gr_name;
}

// The group exists for the object's lifetime; a failing groupdel in the destructor is ignored.
TemporaryGroup::TemporaryGroup() : m_name(temporaryAccountName("g"))
{
    if (!runAccountTool({"groupadd", "--system", m_name}))
        throw std::runtime_error("groupadd " + m_name + " failed");
}

TemporaryGroup::~TemporaryGroup()
{
    runAccountTool({"groupdel", m_name});
}

// The account gets no home folder on disk and a nologin shell; with no primary group given,
// useradd makes a group of the same name for it.
TemporaryUser::TemporaryUser(const std::string& primaryGroup, const std::string& supplementaryGroup,
                             const std::string& home)
    : m_name(temporaryAccountName("u"))
{
    std::vector<std::string> argv{"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin"};
    if (!home.empty())
        argv.insert(argv.end(), {"--home-dir", home});
    if (primaryGroup.empty()) {
        argv.push_back("--user-group");
    } else {
        argv.push_back("--no-user-group");
        argv.insert(argv.end(), {"--gid", primaryGroup});
    }
    if (!supplementaryGroup.empty())
        argv.insert(argv.end(), {"--groups", supplementaryGroup});
    argv.push_back(m_name);
    if (!runAccountTool(argv))
        throw std::runtime_error("useradd " + m_name + " failed");
    std::vector<char> buffer(4096);
    passwd entry {};
    passwd* found = nullptr;
    // The destructor does not run when a constructor throws, so the user just added is removed
    // here before throwing.
    if (::getpwnam_r(m_name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        runAccountTool({"userdel", m_name});
        throw std::runtime_error("no user " + m_name + " after useradd");
    }
    m_uid = found->pw_uid;
}

// If a group named after the user is still present after userdel, it is removed as well.
TemporaryUser::~TemporaryUser()
{
    runAccountTool({"userdel", m_name});
    // The user's own group goes with it where the system is set up so; otherwise here.
    struct group* own = ::getgrnam(m_name.c_str());
    if (own != nullptr)
        runAccountTool({"groupdel", m_name});
}

// The copy sits in a fresh temporary folder of mode 0755 with mode 0755 itself, so a child running
// under another uid can reach and run it; the caller's `folder` keeps the copy alive.
std::string reachableCopy(const std::string& program, std::unique_ptr<TempFolder>& folder)
{
    folder = std::make_unique<TempFolder>();
    const std::string copy = *folder / std::filesystem::path(program).filename().string();
    copyFile(program, copy, 0755);
    return copy;
}

// The paths are fixed at build time by the SW_HELPER_* macros.
std::string BuildArtifacts::daemon()
{
    return SW_HELPER_DAEMON;
}
std::string BuildArtifacts::client()
{
    return SW_HELPER_TEST_CLIENT;
}
std::string BuildArtifacts::preloadLibrary()
{
    return SW_HELPER_PRELOAD_LIBRARY;
}
std::string BuildArtifacts::faultyPamModule()
{
    return SW_HELPER_TEST_PAM_MODULE;
}
std::string BuildArtifacts::codesignTool()
{
    return SW_HELPER_CODESIGN_TOOL;
}
std::string BuildArtifacts::signingKey()
{
    return SW_HELPER_SIGNING_KEY;
}
std::string BuildArtifacts::teamIdentifier()
{
    return SW_HELPER_TEAM_ID;
}

// ---- Files -----------------------------------------------------------------------------------------

std::string readFile(const std::string& path)
{
    // The whole file is read in binary; a path that cannot be opened yields an empty string
    // instead of an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, std::string_view content, mode_t mode)
{
    // open applies `mode` only when it creates the file, and then filtered by the umask, so fchmod
    // sets it also on an existing file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        fatal("open " + path);
    const bool written = writeAll(fd, content);
    ::fchmod(fd, mode);
    ::close(fd);
    if (!written)
        fatal("write " + path);
}

void makeFolders(const std::string& path)
{
    std::error_code error;
    // An existing folder is not an error; only a real failure throws, with the library's message.
    std::filesystem::create_directories(path, error);
    if (error)
        throw std::runtime_error("mkdir " + path + ": " + error.message());
}

void makeLink(const std::string& target, const std::string& path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0)
        fatal("symlink " + path);
}

// The file passes through memory whole, and the copy gets `mode` whatever the source's mode was.
void copyFile(const std::string& from, const std::string& to, mode_t mode)
{
    writeFile(to, readFile(from), mode);
}

// lstat does not follow links, so a dangling link still counts as existing.
bool entryExists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool isLink(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// ---- TempFolder --------------------------------------------------------------------------------

TempFolder::TempFolder()
{
    // An empty TMPDIR falls back to /tmp like an unset one.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sweepwright-helper-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        fatal("mkdtemp");
    char resolved[PATH_MAX];
    if (::realpath(pattern.c_str(), resolved) == nullptr)
        fatal("realpath");
    // The path is stored with any links resolved, and the folder is widened from mkdtemp's 0700 so
    // children under other uids can pass through it.
    m_path = resolved;
    ::chmod(m_path.c_str(), 0755);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Errors are ignored, so a folder that cannot be fully removed does not throw from the
    // destructor.
    std::filesystem::remove_all(m_path, ignored); // does not follow links
}

// ---- JailTree ----------------------------------------------------------------------------------------

JailTree::JailTree(std::string root) : m_root(std::move(root))
{
    // Every member maps a logical path under `m_root` through host() and creates missing parent
    // folders first.
    makeFolders(m_root);
}

void JailTree::folder(std::string_view logical) const
{
    makeFolders(host(logical));
}

void JailTree::file(std::string_view logical, std::string_view content) const
{
    makeFolders(std::filesystem::path(host(logical)).parent_path());
    writeFile(host(logical), content);
}

void JailTree::link(std::string_view logical, std::string_view target) const
{
    makeFolders(std::filesystem::path(host(logical)).parent_path());
    makeLink(std::string(target), host(logical));
}

// Builds a system-like tree; the links at the end hold absolute logical targets exactly as
// written, not host paths.
void JailTree::buildSystemSkeleton() const
{
    for (const char* path : {"/Applications", "/Users/tester", "/Library/Caches", "/Library/OSAnalytics",
                             "/private/var/folders", "/private/tmp", "/usr/local/bin", "/opt/homebrew/Cellar", "/sbin"})
        folder(path);
    file("/System/Library/CoreServices/SystemVersion.plist");
    file("/Library/Apple/usr/lib/libsystem");
    file("/private/etc/hosts");
    file("/private/var/db/keep");
    file("/usr/bin/tool");
    file("/bin/ls");
    link("/var", "/private/var");
    link("/etc", "/private/etc");
    link("/tmp", "/private/tmp");
}

// ---- Processes -----------------------------------------------------------------------------------

pid_t spawnProcess(const SpawnOptions& options)
{
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls run.
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    // The test's variables follow PATH, and any sanitizer setting already among them keeps the
    // test's value below.
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    // A sanitizer build's runtime settings reach the children, unless the test sets them itself
    // (a daemon that loads PAM modules needs the preloaded runtime and libcrypt there too).
    for (const char* name : {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        const std::string prefix = std::string(name) + "=";
        // A variable counts as given when some entry starts with "NAME=".
        const bool given = std::any_of(environment.begin(), environment.end(),
                                       [&](const std::string& variable) { return variable.rfind(prefix, 0) == 0; });
        if (value != nullptr && !given)
            environment.push_back(prefix + value);
    }
    // The buffer is sized before fork so the child can write its own pid into it in place, without
    // allocating, once it knows the pid.
    std::string listenPid(64, '\0');
    std::strcpy(listenPid.data(), "LISTEN_PID=");
    if (options.activationFd >= 0)
        environment.push_back("LISTEN_FDS=1");
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    if (options.activationFd >= 0)
        envp.push_back(listenPid.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = options.argv;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // With no program set, argv[0] names the program to execute.
    std::string program = options.program.empty() ? options.argv.at(0) : options.program;
    // Built before fork, since the child may only make async-signal-safe calls.
    const std::string trash = options.privateTmpfs + "/.Trash";

    const pid_t pid = ::fork();
    if (pid < 0)
        fatal("fork");
    if (pid > 0)
        return pid;

    // The test ignores SIGPIPE, and an ignored disposition survives exec, so the child's default
    // is restored here.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, nullptr);
    if (options.stdinFd >= 0)
        ::dup2(options.stdinFd, 0);
    if (options.stdoutFd >= 0)
        ::dup2(options.stdoutFd, 1);
    if (options.stderrFd >= 0)
        ::dup2(options.stderrFd, 2);
    // An activation socket must sit at descriptor 3 as LISTEN_FDS=1 describes; when it is already
    // 3, dup2 onto itself would leave close-on-exec set, so the flag is cleared instead.
    int firstPrivateFd = 3;
    if (options.activationFd >= 0) {
        if (options.activationFd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(options.activationFd, 3);
        formatNumber(listenPid.data() + std::strlen("LISTEN_PID="), long(::getpid()));
        firstPrivateFd = 4;
    }
    // Nothing else the test holds open reaches the child's program.
    ::syscall(SYS_close_range, firstPrivateFd, ~0U, CLOSE_RANGE_CLOEXEC);
    if (options.uid != 0) {
        // The child's group id equals its uid.
        const gid_t gid = options.uid;
        // PR_SET_KEEPCAPS keeps the permitted set across setresuid; the capset after it keeps only
        // CAP_SYS_PTRACE, and raising it as ambient lets it survive execve of an unprivileged
        // program.
        if (options.keepPtraceCapability && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
            ::_exit(126);
        // Groups and gid are changed before the uid, because once the uid is dropped the process
        // may no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0
            || ::setresuid(options.uid, options.uid, options.uid) != 0)
            ::_exit(126);
        if (options.keepPtraceCapability) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2] = {};
            data[0].effective = data[0].permitted = data[0].inheritable = 1u << CAP_SYS_PTRACE;
            if (::syscall(SYS_capset, &header, data) != 0
                || ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_PTRACE, 0, 0) != 0)
                ::_exit(126);
        }
    }
    // A new mount namespace, made recursively private so the mounts below never propagate to the
    // host; every mount failure exits with 77.
    if (!options.privateTmpfs.empty() || !options.privateBinds.empty()) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        // A 1 MiB tmpfs replaces the folder's view in the child only, with an empty .Trash folder
        // made in it.
        if (!options.privateTmpfs.empty()
            && (::mount("tmpfs", options.privateTmpfs.c_str(), "tmpfs", 0, "size=1m") != 0
                || ::mkdir(trash.c_str(), 0755) != 0))
            ::_exit(77);
        for (const auto& [source, target] : options.privateBinds) {
            if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(77);
        }
    }
    // Dropped from the bounding set, the two capabilities are absent after exec even for uid 0, so
    // a root child honours permission bits.
    if (options.withoutPermissionOverride
        && (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0
            || ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
        ::_exit(78);
    // The child stops at its execve until the parent continues it, as ClientProcess does.
    if (options.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        ::_exit(125);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

// Returns the raw wait status, or -1 when waitpid fails for a reason other than EINTR.
int waitForProcess(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// A trial child mounts a tmpfs over the scratch folder and runs /bin/true; any namespace or mount
// failure ends it with 77, so only a clean exit 0 means private mounts work here.
bool canMountPrivately(const std::string& scratchFolder)
{
    makeFolders(scratchFolder);
    SpawnOptions spawn;
    spawn.argv = {"/bin/true"};
    spawn.privateTmpfs = scratchFolder;
    const int status = waitForProcess(spawnProcess(spawn));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- The password check -------------------------------------------------------------------------

std::string writePasswordCheck(const std::string& folder, const std::vector<std::string>& users)
{
    // testPassword as crypt(3) SHA-512 with the salt "sweepwright".
    static constexpr char passwordHash[] =
        "$6$sweepwright$64MW3BTDZdLrJ8HgmokUkx7mIc4xRRaWcAm0i5AYPrnkruxHBPvGDLAVM3SBfRFMfNW1c4GFOyeEg0JDzYj/w0";
    // The service file authenticates through pam_pwdfile with nodelay against a password file in
    // which every listed user has the same hash; the returned folder is what the daemon gets as
    // --pam-dir.
    const std::string configuration = folder + "/pam.d";
    const std::string passwords = folder + "/passwords";
    makeFolders(configuration);
    std::string lines;
    for (const std::string& user : users)
        lines += user + ":" + passwordHash + "\n";
    writeFile(passwords, lines);
    writeFile(configuration + "/sweepwright",
              "auth required pam_pwdfile.so nodelay pwdfile=" + passwords + "\naccount required pam_permit.so\n");
    return configuration;
}

// The same layout, but authentication goes through the test PAM module built with the project,
// given the `record` path as its argument.
std::string writeFaultyCheck(const std::string& folder, const std::string& record)
{
    const std::string configuration = folder + "/pam.d";
    makeFolders(configuration);
    writeFile(configuration + "/sweepwright", "auth required " + BuildArtifacts::faultyPamModule() + " record=" + record
                                                  + "\naccount required pam_permit.so\n");
    return configuration;
}

// Reads every thread's children list; if the process has gone, the iterator fails into `error` and
// the result is empty.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream listed(readFile(task.path().string() + "/children"));
        for (pid_t child = 0; listed >> child;)
            children.push_back(child);
    }
    return children;
}

// ---- DaemonProcess -------------------------------------------------------------------------------

DaemonProcess::DaemonProcess(Options options) : m_options(std::move(options))
{
    // The daemon's standard error goes to a file beside its socket, which errors() reads back.
    m_errorFile = m_options.socketPath + ".stderr";
    const int errorFd = ::open(m_errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    SpawnOptions spawn;
    // A root daemon runs the built file directly; any other uid gets a reachable copy.
    spawn.program = m_options.uid == 0 ? m_options.executable : reachableCopy(m_options.executable, m_programFolder);
    spawn.argv = {m_options.argv0.empty() ? spawn.program : m_options.argv0, "--root", m_options.root,
                  "--log-tool", m_options.logTool, "--admin-groups", m_options.administratorGroups};
    // Each timeout flag is passed only when positive, so zero leaves the daemon's own setting.
    if (m_options.firstRecordTimeoutMilliseconds > 0) {
        spawn.argv.push_back("--first-record-timeout");
        spawn.argv.push_back(std::to_string(m_options.firstRecordTimeoutMilliseconds));
    }
    if (m_options.idleTimeoutMilliseconds > 0) {
        spawn.argv.push_back("--idle-timeout");
        spawn.argv.push_back(std::to_string(m_options.idleTimeoutMilliseconds));
    }
    if (m_options.proofLifetimeMilliseconds > 0) {
        spawn.argv.push_back("--proof-lifetime");
        spawn.argv.push_back(std::to_string(m_options.proofLifetimeMilliseconds));
    }
    if (m_options.conversationTimeoutMilliseconds > 0) {
        spawn.argv.push_back("--conversation-timeout");
        spawn.argv.push_back(std::to_string(m_options.conversationTimeoutMilliseconds));
    }
    // With no folder given, the password check accepts only nobody; `m_pamFolder` keeps that
    // folder alive as long as the daemon.
    if (m_options.pamFolder.empty()) {
        m_pamFolder = std::make_unique<TempFolder>();
        m_options.pamFolder = writePasswordCheck(m_pamFolder->path(), {"nobody"});
    }
    spawn.argv.push_back("--pam-dir");
    spawn.argv.push_back(m_options.pamFolder);
    spawn.argv.insert(spawn.argv.end(), m_options.extraArguments.begin(), m_options.extraArguments.end());
    // With socket activation the listening socket arrives on descriptor 3, so no path is passed.
    if (m_options.activationFd < 0) {
        spawn.argv.push_back("--socket");
        spawn.argv.push_back(m_options.socketPath);
    }
    spawn.stderrFd = errorFd;
    spawn.uid = m_options.uid;
    // Every non-root daemon keeps CAP_SYS_PTRACE through the uid change.
    spawn.keepPtraceCapability = m_options.uid != 0;
    spawn.activationFd = m_options.activationFd;
    spawn.privateTmpfs = m_options.privateTmpfs;
    spawn.privateBinds = m_options.privateBinds;
    spawn.withoutPermissionOverride = m_options.withoutPermissionOverride;
    m_pid = spawnProcess(spawn);
    ::close(errorFd);
    if (m_options.activationFd >= 0)
        return; // the socket listens already

    // Ready once a connection goes through (the test process itself is then cut off by the
    // caller check, which is all this needs).
    for (int attempt = 0; attempt < 4000; ++attempt) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("the daemon ended at start: " + errors());
        }
        const int fd = protocol::connectToHelper(m_options.socketPath);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        pauseBriefly();
    }
    throw std::runtime_error("the daemon never listened: " + errors());
}

// SIGTERM, then a blocking wait; the standard error file is scanned afterwards, and each marker
// found adds a failure.
DaemonProcess::~DaemonProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        waitForProcess(m_pid);
    }
    // Sanitizer builds: a report from the daemon fails the test that ran it.
    const std::string reported = errors();
    for (const char* marker : {"Sanitizer", "runtime error:"}) {
        if (reported.find(marker) != std::string::npos)
            ADD_FAILURE() << "the daemon reported:\n" << reported;
    }
}

std::string DaemonProcess::errors() const
{
    return readFile(m_errorFile);
}

// ---- ClientProcess -------------------------------------------------------------------------------

ClientProcess::ClientProcess(const std::string& executable, const std::string& socketPath, uid_t uid, bool traced)
    : ClientProcess(executable, socketPath, Launch{uid, traced, 1, {}})
{
}

ClientProcess::ClientProcess(const std::string& executable, const std::string& socketPath, const Launch& launch)
{
    const uid_t uid = launch.uid;
    const bool traced = launch.traced;
    // Ignored process-wide, so writing to a client that ended returns an error instead of killing
    // the test.
    std::signal(SIGPIPE, SIG_IGN); // a client that ended must not end the test
    int toClient[2];
    int fromClient[2];
    if (::pipe2(toClient, O_CLOEXEC) != 0 || ::pipe2(fromClient, O_CLOEXEC) != 0)
        fatal("pipe2");
    SpawnOptions spawn;
    // Given arguments replace the socket path and connection count entirely; a count of 1 is left
    // off the command line.
    spawn.argv = {uid == 0 ? executable : reachableCopy(executable, m_programFolder)};
    if (!launch.arguments.empty()) {
        spawn.argv.insert(spawn.argv.end(), launch.arguments.begin(), launch.arguments.end());
    } else {
        spawn.argv.push_back(socketPath);
        if (launch.connections != 1)
            spawn.argv.push_back(std::to_string(launch.connections));
    }
    spawn.environment = launch.environment;
    spawn.uid = uid;
    spawn.stdinFd = toClient[0];
    spawn.stdoutFd = fromClient[1];
    spawn.traced = traced;
    m_pid = spawnProcess(spawn);
    // The traced child stops at its execve; the parent waits for that stop and continues it, still
    // traced, before any exchange.
    if (traced) {
        // The traced child stops at its exec; let it run on, still traced.
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid || !WIFSTOPPED(status)
            || ::ptrace(PTRACE_CONT, m_pid, nullptr, nullptr) != 0)
            fatal("ptrace");
    }
    ::close(toClient[0]);
    ::close(fromClient[1]);
    m_toClient = toClient[1];
    m_fromClient = fromClient[0];
    char status = 0;
    // The client's first byte is 'K' when its connection stands; any other byte, end of file or a
    // timeout leaves `m_connected` false.
    m_connected = readExactly(m_fromClient, &status, 1) && status == 'K';
}

// The pipes close first, then the client is killed and reaped.
ClientProcess::~ClientProcess()
{
    ::close(m_toClient);
    ::close(m_fromClient);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitForProcess(m_pid);
    }
}

// A four-byte control marker asks the client; the answer is 'P' followed by a four-byte big-endian
// count, and anything else gives -1.
int ClientProcess::closedConnections()
{
    if (!writeAll(m_toClient, std::string(4, '\xff')))
        return -1;
    char answer[5];
    if (!readExactly(m_fromClient, answer, sizeof answer) || answer[0] != 'P')
        return -1;
    std::uint32_t count = 0;
    for (int i = 1; i < 5; ++i)
        count = (count << 8) | std::uint8_t(answer[i]);
    return int(count);
}

namespace {

// The header, then the record's length as four big-endian bytes, then the record: a 5-byte record
// gets 00 00 00 05.
std::string framed(std::string_view header, std::string_view record)
{
    std::string frame(header);
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += char(std::uint8_t(record.size() >> shift));
    frame.append(record);
    return frame;
}

} // namespace

// Same exchange shape as closedConnections, with its own marker; the four bytes after 'P' carry
// the descriptor number.
int ClientProcess::connectionDescriptor()
{
    if (!writeAll(m_toClient, std::string("\xff\xff\xff\xf8", 4)))
        return -1;
    char answer[5];
    if (!readExactly(m_fromClient, answer, sizeof answer) || answer[0] != 'P')
        return -1;
    std::uint32_t number = 0;
    for (int i = 1; i < 5; ++i)
        number = (number << 8) | std::uint8_t(answer[i]);
    return int(number);
}

// Unlike exchange, a failed write here is reported as failed, not closed.
ClientProcess::Outcome ClientProcess::sendFromForkedChild(std::string_view record)
{
    if (!writeAll(m_toClient, framed(std::string_view("\xff\xff\xff\xfc", 4), record)))
        return {Outcome::failed, {}};
    return receive();
}

ClientProcess::Outcome ClientProcess::sendFromExecutedProgram(std::string_view record)
{
    if (!writeAll(m_toClient, framed(std::string_view("\xff\xff\xff\xfb", 4), record)))
        return {Outcome::failed, {}};
    return receive();
}

// The socket path travels framed behind its marker; the client acknowledges with 'D'.
bool ClientProcess::handOver(const std::string& socketPath)
{
    char done = 0;
    return writeAll(m_toClient, framed(std::string_view("\xff\xff\xff\xfa", 4), socketPath))
        && readExactly(m_fromClient, &done, 1) && done == 'D';
}

// One of two markers chooses the setting; 'D' acknowledges it.
bool ClientProcess::setDumpable(bool dumpable)
{
    char done = 0;
    return writeAll(m_toClient, std::string(dumpable ? "\xff\xff\xff\xf9" : "\xff\xff\xff\xf7", 4))
        && readExactly(m_fromClient, &done, 1) && done == 'D';
}

// A write that fails counts as a closed connection.
ClientProcess::Outcome ClientProcess::exchange(std::string_view record)
{
    if (!send(record))
        return {Outcome::closed, {}};
    return receive();
}

// A plain frame with no marker in front.
bool ClientProcess::send(std::string_view record)
{
    std::string frame;
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += char(std::uint8_t(record.size() >> shift));
    frame.append(record);
    return writeAll(m_toClient, frame);
}

ClientProcess::Outcome ClientProcess::receive()
{
    return receiveWithin(std::chrono::milliseconds(answerWaitMilliseconds));
}

// The limit covers only the first byte; the header and body use the default wait. A timeout on
// that byte is reported as closed, like 'C'; any kind other than 'R' is failed.
ClientProcess::Outcome ClientProcess::receiveWithin(std::chrono::milliseconds limit)
{
    char kind = 0;
    if (!readExactly(m_fromClient, &kind, 1, int(limit.count())))
        return {Outcome::closed, {}};
    if (kind == 'C')
        return {Outcome::closed, {}};
    if (kind != 'R')
        return {Outcome::failed, {}};
    char header[4];
    if (!readExactly(m_fromClient, header, 4))
        return {Outcome::failed, {}};
    std::uint32_t length = 0;
    for (const char byte : header)
        length = (length << 8) | std::uint8_t(byte);
    std::string reply(length, '\0');
    if (!readExactly(m_fromClient, reply.data(), length))
        return {Outcome::failed, {}};
    return {Outcome::reply, std::move(reply)};
}

// The marker asks the client to pass on the next record without sending one of its own.
ClientProcess::Outcome ClientProcess::receiveNext()
{
    if (!writeAll(m_toClient, std::string("\xff\xff\xff\xfe", 4)))
        return {Outcome::closed, {}};
    return receive();
}

// The marker comes before a normal frame of the record.
ClientProcess::Outcome ClientProcess::flood(std::string_view record)
{
    std::string frame("\xff\xff\xff\xfd", 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += char(std::uint8_t(record.size() >> shift));
    frame.append(record);
    if (!writeAll(m_toClient, frame))
        return {Outcome::failed, {}};
    return receive();
}

// Each record is read first as a reply, which ends the loop, then as a prompt; a record that is
// neither gives no reply. A prompt that expects an answer gets `password`, which may be empty of a
// value; other prompts just fetch the next record.
std::optional<protocol::Reply> ClientProcess::authenticate(std::optional<std::string> password,
                                                           std::vector<protocol::Prompt>* prompts)
{
    Outcome outcome = exchange(*protocol::encodeRequest(protocol::authenticateRequest()));
    for (;;) {
        if (outcome.kind != Outcome::reply)
            return std::nullopt;
        if (const std::optional<protocol::Reply> reply = protocol::decodeReply(outcome.record))
            return reply;
        const std::optional<protocol::Prompt> prompt = protocol::decodePrompt(outcome.record);
        if (!prompt)
            return std::nullopt;
        if (prompts != nullptr)
            prompts->push_back(*prompt);
        outcome = prompt->expectsAnswer() ? exchange(*protocol::encodeAnswer(protocol::Answer{password})) : receiveNext();
    }
}

// A failed or missing authentication reply is returned as it is, and the request is then never
// sent.
std::optional<protocol::Reply> ClientProcess::callWithProof(const protocol::Request& request)
{
    const std::optional<protocol::Reply> proof = authenticate(std::string(testPassword));
    if (proof != success())
        return proof;
    return call(request);
}

std::optional<protocol::Reply> ClientProcess::call(const protocol::Request& request)
{
    return callWithin(request, std::chrono::milliseconds(answerWaitMilliseconds));
}

std::optional<protocol::Reply> ClientProcess::callWithin(const protocol::Request& request,
                                                         std::chrono::milliseconds limit)
{
    // A request that cannot be encoded gives no reply, as does any outcome other than a reply.
    const std::optional<std::string> record = protocol::encodeRequest(request);
    if (!record || !send(*record))
        return std::nullopt;
    const Outcome outcome = receiveWithin(limit);
    if (outcome.kind != Outcome::reply)
        return std::nullopt;
    return protocol::decodeReply(outcome.record);
}

// ---- The shared-connection route ------------------------------------------------------------

char sendThroughSharedConnection(const std::string& program, const std::string& socketPath, uid_t uid,
                                 const std::string& record)
{
    // Prepared before fork: between fork and exec only async-signal-safe calls run.
    sockaddr_un address{};
    // The address is zero-filled and at most one byte less than sun_path is copied, so the path
    // always ends in a null byte; a longer path is cut short.
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    std::string programCopy = program;
    std::string socketCopy = socketPath;
    char* const argv[] = {programCopy.data(), socketCopy.data(), nullptr};
    std::string pathVariable = "PATH=/usr/bin:/bin";
    char* const envp[] = {pathVariable.data(), nullptr};
    // Only the pid is missing, and the sender fills it in after fork.
    char exeLink[64] = "/proc/";
    char seen[4096];
    // The sender writes its one-byte outcome into `report`; `hold` feeds the program's standard
    // input and stays open in the parent until the outcome arrives, so the program sees no end of
    // file before then.
    int report[2];
    int hold[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
        fatal("pipe2");
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    const pid_t connecting = ::fork();
    if (connecting < 0)
        fatal("fork");
    if (connecting == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(126);
        // Made without close-on-exec, so the executed program shares the connection with the
        // sender.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0); // inherited by the program and the sender
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const char failed = 'E';
            (void)!::write(report[1], &failed, 1);
            ::_exit(1);
        }
        // Taken before the second fork, this is the connecting process's pid, which keeps running
        // the program after execve.
        const pid_t programPid = ::getpid();
        const pid_t sender = ::fork();
        if (sender == 0) {
            // Waits (bounded) until the program runs in the connecting process, then writes.
            formatNumber(exeLink + 6, long(programPid));
            std::strcat(exeLink, "/exe");
            // Waits up to 10000 tries of 1 ms for /proc/<pid>/exe to name the program, then sends
            // whether or not it matched.
            for (int attempt = 0; attempt < 10000; ++attempt) {
                const ssize_t length = ::readlink(exeLink, seen, sizeof seen - 1);
                if (length == ssize_t(program.size()) && std::memcmp(seen, program.data(), program.size()) == 0)
                    break;
                const timespec pause{0, 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
            // 'T' stays when no answer comes in time; 'C' means the send failed or the peer
            // closed; 'R' means data came back.
            char outcome = 'T';
            if (::send(fd, record.data(), record.size(), MSG_NOSIGNAL) != ssize_t(record.size())) {
                outcome = 'C';
            } else {
                pollfd waiting{fd, POLLIN, 0};
                if (::poll(&waiting, 1, answerWaitMilliseconds) > 0)
                    outcome = ::recv(fd, seen, sizeof seen, 0) > 0 ? 'R' : 'C';
            }
            (void)!::write(report[1], &outcome, 1);
            ::_exit(0);
        }
        ::dup2(hold[0], 0);
        ::dup2(devNull, 1);
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(hold[0]);
    ::close(devNull);
    // 'E' is also the result when no outcome byte arrives in time.
    char outcome = 'E';
    if (!readExactly(report[0], &outcome, 1))
        outcome = 'E';
    ::close(report[0]);
    ::close(hold[1]);
    ::kill(connecting, SIGKILL);
    // Killing and reaping the connecting process ends the program; the returned byte is the
    // sender's outcome.
    waitForProcess(connecting);
    return outcome;
}

// ---- Client variants -----------------------------------------------------------------------------

void removeCodeIdentity(const std::string& path)
{
    // A file ending in "SWCODEID" carries a trailer: the 4 bytes before it give a big-endian body
    // length, and the body plus 64 more bytes precede them. A body of 100 bytes removes 12 + 64 +
    // 100 = 176 bytes; a file without the marker is left unchanged.
    std::string bytes = readFile(path);
    if (bytes.size() < 12 || bytes.substr(bytes.size() - 8) != "SWCODEID")
        return;
    std::uint32_t bodyLength = 0;
    for (std::size_t i = bytes.size() - 12; i < bytes.size() - 8; ++i)
        bodyLength = (bodyLength << 8) | std::uint8_t(bytes[i]);
    bytes.resize(bytes.size() - 12 - 64 - bodyLength);
    writeFile(path, bytes, 0755);
}

// Each member is a copy of the built client with a different code identity: the genuine copies as
// built, one stripped of its identity, and others re-signed with a different key, team or
// identifier.
ClientVariants::ClientVariants(const std::string& folder)
{
    const auto copy = [&](const char* name) {
        const std::string path = folder + "/" + name;
        copyFile(BuildArtifacts::client(), path, 0755);
        return path;
    };
    std::string error;
    // On a load failure `error` holds the reason; the other key is freshly generated each time.
    const std::optional<SigningKey> teamKey = SigningKey::load(BuildArtifacts::signingKey(), error);
    const std::optional<SigningKey> otherKey = SigningKey::generate();
    if (!teamKey || !otherKey)
        throw std::runtime_error("no signing keys: " + error);
    const std::string team = BuildArtifacts::teamIdentifier();
    const std::string identifier(applicationIdentifier);
    const auto sign = [&](const std::string& path, const SigningKey& key, std::string_view id, std::string_view teamId) {
        if (!signExecutable(path, key, id, teamId, error))
            throw std::runtime_error("signing " + path + ": " + error);
    };

    genuine = copy("genuine-client");
    genuineCopy2 = copy("genuine-client-2");
    unsignedClient = copy("unsigned-client");
    removeCodeIdentity(unsignedClient);
    otherTeam = copy("other-team-client");
    sign(otherTeam, *otherKey, identifier, "OTHERTEAM1");
    otherTeamSameKey = copy("other-team-same-key-client");
    sign(otherTeamSameKey, *teamKey, identifier, "OTHERTEAM1");
    otherIdentifier = copy("other-identifier-client");
    sign(otherIdentifier, *teamKey, "dev.kestrelhollows.Other", team);
    foreignKey = copy("foreign-key-client");
    sign(foreignKey, *otherKey, identifier, team);

    // One byte inside the patch area changes, and everything else, the identity trailer included,
    // stays as built.
    tampered = copy("tampered-client");
    std::string bytes = readFile(tampered);
    const std::size_t marker = bytes.find("SWEEPWRIGHT-TEST-CLIENT-PATCH-AREA");
    if (marker == std::string::npos)
        throw std::runtime_error("no patch area in the test client");
    bytes[marker + 5] = 'X';
    writeFile(tampered, bytes, 0755);
}

// ---- Replies -------------------------------------------------------------------------------------

protocol::Reply success()
{
    // A success carries no message; a failure always carries one.
    return protocol::Reply{true, std::nullopt};
}

protocol::Reply failure(std::string message)
{
    return protocol::Reply{false, std::move(message)};
}

protocol::Reply notAllowed()
{
    return failure(std::string(protocol::pathNotAllowedText));
}

std::string describe(const std::optional<protocol::Reply>& reply)
{
    if (!reply)
        return "no reply";
    // Prints, for example, (false, "not permitted") or (true, absent), and "no reply" when there
    // is none.
    return std::string(reply->success ? "(true, " : "(false, ") + (reply->message ? "\"" + *reply->message + "\")" : "absent)");
}

} // namespace sw::helper::test
