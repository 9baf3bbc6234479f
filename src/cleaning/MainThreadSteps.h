#pragma once

#include <functional>
#include <memory>

namespace sw {

// Runs blocking work away from the main thread and continues on the main thread once it is done,
// so that a model confined to the main thread can wait for slow work (a registration that shows
// an administrator prompt) without freezing the window.
class MainThreadSteps {
public:
    virtual ~MainThreadSteps() = default;

    // Runs `work` on another thread, then `resume` on the main thread.
    virtual void run(std::function<void()> work, std::function<void()> resume) = 0;
};

// A thread of its own for each step's work; `resume` is queued to the QCoreApplication's thread.
std::shared_ptr<MainThreadSteps> makeThreadedMainThreadSteps();

} // namespace sw
