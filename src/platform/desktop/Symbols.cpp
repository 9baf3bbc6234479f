/*
 * Maps a fixed set of symbol names to a theme icon name and a painted fallback glyph, and makes a
 * pixmap from a name, a colour, a size and a device pixel ratio. pixmap tries the icon theme first
 * and recolours what it draws. It falls back to the painted glyph when the entry has no theme name
 * or the theme yields nothing. paintedPixmap skips the theme. Both store results in QPixmapCache
 * under keys built from every input, so repeated requests skip the work. ensureIconTheme adds the
 * desktop icon folders once and sets a theme when none is set or only hicolor; pixmap calls it
 * before any theme lookup.
 */
#include "platform/desktop/Symbols.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStandardPaths>

#include <cmath>

namespace sw {

namespace {

// The shapes of the painted glyphs.
enum class Glyph {
    // Each value picks one case in paintGlyph; several symbol names share a value, e.g. every
    // folder variant uses folder.
    folder,
    document,
    box,
    circle,
    square,
    squareChecked,
    squareMinus,
    magnifier,
    gear,
    lock,
    shield,
    terminal,
    phone,
    bolt,
    globe,
    trash,
    sparkle,
    application,
    wrench,
    cloud,
    diamond,
    bubble,
    arrow,
    braces,
    waveform,
    clock,
    book,
    leaf,
    key,
    printer,
    warning,
};

struct SymbolEntry {
    // Tested with *themeName, so an empty string means the theme is never asked.
    const char* themeName; // freedesktop icon name; empty: painted only
    Glyph glyph;
};

const QHash<QString, SymbolEntry>& symbolTable()
{
    // A function-local static, built on the first call and never changed afterwards; lookups match
    // keys exactly, case included.
    static const QHash<QString, SymbolEntry> table{
        {QStringLiteral("app.fill"), {"application-x-executable-symbolic", Glyph::application}},
        {QStringLiteral("archivebox.fill"), {"package-x-generic-symbolic", Glyph::box}},
        {QStringLiteral("arrow.triangle.branch"), {"", Glyph::arrow}},
        {QStringLiteral("arrow.up.forward.app.fill"), {"send-to-symbolic", Glyph::arrow}},
        {QStringLiteral("bolt.fill"), {"thunderbolt-symbolic", Glyph::bolt}},
        {QStringLiteral("book.fill"), {"accessories-dictionary-symbolic", Glyph::book}},
        {QStringLiteral("brain.head.profile"), {"avatar-default-symbolic", Glyph::sparkle}},
        {QStringLiteral("bubble.left.fill"), {"chat-message-new-symbolic", Glyph::bubble}},
        {QStringLiteral("candybarphone"), {"phone-old-symbolic", Glyph::phone}},
        {QStringLiteral("car.fill"), {"emoji-travel-symbolic", Glyph::box}},
        {QStringLiteral("chart.bar.fill"), {"x-office-spreadsheet-symbolic", Glyph::waveform}},
        {QStringLiteral("checkmark.square.fill"), {"checkbox-checked-symbolic", Glyph::squareChecked}},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), {"text-x-generic-symbolic", Glyph::braces}},
        {QStringLiteral("circle.fill"), {"media-record-symbolic", Glyph::circle}},
        {QStringLiteral("clock.arrow.circlepath"), {"document-open-recent-symbolic", Glyph::clock}},
        {QStringLiteral("clock.fill"), {"preferences-system-time-symbolic", Glyph::clock}},
        {QStringLiteral("cloud.fill"), {"weather-overcast-symbolic", Glyph::cloud}},
        {QStringLiteral("cube.fill"), {"package-x-generic-symbolic", Glyph::box}},
        {QStringLiteral("cup.and.saucer.fill"), {"emoji-food-symbolic", Glyph::circle}},
        {QStringLiteral("curlybraces"), {"", Glyph::braces}},
        {QStringLiteral("cursorarrow"), {"input-mouse-symbolic", Glyph::arrow}},
        {QStringLiteral("diamond.fill"), {"", Glyph::diamond}},
        {QStringLiteral("doc"), {"text-x-generic-symbolic", Glyph::document}},
        {QStringLiteral("doc.text.fill"), {"x-office-document-symbolic", Glyph::document}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"dialog-warning-symbolic", Glyph::warning}},
        {QStringLiteral("folder"), {"folder-symbolic", Glyph::folder}},
        {QStringLiteral("folder.badge.gearshape"), {"folder-symbolic", Glyph::folder}},
        {QStringLiteral("folder.badge.minus"), {"folder-symbolic", Glyph::folder}},
        {QStringLiteral("folder.fill"), {"folder-symbolic", Glyph::folder}},
        {QStringLiteral("gearshape.2.fill"), {"applications-system-symbolic", Glyph::gear}},
        {QStringLiteral("gearshape.fill"), {"emblem-system-symbolic", Glyph::gear}},
        {QStringLiteral("globe"), {"web-browser-symbolic", Glyph::globe}},
        {QStringLiteral("hammer.fill"), {"applications-engineering-symbolic", Glyph::wrench}},
        {QStringLiteral("iphone"), {"phone-apple-iphone-symbolic", Glyph::phone}},
        {QStringLiteral("iphone.badge.play"), {"phone-apple-iphone-symbolic", Glyph::phone}},
        {QStringLiteral("iphone.slash"), {"phone-apple-iphone-symbolic", Glyph::phone}},
        {QStringLiteral("key.fill"), {"dialog-password-symbolic", Glyph::key}},
        {QStringLiteral("leaf.fill"), {"emoji-nature-symbolic", Glyph::leaf}},
        {QStringLiteral("lock.fill"), {"changes-prevent-symbolic", Glyph::lock}},
        {QStringLiteral("lock.shield.fill"), {"security-high-symbolic", Glyph::shield}},
        {QStringLiteral("magnifyingglass"), {"system-search-symbolic", Glyph::magnifier}},
        {QStringLiteral("minus.square.fill"), {"checkbox-mixed-symbolic", Glyph::squareMinus}},
        {QStringLiteral("network"), {"network-workgroup-symbolic", Glyph::globe}},
        {QStringLiteral("paperplane.fill"), {"document-send-symbolic", Glyph::arrow}},
        {QStringLiteral("printer.fill"), {"printer-symbolic", Glyph::printer}},
        {QStringLiteral("puzzlepiece.extension.fill"), {"application-x-addon-symbolic", Glyph::box}},
        {QStringLiteral("puzzlepiece.fill"), {"application-x-addon-symbolic", Glyph::box}},
        {QStringLiteral("sailboat.fill"), {"", Glyph::arrow}},
        {QStringLiteral("scroll.fill"), {"accessories-text-editor-symbolic", Glyph::document}},
        {QStringLiteral("shippingbox.fill"), {"package-x-generic-symbolic", Glyph::box}},
        {QStringLiteral("sparkles"), {"starred-symbolic", Glyph::sparkle}},
        {QStringLiteral("square"), {"checkbox-symbolic", Glyph::square}},
        {QStringLiteral("square.stack.3d.down.right.fill"), {"drive-multidisk-symbolic", Glyph::box}},
        {QStringLiteral("swift"), {"", Glyph::bolt}},
        {QStringLiteral("terminal.fill"), {"utilities-terminal-symbolic", Glyph::terminal}},
        {QStringLiteral("trash.fill"), {"user-trash-symbolic", Glyph::trash}},
        {QStringLiteral("waveform.path.ecg"), {"", Glyph::waveform}},
        {QStringLiteral("wind"), {"weather-windy-symbolic", Glyph::cloud}},
        {QStringLiteral("wrench.and.screwdriver.fill"), {"applications-utilities-symbolic", Glyph::wrench}},
    };
    return table;
}

const SymbolEntry* findSymbol(const QString& name)
{
    const auto& table = symbolTable();
    const auto found = table.constFind(name);
    // The returned pointer points into the static table, which lives and stays unchanged for the
    // rest of the program.
    return found == table.constEnd() ? nullptr : &found.value();
}

QPixmap transparentPixmap(int size, qreal devicePixelRatio)
{
    // The side in device pixels is rounded up and at least 1: size 15 at ratio 1.5 gives 22.5, so
    // 23. With the ratio set, painters keep working in logical units.
    const int side = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before painting.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Shapes drawn in a 16 x 16 box; the painter is scaled to the requested size.
void paintGlyph(QPainter& painter, Glyph glyph)
{
    // The colour arrives as the brush that paintedGlyph set; stroke() and fill() switch between an
    // outline in that colour and a solid shape in it.
    const QColor color = painter.brush().color();
    // A width of 1.5 in the 16-unit box becomes 3 pixels at size 32.
    QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto stroke = [&] {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    };
    auto fill = [&] {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    };
    switch (glyph) {
    case Glyph::folder: {
        fill();
        QPainterPath path;
        path.moveTo(1, 4);
        path.lineTo(1, 13.5);
        path.lineTo(15, 13.5);
        path.lineTo(15, 5);
        path.lineTo(7.5, 5);
        path.lineTo(6, 3);
        path.lineTo(2, 3);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case Glyph::document:
        fill();
        painter.drawRoundedRect(QRectF(3, 1, 10, 14), 1.5, 1.5);
        // Clear mode makes the next rectangles erase to transparency, cutting three text lines out
        // of the page; the case ends right after.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawRect(QRectF(5, 5, 6, 1));
        painter.drawRect(QRectF(5, 8, 6, 1));
        painter.drawRect(QRectF(5, 11, 4, 1));
        break;
    case Glyph::box:
        fill();
        painter.drawRoundedRect(QRectF(1.5, 4, 13, 10.5), 1.5, 1.5);
        // The lid overlaps the top of the body, so the two read as one box.
        painter.drawRect(QRectF(1, 1.5, 14, 2));
        break;
    case Glyph::circle:
        fill();
        painter.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    case Glyph::square:
        // The stroke covers whole pixels (2 to 3, 13 to 14 at 16 pixels), so the outline shows its
        // full colour rather than only blends of it; it spans what the filled boxes span.
        stroke();
        painter.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2.5, 2.5);
        break;
    case Glyph::squareChecked:
        fill();
        painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        // The mark is white whatever colour is asked for, so it stands out on the filled square.
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.5, 5.2)}));
        break;
    case Glyph::squareMinus:
        fill();
        painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        break;
    case Glyph::magnifier:
        stroke();
        painter.drawEllipse(QRectF(2, 2, 8.5, 8.5));
        pen.setWidthF(2);
        painter.setPen(pen);
        painter.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    case Glyph::gear:
        fill();
        // Eight teeth 45 degrees apart around the centre (8, 8), each 2.4 wide and reaching from
        // radius 7.5 to 4.5; save and restore undo each rotation.
        for (int spoke = 0; spoke < 8; ++spoke) {
            painter.save();
            painter.translate(8, 8);
            painter.rotate(spoke * 45.0);
            painter.drawRect(QRectF(-1.2, -7.5, 2.4, 3));
            painter.restore();
        }
        painter.drawEllipse(QRectF(3, 3, 10, 10));
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Erases a hole of radius 2 from the middle of the filled disc.
        painter.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case Glyph::lock:
        stroke();
        // Arc angles are in sixteenths of a degree, so 0 to 180 * 16 is the upper half, the
        // shackle; the two lines carry it down into the body at y 7.
        painter.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
        painter.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7));
        painter.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7));
        // The body is filled after the shackle, so it covers the ends of the shackle lines.
        fill();
        painter.drawRoundedRect(QRectF(3, 7, 10, 8), 1.5, 1.5);
        break;
    case Glyph::shield: {
        fill();
        QPainterPath path;
        path.moveTo(8, 1);
        path.lineTo(14, 3);
        // Two cubic curves run from the right shoulder down to the point at (8, 15) and back up to
        // the left shoulder.
        path.cubicTo(14, 10, 11, 13, 8, 15);
        path.cubicTo(5, 13, 2, 10, 2, 3);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case Glyph::terminal:
        fill();
        painter.drawRoundedRect(QRectF(1, 2, 14, 12), 2, 2);
        // White strokes draw a prompt chevron and an underscore on the filled screen.
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(6.5, 8), QPointF(4, 10)}));
        painter.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
        break;
    case Glyph::phone:
        stroke();
        painter.drawRoundedRect(QRectF(4, 1, 8, 14), 2, 2);
        painter.drawLine(QPointF(7, 12.5), QPointF(9, 12.5));
        break;
    case Glyph::bolt:
        fill();
        painter.drawPolygon(QPolygonF({QPointF(9.5, 0.5), QPointF(3, 9), QPointF(7.5, 9), QPointF(6.5, 15.5),
                                       QPointF(13, 7), QPointF(8.5, 7)}));
        break;
    case Glyph::globe:
        stroke();
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // A narrow ellipse stands for a meridian and the line for the equator.
        painter.drawEllipse(QRectF(5, 1.5, 6, 13));
        painter.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        break;
    case Glyph::trash:
        fill();
        painter.drawRect(QRectF(2, 3, 12, 1.5));
        painter.drawRect(QRectF(6, 1, 4, 2));
        painter.drawRoundedRect(QRectF(3.5, 5, 9, 10), 1.5, 1.5);
        break;
    case Glyph::sparkle: {
        fill();
        QPainterPath path;
        // Four quadratic curves pulled toward the centre make a four-pointed star touching (8, 1),
        // (15, 8), (8, 15) and (1, 8).
        path.moveTo(8, 1);
        path.quadTo(8.8, 7.2, 15, 8);
        path.quadTo(8.8, 8.8, 8, 15);
        path.quadTo(7.2, 8.8, 1, 8);
        path.quadTo(7.2, 7.2, 8, 1);
        painter.drawPath(path);
        break;
    }
    case Glyph::application:
        fill();
        painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3.5, 3.5);
        break;
    case Glyph::wrench:
        // The width is set before stroke(), which is what applies the pen.
        pen.setWidthF(2.5);
        stroke();
        painter.drawLine(QPointF(3, 13), QPointF(10, 6));
        // The handle is stroked first and the head filled after it, so the head covers the
        // handle's end.
        fill();
        painter.drawRect(QRectF(8, 1.5, 7, 4));
        break;
    case Glyph::cloud:
        fill();
        painter.drawEllipse(QRectF(1, 7, 6, 6));
        painter.drawEllipse(QRectF(4, 3, 8, 8));
        painter.drawEllipse(QRectF(9, 6, 6, 7));
        // The rectangle fills the flat base between the three puffs.
        painter.drawRect(QRectF(4, 9, 8, 4));
        break;
    case Glyph::diamond:
        fill();
        painter.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 8), QPointF(8, 15), QPointF(1, 8)}));
        break;
    case Glyph::bubble: {
        fill();
        painter.drawRoundedRect(QRectF(1, 2, 14, 10), 4, 4);
        painter.drawPolygon(QPolygonF({QPointF(3, 10), QPointF(3, 15), QPointF(7, 11)}));
        break;
    }
    case Glyph::arrow:
        pen.setWidthF(2);
        stroke();
        painter.drawLine(QPointF(3, 13), QPointF(13, 3));
        // The arrowhead meets the shaft at (13, 3), the upper right corner.
        painter.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(13, 3), QPointF(13, 10)}));
        break;
    case Glyph::braces:
        stroke();
        painter.drawPolyline(QPolygonF({QPointF(5.5, 3), QPointF(1.5, 8), QPointF(5.5, 13)}));
        painter.drawPolyline(QPolygonF({QPointF(10.5, 3), QPointF(14.5, 8), QPointF(10.5, 13)}));
        // A slanted slash between the two braces.
        painter.drawLine(QPointF(9, 2.5), QPointF(7, 13.5));
        break;
    case Glyph::waveform:
        stroke();
        painter.drawPolyline(QPolygonF({QPointF(1, 8), QPointF(4, 8), QPointF(6, 3), QPointF(9, 13), QPointF(11, 8),
                                        QPointF(15, 8)}));
        break;
    case Glyph::clock:
        stroke();
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.drawPolyline(QPolygonF({QPointF(8, 4), QPointF(8, 8), QPointF(11, 10)}));
        break;
    case Glyph::book:
        fill();
        painter.drawRoundedRect(QRectF(2.5, 1, 11, 14), 1.5, 1.5);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clears a one-unit strip that reads as the spine.
        painter.drawRect(QRectF(4.5, 1, 1, 14));
        break;
    case Glyph::leaf: {
        fill();
        QPainterPath path;
        path.moveTo(2, 14);
        // Two cubic curves join the tips at (2, 14) and (15, 1), bulging on opposite sides.
        path.cubicTo(2, 5, 7, 2, 15, 1);
        path.cubicTo(14, 9, 10, 14, 2, 14);
        painter.drawPath(path);
        break;
    }
    case Glyph::key:
        fill();
        painter.drawEllipse(QRectF(1, 4, 7, 7));
        painter.drawRect(QRectF(7, 6.5, 8, 2));
        // A tooth hanging below the end of the shaft.
        painter.drawRect(QRectF(12, 8, 2, 3));
        break;
    case Glyph::printer:
        fill();
        painter.drawRect(QRectF(4, 1.5, 8, 4));
        painter.drawRoundedRect(QRectF(1, 5.5, 14, 6.5), 1.5, 1.5);
        painter.drawRect(QRectF(4, 10, 8, 4.5));
        break;
    case Glyph::warning:
        fill();
        painter.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 14.5), QPointF(1, 14.5)}));
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Cuts the exclamation mark, a bar and a dot, out of the triangle.
        painter.drawRect(QRectF(7.25, 5, 1.5, 5.5));
        painter.drawRect(QRectF(7.25, 11.5, 1.5, 1.5));
        break;
    }
}

QPixmap paintedGlyph(Glyph glyph, const QColor& color, int size, qreal devicePixelRatio)
{
    QPixmap pixmap = transparentPixmap(size, devicePixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit box onto the requested size: at 24 the factor is 1.5, so 16 units become 24
    // logical pixels, and the pixmap's ratio turns these into device pixels.
    painter.scale(size / 16.0, size / 16.0);
    // paintGlyph reads its colour from this brush.
    painter.setBrush(color);
    paintGlyph(painter, glyph);
    return pixmap;
}

// The theme's icon recoloured: every drawn pixel takes `color`, its alpha kept.
QPixmap tintedThemePixmap(const QString& themeName, const QColor& color, int size, qreal devicePixelRatio)
{
    const QIcon icon = QIcon::fromTheme(themeName);
    if (icon.isNull())
        return {};
    // The theme may give a pixmap of another size, so it is drawn stretched over the whole target
    // rectangle.
    QPixmap source = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (source.isNull())
        return {};
    QPixmap pixmap = transparentPixmap(size, devicePixelRatio);
    QPainter painter(&pixmap);
    painter.drawPixmap(QRectF(0, 0, size, size), source, QRectF(source.rect()));
    // SourceIn paints the colour only where the theme icon has alpha, scaled by it: a
    // half-transparent edge pixel becomes the colour at half alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), color);
    return pixmap;
}

QString cacheKey(const char* kind, const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    // Every input is in the key: opaque black at 16 px and ratio 1 gives
    // "sw-symbol:painted:folder:ff000000:16:1" for the folder.
    return QStringLiteral("sw-symbol:%1:%2:%3:%4:%5")
        .arg(QLatin1String(kind), name, QString::number(color.rgba(), 16), QString::number(size),
             QString::number(devicePixelRatio));
}

// Some platform plugins (offscreen, minimal) search none of the desktop's icon folders.
void addDesktopIconFolders()
{
    QStringList searchPaths = QIcon::themeSearchPaths();
    bool added = false;
    // Appends "/icons" under each generic data folder that is not already searched.
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        if (!searchPaths.contains(icons)) {
            searchPaths.append(icons);
            added = true;
        }
    }
    // The search paths are set only when something was added.
    if (added)
        QIcon::setThemeSearchPaths(searchPaths);
}

} // namespace

bool Symbols::hasSymbol(const QString& name)
{
    return findSymbol(name) != nullptr;
}

QStringList Symbols::names()
{
    // Sorted because QHash hands back keys in no set order.
    QStringList names = symbolTable().keys();
    names.sort();
    return names;
}

QString Symbols::themeIconName(const QString& name)
{
    const SymbolEntry* entry = findSymbol(name);
    // Empty both for names drawn only by painting and for unknown names.
    return entry ? QString::fromLatin1(entry->themeName) : QString();
}

void Symbols::ensureIconTheme()
{
    // The folders are added once per process, while the theme names below are checked on every
    // call, so a theme cleared later is set again.
    static bool searchPathsChecked = false;
    if (!searchPathsChecked) {
        searchPathsChecked = true;
        addDesktopIconFolders();
    }
    const QString adwaita = QStringLiteral("Adwaita");
    // An unset theme or bare hicolor is replaced by the theme named above; hicolor holds few
    // symbolic icons.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(adwaita);
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(adwaita);
}

QPixmap Symbols::paintedPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    const SymbolEntry* entry = findSymbol(name);
    // Unknown names and sizes of zero or less give a null pixmap, which is not cached.
    if (!entry || size <= 0)
        return {};
    // The "painted" kind keeps these entries apart from pixmap()'s, which may hold a recoloured
    // theme icon for the same name.
    const QString key = cacheKey("painted", name, color, size, devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap result = paintedGlyph(entry->glyph, color, size, devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QPixmap Symbols::pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    const SymbolEntry* entry = findSymbol(name);
    if (!entry || size <= 0)
        return {};
    const QString key = cacheKey("symbol", name, color, size, devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // Reached only on a cache miss, so cached requests never touch the theme settings.
    ensureIconTheme();
    QPixmap result;
    if (*entry->themeName)
        result = tintedThemePixmap(QString::fromLatin1(entry->themeName), color, size, devicePixelRatio);
    // Covers both an entry with no theme name and a theme that has no such icon.
    if (result.isNull())
        result = paintedGlyph(entry->glyph, color, size, devicePixelRatio);
    // Stored whichever way it was made, so a theme change later does not alter pixmaps already
    // cached.
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace sw
