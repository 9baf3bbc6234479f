/*
 * Checks the single-instance wire format from the reading side. FrameReader must complete only on
 * a whole, well-formed frame of a kind it was told to accept, whether the bytes arrive at once or
 * one at a time, and must refuse anything after that frame. Service messages must survive encoding
 * and decoding together with their pasteboard. Pasteboard must keep file URLs apart from other
 * URLs and read legacy name lists as property lists.
 */
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/SingleInstanceProtocol.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace sw {
namespace {

// Builds a bare 8-byte header of two 32-bit big-endian words, kind then payload length, so cases
// can announce any kind and length without a payload that matches.
QByteArray header(quint32 kind, quint32 length)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(kind, bytes.data());
    qToBigEndian(length, bytes.data() + 4);
    return bytes;
}

FrameReader::Status readAll(const QByteArray& bytes)
{
    // A fresh reader per call accepts only service and reopen, so a reply frame counts as
    // malformed here, and all bytes go in through a single append.
    FrameReader reader({FrameKind::service, FrameKind::reopen});
    return reader.append(bytes);
}

TEST(SingleInstanceFrames, OnlyWellFormedFramesOfAnAcceptedKindComplete)
{
    using Status = FrameReader::Status;
    // A payload of exactly maxFramePayloadBytes must complete, while the case below with one byte
    // more must be malformed, so the cap is inclusive.
    const QByteArray atCap(maxFramePayloadBytes, 'x');
    struct Case {
        const char* name;
        QByteArray bytes;
        Status expected;
    };
    const Case cases[] = {
        {"service", encodeFrame(FrameKind::service, "abc"), Status::complete},
        {"empty reopen", encodeFrame(FrameKind::reopen, {}), Status::complete},
        {"payload at the cap", encodeFrame(FrameKind::service, atCap), Status::complete},
        {"header only", header(1, 3), Status::incomplete},
        {"half a header", header(1, 3).left(5), Status::incomplete},
        {"garbage", QByteArray("hello, is anyone there?"), Status::malformed},
        {"length past the cap", header(1, quint32(maxFramePayloadBytes) + 1), Status::malformed},
        {"largest length", header(1, 0xffffffffu), Status::malformed},
        {"unknown kind", header(7, 0), Status::malformed},
        {"a reply sent to the instance", encodeFrame(FrameKind::reply, {}), Status::malformed},
        {"bytes past the frame", encodeFrame(FrameKind::service, "abc") + "d", Status::malformed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.bytes), c.expected) << c.name;
}

TEST(SingleInstanceFrames, AFrameMayArriveByteByByte)
{
    const QByteArray frame = encodeFrame(FrameKind::service, "payload");
    FrameReader reader({FrameKind::service});
    // Feeds every byte but the last, one per append, and each of those appends must leave the
    // frame incomplete.
    for (qsizetype i = 0; i + 1 < frame.size(); ++i)
        ASSERT_EQ(reader.append(frame.mid(i, 1)), FrameReader::Status::incomplete) << i;
    EXPECT_EQ(reader.append(frame.right(1)), FrameReader::Status::complete);
    EXPECT_EQ(reader.kind(), FrameKind::service);
    EXPECT_EQ(reader.payload(), QByteArray("payload"));
    // Once a frame is complete the reader takes nothing more, and any later byte makes it
    // malformed.
    EXPECT_EQ(reader.append("more"), FrameReader::Status::malformed);
}

TEST(SingleInstanceFrames, ServiceMessagesRoundTripWithTheirPasteboard)
{
    Pasteboard pasteboard;
    // A non-ASCII name and a '#' in the path check that file URLs come back unaltered.
    pasteboard.setURLs({QUrl::fromLocalFile(QStringLiteral("/Applications/Ünïcode #1.app"))});
    pasteboard.setStringListPropertyList(Pasteboard::filenamesType, {QStringLiteral("/Applications/Other.app")});
    const ServiceMessage message{QStringLiteral("uninstallApplications"), QStringLiteral("data"), pasteboard};

    const std::optional<ServiceMessage> decoded = decodeServiceMessage(encodeServiceMessage(message));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, message.name);
    EXPECT_EQ(decoded->userData, message.userData);
    EXPECT_EQ(decoded->pasteboard.readFileURLs(), pasteboard.readFileURLs());
    EXPECT_EQ(decoded->pasteboard.propertyList(Pasteboard::filenamesType),
              QVariant(QVariantList{QStringLiteral("/Applications/Other.app")}));
}

TEST(SingleInstanceFrames, MalformedServicePayloadsDecodeToNothing)
{
    const QByteArray good = encodeServiceMessage({QStringLiteral("uninstallApplications"), {}, Pasteboard()});
    QByteArray oneField(4, '\0');
    QByteArray badUtf8 = good;
    // Both strings are nine bytes, so every length field still matches and only the UTF-8 is
    // invalid.
    badUtf8.replace("uninstall", "\xff\xfeinstall");
    QByteArray formatWithoutData = good;
    // Appends a length-prefixed format name, four bytes announcing the four bytes of "text", with
    // no data field after it.
    formatWithoutData.append(QByteArray::fromHex("00000004") + "text");
    const QByteArray cases[] = {
        {},
        oneField,
        good.left(good.size() - 1),
        header(0, 100),
        badUtf8,
        formatWithoutData,
    };
    // The untouched payload must decode, so each failure below comes from its own change.
    ASSERT_TRUE(decodeServiceMessage(good));
    for (const QByteArray& payload : cases)
        EXPECT_FALSE(decodeServiceMessage(payload)) << payload.toHex().toStdString();
}

TEST(Pasteboard, FileURLsAreReadWithoutOtherURLsAndLegacyListsAsPropertyLists)
{
    Pasteboard pasteboard;
    pasteboard.setURLs({QUrl(QStringLiteral("https://example.com/Foo.app")), QUrl::fromLocalFile(QStringLiteral("/a/B.app"))});
    // Only the local file URL is returned, and the https URL set alongside it is dropped.
    EXPECT_EQ(pasteboard.readFileURLs(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/a/B.app"))});

    // Having no data under the type and having data that isn't a property list both read as no
    // property list.
    EXPECT_FALSE(pasteboard.propertyList(Pasteboard::filenamesType));
    pasteboard.setData(Pasteboard::filenamesType, "not a property list <");
    EXPECT_FALSE(pasteboard.propertyList(Pasteboard::filenamesType));
    // Characters that need escaping in a property list must come back unchanged.
    pasteboard.setStringListPropertyList(Pasteboard::filenamesType, {QStringLiteral("/x & <y>.app")});
    EXPECT_EQ(pasteboard.propertyList(Pasteboard::filenamesType), QVariant(QVariantList{QStringLiteral("/x & <y>.app")}));

    const Pasteboard copy = pasteboard;
    EXPECT_EQ(copy.formats(), pasteboard.formats());
    EXPECT_EQ(copy.readFileURLs(), pasteboard.readFileURLs());
}

} // namespace
} // namespace sw
