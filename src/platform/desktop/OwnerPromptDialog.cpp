/*
 * Turns each request of the owner-check conversation into a dialog. make() returns a prompt
 * closure that shares one PromptState across calls: requests that expect no answer go to
 * showNotice, the rest to askQuestion. Notices are non-modal message boxes, and their texts are
 * also collected, so the next question repeats them in its label. That question takes any box down
 * before its modal input dialog runs. The desktop authentication wraps this prompt so that it runs
 * on the main thread.
 */
#include "platform/desktop/OwnerPromptDialog.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace sw {

namespace {

// What the dialogs of one prompt share between its calls (all on the main thread).
struct PromptState {
    QPointer<QMessageBox> notice;
    // Notices since the last question, repeated in the next question's label.
    QStringList recentNotices;

    // The pointer turns null by itself once the box deletes itself on close, so a notice the user
    // already dismissed is skipped here.
    void takeNoticeDown()
    {
        if (notice) {
            notice->close();
            notice->deleteLater();
        }
        notice = nullptr;
    }
};

QString dialogTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Sweepwright") : name;
}

void showNotice(PromptState& state, const OwnerPromptRequest& request)
{
    // A blank message shows no box and is not remembered for the next question.
    const QString text = request.message.trimmed();
    if (text.isEmpty())
        return;
    state.recentNotices.append(text);
    state.takeNoticeDown();
    auto* box = new QMessageBox(request.isError ? QMessageBox::Warning : QMessageBox::Information, dialogTitle(),
                                request.reason.isEmpty() ? text : request.reason + QStringLiteral("\n\n") + text,
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("ownerNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    state.notice = box;
}

std::optional<QString> askQuestion(PromptState& state, const OwnerPromptRequest& request)
{
    state.takeNoticeDown();
    QStringList parts;
    if (!request.reason.isEmpty())
        parts.append(request.reason);
    parts.append(state.recentNotices);
    state.recentNotices.clear();
    const QString question = request.message.trimmed();
    // Example label: the reason, then one earlier notice, then "Password:" when the module's own
    // question is blank, each part separated by a blank line.
    parts.append(question.isEmpty() ? OwnerPromptDialogs::tr("Password:") : question);

    QInputDialog dialog;
    dialog.setObjectName(QStringLiteral("ownerPromptDialog"));
    dialog.setWindowTitle(dialogTitle());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(request.echoAnswer ? QLineEdit::Normal : QLineEdit::Password);
    dialog.setLabelText(parts.join(QStringLiteral("\n\n")));
    // exec() blocks in a nested event loop until the dialog is accepted or cancelled; a cancel
    // leaves the answer as nullopt.
    const bool answered = dialog.exec() == QDialog::Accepted;
    std::optional<QString> answer;
    if (answered)
        answer = dialog.textValue();
    // The typed secret does not stay behind in the field's buffer longer than needed.
    dialog.setTextValue(QString());
    return answer;
}

} // namespace

OwnerPrompt OwnerPromptDialogs::make()
{
    auto state = std::make_shared<PromptState>();
    return [state](const OwnerPromptRequest& request) -> std::optional<QString> {
        if (!request.expectsAnswer) {
            showNotice(*state, request);
            return std::nullopt;
        }
        return askQuestion(*state, request);
    };
}

std::shared_ptr<const OwnerAuthentication> makeDesktopOwnerAuthentication()
{
    return makePromptingOwnerAuthentication(onMainThread(OwnerPromptDialogs::make()));
}

} // namespace sw
