// A library the tests load into the signed test client with LD_PRELOAD, as someone who may run
// the application could load anything into it. It only leaves a mark that it ran inside the
// process: the file named by SW_PRELOAD_MARK.

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void markLoaded()
{
    const char* path = std::getenv("SW_PRELOAD_MARK");
    if (path == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
}

} // namespace
