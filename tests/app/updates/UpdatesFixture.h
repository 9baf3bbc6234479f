#pragma once

// What the update checker's tests share: the feed's certificate, appcast documents, notices that
// are recorded instead of shown, and a fixture that sets the checker up against a loopback feed.

#include "LoopbackFeedServer.h"

#include "platform/desktop/UpdaterFeedChecker.h"
#include "platform/desktop/UpdaterNotices.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Texts in failure messages as text, not as bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sw {

inline void PrintTo(UpdateCheckResult::Outcome outcome, std::ostream* out)
{
    switch (outcome) {
    case UpdateCheckResult::Outcome::newerVersion: *out << "newerVersion"; break;
    case UpdateCheckResult::Outcome::upToDate: *out << "upToDate"; break;
    case UpdateCheckResult::Outcome::failed: *out << "failed"; break;
    }
}

} // namespace sw

namespace sw::test {

// One certificate for the whole run: making one takes a moment.
inline const TestCertificate& feedCertificate()
{
    static const TestCertificate certificate = TestCertificate::make();
    return certificate;
}

// An appcast holding `items`; `channelExtra` goes into the channel before them.
inline QByteArray appcast(const QByteArrayList& items, const QByteArray& channelExtra = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Sweepwright</title>"
         + channelExtra + items.join() + "</channel></rss>\n";
}

// An item with its version in a <sparkle:version> element and, when given, a <link>.
inline QByteArray item(const QByteArray& version, const QByteArray& link = {})
{
    QByteArray text = "<item><title>Sweepwright " + version + "</title><sparkle:version>" + version + "</sparkle:version>";
    if (!link.isEmpty())
        text += "<link>" + link + "</link>";
    return text + "</item>";
}

class RecordingNotices final : public UpdaterNotices {
public:
    void show(const UpdateCheckResult& result) override { shown.append(result); }
    QList<UpdateCheckResult> shown;
};

class UpdatesTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingNotices> notices = std::make_shared<RecordingNotices>();
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

    void SetUp() override { clearUpdaterKeys(); }
    void TearDown() override { clearUpdaterKeys(); }

    static void clearUpdaterKeys()
    {
        QSettings().remove(UpdaterFeedChecker::automaticChecksKey);
        QSettings().remove(UpdaterFeedChecker::lastCheckTimeKey);
    }

    // The checker of version 0.1.0 reading `feed`, trusting the test's certificate, on the test's
    // clock, its notices recorded.
    UpdaterFeedOptions optionsFor(const QUrl& feed)
    {
        UpdaterFeedOptions options;
        options.feedUrl = feed;
        options.currentVersion = QVersionNumber(0, 1, 0);
        options.extraCaCertificates = {feedCertificate().certificate};
        options.now = [this] { return now; };
        options.notices = notices;
        return options;
    }

    // A check the user asked for, waited for to its end: what it showed.
    UpdateCheckResult checkOnce(UpdaterFeedChecker& checker)
    {
        const qsizetype before = notices->shown.size();
        checker.checkForUpdates();
        EXPECT_FALSE(checker.canCheckForUpdates());
        EXPECT_TRUE(QTest::qWaitFor([&] { return checker.canCheckForUpdates(); }, 30000));
        if (notices->shown.size() != before + 1) {
            ADD_FAILURE() << "one notice expected";
            return {};
        }
        return notices->shown.last();
    }
};

} // namespace sw::test
