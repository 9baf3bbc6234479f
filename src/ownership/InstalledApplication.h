#pragma once

#include <QString>

#include <optional>
#include <set>

namespace sw {

using TextSet = std::set<QString>;

// One installed application bundle as the uninstaller and the leftover rules see it.
struct InstalledApplication {
    // Display name: CFBundleDisplayName, else CFBundleName, else the bundle's name without ".app".
    QString name;
    // CFBundleIdentifier exactly as stored.
    std::optional<QString> bundleIdentifier;
    // The standardized path of the bundle; links are not resolved.
    QString path;
    // Normalized forms (at least 4 characters) of the application's names.
    TextSet matchingNames;
    // Lower-cased identifiers that belong to the application.
    TextSet relatedIdentifiers;
    // Lower-cased application-group identifiers of its entitlements.
    TextSet applicationGroups;
    // The application's own enclosing folder, when it qualifies (at most one).
    TextSet companionPaths;
    // The package-manager folder the bundle was installed from (at most one).
    TextSet managedPaths;
    // "Homebrew Cask", "Setapp" or absent.
    std::optional<QString> installSource;

    bool operator==(const InstalledApplication&) const = default;
};

} // namespace sw
