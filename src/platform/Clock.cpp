/*
 * Supplies the production Clock, which reads std::chrono::steady_clock on every call.
 */
#include "platform/Clock.h"

namespace sw {

namespace {

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace

std::shared_ptr<Clock> makeSteadyClock()
{
    return std::make_shared<SteadyClock>();
}

} // namespace sw
