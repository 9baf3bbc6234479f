// This test program doubles as a running application: started with
// SWEEPWRIGHT_TEST_APPLICATION in its environment (see support/FakeRunningApplications.h), it
// reports on descriptor 3 that it is ready and then waits for a signal, before any test machinery
// starts. With "ignores" it ignores SIGTERM, so only SIGKILL ends it.

#include "support/FakeRunningApplications.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

const bool servedAsApplication = [] {
    const char* answer = std::getenv(sw::test::applicationProcessVariable);
    if (answer == nullptr)
        return false;
    // Never outlive the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::strcmp(answer, "ignores") == 0)
        std::signal(SIGTERM, SIG_IGN);
    else
        std::signal(SIGTERM, SIG_DFL);
    const char ready = 'R';
    [[maybe_unused]] const ssize_t written = ::write(3, &ready, 1);
    ::close(3);
    for (;;)
        ::pause();
}();

} // namespace
