#include "cleaning/ElevatedCommands.h"

#include "helper/FileActions.h"
#include "helper/OwnBundle.h"
#include "helper/ProcessRunner.h"
#include "helper/SystemCall.h"

namespace sw {

namespace {

using Command = std::vector<std::string>;
namespace protocol = helper::protocol;

elevated::Reply succeeded()
{
    return elevated::Reply{0, {}};
}

elevated::Reply failed(std::string message)
{
    return elevated::Reply{1, std::move(message)};
}

elevated::Reply fromHelperReply(const protocol::Reply& reply)
{
    return reply.success ? succeeded() : failed(reply.message.value_or(std::string()));
}

bool matches(const Command& command, std::initializer_list<std::string_view> head, std::size_t operands)
{
    if (command.size() != head.size() + operands)
        return false;
    std::size_t at = 0;
    for (const std::string_view part : head) {
        if (command[at++] != part)
            return false;
    }
    return true;
}

// One shell word made only of single-quoted runs and \' escapes, starting at `at`; `at` ends
// after it.
std::optional<std::string> quotedWord(std::string_view text, std::size_t& at)
{
    std::string word;
    bool read = false;
    while (at < text.size()) {
        if (text[at] == '\'') {
            const std::size_t end = text.find('\'', at + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            word.append(text.substr(at + 1, end - at - 1));
            at = end + 1;
        } else if (text.substr(at, 2) == "\\'") {
            word.push_back('\'');
            at += 2;
        } else {
            break;
        }
        read = true;
    }
    if (!read)
        return std::nullopt;
    return word;
}

// The quoted words after `prefix`, one space between them, and nothing else.
std::optional<std::vector<std::string>> quotedOperands(std::string_view text, std::string_view prefix, std::size_t count)
{
    if (!text.starts_with(prefix))
        return std::nullopt;
    std::size_t at = prefix.size();
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (at >= text.size() || text[at++] != ' '))
            return std::nullopt;
        std::optional<std::string> word = quotedWord(text, at);
        if (!word)
            return std::nullopt;
        words.push_back(std::move(*word));
    }
    if (at != text.size())
        return std::nullopt;
    return words;
}

std::string decoded(const QString& text)
{
    return text.toStdString();
}

} // namespace

std::optional<ShellOperation> parseShellOperation(std::string_view text)
{
    using Kind = ShellOperation::Kind;
    if (text == PrivilegedCommand::shellEraseDiagnosticLogs)
        return ShellOperation{Kind::eraseDiagnosticLogs, {}};
    if (std::optional<std::vector<std::string>> paths = quotedOperands(text, PrivilegedCommand::shellRemovePrefix, 1))
        return ShellOperation{Kind::remove, std::move(*paths)};
    if (std::optional<std::vector<std::string>> paths = quotedOperands(text, PrivilegedCommand::shellMovePrefix, 2))
        return ShellOperation{Kind::move, std::move(*paths)};
    return std::nullopt;
}

ElevatedCommands::ElevatedCommands(ElevatedRunnerSettings settings, helper::PathResolver resolver)
    : m_settings(std::move(settings)),
      m_resolver(std::move(resolver)),
      m_policy(m_resolver, helper::containingAppBundlePath(m_resolver))
{
}

std::optional<ElevatedCommands> ElevatedCommands::open(ElevatedRunnerSettings settings, std::string& error)
{
    helper::SysResult<helper::PathResolver> resolver = helper::PathResolver::open(settings.root);
    if (!resolver) {
        error = settings.root + ": " + helper::describeErrno(resolver.error().code);
        return std::nullopt;
    }
    return ElevatedCommands(std::move(settings), std::move(resolver).value());
}

elevated::Reply ElevatedCommands::run(const Command& command) const
{
    using namespace PrivilegedCommand;
    if (matches(command, {removeTool, removeOptions, endOfOptions}, 1))
        return remove(command[3]);
    if (matches(command, {moveTool, noClobberOption, noTargetFolderOption, endOfOptions}, 2))
        return move(command[4], command[5]);
    if (matches(command, {shell, shellOption}, 1))
        return runShell(command[2]);
    if (matches(command, {ElevatedServiceCommand::registerHelper}, 0)) {
        const std::optional<QString> failure = installServiceUnits(m_settings.service);
        return failure ? failed(decoded(*failure)) : succeeded();
    }
    if (matches(command, {ElevatedServiceCommand::unregisterHelper}, 0)) {
        const std::optional<QString> failure = removeServiceUnits(m_settings.service);
        return failure ? failed(decoded(*failure)) : succeeded();
    }
    return failed("Command is not allowed.");
}

elevated::Reply ElevatedCommands::runShell(std::string_view text) const
{
    const std::optional<ShellOperation> operation = parseShellOperation(text);
    if (!operation)
        return failed("Command is not allowed.");
    switch (operation->kind) {
    case ShellOperation::Kind::remove:
        return remove(operation->paths[0]);
    case ShellOperation::Kind::move:
        return move(operation->paths[0], operation->paths[1]);
    case ShellOperation::Kind::eraseDiagnosticLogs:
        return eraseDiagnosticLogs();
    }
    return failed("Command is not allowed.");
}

elevated::Reply ElevatedCommands::remove(const std::string& path) const
{
    return fromHelperReply(helper::HelperService(m_resolver, m_policy, m_settings.logTool).removePath(path));
}

elevated::Reply ElevatedCommands::move(const std::string& source, const std::string& destination) const
{
    return fromHelperReply(helper::HelperService(m_resolver, m_policy, m_settings.logTool).movePath(source, destination));
}

elevated::Reply ElevatedCommands::eraseDiagnosticLogs() const
{
    const std::optional<helper::ProcessFailure> failure = helper::eraseSystemLogs(m_settings.logTool);
    if (!failure)
        return succeeded();
    // Like a shell command's exit status: a failure that names no status still counts as one.
    return elevated::Reply{failure->code > 0 ? int(failure->code) : 1, failure->description};
}

} // namespace sw
