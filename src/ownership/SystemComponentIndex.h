#pragma once

#include "ownership/NameSets.h"

#include <mutex>
#include <optional>

namespace sw {

// The names under which components of the operating system (services, daemons, frameworks,
// built-in applications) appear on disk. Built once per set of services, on first use.
class SystemComponentIndex {
public:
    static SystemComponentIndex& shared();

    // The recorded names (both forms), built on the first call.
    NameSet names();

    // Whether `name` (either form) is a system component, or, for a name of 9 or more characters,
    // begins with one of at least 8 characters.
    bool contains(const QString& name);

private:
    std::mutex m_lock;
    std::optional<NameSet> m_cachedNames;
};

// The harvest behind SystemComponentIndex: launchd labels and programs, system binaries,
// frameworks and their helpers, and the system's bundles.
NameSet collectSystemComponentNames();

} // namespace sw
