#pragma once

#include "cleaning/MainThreadSteps.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>

namespace sw::test {

// Steps that wait until the test finishes them, one at a time, on the test's (main) thread.
class ManualSteps final : public MainThreadSteps {
public:
    void run(std::function<void()> work, std::function<void()> resume) override
    {
        m_pending.emplace_back(std::move(work), std::move(resume));
    }
    std::size_t pending() const { return m_pending.size(); }
    void finishNext()
    {
        ASSERT_FALSE(m_pending.empty());
        auto [work, resume] = std::move(m_pending.front());
        m_pending.pop_front();
        work();
        resume();
    }
    void finishAll()
    {
        while (!m_pending.empty())
            finishNext();
    }

private:
    std::deque<std::pair<std::function<void()>, std::function<void()>>> m_pending;
};

} // namespace sw::test
