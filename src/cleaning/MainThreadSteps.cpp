#include "cleaning/MainThreadSteps.h"

#include "platform/OwnerAuthentication.h"

#include <thread>

namespace sw {

namespace {

class ThreadedMainThreadSteps final : public MainThreadSteps {
public:
    void run(std::function<void()> work, std::function<void()> resume) override
    {
        // Detached: the work may wait on a prompt for as long as the user likes, and nothing
        // waits for it but its continuation.
        std::thread([work = std::move(work), resume = std::move(resume)]() mutable {
            work();
            postToMainThreadSynchronized(std::move(resume));
        }).detach();
    }
};

} // namespace

std::shared_ptr<MainThreadSteps> makeThreadedMainThreadSteps()
{
    return std::make_shared<ThreadedMainThreadSteps>();
}

} // namespace sw
