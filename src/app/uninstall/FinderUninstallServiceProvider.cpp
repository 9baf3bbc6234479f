/*
 * Reads the file selection out of a service message and hands it to the uninstall coordinator
 * through queued calls, so the message returns before any uninstall work starts. install()
 * registers a handler on the single-instance server that keeps only messages named serviceName and
 * routes them to uninstallApplications(), which passes the pasteboard to
 * handleServicePasteboard(). That reads the URLs with readServiceFileURLs(). A non-empty selection
 * goes to the coordinator's handleServiceRequest(). An empty one fills the error text and may end
 * a process launched only for the service. Both paths first mark on the coordinator that a request
 * arrived.
 */
#include "app/uninstall/FinderUninstallServiceProvider.h"

#include "app/delegate/AppDelegate.h"
#include "app/uninstall/BackgroundUninstallCoordinator.h"
#include "platform/Paths.h"
#include "platform/desktop/Shell.h"
#include "platform/desktop/SingleInstanceServer.h"

#include <QMetaObject>
#include <QPointer>

namespace sw {

const QString FinderUninstallServiceProvider::serviceName = QStringLiteral("uninstallApplications");

namespace {

// The path is resolved through standardizePath before it becomes a local-file URL, so every URL
// handed on has the form standardizePath gives.
QUrl standardizedFileURL(const QString& path)
{
    return QUrl::fromLocalFile(standardizePath(path));
}

} // namespace

FinderUninstallServiceProvider::FinderUninstallServiceProvider(BackgroundUninstallCoordinator& coordinator,
                                                               QObject* parent)
    : QObject(parent), m_coordinator(coordinator)
{
}

FinderUninstallServiceProvider::FinderUninstallServiceProvider(QObject* parent)
    : FinderUninstallServiceProvider(BackgroundUninstallCoordinator::shared(), parent)
{
}

void FinderUninstallServiceProvider::uninstallApplications(const Pasteboard& pasteboard, const QString& userData,
                                                           QString* error)
{
    Q_UNUSED(userData);
    handleServicePasteboard(pasteboard, error);
}

QList<QUrl> FinderUninstallServiceProvider::readServiceFileURLs(const Pasteboard& pasteboard)
{
    QList<QUrl> urls;
    const QList<QUrl> fileURLs = pasteboard.readFileURLs();
    // The pasteboard's file URLs win whenever there are any; the filenames property list is read
    // only as a fallback.
    if (!fileURLs.isEmpty()) {
        for (const QUrl& url : fileURLs)
            urls.append(standardizedFileURL(url.toLocalFile()));
        return urls;
    }
    const std::optional<QVariant> list = pasteboard.propertyList(Pasteboard::filenamesType);
    // A missing property, or one that is not a list, yields no URLs.
    if (!list || list->typeId() != QMetaType::QVariantList)
        return urls;
    for (const QVariant& element : list->toList()) {
        // One non-text element discards the whole list, including paths already collected:
        // ["/A.app", 3] gives no URL rather than one.
        if (element.typeId() != QMetaType::QString)
            return {};
        urls.append(standardizedFileURL(element.toString()));
    }
    return urls;
}

void FinderUninstallServiceProvider::handleServicePasteboard(const Pasteboard& pasteboard, QString* error)
{
    const QList<QUrl> urls = readServiceFileURLs(pasteboard);
    // The queued lambdas capture this guarded pointer and not `this`, so they do not touch the
    // provider when they run.
    QPointer<BackgroundUninstallCoordinator> coordinator(&m_coordinator);
    if (!urls.isEmpty()) {
        // The request is handled in a later turn of the coordinator's event loop, after this
        // message has already returned.
        QMetaObject::invokeMethod(
            &m_coordinator,
            [coordinator, urls] {
                coordinator->setReceivedServiceRequest();
                coordinator->handleServiceRequest(urls);
            },
            Qt::QueuedConnection);
        return;
    }
    // The error text is written before returning, so the caller receives it; the queued step below
    // still runs afterwards.
    if (error)
        *error = tr("The selection is not an application bundle.");
    QMetaObject::invokeMethod(
        &m_coordinator,
        [coordinator] {
            coordinator->setReceivedServiceRequest();
            // Never in the middle of a background uninstall: its flow quits at its own end.
            if (AppDelegate::isInBackgroundServiceLaunch() && !coordinator->isBusy())
                Shell::instance().terminate();
        },
        Qt::QueuedConnection);
}

void FinderUninstallServiceProvider::install(SingleInstanceServer& server)
{
    QPointer<FinderUninstallServiceProvider> self(this);
    // The handler holds the provider weakly. A destroyed provider or a message with another name
    // yields nullopt; otherwise the result is the error text, which is empty when the selection
    // gave URLs.
    server.setServiceHandler([self](const ServiceMessage& message) -> std::optional<QString> {
        if (!self || message.name != serviceName)
            return std::nullopt;
        QString error;
        self->uninstallApplications(message.pasteboard, message.userData, &error);
        return error;
    });
}

} // namespace sw
