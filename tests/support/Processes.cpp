/*
 * Reads process ids from a file and polls /proc to see whether a process has ended. A process
 * counts as ended when its stat file is gone, unreadable or shows state Z or X.
 */
#include "support/Processes.h"

#include <QFile>

#include <chrono>
#include <thread>

namespace sw::test {

std::vector<int> processIdsInFile(const QString& hostFile)
{
    std::vector<int> pids;
    QFile file(hostFile);
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray& word : file.readAll().simplified().split(' ')) {
        bool ok = false;
        const int pid = word.toInt(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

namespace {

bool processGone(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    // The state letter sits two bytes after the last ')', since the command name in parentheses
    // may itself hold ')' or spaces; a short or odd text counts as gone.
    return nameEnd < 0 || nameEnd + 2 >= text.size() || text[nameEnd + 2] == 'Z' || text[nameEnd + 2] == 'X';
}

} // namespace

bool processEnded(int pid)
{
    // SIGKILL takes effect asynchronously; a generous bound keeps a slow machine from failing.
    for (int i = 0; i < 3000; ++i) {
        if (processGone(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace sw::test
