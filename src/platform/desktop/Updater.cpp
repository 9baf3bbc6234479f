#include "platform/desktop/Updater.h"

namespace sw {

QMetaObject::Connection Updater::observeCanCheckForUpdates(QObject* context, const std::function<void(bool)>& handler)
{
    // Connected before the value is read, so that no change falls between the two.
    QMetaObject::Connection connection = connect(this, &Updater::canCheckForUpdatesChanged, context, handler);
    handler(canCheckForUpdates());
    return connection;
}

QMetaObject::Connection Updater::observeAutomaticallyChecksForUpdates(QObject* context, const std::function<void(bool)>& handler)
{
    QMetaObject::Connection connection = connect(this, &Updater::automaticallyChecksForUpdatesChanged, context, handler);
    handler(automaticallyChecksForUpdates());
    return connection;
}

} // namespace sw
