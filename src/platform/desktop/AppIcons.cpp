/*
 * Loads the icons of application bundles off the main thread and caches them. icon() answers from
 * the cache, or starts a work item that reads the bundle's Info.plist for "CFBundleIconFile",
 * reads and decodes that .icns file and keeps its smaller images; the result is posted back to the
 * main thread, where deliver() stores it and emits iconLoaded(). Until then callers get the
 * generic icon. The cache and the pending set belong to the services that were current when they
 * were filled: a change of Context::current() empties both, and deliver() drops results that were
 * read for other services.
 */
#include "platform/desktop/AppIcons.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/desktop/Symbols.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>

#include <algorithm>

namespace sw {

namespace {

// No icon file of a real application comes near this; larger files are not read.
constexpr qint64 maxIconFileBytes = qint64(32) * 1024 * 1024;
constexpr int largestKeptIconWidth = 256;

std::optional<QString> iconFileName(const FileSystem& fileSystem, const QString& bundlePath)
{
    const auto data = fileSystem.readFile(bundlePath + QStringLiteral("/Contents/Info.plist"), maxPropertyListBytes);
    if (!data)
        return std::nullopt;
    const auto plist = parsePropertyList(*data);
    // Each step yields nullopt when the one before it failed, so a missing file, a bad plist, a
    // non-dictionary root or a missing key all end in the same return below.
    const auto info = plist ? asDictionary(*plist) : std::nullopt;
    const auto name = info ? plistString(*info, QStringLiteral("CFBundleIconFile")) : std::nullopt;
    if (!name || name->isEmpty())
        return std::nullopt;
    // The key may leave out the extension.
    if (!name->contains(QLatin1Char('.')))
        return *name + QStringLiteral(".icns");
    return name;
}

QList<QImage> decodeImages(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "icns");
    QList<QImage> images;
    // At least one read is tried even when the reader reports no count (0). The first image is
    // read without a jump because the reader starts on it.
    const int count = std::max(1, reader.imageCount());
    for (int index = 0; index < count; ++index) {
        // A failed jump ends the loop, so later images are not tried. An image that fails to
        // decode is only skipped.
        if (index > 0 && !reader.jumpToImage(index))
            break;
        QImage image = reader.read();
        if (!image.isNull())
            images.append(image);
    }
    return images;
}

QList<QImage> keepUsefulSizes(QList<QImage> images)
{
    QList<QImage> kept;
    for (const QImage& image : images) {
        if (image.width() <= largestKeptIconWidth)
            kept.append(image);
    }
    // When every image is too wide, for example 512 and 1024 pixels, only the narrowest (512) is
    // kept, so that a readable file never yields an empty list.
    if (kept.isEmpty() && !images.isEmpty()) {
        kept.append(*std::min_element(images.begin(), images.end(),
                                      [](const QImage& a, const QImage& b) { return a.width() < b.width(); }));
    }
    return kept;
}

} // namespace

AppIcons& AppIcons::instance()
{
    static AppIcons* icons = new AppIcons; // lives as long as the process
    return *icons;
}

QList<QImage> AppIcons::readBundleIcon(const FileSystem& fileSystem, const QString& bundlePath)
{
    const auto name = iconFileName(fileSystem, bundlePath);
    if (!name)
        return {};
    const auto data = fileSystem.readFile(bundlePath + QStringLiteral("/Contents/Resources/") + *name, maxIconFileBytes);
    if (!data || data->isEmpty())
        return {};
    return keepUsefulSizes(decodeImages(*data));
}

QIcon AppIcons::genericIcon()
{
    static const QIcon icon = [] {
        Symbols::ensureIconTheme();
        QIcon painted;
        for (int size : {16, 20, 32, 40, 64})
            painted.addPixmap(Symbols::paintedPixmap(QStringLiteral("app.fill"), QColor(0x8e, 0x8e, 0x93), size));
        return QIcon::fromTheme(QStringLiteral("application-x-executable"), painted);
    }();
    return icon;
}

void AppIcons::forgetIfServicesChanged()
{
    const std::shared_ptr<const Services> current = Context::current();
    // A freed services object locks to null, so it never matches a live current one.
    if (m_services.lock() == current)
        return;
    m_services = current;
    m_icons.clear();
    m_pending.clear();
}

bool AppIcons::isLoaded(const QString& path) const
{
    // Unlike icon(), this does not clear a stale cache; it only reports false for it.
    return m_services.lock() == Context::current() && m_icons.contains(path);
}

QIcon AppIcons::icon(const QString& path)
{
    forgetIfServicesChanged();
    const auto found = m_icons.constFind(path);
    if (found != m_icons.constEnd())
        return found.value();
    // The pending set makes sure each path is read once until its result is delivered; later calls
    // for it get the generic icon.
    if (!m_pending.contains(path)) {
        m_pending.insert(path);
        // The read uses the file system of the services that were current at the request, and the
        // copy keeps them alive until the posted callback has run.
        std::shared_ptr<const Services> services = Context::current();
        const QString bundlePath = expandTilde(path);
        QPointer<AppIcons> self(this);
        startWorkItem(WorkPriority::utility, [self, services, path, bundlePath] {
            QList<QImage> images = readBundleIcon(*services->fileSystem, bundlePath);
            postToMainThread([self, services, path, images = std::move(images)] {
                if (self)
                    self->deliver(services, path, images);
            });
        });
    }
    return genericIcon();
}

void AppIcons::deliver(const std::shared_ptr<const Services>& services, const QString& path, const QList<QImage>& images)
{
    // A result read for earlier services leaves the new cache and pending set untouched.
    if (m_services.lock() != services)
        return; // read for services no longer installed
    m_pending.remove(path);
    if (images.isEmpty()) {
        // Storing the generic icon marks the path as loaded, so it is not read again.
        m_icons.insert(path, genericIcon());
    } else {
        QIcon icon;
        for (const QImage& image : images)
            icon.addPixmap(QPixmap::fromImage(image));
        m_icons.insert(path, icon);
    }
    emit iconLoaded(path);
}

} // namespace sw
