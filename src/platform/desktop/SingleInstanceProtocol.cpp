/*
 * Encodes and decodes the single-instance wire format. encodeFrame writes the 8-byte big-endian
 * header and the payload, FrameReader rebuilds one frame from chunks of any size, and the
 * service-message helpers turn a ServiceMessage into length-prefixed fields and back. FrameReader
 * keeps header bytes and payload as they arrive and checks kind and length once the header is
 * whole, so an unwanted or oversized frame is rejected before its payload is stored. Decoding is
 * strict: the fields must cover the payload exactly, come in pairs after the first two, and hold
 * valid UTF-8 wherever text is expected.
 */
#include "platform/desktop/SingleInstanceProtocol.h"

#include "platform/Text.h"

#include <QtEndian>

namespace sw {

namespace {

// Most significant byte first: 5 becomes the bytes 00 00 00 05.
void appendNumber(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 readNumber(const char* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

// A field "ab" becomes 00 00 00 02 followed by 'a' 'b'.
void appendField(QByteArray& out, const QByteArray& field)
{
    appendNumber(out, quint32(field.size()));
    out.append(field);
}

// The length-prefixed fields that make up `payload` exactly; absent when a length runs past
// the end.
std::optional<QList<QByteArray>> splitFields(const QByteArray& payload)
{
    QList<QByteArray> fields;
    qsizetype offset = 0;
    // An empty payload gives an empty list, not absent; decodeServiceMessage then rejects it for
    // having fewer than two fields.
    while (offset < payload.size()) {
        // Fewer than four bytes left cannot hold a length prefix, so such trailing bytes
        // invalidate the whole payload.
        if (payload.size() - offset < 4)
            return std::nullopt;
        const quint32 length = readNumber(payload.constData() + offset);
        offset += 4;
        // The length is compared with what remains instead of being added to offset, so even
        // 0xFFFFFFFF cannot overflow. E.g. 00 00 00 05 'a' 'b' leaves 2 bytes for a length of 5,
        // giving absent.
        if (qsizetype(length) > payload.size() - offset)
            return std::nullopt;
        fields.append(payload.mid(offset, qsizetype(length)));
        offset += qsizetype(length);
    }
    return fields;
}

} // namespace

QByteArray encodeFrame(FrameKind kind, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(frameHeaderBytes + payload.size());
    // For reopen with an empty payload the frame is 00 00 00 02 00 00 00 00.
    appendNumber(frame, quint32(kind));
    appendNumber(frame, quint32(payload.size()));
    frame.append(payload);
    return frame;
}

FrameReader::FrameReader(QList<FrameKind> acceptedKinds) : m_acceptedKinds(std::move(acceptedKinds)) {}

FrameReader::Status FrameReader::append(const QByteArray& bytes)
{
    // Malformed and complete are final states; nothing later can undo them.
    if (m_status == Status::malformed)
        return m_status;
    if (m_status == Status::complete) {
        // Empty input after completion changes nothing; any real byte means the peer sent more
        // than the one frame.
        if (!bytes.isEmpty())
            m_status = Status::malformed;
        return m_status;
    }
    QByteArray rest = bytes;
    // m_length stays -1 until the header is whole, which marks the header stage.
    if (m_length < 0) {
        // Takes only what the header still lacks: with 3 header bytes held and 10 arriving, 5
        // complete the header and 5 go on as payload.
        const qsizetype wanted = frameHeaderBytes - m_header.size();
        m_header.append(rest.left(wanted));
        rest.remove(0, wanted);
        if (m_header.size() < frameHeaderBytes)
            return m_status;
        // Any number casts to FrameKind, so an unknown value fails the contains check below.
        const auto kind = FrameKind(readNumber(m_header.constData()));
        const quint32 length = readNumber(m_header.constData() + 4);
        // Judged on the header alone, before any payload is kept.
        if (!m_acceptedKinds.contains(kind) || qsizetype(length) > maxFramePayloadBytes) {
            m_status = Status::malformed;
            return m_status;
        }
        m_kind = kind;
        m_length = qsizetype(length);
    }
    // A chunk longer than what the declared length still allows carries bytes past the frame, so
    // the frame is malformed rather than split.
    if (rest.size() > m_length - m_payload.size()) {
        m_status = Status::malformed;
        return m_status;
    }
    m_payload.append(rest);
    // A zero-length frame completes as soon as its header is whole, since 0 == 0.
    if (m_payload.size() == m_length)
        m_status = Status::complete;
    return m_status;
}

QByteArray encodeServiceMessage(const ServiceMessage& message)
{
    QByteArray payload;
    appendField(payload, message.name.toUtf8());
    appendField(payload, message.userData.toUtf8());
    // Each format adds a name field and a data field, so the field count is always even.
    for (const QString& format : message.pasteboard.formats()) {
        appendField(payload, format.toUtf8());
        appendField(payload, message.pasteboard.data(format));
    }
    return payload;
}

std::optional<ServiceMessage> decodeServiceMessage(const QByteArray& payload)
{
    const std::optional<QList<QByteArray>> fields = splitFields(payload);
    // The name and user data must be present, and the count must be even so that every format name
    // has its data.
    if (!fields || fields->size() < 2 || fields->size() % 2 != 0)
        return std::nullopt;
    const std::optional<QString> name = decodeStrictUtf8(fields->at(0));
    const std::optional<QString> userData = decodeStrictUtf8(fields->at(1));
    if (!name || !userData)
        return std::nullopt;
    ServiceMessage message{*name, *userData, Pasteboard()};
    for (qsizetype i = 2; i < fields->size(); i += 2) {
        const std::optional<QString> format = decodeStrictUtf8(fields->at(i));
        // An empty format name is rejected together with the whole message.
        if (!format || format->isEmpty())
            return std::nullopt;
        message.pasteboard.setData(*format, fields->at(i + 1));
    }
    return message;
}

} // namespace sw
