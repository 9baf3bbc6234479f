#pragma once

#include "ownership/NameSets.h"
#include "platform/ApplicationRegistry.h"

#include <QHash>

#include <optional>

namespace sw {

// The registry of applications by bundle identifier on a system that has none: an index of the
// bundles found in the application folders, in the home folder (outside ~/Library and ~/.Trash)
// and in Xcode's build products, rebuilt when 15 s old. Identifiers match whatever their letter
// case. Thread-safe.
class DiscoveredApplicationRegistry final : public ApplicationRegistry {
public:
    std::optional<QString> urlForApplication(const QString& bundleIdentifier) const override;
    // Builds the index unless a fresh one is there.
    void prepare() const override;

private:
    using Index = QHash<QString, QString>; // lower-cased identifier -> bundle path
    static Index buildIndex();

    mutable CachedValue<Index> m_index;
};

} // namespace sw
