// SweepwrightElevatedRunner: the root-side runner that administrator prompts start for a
// cleaning session.
#include "base/ProcessProtection.h"
#include "cleaning/ElevatedRunnerProgram.h"

// Its socket to the application carries root's work: no other process of its user reaches in,
// from before any library's start-up code runs (the executable's .preinit_array).
SW_NON_DUMPABLE_BEFORE_LIBRARIES

int main(int argc, char** argv)
{
    return sw::elevatedRunnerMain(argc, argv);
}
