#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace sw {

struct Services;

// Application icons, as the file browser shows them: the image named by the bundle's
// "CFBundleIconFile" in "Contents/Resources" (an .icns file), else a generic application icon.
// Bundles are read through the file-system layer on a work item of their own and the icons kept
// for the life of the installed services. Main thread only, except readBundleIcon().
class AppIcons : public QObject {
    Q_OBJECT
public:
    static AppIcons& instance();

    // The icon of the bundle at the logical `path` ("/Applications/Foo.app"; "~" expanded). The
    // first request of a path starts reading it and answers the generic icon; iconLoaded() tells
    // when the bundle's own icon (or the finding that it has none) arrives.
    QIcon icon(const QString& path);

    // Whether the bundle at `path` has been read (its icon, or the generic one for good).
    bool isLoaded(const QString& path) const;

    // The icon of applications without one of their own.
    static QIcon genericIcon();

    // Reads the bundle's icon images (blocking; any thread), through `fileSystem`: every image of
    // the .icns up to 256 pixels wide, or the smallest one when all are larger. Empty when the
    // bundle names no icon or it cannot be read or decoded.
    static QList<QImage> readBundleIcon(const class FileSystem& fileSystem, const QString& bundlePath);

signals:
    // The icon of the bundle at `path` (as requested) is now known; ask icon() again.
    void iconLoaded(const QString& path);

private:
    AppIcons() = default;
    void forgetIfServicesChanged();
    void deliver(const std::shared_ptr<const Services>& services, const QString& path, const QList<QImage>& images);

    // The services the cache belongs to; a test installing its own starts a fresh cache.
    std::weak_ptr<const Services> m_services;
    QHash<QString, QIcon> m_icons;
    QSet<QString> m_pending;
};

} // namespace sw
