/*
 * Builds Mach-O executables for tests, either thin or universal, with an optional code signature.
 * Each result comes with a MachOLayout that gives the offset of each part, so tests can read or
 * alter it. thinImage writes the header and load commands, then padding code, then a superblob
 * whose code directories hash every page before the signature. Because the load commands must hold
 * the signature's size, thinImage writes the header and builds the superblob twice. universalFile
 * puts the thin image next to a fixed second slice and shifts its offsets. Signature data and the
 * universal header are big-endian, while the thin header follows the recipe.
 */
#include "MachOWriter.h"

#include <QCryptographicHash>
#include <QList>
#include <QtEndian>

namespace sw::test {
namespace {

// The thin magic is written in the recipe's byte order, and the universal magic is always written
// big-endian.
constexpr quint32 kMachMagic32 = 0xfeedface;
constexpr quint32 kMachMagic64 = 0xfeedfacf;
constexpr quint32 kFatMagic32 = 0xcafebabe;
constexpr quint32 kFatMagic64 = 0xcafebabf;
constexpr quint32 kExecutableFileType = 2;
// No undefined symbols, dynamically linked, two-level namespace, position independent.
constexpr quint32 kExecutableFlags = 0x00200085;
constexpr quint32 kLoadSegment32 = 0x1;
constexpr quint32 kLoadSegment64 = 0x19;
constexpr quint32 kLoadCodeSignature = 0x1d;
// Four 32-bit words: the command, its size, and the signature's offset and size.
constexpr quint32 kCodeSignatureCommandSize = 16;
constexpr quint32 kReadOnly = 1;

constexpr quint32 kSuperBlobMagic = 0xfade0cc0;
constexpr quint32 kCodeDirectoryMagic = 0xfade0c02;
constexpr quint32 kRequirementsMagic = 0xfade0c01;
constexpr quint32 kEntitlementsMagic = 0xfade7171;
constexpr quint32 kCodeDirectorySlot = 0;
constexpr quint32 kRequirementsSlot = 2;
constexpr quint32 kEntitlementsSlot = 5;
constexpr quint32 kAlternateCodeDirectorySlot = 0x1000;
constexpr quint8 kSha256HashType = 2;
constexpr qint64 kHashSize = 32;
constexpr quint8 kPageShift = 12;
// Code is hashed in pages of 4096 bytes.
constexpr qint64 kPageSize = qint64(1) << kPageShift;
constexpr quint32 kAdHocFlag = 0x2;
constexpr quint64 kMainBinaryExecSegment = 1;

// Universal slices are aligned to 2^6 bytes, which keeps the test files small.
constexpr quint32 kFatAlignShift = 6;
// Both the signature's offset and its size are rounded up to a multiple of 16.
constexpr qint64 kSignatureAlignment = 16;

struct CpuType {
    quint32 type;
    quint32 subtype;
};
constexpr CpuType kArm64{0x0100000c, 0};
constexpr CpuType kX86_64{0x01000007, 3};
constexpr CpuType kI386{7, 3};
constexpr CpuType kPowerPC{18, 0};
constexpr CpuType kPowerPC64{0x01000012, 0};

qint64 alignUp(qint64 value, qint64 alignment)
{
    // Needs a positive alignment. alignUp(45, 16) is 48, and alignUp(48, 16) stays 48.
    return (value + alignment - 1) / alignment * alignment;
}

// Appends integers in one byte order.
class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian) : m_bigEndian(bigEndian) {}

    void u8(quint8 value) { m_bytes.append(char(value)); }

    void u32(quint32 value)
    {
        m_bytes.append(qsizetype(4), '\0');
        // Space is reserved first and then filled by putU32, so byte order is handled in one
        // place.
        putU32(m_bytes, m_bytes.size() - 4, value, m_bigEndian);
    }

    void u64(quint64 value)
    {
        m_bytes.append(qsizetype(8), '\0');
        putU64(m_bytes, m_bytes.size() - 8, value, m_bigEndian);
    }

    void raw(const QByteArray& bytes) { m_bytes.append(bytes); }
    // size must not be below the current size, or the count passed to append would be negative.
    void zerosUpTo(qint64 size) { m_bytes.append(qsizetype(size - m_bytes.size()), '\0'); }

    // A NUL-padded 16-byte name field.
    void name16(const char* name)
    {
        // The name must fit in 16 bytes. "__LINKEDIT" takes 10 bytes plus 6 zeros.
        const qint64 end = m_bytes.size() + 16;
        m_bytes.append(name);
        zerosUpTo(end);
    }

    qint64 size() const { return m_bytes.size(); }
    const QByteArray& bytes() const { return m_bytes; }

private:
    bool m_bigEndian;
    QByteArray m_bytes;
};

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A blob with only its magic and length in front of `payload`.
QByteArray blob(quint32 magic, const QByteArray& payload)
{
    ByteWriter out(true);
    out.u32(magic);
    // The length includes the 8-byte front, so a 20-byte payload gives 28.
    out.u32(quint32(8 + payload.size()));
    out.raw(payload);
    return out.bytes();
}

// An empty requirement set: magic, length and a count of 0.
QByteArray emptyRequirements()
{
    ByteWriter out(true);
    out.u32(kRequirementsMagic);
    // 12 bytes cover the magic, the length and the count.
    out.u32(12);
    out.u32(0);
    return out.bytes();
}

// Size of a code directory's fixed fields for its version.
qint64 directoryHeaderSize(quint32 version)
{
    // A higher version adds fields: 0x20400 gives 88 bytes, and anything below 0x20100 gives 44.
    if (version >= 0x20400)
        return 88;
    if (version >= 0x20300)
        return 64;
    if (version >= 0x20200)
        return 52;
    if (version >= 0x20100)
        return 48;
    return 44;
}

// What goes into one code directory.
struct DirectoryInput {
    QString identifier;
    std::optional<QString> team;
    quint8 platform = 0;
    quint32 version = 0x20400;
    // The image's bytes before the signature: hashed page by page.
    QByteArray code;
    // Hashes of the special slots 1, 2, ... in that order.
    QList<QByteArray> specialHashes;
};

// A code directory and where its strings start inside it (-1 when absent).
struct BuiltDirectory {
    QByteArray bytes;
    qint64 identifier = -1;
    qint64 team = -1;
};

BuiltDirectory codeDirectory(const DirectoryInput& in)
{
    const qint64 headerSize = directoryHeaderSize(in.version);
    const QByteArray identifier = in.identifier.toUtf8() + '\0';
    // A team name is stored only from version 0x20200, which has a team offset field. Without one,
    // the ad-hoc flag is set below.
    const bool storesTeam = in.team && in.version >= 0x20200;
    const QByteArray team = storesTeam ? in.team->toUtf8() + '\0' : QByteArray();
    const qint64 teamOffset = storesTeam ? headerSize + identifier.size() : 0;
    const qint64 specialCount = in.specialHashes.size();
    // The order is header, identifier, team, special hashes, then code hashes. hashOffset points
    // at code slot 0. For version 0x20400 with identifier "a.b" (4 bytes with its NUL), no team
    // and two special slots, it is 88+4+64=156.
    const qint64 hashOffset = headerSize + identifier.size() + team.size() + specialCount * kHashSize;
    // Pages are rounded up: 4097 bytes need 2 slots, and empty code needs 0.
    const qint64 codeSlots = (in.code.size() + kPageSize - 1) / kPageSize;
    const qint64 length = hashOffset + codeSlots * kHashSize;

    ByteWriter out(true);
    out.u32(kCodeDirectoryMagic);
    // For the example above with 2 code slots, the length is 156+64=220.
    out.u32(quint32(length));
    out.u32(in.version);
    out.u32(storesTeam ? 0 : kAdHocFlag);
    out.u32(quint32(hashOffset));
    out.u32(quint32(headerSize));
    out.u32(quint32(specialCount));
    out.u32(quint32(codeSlots));
    out.u32(quint32(in.code.size()));
    out.u8(quint8(kHashSize));
    out.u8(kSha256HashType);
    out.u8(in.platform);
    out.u8(kPageShift);
    out.u32(0); // spare2
    if (in.version >= 0x20100)
        out.u32(0); // scatterOffset
    if (in.version >= 0x20200)
        out.u32(quint32(teamOffset));
    if (in.version >= 0x20300) {
        out.u32(0); // spare3
        out.u64(0); // codeLimit64, only for images past 4 GiB
    }
    if (in.version >= 0x20400) {
        out.u64(0);
        out.u64(quint64(in.code.size()));
        out.u64(kMainBinaryExecSegment);
    }
    out.raw(identifier);
    out.raw(team);
    // Special hashes go in reverse, slot n first, so the hash of slot k sits at hashOffset minus
    // k*32.
    for (qint64 slot = specialCount; slot >= 1; --slot)
        out.raw(in.specialHashes.at(slot - 1));
    for (qint64 page = 0; page < codeSlots; ++page)
        out.raw(sha256(in.code.mid(page * kPageSize, kPageSize)));
    // The identifier follows the fixed header directly, so its offset equals headerSize.
    return {out.bytes(), headerSize, storesTeam ? teamOffset : -1};
}

// A superblob and where its blobs start inside it (-1 when absent).
struct BuiltSignature {
    QByteArray bytes;
    qint64 codeDirectory = -1;
    qint64 requirements = -1;
    qint64 entitlements = -1;
    qint64 alternateCodeDirectory = -1;
    qint64 identifier = -1;
    qint64 teamIdentifier = -1;
};

BuiltSignature superBlob(const SignatureRecipe& recipe, const QByteArray& code)
{
    const QByteArray requirements = emptyRequirements();
    const std::optional<QByteArray> entitlements =
        recipe.entitlements ? std::optional(blob(kEntitlementsMagic, *recipe.entitlements)) : std::nullopt;

    DirectoryInput directory{recipe.identifier, recipe.teamIdentifier, recipe.platform,
                             recipe.codeDirectoryVersion, code, {}};
    // Slots 1 (Info.plist), 3 (resources) and 4 (application) are unused and hash as zeros.
    const QByteArray none(kHashSize, '\0');
    // Slot 1 is zeros and slot 2 holds the requirements. Entitlements add zero slots 3 and 4 and
    // then slot 5.
    directory.specialHashes = {none, sha256(requirements)};
    if (entitlements)
        directory.specialHashes << none << none << sha256(*entitlements);
    const BuiltDirectory primary = codeDirectory(directory);

    QList<std::pair<quint32, QByteArray>> blobs{{kCodeDirectorySlot, primary.bytes},
                                                {kRequirementsSlot, requirements}};
    if (entitlements)
        blobs.append({kEntitlementsSlot, *entitlements});
    // The alternate directory repeats every input except the identifier. Only its start is
    // reported.
    if (recipe.alternateIdentifier) {
        directory.identifier = *recipe.alternateIdentifier;
        blobs.append({kAlternateCodeDirectorySlot, codeDirectory(directory).bytes});
    }

    BuiltSignature built;
    // Blob data begins after the 12-byte front and 8 bytes of index per blob, so three blobs give
    // 36.
    qint64 at = 12 + qint64(blobs.size()) * 8;
    QByteArray contents;
    ByteWriter index(true);
    for (const auto& [slot, bytes] : blobs) {
        index.u32(slot);
        // Offsets in the index are counted from the start of the superblob.
        index.u32(quint32(at + contents.size()));
        const qint64 offset = at + contents.size();
        if (slot == kCodeDirectorySlot)
            built.codeDirectory = offset;
        else if (slot == kRequirementsSlot)
            built.requirements = offset;
        else if (slot == kEntitlementsSlot)
            built.entitlements = offset;
        else
            built.alternateCodeDirectory = offset;
        contents += bytes;
    }
    built.identifier = built.codeDirectory + primary.identifier;
    // A directory without a stored team gives -1 here as well.
    built.teamIdentifier = primary.team < 0 ? -1 : built.codeDirectory + primary.team;

    ByteWriter out(true);
    out.u32(kSuperBlobMagic);
    out.u32(quint32(at + contents.size()));
    out.u32(quint32(blobs.size()));
    out.raw(index.bytes());
    out.raw(contents);
    built.bytes = out.bytes();
    return built;
}

// How one thin image is made.
struct ImageInput {
    SignatureRecipe recipe;
    CpuType cpu;
};

// The header and load commands of a thin image whose signature (of `signatureSize` bytes,
// 0 for none) starts at `signatureOffset`.
QByteArray headerAndCommands(const ImageInput& in, qint64 signatureOffset, qint64 signatureSize)
{
    const SignatureRecipe& recipe = in.recipe;
    const qint64 segmentCommandSize = recipe.is64Bit ? 72 : 56;
    // The segment fields are written in the order address, memory size, file offset, file size.
    // The memory size is the signature size rounded up to a multiple of 0x4000.
    const qint64 linkEditAddress = (recipe.is64Bit ? 0x100000000 : 0x1000) + alignUp(signatureOffset, 0x4000);
    const qint64 linkEditSize = alignUp(signatureSize, 0x4000);

    ByteWriter out(recipe.bigEndian);
    out.u32(recipe.is64Bit ? kMachMagic64 : kMachMagic32);
    out.u32(in.cpu.type);
    out.u32(in.cpu.subtype);
    out.u32(kExecutableFileType);
    // The command count is two with a signature and one without.
    out.u32(recipe.withSignature ? 2 : 1);
    out.u32(quint32(segmentCommandSize + (recipe.withSignature ? kCodeSignatureCommandSize : 0)));
    out.u32(kExecutableFlags);
    // The 64-bit header has one more word, 32 bytes against 28, which matches firstLoadCommand
    // below.
    if (recipe.is64Bit)
        out.u32(0); // reserved

    out.u32(recipe.is64Bit ? kLoadSegment64 : kLoadSegment32);
    out.u32(quint32(segmentCommandSize));
    out.name16("__LINKEDIT");
    for (const qint64 value : {linkEditAddress, linkEditSize, signatureOffset, signatureSize}) {
        if (recipe.is64Bit)
            out.u64(quint64(value));
        else
            out.u32(quint32(value));
    }
    out.u32(kReadOnly); // maxprot
    out.u32(kReadOnly); // initprot
    out.u32(0);         // nsects
    out.u32(0);         // flags

    if (recipe.withSignature) {
        out.u32(kLoadCodeSignature);
        out.u32(kCodeSignatureCommandSize);
        out.u32(quint32(signatureOffset));
        out.u32(quint32(signatureSize));
    }
    return out.bytes();
}

// Stand-in machine code: `size` bytes of repeated arm64 NOPs.
QByteArray standInCode(qint64 size)
{
    const QByteArray nop("\x1f\x20\x03\xd5", 4);
    // Whole copies are repeated and then cut to length: size 6 gives one full copy and half of
    // another.
    return nop.repeated(qsizetype(size / 4 + 1)).left(qsizetype(size));
}

// One thin image; the layout's offsets are relative to the image's start.
MachOLayout thinImage(const ImageInput& in)
{
    const SignatureRecipe& recipe = in.recipe;
    // The header's length does not depend on the offsets, so a dry run with zeros gives where the
    // commands end. A signed 64-bit image gives 32+72+16=120.
    const qint64 commandsEnd = headerAndCommands(in, 0, 0).size();
    // Negative padding counts as 0. With padding 10, 120+10=130 rounds up to 144.
    const qint64 signatureOffset = alignUp(commandsEnd + qMax(0, recipe.padding), kSignatureAlignment);
    const qint64 signatureSize =
        recipe.withSignature
            ? alignUp(superBlob(recipe, QByteArray(signatureOffset, '\0')).bytes.size(), kSignatureAlignment)
            : 0;

    QByteArray code = headerAndCommands(in, signatureOffset, signatureSize);
    code += standInCode(qMax(0, recipe.padding));
    // Zeros fill the gap between the padding and the signature's offset.
    code.append(qsizetype(signatureOffset - code.size()), '\0');

    MachOLayout layout;
    layout.bytes = code;
    layout.firstLoadCommand = recipe.is64Bit ? 32 : 28;
    if (recipe.withSignature) {
        const BuiltSignature signature = superBlob(recipe, code);
        layout.bytes += signature.bytes;
        // Zeros fill the blob up to its aligned size.
        layout.bytes.append(qsizetype(signatureOffset + signatureSize - layout.bytes.size()), '\0');
        // The code-signature command is written last, so it starts 16 bytes before the commands
        // end.
        layout.codeSignatureCommand = commandsEnd - kCodeSignatureCommandSize;
        layout.superBlob = signatureOffset;
        layout.codeDirectory = signatureOffset + signature.codeDirectory;
        layout.requirements = signatureOffset + signature.requirements;
        // Absent offsets stay -1, and present ones become image offsets.
        const auto shifted = [&](qint64 offset) { return offset < 0 ? -1 : signatureOffset + offset; };
        layout.entitlements = shifted(signature.entitlements);
        layout.alternateCodeDirectory = shifted(signature.alternateCodeDirectory);
        layout.identifier = shifted(signature.identifier);
        layout.teamIdentifier = shifted(signature.teamIdentifier);
    }
    layout.imageEnd = layout.bytes.size();
    return layout;
}

CpuType thinCpu(const SignatureRecipe& recipe)
{
    // Byte order chooses the CPU pair: big-endian images get PowerPC types, little-endian ones
    // arm64 or i386.
    if (recipe.bigEndian)
        return recipe.is64Bit ? kPowerPC64 : kPowerPC;
    return recipe.is64Bit ? kArm64 : kI386;
}

// Moves every offset of a slice's layout by `by` bytes.
void shiftLayout(MachOLayout& layout, qint64 by)
{
    for (qint64* offset : {&layout.imageOffset, &layout.imageEnd, &layout.firstLoadCommand,
                           &layout.codeSignatureCommand, &layout.superBlob, &layout.codeDirectory,
                           &layout.requirements, &layout.entitlements, &layout.alternateCodeDirectory,
                           &layout.identifier, &layout.teamIdentifier}) {
        // Absent offsets (-1) stay absent.
        if (*offset >= 0)
            *offset += by;
    }
}

// The universal file: `first` (the image `recipe` describes) and a signed x86_64 second slice.
MachOLayout universalFile(const SignatureRecipe& recipe, MachOLayout first)
{
    SignatureRecipe secondSpec;
    secondSpec.identifier = QStringLiteral("org.example.SecondSlice");
    secondSpec.teamIdentifier = QStringLiteral("SECONDTEAM");
    // The second slice uses default recipe fields apart from its identifiers. Its layout is not
    // reported.
    const QByteArray second = thinImage({secondSpec, kX86_64}).bytes;
    const CpuType firstCpu = thinCpu(recipe);

    const qint64 entrySize = recipe.fat64 ? 32 : 20;
    const qint64 alignment = qint64(1) << kFatAlignShift;
    // The header is 8 bytes plus two entries: 48 rounds up to 64 for 32-bit entries, and 72 rounds
    // up to 128 for 64-bit ones.
    const qint64 firstOffset = alignUp(8 + 2 * entrySize, alignment);
    const qint64 secondOffset = alignUp(firstOffset + first.bytes.size(), alignment);

    ByteWriter out(true);
    out.u32(recipe.fat64 ? kFatMagic64 : kFatMagic32);
    out.u32(2);
    const auto entry = [&](CpuType cpu, qint64 offset, qint64 size) {
        out.u32(cpu.type);
        out.u32(cpu.subtype);
        if (recipe.fat64) {
            out.u64(quint64(offset));
            out.u64(quint64(size));
            out.u32(kFatAlignShift);
            out.u32(0); // reserved
        } else {
            out.u32(quint32(offset));
            out.u32(quint32(size));
            out.u32(kFatAlignShift);
        }
    };
    entry(firstCpu, firstOffset, first.bytes.size());
    entry(kX86_64, secondOffset, second.size());
    out.zerosUpTo(firstOffset);
    out.raw(first.bytes);
    out.zerosUpTo(secondOffset);
    out.raw(second);

    // Offsets become offsets within the whole file, moved by the first slice's start.
    shiftLayout(first, firstOffset);
    first.bytes = out.bytes();
    // The universal header sits at the start of the file.
    first.fatHeader = 0;
    return first;
}

} // namespace

MachOLayout signedMachO(const SignatureRecipe& recipe)
{
    MachOLayout image = thinImage({recipe, thinCpu(recipe)});
    return recipe.universal ? universalFile(recipe, std::move(image)) : image;
}

QByteArray machOWithSignature(const SignatureRecipe& recipe)
{
    return signedMachO(recipe).bytes;
}

void putU32(QByteArray& bytes, qint64 offset, quint32 value, bool bigEndian)
{
    // qFatal stops the program when a write would fall outside the buffer.
    if (offset < 0 || offset + 4 > bytes.size())
        qFatal("putU32: offset %lld is outside %lld bytes", offset, qint64(bytes.size()));
    if (bigEndian)
        qToBigEndian(value, bytes.data() + offset);
    else
        qToLittleEndian(value, bytes.data() + offset);
}

void putU64(QByteArray& bytes, qint64 offset, quint64 value, bool bigEndian)
{
    if (offset < 0 || offset + 8 > bytes.size())
        qFatal("putU64: offset %lld is outside %lld bytes", offset, qint64(bytes.size()));
    if (bigEndian)
        qToBigEndian(value, bytes.data() + offset);
    else
        qToLittleEndian(value, bytes.data() + offset);
}

} // namespace sw::test
