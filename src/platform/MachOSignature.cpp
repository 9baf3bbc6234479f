#include "platform/MachOSignature.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace sw {
namespace {

// Mach-O header magics as read in the file's own byte order from its first four bytes.
constexpr quint32 kMachMagic32 = 0xfeedface;
constexpr quint32 kMachMagic64 = 0xfeedfacf;
// Universal headers are always big-endian.
constexpr quint32 kFatMagic32 = 0xcafebabe;
constexpr quint32 kFatMagic64 = 0xcafebabf;

constexpr quint64 kMachHeaderSize32 = 28;
constexpr quint64 kMachHeaderSize64 = 32;
constexpr quint64 kFatHeaderSize = 8;
constexpr quint64 kLoadCommandHeaderSize = 8;
constexpr quint32 kLoadCodeSignature = 0x1d;
constexpr quint64 kLinkEditDataCommandSize = 16;

// Code-signing blobs are always big-endian.
constexpr quint32 kSuperBlobMagic = 0xfade0cc0;
constexpr quint32 kCodeDirectoryMagic = 0xfade0c02;
constexpr quint32 kEntitlementsMagic = 0xfade7171;
constexpr quint64 kSuperBlobHeaderSize = 12;
constexpr quint64 kBlobIndexEntrySize = 8;
constexpr quint64 kBlobHeaderSize = 8;
constexpr quint32 kCodeDirectorySlot = 0;
constexpr quint32 kEntitlementsSlot = 5;

// Code directory fields, as offsets from the start of the directory.
constexpr quint64 kDirectoryVersionOffset = 8;
constexpr quint64 kDirectoryIdentOffset = 20;
constexpr quint64 kDirectoryPlatformOffset = 38;
constexpr quint64 kDirectoryTeamOffset = 48;
// Where the fields this reader uses end, without and with the team field.
constexpr quint64 kDirectoryBaseFieldsEnd = 44;
constexpr quint64 kDirectoryTeamFieldsEnd = 52;
constexpr quint32 kFirstVersionWithTeam = 0x20200;
// No one read of a signature takes more than this; real ones take a few kilobytes each.
constexpr quint64 kMaxSignatureReadBytes = 64ULL * 1024 * 1024;

enum class ByteOrder { Little, Big };

// A bounds-checked window on bytes read from a file. Every accessor answers nothing when the
// bytes asked for do not all lie inside the window; offsets and lengths may be any value.
class ByteView {
public:
    ByteView() = default;
    ByteView(const uchar* data, quint64 size) : m_data(data), m_size(size) {}

    quint64 size() const { return m_size; }
    const uchar* data() const { return m_data; }

    // The `length` bytes at `offset`.
    std::optional<ByteView> slice(quint64 offset, quint64 length) const
    {
        if (offset > m_size || length > m_size - offset)
            return std::nullopt;
        return ByteView(m_data + offset, length);
    }

    std::optional<quint8> u8(quint64 offset) const
    {
        if (offset >= m_size)
            return std::nullopt;
        return m_data[offset];
    }

    std::optional<quint32> u32(quint64 offset, ByteOrder order) const
    {
        const auto bytes = slice(offset, 4);
        if (!bytes)
            return std::nullopt;
        return order == ByteOrder::Big ? qFromBigEndian<quint32>(bytes->data())
                                       : qFromLittleEndian<quint32>(bytes->data());
    }

    std::optional<quint64> u64(quint64 offset, ByteOrder order) const
    {
        const auto bytes = slice(offset, 8);
        if (!bytes)
            return std::nullopt;
        return order == ByteOrder::Big ? qFromBigEndian<quint64>(bytes->data())
                                       : qFromLittleEndian<quint64>(bytes->data());
    }

private:
    const uchar* m_data = nullptr;
    quint64 m_size = 0;
};

// The shape of a thin Mach-O image, told by its magic.
struct MachHeader {
    ByteOrder order = ByteOrder::Little;
    quint64 size = 0;
};

std::optional<MachHeader> machHeader(ByteView image)
{
    const auto magic = image.u32(0, ByteOrder::Big);
    if (!magic)
        return std::nullopt;
    if (*magic == kMachMagic32)
        return MachHeader{ByteOrder::Big, kMachHeaderSize32};
    if (*magic == kMachMagic64)
        return MachHeader{ByteOrder::Big, kMachHeaderSize64};
    if (*magic == qbswap(kMachMagic32))
        return MachHeader{ByteOrder::Little, kMachHeaderSize32};
    if (*magic == qbswap(kMachMagic64))
        return MachHeader{ByteOrder::Little, kMachHeaderSize64};
    return std::nullopt;
}

// Reads from a ByteSource, each read checked to lie inside a region of it.
class Region {
public:
    Region(const ByteSource& source, quint64 offset, quint64 size) : m_source(&source), m_offset(offset), m_size(size) {}

    quint64 size() const { return m_size; }

    // The region of `length` bytes at `offset` inside this one.
    std::optional<Region> sub(quint64 offset, quint64 length) const
    {
        if (offset > m_size || length > m_size - offset)
            return std::nullopt;
        return Region(*m_source, m_offset + offset, length);
    }

    // The `length` bytes at `offset`; nothing when they do not lie inside the region, are more
    // than one read may take, or cannot be read.
    std::optional<QByteArray> bytes(quint64 offset, quint64 length) const
    {
        if (offset > m_size || length > m_size - offset || length > kMaxSignatureReadBytes)
            return std::nullopt;
        std::optional<QByteArray> read = m_source->read(m_offset + offset, length);
        if (!read || quint64(read->size()) != length)
            return std::nullopt;
        return read;
    }

    std::optional<quint32> u32(quint64 offset, ByteOrder order) const
    {
        const auto read = bytes(offset, 4);
        if (!read)
            return std::nullopt;
        return ByteView(reinterpret_cast<const uchar*>(read->constData()), 4).u32(0, order);
    }

private:
    const ByteSource* m_source;
    quint64 m_offset;
    quint64 m_size;
};

// The first slice of a universal file whose header starts with `magic`. The entry of the first
// architecture follows the 8-byte header: cputype, cpusubtype, then offset and size (32-bit
// each in a 32-bit fat header, 64-bit each in a 64-bit one).
std::optional<Region> firstFatSlice(const Region& file, quint32 magic)
{
    const auto count = file.u32(4, ByteOrder::Big);
    if (!count || *count == 0)
        return std::nullopt;
    constexpr quint64 rangeOffset = kFatHeaderSize + 8;
    const bool fat64 = magic == kFatMagic64;
    const auto range = file.bytes(rangeOffset, fat64 ? 16 : 8);
    if (!range)
        return std::nullopt;
    const ByteView view(reinterpret_cast<const uchar*>(range->constData()), quint64(range->size()));
    std::optional<quint64> offset;
    std::optional<quint64> size;
    if (fat64) {
        offset = view.u64(0, ByteOrder::Big);
        size = view.u64(8, ByteOrder::Big);
    } else {
        offset = view.u32(0, ByteOrder::Big);
        size = view.u32(4, ByteOrder::Big);
    }
    if (!offset || !size)
        return std::nullopt;
    return file.sub(*offset, *size);
}

// The thin Mach-O image the signature is read from: the file itself, or its first slice.
std::optional<Region> signedImage(const Region& file)
{
    const auto magic = file.u32(0, ByteOrder::Big);
    if (magic && (*magic == kFatMagic32 || *magic == kFatMagic64))
        return firstFatSlice(file, *magic);
    return file;
}

// The region an LC_CODE_SIGNATURE command (`command`, cmdsize bytes long) points at in `image`.
std::optional<Region> signatureRange(const Region& image, ByteView command, ByteOrder order)
{
    if (command.size() < kLinkEditDataCommandSize)
        return std::nullopt;
    const auto dataOffset = command.u32(8, order);
    const auto dataSize = command.u32(12, order);
    if (!dataOffset || !dataSize)
        return std::nullopt;
    return image.sub(*dataOffset, *dataSize);
}

// The region of the one LC_CODE_SIGNATURE of a thin image. Only the header and the load commands
// are read. Walking the commands stops at the first one that does not fit in sizeofcmds; every
// command takes at least 8 bytes, so the walk is bounded by the data whatever ncmds claims.
std::optional<Region> codeSignatureData(const Region& image)
{
    constexpr quint64 countsEnd = 24; // magic, cputype, cpusubtype, filetype, ncmds, sizeofcmds
    const auto headerBytes = image.bytes(0, countsEnd);
    if (!headerBytes)
        return std::nullopt;
    const ByteView header(reinterpret_cast<const uchar*>(headerBytes->constData()), countsEnd);
    const auto shape = machHeader(header);
    if (!shape)
        return std::nullopt;
    const auto commandCount = header.u32(16, shape->order);
    const auto commandsSize = header.u32(20, shape->order);
    if (!commandCount || !commandsSize)
        return std::nullopt;
    const auto commandBytes = image.bytes(shape->size, *commandsSize);
    if (!commandBytes)
        return std::nullopt;
    const ByteView commands(reinterpret_cast<const uchar*>(commandBytes->constData()), *commandsSize);

    std::optional<Region> found;
    quint64 at = 0;
    for (quint32 i = 0; i < *commandCount; ++i) {
        const auto type = commands.u32(at, shape->order);
        const auto size = commands.u32(at + 4, shape->order);
        if (!type || !size || *size < kLoadCommandHeaderSize)
            return std::nullopt;
        const auto command = commands.slice(at, *size);
        if (!command)
            return std::nullopt;
        if (*type == kLoadCodeSignature) {
            if (found)
                return std::nullopt;
            found = signatureRange(image, *command, shape->order);
            if (!found)
                return std::nullopt;
        }
        at += *size;
    }
    return found;
}

// The blob (magic and length included) at `offset` of a superblob, checked to lie inside it.
std::optional<Region> blobAt(const Region& superBlob, quint64 offset)
{
    const auto length = superBlob.u32(offset + 4, ByteOrder::Big);
    if (!length || *length < kBlobHeaderSize)
        return std::nullopt;
    return superBlob.sub(offset, *length);
}

bool hasMagic(const Region& blob, quint32 magic)
{
    return blob.u32(0, ByteOrder::Big) == magic;
}

// The blobs of a superblob this reader uses, by slot.
struct SignatureBlobs {
    std::optional<Region> codeDirectory;
    std::optional<Region> entitlements;
};

// Records `blob` in `place` unless the slot already has one.
bool takeOnce(std::optional<Region>& place, const Region& blob)
{
    if (place)
        return false;
    place = blob;
    return true;
}

// The blobs of the superblob at the start of `data`. Every index entry must point at a whole
// blob inside the superblob, and no slot this reader uses may appear twice.
std::optional<SignatureBlobs> superBlobContents(const Region& data)
{
    const auto headerBytes = data.bytes(0, kSuperBlobHeaderSize);
    if (!headerBytes)
        return std::nullopt;
    const ByteView header(reinterpret_cast<const uchar*>(headerBytes->constData()), kSuperBlobHeaderSize);
    const auto length = header.u32(4, ByteOrder::Big);
    if (header.u32(0, ByteOrder::Big) != kSuperBlobMagic || !length || *length < kSuperBlobHeaderSize)
        return std::nullopt;
    const auto superBlob = data.sub(0, *length);
    const auto count = header.u32(8, ByteOrder::Big);
    if (!superBlob || !count || *count > (*length - kSuperBlobHeaderSize) / kBlobIndexEntrySize)
        return std::nullopt;
    const auto indexBytes = superBlob->bytes(kSuperBlobHeaderSize, quint64(*count) * kBlobIndexEntrySize);
    if (!indexBytes)
        return std::nullopt;
    const ByteView index(reinterpret_cast<const uchar*>(indexBytes->constData()), quint64(indexBytes->size()));

    SignatureBlobs blobs;
    for (quint32 i = 0; i < *count; ++i) {
        const quint64 entry = quint64(i) * kBlobIndexEntrySize;
        const auto slot = index.u32(entry, ByteOrder::Big);
        const auto offset = index.u32(entry + 4, ByteOrder::Big);
        if (!slot || !offset)
            return std::nullopt;
        const auto blob = blobAt(*superBlob, *offset);
        if (!blob)
            return std::nullopt;
        if (*slot == kCodeDirectorySlot && !takeOnce(blobs.codeDirectory, *blob))
            return std::nullopt;
        if (*slot == kEntitlementsSlot && !takeOnce(blobs.entitlements, *blob))
            return std::nullopt;
    }
    return blobs;
}

// A string field of a code directory: absent when `offset` is 0, else the NUL-terminated UTF-8
// text at `offset`, which must start after the fixed fields and end inside the directory. The
// text is read a piece at a time up to its NUL, never the directory's hashes after it.
// The outer optional is empty when the field is malformed.
std::optional<std::optional<QString>> directoryString(const Region& directory, quint32 offset, quint64 fieldsEnd)
{
    if (offset == 0)
        return std::optional<QString>();
    if (offset < fieldsEnd || offset >= directory.size())
        return std::nullopt;
    constexpr quint64 pieceBytes = 1024;
    QByteArray text;
    for (quint64 at = offset; at < directory.size();) {
        const quint64 length = std::min(pieceBytes, directory.size() - at);
        const auto piece = directory.bytes(at, length);
        if (!piece)
            return std::nullopt;
        const qsizetype nul = piece->indexOf('\0');
        if (nul >= 0) {
            text.append(piece->constData(), nul);
            return std::optional<QString>(QString::fromUtf8(text));
        }
        text.append(*piece);
        at += length;
    }
    return std::nullopt;
}

// Identifier, team and platform of a code directory blob. Only major version 2 exists.
std::optional<EmbeddedSignature> readCodeDirectory(const Region& directory)
{
    const auto fieldBytes = directory.bytes(0, std::min(directory.size(), kDirectoryTeamFieldsEnd));
    if (!fieldBytes)
        return std::nullopt;
    const ByteView fields(reinterpret_cast<const uchar*>(fieldBytes->constData()), quint64(fieldBytes->size()));
    const auto version = fields.u32(kDirectoryVersionOffset, ByteOrder::Big);
    if (fields.u32(0, ByteOrder::Big) != kCodeDirectoryMagic || !version || (*version >> 16) != 2)
        return std::nullopt;
    const bool hasTeamField = *version >= kFirstVersionWithTeam;
    const quint64 fieldsEnd = hasTeamField ? kDirectoryTeamFieldsEnd : kDirectoryBaseFieldsEnd;
    if (directory.size() < fieldsEnd)
        return std::nullopt;

    const auto identOffset = fields.u32(kDirectoryIdentOffset, ByteOrder::Big);
    const auto platform = fields.u8(kDirectoryPlatformOffset);
    const auto teamOffset =
        hasTeamField ? fields.u32(kDirectoryTeamOffset, ByteOrder::Big) : std::optional<quint32>(0);
    if (!identOffset || !platform || !teamOffset)
        return std::nullopt;
    const auto identifier = directoryString(directory, *identOffset, fieldsEnd);
    const auto team = directoryString(directory, *teamOffset, fieldsEnd);
    if (!identifier || !team)
        return std::nullopt;

    EmbeddedSignature signature;
    signature.identifier = *identifier;
    signature.teamIdentifier = *team;
    signature.platformIdentifier = *platform;
    return signature;
}

// The payload of an entitlements blob.
std::optional<QByteArray> entitlementsPayload(const Region& blob)
{
    if (!hasMagic(blob, kEntitlementsMagic))
        return std::nullopt;
    return blob.bytes(kBlobHeaderSize, blob.size() - kBlobHeaderSize);
}

// The bytes of a file held in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(const QByteArray& bytes) : m_bytes(bytes) {}
    quint64 size() const override { return quint64(m_bytes.size()); }
    std::optional<QByteArray> read(quint64 offset, quint64 length) const override
    {
        if (offset > size() || length > size() - offset)
            return std::nullopt;
        return QByteArray(m_bytes.constData() + offset, qsizetype(length));
    }

private:
    const QByteArray& m_bytes;
};

} // namespace

std::optional<EmbeddedSignature> readEmbeddedSignature(const ByteSource& source)
{
    const Region file(source, 0, source.size());
    const auto image = signedImage(file);
    const auto data = image ? codeSignatureData(*image) : std::nullopt;
    const auto blobs = data ? superBlobContents(*data) : std::nullopt;
    if (!blobs || !blobs->codeDirectory)
        return std::nullopt;

    auto signature = readCodeDirectory(*blobs->codeDirectory);
    if (!signature || !blobs->entitlements)
        return signature;
    signature->entitlements = entitlementsPayload(*blobs->entitlements);
    if (!signature->entitlements)
        return std::nullopt;
    return signature;
}

std::optional<EmbeddedSignature> readEmbeddedSignature(const QByteArray& bytes)
{
    return readEmbeddedSignature(MemorySource(bytes));
}

} // namespace sw
