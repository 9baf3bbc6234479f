#pragma once

// Code-identity records: what stands in for a code signature on the application's executable.
//
// A record sits at the very end of the executable file and names the program's identifier and
// its maker's team, with the SHA-256 of every byte before the record, all signed with the team's
// Ed25519 key. ELF loaders ignore bytes past the program's segments, so the record travels with
// the file through copies, packages and installs, like an embedded signature.
//
//   body      := u8 version (1) | u16 length | identifier | u16 length | team
//                | u64 signedLength | sha256[32]
//   record    := body | signature[64] | u32 bodyLength | "SWCODEID"
//   signature := Ed25519(key, "Sweepwright code identity 1" NUL | body)
//
// (Integers big-endian. signedLength is the file's size without the record: nothing may follow
// the record.)

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace sw::helper {

// The bundle identifier of the application, the identifier its record must name.
inline constexpr std::string_view applicationIdentifier = "dev.kestrelhollows.Sweepwright";

using PublicKey = std::array<std::uint8_t, 32>;

// What a client's executable must carry to be served: a record naming `identifier` and `team`,
// signed with the private half of `teamKey`.
struct ClientRequirement {
    std::string identifier;
    std::string team;
    PublicKey teamKey{};
};

enum class IdentityCheck {
    valid,
    noRecord,        // the file does not end with a record
    malformedRecord, // a record that cannot be read, or with bytes after it
    wrongIdentifier,
    wrongTeam,
    badSignature,    // not signed by the team's key
    contentChanged,  // the bytes before the record are not the ones that were signed
    readError,
};

std::string_view describeIdentityCheck(IdentityCheck check);

// Checks the record of the executable open at `fd` (read with pread only; the file offset is not
// used) against `requirement`.
IdentityCheck checkCodeIdentity(int fd, const ClientRequirement& requirement);

// An Ed25519 private key for signing.
class SigningKey {
public:
    static std::optional<SigningKey> generate();
    // Reads a PEM (PKCS #8) Ed25519 private key; `error` says why when it cannot.
    static std::optional<SigningKey> load(const std::string& path, std::string& error);

    // Writes the key as PEM to a new file of mode 0600 (an existing file is replaced).
    bool save(const std::string& path, std::string& error) const;
    PublicKey publicKey() const;

private:
    explicit SigningKey(EVP_PKEY* key);
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    std::shared_ptr<EVP_PKEY> m_key;

    friend bool signExecutable(const std::string&, const SigningKey&, std::string_view, std::string_view,
                               std::string&);
};

// Writes the record for `identifier` and `team` at the end of the file at `path`, replacing a
// record that is already there. False with `error` set when it cannot.
bool signExecutable(const std::string& path, const SigningKey& key, std::string_view identifier,
                    std::string_view team, std::string& error);

// Lower-case hexadecimal of the key, and back (64 hexadecimal digits).
std::string publicKeyToHex(const PublicKey& key);
std::optional<PublicKey> publicKeyFromHex(std::string_view hex);

// True for a team identifier of the allowed shape: 10 characters A-Z or 0-9.
bool isValidTeamIdentifier(std::string_view team);

} // namespace sw::helper
