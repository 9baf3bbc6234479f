#pragma once

#include "platform/desktop/Pasteboard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace sw {

class BackgroundUninstallCoordinator;
class SingleInstanceServer;

// Receives the Finder service "uninstallApplications": turns the pasteboard into file URLs and
// hands them to the background uninstall coordinator, or reports an empty selection in the error
// slot. Every message marks that a service request arrived. It never waits for the uninstall:
// the follow-up runs in queued calls on the main thread, in the order the messages came.
// Main thread only.
class FinderUninstallServiceProvider : public QObject {
    Q_OBJECT
public:
    // The message name that the service's declaration names.
    static const QString serviceName;

    // `coordinator` must outlive the provider's queued work.
    explicit FinderUninstallServiceProvider(BackgroundUninstallCoordinator& coordinator, QObject* parent = nullptr);
    // With the shared coordinator.
    explicit FinderUninstallServiceProvider(QObject* parent = nullptr);

    // The service message: `userData` is ignored; `error` receives the error text, if any.
    void uninstallApplications(const Pasteboard& pasteboard, const QString& userData, QString* error);

    // The selection's file URLs, standardized, in pasteboard order: the pasteboard's file URLs,
    // else one per path of a non-empty list of texts under "NSFilenamesPboardType", else none.
    static QList<QUrl> readServiceFileURLs(const Pasteboard& pasteboard);

    // The body of the service message.
    void handleServicePasteboard(const Pasteboard& pasteboard, QString* error);

    // Makes this provider the receiver of the service messages that reach `server`; messages with
    // another name are refused there.
    void install(SingleInstanceServer& server);

private:
    BackgroundUninstallCoordinator& m_coordinator;
};

} // namespace sw
