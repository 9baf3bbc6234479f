#pragma once

// The desktop's face of the device owner's check: the questions of the daemon's PAM conversation
// asked in dialogs, its notices shown beside them.

#include "platform/OwnerAuthentication.h"

#include <QCoreApplication>

#include <memory>

namespace sw {

// Asks and shows on the main thread only (it makes widgets); wrap it in onMainThread() for a check
// that runs on a worker, as makeDesktopOwnerAuthentication() does.
//
// - A hidden question (a password) is an application-modal input dialog, object name
//   "ownerPromptDialog", whose text is hidden as it is typed; a visible one (a user name) is the
//   same dialog with plain text. Its label is the reason ("Authenticate to modify protected
//   files."), then the notices that came since the last question, then the module's own question
//   ("Password: "). Cancelling the dialog answers nothing: the user's cancel.
// - A notice (information, or an error of the module) is a message box, object name
//   "ownerNotice", shown without waiting (a fingerprint module goes on while its "Place your
//   finger" is on screen); a newer notice or the next question takes it down.
class OwnerPromptDialogs {
    Q_DECLARE_TR_FUNCTIONS(OwnerPromptDialogs)

public:
    static OwnerPrompt make();
};

// The owner prompt of the program we ship: the daemon's questions asked through OwnerPromptDialogs
// on the main thread while the check itself runs on whatever thread calls it. Start-up installs it
// in the context once the application object exists.
std::shared_ptr<const OwnerAuthentication> makeDesktopOwnerAuthentication();

} // namespace sw
