#include "ownership/LoginShell.h"

#include "platform/Context.h"

#include <QHash>

namespace sw {

namespace {

// The context's environment as the "NAME=value" entries a child gets: the programs see the same
// SHELL, PATH, N_PREFIX, ... as the rest of the program, with quietToolSettings() on top and
// npm's cache in `scratchFolder`.
QStringList childEnvironment(const QString& scratchFolder)
{
    QHash<QString, QString> environment = Context::current()->environment;
    for (const auto& [name, value] : quietToolSettings())
        environment.insert(name, value);
    if (!scratchFolder.isEmpty())
        environment.insert(QStringLiteral("npm_config_cache"), scratchFolder);
    QStringList entries;
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        entries.append(it.key() + QLatin1Char('=') + it.value());
    return entries;
}

} // namespace

const std::vector<std::pair<QString, QString>>& quietToolSettings()
{
    static const std::vector<std::pair<QString, QString>> settings{
        // npm and pnpm: no look for a newer version of themselves.
        {QStringLiteral("npm_config_update_notifier"), QStringLiteral("false")},
        // npm: no debug log file (in "~/.npm/_logs").
        {QStringLiteral("npm_config_logs_max"), QStringLiteral("0")},
        // Command-line tools built on the "update-notifier" package.
        {QStringLiteral("NO_UPDATE_NOTIFIER"), QStringLiteral("1")},
        // Yarn 2 and later: no usage report.
        {QStringLiteral("YARN_ENABLE_TELEMETRY"), QStringLiteral("0")},
        // Homebrew: no update of itself before a command, no usage report.
        {QStringLiteral("HOMEBREW_NO_AUTO_UPDATE"), QStringLiteral("1")},
        {QStringLiteral("HOMEBREW_NO_ANALYTICS"), QStringLiteral("1")},
        // Cargo: no network at all.
        {QStringLiteral("CARGO_NET_OFFLINE"), QStringLiteral("true")},
        // Go: the installed toolchain answers; no download of another one.
        {QStringLiteral("GOTOOLCHAIN"), QStringLiteral("local")},
        // pip: no look for a newer version of itself, no question on the terminal.
        {QStringLiteral("PIP_DISABLE_PIP_VERSION_CHECK"), QStringLiteral("1")},
        {QStringLiteral("PIP_NO_INPUT"), QStringLiteral("1")},
        // Python: no compiled "__pycache__" files next to what the probe imports.
        {QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1")},
    };
    return settings;
}

QuietProgramRun::QuietProgramRun(std::chrono::milliseconds timeout, qsizetype maxOutputBytes)
{
    m_options.timeout = timeout;
    m_options.maxOutputBytes = maxOutputBytes;
    m_options.environment = childEnvironment(m_scratch.isValid() ? m_scratch.path() : QString());
    if (const Result<QString> root = Context::fileSystem().hostPath(QStringLiteral("/")))
        m_options.workingDirectory = *root;
}

std::optional<ProcessResult> runLoginShellForPATH(std::chrono::milliseconds timeout)
{
    if (!Context::programsInsideViewMayRun())
        return std::nullopt;
    const QString shell = Context::environmentValue(QStringLiteral("SHELL")).value_or(QStringLiteral("/bin/zsh"));
    // An interactive shell may ignore SIGTERM and a child of its start-up files may hold the pipe
    // open: the runner's deadline ends the whole session, and what was printed before is kept.
    const QuietProgramRun run(timeout, ProcessOptions{}.maxOutputBytes);
    return Context::processRunner().run(shell, {QStringLiteral("-ilc"), QStringLiteral("echo $PATH")}, run.options());
}

} // namespace sw
