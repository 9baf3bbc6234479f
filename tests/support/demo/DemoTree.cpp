#include "support/demo/DemoTree.h"

#include "support/ToolFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

namespace sw::test {

namespace {

constexpr qint64 kilobyte = 1024;
// Sizes below are in units of 64 KiB, so the whole tree stays near 128 MB on disk.
constexpr qint64 unit = 64 * kilobyte;

struct DemoApplication {
    const char* name;
    const char* identifier;
    QColor color;
    qint64 supportBytes;
    qint64 cacheBytes;
    bool sandboxed;
};

// An .icns image of a rounded square in `color` with the name's first letter.
QByteArray paintedIcon(const QString& name, const QColor& color)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(16, 16, 224, 224), 48, 48);
        painter.fillPath(square, color);
        QFont font = painter.font();
        font.setPixelSize(140);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(image.rect(), Qt::AlignCenter, name.left(1));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "icns");
    if (!writer.write(image)) {
        buffer.buffer().clear();
        image.save(&buffer, "PNG"); // without the icns plugin: a PNG that the reader rejects
    }
    return buffer.data();
}

// A sandbox container with its metadata file and `bytes` of cache data.
void writeContainer(const MacTree& tree, const QString& identifier, qint64 bytes)
{
    const QString container = QStringLiteral("~/Library/Containers/") + identifier;
    tree.makeFileWithContents(container + QStringLiteral("/.com.apple.containermanagerd.metadata.plist"),
                              xmlPropertyList({{QStringLiteral("MCMMetadataIdentifier"), identifier}}));
    tree.makeFile(container + QStringLiteral("/Data/Library/Caches/cache.db"), bytes);
}

void writeApplication(const MacTree& tree, const DemoApplication& app, const QString& folder)
{
    const QString name = QString::fromUtf8(app.name);
    const QString identifier = QString::fromUtf8(app.identifier);
    const QString bundle = folder + QLatin1Char('/') + name + QStringLiteral(".app");
    tree.makeBundle(bundle,
                    {{QStringLiteral("CFBundleIdentifier"), identifier},
                     {QStringLiteral("CFBundleName"), name},
                     {QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon")},
                     {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.4")}},
                    2 * unit);
    tree.makeFileWithContents(bundle + QStringLiteral("/Contents/Resources/AppIcon.icns"), paintedIcon(name, app.color));
    tree.makeFile(bundle + QStringLiteral("/Contents/Resources/Assets.car"), 3 * unit);

    tree.makeFile(QStringLiteral("~/Library/Application Support/") + name + QStringLiteral("/Library.db"), app.supportBytes);
    tree.makeFile(QStringLiteral("~/Library/Caches/") + identifier + QStringLiteral("/Cache.db"), app.cacheBytes);
    tree.makeFileWithContents(QStringLiteral("~/Library/Preferences/") + identifier + QStringLiteral(".plist"),
                              xmlPropertyList({{QStringLiteral("LastWindow"), name}}));
    tree.makeFile(QStringLiteral("~/Library/Saved Application State/") + identifier
                      + QStringLiteral(".savedState/windows.plist"),
                  12 * kilobyte);
    tree.makeFile(QStringLiteral("~/Library/Logs/") + name + QStringLiteral("/") + name + QStringLiteral(".log"), 64 * kilobyte);
    if (app.sandboxed)
        writeContainer(tree, identifier, 6 * unit);
}

} // namespace

void writeDemoTree(const MacTree& tree)
{
    const DemoApplication applications[] = {
        {"Pixel Studio", "com.demo.pixelstudio", QColor(0x2f, 0x6f, 0xeb), 48 * unit, 96 * unit, false},
        {"Note Garden", "com.demo.notegarden", QColor(0x34, 0xa8, 0x53), 12 * unit, 8 * unit, true},
        {"Tide Player", "com.demo.tideplayer", QColor(0xe0, 0x6c, 0x1f), 5 * unit, 220 * unit, false},
        {"Ledger Lite", "com.demo.ledgerlite", QColor(0x8e, 0x44, 0xad), 2 * unit, 1 * unit, true},
        // Installed, so its "Google" data folder with the browser caches is no leftover.
        {"Google Chrome", "com.google.Chrome", QColor(0xdb, 0x44, 0x37), 1 * unit, 4 * unit, false},
    };
    for (const DemoApplication& app : applications)
        writeApplication(tree, app, QStringLiteral("/Applications"));
    writeApplication(tree, {"Disk Gauge", "com.demo.diskgauge", QColor(0x55, 0x55, 0x60), 1 * unit, 2 * unit, false},
                     QStringLiteral("/Applications/Utilities"));
    tree.makeFileWithContents(QStringLiteral("/Library/LaunchAgents/com.demo.pixelstudio.helper.plist"),
                              xmlPropertyList({{QStringLiteral("Label"), QStringLiteral("com.demo.pixelstudio.helper")}}));

    // Leftovers of applications that are gone.
    tree.makeFile(QStringLiteral("~/Library/Application Support/Vector Forge/Projects.db"), 35 * unit);
    tree.makeFile(QStringLiteral("~/Library/Application Support/Vector Forge/Plugins/brush.bundle"), 4 * unit);
    tree.makeFile(QStringLiteral("~/Library/Application Support/Old Mail Helper/index.db"), 9 * unit);
    tree.makeFile(QStringLiteral("~/Library/Caches/com.gone.vectorforge/Cache.db"), 18 * unit);
    writeContainer(tree, QStringLiteral("com.gone.weatherwidget"), 14 * unit);

    // Logs, diagnostics and the Trash.
    tree.makeFile(QStringLiteral("~/Library/Logs/DiagnosticReports/Pixel Studio-2026-11-02.ips"), 300 * kilobyte);
    tree.makeFile(QStringLiteral("~/Library/Logs/install.log"), 2 * unit);
    tree.makeFile(QStringLiteral("/private/var/db/diagnostics/Persist/0000000000000001.tracev3"), 24 * unit);
    tree.makeFile(QStringLiteral("/private/var/db/diagnostics/Special/0000000000000002.tracev3"), 6 * unit);
    tree.makeFile(QStringLiteral("~/.Trash/Old Presentation.key"), 40 * unit);
    tree.makeFile(QStringLiteral("~/.Trash/Screenshot 2026-10-01.png"), 3 * unit);

    // Developer clutter.
    tree.makeFile(QStringLiteral("~/Library/Developer/Xcode/DerivedData/PixelStudio-abcdef/Build/Intermediates.noindex/app.o"),
                  150 * unit);
    tree.makeFile(QStringLiteral("~/Library/Developer/Xcode/Archives/2026-09-12/Pixel Studio.xcarchive/Info.plist"),
                  60 * unit);
    tree.makeFile(QStringLiteral("~/Library/Developer/CoreSimulator/Caches/dyld/cache.bin"), 80 * unit);
    const char* const devices[][2] = {
        {"A1B2C3D4-0000-4000-8000-000000000001", "com.apple.CoreSimulator.SimRuntime.iOS-17-2"},
        {"A1B2C3D4-0000-4000-8000-000000000002", "com.apple.CoreSimulator.SimRuntime.iOS-16-4"},
        {"A1B2C3D4-0000-4000-8000-000000000003", "com.apple.CoreSimulator.SimRuntime.watchOS-10-0"},
    };
    for (const auto& device : devices) {
        const QString folder = QStringLiteral("~/Library/Developer/CoreSimulator/Devices/") + QString::fromUtf8(device[0]);
        tree.makeFileWithContents(folder + QStringLiteral("/device.plist"),
                                  xmlPropertyList({{QStringLiteral("runtime"), QString::fromUtf8(device[1])}}));
        tree.makeFile(folder + QStringLiteral("/data/disk.img"), 45 * unit);
    }
    tree.makeFile(QStringLiteral("~/.npm/_cacache/content-v2/sha512/aa/bb"), 22 * unit);
    tree.makeFile(QStringLiteral("~/.gradle/caches/modules-2/files-2.1/lib.jar"), 31 * unit);
    tree.makeFile(QStringLiteral("~/.gradle/wrapper/dists/gradle-8.5-bin/gradle.zip"), 120 * unit);
    tree.makeFile(QStringLiteral("~/.yarn/cache/left-pad.zip"), 1 * unit);
    tree.makeFile(QStringLiteral("~/Library/Application Support/Google/Chrome/Default/Cache/Cache_Data/data_1"), 70 * unit);
    tree.makeFile(QStringLiteral("~/Library/Application Support/Google/Chrome/Default/Code Cache/js/index"), 9 * unit);
    tree.makeFile(QStringLiteral("~/Library/Application Support/Google/Chrome/ShaderCache/data_0"), 2 * unit);

    // Home folders and command-line tools for Deep Analysis.
    tree.makeFile(QStringLiteral("~/Documents/Thesis/draft.pages"), 15 * unit);
    tree.makeFile(QStringLiteral("~/Downloads/installer.dmg"), 210 * unit);
    tree.makeFile(QStringLiteral("~/Movies/holiday.mov"), 400 * unit);
    tree.makeFile(QStringLiteral("~/Projects/site/node_modules/react/index.js"), 6 * unit);
    makeCellar(tree, QStringLiteral("/opt/homebrew/Cellar"),
               {{QStringLiteral("ffmpeg"), 50 * unit}, {QStringLiteral("git"), 20 * unit}, {QStringLiteral("wget"), 2 * unit}});
    makeNodeInstallation(tree, QStringLiteral("/usr/local"),
                         {{QStringLiteral("typescript"), 22 * unit}, {QStringLiteral("npm"), 10 * unit}});
    makeGoPath(tree, QStringLiteral("~/go"), {{QStringLiteral("gopls"), 30 * unit}});
    makeProgram(tree, QStringLiteral("/usr/local/bin/jq"), 1 * unit);
    makeProgram(tree, QStringLiteral("~/.cargo/bin/ripgrep"), 5 * unit);
}

void writeManyLeftovers(const MacTree& tree, int count, int filesEach)
{
    for (int index = 0; index < count; ++index) {
        const QString name = QStringLiteral("Removed Tool %1").arg(index, 5, 10, QLatin1Char('0'));
        for (int file = 0; file < filesEach; ++file)
            tree.makeFile(QStringLiteral("~/Library/Application Support/") + name + QStringLiteral("/f%1.dat").arg(file), 4 * kilobyte);
    }
}

} // namespace sw::test
