#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace sw {

// Metadata of a bundle ("Foo.app", "Bar.appex", ...) read through the file-system view.

// The bundle's "Contents/Info.plist" when it is a dictionary, else absent (missing, unreadable,
// not a property list, or another kind of value).
std::optional<QVariantMap> bundleInfoDictionary(const QString& bundlePath);

// The bundle's identifier as a bundle object would report it: "CFBundleIdentifier" of
// "Contents/Info.plist", else of a flat "Info.plist" at the bundle's top; absent when neither
// holds a text.
std::optional<QString> bundleIdentifier(const QString& bundlePath);

// The name the file browser shows for `path`: its last component, extension included.
QString displayName(const QString& path);

// The dictionaries of the bundle's localized "Contents/Resources/<lang>.lproj/InfoPlist.strings"
// files, in listing order; files that are missing or not a dictionary are left out.
std::vector<QVariantMap> localizedInfoDictionaries(const QString& bundlePath);

// The path of the bundle's main executable: "Contents/MacOS/" + "CFBundleExecutable" of its
// Info.plist, else absent.
std::optional<QString> bundleExecutablePath(const QString& bundlePath);

} // namespace sw
