/*
 * Stands in for the platform workspace in tests: each request is appended to its own list under
 * one mutex, and each getter returns a copy taken under the same lock, so requests made from other
 * threads can be checked.
 */
#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <mutex>

namespace sw::test {

// A workspace that records every request and opens nothing.
class RecordingWorkspace final : public Workspace {
public:
    void openSettingsPane(const QUrl& url) const override
    {
        std::lock_guard guard(m_lock);
        m_settingsPanes.append(url);
    }
    void openUrl(const QUrl& url) const override
    {
        std::lock_guard guard(m_lock);
        m_urls.append(url);
    }
    void revealFiles(const QStringList& hostPaths) const override
    {
        std::lock_guard guard(m_lock);
        m_reveals.append(hostPaths);
    }

    QList<QUrl> settingsPanes() const { std::lock_guard guard(m_lock); return m_settingsPanes; }
    QList<QUrl> urls() const { std::lock_guard guard(m_lock); return m_urls; }
    // One list of host paths per reveal request.
    QList<QStringList> reveals() const { std::lock_guard guard(m_lock); return m_reveals; }

private:
    // The overrides are const, so the lock and the lists they append to must be mutable.
    mutable std::mutex m_lock;
    mutable QList<QUrl> m_settingsPanes;
    mutable QList<QUrl> m_urls;
    mutable QList<QStringList> m_reveals;
};

} // namespace sw::test
