// The application and the runner are non-dumpable before any library's start-up code runs, so
// that no other process of their user can attach to them or take their descriptors once a
// library has done anything: a preloaded library - whose constructors run before the program's
// own constructors and main - already finds them non-dumpable.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sw::test {
namespace {

// Runs `argv` with the probe preloaded; what the probe wrote, or "" when it wrote nothing.
std::string dumpableAtLibraryStart(std::vector<std::string> argv)
{
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "sw-dumpable-XXXXXX").string();
    const char* folder = ::mkdtemp(folderTemplate.data());
    if (folder == nullptr)
        return {};
    const std::string report = std::string(folder) + "/report";
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text = *variable;
        if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("ASAN_OPTIONS="))
            environment.emplace_back(text);
    }
    // A sanitizer build's runtime, where the test runs with it preloaded, stays first.
    const char* preloaded = std::getenv("LD_PRELOAD");
    environment.push_back("LD_PRELOAD=" + (preloaded != nullptr ? std::string(preloaded) + ":" : std::string())
                          + SW_DUMPABLE_PROBE_LIBRARY);
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : std::string())
                          + "verify_asan_link_order=0");
    environment.push_back("SW_DUMPABLE_PROBE=" + report);
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> arguments;
    for (std::string& argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    std::string written;
    if (spawned == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream in(report);
        std::getline(in, written);
    }
    ::unlink(report.c_str());
    ::rmdir(folder);
    return written;
}

TEST(ProcessProtection, TheApplicationAndTheRunnerAreNonDumpableBeforeAnyLibraryStarts)
{
    struct Case {
        const char* program;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases{
        {"the application", {SW_SWEEPWRIGHT_EXECUTABLE, "--version"}},
        {"the runner", {SW_ELEVATED_RUNNER_EXECUTABLE, "--no-such-option"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(dumpableAtLibraryStart(c.argv), "dumpable 0");
    }
    // The probe tells a dumpable program apart.
    EXPECT_EQ(dumpableAtLibraryStart({"/bin/true"}), "dumpable 1");
}

} // namespace
} // namespace sw::test
