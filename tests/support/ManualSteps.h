#pragma once

#include "cleaning/MainThreadSteps.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <cstddef>
#include <utility>

namespace sw::test {

// Steps that wait until the test finishes them, one at a time, on the test's (main) thread.
class ManualSteps final : public MainThreadSteps {
public:
    void run(std::function<void()> work, std::function<void()> resume) override
    {
        m_pending.push_back(Step{std::move(work), std::move(resume), false});
    }
    std::size_t pending() const { return m_pending.size(); }
    void finishNext() { finishAt(0); }
    void finishAll()
    {
        while (!m_pending.empty())
            finishNext();
    }
    // Finishes the pending step at `index` (0: the oldest) out of turn: its work, unless done
    // already (workAt), then its resume.
    void finishAt(std::size_t index)
    {
        ASSERT_LT(index, m_pending.size());
        Step step = std::move(m_pending[index]);
        m_pending.erase(m_pending.begin() + std::ptrdiff_t(index));
        if (!step.worked)
            step.work();
        step.resume();
    }
    // Does the work of the pending step at `index` now; its resume waits for its turn.
    void workAt(std::size_t index)
    {
        ASSERT_LT(index, m_pending.size());
        ASSERT_FALSE(m_pending[index].worked);
        m_pending[index].work();
        m_pending[index].worked = true;
    }

private:
    struct Step {
        std::function<void()> work;
        std::function<void()> resume;
        bool worked = false;
    };
    std::deque<Step> m_pending;
};

} // namespace sw::test
