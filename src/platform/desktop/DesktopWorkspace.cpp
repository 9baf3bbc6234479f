/*
 * Carries out the workspace requests on a Linux desktop. revealFiles() sends an asynchronous
 * ShowItems call on the D-Bus connection and falls back to the opener, which opens the first
 * path's folder, when the bus is down or the call fails. Settings-pane requests are only recorded,
 * under a mutex, and logged.
 */
#include "platform/desktop/DesktopWorkspace.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDesktopServices>

#include <utility>

namespace sw {

const QString DesktopWorkspace::fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString DesktopWorkspace::fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString DesktopWorkspace::fileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");

namespace {

// The folder that holds `hostPath`, as a URL.
QUrl enclosingFolderUrl(const QString& hostPath)
{
    return QUrl::fromLocalFile(deletingLastPathComponent(hostPath));
}

} // namespace

// An empty opener is replaced by QDesktopServices::openUrl, and an absent bus by the session bus.
DesktopWorkspace::DesktopWorkspace(std::optional<QDBusConnection> bus, UrlOpener opener)
    : m_bus(bus ? *bus : QDBusConnection::sessionBus()),
      m_opener(opener ? std::move(opener) : UrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{
}

void DesktopWorkspace::openSettingsPane(const QUrl& url) const
{
    {
        std::lock_guard guard(m_lock);
        m_settingsPaneRequests.append(url);
    }
    qInfo().noquote() << "No system settings pane on this desktop for" << url.toString();
}

void DesktopWorkspace::openUrl(const QUrl& url) const
{
    if (!m_opener(url))
        qWarning().noquote() << "Could not open" << url.toString();
}

void DesktopWorkspace::revealFiles(const QStringList& hostPaths) const
{
    if (hostPaths.isEmpty())
        return;
    // The fallback only ever shows the folder of the first path, even when the paths lie in
    // several folders.
    const QUrl fallback = enclosingFolderUrl(hostPaths.first());
    if (!m_bus.isConnected()) {
        m_opener(fallback);
        return;
    }
    QStringList uris;
    for (const QString& path : hostPaths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    QDBusMessage message =
        QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerInterface, QStringLiteral("ShowItems"));
    // ShowItems takes the list of URIs and a startup-id string, which is left empty here.
    message << uris << QString();
    // The watcher is parented to the application rather than to this object, and the callback
    // captures a copy of the opener instead of this, so the reply can still be handled safely if
    // the workspace has already been destroyed.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [opener = m_opener, fallback](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             qInfo().noquote() << "File manager unavailable:" << finished->error().message();
                             opener(fallback);
                         }
                         // The watcher is freed whether the call succeeded or failed.
                         finished->deleteLater();
                     });
}

QList<QUrl> DesktopWorkspace::settingsPaneRequests() const
{
    std::lock_guard guard(m_lock);
    return m_settingsPaneRequests;
}

} // namespace sw
