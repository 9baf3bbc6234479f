#pragma once

// The readers behind parsePropertyList(), one per form, and what they share. Internal to the
// platform layer; everything else goes through PropertyList.h.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QVariant>

#include <optional>

namespace sw::plist {

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01 00:00:00 UTC.
inline constexpr qint64 referenceDateOffset = 978307200;

// The value of the hexadecimal digit `c` (either case), or -1.
constexpr int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// `bytes` as UTF-8 or UTF-16 (`encoding`), a byte-order mark in them kept as a character; absent on
// any invalid sequence: an overlong form, an encoded surrogate, a truncated sequence, a byte that
// starts none, a surrogate without its partner.
std::optional<QString> decodeStrictly(QByteArrayView bytes, QStringDecoder::Encoding encoding);

// The date `seconds` after 2001-01-01 00:00:00 UTC as a QDateTime in UTC, in whole milliseconds.
// Absent for a value that is not a number (NaN, infinite) or lies beyond what QDateTime holds.
std::optional<QVariant> dateValue(double seconds);

// The text of an XML document as the system's reader takes it. A byte-order mark decides (UTF-8,
// UTF-16 little or big endian); without one, the encoding the declaration names when the document
// starts with "<?xml": UTF-8, ISO-8859-1, windows-1252, US-ASCII or Mac OS Roman; UTF-8 when it
// names none. White space before the first markup is dropped, and the DOCTYPE declarations before
// the first element (each up to its first ">") become spaces. Absent when the bytes are not valid in that
// encoding (an overlong form, an encoded or lone surrogate, a truncated sequence, a byte with no
// character, a byte left over), when the declaration names any other encoding, and when a DOCTYPE
// has an internal subset or never ends.
std::optional<QString> xmlText(const QByteArray& data);

// Reads the XML form from its text as xmlText() gives it. Absent when the text is not well-formed
// XML, is not a property list by the format's grammar, nests deeper than maxPropertyListDepth,
// holds a DOCTYPE or an entity reference other than XML's own, or holds a leaf the system's reader
// refuses: a date that is no ISO 8601 date, an integer, real or data text outside the forms it
// reads. See XmlPropertyList.cpp.
std::optional<QVariant> parseXml(const QString& text);

// Reads the binary ("bplist00") form. Absent when the structural checks refuse it or libplist
// cannot read it. See BinaryPropertyList.cpp.
std::optional<QVariant> parseBinary(const QByteArray& data);

} // namespace sw::plist
