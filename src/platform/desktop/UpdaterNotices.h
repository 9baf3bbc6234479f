#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace sw {

// How an update check ended.
struct UpdateCheckResult {
    enum class Outcome { newerVersion, upToDate, failed };

    Outcome outcome = Outcome::failed;
    // The program's own version, as people read it.
    QString currentVersion;
    // newerVersion: the newest version the feed names, as people read it.
    QString newestVersion;
    // newerVersion: its release page; empty unless it is an https address.
    QUrl releasePage;
    // failed: why, in a sentence for the user.
    QString failure;
};

// Tells the user how an update check ended. Main thread only.
class UpdaterNotices {
public:
    virtual ~UpdaterNotices() = default;
    virtual void show(const UpdateCheckResult& result) = 0;
};

// Notices in a window of their own that does not block the application (one at a time: a new
// notice replaces the one still open). A newer version's notice has a button that opens its
// release page through the context's workspace.
std::shared_ptr<UpdaterNotices> makeMessageBoxNotices();

} // namespace sw
