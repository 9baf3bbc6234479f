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
// which may also stay silent (nothing). An empty `answer` closes every connection at once, as the
// daemon does for a user it does not serve. Records every request. Stops when destroyed.
//
// With a `check`, the daemon's password check is played too: a connection is served only once a
// check passed on it; before that every other request is answered with the demand for it, and an
// authenticate request runs `check`, which talks to the application through `Ask`.
class FakeHelperDaemon {
public:
    using Answer = std::function<std::optional<helper::protocol::Reply>(const helper::protocol::Request&)>;
    // Sends one message of the check; a question's answer (absent: cancelled); nothing when the
    // connection failed.
    using Ask = std::function<std::optional<helper::protocol::Answer>(const helper::protocol::Prompt&)>;
    using Check = std::function<helper::protocol::Reply(const Ask&)>;

    FakeHelperDaemon(const QString& socketPath, Answer answer, Check check = {});

    // The check as the real daemon makes it with a password module: one hidden question
    // ("Password: "), passed by `password`.
    static Check passwordCheck(std::string password = "correct horse");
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
