#pragma once

#include "platform/desktop/Updater.h"

#include <QMetaObject>
#include <QObject>

#include <memory>

namespace sw {

// The program's one wrapper around its updater: starts it at most once per process (at an
// ordinary launch, at a promotion, or when the user first asks for a check), starts a check when
// the user asks for one, and mirrors two of the updater's values for the windows: whether a check
// can start now (both "Check for Updates…" controls) and whether the updater checks on its own
// (the settings switch, both ways). Every value the updater reports reaches this object queued
// on its thread, the initial ones too, so until the first turn of the event loop
// canCheckForUpdates() is false. Keeps nothing on disk: the updater keeps its own settings.
// Main thread only.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    // Over `controller`, an updater that has not been started.
    explicit AppUpdater(std::unique_ptr<Updater> controller, QObject* parent = nullptr);
    ~AppUpdater() override;

    // The instance for the services in force (one per process in a normal run), made on first use
    // on the main thread over an updater from the factory (setUpdaterFactory()).
    static AppUpdater& shared();

    // What the updaters of shared instances made from now on come from; an empty factory restores
    // the default, the feed checker of the build's settings. For tests and start-up.
    static void setUpdaterFactory(UpdaterFactory factory);

    // Whether a check can start now, as last reported by the updater (false until then).
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

    // Whether the updater checks on its own schedule. Writing stores the value, then hands it to
    // the updater when the updater's own differs (syncAutomaticChecks()).
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    void setAutomaticallyChecksForUpdates(bool on);

    bool hasStarted() const { return m_hasStarted; }

    // Starts the updater unless it was started before.
    void start();
    // start(), then asks the updater for a check the user asked for; the updater shows its result.
    void checkForUpdates();
    // Hands automaticallyChecksForUpdates() to the updater when the updater's own value differs.
    void syncAutomaticChecks();

signals:
    // Emitted for every value the updater reports, also an unchanged one.
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);

private:
    void receiveCanCheckForUpdates(bool canCheck);
    void receiveAutomaticallyChecksForUpdates(bool on);

    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = true;
    std::unique_ptr<Updater> m_controller;
    bool m_hasStarted = false;
    QMetaObject::Connection m_canCheckObservation;
    QMetaObject::Connection m_autoCheckObservation;
};

} // namespace sw
