#include "platform/CodeSigning.h"

#include "platform/BundleInfo.h"
#include "platform/Context.h"
#include "platform/MachOSignature.h"
#include "platform/PropertyList.h"

namespace sw {

namespace {

// Executables larger than this are not read for their signature.
constexpr qint64 maxExecutableBytes = 512LL * 1024 * 1024;

class EmbeddedCodeSigning final : public CodeSigning {
public:
    bool satisfiesAnchorApple(const QString& path) const override
    {
        const auto information = signingInformation(path);
        return information && information->platformIdentifier.value_or(0) != 0;
    }

    std::optional<SigningInformation> signingInformation(const QString& path) const override
    {
        const FileSystem& fs = Context::fileSystem();
        bool isDirectory = false;
        if (!fs.fileExists(path, &isDirectory))
            return std::nullopt;
        QString executable = path;
        if (isDirectory) {
            const auto bundleExecutable = bundleExecutablePath(path);
            if (!bundleExecutable)
                return std::nullopt;
            executable = *bundleExecutable;
        }
        const Result<QByteArray> bytes = fs.readFile(executable, maxExecutableBytes);
        if (!bytes)
            return std::nullopt;
        const auto signature = readEmbeddedSignature(*bytes);
        if (!signature)
            return std::nullopt;
        SigningInformation information;
        information.platformIdentifier = signature->platformIdentifier;
        information.identifier = signature->identifier;
        information.teamIdentifier = signature->teamIdentifier;
        if (signature->entitlements) {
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
