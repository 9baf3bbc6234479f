// The program as it is shipped: the application is signed the way the helper daemon requires,
// both as built and as `cmake --install` lays it out (stripped, into a temporary DESTDIR with a
// prefix of its own), and the install puts every piece where the build settings say.

#include "helper/CodeIdentity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sw::test {
namespace {

namespace fs = std::filesystem;
using helper::ClientRequirement;
using helper::IdentityCheck;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The requirement the daemon of this build checks its callers against.
ClientRequirement daemonRequirement()
{
    std::string hex = readText(SW_TEAM_PUBLIC_KEY_FILE);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' '))
        hex.pop_back();
    const std::optional<helper::PublicKey> key = helper::publicKeyFromHex(hex);
    if (!key)
        throw std::runtime_error("no public key in " + std::string(SW_TEAM_PUBLIC_KEY_FILE));
    return ClientRequirement{std::string(helper::applicationIdentifier), SW_TEAM_ID, *key};
}

IdentityCheck identityOf(const std::string& executable)
{
    const int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return IdentityCheck::readError;
    const IdentityCheck check = helper::checkCodeIdentity(fd, daemonRequirement());
    ::close(fd);
    return check;
}

// Runs `argv` with DESTDIR set; its exit status, with what it printed in `output`.
int runWithDestdir(const std::vector<std::string>& argv, const std::string& destdir, const std::string& logFile)
{
    std::vector<std::string> environment{"DESTDIR=" + destdir, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    for (std::string& argument : arguments)
        args.push_back(argument.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "sweepwright-install-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

TEST(ShippedProgram, TheBuiltApplicationCarriesTheRecordTheDaemonRequires)
{
    EXPECT_EQ(identityOf(SW_SWEEPWRIGHT_EXECUTABLE), IdentityCheck::valid)
        << helper::describeIdentityCheck(identityOf(SW_SWEEPWRIGHT_EXECUTABLE));
}

TEST(ShippedProgram, InstallLaysOutTheBundleTheSystemFilesAndASignedApplication)
{
    TemporaryFolder temp;
    const std::string destdir = temp.path() + "/dest";
    const std::string prefix = "/opt/sweepwright-test-prefix";
    const std::string log = temp.path() + "/install.log";
    ASSERT_EQ(runWithDestdir({SW_CMAKE_COMMAND, "--install", SW_BUILD_DIR, "--prefix", prefix, "--strip"}, destdir, log), 0)
        << readText(log);
    const auto at = [&](const std::string& path) { return destdir + path; };
    const std::string macos = SW_INSTALL_MACOS_DIR;
    const std::string units = SW_INSTALL_UNIT_DIR;

    // The bundle: the application, the runner and the helper where the build settings say.
    for (const std::string& program : {macos + "/sweepwright", macos + "/SweepwrightElevatedRunner", std::string(SW_HELPER_PROGRAM)}) {
        SCOPED_TRACE(program);
        struct stat status {};
        ASSERT_EQ(::stat(at(program).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode) && (status.st_mode & 0111) == 0111);
    }
    // Every program stripped, as `file` tells it.
    for (const std::string& program : {macos + "/sweepwright", macos + "/SweepwrightElevatedRunner", std::string(SW_HELPER_PROGRAM)}) {
        SCOPED_TRACE(program);
        const std::string described = temp.path() + "/file.txt";
        ASSERT_EQ(runWithDestdir({"/usr/bin/file", "-b", at(program)}, destdir, described), 0);
        const std::string kind = readText(described);
        EXPECT_NE(kind.find(", stripped"), std::string::npos) << kind;
    }
    // The application as installed: stripped, and signed again after the strip.
    EXPECT_LT(fs::file_size(at(macos + "/sweepwright")), fs::file_size(SW_SWEEPWRIGHT_EXECUTABLE));
    EXPECT_EQ(identityOf(at(macos + "/sweepwright")), IdentityCheck::valid)
        << helper::describeIdentityCheck(identityOf(at(macos + "/sweepwright")));

    // The units where the application reads them (its executable's folder/../Library/LaunchDaemons),
    // the service starting the installed helper.
    EXPECT_EQ(fs::weakly_canonical(macos + "/../Library/LaunchDaemons").string(), units);
    const std::string service = readText(at(units + "/dev.kestrelhollows.Sweepwright.helper.service"));
    EXPECT_NE(service.find("\nExecStart=" + std::string(SW_HELPER_PROGRAM) + "\n"), std::string::npos) << service;
    const std::string socket = readText(at(units + "/dev.kestrelhollows.Sweepwright.helper.socket"));
    EXPECT_NE(socket.find("\nListenSequentialPacket=/run/dev.kestrelhollows.Sweepwright.helper.sock\n"), std::string::npos) << socket;
    EXPECT_NE(socket.find("\nPassCredentials=yes\n"), std::string::npos) << socket;

    // The launcher on PATH under the prefix.
    const std::string launcher = at(prefix + "/bin/sweepwright");
    ASSERT_TRUE(fs::is_symlink(launcher));
    EXPECT_EQ(fs::read_symlink(launcher).string(), macos + "/sweepwright");

    // The desktop entries under the prefix.
    EXPECT_NE(readText(at(prefix + "/share/applications/dev.kestrelhollows.Sweepwright.desktop")).find("\nExec=sweepwright\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(at(prefix + "/share/kio/servicemenus/sweepwright-uninstall.servicemenu.desktop")));

    // The owner check's PAM service and the runner's polkit action, whose program is the runner.
    EXPECT_NE(readText(at(std::string(SW_PAM_DIR) + "/sweepwright")).find("\n@include common-auth\n"), std::string::npos);
    const std::string policy = readText(at(std::string(SW_POLKIT_ACTION_DIR) + "/dev.kestrelhollows.Sweepwright.policy"));
    EXPECT_NE(policy.find("<annotate key=\"org.freedesktop.policykit.exec.path\">" + macos + "/SweepwrightElevatedRunner</annotate>"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("<message>Sweepwright "), std::string::npos);

    // The icon the desktop entry and the polkit action name, in the icon theme under the prefix.
    const auto valueAfter = [](const std::string& text, const std::string& start, const std::string& end) {
        const std::size_t at = text.find(start);
        if (at == std::string::npos)
            return std::string();
        const std::size_t from = at + start.size();
        return text.substr(from, text.find(end, from) - from);
    };
    const std::string desktopIcon =
        valueAfter(readText(at(prefix + "/share/applications/dev.kestrelhollows.Sweepwright.desktop")), "\nIcon=", "\n");
    EXPECT_EQ(valueAfter(policy, "<icon_name>", "</icon_name>"), desktopIcon);
    ASSERT_FALSE(desktopIcon.empty());
    const std::string icon = prefix + "/share/icons/hicolor/scalable/apps/" + desktopIcon + ".svg";
    EXPECT_NE(readText(at(icon)).find("<svg"), std::string::npos) << icon;

    // The manifest lists everything that was installed, the launcher link included.
    const std::string manifest = readText(std::string(SW_BUILD_DIR) + "/install_manifest.txt");
    for (const std::string& installed :
         {prefix + "/bin/sweepwright", macos + "/sweepwright", macos + "/SweepwrightElevatedRunner",
          std::string(SW_HELPER_PROGRAM), icon, std::string(SW_PAM_DIR) + "/sweepwright"}) {
        EXPECT_NE(("\n" + manifest).find("\n" + installed + "\n"), std::string::npos) << installed << " not in:\n" << manifest;
    }

    // Nothing outside the temporary DESTDIR.
    EXPECT_FALSE(fs::exists(prefix));
}

} // namespace
} // namespace sw::test
