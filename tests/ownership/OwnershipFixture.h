#pragma once

#include "platform/ApplicationRegistry.h"
#include "platform/CodeSigning.h"
#include "support/MacTree.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace sw::test {

// Code signing answered from a table keyed by bundle path.
class FakeCodeSigning final : public CodeSigning {
public:
    QHash<QString, SigningInformation> byPath;

    bool satisfiesAnchorApple(const QString& path) const override
    {
        const auto found = byPath.constFind(path);
        return found != byPath.constEnd() && found->platformIdentifier.value_or(0) != 0;
    }
    std::optional<SigningInformation> signingInformation(const QString& path) const override
    {
        const auto found = byPath.constFind(path);
        if (found == byPath.constEnd())
            return std::nullopt;
        return *found;
    }
};

// A registry that knows a fixed table and records every question, in order.
class RecordingRegistry final : public ApplicationRegistry {
public:
    QHash<QString, QString> known;

    std::optional<QString> urlForApplication(const QString& bundleIdentifier) const override
    {
        std::lock_guard guard(m_lock);
        m_asked.append(bundleIdentifier);
        const auto found = known.constFind(bundleIdentifier);
        if (found == known.constEnd())
            return std::nullopt;
        return *found;
    }
    QStringList asked() const
    {
        std::lock_guard guard(m_lock);
        return m_asked;
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_asked.clear();
    }

private:
    mutable std::mutex m_lock;
    mutable QStringList m_asked;
};

// A dictionary from literal keys, for Info.plist and launchd fixtures.
inline QVariantMap plistDictionary(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [key, value] : values)
        map.insert(QString::fromUtf8(key), value);
    return map;
}

} // namespace sw::test
