// What a large account database costs the helper daemon's decision on a removal request: the same
// request decided over and over, with the machine's own accounts and with 20,000 more.
//
// Runs as root. In a mount namespace of its own (nothing is seen outside it) it binds a copy of
// /etc/passwd with the extra accounts (homes "/home/swbench<N>", which do not exist) on
// /etc/passwd, and takes it away again, in alternating rounds. Each round first lets the daemon's
// rules take the change in (one decision, timed apart), then times the decisions alone. The request
// is a file in a temporary folder, decided exactly as the daemon decides before it removes (its
// canonical form, then the rules), and never removed.
//
// usage: helper_places_bench [--accounts N] [--decisions N] [--rounds N]
//
// It prints, per round, the median decision of each kind and, last:
//   ratio: R (goal: at most 1.5) met|not met
// where R is the median of the rounds' medians with the extra accounts over that without them.

#include "helper/CanonicalPath.h"
#include "helper/PathPolicy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace helper = sw::helper;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "helper_places_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One decision on `path`, as the daemon makes it before a removal; microseconds.
double decideOnce(const helper::PathResolver& resolver, const helper::PathPolicy& policy, const std::string& path)
{
    const auto started = Clock::now();
    const std::optional<helper::CanonicalTarget> target = resolver.canonicalTarget(path);
    if (!target || !policy.decide(*target).allowed)
        fail("the request was refused, which the benchmark does not expect");
    return std::chrono::duration<double, std::micro>(Clock::now() - started).count();
}

struct Round {
    double firstMicroseconds = 0; // the decision that takes the change in
    double medianMicroseconds = 0;
};

Round timeDecisions(const helper::PathResolver& resolver, const helper::PathPolicy& policy, const std::string& path,
                    int decisions)
{
    Round round;
    round.firstMicroseconds = decideOnce(resolver, policy, path);
    std::vector<double> times;
    times.reserve(std::size_t(decisions));
    for (int i = 0; i < decisions; ++i)
        times.push_back(decideOnce(resolver, policy, path));
    round.medianMicroseconds = median(std::move(times));
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    int accounts = 20000;
    int decisions = 2000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--accounts")
            accounts = value;
        else if (option == "--decisions")
            decisions = value;
        else if (option == "--rounds")
            rounds = value;
        else {
            std::fprintf(stderr, "usage: helper_places_bench [--accounts N] [--decisions N] [--rounds N]\n");
            return 64;
        }
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "helper_places_bench: runs as root (it mounts in a namespace of its own)\n");
        return 77;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/helper-places-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        fail("mkdtemp");
    const std::string item = folder + "/item";
    const std::string accountFile = folder + "/passwd";
    std::ofstream(item) << "x";
    {
        std::ifstream original("/etc/passwd");
        std::stringstream text;
        text << original.rdbuf();
        std::ofstream extended(accountFile);
        extended << text.str();
        for (int n = 0; n < accounts; ++n)
            extended << "swbench" << n << ":x:" << (200000 + n) << ":" << (200000 + n) << "::/home/swbench" << n
                     << ":/usr/sbin/nologin\n";
    }

    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("a mount namespace of its own");
    helper::SysResult<helper::PathResolver> resolver = helper::PathResolver::open("/");
    if (!resolver)
        fail("open /");
    const helper::PathPolicy policy(resolver.value(), std::nullopt);

    std::vector<double> without;
    std::vector<double> with;
    for (int round = 0; round < rounds; ++round) {
        const Round none = timeDecisions(resolver.value(), policy, item, decisions);
        if (::mount(accountFile.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            fail("mount --bind " + accountFile + " /etc/passwd");
        const Round many = timeDecisions(resolver.value(), policy, item, decisions);
        if (::umount2("/etc/passwd", 0) != 0)
            fail("umount /etc/passwd");
        std::printf("round %d: own accounts %.1f us (first %.1f us); %d more accounts %.1f us (first %.1f us)\n",
                    round + 1, none.medianMicroseconds, none.firstMicroseconds, accounts, many.medianMicroseconds,
                    many.firstMicroseconds);
        without.push_back(none.medianMicroseconds);
        with.push_back(many.medianMicroseconds);
    }
    ::unlink(item.c_str());
    ::unlink(accountFile.c_str());
    ::rmdir(folder.c_str());

    const double ratio = median(with) / median(without);
    std::printf("decision with the machine's own accounts: %.1f us\n", median(without));
    std::printf("decision with %d more accounts: %.1f us\n", accounts, median(with));
    std::printf("ratio: %.2f (goal: at most 1.5) %s\n", ratio, ratio <= 1.5 ? "met" : "not met");
    return 0;
}
