#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

namespace sw {

// What the program asks of an application updater, by role:
//  1. make the updater, not yet started (UpdaterFactory; the program supplies no delegates);
//  2. the updater itself (this object: controller and updater are one here);
//  3. start it, once (startUpdater());
//  4. a check the user asked for (checkForUpdates());
//  5. read and write whether it checks on its own schedule (automaticallyChecksForUpdates());
//  6. observe, with the initial value and every new one, whether a check can start now and the
//     automatic-check setting (observe...(), backed by the two change signals).
// An implementation may change its values on any thread; observers that touch main-thread state
// hand the values over themselves.
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the updater: from now on it runs its automatic checks when they are on. Calls after
    // the first change nothing.
    virtual void startUpdater() = 0;

    // A check the user asked for: its result is always shown, whatever it is.
    virtual void checkForUpdates() = 0;

    // Whether the updater checks for updates on its own schedule; a write that changes the value
    // keeps it and signals it.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;

    // Whether a check can start now.
    virtual bool canCheckForUpdates() const = 0;

    // Calls `handler` with the value now, then with every new value until `context` is destroyed.
    // New values arrive on `context`'s thread, queued when they are signalled on another thread.
    QMetaObject::Connection observeCanCheckForUpdates(QObject* context, const std::function<void(bool)>& handler);
    QMetaObject::Connection observeAutomaticallyChecksForUpdates(QObject* context, const std::function<void(bool)>& handler);

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);
};

// Makes an updater that has not been started.
using UpdaterFactory = std::function<std::unique_ptr<Updater>()>;

} // namespace sw
