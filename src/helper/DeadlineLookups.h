#pragma once

// Lookups that may never answer (a FUSE file system nobody serves, a network server that is gone),
// run off the calling thread, each given a deadline.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace sw::helper {

// What the lookups of one owner share across their runs: the keys of the lookups that were given
// up and have not answered yet (they are not started again while one still waits; a second thread
// would only wait beside the first), and whether one of them has answered since (what its owner
// took for unknown can be known now).
class WaitingLookups {
public:
    bool isWaiting(const std::string& key) const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting.count(key) != 0;
    }
    void gaveUp(const std::string& key)
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.insert(key);
    }
    void answeredLate(const std::string& key)
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.erase(key);
        m_lateAnswer = true;
    }
    // True once after one that was given up answered.
    bool takeLateAnswer()
    {
        const std::lock_guard lock(m_mutex);
        const bool late = m_lateAnswer;
        m_lateAnswer = false;
        return late;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_waiting;
    bool m_lateAnswer = false;
};

namespace deadline_detail {

using Clock = std::chrono::steady_clock;

// A worker between two jobs.
inline constexpr std::size_t noJob = std::size_t(-1);

struct Worker {
    std::size_t job = noJob;
    Clock::time_point started;
    bool abandoned = false;
};

template <typename Answer>
struct Batch {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::function<Answer()>> jobs;
    std::vector<std::string> keys;
    std::vector<std::optional<Answer>> answers;
    std::vector<bool> settled;
    std::size_t next = 0;
    std::size_t settledCount = 0;
    std::vector<std::shared_ptr<Worker>> workers;
};

// Takes the next job of `batch` and runs it, until none is left or the worker is given up.
template <typename Answer>
void work(const std::shared_ptr<Batch<Answer>>& batch, const std::shared_ptr<WaitingLookups>& waiting,
          const std::shared_ptr<Worker>& worker)
{
    std::unique_lock lock(batch->mutex);
    while (!worker->abandoned && batch->next < batch->jobs.size()) {
        const std::size_t job = batch->next++;
        if (batch->settled[job])
            continue;
        worker->job = job;
        worker->started = Clock::now();
        lock.unlock();
        std::optional<Answer> answer(batch->jobs[job]());
        lock.lock();
        worker->job = noJob;
        if (batch->settled[job]) {
            // Given up meanwhile: the answer only tells that the place answers again.
            const std::string key = batch->keys[job];
            lock.unlock();
            waiting->answeredLate(key);
            return;
        }
        batch->answers[job] = std::move(answer);
        batch->settled[job] = true;
        ++batch->settledCount;
        batch->changed.notify_all();
    }
    batch->changed.notify_all();
}

// Starts a worker on a thread of its own; false when no thread could be started. Called with the
// batch's mutex held.
template <typename Answer>
bool startWorker(const std::shared_ptr<Batch<Answer>>& batch, const std::shared_ptr<WaitingLookups>& waiting)
{
    auto worker = std::make_shared<Worker>();
    try {
        std::thread([batch, waiting, worker] { work(batch, waiting, worker); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    batch->workers.push_back(std::move(worker));
    return true;
}

} // namespace deadline_detail

// Runs `jobs` (each named by the key at the same index) on a few threads of their own and returns
// their answers in order: nothing for a job that did not answer within `deadline` of when it
// started, or whose key `waiting` still holds from an earlier run. A job that does not answer
// in time keeps its thread, which ends when the job returns (its answer then only tells
// `waiting`); another thread takes the remaining jobs in its place, so jobs that hang cost the
// caller one deadline, not one each. Whatever the jobs use must therefore outlive the call (hold
// it by shared_ptr). Where no thread can be started, the caller runs the jobs itself.
template <typename Answer>
std::vector<std::optional<Answer>> runWithDeadline(std::vector<std::function<Answer()>> jobs,
                                                   const std::vector<std::string>& keys,
                                                   std::chrono::milliseconds deadline,
                                                   const std::shared_ptr<WaitingLookups>& waiting,
                                                   std::size_t threads = 4)
{
    using namespace deadline_detail;
    const auto batch = std::make_shared<Batch<Answer>>();
    batch->jobs = std::move(jobs);
    batch->keys = keys;
    const std::size_t count = batch->jobs.size();
    batch->answers.resize(count);
    batch->settled.assign(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (waiting->isWaiting(batch->keys[i])) {
            batch->settled[i] = true;
            ++batch->settledCount;
        }
    }

    std::unique_lock lock(batch->mutex);
    const std::size_t wanted = std::min(threads, count - batch->settledCount);
    for (std::size_t i = 0; i < wanted; ++i) {
        if (!startWorker(batch, waiting))
            break;
    }
    while (batch->settledCount < count) {
        std::optional<Clock::time_point> earliest;
        std::size_t live = 0;
        for (const std::shared_ptr<Worker>& worker : batch->workers) {
            if (worker->abandoned)
                continue;
            ++live;
            if (worker->job != noJob && (!earliest || worker->started + deadline < *earliest))
                earliest = worker->started + deadline;
        }
        if (live == 0) {
            // No thread of its own: the caller runs what is left, without a deadline.
            lock.unlock();
            work(batch, waiting, std::make_shared<Worker>());
            lock.lock();
            continue;
        }
        if (earliest)
            batch->changed.wait_until(lock, *earliest);
        else
            batch->changed.wait(lock);
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < batch->workers.size(); ++i) {
            const std::shared_ptr<Worker> worker = batch->workers[i];
            if (worker->abandoned || worker->job == noJob || now < worker->started + deadline)
                continue;
            // Given up: its job stays without an answer, and another thread goes on with the rest.
            worker->abandoned = true;
            batch->settled[worker->job] = true;
            ++batch->settledCount;
            waiting->gaveUp(batch->keys[worker->job]);
            if (batch->next < count)
                startWorker(batch, waiting);
        }
    }
    for (const std::shared_ptr<Worker>& worker : batch->workers)
        worker->abandoned = true; // the ones still waiting for a job stop
    return std::move(batch->answers);
}

} // namespace sw::helper
