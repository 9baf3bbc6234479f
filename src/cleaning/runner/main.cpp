// SweepwrightElevatedRunner: the root-side runner that administrator prompts start for a
// cleaning session.
#include "cleaning/ElevatedRunnerProgram.h"

int main(int argc, char** argv)
{
    return sw::elevatedRunnerMain(argc, argv);
}
