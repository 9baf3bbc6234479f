#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace sw::test {

// Runs `work` on a thread of its own while the main thread keeps serving events (the instance's
// socket lives there), and returns its result.
template <typename Work>
auto onOwnThread(Work work) -> decltype(work())
{
    std::optional<decltype(work())> result;
    std::atomic<bool> done = false;
    std::thread thread([&] {
        result.emplace(work());
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    thread.join();
    return std::move(*result);
}

// What a raw client got back: the bytes before the instance closed the connection.
struct RawExchange {
    bool connected = false;
    QByteArray received;
};

// Connects to `socketPath`, sends `bytes` as they are and reads until the other side closes.
// Blocking: run it with onOwnThread.
RawExchange rawExchange(const QString& socketPath, const QByteArray& bytes);

} // namespace sw::test
