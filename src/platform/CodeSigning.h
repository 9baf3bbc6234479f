#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace sw {

// What a code signature says about a bundle.
struct SigningInformation {
    // Non-zero when the code is part of the operating system.
    std::optional<qint64> platformIdentifier;
    std::optional<QString> identifier;
    std::optional<QString> teamIdentifier;
    std::optional<QVariantMap> entitlements;
};

// The code-signing services the program consults. Thread-safe.
class CodeSigning {
public:
    virtual ~CodeSigning() = default;
    // Whether the code at `path` is signed by the maker of the operating system. Any failure is false.
    virtual bool satisfiesAnchorApple(const QString& path) const = 0;
    // The signing information of the code at `path`, absent when there is none or it cannot be read.
    virtual std::optional<SigningInformation> signingInformation(const QString& path) const = 0;
};

// Reads the signature embedded in the main executable of a bundle (or in the file at the path
// itself when it is not a bundle). Certificate chains are not verified on this platform: "signed
// by the system's maker" means a signature with a non-zero platform identifier.
std::shared_ptr<CodeSigning> makeEmbeddedCodeSigning();

} // namespace sw
