#pragma once

// What the main view model's tests share: waiting on the event loop, the flag sequence of a
// session, a scanner and a cleaner whose calls can be held, and a file system with a planted
// volume capacity.

#include "platform/Concurrency.h"
#include "platform/FileSystem.h"
#include "support/ForwardingFileSystem.h"
#include "support/Gate.h"
#include "window/CleanerPort.h"
#include "window/ContentViewModel.h"
#include "window/ScannerPort.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace sw::test {

// Runs the event loop until `condition` holds (or a generous bound passed); true when it held.
inline bool waitUntil(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 120000);
}

// Lets every work item end and delivers what they posted, deferred deletions included.
inline void drainWork()
{
    for (int round = 0; round < 3; ++round) {
        waitForWorkItems();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Whether the session has finished loading: loaded and no longer busy.
inline bool isSettled(const ScanModeSession& session)
{
    return session.hasLoaded() && !session.isBusy();
}

// The (isScanning, isLoadingDetails, hasLoaded) states a session went through, as the model's
// observers saw them: read at each change notification of the model, repeats left out.
class FlagRecorder {
public:
    using Flags = std::tuple<bool, bool, bool>;

    FlagRecorder(ContentViewModel& model, const ScanModeSession& session)
    {
        QObject::connect(&model, &ContentViewModel::changed, &m_context, [this, &session] {
            const Flags flags{session.isScanning(), session.isLoadingDetails(), session.hasLoaded()};
            if (m_states.empty() || m_states.back() != flags)
                m_states.push_back(flags);
        });
    }

    // The states as "scan/load/loaded" texts ("S.." scanning, ".L." loading, "..H" loaded).
    QStringList states() const
    {
        QStringList texts;
        for (const auto& [scanning, loading, loaded] : m_states)
            texts.append(QString(scanning ? u'S' : u'.') + (loading ? u'L' : u'.') + (loaded ? u'H' : u'.'));
        return texts;
    }

private:
    QObject m_context;
    std::vector<Flags> m_states;
};

// A cleaner that counts its runs and can hold them at a gate before the real cleaner runs.
class HeldCleaner final : public CleanerPort {
public:
    using CleanerPort::CleanerPort;

    // Set before the first run: every run waits there.
    std::shared_ptr<Gate> gate;
    mutable std::atomic<int> runs{0};

    CleanResult clean(const std::vector<CategoryItem>& items, const std::vector<CategoryItem>& categories) const override
    {
        ++runs;
        if (gate)
            gate->wait();
        return CleanerPort::clean(items, categories);
    }
};

// A file system that passes everything on, except a planted answer for the volume capacity.
class PlantedCapacityFileSystem final : public test::ForwardingFileSystem {
public:
    PlantedCapacityFileSystem(std::shared_ptr<const FileSystem> inner, VolumeCapacity capacity)
        : ForwardingFileSystem(std::move(inner)), m_capacity(capacity)
    {
    }

    Result<VolumeCapacity> volumeCapacity(const QString&) const override { return m_capacity; }

private:
    VolumeCapacity m_capacity;
};

// The names of `rows`, in order.
inline QStringList namesOf(const std::vector<CategoryItem>& rows)
{
    QStringList names;
    for (const CategoryItem& row : rows)
        names.append(row.name);
    return names;
}

// The top-level row named `name`, or none.
inline const CategoryItem* rowNamed(const std::vector<CategoryItem>& rows, const QString& name)
{
    for (const CategoryItem& row : rows) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

} // namespace sw::test
