#pragma once

#include "platform/desktop/Updater.h"
#include "platform/desktop/UpdaterNotices.h"

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace sw {

// The update feed of the build (SWEEPWRIGHT_UPDATE_FEED_URL) and the program's own version (the
// build's project version).
QUrl defaultUpdateFeedUrl();
QVersionNumber programVersion();

// How an UpdaterFeedChecker is set up.
struct UpdaterFeedOptions {
    // The update feed; the build setting SWEEPWRIGHT_UPDATE_FEED_URL unless a test sets another.
    QUrl feedUrl = defaultUpdateFeedUrl();
    // The program's own version; the build's project version.
    QVersionNumber currentVersion = programVersion();
    // Certificates to trust besides the system's (tests: their own feed's).
    QList<QSslCertificate> extraCaCertificates;
    // How long after the last check the next automatic one is due.
    std::chrono::seconds checkInterval = std::chrono::hours(24);
    // How often the schedule is looked at while automatic checks are on. The wall clock decides
    // whether a check is due, so a machine that slept or a clock that moved is caught up with.
    std::chrono::milliseconds scheduleTick = std::chrono::hours(1);
    // How long a fetch may go without data moving.
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);
    // The wall clock; the current UTC time unless a test sets another.
    std::function<QDateTime()> now;
    // Where the results are shown; message boxes unless a test sets another.
    std::shared_ptr<UpdaterNotices> notices;
};

// The updater of this program: it reads the update feed (see UpdaterAppcast) over HTTPS,
// compares the highest version there with the program's own and tells the user. It never
// downloads, installs or runs anything: packages are updated by the system's package manager.
//
// A check the user asked for always shows its result: a newer version (with its release page when
// that is an https address), up to date, or failed and why (a failed check is never shown as up
// to date). Automatic checks, while they are on and once the updater has started, run when one is
// due (none made yet, or the last one at least `checkInterval` ago) and speak only of a newer
// version. A check can start whenever none runs (also before start). Main thread only.
class UpdaterFeedChecker final : public Updater {
    Q_OBJECT
public:
    // The updater's own keys in the application's settings.
    // Boolean, true when absent: whether automatic checks are on.
    static inline const QString automaticChecksKey = QStringLiteral("SUEnableAutomaticChecks");
    // When the last check started (ISO 8601, UTC); absent before the first.
    static inline const QString lastCheckTimeKey = QStringLiteral("SULastCheckTime");

    explicit UpdaterFeedChecker(UpdaterFeedOptions options = {}, QObject* parent = nullptr);
    ~UpdaterFeedChecker() override;

    void startUpdater() override;
    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool canCheckForUpdates() const override { return !m_running; }

    bool hasStarted() const { return m_started; }

private:
    struct RunningCheck {
        bool userInitiated = false;
    };

    void applySchedule();
    void checkIfDue();
    bool isCheckDue() const;
    void beginCheck(bool userInitiated);
    void endCheck(const std::optional<QByteArray>& feed, const QString& failure);
    UpdateCheckResult resultOf(const std::optional<QByteArray>& feed, const QString& failure) const;
    QDateTime now() const;

    UpdaterFeedOptions m_options;
    QNetworkAccessManager* m_network = nullptr;
    QTimer m_scheduleTimer;
    bool m_started = false;
    std::optional<RunningCheck> m_running;
};

} // namespace sw
