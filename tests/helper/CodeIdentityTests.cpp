// Code-identity records: writing, replacing and checking them, in-process and through the
// signing tool the build uses.

#include "HelperTestSupport.h"

#include "helper/CodeIdentity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sw::helper::test {
namespace {

// Opens the file read-only and passes the descriptor to checkCodeIdentity. The descriptor is
// closed before the verdict is returned, so repeated checks in one test leave no files open.
IdentityCheck check(const std::string& path, const ClientRequirement& requirement)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const IdentityCheck result = checkCodeIdentity(fd, requirement);
    ::close(fd);
    return result;
}

// Runs the build's signing tool with `arguments`. Its stdout and stderr both go into `outputFile`,
// which is truncated first, so each call leaves only that run's text there. Returns the exit code,
// or -1 when the tool did not exit normally, such as when a signal ended it.
int runTool(const std::vector<std::string>& arguments, const std::string& outputFile)
{
    std::vector<std::string> argv{BuildArtifacts::codesignTool()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    SpawnOptions spawn;
    spawn.argv = argv;
    spawn.stdoutFd = output;
    spawn.stderrFd = output;
    const int status = waitForProcess(spawnProcess(spawn));
    ::close(output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Walks one file through each verdict: noRecord before signing, valid after, then one changed part
// of the requirement or of the bytes at a time.
TEST(HelperCodeIdentity, RecordBindsIdentifierTeamKeyAndContent)
{
    TempFolder temp;
    const std::optional<SigningKey> key = SigningKey::generate();
    ASSERT_TRUE(key);
    const ClientRequirement requirement{"dev.example.App", "TEAM000001", key->publicKey()};
    const std::string program = temp / "program";
    writeFile(program, "program bytes", 0755);
    EXPECT_EQ(check(program, requirement), IdentityCheck::noRecord);

    std::string error;
    ASSERT_TRUE(signExecutable(program, *key, "dev.example.App", "TEAM000001", error)) << error;
    EXPECT_EQ(check(program, requirement), IdentityCheck::valid);
    // The program's own bytes stay at the front of the file after signing.
    EXPECT_EQ(readFile(program).substr(0, 13), "program bytes");

    // Signing again replaces the record instead of signing the old one along.
    const std::size_t signedSize = readFile(program).size();
    ASSERT_TRUE(signExecutable(program, *key, "dev.example.App", "TEAM000001", error)) << error;
    // An unchanged size after re-signing shows that the old record was dropped before the new one
    // was written.
    EXPECT_EQ(readFile(program).size(), signedSize);
    EXPECT_EQ(check(program, requirement), IdentityCheck::valid);

    ClientRequirement otherTeam = requirement;
    otherTeam.team = "TEAM000002";
    EXPECT_EQ(check(program, otherTeam), IdentityCheck::wrongTeam);
    ClientRequirement otherIdentifier = requirement;
    otherIdentifier.identifier = "dev.example.Other";
    EXPECT_EQ(check(program, otherIdentifier), IdentityCheck::wrongIdentifier);
    ClientRequirement otherKey = requirement;
    // A freshly generated key stands for a key other than the team's: the names still match, so
    // only the signature fails.
    otherKey.teamKey = SigningKey::generate()->publicKey();
    EXPECT_EQ(check(program, otherKey), IdentityCheck::badSignature);

    const std::string bytes = readFile(program);
    std::string changed = bytes;
    // Flipping one bit of the program's own bytes leaves the record readable, but the content no
    // longer matches what was signed.
    changed[2] ^= 1;
    writeFile(program, changed, 0755);
    EXPECT_EQ(check(program, requirement), IdentityCheck::contentChanged);

    // With bytes after the record, the end of the file no longer reads as a record at all, so the
    // result is noRecord rather than contentChanged.
    writeFile(program, bytes + "appended", 0755);
    EXPECT_EQ(check(program, requirement), IdentityCheck::noRecord);

    std::string lyingLength = bytes;
    lyingLength[lyingLength.size() - 12] = '\x7f'; // body length far past the start of the file
    writeFile(program, lyingLength, 0755);
    EXPECT_EQ(check(program, requirement), IdentityCheck::malformedRecord);

    writeFile(program, bytes.substr(bytes.size() - 20), 0755);
    EXPECT_EQ(check(program, requirement), IdentityCheck::malformedRecord);
}

TEST(HelperCodeIdentity, SigningToolMakesKeysSignsAndVerifies)
{
    TempFolder temp;
    const std::string key = temp / "team.pem";
    const std::string publicKey = temp / "team.hex";
    const std::string program = temp / "program";
    const std::string output = temp / "output";
    writeFile(program, "program bytes", 0755);

    // keygen writes the private key with mode 0600, checked below, and the public key as hex.
    ASSERT_EQ(runTool({"keygen", "--private-key", key, "--public-key", publicKey}, output), 0) << readFile(output);
    struct stat status {};
    ASSERT_EQ(::stat(key.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The public-key file's first 64 characters are the key. "public-key" must print exactly
    // these, followed by a newline.
    const std::string hex = readFile(publicKey).substr(0, 64);
    ASSERT_EQ(runTool({"public-key", "--private-key", key}, output), 0);
    EXPECT_EQ(readFile(output), hex + "\n");

    // A lowercase team is refused at signing, matching the shape rule in TeamIdentifierShape.
    EXPECT_NE(runTool({"sign", "--private-key", key, "--identifier", "dev.example.App", "--team", "lowercase1", program}, output), 0);
    ASSERT_EQ(runTool({"sign", "--private-key", key, "--identifier", "dev.example.App", "--team", "TEAM000001", program}, output), 0)
        << readFile(output);
    EXPECT_EQ(runTool({"verify", "--public-key", hex, "--identifier", "dev.example.App", "--team", "TEAM000001", program}, output), 0);
    EXPECT_EQ(readFile(output), program + ": valid\n");
    // On a mismatch, verify exits with 1 and prints the path followed by the reason text.
    EXPECT_EQ(runTool({"verify", "--public-key", hex, "--identifier", "dev.example.App", "--team", "TEAM000002", program}, output), 1);
    EXPECT_EQ(readFile(output), program + ": record names another team\n");

    // The hex printed by the tool parses into a key that the in-process check accepts for the
    // tool's record, so the tool and the library agree.
    const std::optional<PublicKey> parsed = publicKeyFromHex(hex);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(check(program, ClientRequirement{"dev.example.App", "TEAM000001", *parsed}), IdentityCheck::valid);
}

TEST(HelperCodeIdentity, TeamIdentifierShape)
{
    // The accepted cases have exactly ten characters, all uppercase letters or digits. Nine or
    // eleven characters, lowercase letters or a quote are refused.
    EXPECT_TRUE(isValidTeamIdentifier("ABCDE12345"));
    EXPECT_FALSE(isValidTeamIdentifier("ABCDE1234"));
    EXPECT_FALSE(isValidTeamIdentifier("ABCDE123456"));
    EXPECT_FALSE(isValidTeamIdentifier("abcde12345"));
    EXPECT_FALSE(isValidTeamIdentifier("ABCDE\"1234"));
}

} // namespace
} // namespace sw::helper::test
