#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace sw {

// What the code signature embedded in a Mach-O executable says about the program: who signed it
// under which name, whether it ships with the OS, and what it is entitled to.
struct EmbeddedSignature {
    // The primary code directory's identifier ("com.example.Foo"); absent when its offset is 0.
    std::optional<QString> identifier;
    // The primary code directory's team identifier; absent when the directory's version predates
    // the team field (below 0x20200) or the field is 0.
    std::optional<QString> teamIdentifier;
    // The primary code directory's platform byte: non-zero for programs that are part of the OS.
    qint64 platformIdentifier = 0;
    // The payload of the XML entitlements blob, byte for byte as stored; absent without that blob.
    std::optional<QByteArray> entitlements;

    bool operator==(const EmbeddedSignature&) const = default;
};

// The signature embedded in the Mach-O executable `bytes`: a thin 32- or 64-bit file in either
// byte order, or the first slice of a universal file (32- or 64-bit fat header). The primary code
// directory (slot 0) is the one read; alternate code directories are ignored.
//
// Absent when the file is not Mach-O, has no LC_CODE_SIGNATURE, or when anything on the way is
// out of bounds or malformed, ambiguity included: two LC_CODE_SIGNATURE commands, two blobs for
// one slot, a blob that does not fit in the superblob, or an identifier or team string that is not
// NUL-terminated inside its code directory. Every offset and length is checked, so any input is
// safe to pass; the result owns its data and does not refer to `bytes`.
std::optional<EmbeddedSignature> readEmbeddedSignature(const QByteArray& bytes);

// Random access to the bytes of a file, for reading a signature in place.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The length of the file.
    virtual quint64 size() const = 0;
    // The `length` bytes at `offset`; nothing, or fewer bytes, when they cannot be read.
    virtual std::optional<QByteArray> read(quint64 offset, quint64 length) const = 0;
};

// readEmbeddedSignature() reading only what it needs from `source`: the Mach-O header (and the
// universal header), the load commands, the superblob's index, the code directory's fixed fields
// and strings and the entitlements blob, never the code or the directory's page hashes. The same
// checks and results as for the whole file's bytes.
std::optional<EmbeddedSignature> readEmbeddedSignature(const ByteSource& source);

} // namespace sw
