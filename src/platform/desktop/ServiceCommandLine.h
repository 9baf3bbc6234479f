#pragma once

#include "platform/desktop/SingleInstanceProtocol.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace sw {

// The command line through which the desktop asks for a service:
//
//     sweepwright --service uninstallApplications [--] PATH...
//
// The paths become file URLs on a pasteboard, relative ones made absolute first in the calling
// process (logical paths: the working folder seen inside the file-system view's root). The
// request goes to the running instance over the single-instance socket; its reply's error text,
// if any, is printed on standard error.
class ServiceCommandLine {
public:
    // The message name of the Finder service.
    static const QString uninstallApplicationsService;

    struct Invocation {
        enum class Kind {
            // No "--service" first: an ordinary launch.
            ordinaryLaunch,
            // A service request: `serviceName` and `paths` are set.
            service,
            // "--service" without a known service name: `error` says why.
            invalid,
        };
        Kind kind = Kind::ordinaryLaunch;
        QString serviceName;
        // As given, in order.
        QStringList paths;
        QString error;
    };

    // Reads the program's arguments (the first is the program itself): "--service", then the
    // service name, then an optional "--" and the paths (every later argument is a path, even one
    // that begins with "-").
    static Invocation parse(const QStringList& arguments);
    // The same from main()'s arguments, each decoded as a file name (bytes that are not UTF-8
    // survive, see decodeFileName).
    static Invocation parse(int argc, const char* const* argv);

    // The logical absolute path of `argument` given in the host folder `workingFolder`, for the
    // view rooted at the host folder `rootFolder` (links in both resolved by the caller). An
    // absolute argument is taken as a logical path already. Absent when the argument is relative
    // and the working folder lies outside the root, so the path names nothing in the view.
    static std::optional<QString> logicalPath(const QString& argument, const QString& workingFolder,
                                              const QString& rootFolder);

    // The service message of `invocation`: its paths, made logical in the given folders (those
    // that name nothing in the view left out), as file URLs on the pasteboard, in order.
    static ServiceMessage message(const Invocation& invocation, const QString& workingFolder,
                                  const QString& rootFolder);

    // The same for the process's working folder and the current Context's root: what a launch
    // that becomes the instance itself delivers to its own provider.
    static ServiceMessage message(const Invocation& invocation);

    // The whole second launch: the message for the process's working folder and the current
    // Context's root, sent to the instance at the current Context's socket path. Returns the exit
    // status (0 when the reply holds no error text; 1 with the reply's text, or what went wrong,
    // printed on `errors`), or absent when no instance is running.
    static std::optional<int> sendToRunningInstance(const Invocation& invocation, std::FILE* errors = stderr);

    // The same with every input given: the socket path and the two folders.
    static std::optional<int> sendToRunningInstance(const Invocation& invocation, const QString& socketPath,
                                                    const QString& workingFolder, const QString& rootFolder,
                                                    std::FILE* errors);
};

} // namespace sw
