#pragma once

// The stand-in for running an AppleScript with administrator privileges. It understands exactly
// the statement form the program writes,
//
//   do shell script <text> with administrator privileges
//   <text> := <term> { "&" <term> }
//   <term> := <literal> | "quoted form of" <literal>
//
// where a literal is an AppleScript string literal between double quotes in which "\\" stands for
// a backslash and "\"" for a double quote. `quoted form of` quotes its text for the POSIX shell.
// The resulting shell command runs as "/bin/sh" "-c" <command> through an Elevator.

#include "platform/Elevator.h"

#include <QString>

#include <memory>
#include <optional>

namespace sw {

// AppleScript error numbers that mean the user cancelled.
namespace AppleScriptErrorNumber {
constexpr long userCanceled = -128;
constexpr long authorizationCanceled = -60006;
} // namespace AppleScriptErrorNumber

// The error information of a failed script, as AppleScript reports it: either part may be missing.
struct AdministratorScriptError {
    std::optional<long> number;
    std::optional<QString> message;

    bool operator==(const AdministratorScriptError&) const = default;
};

// `text` as an AppleScript string literal: between double quotes, every backslash written as two
// backslashes and every double quote preceded by a backslash, so no character ends the literal.
QString appleScriptStringLiteral(const QString& text);

// What AppleScript's `quoted form of` makes of `text`: the text between single quotes, each single
// quote in it written as '\'' , so the shell reads it back unchanged as one word.
QString shellQuotedForm(const QString& text);

// A compiled administrator script. A value; execute() may be called from any thread.
class AdministratorScript {
public:
    // The script of `source`, or nothing when the source is not the one statement form above
    // (which is how creating a script fails).
    static std::optional<AdministratorScript> compile(const QString& source);

    // The shell command the statement runs.
    const QString& shellCommand() const { return m_shellCommand; }

    // Asks `elevator` for administrator rights (with the system's own prompt) and runs the shell
    // command as root. Nothing on success; otherwise the error information: a dismissed prompt is
    // number -128 without a message; rights that could not be had, or a runner that went away,
    // carry neither; a command that failed carries its status and the runner's message, if any.
    std::optional<AdministratorScriptError> execute(const Elevator& elevator) const;

    // The same in a grant the caller keeps: the command runs in the runner `grant` holds, and only
    // when it holds none is `elevator` asked (with the system's own prompt); a runner granted then
    // is left in `grant` for whatever the caller runs next. A runner that went away is dropped from
    // `grant`, so that the next use asks again.
    std::optional<AdministratorScriptError> execute(const Elevator& elevator,
                                                    std::unique_ptr<ElevatedSession>& grant) const;

private:
    explicit AdministratorScript(QString shellCommand) : m_shellCommand(std::move(shellCommand)) {}

    QString m_shellCommand;
};

} // namespace sw
