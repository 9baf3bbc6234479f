/*
 * Implements ScriptedElevator. authorize() takes the next scripted decision, and on a grant starts
 * a runner thread that serves commands through `handler` over a socket pair. It returns the other
 * end as a channel whose release joins that thread. One shared State, guarded by a single mutex,
 * holds the script and the records; the elevator, every runner and every release callback hold it.
 */
#include "support/FakeElevator.h"

#include "helper/protocol/HelperProtocol.h"

#include <stdexcept>
#include <thread>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sw::test {

// Held through shared_ptr so runner threads and release callbacks still have it after the elevator
// itself is destroyed.
struct ScriptedElevator::State {
    Handler handler;
    mutable std::mutex lock;
    std::deque<ElevationStatus> decisions;
    ElevationStatus otherwise = ElevationStatus::failed;
    QStringList prompts;
    std::vector<std::vector<std::string>> commands;
    int liveRunners = 0;
};

ScriptedElevator::ScriptedElevator(Handler handler) : m_state(std::make_shared<State>())
{
    m_state->handler = std::move(handler);
}

ScriptedElevator::~ScriptedElevator() = default;

void ScriptedElevator::script(std::initializer_list<ElevationStatus> decisions, ElevationStatus otherwise)
{
    std::lock_guard guard(m_state->lock);
    m_state->decisions.assign(decisions.begin(), decisions.end());
    m_state->otherwise = otherwise;
}

Elevation ScriptedElevator::authorize(const QString& prompt) const
{
    ElevationStatus decision;
    {
        std::lock_guard guard(m_state->lock);
        m_state->prompts.append(prompt);
        decision = m_state->otherwise;
        if (!m_state->decisions.empty()) {
            decision = m_state->decisions.front();
            m_state->decisions.pop_front();
        }
        // Counted under the same lock as the decision, so liveRunners() never misses a grant in
        // progress.
        if (decision == ElevationStatus::granted)
            ++m_state->liveRunners;
    }
    if (decision != ElevationStatus::granted)
        return Elevation{decision, nullptr};

    int ends[2];
    // SEQPACKET keeps each record's boundaries; CLOEXEC keeps the ends out of spawned programs.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair");
    const std::shared_ptr<State> state = m_state;
    // The runner's end is owned by the lambda and closes when the thread finishes serving.
    auto runner = std::make_shared<std::thread>([state, fd = UniqueFd(ends[1])] {
        // The runner is root, whoever the thread that asked acts as (a thread inherits its
        // creator's user; a test's cleaning thread may act as an ordinary one).
        ::syscall(SYS_setresuid, -1, 0, -1);
        // Each command is recorded under the lock, but the handler runs outside it, so a slow
        // command does not block the accessors.
        elevated::serve(fd.get(), [&state](const std::vector<std::string>& command) {
            {
                std::lock_guard guard(state->lock);
                state->commands.push_back(command);
            }
            return state->handler(command);
        });
    });
    // As the desktop elevator does, the grant counts once the runner has announced itself.
    UniqueFd ours(ends[0]);
    std::string ready;
    // Anything other than a ready record, including a closed socket, throws instead of returning a
    // grant.
    if (helper::protocol::receiveRecord(ours.get(), ready) != helper::protocol::ReceiveResult::record
        || !elevated::isReady(ready))
        throw std::runtime_error("the runner did not start");
    // Runs when the channel is freed: it waits for the runner to finish before the count drops.
    auto freed = [state, runner] {
        runner->join();
        std::lock_guard guard(state->lock);
        --state->liveRunners;
    };
    return Elevation{ElevationStatus::granted, makeElevatedChannel(std::move(ours), std::move(freed))};
}

QStringList ScriptedElevator::prompts() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->prompts;
}

std::vector<std::vector<std::string>> ScriptedElevator::commands() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->commands;
}

int ScriptedElevator::liveRunners() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->liveRunners;
}

} // namespace sw::test
