#pragma once

#include "platform/desktop/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace sw {

// The frames that a second launch sends to the running instance over the single-instance socket,
// one request and one reply per connection. A frame is an 8-byte header, the kind and the payload
// length (each an unsigned 32-bit big-endian number), then the payload. A frame of an unknown
// kind, with a length past the cap, or that does not decode is malformed: the receiver closes the
// connection without a reply and acts on nothing.

enum class FrameKind : quint32 {
    // A service message: ServiceMessage below. Answered with a reply.
    service = 1,
    // The user opened the application again. Empty payload; answered with an empty reply.
    reopen = 2,
    // The answer to a request: the error-slot text of a service message in UTF-8 (empty: none).
    reply = 3,
};

inline constexpr qsizetype frameHeaderBytes = 8;
// The largest payload either side accepts.
inline constexpr qsizetype maxFramePayloadBytes = qsizetype(1) << 20;

// The frame of `kind` carrying `payload` (at most maxFramePayloadBytes).
QByteArray encodeFrame(FrameKind kind, const QByteArray& payload);

// Reads one frame from the bytes of a connection as they arrive.
class FrameReader {
public:
    enum class Status { incomplete, complete, malformed };

    // Frames of other kinds than `acceptedKinds` are malformed.
    explicit FrameReader(QList<FrameKind> acceptedKinds);

    // Adds bytes that arrived. Once complete or malformed, the status stays; bytes past the end of
    // the one frame make it malformed.
    Status append(const QByteArray& bytes);
    Status status() const { return m_status; }

    // The frame's kind and payload, once complete.
    FrameKind kind() const { return m_kind; }
    const QByteArray& payload() const { return m_payload; }

private:
    QList<FrameKind> m_acceptedKinds;
    Status m_status = Status::incomplete;
    QByteArray m_header;
    FrameKind m_kind = FrameKind::reply;
    qsizetype m_length = -1;
    QByteArray m_payload;
};

// A service message as the desktop's service machinery would send it: the message name, the
// caller's user-data text and the pasteboard with the selection.
struct ServiceMessage {
    QString name;
    QString userData;
    Pasteboard pasteboard;
};

// The payload of a service frame: length-prefixed fields (unsigned 32-bit big-endian lengths):
// the name, the user data, then a format name and its data for each pasteboard format.
QByteArray encodeServiceMessage(const ServiceMessage& message);
// Absent when the payload is not such a list of fields or a text is not valid UTF-8.
std::optional<ServiceMessage> decodeServiceMessage(const QByteArray& payload);

} // namespace sw
