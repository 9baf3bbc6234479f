#include "cleaning/ElevatedRunnerProgram.h"

#include "platform/Paths.h"

#include <QCommandLineParser>

#include <csignal>
#include <functional>
#include <vector>
#include <cstdio>

#include <unistd.h>

namespace sw {

namespace {

struct PathOption {
    QCommandLineOption option;
    std::function<void(ElevatedRunnerSettings&, const QString&)> apply;
};

std::vector<PathOption> pathOptions()
{
    const QString path = QStringLiteral("path");
    return {
        {QCommandLineOption(QStringLiteral("root"), QString(), path),
         [](ElevatedRunnerSettings& s, const QString& v) { s.root = encodeFileName(v).toStdString(); }},
        {QCommandLineOption(QStringLiteral("log-tool"), QString(), path),
         [](ElevatedRunnerSettings& s, const QString& v) { s.logTool = encodeFileName(v).toStdString(); }},
        {QCommandLineOption(QStringLiteral("unit-folder"), QString(), path),
         [](ElevatedRunnerSettings& s, const QString& v) { s.service.unitFolder = v; }},
        {QCommandLineOption(QStringLiteral("systemctl"), QString(), path),
         [](ElevatedRunnerSettings& s, const QString& v) { s.service.systemctl = v; }},
        {QCommandLineOption(QStringLiteral("service-units"), QString(), path),
         [](ElevatedRunnerSettings& s, const QString& v) { s.service.bundleUnitFolder = v; }},
    };
}

} // namespace

std::optional<ElevatedRunnerSettings> parseElevatedRunnerOptions(const QStringList& arguments, QString& error)
{
    const std::vector<PathOption> options = pathOptions();
    QCommandLineParser parser;
    for (const PathOption& entry : options)
        parser.addOption(entry.option);
    if (!parser.parse(QStringList{QStringLiteral("SweepwrightElevatedRunner")} + arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().front();
        return std::nullopt;
    }
    ElevatedRunnerSettings settings;
    settings.service.bundleUnitFolder = SystemdServiceSettings::ownBundleUnitFolder();
    for (const PathOption& entry : options) {
        if (!parser.isSet(entry.option))
            continue;
        const QString value = parser.value(entry.option);
        if (!value.startsWith(u'/')) {
            error = QStringLiteral("--%1 needs an absolute path").arg(entry.option.names().front());
            return std::nullopt;
        }
        entry.apply(settings, value);
    }
    return settings;
}

int elevatedRunnerMain(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(decodeFileName(QByteArray(argv[i])));
    QString error;
    std::optional<ElevatedRunnerSettings> settings = parseElevatedRunnerOptions(arguments, error);
    if (!settings) {
        std::fprintf(stderr, "SweepwrightElevatedRunner: %s\n", qPrintable(error));
        return 64;
    }
    // Without root the runner would announce rights it does not have.
    if (::geteuid() != 0) {
        std::fprintf(stderr, "SweepwrightElevatedRunner: must run as root\n");
        return 1;
    }
    std::string openError;
    const std::optional<ElevatedCommands> commands = ElevatedCommands::open(std::move(*settings), openError);
    if (!commands) {
        std::fprintf(stderr, "SweepwrightElevatedRunner: %s\n", openError.c_str());
        return 1;
    }
    // The application may go away at any time; that ends the runner, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    elevated::serve(STDIN_FILENO, [&commands](const std::vector<std::string>& command) { return commands->run(command); });
    return 0;
}

} // namespace sw
