// Feeds arbitrary bytes to what the single-instance socket reads from any process of the user: the
// frame reader (the bytes arriving in pieces), the service message inside a complete frame and the
// pasteboard it carries (its file URLs and the path list under the legacy filenames type). Any
// crash, sanitizer report, hang or runaway allocation is a finding; a rejected input is not.
//
// The first byte picks the sizes of the pieces the frame arrives in; the rest is the connection's
// bytes.
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/SingleInstanceProtocol.h"

#include <QByteArray>
#include <QVariant>

#include <cstddef>
#include <cstdint>

namespace {

// What the service's provider reads from the pasteboard: file URLs, else an array of paths.
void readPasteboard(const sw::Pasteboard& pasteboard)
{
    qsizetype total = 0;
    for (const QUrl& url : pasteboard.readFileURLs())
        total += url.toLocalFile().size();
    if (const std::optional<QVariant> list = pasteboard.propertyList(sw::Pasteboard::filenamesType)) {
        if (list->typeId() == QMetaType::QVariantList) {
            for (const QVariant& element : list->toList())
                total += element.toString().size();
        }
    }
    if (total < 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = qsizetype(data[0] % 16) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    sw::FrameReader reader({sw::FrameKind::service, sw::FrameKind::reopen});
    for (qsizetype offset = 0; offset < length; offset += piece) {
        // Each piece as its own exactly-sized buffer, as a socket read hands it over.
        const QByteArray arrived(bytes + offset, std::min(piece, length - offset));
        if (reader.append(arrived) == sw::FrameReader::Status::malformed)
            break;
    }
    if (reader.status() == sw::FrameReader::Status::complete && reader.payload().size() > sw::maxFramePayloadBytes)
        __builtin_trap();

    // The whole input as a service payload too, so the message reader sees every shape of field
    // list and not only those behind a valid header.
    const QByteArray payload = QByteArray::fromRawData(bytes, length);
    if (const std::optional<sw::ServiceMessage> message = sw::decodeServiceMessage(payload)) {
        readPasteboard(message->pasteboard);
        // What was read writes back to a message that reads the same.
        const std::optional<sw::ServiceMessage> again = sw::decodeServiceMessage(sw::encodeServiceMessage(*message));
        if (!again || again->name != message->name || again->userData != message->userData)
            __builtin_trap();
    }

    // The payload as the pasteboard's path list and as its URL list, whatever framed it.
    sw::Pasteboard pasteboard;
    pasteboard.setData(sw::Pasteboard::filenamesType, QByteArray(bytes, length));
    pasteboard.setData(QStringLiteral("text/uri-list"), QByteArray(bytes, length));
    readPasteboard(pasteboard);
    return 0;
}
