#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace sw::test {

// What a test wants in a signed Mach-O executable made by machOWithSignature().
struct SignatureRecipe {
    // The code directory's identifier.
    QString identifier = QStringLiteral("com.example.Foo");
    // The code directory's team identifier; only stored when codeDirectoryVersion has the field.
    std::optional<QString> teamIdentifier;
    // The code directory's platform byte.
    quint8 platform = 0;
    // The XML entitlements stored in their own blob (slot 5), byte for byte.
    std::optional<QByteArray> entitlements;
    // When set, an alternate code directory (slot 0x1000) with this identifier follows the primary.
    std::optional<QString> alternateIdentifier;
    // Version of the code directories: 0x20001, 0x20100, 0x20200, 0x20300 or 0x20400.
    quint32 codeDirectoryVersion = 0x20400;
    // Wrap the image in a universal file with two slices; the signature described here goes in the
    // first slice, the second is signed as "org.example.SecondSlice".
    bool universal = false;
    // A universal file with a 64-bit fat header (fat_arch_64 entries).
    bool fat64 = false;
    // False: no LC_CODE_SIGNATURE (and no signature) in the image, or in the first slice.
    bool withSignature = true;
    // The image's header and load commands: 64- or 32-bit, little- or big-endian.
    bool is64Bit = true;
    bool bigEndian = false;
    // Bytes of stand-in machine code between the load commands and the signature.
    int padding = 256;
};

// Where the parts of a file made by signedMachO() are, as byte offsets from the file's start.
// Offsets of parts the file lacks are -1.
struct MachOLayout {
    QByteArray bytes;
    // The (first) Mach-O image: where it starts and ends.
    qint64 imageOffset = 0;
    qint64 imageEnd = 0;
    // The universal header (0 in a universal file, else -1).
    qint64 fatHeader = -1;
    // The first load command (a segment command for __LINKEDIT).
    qint64 firstLoadCommand = -1;
    // The LC_CODE_SIGNATURE command.
    qint64 codeSignatureCommand = -1;
    // The signature superblob and the blobs in it.
    qint64 superBlob = -1;
    qint64 codeDirectory = -1;
    qint64 requirements = -1;
    qint64 entitlements = -1;
    qint64 alternateCodeDirectory = -1;
    // Where the code directory's identifier and team strings start.
    qint64 identifier = -1;
    qint64 teamIdentifier = -1;
};

// A minimal but well-formed Mach-O executable as described by `recipe`: the header, an
// LC_SEGMENT(_64) __LINKEDIT covering the signature, LC_CODE_SIGNATURE, stand-in code, and a
// superblob holding a code directory with SHA-256 page hashes, an empty requirements set and the
// entitlements, if any.
MachOLayout signedMachO(const SignatureRecipe& recipe);

// The bytes of signedMachO(recipe).
QByteArray machOWithSignature(const SignatureRecipe& recipe);

// Overwrites the 32-bit value at `offset` of `bytes` in the given byte order.
void putU32(QByteArray& bytes, qint64 offset, quint32 value, bool bigEndian);

// Overwrites the 64-bit value at `offset` of `bytes` in the given byte order.
void putU64(QByteArray& bytes, qint64 offset, quint64 value, bool bigEndian);

} // namespace sw::test
