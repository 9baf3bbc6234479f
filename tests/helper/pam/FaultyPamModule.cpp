// A PAM module for the helper daemon's tests whose answer says what it does, so that a test can
// make one check misbehave while the others on the same daemon go on:
//   "correct horse"  passes
//   "abort"          crashes (abort)
//   "segfault"       crashes (SIGSEGV)
//   "exit"           ends the process with status 0 without returning
//   "hang"           never returns
//   "setuid", "setgid", "setgroups"
//                    changes the process's identity to nobody's and passes
//   anything else    fails
// With the argument "record=FILE" it appends a line to FILE each time it is asked, before it asks:
// "asked <CLOCK_MONOTONIC nanoseconds>".

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

void record(int argc, const char** argv)
{
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with("record="))
            continue;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const std::string line = "asked " + std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec) + "\n";
        const int fd = ::open(argv[i] + std::strlen("record="), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
}

} // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int, int argc, const char** argv)
{
    record(argc, argv);
    const char* answer = nullptr;
    if (::pam_get_authtok(handle, PAM_AUTHTOK, &answer, nullptr) != PAM_SUCCESS || answer == nullptr)
        return PAM_AUTH_ERR;
    const std::string_view said = answer;
    if (said == "abort")
        std::abort();
    if (said == "segfault") {
        std::signal(SIGSEGV, SIG_DFL); // no sanitizer's report: the plain crash
        std::raise(SIGSEGV);
    }
    if (said == "exit")
        ::_exit(0);
    if (said == "hang") {
        for (;;)
            ::pause();
    }
    if (said == "setuid")
        return ::setresuid(nobody, nobody, nobody) == 0 ? PAM_SUCCESS : PAM_AUTH_ERR;
    if (said == "setgid")
        return ::setresgid(nobody, nobody, nobody) == 0 ? PAM_SUCCESS : PAM_AUTH_ERR;
    if (said == "setgroups") {
        const gid_t group = nobody;
        return ::setgroups(1, &group) == 0 ? PAM_SUCCESS : PAM_AUTH_ERR;
    }
    return said == "correct horse" ? PAM_SUCCESS : PAM_AUTH_ERR;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**)
{
    return PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t*, int, int, const char**)
{
    return PAM_SUCCESS;
}

} // extern "C"
