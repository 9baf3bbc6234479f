#pragma once

#include "helper/protocol/HelperProtocol.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sw::test {

// A stand-in for the helper daemon inside the test process (so it runs as root, like the real
// one): it listens on a socket of the test's choosing and answers each request with `answer`,
// which may also stay silent (nothing). Records every request. Stops when destroyed.
class FakeHelperDaemon {
public:
    using Answer = std::function<std::optional<helper::protocol::Reply>(const helper::protocol::Request&)>;

    FakeHelperDaemon(const QString& socketPath, Answer answer);
    ~FakeHelperDaemon();
    FakeHelperDaemon(const FakeHelperDaemon&) = delete;
    FakeHelperDaemon& operator=(const FakeHelperDaemon&) = delete;

    std::vector<helper::protocol::Request> requests() const;
    // How many connections were accepted.
    int connections() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace sw::test
