#pragma once

// The device owner's check (the stand-in for Touch ID or the account password): Linux-PAM with the
// service "sweepwright" for the user the program runs as. Where pam_fprintd is configured for that
// service a fingerprint answers it; otherwise the account password does.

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

// Checks that the device owner is present. Thread-safe; evaluate() blocks while the user answers.
class OwnerAuthentication {
public:
    virtual ~OwnerAuthentication() = default;

    // Whether the check can be made at all (it is configured and the user is known).
    virtual bool canEvaluate() const = 0;

    // Runs the check, showing `reason` and the password button `fallbackTitle`. True when the owner
    // authenticated; false on any failure, the user's cancel included.
    virtual bool evaluate(const QString& reason, const QString& fallbackTitle) const = 0;

    // Shows one question or notice of a check that another party makes (the helper daemon relays
    // its own PAM conversation), through the same prompt as evaluate(); blocks like it. The answer,
    // or nothing when the user cancelled (nothing, and no cancel, for a notice). A check that
    // cannot prompt answers every question with a cancel.
    virtual std::optional<QString> ask(const OwnerPromptRequest& request) const;
};

// A check that can never be made (canEvaluate() is false).
std::shared_ptr<const OwnerAuthentication> makeUnavailableOwnerAuthentication();

struct PamOwnerAuthenticationSettings {
    // The PAM service whose configuration applies.
    QString service = QStringLiteral("sweepwright");
    // The folder holding that configuration (host path). Empty: the system's ("/etc/pam.d", then
    // "/usr/lib/pam.d").
    QString configurationFolder;
    // The user to authenticate. Empty: the user this process runs as.
    QString user;
    // Shows the questions; absent: every question is answered with a cancel.
    OwnerPrompt prompt;
};

// The check through Linux-PAM (libpam is loaded when first needed): pam_authenticate, then
// pam_acct_mgmt, both refusing empty passwords. canEvaluate() is true when libpam loads, the
// service has a configuration file of its own and the user exists. Without that file PAM would
// apply its "other" stack, which was written for no program in particular (pam_deny on many
// systems, the common password stack on Debian); the check is then not offered rather than left
// to whatever that stack does. A cancelled question ends the conversation with PAM_CONV_ERR, so
// the check fails.
std::shared_ptr<const OwnerAuthentication> makePamOwnerAuthentication(PamOwnerAuthenticationSettings settings);

} // namespace sw
