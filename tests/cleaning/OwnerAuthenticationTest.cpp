/*
 * Tests how the owner authentication turns prompt requests into answers. An unavailable
 * authentication, or one built from an empty prompt, answers every question as a cancel. A dialog
 * wrapped by onMainThread runs on the application's main thread, whether it is asked from a worker
 * thread or from the main thread itself.
 */
#include "platform/OwnerAuthentication.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sw::test {
namespace {

OwnerPromptRequest question()
{
    OwnerPromptRequest request;
    request.reason = QStringLiteral("Authenticate to modify protected files.");
    request.message = QStringLiteral("Password: ");
    return request;
}

TEST(OwnerAuthenticationTest, WithoutAPromptEveryQuestionIsACancel)
{
    EXPECT_EQ(makeUnavailableOwnerAuthentication()->ask(question()), std::nullopt);
    EXPECT_EQ(makePromptingOwnerAuthentication({})->ask(question()), std::nullopt);
}

TEST(OwnerAuthenticationTest, ThePromptRunsOnTheMainThreadWhileTheWorkerWaits)
{
    std::atomic<QThread*> askedOn{nullptr};
    // Records the thread the dialog ran on. Only the message "Password: " gets an answer, so a
    // request that lost its message would come back as nullopt and fail the first check.
    const OwnerPrompt dialog = [&askedOn](const OwnerPromptRequest& request) -> std::optional<QString> {
        askedOn = QThread::currentThread();
        return request.message == QStringLiteral("Password: ") ? std::optional(QStringLiteral("correct horse"))
                                                               : std::nullopt;
    };
    const auto prompt = makePromptingOwnerAuthentication(onMainThread(dialog));

    std::atomic<bool> finished{false};
    std::optional<QString> answer;
    std::thread worker([&] {
        answer = prompt->ask(question());
        finished = true;
    });
    // The main thread must keep its event loop turning while the worker waits, or the dialog
    // posted to it would never run and the worker would block for good. Each pass waits up to 50
    // ms, so the loop sees finished soon after the worker sets it.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.join();
    EXPECT_EQ(answer, QStringLiteral("correct horse"));
    EXPECT_EQ(askedOn.load(), QCoreApplication::instance()->thread());

    // Asked on the main thread itself, it runs at once.
    askedOn = nullptr;
    EXPECT_EQ(prompt->ask(question()), QStringLiteral("correct horse"));
    EXPECT_EQ(askedOn.load(), QCoreApplication::instance()->thread());
}

} // namespace
} // namespace sw::test
