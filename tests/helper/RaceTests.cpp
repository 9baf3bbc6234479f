// A caller that swaps folders in a request's path for links to protected places while requests
// run must never get the daemon to act anywhere but where it checked.

#include "HelperTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw::helper::test {
namespace {

using protocol::movePathRequest;
using protocol::removePathRequest;

constexpr int requestRounds = 800;               // per connection; each round sends three requests
constexpr long maxSwaps = 50L * 1000 * 1000;     // bounds the swapping thread on its own as well

// Every entry below `root` (links not followed) with what identifies it.
std::map<std::string, std::string> snapshot(const std::string& root, const std::string& skipped)
{
    std::map<std::string, std::string> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        if (path == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat status {};
        ::lstat(path.c_str(), &status);
        std::string identity = std::to_string(status.st_ino) + ":" + std::to_string(status.st_mode) + ":"
            + std::to_string(status.st_size);
        if (S_ISLNK(status.st_mode))
            identity += "->" + std::filesystem::read_symlink(path).string();
        entries[path.substr(root.size())] = identity;
    }
    return entries;
}

// What differs between two snapshots, one line per entry.
std::string differences(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after)
{
    std::string lines;
    for (const auto& [path, identity] : before) {
        const auto found = after.find(path);
        if (found == after.end())
            lines += "removed: " + path + "\n";
        else if (found->second != identity)
            lines += "changed: " + path + "\n";
    }
    for (const auto& [path, identity] : after) {
        if (!before.contains(path))
            lines += "added: " + path + "\n";
    }
    return lines;
}

// Two names in one folder, one holding a real folder and the other a link to a protected place;
// swap() exchanges them atomically, so a path through the first name leads now into the folder,
// now through the link.
class SwappedPair {
public:
    SwappedPair(std::string folder, std::string name, std::string linkTarget)
        : m_folder(std::move(folder)), m_name(std::move(name)), m_linkTarget(std::move(linkTarget))
    {
    }

    // Puts back what the daemon removed or moved away, then swaps.
    void refillAndSwap()
    {
        makeFolders(m_folder);
        const std::string first = m_folder + "/" + m_name;
        const std::string second = first + "-swap";
        const bool firstIsFolder = isFolder(first);
        const bool secondIsFolder = isFolder(second);
        if (!firstIsFolder && !secondIsFolder)
            ::mkdir(entryExists(first) ? second.c_str() : first.c_str(), 0755);
        if (!entryExists(first))
            ::symlink(m_linkTarget.c_str(), first.c_str());
        if (!entryExists(second))
            ::symlink(m_linkTarget.c_str(), second.c_str());
        // Fill the real folder through a descriptor opened without following links.
        const int folder = ::open(isFolder(first) ? first.c_str() : second.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0) {
            ::close(::openat(folder, "victim", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
            ::mkdirat(folder, "sub", 0755);
            const int sub = ::openat(folder, "sub", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                ::close(::openat(sub, "victim", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
                ::close(sub);
            }
            ::close(folder);
        }
        ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
    }

private:
    static bool isFolder(const std::string& path)
    {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    std::string m_folder;
    std::string m_name;
    std::string m_linkTarget;
};

TEST(HelperRace, SwappingFoldersForLinksNeverRedirectsARequest)
{
    TempFolder temp;
    JailTree jail(temp / "root");
    jail.buildSystemSkeleton();
    // What the links point at: protected places holding the same names the requests use.
    jail.file("/System/Library/Keep/victim", "protected");
    jail.file("/System/Library/Keep/sub/victim", "protected");
    jail.folder("/System/Library/Keep/.Trash");
    jail.file("/private/var/db/box/victim", "protected");
    jail.file("/private/var/db/box/sub/victim", "protected");
    jail.file("/Users/tester/keep", "user file outside the race");
    writeFile(temp / "outside", "outside the jail");

    const std::string race = jail.host("/Users/tester/race");
    std::vector<SwappedPair> pairs{
        SwappedPair(race, "box", "/System/Library/Keep"),          // a folder in the request path
        SwappedPair(race + "/tree", "inner", "/private/var/db/box"), // a folder inside a removed tree
        SwappedPair(race + "/t", ".Trash", "/System/Library/Keep/.Trash"), // a move's destination
    };
    for (SwappedPair& pair : pairs)
        pair.refillAndSwap();
    const auto before = snapshot(jail.root(), race);

    DaemonProcess::Options options = DaemonProcess::jailedIn(jail, temp);
    DaemonProcess daemon(options);
    // Two connections at once, so that the daemon serves requests on two threads meanwhile.
    ClientProcess first(BuildArtifacts::client(), daemon.socketPath());
    ClientProcess second(BuildArtifacts::client(), daemon.socketPath());
    ASSERT_TRUE(first.connected() && second.connected());

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (long swaps = 0; swaps < maxSwaps && !stop.load(); ++swaps)
            pairs[std::size_t(swaps % 3)].refillAndSwap();
    });
    std::atomic<int> answered{0};
    const auto sendRequests = [&](ClientProcess& client, const std::string& tag) {
        for (int round = 0; round < requestRounds; ++round) {
            const std::string name = "/Users/tester/race/t/.Trash/" + tag + std::to_string(round);
            for (const protocol::Request& request : {removePathRequest("/Users/tester/race/box/victim"),
                                                     removePathRequest("/Users/tester/race/tree"),
                                                     movePathRequest("/Users/tester/race/box/sub", name)}) {
                if (client.call(request))
                    ++answered;
            }
        }
    };
    std::thread other([&] { sendRequests(second, "second-"); });
    sendRequests(first, "first-");
    other.join();
    stop = true;
    swapper.join();

    EXPECT_EQ(answered.load(), 2 * requestRounds * 3) << daemon.errors();
    EXPECT_EQ(differences(before, snapshot(jail.root(), race)), "");
    EXPECT_EQ(readFile(jail.host("/System/Library/Keep/victim")), "protected");
    EXPECT_EQ(readFile(jail.host("/private/var/db/box/sub/victim")), "protected");
    EXPECT_EQ(readFile(temp / "outside"), "outside the jail");
}

} // namespace
} // namespace sw::helper::test
