// The erase request runs the log tool (a stub script here) and turns how it ended into the reply.

#include "HelperTestSupport.h"

#include "helper/ProcessRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw::helper::test {
namespace {

using protocol::eraseDiagnosticLogsRequest;

// Builds the reply text the daemon falls back to when the tool's output trims to nothing; per the
// cases below, `status` is the exit status, or the signal number for a tool killed by a signal
// (kill -9 gives fallback(9)).
std::string fallback(int status)
{
    return "System diagnostic log cleanup failed (status " + std::to_string(status) + ").";
}

// Each test gets a fresh temporary folder, a jail root inside it and a daemon whose log tool path
// points at `logTool`; the tool file itself is written per case by stub.
class HelperErase : public ::testing::Test {
protected:
    void SetUp() override
    {
        jail.buildSystemSkeleton();
        // The options come from jailedIn; only the log tool path is replaced, and this must happen
        // before emplace starts the daemon.
        DaemonProcess::Options options = DaemonProcess::jailedIn(jail, temp);
        options.logTool = logTool;
        daemon.emplace(options);
    }

    // The shebang line is prepended so the file runs as a shell script; a mode without execute
    // bits lets a case make a tool that cannot start.
    void stub(const std::string& script, mode_t mode = 0755) { writeFile(logTool, "#!/bin/sh\n" + script, mode); }

    // Declaration order matters: `jail` and `logTool` are built from `temp`, so `temp` must come
    // first.
    TempFolder temp;
    JailTree jail{temp / "root"};
    const std::string logTool = temp / "log";
    std::optional<DaemonProcess> daemon;
};

TEST_F(HelperErase, RepliesHowTheLogToolEnded)
{
    // `mode` only applies when a script is written; with no script the path stays empty and the
    // daemon reports the failed start.
    struct Case {
        const char* what;
        std::optional<std::string> script; // nothing: no tool at the path
        protocol::Reply expected;
        mode_t mode = 0755;
    };
    const std::vector<Case> cases{
        {"status 0", "exit 0\n", success()},
        {"status 0 with output", "echo erased\nexit 0\n", success()},
        {"silent status 1", "exit 1\n", failure(fallback(1))},
        {"only white space", "printf ' \\n\\t\\r\\n'\nexit 4\n", failure(fallback(4))},
        {"text on standard output", "echo '  log: Could not erase logs  '\necho\nexit 3\n", failure("log: Could not erase logs")},
        {"text on standard error", "echo 'not permitted' >&2\nexit 2\n", failure("not permitted")},
        {"both streams in order", "echo first\necho second >&2\nexit 2\n", failure("first\nsecond")},
        {"killed by a signal", "kill -9 $$\n", failure(fallback(9))},
        {"text, then a signal", "echo dying\nkill -15 $$\n", failure("dying")},
        {"invalid UTF-8 replaced", "printf 'caf\\351\\n'\nexit 1\n", failure("caf\xEF\xBF\xBD")},
        {"Unicode white space trimmed", "printf '\\302\\240message\\342\\200\\250\\n'\nexit 1\n", failure("message")},
        {"cannot start: missing", std::nullopt, failure("No such file or directory")},
        {"cannot start: not executable", "exit 0\n", failure("Permission denied"), 0644},
    };
    ClientProcess client(BuildArtifacts::client(), daemon->socketPath());
    ASSERT_TRUE(client.connected());
    // One client connection serves every case, so the previous case's stub is unlinked first;
    // otherwise the missing-tool case would run it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(logTool.c_str());
        if (c.script)
            stub(*c.script, c.mode);
        const std::optional<protocol::Reply> reply = client.call(eraseDiagnosticLogsRequest());
        EXPECT_EQ(reply, c.expected) << describe(reply);
    }
}

// The stub writes one line holding $0 and its arguments, each followed by '|', then one line per
// open descriptor as "number target".
TEST_F(HelperErase, LogToolGetsItsArgumentsAndNothingOfTheDaemon)
{
    const std::string record = temp / "record";
    // Records its arguments and where each of its descriptors leads.
    stub("printf '%s|' \"$0\" \"$@\" > " + record + "\necho >> " + record + "\n"
         "for fd in /proc/$$/fd/*; do echo \"${fd##*/} $(readlink \"$fd\")\"; done >> " + record + "\n");
    ClientProcess client(BuildArtifacts::client(), daemon->socketPath());
    EXPECT_EQ(client.call(eraseDiagnosticLogsRequest()), success());
    const std::string written = readFile(record);
    // The tool's own path comes first, then exactly the arguments "erase" and "--ttl".
    EXPECT_EQ(written.substr(0, written.find('\n')), logTool + "|erase|--ttl|");
    // The leading newline anchors the match to the start of a descriptor line, so only descriptor
    // 0 leading to /dev/null satisfies it.
    EXPECT_NE(written.find("\n0 /dev/null\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("socket:"), std::string::npos) << "the log tool inherited a socket:\n" << written;
}

// The stub prints 100000 'a' bytes and fails; the reply keeps only the first maxKeptOutput of
// them.
TEST_F(HelperErase, KeepsTheStartOfALongOutput)
{
    stub("head -c 100000 /dev/zero | tr '\\0' 'a'\nexit 1\n");
    ClientProcess client(BuildArtifacts::client(), daemon->socketPath());
    const std::optional<protocol::Reply> reply = client.call(eraseDiagnosticLogsRequest());
    ASSERT_TRUE(reply && reply->message);
    EXPECT_FALSE(reply->success);
    EXPECT_EQ(*reply->message, std::string(maxKeptOutput, 'a'));
}

// Each ill-formed run becomes replacement characters, one per byte the decoder rejects: the three
// surrogate bytes yield three, while a cut-short lead yields one.
TEST(HelperText, DecodesUtf8LosslesslyWhereValid)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC3", "\xEF\xBF\xBD"},                             // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong lead
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xE2\x82x", "\xEF\xBF\xBDx"},                       // maximal subpart, then ASCII
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(decodeUtf8Lossy(input), expected);
    // Trimming removes ASCII and non-ASCII white space from both ends but keeps what lies between.
    EXPECT_EQ(trimWhitespace(" \t\n\xE3\x80\x80 text \xC2\x85\r\n"), "text");
    // Input made only of white space trims to the empty string.
    EXPECT_EQ(trimWhitespace("\xC2\xA0"), "");
}

} // namespace
} // namespace sw::helper::test
