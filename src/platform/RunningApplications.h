#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace sw {

// One running application: a process whose executable lies inside an application bundle.
struct RunningApplication {
    qint32 processIdentifier = 0;
    // When the process started (clock ticks since boot). Tells it apart from a later process that
    // reuses its identifier.
    quint64 startTime = 0;
    // The logical path of the innermost "*.app" bundle that holds its executable; absent when the
    // executable lies in no bundle of the file-system view.
    std::optional<QString> bundlePath;

    bool operator==(const RunningApplication&) const = default;
};

// The system's list of running applications, and the requests to quit them. Thread-safe; nothing
// is cached, so every call sees the processes of that moment.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    // Every running application, in the order of their process identifiers. Processes that have
    // ended (zombies included) are not listed.
    virtual std::vector<RunningApplication> runningApplications() const = 0;

    // The running applications whose bundle's identifier ("CFBundleIdentifier") is
    // `bundleIdentifier`, compared in any letter case.
    virtual std::vector<RunningApplication> applicationsWithBundleIdentifier(const QString& bundleIdentifier) const = 0;

    // Whether the process of `application` has ended: it is gone, it is a zombie waiting for its
    // parent, or its identifier now belongs to another process.
    virtual bool isTerminated(const RunningApplication& application) const = 0;

    // Asks the application to quit (SIGTERM). It may ignore the request; nothing is reported.
    virtual void terminate(const RunningApplication& application) const = 0;

    // Forces the application to quit (SIGKILL). Nothing is reported.
    virtual void forceTerminate(const RunningApplication& application) const = 0;
};

// The running applications of this machine, read from /proc: a process belongs to the bundle that
// holds its executable, seen through the file-system view of the context in force (processes whose
// executable lies outside the view's root are not applications of it). A process is only ever
// signalled while it is still the process that was listed, and never this process itself.
std::shared_ptr<RunningApplications> makeProcessTableRunningApplications();

} // namespace sw
