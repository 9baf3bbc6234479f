// The owner prompt of the program we ship: the questions and notices of the daemon's check, asked
// from a worker as the cleaning thread asks them, answered by typing into the dialog it shows.

#include "platform/desktop/OwnerPromptDialog.h"
#include "support/CleaningProcesses.h"

#include <QApplication>
#include <QDialogButtonBox>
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

// Tests the owner authentication that makeDesktopOwnerAuthentication returns by calling ask with
// requests built by message(), usually from a std::thread while the main thread runs events
// through QTest::qWaitFor. A DialogAnswerer's timer finds the visible QInputDialog named
// "ownerPromptDialog" and types an answer or cancels, and Asked records the dialog's label and
// echo mode for the checks. Messages that expect no answer are expected to appear in the label of
// the next question's dialog. An error with no question is expected to show a warning box named
// "ownerNotice" without blocking the caller.
const QString reason = QStringLiteral("Authenticate to modify protected files.");

// One message of the daemon's check, under the session's reason.
OwnerPromptRequest message(const QString& text, bool expectsAnswer = true, bool isError = false)
{
    // The reason and fallback title are the same for every message, so the label checks can look
    // for `reason` at the start.
    OwnerPromptRequest request;
    request.reason = reason;
    request.fallbackTitle = QStringLiteral("Use Password");
    request.message = text;
    request.expectsAnswer = expectsAnswer;
    request.isError = isError;
    return request;
}

class OwnerPromptDialogTest : public ::testing::Test {
protected:
    // One shared_ptr per test, built fresh for each fixture instance, so notices gathered in one
    // test cannot carry into another.
    std::shared_ptr<const OwnerAuthentication> shipped = makeDesktopOwnerAuthentication();

    // Looks only at visible top-level widgets with this object name and returns nullptr when there
    // are none; the tests call it after an answer to check that the dialog has closed.
    static QInputDialog* openDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QInputDialog*>(widget);
            if (dialog != nullptr && dialog->objectName() == QLatin1String("ownerPromptDialog") && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Same search as openDialog, but for the warning box that a lone notice shows.
    static QMessageBox* openNotice()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->objectName() == QLatin1String("ownerNotice") && box->isVisible())
                return box;
        }
        return nullptr;
    }

    // `seen` stays false and `echo` stays Normal if no dialog came up, so a missing dialog also
    // fails the echo-mode checks.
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
        // The timer starts at once with a 10 ms period, so the answerer must be built before ask
        // is called and must outlive it.
        DialogAnswerer(std::optional<QString> answer, Asked& asked) : m_answer(std::move(answer)), m_asked(asked)
        {
            QObject::connect(&m_timer, &QTimer::timeout, [this] { answerIfShown(); });
            m_timer.start(10);
        }

    private:
        // Called on each tick; it does nothing until the dialog is visible.
        void answerIfShown()
        {
            QInputDialog* dialog = openDialog();
            if (dialog == nullptr)
                return;
            // Stopping first means a dialog is answered only once, even though the timer would
            // keep firing while the dialog is still closing.
            m_timer.stop();
            m_asked.seen = true;
            m_asked.label = dialog->labelText();
            auto* field = dialog->findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            m_asked.echo = field->echoMode();
            // An empty QString types nothing and then accepts, which gives an empty answer; only
            // std::nullopt rejects.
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

    // Shows `messages` on a worker, as the cleaning thread does, while this (main) thread answers
    // the dialog of the last one; that one's answer.
    std::optional<QString> askAnswering(const std::vector<OwnerPromptRequest>& messages,
                                        const std::optional<QString>& typed, Asked& asked) const
    {
        // Built before the worker starts, so its timer is already running when the first dialog
        // can appear.
        DialogAnswerer answerer(typed, asked);
        // Atomic because the worker writes it and the main thread reads it in the wait below.
        std::atomic<bool> finished{false};
        std::optional<QString> answer;
        // Every message is asked in turn and `answer` is overwritten each time, so the value
        // returned is the last message's answer.
        std::thread worker([&] {
            for (const OwnerPromptRequest& each : messages)
                answer = shipped->ask(each);
            finished = true;
        });
        // qWaitFor keeps processing events on the main thread, which the timer needs in order to
        // fire; the wait gives up after 30 s.
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 30000));
        worker.join();
        EXPECT_TRUE(asked.seen) << "no password dialog was shown";
        return answer;
    }
};

TEST_F(OwnerPromptDialogTest, TheShippedPromptAsksForThePasswordInADialog)
{
    struct Case {
        const char* name;
        std::optional<QString> typed;
    };
    // The empty case checks that an accepted empty field comes back as an empty string, not as
    // std::nullopt like a cancel.
    const std::vector<Case> cases{
        {"password", QStringLiteral("correct horse")},
        {"empty password", QString()},
        {"cancel", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Asked asked;
        // A single question, so its answer is the one that askAnswering returns.
        const std::optional<QString> answer = askAnswering({message(QStringLiteral("Password: "))}, c.typed, asked);
        EXPECT_EQ(answer, c.typed);
        EXPECT_EQ(asked.echo, QLineEdit::Password);
        EXPECT_TRUE(asked.label.startsWith(reason)) << asked.label.toStdString();
        EXPECT_TRUE(asked.label.contains(QStringLiteral("Password"))) << asked.label.toStdString();
        EXPECT_EQ(openDialog(), nullptr);
    }
}

TEST_F(OwnerPromptDialogTest, TheChecksNoticesAreShownBesideTheNextQuestion)
{
    Asked asked;
    // The two non-question messages must not open a dialog of their own; the only dialog is the
    // one for "Password: ".
    EXPECT_EQ(askAnswering({message(QStringLiteral("Touch the key or type your password"), false),
                            message(QStringLiteral("The password was not accepted. Try again."), false, true),
                            message(QStringLiteral("Password: "))},
                           QStringLiteral("correct horse"), asked),
              QStringLiteral("correct horse"));
    EXPECT_TRUE(asked.label.contains(QStringLiteral("Touch the key or type your password"))) << asked.label.toStdString();
    EXPECT_TRUE(asked.label.contains(QStringLiteral("The password was not accepted. Try again.")))
        << asked.label.toStdString();
    // Shown once: the next question starts afresh.
    Asked again;
    // Reuses the same `shipped` object, so the check below covers state that could otherwise
    // survive between questions.
    askAnswering({message(QStringLiteral("Password: "))}, QStringLiteral("x"), again);
    EXPECT_FALSE(again.label.contains(QStringLiteral("not accepted"))) << again.label.toStdString();
}

TEST_F(OwnerPromptDialogTest, ANoticeWithoutAQuestionIsShownWithoutHoldingTheCheckUp)
{
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        // A notice that expects no answer returns std::nullopt straight away instead of waiting
        // for anyone to dismiss it.
        EXPECT_EQ(shipped->ask(message(QStringLiteral("/bin/false failed"), false, true)), std::nullopt);
        finished = true;
    });
    // The worker goes on while the notice is still up: nobody pressed anything.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 20000));
    worker.join();
    // The box may appear only once the main thread processes events, so it gets its own wait after
    // the worker has finished.
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotice() != nullptr; }, 10000));
    QMessageBox* notice = openNotice();
    // isError was set in message(), and the test expects a Warning icon for it.
    EXPECT_EQ(notice->icon(), QMessageBox::Warning);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("/bin/false failed"))) << notice->text().toStdString();
    EXPECT_EQ(openDialog(), nullptr);
    // Closed here so that openNotice in later tests finds nothing left over.
    notice->close();
}

// With no worker, ask runs on the main thread, and only the dialog's own event loop drives the
// answerer's timer.
TEST_F(OwnerPromptDialogTest, AQuestionAskedOnTheMainThreadIsAnsweredThere)
{
    Asked asked;
    DialogAnswerer answerer(QStringLiteral("correct horse"), asked);
    EXPECT_EQ(shipped->ask(message(QStringLiteral("Password: "))), QStringLiteral("correct horse"));
    EXPECT_TRUE(asked.seen);
}

// A hidden question hides what is typed, a visible one shows it, a cancel answers nothing.
TEST_F(OwnerPromptDialogTest, ARelayedQuestionIsAskedInTheSameDialog)
{
    // A copy of the shared_ptr that the worker lambda captures by reference.
    const auto check = shipped;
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
        // echoAnswer true is expected to give QLineEdit::Normal and false to give
        // QLineEdit::Password, as the check below maps it.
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

} // namespace
} // namespace sw::test
