#pragma once

#include <QString>

namespace sw {

// The team prefix of an identifier ("ABCDE12345.com.acme.notes"): its first piece when that is
// exactly ten user-perceived characters, each a letter or a number.

// A team prefix in any letter case: for texts whose case says nothing (lower-cased entitlements,
// group container names, the Apple-identifier test).
bool isTeamPrefix(const QString& piece);

// A team prefix written as the system writes one, in upper-case letters and numbers: for folder
// and registry names, where a lower-case ten-letter first piece is an ordinary name.
bool isUpperCaseTeamPrefix(const QString& piece);

} // namespace sw
