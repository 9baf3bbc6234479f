/*
 * Reads bundle metadata from property-list files that sit at fixed paths below a bundle folder.
 * Each public function joins a relative path to the bundle path and loads the file with
 * dictionaryAt. When a file is missing or does not hold a dictionary, the function returns absent
 * or empty rather than failing. bundleExecutablePath builds on bundleInfoDictionary, and
 * localizedInfoDictionaries lists the resources folder through the context's file system.
 */
#include "platform/BundleInfo.h"

#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace sw {

namespace {

// Both failures, an unreadable file and a top-level value that is not a dictionary, come back as
// the same absent result, so callers cannot tell them apart.
std::optional<QVariantMap> dictionaryAt(const QString& path)
{
    const std::optional<QVariant> value = readPropertyList(path);
    return value ? asDictionary(*value) : std::nullopt;
}

} // namespace

std::optional<QVariantMap> bundleInfoDictionary(const QString& bundlePath)
{
    return dictionaryAt(appendingPathComponent(bundlePath, QStringLiteral("Contents/Info.plist")));
}

std::optional<QString> bundleIdentifier(const QString& bundlePath)
{
    // The nested location is tried first. The flat file is consulted only when the nested one is
    // missing, is not a dictionary or has no text under the key, so a bundle whose identifier is
    // only in the flat file still gets that one.
    for (const QString& location : {QStringLiteral("Contents/Info.plist"), QStringLiteral("Info.plist")}) {
        const auto info = dictionaryAt(appendingPathComponent(bundlePath, location));
        if (!info)
            continue;
        if (auto identifier = plistString(*info, QStringLiteral("CFBundleIdentifier")))
            return identifier;
    }
    return std::nullopt;
}

QString displayName(const QString& path)
{
    // Standardizing first makes the name depend on the path's standard form, not on how the caller
    // spelled it.
    return lastPathComponent(standardizePath(path));
}

std::vector<QVariantMap> localizedInfoDictionaries(const QString& bundlePath)
{
    const QString resources = appendingPathComponent(bundlePath, QStringLiteral("Contents/Resources"));
    const Result<QStringList> entries = Context::fileSystem().listDirectory(resources);
    std::vector<QVariantMap> dictionaries;
    // A resources folder that cannot be listed gives an empty vector, just like one with no
    // localizations.
    if (!entries)
        return dictionaries;
    for (const QString& entry : *entries) {
        // Entries are chosen by name suffix alone; an entry with that suffix but no readable
        // strings dictionary simply fails the read below and is skipped.
        if (!entry.endsWith(QLatin1String(".lproj")))
            continue;
        const QString strings = appendingPathComponent(appendingPathComponent(resources, entry),
                                                       QStringLiteral("InfoPlist.strings"));
        if (auto dictionary = dictionaryAt(strings))
            dictionaries.push_back(std::move(*dictionary));
    }
    return dictionaries;
}

std::optional<QString> bundleExecutablePath(const QString& bundlePath)
{
    const auto info = bundleInfoDictionary(bundlePath);
    if (!info)
        return std::nullopt;
    const auto executable = plistString(*info, QStringLiteral("CFBundleExecutable"));
    // An empty name or one containing a slash is refused, so the result is always a single name
    // joined under Contents/MacOS.
    if (!executable || executable->isEmpty() || executable->contains(QLatin1Char('/')))
        return std::nullopt;
    return appendingPathComponent(bundlePath, QStringLiteral("Contents/MacOS/") + *executable);
}

} // namespace sw
