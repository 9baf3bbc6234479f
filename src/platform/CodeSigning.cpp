/*
 * Reads the signature embedded in a file, or in a bundle's main executable, and turns it into
 * SigningInformation. signingInformation resolves the path, requires a regular file and hands
 * readEmbeddedSignature an ExecutableFile. ExecutableFile serves offset reads through a small
 * first-in first-out cache of fixed-size blocks. The entitlements blob is parsed as a property
 * list and kept only when it is a dictionary, and satisfiesAnchorApple is derived from
 * signingInformation alone.
 */
#include "platform/CodeSigning.h"

#include "platform/BundleInfo.h"
#include "platform/Context.h"
#include "platform/MachOSignature.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace sw {

namespace {

// The file of an executable, read in place through the file-system view. Small reads (the many
// short headers of a signature) are served from a few blocks read whole, so a signature costs a
// handful of reads of a few kilobytes whatever the size of the executable.
class ExecutableFile final : public ByteSource {
public:
    ExecutableFile(const FileSystem& fs, QString path, quint64 size) : m_fs(fs), m_path(std::move(path)), m_size(size) {}

    quint64 size() const override { return m_size; }

    std::optional<QByteArray> read(quint64 offset, quint64 length) const override
    {
        // The check is written as length > size - offset so that offset + length cannot overflow.
        // A read that ends exactly at the end of the file is allowed, for example offset 10 with
        // length 0 on a 10-byte file.
        if (offset > m_size || length > m_size - offset)
            return std::nullopt;
        const quint64 first = offset / blockBytes;
        // A zero-length read still maps to one block, so the loop below runs once and returns an
        // empty array.
        const quint64 last = length == 0 ? first : (offset + length - 1) / blockBytes;
        // A span of more blocks than the cache holds bypasses it, so one large read neither fills
        // nor flushes the cache. With 16 KiB blocks and 8 slots, a read from block 0 through block
        // 8 (last - first = 8) goes straight to the file.
        if (last - first >= maxCachedBlocks)
            return readDirectly(offset, length);
        QByteArray bytes;
        for (quint64 block = first; block <= last; ++block) {
            const QByteArray* data = cachedBlock(block);
            if (!data)
                return std::nullopt;
            const quint64 blockStart = block * blockBytes;
            // Example: offset 20000 with length 1000 lies inside block 1 (bytes 16384 to 32767),
            // so from = 3616, to = 4616 and 1000 bytes are copied.
            const quint64 from = std::max(offset, blockStart) - blockStart;
            const quint64 to = std::min(offset + length, blockStart + quint64(data->size())) - blockStart;
            // If the block's data ends before the requested range begins within it, the whole read
            // fails.
            if (to < from)
                return std::nullopt;
            bytes.append(data->constData() + from, qsizetype(to - from));
        }
        return bytes;
    }

private:
    static constexpr quint64 blockBytes = 16 * 1024;
    static constexpr std::size_t maxCachedBlocks = 8;

    std::optional<QByteArray> readDirectly(quint64 offset, quint64 length) const
    {
        Result<QByteArray> bytes = m_fs.readFileRange(m_path, qint64(offset), qint64(length));
        if (!bytes)
            return std::nullopt;
        return std::move(bytes).value();
    }

    const QByteArray* cachedBlock(quint64 block) const
    {
        for (const auto& [index, data] : m_blocks) {
            if (index == block)
                return &data;
        }
        // The last block is read only up to the end of the file, so it may be shorter than 16 KiB.
        std::optional<QByteArray> data = readDirectly(block * blockBytes, std::min(blockBytes, m_size - block * blockBytes));
        if (!data)
            return nullptr;
        // Eviction removes the block inserted first, whether or not it was used recently. Because
        // a deque keeps references valid on push_back and on erase at the front, pointers to the
        // other blocks stay valid.
        if (m_blocks.size() >= maxCachedBlocks)
            m_blocks.erase(m_blocks.begin());
        m_blocks.emplace_back(block, std::move(*data));
        return &m_blocks.back().second;
    }

    const FileSystem& m_fs;
    QString m_path;
    quint64 m_size;
    // It is mutable because read() is const but fills the cache. No lock guards it, and each
    // signingInformation call builds its own ExecutableFile.
    mutable std::deque<std::pair<quint64, QByteArray>> m_blocks;
};

class EmbeddedCodeSigning final : public CodeSigning {
public:
    bool satisfiesAnchorApple(const QString& path) const override
    {
        const auto information = signingInformation(path);
        // A signature without a platform identifier counts as zero, so it does not satisfy the
        // check.
        return information && information->platformIdentifier.value_or(0) != 0;
    }

    std::optional<SigningInformation> signingInformation(const QString& path) const override
    {
        const FileSystem& fs = Context::fileSystem();
        bool isDirectory = false;
        if (!fs.fileExists(path, &isDirectory))
            return std::nullopt;
        QString executable = path;
        // For a directory, the main executable named in its Info.plist is read instead; a
        // directory without one has no signing information.
        if (isDirectory) {
            const auto bundleExecutable = bundleExecutablePath(path);
            if (!bundleExecutable)
                return std::nullopt;
            executable = *bundleExecutable;
        }
        const Result<FileStatus> file = fs.status(executable);
        // The size from this status bounds every read that ExecutableFile serves.
        if (!file || file->type != FileType::regular)
            return std::nullopt;
        const auto signature = readEmbeddedSignature(ExecutableFile(fs, executable, quint64(file->size)));
        if (!signature)
            return std::nullopt;
        SigningInformation information;
        information.platformIdentifier = signature->platformIdentifier;
        information.identifier = signature->identifier;
        information.teamIdentifier = signature->teamIdentifier;
        if (signature->entitlements) {
            // An entitlements blob that fails to parse or is not a dictionary leaves entitlements
            // absent, while the rest of the information is still returned.
            if (const auto parsed = parsePropertyList(*signature->entitlements))
                information.entitlements = asDictionary(*parsed);
        }
        return information;
    }
};

} // namespace

std::shared_ptr<CodeSigning> makeEmbeddedCodeSigning()
{
    return std::make_shared<EmbeddedCodeSigning>();
}

} // namespace sw
