#pragma once

#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <mutex>
#include <optional>

namespace sw {

// The desktop's workspace: web pages and folders open through QDesktopServices; files are shown
// selected through the file manager's org.freedesktop.FileManager1 interface on the session bus,
// else their folder opens; settings panes, which Linux lacks, are recorded and logged only.
// Main thread only.
class DesktopWorkspace final : public Workspace {
public:
    // Opens a URL on the desktop; answers whether it could.
    using UrlOpener = std::function<bool(const QUrl&)>;

    static const QString fileManagerService;
    static const QString fileManagerPath;
    static const QString fileManagerInterface;

    // `bus`: where the file manager is asked (the session bus when absent); `opener`: how URLs
    // open (QDesktopServices::openUrl when empty).
    explicit DesktopWorkspace(std::optional<QDBusConnection> bus = std::nullopt, UrlOpener opener = {});

    void openSettingsPane(const QUrl& url) const override;
    void openUrl(const QUrl& url) const override;
    // Asks the file manager, without waiting, to show the paths selected (ShowItems); when the
    // bus is not there or the call fails, opens the folder of the first path instead.
    void revealFiles(const QStringList& hostPaths) const override;

    // The settings panes asked for so far, in order.
    QList<QUrl> settingsPaneRequests() const;

private:
    QDBusConnection m_bus;
    UrlOpener m_opener;
    mutable std::mutex m_lock;
    mutable QList<QUrl> m_settingsPaneRequests;
};

} // namespace sw
