#include "platform/OwnerAuthentication.h"
#include "support/CleaningProcesses.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace sw::test {
namespace {

// A PAM configuration folder of the test's own: the system's (/etc/pam.d) is never touched.
class OwnerAuthenticationTest : public ::testing::Test {
protected:
    OpenTemporaryFolder scratch;

    QString configurationFolder() const { return scratch / QStringLiteral("pam.d"); }

    void configure(const QByteArray& lines) const
    {
        writeExecutable(configurationFolder() + QStringLiteral("/sweepwright"), lines);
    }

    // A module stack that asks for a password and accepts exactly "correct horse" (pam_exec hands
    // the answer to the script on its standard input).
    void configurePassword() const
    {
        const QString check = scratch / QStringLiteral("check-password");
        writeExecutable(check, "#!/bin/sh\n"
                               "answer=$(head -c 200 | tr -d '\\000')\n"
                               "[ \"$answer\" = 'correct horse' ]\n");
        configure("auth required pam_exec.so expose_authtok quiet " + check.toUtf8() + "\naccount required pam_permit.so\n");
    }

    std::shared_ptr<const OwnerAuthentication> check(OwnerPrompt prompt = {}, QString user = QString()) const
    {
        PamOwnerAuthenticationSettings settings;
        settings.configurationFolder = configurationFolder();
        settings.user = std::move(user);
        settings.prompt = std::move(prompt);
        return makePamOwnerAuthentication(settings);
    }
};

TEST_F(OwnerAuthenticationTest, TheConfiguredModulesDecide)
{
    configure("auth required pam_permit.so\naccount required pam_permit.so\n");
    EXPECT_TRUE(check()->canEvaluate());
    EXPECT_TRUE(check()->evaluate(QStringLiteral("reason"), QStringLiteral("Use Password")));

    configure("auth required pam_deny.so\naccount required pam_permit.so\n");
    EXPECT_TRUE(check()->canEvaluate());
    EXPECT_FALSE(check()->evaluate(QStringLiteral("reason"), QStringLiteral("Use Password")));

    // The account step counts too.
    configure("auth required pam_permit.so\naccount required pam_deny.so\n");
    EXPECT_FALSE(check()->evaluate(QStringLiteral("reason"), QStringLiteral("Use Password")));
}

TEST_F(OwnerAuthenticationTest, CannotBeMadeWithoutAConfigurationOrAUser)
{
    EXPECT_FALSE(check()->canEvaluate());
    EXPECT_FALSE(check()->evaluate(QStringLiteral("reason"), QStringLiteral("Use Password")));

    configure("auth required pam_permit.so\naccount required pam_permit.so\n");
    EXPECT_FALSE(check({}, QStringLiteral("no-such-user-sweepwright"))->canEvaluate());
    EXPECT_FALSE(makeUnavailableOwnerAuthentication()->canEvaluate());
}

TEST_F(OwnerAuthenticationTest, AsksThePromptAndACancelFailsTheCheck)
{
    configurePassword();
    struct Case {
        const char* name;
        std::optional<QString> answer;
        bool expected;
    };
    const std::vector<Case> cases{
        {"right password", QStringLiteral("correct horse"), true},
        {"wrong password", QStringLiteral("battery staple"), false},
        {"cancel", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OwnerPromptRequest> asked;
        const auto prompt = [&](const OwnerPromptRequest& request) {
            asked.push_back(request);
            return c.answer;
        };
        EXPECT_EQ(check(prompt)->evaluate(QStringLiteral("Authenticate to modify protected files."),
                                          QStringLiteral("Use Password")),
                  c.expected);
        ASSERT_FALSE(asked.empty());
        const OwnerPromptRequest& question = asked.front();
        EXPECT_EQ(question.reason, QStringLiteral("Authenticate to modify protected files."));
        EXPECT_EQ(question.fallbackTitle, QStringLiteral("Use Password"));
        EXPECT_TRUE(question.expectsAnswer);
        EXPECT_FALSE(question.echoAnswer);
    }
    // Without a prompt every question is a cancel.
    EXPECT_FALSE(check()->evaluate(QStringLiteral("reason"), QStringLiteral("Use Password")));
}

TEST_F(OwnerAuthenticationTest, ThePromptRunsOnTheMainThreadWhileTheWorkerWaits)
{
    configurePassword();
    std::atomic<QThread*> askedOn{nullptr};
    const OwnerPrompt dialog = [&askedOn](const OwnerPromptRequest&) -> std::optional<QString> {
        askedOn = QThread::currentThread();
        return QStringLiteral("correct horse");
    };
    const auto authentication = check(onMainThread(dialog));

    std::atomic<bool> finished{false};
    bool result = false;
    std::thread worker([&] {
        result = authentication->evaluate(QStringLiteral("reason"), QStringLiteral("Use Password"));
        finished = true;
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(askedOn.load(), QCoreApplication::instance()->thread());

    // Asked on the main thread itself, it runs at once.
    askedOn = nullptr;
    EXPECT_TRUE(authentication->evaluate(QStringLiteral("reason"), QStringLiteral("Use Password")));
    EXPECT_EQ(askedOn.load(), QCoreApplication::instance()->thread());
}

} // namespace
} // namespace sw::test
