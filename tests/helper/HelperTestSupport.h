#pragma once

// What the helper daemon's tests share: a temporary folder, a macOS-shaped jail tree, the daemon
// started as root jailed in that tree on a socket of the test's own, and client programs whose
// identity records the tests choose.

#include "helper/CodeIdentity.h"
#include "helper/protocol/HelperProtocol.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace sw::helper::test {

// Paths of the build's programs and settings (compile definitions of the test program).
struct BuildArtifacts {
    static std::string daemon();
    static std::string client();
    static std::string preloadLibrary();
    // The PAM module whose answers say what it does (pam/FaultyPamModule.cpp).
    static std::string faultyPamModule();
    static std::string codesignTool();
    static std::string signingKey();
    static std::string teamIdentifier();
};

inline constexpr uid_t nobody = 65534;
// The name of nobody's primary group ("nogroup" on Debian). The daemons of these tests count it
// as their administrator group unless a test names others, so that nobody stands for an
// administrator who is not root.
std::string groupOfNobody();

// ---- Files ---------------------------------------------------------------------------------------
std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view content, mode_t mode = 0644);
void makeFolders(const std::string& path);
void makeLink(const std::string& target, const std::string& path);
void copyFile(const std::string& from, const std::string& to, mode_t mode);
// True when something (a link too) is at `path`.
bool entryExists(const std::string& path);
bool isLink(const std::string& path);

// A fresh temporary folder (mode 0755, so that a dropped-privilege process can reach programs
// in it), removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }

private:
    std::string m_path;
};

// A user or group made for one test (useradd, groupadd) and deleted with it, so that tests can
// say who belongs to which group in the system's own databases.
class TemporaryGroup {
public:
    TemporaryGroup();
    ~TemporaryGroup();
    TemporaryGroup(const TemporaryGroup&) = delete;
    TemporaryGroup& operator=(const TemporaryGroup&) = delete;

    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

class TemporaryUser {
public:
    // `primaryGroup` empty: a group of the user's own; `supplementaryGroup` empty: none; `home`
    // empty: the account tool's own choice (the home is never made).
    explicit TemporaryUser(const std::string& primaryGroup = {}, const std::string& supplementaryGroup = {},
                           const std::string& home = {});
    ~TemporaryUser();
    TemporaryUser(const TemporaryUser&) = delete;
    TemporaryUser& operator=(const TemporaryUser&) = delete;

    const std::string& name() const { return m_name; }
    uid_t uid() const { return m_uid; }

private:
    std::string m_name;
    uid_t m_uid = 0;
};

// A macOS-shaped tree the daemon is jailed in: logical paths ("/Users/tester") map to host
// paths below root().
class JailTree {
public:
    explicit JailTree(std::string root);

    const std::string& root() const { return m_root; }
    std::string host(std::string_view logical) const { return m_root + std::string(logical); }

    void folder(std::string_view logical) const;
    void file(std::string_view logical, std::string_view content = "x") const;
    // A symbolic link at `logical` whose text is `target` (absolute targets mean paths in the jail).
    void link(std::string_view logical, std::string_view target) const;
    bool exists(std::string_view logical) const { return entryExists(host(logical)); }

    // The system folders and links every jail has: /System, /Library/Apple, /private/{etc,var/db},
    // /var -> /private/var, /etc -> /private/etc, /tmp -> /private/tmp, /usr, /bin, /sbin, a home.
    void buildSystemSkeleton() const;

private:
    std::string m_root;
};

// A child process started with fork and exec.
struct SpawnOptions {
    std::string program;           // the file to execute; empty: argv[0]
    std::vector<std::string> argv;
    std::vector<std::string> environment; // added to PATH=/usr/bin:/bin
    uid_t uid = 0;                        // non-zero: drop to this user (and group) before exec
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    int activationFd = -1; // becomes descriptor 3 with LISTEN_PID/LISTEN_FDS set for the child
    bool traced = false;   // the child asks to be traced by the test (PTRACE_TRACEME)
    // Non-empty: the child gets a mount namespace of its own with a small tmpfs mounted on this
    // folder (holding an empty ".Trash"), which nobody else sees; it exits 77 when it cannot.
    std::string privateTmpfs;
    // Host folders bound on others (source, target) in such a mount namespace of the child's own.
    std::vector<std::pair<std::string, std::string>> privateBinds;
    // The child's program runs without the capabilities that let root past permission bits
    // (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): a folder of another user's that is closed to
    // others cannot be looked up in, as a user's FUSE file system mounted without allow_other
    // cannot be by root. It exits 78 when they cannot be dropped.
    bool withoutPermissionOverride = false;
    // With `uid` non-zero: the child's program keeps CAP_SYS_PTRACE (an ambient capability), so
    // that it may examine every process as root may - a daemon run as an ordinary user to meet
    // permission errors still reads its non-dumpable callers' /proc entries.
    bool keepPtraceCapability = false;
};
pid_t spawnProcess(const SpawnOptions& options);
// Waits for the child; its wait status.
int waitForProcess(pid_t pid);
// True when this test may give a child a mount namespace with a tmpfs of its own (root with
// CAP_SYS_ADMIN; containers often withhold it).
bool canMountPrivately(const std::string& scratchFolder);

// The password every test account has in the daemon's check.
inline constexpr std::string_view testPassword = "correct horse";

// A PAM configuration folder in `folder` whose service "sweepwright" checks the password of the
// `users` against a password file of its own (pam_pwdfile): testPassword for each. The system's
// configuration is never read. Returns the configuration folder.
std::string writePasswordCheck(const std::string& folder, const std::vector<std::string>& users);

// A PAM configuration folder in `folder` whose service "sweepwright" is the faulty test module
// alone (BuildArtifacts::faultyPamModule()), which appends a line to `record` each time it is
// asked. Returns the configuration folder.
std::string writeFaultyCheck(const std::string& folder, const std::string& record);

// The processes `pid` started that have not been waited for (zombies too).
std::vector<pid_t> childrenOf(pid_t pid);

// The daemon, started as root by the test, jailed in `root`, listening on `socketPath`.
class DaemonProcess {
public:
    struct Options {
        std::string executable = BuildArtifacts::daemon();
        std::string argv0; // empty: the executable's path
        std::string root;
        std::string socketPath;
        std::string logTool = "/nonexistent/log";
        uid_t uid = 0; // non-zero: it runs as this user, keeping CAP_SYS_PTRACE (see SpawnOptions)
        int activationFd = -1; // pass a listening socket instead of --socket
        std::string privateTmpfs; // see SpawnOptions
        std::vector<std::pair<std::string, std::string>> privateBinds; // see SpawnOptions
        bool withoutPermissionOverride = false;                          // see SpawnOptions
        // Its --admin-groups (see groupOfNobody()).
        std::string administratorGroups = groupOfNobody();
        // Its --first-record-timeout and --idle-timeout; 0: the daemon's own.
        int firstRecordTimeoutMilliseconds = 0;
        int idleTimeoutMilliseconds = 0;
        // Its --pam-dir; empty: a password check of its own that knows nobody (writePasswordCheck).
        std::string pamFolder;
        // Its --proof-lifetime and --conversation-timeout; 0: the daemon's own.
        int proofLifetimeMilliseconds = 0;
        int conversationTimeoutMilliseconds = 0;
        // Further options, added to its command line as they are.
        std::vector<std::string> extraArguments;
    };

    // The usual options: jailed in `jail`, listening on "helper.sock" in `temp`.
    static Options jailedIn(const JailTree& jail, const TempFolder& temp)
    {
        Options options;
        options.root = jail.root();
        options.socketPath = temp / "helper.sock";
        return options;
    }

    explicit DaemonProcess(Options options);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    const std::string& socketPath() const { return m_options.socketPath; }
    pid_t pid() const { return m_pid; }
    // What the daemon wrote to its standard error so far.
    std::string errors() const;

private:
    Options m_options;
    std::unique_ptr<TempFolder> m_programFolder;
    std::unique_ptr<TempFolder> m_pamFolder;
    std::string m_errorFile;
    pid_t m_pid = -1;
};

// A client program connected to the daemon, driven through its standard streams.
class ClientProcess {
public:
    struct Outcome {
        enum Kind { reply, closed, failed } kind = failed;
        std::string record; // the reply record when kind == reply
    };

    struct Launch {
        uid_t uid = 0;      // 0: root
        bool traced = false; // the test traces it (as a debugger would) from before its first instruction
        int connections = 1; // how many connections it opens (requests go over the first)
        std::vector<std::string> environment; // added to its environment
        // Non-empty: its arguments instead of the socket path and the count - a process that gets
        // hold of another one's connection ("--take PID FD", "--receive PATH").
        std::vector<std::string> arguments;
    };

    // Starts `executable` (a copy of the test client) as `uid` (0: root) against `socketPath`;
    // `traced`: the test traces it (as a debugger would) from before its first instruction.
    ClientProcess(const std::string& executable, const std::string& socketPath, uid_t uid = 0, bool traced = false);
    ClientProcess(const std::string& executable, const std::string& socketPath, const Launch& launch);
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool connected() const { return m_connected; }
    // Sends one record as is and returns what came back.
    Outcome exchange(std::string_view record);
    // The two halves of exchange(), for a request whose reply comes later.
    bool send(std::string_view record);
    Outcome receive();
    // receive(), giving up (closed) when the reply has not begun to arrive within `limit`; a reply
    // that comes later is then still to be read.
    Outcome receiveWithin(std::chrono::milliseconds limit);
    // Waits for the next record without sending anything.
    Outcome receiveNext();
    // Sends `record` over and over without reading a reply, until the daemon takes no more; then
    // waits (up to a minute) for the daemon to close the connection: closed when it did.
    Outcome flood(std::string_view record);
    // Sends a request; its decoded reply, or nothing when the connection closed or the reply did
    // not decode.
    std::optional<protocol::Reply> call(const protocol::Request& request);
    // call(), with nothing when no reply began to arrive within `limit`.
    std::optional<protocol::Reply> callWithin(const protocol::Request& request, std::chrono::milliseconds limit);
    // Runs the daemon's password check: sends the authenticate request and answers every question
    // with `password` (nothing: the person cancels). The authenticate request's reply, or nothing
    // when the connection closed or something else came. `prompts`, when given, receives every
    // message of the conversation.
    std::optional<protocol::Reply> authenticate(std::optional<std::string> password,
                                                std::vector<protocol::Prompt>* prompts = nullptr);
    // A request sent after a passed check: the check's reply must be a success.
    std::optional<protocol::Reply> callWithProof(const protocol::Request& request);
    // How many of its connections the daemon has closed by now; -1 when the client did not say.
    int closedConnections();

    pid_t pid() const { return m_pid; }
    // The number of its (first) connection's descriptor in the client; -1 when it did not say.
    int connectionDescriptor();
    // Sends `record` over the connection from another process than the client: a child it forks,
    // or a program that child executes with the descriptor inherited. What came back.
    Outcome sendFromForkedChild(std::string_view record);
    Outcome sendFromExecutedProgram(std::string_view record);
    // Hands the connection's descriptor (SCM_RIGHTS) to the client listening at `socketPath`
    // ("--receive"); true when it went.
    bool handOver(const std::string& socketPath);
    // Makes the client dumpable, so that any process of its user may attach to it, or takes that
    // back; true when done.
    bool setDumpable(bool dumpable);

private:
    std::unique_ptr<TempFolder> m_programFolder;
    pid_t m_pid = -1;
    int m_toClient = -1;
    int m_fromClient = -1;
    bool m_connected = false;
};

// The route of someone who may run the application but is not served: as `uid`, a process
// connects to `socketPath` and then executes `program` (which keeps the connection), while a
// child it forked before - not that program - sends `record` over the shared connection once
// the exec is done. What that child got back: 'R' a reply, 'C' the connection closed without
// one, 'T' nothing in time, 'E' the route itself failed.
char sendThroughSharedConnection(const std::string& program, const std::string& socketPath, uid_t uid,
                                 const std::string& record);

// Copies of the test client with the identity records the caller-check tests need.
struct ClientVariants {
    explicit ClientVariants(const std::string& folder);

    std::string genuine;          // as the build signed it
    std::string genuineCopy2;     // the same bytes, for a second process
    std::string unsignedClient;   // record removed
    std::string otherTeam;        // another team's key and team identifier
    std::string otherTeamSameKey; // the right key, another team identifier
    std::string otherIdentifier;  // the right key and team, another identifier
    std::string foreignKey;       // the right names, signed with another key
    std::string tampered;         // genuine record, a byte changed after signing
};

// A program a test starts as another user than root: a copy (code-identity record and all) in a
// fresh temporary folder that every user may reach, so that the build folder's own permissions
// (a clone inside a folder only root may enter) do not matter. `folder` keeps the copy.
std::string reachableCopy(const std::string& program, std::unique_ptr<TempFolder>& folder);

// The client's executable without its code-identity record.
void removeCodeIdentity(const std::string& path);

// Reply helpers for readable expectations.
protocol::Reply success();
protocol::Reply failure(std::string message);
protocol::Reply notAllowed();
std::string describe(const std::optional<protocol::Reply>& reply);

} // namespace sw::helper::test
