#pragma once

#include "platform/Elevator.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sw::test {

// An elevator whose answers are scripted and whose runner is served in the test process, over a
// real socket, by `handler` (tests bind it to the runner's own ElevatedCommands, which then really
// acts as root). Records every prompt and every command. Thread-safe.
class ScriptedElevator final : public Elevator {
public:
    using Handler = std::function<elevated::Reply(const std::vector<std::string>&)>;

    explicit ScriptedElevator(Handler handler);
    ~ScriptedElevator() override;

    // The answers of the next authorize() calls, in order; after them every call gets `otherwise`.
    void script(std::initializer_list<ElevationStatus> decisions, ElevationStatus otherwise = ElevationStatus::failed);

    Elevation authorize(const QString& prompt) const override;

    // Every prompt asked so far, in order ("" for the system's own text).
    QStringList prompts() const;
    // Every command a runner received, in order.
    std::vector<std::vector<std::string>> commands() const;
    // Runners granted and not yet freed.
    int liveRunners() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace sw::test
