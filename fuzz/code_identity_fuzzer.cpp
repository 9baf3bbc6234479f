// Feeds arbitrary bytes as an executable to the code-identity check, which the root daemon runs
// on the executable of whoever connects. Any crash or sanitizer report is a finding, and so is a
// broken property:
//  - bytes not signed by the fuzzer's own key are never found valid for it;
//  - the same bytes signed with that key (the record appended, or an existing record replaced)
//    are found valid, and refused for another identifier, another team and another key.
#include "helper/CodeIdentity.h"
#include "helper/SystemCall.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using sw::helper::ClientRequirement;
using sw::helper::IdentityCheck;

constexpr std::string_view identifier = "dev.kestrelhollows.Sweepwright";
constexpr std::string_view team = "FUZZTEAM01";

struct Keys {
    sw::helper::SigningKey key;
    ClientRequirement requirement;
    ClientRequirement otherIdentifier;
    ClientRequirement otherTeam;
    ClientRequirement otherKey;
};

const Keys& keys()
{
    static const Keys made = [] {
        std::optional<sw::helper::SigningKey> key = sw::helper::SigningKey::generate();
        std::optional<sw::helper::SigningKey> other = sw::helper::SigningKey::generate();
        if (!key || !other)
            __builtin_trap();
        const ClientRequirement requirement{std::string(identifier), std::string(team), key->publicKey()};
        ClientRequirement otherIdentifier = requirement;
        otherIdentifier.identifier = "dev.kestrelhollows.Other";
        ClientRequirement otherTeam = requirement;
        otherTeam.team = "OTHERTEAM1";
        ClientRequirement otherKey = requirement;
        otherKey.teamKey = other->publicKey();
        return Keys{*key, requirement, otherIdentifier, otherTeam, otherKey};
    }();
    return made;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Keys& fixed = keys();
    sw::UniqueFd file(::memfd_create("executable", MFD_CLOEXEC));
    if (!file.valid() || !writeAll(file.get(), data, size))
        return 0;

    // Nothing here was signed with the fuzzer's key (a fresh key per run).
    if (sw::helper::checkCodeIdentity(file.get(), fixed.requirement) == IdentityCheck::valid)
        __builtin_trap();
    (void)sw::helper::describeIdentityCheck(sw::helper::checkCodeIdentity(file.get(), fixed.otherKey));

    std::string error;
    const std::string path = "/proc/self/fd/" + std::to_string(file.get());
    if (!sw::helper::signExecutable(path, fixed.key, identifier, team, error))
        __builtin_trap();
    if (sw::helper::checkCodeIdentity(file.get(), fixed.requirement) != IdentityCheck::valid)
        __builtin_trap();
    if (sw::helper::checkCodeIdentity(file.get(), fixed.otherIdentifier) != IdentityCheck::wrongIdentifier
        || sw::helper::checkCodeIdentity(file.get(), fixed.otherTeam) != IdentityCheck::wrongTeam
        || sw::helper::checkCodeIdentity(file.get(), fixed.otherKey) != IdentityCheck::badSignature)
        __builtin_trap();
    return 0;
}
