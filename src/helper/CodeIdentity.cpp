/*
 * Writes and checks the code-identity record appended to an executable. signExecutable hashes the
 * bytes that come before any record, encodes the body, signs the context string followed by the
 * body with Ed25519, and writes body, signature, body length and magic at that offset. It then
 * truncates the file right after them. checkCodeIdentity goes the other way: readRecord reads the
 * footer at the end of the file and the body and signature before it, and decodeBody splits the
 * body into fields. The check then compares identifier and team, verifies the signature, and
 * finally hashes the prefix again and compares it with the signed digest. All file access uses
 * pread and pwrite at explicit offsets, and OpenSSL objects are owned by unique_ptr deleters.
 */
#include "helper/CodeIdentity.h"

#include "helper/SystemCall.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw::helper {

namespace {

constexpr std::string_view recordMagic = "SWCODEID";
// The explicit length 28 keeps the trailing NUL: the visible text is 27 characters, and a view
// built from the literal alone would stop before the NUL.
constexpr std::string_view signingContext{"Sweepwright code identity 1\0", 28};
constexpr std::uint8_t recordVersion = 1;
constexpr std::size_t digestSize = 32;
constexpr std::size_t signatureSize = 64;
// The magic is 8 bytes, so the footer is 12 bytes in all.
constexpr std::size_t footerSize = 4 + 8; // u32 body length + magic
// Bounds the body length taken from the footer before it sizes a buffer. A body written by
// signExecutable is at most 1 + 2 + 1024 + 2 + 1024 + 8 + 32 = 2093 bytes.
constexpr std::size_t maxBodySize = 4096;

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyHandle = std::unique_ptr<EVP_PKEY, KeyFree>;
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioHandle = std::unique_ptr<BIO, BioFree>;

// readRecord fills body and signature; decodeBody fills the other fields from body.
struct Record {
    std::string identifier;
    std::string team;
    std::uint64_t signedLength = 0;
    std::array<std::uint8_t, digestSize> digest{};
    std::string body; // the signed bytes, as read
    std::array<std::uint8_t, signatureSize> signature{};
};

// Big-endian, most significant byte first: value 0x0102 with bytes 2 appends 0x01 then 0x02. bytes
// must be between 1 and 8.
void appendInteger(std::string& out, std::uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += char(std::uint8_t(value >> shift));
}

// Inverse of appendInteger; the caller must ensure that at + bytes lies within in.
std::uint64_t readInteger(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | std::uint8_t(in[at + std::size_t(i)]);
    return value;
}

// pread may return fewer bytes than asked, so it loops; EINTR is retried. A return of 0 (end of
// file) counts as failure, so a file shorter than expected is never taken as zero-filled.
bool readExactly(int fd, void* buffer, std::size_t length, off_t offset)
{
    auto* bytes = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(fd, bytes, length, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= std::size_t(got);
        offset += got;
    }
    return true;
}

// A zero-byte write is treated as failure so the loop cannot spin forever.
bool writeExactly(int fd, std::string_view data, off_t offset)
{
    while (!data.empty()) {
        const ssize_t written = ::pwrite(fd, data.data(), data.size(), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(std::size_t(written));
        offset += written;
    }
    return true;
}

// SHA-256 of the first `length` bytes of the file.
std::optional<std::array<std::uint8_t, digestSize>> digestOfPrefix(int fd, std::uint64_t length)
{
    MdContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    // The file is hashed in 256 KiB pieces. A length of 0 skips the loop and yields the SHA-256 of
    // empty input.
    std::vector<char> buffer(256 * 1024);
    std::uint64_t offset = 0;
    while (offset < length) {
        // For a 600 KiB prefix the pieces are 256, 256 and 88 KiB.
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(buffer.size(), length - offset));
        if (!readExactly(fd, buffer.data(), chunk, off_t(offset)))
            return std::nullopt;
        if (EVP_DigestUpdate(context.get(), buffer.data(), chunk) != 1)
            return std::nullopt;
        offset += chunk;
    }
    std::array<std::uint8_t, digestSize> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != digestSize)
        return std::nullopt;
    return digest;
}

// Both signer and verifier build this same message, context bytes then body, from the body bytes,
// so the bytes as read are verified rather than a re-encoding.
std::string signedMessage(std::string_view body)
{
    std::string message(signingContext);
    message.append(body);
    return message;
}

// Field layout as in the header. The lengths are u16, which is why signExecutable caps identifier
// and team at 1024 bytes.
std::string encodeBody(std::string_view identifier, std::string_view team, std::uint64_t signedLength,
                       const std::array<std::uint8_t, digestSize>& digest)
{
    std::string body;
    body += char(recordVersion);
    appendInteger(body, identifier.size(), 2);
    body.append(identifier);
    appendInteger(body, team.size(), 2);
    body.append(team);
    appendInteger(body, signedLength, 8);
    body.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    return body;
}

// Parses a body; false when its fields do not fill it exactly.
bool decodeBody(std::string_view body, Record& record)
{
    std::size_t at = 0;
    // Checks the bytes left before advancing; since at never passes body.size(), the subtraction
    // cannot wrap.
    const auto take = [&](std::size_t length) {
        if (body.size() - at < length)
            return false;
        at += length;
        return true;
    };
    // The version byte is checked before any other field is read.
    if (!take(1) || std::uint8_t(body[0]) != recordVersion || !take(2))
        return false;
    // The two bytes just taken hold the identifier length.
    const std::size_t identifierLength = std::size_t(readInteger(body, at - 2, 2));
    if (!take(identifierLength))
        return false;
    record.identifier = std::string(body.substr(at - identifierLength, identifierLength));
    if (!take(2))
        return false;
    const std::size_t teamLength = std::size_t(readInteger(body, at - 2, 2));
    if (!take(teamLength))
        return false;
    record.team = std::string(body.substr(at - teamLength, teamLength));
    if (!take(8))
        return false;
    record.signedLength = readInteger(body, at - 8, 8);
    if (!take(digestSize))
        return false;
    std::copy_n(body.data() + at - digestSize, digestSize, record.digest.begin());
    // Leftover bytes after the digest make the body malformed.
    return at == body.size();
}

enum class ReadOutcome { found, absent, malformed, failed };

// Reads the record at the end of a file of `fileSize` bytes.
ReadOutcome readRecord(int fd, std::uint64_t fileSize, Record& record)
{
    // A file shorter than the footer cannot carry a record, so it counts as unsigned rather than
    // malformed.
    if (fileSize < footerSize)
        return ReadOutcome::absent;
    std::string footer(footerSize, '\0');
    if (!readExactly(fd, footer.data(), footerSize, off_t(fileSize - footerSize)))
        return ReadOutcome::failed;
    // The magic is the last 8 bytes of the file; the 4 bytes before it hold the body length.
    if (std::string_view(footer).substr(4) != recordMagic)
        return ReadOutcome::absent;
    const std::uint64_t bodySize = readInteger(footer, 0, 4);
    // Keeps recordStart from going negative. For a 5000-byte file with bodySize 100, recordStart =
    // 5000 - 12 - 64 - 100 = 4824.
    if (bodySize > maxBodySize || bodySize + signatureSize + footerSize > fileSize)
        return ReadOutcome::malformed;
    const std::uint64_t recordStart = fileSize - footerSize - signatureSize - bodySize;
    std::string bytes(std::size_t(bodySize + signatureSize), '\0');
    if (!readExactly(fd, bytes.data(), bytes.size(), off_t(recordStart)))
        return ReadOutcome::failed;
    record.body = bytes.substr(0, std::size_t(bodySize));
    std::copy_n(bytes.data() + bodySize, signatureSize, record.signature.begin());
    // signedLength must equal the offset where the record begins; any other value makes the record
    // malformed.
    if (!decodeBody(record.body, record) || record.signedLength != recordStart)
        return ReadOutcome::malformed;
    return ReadOutcome::found;
}

bool verifySignature(const PublicKey& key, std::string_view message,
                     const std::array<std::uint8_t, signatureSize>& signature)
{
    // The key is the raw 32-byte Ed25519 public key. Ed25519 is verified one-shot, with no
    // separate digest, hence the null digest type.
    KeyHandle publicKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    MdContext context(EVP_MD_CTX_new());
    if (!publicKey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

} // namespace

std::string_view describeIdentityCheck(IdentityCheck check)
{
    switch (check) {
    case IdentityCheck::valid:
        return "valid";
    case IdentityCheck::noRecord:
        return "no code-identity record";
    case IdentityCheck::malformedRecord:
        return "malformed code-identity record";
    case IdentityCheck::wrongIdentifier:
        return "record names another identifier";
    case IdentityCheck::wrongTeam:
        return "record names another team";
    case IdentityCheck::badSignature:
        return "record not signed by the team's key";
    case IdentityCheck::contentChanged:
        return "executable changed after signing";
    case IdentityCheck::readError:
        return "executable could not be read";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

IdentityCheck checkCodeIdentity(int fd, const ClientRequirement& requirement)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return IdentityCheck::readError;
    // A non-regular file such as a pipe or device has no end to read a record from.
    if (!S_ISREG(status.st_mode))
        return IdentityCheck::noRecord;
    Record record;
    switch (readRecord(fd, std::uint64_t(status.st_size), record)) {
    case ReadOutcome::found:
        break;
    case ReadOutcome::absent:
        return IdentityCheck::noRecord;
    case ReadOutcome::malformed:
        return IdentityCheck::malformedRecord;
    case ReadOutcome::failed:
        return IdentityCheck::readError;
    }
    // The cheap comparisons come first and the full-file hash last. The digest is compared only
    // after the signature over the body has verified.
    if (record.identifier != requirement.identifier)
        return IdentityCheck::wrongIdentifier;
    if (record.team != requirement.team)
        return IdentityCheck::wrongTeam;
    if (!verifySignature(requirement.teamKey, signedMessage(record.body), record.signature))
        return IdentityCheck::badSignature;
    // signedLength was checked in readRecord to equal the record's offset, so every byte before
    // the record is hashed.
    const auto digest = digestOfPrefix(fd, record.signedLength);
    if (!digest)
        return IdentityCheck::readError;
    if (*digest != record.digest)
        return IdentityCheck::contentChanged;
    return IdentityCheck::valid;
}

void SigningKey::Free::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

SigningKey::SigningKey(EVP_PKEY* key) : m_key(key, Free{}) {}

std::optional<SigningKey> SigningKey::generate()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr)
        return std::nullopt;
    return SigningKey(key);
}

std::optional<SigningKey> SigningKey::load(const std::string& path, std::string& error)
{
    BioHandle file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    if (key == nullptr) {
        error = path + " holds no PEM private key";
        return std::nullopt;
    }
    // Another key type is refused; the key is freed here because no SigningKey takes ownership of
    // it.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        error = path + " holds no Ed25519 key";
        return std::nullopt;
    }
    return SigningKey(key);
}

bool SigningKey::save(const std::string& path, std::string& error) const
{
    BioHandle memory(BIO_new(BIO_s_mem()));
    if (!memory || PEM_write_bio_PrivateKey(memory.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = "cannot encode the key";
        return false;
    }
    char* data = nullptr;
    // data points into the memory BIO and stays valid only while memory is alive.
    const long size = BIO_get_mem_data(memory.get(), &data);
    ::unlink(path.c_str());
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid() || !writeExactly(file.get(), std::string_view(data, std::size_t(size)), 0)) {
        error = "cannot write " + path + ": " + describeErrno(errno);
        return false;
    }
    return true;
}

PublicKey SigningKey::publicKey() const
{
    PublicKey key{};
    std::size_t size = key.size();
    EVP_PKEY_get_raw_public_key(m_key.get(), key.data(), &size);
    return key;
}

bool signExecutable(const std::string& path, const SigningKey& key, std::string_view identifier,
                    std::string_view team, std::string& error)
{
    // The 1024-byte cap keeps both lengths within u16 and the body well under maxBodySize.
    if (identifier.size() > 1024 || team.size() > 1024) {
        error = "identifier or team too long";
        return false;
    }
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        error = "cannot open " + path + ": " + describeErrno(errno);
        return false;
    }
    // Signing again replaces the old record.
    std::uint64_t contentSize = std::uint64_t(status.st_size);
    Record existing;
    // With a valid record present, the content ends at its signedLength. The hash then covers only
    // the original bytes, and the new record is written over the old one at the same offset.
    if (readRecord(file.get(), contentSize, existing) == ReadOutcome::found)
        contentSize = existing.signedLength;

    const auto digest = digestOfPrefix(file.get(), contentSize);
    if (!digest) {
        error = "cannot read " + path;
        return false;
    }
    const std::string body = encodeBody(identifier, team, contentSize, *digest);
    const std::string message = signedMessage(body);
    MdContext context(EVP_MD_CTX_new());
    std::array<std::uint8_t, signatureSize> signature{};
    std::size_t signatureLength = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.m_key.get()) != 1
        || EVP_DigestSign(context.get(), signature.data(), &signatureLength,
                          reinterpret_cast<const unsigned char*>(message.data()), message.size())
            != 1
        || signatureLength != signature.size()) {
        error = "cannot sign";
        return false;
    }
    // Same layout that readRecord parses: body, signature, u32 body length, magic.
    std::string record = body;
    record.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    appendInteger(record, body.size(), 4);
    record.append(recordMagic);
    // The truncation drops any tail of a longer old record. If an old record of 150 bytes is
    // replaced by one of 120, the last 30 stale bytes would otherwise stay at the end of the file.
    if (!writeExactly(file.get(), record, off_t(contentSize))
        || ::ftruncate(file.get(), off_t(contentSize + record.size())) != 0) {
        error = "cannot write " + path + ": " + describeErrno(errno);
        return false;
    }
    return true;
}

std::string publicKeyToHex(const PublicKey& key)
{
    // Two digits per byte, high nibble first: 0x3a becomes "3a".
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : key) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

std::optional<PublicKey> publicKeyFromHex(std::string_view hex)
{
    PublicKey key{};
    // Exactly 64 digits are required; upper and lower case are both accepted.
    if (hex.size() != key.size() * 2)
        return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        key[i] = std::uint8_t(high << 4 | low);
    }
    return key;
}

bool isValidTeamIdentifier(std::string_view team)
{
    return team.size() == 10
        && std::all_of(team.begin(), team.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

} // namespace sw::helper
