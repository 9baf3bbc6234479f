// The second launch of the Finder-service tests: the client side of start-up exactly as the
// program's main() runs it, without the rest of the application. Exit status 3: no instance runs.
#include "platform/Context.h"
#include "platform/desktop/ServiceCommandLine.h"

#include <cstdio>

int main(int argc, char** argv)
{
    sw::Context::install(sw::Context::fromEnvironment());
    const sw::ServiceCommandLine::Invocation invocation = sw::ServiceCommandLine::parse(argc, argv);
    if (invocation.kind != sw::ServiceCommandLine::Invocation::Kind::service) {
        std::fprintf(stderr, "%s\n", invocation.error.toLocal8Bit().constData());
        return 2;
    }
    if (const std::optional<int> status = sw::ServiceCommandLine::sendToRunningInstance(invocation))
        return *status;
    std::fprintf(stderr, "no instance is running\n");
    return 3;
}
