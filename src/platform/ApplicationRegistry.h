#pragma once

#include <QString>

#include <optional>

namespace sw {

// Where the system would find the application with a given bundle identifier. Thread-safe:
// scan workers ask in parallel.
class ApplicationRegistry {
public:
    virtual ~ApplicationRegistry() = default;
    // The logical path of an application bundle with `bundleIdentifier`, or absent when none is
    // known. The path may have vanished since; callers test that it exists.
    virtual std::optional<QString> urlForApplication(const QString& bundleIdentifier) const = 0;
    // Gets ready to answer: builds whatever the answers are looked up in, so that questions asked
    // later need not wait for it. Nothing to do by default.
    virtual void prepare() const {}
};

} // namespace sw
