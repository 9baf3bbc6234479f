/*
 * Tests AppIcons, the shared loader of application icons, over a fake Mac tree installed as the
 * current context. A request first answers with the generic icon, and the bundle's own icon
 * becomes available after a read that iconLoaded announces. Helpers encode solid-colour icns data
 * and sample an icon's centre, so a loaded icon is recognised by its colour. The tests cover how a
 * bundle names its icon file, bundles whose icon cannot be used, and caching until another tree is
 * installed.
 */
#include "platform/desktop/AppIcons.h"

#include "support/MacTree.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

namespace sw {
namespace {

// Encodes a square of one solid colour as icns through Qt's image writer, failing the current test
// if Qt cannot write that format.
QByteArray icnsOf(const QColor& colour, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "icns");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return buffer.data();
}

QColor centreOf(const QIcon& icon)
{
    // Renders at 20 by 20 and samples the middle pixel, enough to tell which solid colour the icon
    // carries.
    const QImage image = icon.pixmap(20, 20).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

class AppIconsTest : public ::testing::Test {
protected:
    // Asks for the icon of `path` and waits until it has been read.
    QIcon loadedIcon(const QString& path)
    {
        AppIcons& icons = AppIcons::instance();
        QSignalSpy loaded(&icons, &AppIcons::iconLoaded);
        const QIcon first = icons.icon(path);
        // The first answer never waits for the disk.
        EXPECT_EQ(first.cacheKey(), AppIcons::genericIcon().cacheKey());
        // Polls for up to 10 seconds while processing events, so results delivered through the
        // event loop can arrive.
        EXPECT_TRUE(QTest::qWaitFor([&] { return icons.isLoaded(path); }, 10000));
        EXPECT_GE(loaded.count(), 1);
        // The last signal must name the path just loaded.
        EXPECT_EQ(loaded.last().at(0).toString(), path);
        // Asked again, the cache now answers with the loaded icon.
        return icons.icon(path);
    }

    test::MacTree tree;
    // The context makes this fake tree the one AppIcons reads from while the fixture lives.
    test::TreeContext context{tree};
};

TEST_F(AppIconsTest, TheBundleNamesItsIconWithOrWithoutTheExtension)
{
    for (const QString& key : {QStringLiteral("AppIcon"), QStringLiteral("AppIcon.icns")}) {
        // The bundle name comes from the key's length, 7 for AppIcon and 12 for AppIcon.icns, so
        // each pass reads a fresh bundle the cache cannot answer for.
        const QString bundle = QStringLiteral("/Applications/%1.app").arg(key.size());
        tree.makeBundle(bundle, {{QStringLiteral("CFBundleIconFile"), key}});
        // The file is always AppIcon.icns, so the key without the extension only works if the
        // extension is added.
        tree.makeFileWithContents(bundle + QStringLiteral("/Contents/Resources/AppIcon.icns"), icnsOf(Qt::red, 32));
        const QIcon icon = loadedIcon(bundle);
        EXPECT_NE(icon.cacheKey(), AppIcons::genericIcon().cacheKey()) << key.toStdString();
        EXPECT_EQ(centreOf(icon).rgb(), QColor(Qt::red).rgb()) << key.toStdString();
    }
}

TEST_F(AppIconsTest, BundlesWithoutAUsableIconGetTheGenericOne)
{
    tree.makeBundle(QStringLiteral("/Applications/NoKey.app"));
    tree.makeBundle(QStringLiteral("/Applications/Missing.app"), {{QStringLiteral("CFBundleIconFile"), QStringLiteral("Gone")}});
    tree.makeBundle(QStringLiteral("/Applications/Broken.app"), {{QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon")}});
    // Data that is not a readable icon image.
    tree.makeFileWithContents(QStringLiteral("/Applications/Broken.app/Contents/Resources/AppIcon.icns"),
                              QByteArray("icns\0\0\0\x08garbage", 15));
    tree.makeBundle(QStringLiteral("/Applications/Denied.app"), {{QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon")}});
    tree.makeFileWithContents(QStringLiteral("/Applications/Denied.app/Contents/Resources/AppIcon.icns"), icnsOf(Qt::red, 32));
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::readFile,
                                     QStringLiteral("/Applications/Denied.app/Contents/Resources/AppIcon.icns"), EACCES);
    // Five ways to end with the generic icon: no icon key, a named file that is absent,
    // undecodable data, a read denied with EACCES, and no bundle at all.
    for (const char* name : {"NoKey", "Missing", "Broken", "Denied", "NotThere"}) {
        const QString path = QStringLiteral("/Applications/%1.app").arg(QLatin1String(name));
        EXPECT_EQ(loadedIcon(path).cacheKey(), AppIcons::genericIcon().cacheKey()) << name;
    }
}

TEST_F(AppIconsTest, IconsAreReadOnceAndForgottenWithTheServices)
{
    const QString bundle = QStringLiteral("/Applications/Once.app");
    tree.makeBundle(bundle, {{QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon")}});
    tree.makeFileWithContents(bundle + QStringLiteral("/Contents/Resources/AppIcon.icns"), icnsOf(Qt::green, 32));
    const qint64 key = loadedIcon(bundle).cacheKey();
    // A second request returns the same cached icon, identified by its cache key.
    EXPECT_EQ(AppIcons::instance().icon(bundle).cacheKey(), key);

    // Another tree installed: the same logical path is read again, from it.
    test::MacTree other;
    // Installing another tree forgets the icons read so far, so the same path is read afresh and
    // comes back blue from the new tree.
    test::TreeContext otherContext(other);
    other.makeBundle(bundle, {{QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon")}});
    other.makeFileWithContents(bundle + QStringLiteral("/Contents/Resources/AppIcon.icns"), icnsOf(Qt::blue, 32));
    EXPECT_FALSE(AppIcons::instance().isLoaded(bundle));
    EXPECT_EQ(centreOf(loadedIcon(bundle)).rgb(), QColor(Qt::blue).rgb());
}

} // namespace
} // namespace sw
