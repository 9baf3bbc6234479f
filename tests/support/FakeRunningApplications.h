#pragma once

// Stand-ins for the running applications: a scripted list whose applications answer the requests
// to quit as a test says, and real application processes started from bundles of a test tree.

#include "platform/RunningApplications.h"

#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace sw::test {

class MacTree;

// A list of running applications that a test fills; the applications end as their script says,
// on the clock of the context in force (Context::clock()). Records every request. Thread-safe.
class FakeRunningApplications final : public RunningApplications {
public:
    // How an application answers one kind of request.
    enum class Answer { quits, ignores };

    struct Application {
        // The logical path of its bundle; absent for a process without one.
        std::optional<QString> bundlePath;
        std::optional<QString> bundleIdentifier;
        Answer whenAsked = Answer::quits;
        Answer whenForced = Answer::quits;
        // How long after a request it obeys the application takes to end.
        std::chrono::milliseconds quitDelay{0};
        // When asked to quit, it leaves the running list at once while its record never reports
        // it as ended.
        bool leavesListWhenAsked = false;
    };

    // A request the fake received.
    struct Request {
        qint32 processIdentifier = 0;
        bool forced = false;
        bool operator==(const Request&) const = default;
    };

    // Starts `application` and returns its process identifier (1000, 1001, ...).
    qint32 launch(Application application);
    // Every request so far, in order.
    std::vector<Request> requests() const;

    std::vector<RunningApplication> runningApplications() const override;
    std::vector<RunningApplication> applicationsWithBundleIdentifier(const QString& bundleIdentifier) const override;
    bool isTerminated(const RunningApplication& application) const override;
    void terminate(const RunningApplication& application) const override;
    void forceTerminate(const RunningApplication& application) const override;

private:
    struct Entry {
        qint32 pid = 0;
        Application script;
        std::optional<std::chrono::steady_clock::time_point> endsAt;
        bool listed = true;
    };

    bool hasEnded(const Entry& entry) const;
    RunningApplication recordOf(const Entry& entry) const;
    void request(const RunningApplication& application, bool forced) const;

    mutable std::mutex m_lock;
    mutable std::vector<Entry> m_entries;
    mutable std::vector<Request> m_requests;
};

// The environment variable that turns a copy of the test program into an application process:
// "quits" ends on SIGTERM, "ignores" ignores SIGTERM. The test program that uses
// ApplicationProcess must link the entry point that reads it (tests/cleaning/ApplicationProcessChild.cpp).
inline constexpr const char* applicationProcessVariable = "SWEEPWRIGHT_TEST_APPLICATION";

// A real application process: a copy of the running test program placed as the executable of a
// bundle in a test tree and started from there, so /proc shows it inside the bundle. It waits
// until it is signalled. Killed and reaped when the object goes away; until then an ended process
// stays a zombie.
class ApplicationProcess {
public:
    enum class OnQuitRequest { quits, ignores };

    // Makes the bundle at the logical `bundlePath` of `tree` (Info.plist with `bundleIdentifier`)
    // and starts its executable. started() tells whether that worked.
    ApplicationProcess(const MacTree& tree, const QString& bundlePath, const QString& bundleIdentifier,
                       OnQuitRequest onQuitRequest);
    ~ApplicationProcess();
    ApplicationProcess(const ApplicationProcess&) = delete;
    ApplicationProcess& operator=(const ApplicationProcess&) = delete;

    bool started() const { return m_pid > 0 && m_error.isEmpty(); }
    // Why it did not start.
    const QString& error() const { return m_error; }
    qint32 pid() const { return m_pid; }
    // Whether the process has ended (gone or a zombie), waiting a while for a signal just sent.
    bool hasEnded() const;

private:
    qint32 m_pid = -1;
    QString m_error;
};

} // namespace sw::test
