#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

namespace sw {

// The update feed: an RSS 2.0 document in the appcast form. Each <item> of the <channel> is a
// release; its version is the <sparkle:version> element, else the sparkle:version attribute of
// its <enclosure> (namespace "http://www.andymatuschak.org/xml-namespaces/sparkle"); the version
// shown is <sparkle:shortVersionString> (element, else enclosure attribute), else the version;
// its release page is the item's <link>, else the channel's. A version is dotted decimal numbers
// ("0.2.1"). Items without a readable version are passed over. Document type declarations are
// refused, so nothing is expanded or fetched. Pure functions, any thread.
class UpdaterAppcast {
    Q_DECLARE_TR_FUNCTIONS(UpdaterAppcast)

public:
    static inline const QString sparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

    struct Item {
        QVersionNumber version;
        // The version as people read it.
        QString displayVersion;
        // The release page as written in the feed (any scheme; the notice decides what it links).
        QUrl releasePage;
    };

    // The item with the highest version. Nothing, with `failure` set to a sentence for the user,
    // when the feed is not such a document or names no readable version.
    static std::optional<Item> newestItem(const QByteArray& feed, QString& failure);

    // "1.2.3" as a version; nothing for anything else (empty, letters, signs, huge numbers).
    static std::optional<QVersionNumber> parseVersion(const QString& text);
};

} // namespace sw
