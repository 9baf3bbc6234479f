// sweepwright-codesign: makes team keys and writes or checks the code-identity record that
// SweepwrightHelper requires of its callers (see helper/CodeIdentity.h).
//
//   sweepwright-codesign keygen --private-key FILE [--public-key FILE]
//   sweepwright-codesign public-key --private-key FILE [--output FILE]
//   sweepwright-codesign sign --private-key FILE --identifier ID --team TEAM EXECUTABLE...
//   sweepwright-codesign verify --public-key HEX --identifier ID --team TEAM EXECUTABLE

#include "helper/CodeIdentity.h"
#include "helper/SystemCall.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>

using namespace sw::helper;
using sw::UniqueFd;

namespace {

constexpr const char* usage =
    "usage: sweepwright-codesign keygen --private-key FILE [--public-key FILE]\n"
    "       sweepwright-codesign public-key --private-key FILE [--output FILE]\n"
    "       sweepwright-codesign sign --private-key FILE --identifier ID --team TEAM EXECUTABLE...\n"
    "       sweepwright-codesign verify --public-key HEX --identifier ID --team TEAM EXECUTABLE\n";

struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> files;
};

std::optional<Arguments> parse(int argc, char** argv)
{
    Arguments arguments;
    // Starts at 2 because argv[1] is the command, which main reads itself; options and files may
    // come in any order after it, and a repeated option keeps its last value.
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--")) {
            // An option with no value after it makes the whole command line invalid, so main
            // prints the usage and exits 64; for example "sign --team" ends here.
            if (i + 1 >= argc)
                return std::nullopt;
            // The next argument is taken whatever it looks like, so "--team --identifier" sets
            // team to "--identifier" and leaves no identifier option.
            arguments.options[argument.substr(2)] = argv[++i];
        } else {
            arguments.files.push_back(argument);
        }
    }
    return arguments;
}

// Returns the exit status 1 so that each command can end with "return fail(...)".
int fail(const std::string& message)
{
    std::fprintf(stderr, "sweepwright-codesign: %s\n", message.c_str());
    return 1;
}

bool writeText(const std::string& path, const std::string& text, std::string& error)
{
    // The "e" in the mode is the glibc flag for close-on-exec, and "w" truncates any file already
    // at the path.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (file == nullptr || std::fputs(text.c_str(), file) < 0) {
        error = "cannot write " + path;
        if (file)
            std::fclose(file);
        return false;
    }
    // Buffered text may reach the file only at close, so a failed close also counts as a failed
    // write.
    return std::fclose(file) == 0;
}

std::optional<SigningKey> loadKey(const Arguments& arguments, std::string& error)
{
    const auto path = arguments.options.find("private-key");
    if (path == arguments.options.end()) {
        error = "--private-key is required";
        return std::nullopt;
    }
    return SigningKey::load(path->second, error);
}

// Writes the private key before the public one, so a failed public-key write leaves the new
// private key file already saved.
int keygen(const Arguments& arguments)
{
    const auto privatePath = arguments.options.find("private-key");
    if (privatePath == arguments.options.end())
        return fail("--private-key is required");
    const std::optional<SigningKey> key = SigningKey::generate();
    std::string error;
    if (!key)
        return fail("cannot generate a key");
    if (!key->save(privatePath->second, error))
        return fail(error);
    const auto publicPath = arguments.options.find("public-key");
    if (publicPath != arguments.options.end()
        && !writeText(publicPath->second, publicKeyToHex(key->publicKey()) + "\n", error))
        return fail(error);
    return 0;
}

int publicKey(const Arguments& arguments)
{
    std::string error;
    const std::optional<SigningKey> key = loadKey(arguments, error);
    if (!key)
        return fail(error);
    // The hex gets a newline so that standard output and the --output file hold the same text.
    const std::string hex = publicKeyToHex(key->publicKey()) + "\n";
    const auto output = arguments.options.find("output");
    if (output == arguments.options.end()) {
        std::fputs(hex.c_str(), stdout);
        return 0;
    }
    return writeText(output->second, hex, error) ? 0 : fail(error);
}

// Loads the key before checking the other options, so a missing --private-key is reported first.
int sign(const Arguments& arguments)
{
    std::string error;
    const std::optional<SigningKey> key = loadKey(arguments, error);
    if (!key)
        return fail(error);
    const auto identifier = arguments.options.find("identifier");
    const auto team = arguments.options.find("team");
    if (identifier == arguments.options.end() || team == arguments.options.end() || arguments.files.empty())
        return fail("sign needs --identifier, --team and at least one executable");
    // The team is checked before any file is touched, so a bad team signs nothing.
    if (!isValidTeamIdentifier(team->second))
        return fail("the team identifier must be 10 characters A-Z or 0-9");
    // Stops at the first executable that fails; those signed before it stay signed.
    for (const std::string& file : arguments.files) {
        if (!signExecutable(file, *key, identifier->second, team->second, error))
            return fail(error);
    }
    return 0;
}

// Needs only the public key as hex, not the private key file, and checks exactly one executable.
int verify(const Arguments& arguments)
{
    const auto hex = arguments.options.find("public-key");
    const auto identifier = arguments.options.find("identifier");
    const auto team = arguments.options.find("team");
    if (hex == arguments.options.end() || identifier == arguments.options.end() || team == arguments.options.end()
        || arguments.files.size() != 1)
        return fail("verify needs --public-key, --identifier, --team and one executable");
    const std::optional<PublicKey> key = publicKeyFromHex(hex->second);
    if (!key)
        return fail("the public key must be 64 hexadecimal digits");
    UniqueFd file(::open(arguments.files[0].c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return fail("cannot open " + arguments.files[0] + ": " + describeErrno(errno));
    // The requirement bundles identifier, team and key, and the result is printed whatever its
    // kind.
    const IdentityCheck check = checkCodeIdentity(file.get(), ClientRequirement{identifier->second, team->second, *key});
    std::printf("%s: %s\n", arguments.files[0].c_str(), std::string(describeIdentityCheck(check)).c_str());
    // Exits 0 only for a valid identity; any failed check and an open failure both give 1.
    return check == IdentityCheck::valid ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a command there is nothing to parse, so the usage is shown.
    const std::optional<Arguments> arguments = argc >= 2 ? parse(argc, argv) : std::nullopt;
    if (!arguments) {
        std::fputs(usage, stderr);
        // 64 is the usual exit status for a command-line usage error, kept apart from the 1 that a
        // failing command returns.
        return 64;
    }
    const std::string command = argv[1];
    if (command == "keygen")
        return keygen(*arguments);
    if (command == "public-key")
        return publicKey(*arguments);
    if (command == "sign")
        return sign(*arguments);
    if (command == "verify")
        return verify(*arguments);
    // The arguments were parsed before the command was looked at, so an unknown command reaches
    // this usage too.
    std::fputs(usage, stderr);
    return 64;
}
