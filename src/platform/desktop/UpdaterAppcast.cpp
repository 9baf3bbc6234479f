/*
 * Reads an appcast feed in one pass with a stream reader, counting element depth by hand so that
 * only the <item>s and the <link> directly inside the <channel> under the root <rss> are looked
 * at. Each item's fields are gathered into an ItemFields, turned into an Item by itemFrom() at the
 * item's end, or dropped when its version does not parse. The highest version among the kept items
 * is returned. parseVersion() is the one gate on version text, for feed items and for callers.
 */
#include "platform/desktop/UpdaterAppcast.h"

#include "platform/Text.h"
#include "platform/desktop/PlainText.h"

#include <QXmlStreamReader>

namespace sw {

namespace {

// Element depths: <rss> 1, <channel> 2, <item> and the channel's <link> 3, an item's fields 4.
constexpr int rssDepth = 1;
constexpr int channelDepth = 2;
constexpr int itemDepth = 3;
constexpr int itemFieldDepth = 4;

// Nine digits always fit the int that QVersionNumber keeps per component.
constexpr int maxDigitsPerComponent = 9;

// What one <item> said, before its version is read.
struct ItemFields {
    // Raw text as read from the feed, untrimmed; itemFrom() trims it.
    QString version;
    QString displayVersion;
    QString enclosureVersion;
    QString enclosureDisplayVersion;
    QString link;
};

std::optional<UpdaterAppcast::Item> itemFrom(const ItemFields& fields)
{
    // A blank element version gives way to the enclosure attribute: <sparkle:version> "  " with an
    // enclosure version "1.4" reads as 1.4, and the shown version then also falls back to "1.4".
    const QString versionText = !fields.version.trimmed().isEmpty() ? fields.version : fields.enclosureVersion;
    const std::optional<QVersionNumber> version = UpdaterAppcast::parseVersion(versionText);
    if (!version)
        return std::nullopt;
    QString display = fields.displayVersion.trimmed();
    if (display.isEmpty())
        display = fields.enclosureDisplayVersion.trimmed();
    if (display.isEmpty())
        display = versionText.trimmed();
    // A missing link gives an empty URL, which newestItem() replaces with the channel's link when
    // this item wins.
    return UpdaterAppcast::Item{*version, display, QUrl(fields.link.trimmed(), QUrl::StrictMode)};
}

bool isElement(const QXmlStreamReader& xml, const QString& namespaceUri, QLatin1StringView name)
{
    // RSS elements are matched with an empty namespace URI, so an element of the same local name
    // in another namespace is not taken for them.
    return xml.namespaceUri() == namespaceUri && xml.name() == name;
}

// Reads the fields of an <item> from one of its child elements; the reader stays on that element
// unless it read the element's text (then it is on its end, and true is returned).
bool readItemField(QXmlStreamReader& xml, ItemFields& fields)
{
    const QString sparkle = UpdaterAppcast::sparkleNamespace;
    QString* target = nullptr;
    if (isElement(xml, sparkle, QLatin1StringView("version")))
        target = &fields.version;
    else if (isElement(xml, sparkle, QLatin1StringView("shortVersionString")))
        target = &fields.displayVersion;
    else if (isElement(xml, QString(), QLatin1StringView("link")))
        target = &fields.link;
    if (target) {
        *target = xml.readElementText(QXmlStreamReader::SkipChildElements);
        return true;
    }
    // An <enclosure> carries its versions as attributes and is not read past, so its end tag still
    // arrives as a token and balances the depth count.
    if (isElement(xml, QString(), QLatin1StringView("enclosure"))) {
        fields.enclosureVersion = xml.attributes().value(sparkle, QLatin1StringView("version")).toString();
        fields.enclosureDisplayVersion = xml.attributes().value(sparkle, QLatin1StringView("shortVersionString")).toString();
    }
    return false;
}

} // namespace

// Each component must be 1 to 9 digits, joined by single dots, with nothing before the first or
// after the last: "1.02.3" passes, while "1..2", ".1", "1.", "v1" and "1234567890" are refused
// before QVersionNumber sees them.
std::optional<QVersionNumber> UpdaterAppcast::parseVersion(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    int digits = 0;
    for (const QChar c : trimmed) {
        if (c >= u'0' && c <= u'9') {
            if (++digits > maxDigitsPerComponent)
                return std::nullopt;
        } else if (c == u'.' && digits > 0) {
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    return QVersionNumber::fromString(trimmed);
}

std::optional<UpdaterAppcast::Item> UpdaterAppcast::newestItem(const QByteArray& feed, QString& failure)
{
    QXmlStreamReader xml(feed);
    QList<Item> items;
    std::optional<ItemFields> item;
    QString channelLink;
    bool inChannel = false;
    int depth = 0;
    // After raiseError() atEnd() is true, so a refusal also ends the loop.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            // Refusing any document type declaration means no entity is ever expanded or fetched.
            xml.raiseError(tr("it declares a document type"));
        } else if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == rssDepth && !isElement(xml, QString(), QLatin1StringView("rss")))
                xml.raiseError(tr("it is not an RSS document"));
            else if (depth == channelDepth)
                inChannel = isElement(xml, QString(), QLatin1StringView("channel"));
            else if (depth == itemDepth && inChannel && isElement(xml, QString(), QLatin1StringView("item")))
                item.emplace();
            else if (depth == itemDepth && inChannel && isElement(xml, QString(), QLatin1StringView("link"))) {
                channelLink = xml.readElementText(QXmlStreamReader::SkipChildElements);
                // readElementText() consumed the link's end tag, which the loop will never see, so
                // the depth its start added is given back here; the same holds for item fields.
                --depth;
            } else if (depth == itemFieldDepth && item && readItemField(xml, *item))
                --depth;
        } else if (token == QXmlStreamReader::EndElement) {
            // With fields open, a depth-3 end can only be the item's own, since no other depth-3
            // element starts inside an item.
            if (depth == itemDepth && item) {
                if (std::optional<Item> read = itemFrom(*item))
                    items.append(*read);
                item.reset();
            } else if (depth == channelDepth) {
                inChannel = false;
            }
            --depth;
        }
    }
    if (xml.hasError()) {
        failure = endingInOneFullStop(tr("The update feed could not be read: %1").arg(xml.errorString()));
        return std::nullopt;
    }
    if (items.isEmpty()) {
        failure = tr("The update feed names no version that can be read.");
        return std::nullopt;
    }
    // Strictly greater keeps the earliest of equal versions; normalized() drops trailing zeros so
    // "1.2" and "1.2.0" tie.
    Item newest = items.front();
    for (const Item& candidate : items) {
        if (QVersionNumber::compare(candidate.version.normalized(), newest.version.normalized()) > 0)
            newest = candidate;
    }
    if (newest.releasePage.isEmpty())
        newest.releasePage = QUrl(channelLink.trimmed(), QUrl::StrictMode);
    return newest;
}

} // namespace sw
