// This test program doubles as the elevated runner program: started with
// SWEEPWRIGHT_TEST_ELEVATED_RUNNER=1 in its environment (as the tests' stand-in for pkexec starts
// it), it runs the runner's own entry point with its command line and exits before any test
// machinery starts. Like the runner program, it is non-dumpable before it serves.

#include "base/ProcessProtection.h"
#include "cleaning/ElevatedRunnerProgram.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ownCommandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t at = 0; at < all.size(); ++at) {
        if (all[at] == '\0') {
            arguments.push_back(all.substr(start, at - start));
            start = at + 1;
        }
    }
    return arguments;
}

const bool servedAsRunner = [] {
    const char* flag = std::getenv("SWEEPWRIGHT_TEST_ELEVATED_RUNNER");
    if (flag == nullptr || std::string(flag) != "1")
        return false;
    sw::makeNonDumpable();
    std::vector<std::string> arguments = ownCommandLine();
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status = sw::elevatedRunnerMain(int(arguments.size()), argv.data());
    std::fflush(nullptr);
    std::_Exit(status);
}();

} // namespace
