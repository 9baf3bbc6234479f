#pragma once

// What the end-to-end tests of the privileged routes share: running a test again inside a signed
// copy of the test program, which the real helper daemon serves, and a real PAM owner check that
// lets the owner in.

#include "platform/OwnerAuthentication.h"

#include <QString>

#include <memory>

namespace sw::test {

// Runs the tests of this program that match `gtestFilter` again, inside a copy of this program
// signed as the application (the helper daemon serves only such callers), with the environment
// variable `daemonVariable` set to the build's helper daemon; the copy is made in `scratchFolder`.
// Records a test failure unless the copy ran and passed exactly one test.
void expectOneTestPassesInSignedCopy(const QString& scratchFolder, const QString& gtestFilter, const char* daemonVariable);


} // namespace sw::test
