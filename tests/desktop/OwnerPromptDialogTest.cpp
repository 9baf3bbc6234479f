// The owner check of the program we ship, against a real password check: pam_pwdfile with a
// password file and a PAM configuration folder of the test's own (the system's is never read),
// answered by typing into the dialog it shows.

#include "platform/desktop/OwnerPromptDialog.h"
#include "support/CleaningProcesses.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace sw::test {
namespace {

// "correct horse", as crypt(3) SHA-512 with the salt "sweepwright".
constexpr char passwordHash[] =
    "$6$sweepwright$64MW3BTDZdLrJ8HgmokUkx7mIc4xRRaWcAm0i5AYPrnkruxHBPvGDLAVM3SBfRFMfNW1c4GFOyeEg0JDzYj/w0";
const QString reason = QStringLiteral("Authenticate to modify protected files.");

class OwnerPromptDialogTest : public ::testing::Test {
protected:
    OpenTemporaryFolder scratch;

    QString configurationFolder() const { return scratch / QStringLiteral("pam.d"); }
    QString passwordFile() const { return scratch / QStringLiteral("passwords"); }

    void SetUp() override
    {
        QFile file(passwordFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root:" + QByteArray(passwordHash) + "\n");
    }

    // The service "sweepwright": `before` (modules that only speak), then the password check.
    void configure(const QByteArray& before = {}) const
    {
        writeExecutable(configurationFolder() + QStringLiteral("/sweepwright"),
                        before + "auth required pam_pwdfile.so nodelay pwdfile=" + passwordFile().toUtf8()
                            + "\naccount required pam_permit.so\n");
    }

    std::shared_ptr<const OwnerAuthentication> shippedCheck() const
    {
        PamOwnerAuthenticationSettings settings;
        settings.configurationFolder = configurationFolder();
        settings.user = QStringLiteral("root");
        return makeDesktopOwnerAuthentication(settings);
    }

    static QInputDialog* openDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QInputDialog*>(widget);
            if (dialog != nullptr && dialog->objectName() == QLatin1String("ownerPromptDialog") && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    static QMessageBox* openNotice()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->objectName() == QLatin1String("ownerNotice") && box->isVisible())
                return box;
        }
        return nullptr;
    }

    struct Asked {
        bool seen = false;
        QString label;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
    };

    // Answers the first password dialog that comes up: types `answer` and presses OK, or cancels
    // when there is none. The dialog runs a loop of its own, so it is watched by a timer, which
    // fires inside that loop too.
    class DialogAnswerer {
    public:
        DialogAnswerer(std::optional<QString> answer, Asked& asked) : m_answer(std::move(answer)), m_asked(asked)
        {
            QObject::connect(&m_timer, &QTimer::timeout, [this] { answerIfShown(); });
            m_timer.start(10);
        }

    private:
        void answerIfShown()
        {
            QInputDialog* dialog = openDialog();
            if (dialog == nullptr)
                return;
            m_timer.stop();
            m_asked.seen = true;
            m_asked.label = dialog->labelText();
            auto* field = dialog->findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            m_asked.echo = field->echoMode();
            if (m_answer) {
                QTest::keyClicks(field, *m_answer);
                dialog->accept();
            } else {
                dialog->reject();
            }
        }

        std::optional<QString> m_answer;
        Asked& m_asked;
        QTimer m_timer;
    };

    // Runs the check on a worker, as the cleaning thread does, while this (main) thread answers
    // its dialog.
    static bool evaluateAnswering(const OwnerAuthentication& check, const std::optional<QString>& answer, Asked& asked)
    {
        DialogAnswerer answerer(answer, asked);
        std::atomic<bool> finished{false};
        bool result = false;
        std::thread worker([&] {
            result = check.evaluate(reason, QStringLiteral("Use Password"));
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 30000));
        worker.join();
        EXPECT_TRUE(asked.seen) << "no password dialog was shown";
        return result;
    }
};

TEST_F(OwnerPromptDialogTest, TheShippedCheckAsksForThePasswordInADialog)
{
    configure();
    const auto check = shippedCheck();
    ASSERT_TRUE(check->canEvaluate());
    struct Case {
        const char* name;
        std::optional<QString> answer;
        bool expected;
    };
    const std::vector<Case> cases{
        {"right password", QStringLiteral("correct horse"), true},
        {"wrong password", QStringLiteral("battery staple"), false},
        {"empty password", QString(), false},
        {"cancel", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Asked asked;
        EXPECT_EQ(evaluateAnswering(*check, c.answer, asked), c.expected);
        EXPECT_EQ(asked.echo, QLineEdit::Password);
        EXPECT_TRUE(asked.label.startsWith(reason)) << asked.label.toStdString();
        EXPECT_TRUE(asked.label.contains(QStringLiteral("Password"))) << asked.label.toStdString();
        EXPECT_EQ(openDialog(), nullptr);
    }
}

TEST_F(OwnerPromptDialogTest, TheModulesNoticesAreShownBesideTheQuestion)
{
    // pam_echo informs; pam_exec, failing without "quiet", reports an error; neither decides.
    configure("auth optional pam_echo.so Touch the key or type your password\n"
              "auth optional pam_exec.so /bin/false\n");
    Asked asked;
    EXPECT_TRUE(evaluateAnswering(*shippedCheck(), QStringLiteral("correct horse"), asked));
    EXPECT_TRUE(asked.label.contains(QStringLiteral("Touch the key or type your password"))) << asked.label.toStdString();
    EXPECT_TRUE(asked.label.contains(QStringLiteral("/bin/false failed"))) << asked.label.toStdString();
}

TEST_F(OwnerPromptDialogTest, ANoticeWithoutAQuestionIsShownWithoutHoldingTheCheckUp)
{
    configure("auth requisite pam_exec.so /bin/false\n");
    std::atomic<bool> finished{false};
    bool result = true;
    std::thread worker([&] {
        result = shippedCheck()->evaluate(reason, QStringLiteral("Use Password"));
        finished = true;
    });
    // The check ends on its own while the notice is still up: nobody pressed anything.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 20000));
    worker.join();
    EXPECT_FALSE(result);
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotice() != nullptr; }, 10000));
    QMessageBox* notice = openNotice();
    EXPECT_EQ(notice->icon(), QMessageBox::Warning);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("/bin/false failed"))) << notice->text().toStdString();
    EXPECT_EQ(openDialog(), nullptr);
    notice->close();
}

TEST_F(OwnerPromptDialogTest, AQuestionAskedOnTheMainThreadIsAnsweredThere)
{
    configure();
    Asked asked;
    DialogAnswerer answerer(QStringLiteral("correct horse"), asked);
    EXPECT_TRUE(shippedCheck()->evaluate(reason, QStringLiteral("Use Password")));
    EXPECT_TRUE(asked.seen);
}

// The questions of a check the helper daemon makes come through the same dialog, from a worker,
// whether or not the application's own check is set up: a hidden question hides what is typed, a
// visible one shows it, a cancel answers nothing.
TEST_F(OwnerPromptDialogTest, ARelayedQuestionIsAskedInTheSameDialog)
{
    const auto check = shippedCheck(); // no service file: its own check cannot be made
    ASSERT_FALSE(check->canEvaluate());
    struct Case {
        const char* name;
        bool echo;
        std::optional<QString> typed;
    };
    const std::vector<Case> cases{
        {"hidden", false, QStringLiteral("correct horse")},
        {"visible", true, QStringLiteral("ann")},
        {"cancel", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerPromptRequest request;
        request.reason = reason;
        request.fallbackTitle = QStringLiteral("Use Password");
        request.message = QStringLiteral("Daemon password: ");
        request.echoAnswer = c.echo;
        Asked asked;
        DialogAnswerer answerer(c.typed, asked);
        std::atomic<bool> finished{false};
        std::optional<QString> answer;
        std::thread worker([&] {
            answer = check->ask(request);
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 30000));
        worker.join();
        EXPECT_TRUE(asked.seen);
        EXPECT_EQ(answer, c.typed);
        EXPECT_EQ(asked.echo, c.echo ? QLineEdit::Normal : QLineEdit::Password);
        EXPECT_TRUE(asked.label.startsWith(reason)) << asked.label.toStdString();
        EXPECT_TRUE(asked.label.contains(QStringLiteral("Daemon password:"))) << asked.label.toStdString();
    }
}

TEST_F(OwnerPromptDialogTest, WithoutItsOwnServiceFileTheCheckIsNotOffered)
{
    // PAM would fall back to its "other" stack; the check does not count on it.
    EXPECT_FALSE(shippedCheck()->canEvaluate());
}

} // namespace
} // namespace sw::test
