/*
 * Runs update checks against a feed: a coarse timer ticks once started and a check begins when the
 * stored last-check time is older than the interval, while the user can ask for one at any time.
 * The on/off setting and last-check time live in QSettings. Only one check runs at a time; its
 * fetch goes through UpdaterFeedRequest, its answer is read by UpdaterAppcast and compared with
 * the current version, and the result goes to the notices. startUpdater() must come first for
 * automatic checks to happen.
 */
#include "platform/desktop/UpdaterFeedChecker.h"

#include "platform/desktop/UpdaterAppcast.h"
#include "platform/desktop/UpdaterFeedRequest.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QSslConfiguration>

#ifndef SWEEPWRIGHT_UPDATE_FEED_URL
// Used only when the build defines no feed address of its own.
#define SWEEPWRIGHT_UPDATE_FEED_URL "https://kestrelhollows.dev/sweepwright/appcast.xml"
#endif
#ifndef SWEEPWRIGHT_VERSION
// Used only when the build defines no version, so any feed version with a nonzero component counts
// as newer.
#define SWEEPWRIGHT_VERSION "0.0.0"
#endif

namespace sw {

// Defaults are filled in here so that the clock and the notices are never null later; the timer is
// only set up, and starts in applySchedule().
UpdaterFeedChecker::UpdaterFeedChecker(UpdaterFeedOptions options, QObject* parent)
    : Updater(parent), m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_options.notices)
        m_options.notices = makeMessageBoxNotices();
    m_scheduleTimer.setInterval(m_options.scheduleTick);
    m_scheduleTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &UpdaterFeedChecker::checkIfDue);
}

UpdaterFeedChecker::~UpdaterFeedChecker()
{
    // A fetch still running ends here, before the members its completion would use.
    delete m_network;
}

QUrl defaultUpdateFeedUrl()
{
    return QUrl(QStringLiteral(SWEEPWRIGHT_UPDATE_FEED_URL));
}

QVersionNumber programVersion()
{
    return QVersionNumber::fromString(QStringLiteral(SWEEPWRIGHT_VERSION));
}

// Later calls return at once, so the timer is started at most once here.
void UpdaterFeedChecker::startUpdater()
{
    if (m_started)
        return;
    m_started = true;
    applySchedule();
}

void UpdaterFeedChecker::checkForUpdates()
{
    if (m_running) {
        // The automatic check already on its way now answers the user too.
        m_running->userInitiated = true;
        return;
    }
    beginCheck(true);
}

bool UpdaterFeedChecker::automaticallyChecksForUpdates() const
{
    // With nothing stored, automatic checks count as on.
    return QSettings().value(automaticChecksKey, true).toBool();
}

void UpdaterFeedChecker::setAutomaticallyChecksForUpdates(bool on)
{
    // Comparing with the stored value first means the signal and rescheduling happen only on a
    // real change.
    if (on == automaticallyChecksForUpdates())
        return;
    QSettings().setValue(automaticChecksKey, on);
    emit automaticallyChecksForUpdatesChanged(on);
    applySchedule();
}

void UpdaterFeedChecker::applySchedule()
{
    if (!m_started || !automaticallyChecksForUpdates()) {
        m_scheduleTimer.stop();
        return;
    }
    if (!m_scheduleTimer.isActive())
        m_scheduleTimer.start();
    // Checking at once, not only on the next tick, lets a check already overdue at start-up run
    // without waiting a full tick.
    checkIfDue();
}

void UpdaterFeedChecker::checkIfDue()
{
    // The timer keeps ticking during a check; m_running keeps ticks from starting a second one.
    if (!m_started || m_running || !automaticallyChecksForUpdates())
        return;
    if (isCheckDue())
        beginCheck(false);
}

bool UpdaterFeedChecker::isCheckDue() const
{
    // A missing or unreadable stored time makes a check due.
    const QDateTime last = QDateTime::fromString(QSettings().value(lastCheckTimeKey).toString(), Qt::ISODate);
    if (!last.isValid())
        return true;
    const QDateTime current = now();
    // A last check "in the future" means the clock was set back: do not wait for it to catch up.
    if (last > current)
        return true;
    // With an interval of 86400 s, a last check at 10:00 becomes due at 10:00 the next day, since
    // 86400 >= 86400.
    return last.secsTo(current) >= qint64(m_options.checkInterval.count());
}

void UpdaterFeedChecker::beginCheck(bool userInitiated)
{
    m_running = RunningCheck{userInitiated};
    // The time is stored when the check begins, not when it succeeds, so a failing feed is retried
    // only after a full interval, not on every tick.
    QSettings().setValue(lastCheckTimeKey, now().toUTC().toString(Qt::ISODate));
    emit canCheckForUpdatesChanged(false);

    // The network manager is made on the first check and reused by later ones.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Extra CA certificates are added to the system's defaults, not put in their place.
    if (!m_options.extraCaCertificates.isEmpty())
        tls.addCaCertificates(m_options.extraCaCertificates);
    UpdaterFeedRequest::Options request;
    request.url = m_options.feedUrl;
    request.tls = tls;
    request.transferTimeout = m_options.transferTimeout;
    request.userAgent = "Sweepwright/" + m_options.currentVersion.toString().toUtf8();
    UpdaterFeedRequest::start(*m_network, request, [this](const std::optional<QByteArray>& feed, const QString& failure) {
        endCheck(feed, failure);
    });
}

void UpdaterFeedChecker::endCheck(const std::optional<QByteArray>& feed, const QString& failure)
{
    // The user flag is read before m_running is cleared, because the flag lives in it.
    const bool userInitiated = m_running && m_running->userInitiated;
    m_running.reset();
    const UpdateCheckResult result = resultOf(feed, failure);
    emit canCheckForUpdatesChanged(true);
    // Automatic checks stay silent unless a newer version is found; a check the user asked for
    // always shows its result, failures included.
    if (userInitiated || result.outcome == UpdateCheckResult::Outcome::newerVersion)
        m_options.notices->show(result);
}

UpdateCheckResult UpdaterFeedChecker::resultOf(const std::optional<QByteArray>& feed, const QString& failure) const
{
    UpdateCheckResult result;
    result.currentVersion = m_options.currentVersion.toString();
    if (!feed) {
        result.failure = failure;
        return result;
    }
    // The feed's own failure sentence is written straight into the result when the feed cannot be
    // read.
    const std::optional<UpdaterAppcast::Item> newest = UpdaterAppcast::newestItem(*feed, result.failure);
    if (!newest)
        return result;
    // An equal version counts as up to date: a feed at 1.2 against a current 1.2.0 normalizes to a
    // tie.
    if (QVersionNumber::compare(newest->version.normalized(), m_options.currentVersion.normalized()) <= 0) {
        result.outcome = UpdateCheckResult::Outcome::upToDate;
        return result;
    }
    result.outcome = UpdateCheckResult::Outcome::newerVersion;
    result.newestVersion = newest->displayVersion;
    // A release page that is not an https address is left out of the result, so the notice gets no
    // page for it.
    if (UpdaterFeedRequest::isHttpsAddress(newest->releasePage))
        result.releasePage = newest->releasePage;
    return result;
}

QDateTime UpdaterFeedChecker::now() const
{
    // Goes through the options' clock, the system UTC time unless another was given.
    return m_options.now();
}

} // namespace sw
