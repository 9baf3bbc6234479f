#pragma once

// The face of the device owner's check (the stand-in for Touch ID or the account password). The
// check itself is the helper daemon's: it runs PAM with the service "sweepwright" for the
// connected user (a fingerprint where pam_fprintd is configured, the account password otherwise)
// and relays the conversation; the application only shows its questions and notices and hands
// back the answers. The application makes no check of its own, and does not load libpam.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sw {

// One question or notice of the check, for whatever shows it to the user.
struct OwnerPromptRequest {
    // Why the program asks ("Authenticate to modify protected files.").
    QString reason;
    // The title of the button that falls back to the password ("Use Password").
    QString fallbackTitle;
    // What the authentication module asks or says ("Password: ").
    QString message;
    // A question to answer (true) or a notice to show (false).
    bool expectsAnswer = true;
    // The answer may be shown while it is typed (a user name, not a password).
    bool echoAnswer = false;
    // A notice that reports an error of the module (a notice otherwise informs).
    bool isError = false;
};

// Shows one question or notice and returns the answer, or nothing when the user cancelled (for a
// notice the answer is ignored and nothing is no cancel).
using OwnerPrompt = std::function<std::optional<QString>(const OwnerPromptRequest&)>;

// Queues `task` to run on the main thread (the QCoreApplication's), from any thread. The task is
// handed over under a lock of this program's own, so that a thread checker sees the hand-over,
// which Qt's own event queue hides from it.
void postToMainThreadSynchronized(std::function<void()> task);

// `prompt` made to run on the main thread (the QCoreApplication's), the calling thread waiting for
// a question's answer without a time limit; a notice is handed over without waiting (the module
// goes on while it is shown). Called on the main thread, or with no application object, it runs
// directly. For dialogs, which belong to the main thread, while the check runs on a worker.
OwnerPrompt onMainThread(OwnerPrompt prompt);

// Shows the questions and notices of the daemon's check. Thread-safe; ask() blocks while the user
// answers.
class OwnerAuthentication {
public:
    virtual ~OwnerAuthentication() = default;

    // Shows one question or notice of the check. The answer, or nothing when the user cancelled
    // (nothing, and no cancel, for a notice). Without a way to ask, every question is a cancel.
    virtual std::optional<QString> ask(const OwnerPromptRequest& request) const;
};

// A prompt that cannot ask: every question is answered with a cancel.
std::shared_ptr<const OwnerAuthentication> makeUnavailableOwnerAuthentication();

// Asks through `prompt` (absent: every question is a cancel).
std::shared_ptr<const OwnerAuthentication> makePromptingOwnerAuthentication(OwnerPrompt prompt);

} // namespace sw
