#pragma once

#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace sw {

// The process-wide services that stand in for the platform. Start-up installs one set; a test
// replaces it for its own scope with ScopedContext. Everything that reaches the disk or the
// environment goes through the installed set.
struct Services {
    std::shared_ptr<const FileSystem> fileSystem;
    // The logical home folder ("/Users/ann"): where "~" points inside the file-system view.
    QString home;
    // Environment variables the program reads (PATH, SHELL, ...). The real environment by default.
    QHash<QString, QString> environment;
    // The monotonic clock of cache ages.
    std::shared_ptr<const Clock> clock;
    // The logical path of the running program's own application bundle, or empty when it does not
    // run from one.
    QString mainBundlePath;
};

class Context {
public:
    // The services in force. Never null once start-up or a test installed them; before that, the
    // services built from the process environment (see fromEnvironment()).
    static std::shared_ptr<const Services> current();
    static const FileSystem& fileSystem();
    static QString home();
    static std::optional<QString> environmentValue(const QString& name);
    static const Clock& clock();

    // Installs `services` for the whole process. Call before any worker thread starts.
    static void install(Services services);

    // The services of a normal run: the file system rooted at SWEEPWRIGHT_ROOT (else "/"), the
    // home SWEEPWRIGHT_HOME (else HOME) and the process environment.
    static Services fromEnvironment();

private:
    friend class ScopedContext;
    static std::shared_ptr<const Services> exchange(std::shared_ptr<const Services> services);
};

// Installs services for the life of the object and puts the previous ones back afterwards. For
// tests; no worker thread may run across the change.
class ScopedContext {
public:
    explicit ScopedContext(Services services);
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    std::shared_ptr<const Services> m_previous;
};

} // namespace sw
