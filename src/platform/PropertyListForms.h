#pragma once

// The readers behind parsePropertyList(), one per form, and what they share. Internal to the
// platform layer; everything else goes through PropertyList.h.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace sw::plist {

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01 00:00:00 UTC.
inline constexpr qint64 referenceDateOffset = 978307200;

// The date `seconds` after 2001-01-01 00:00:00 UTC as a QDateTime in UTC, in whole milliseconds.
// Absent for a value that is not a number (NaN, infinite) or lies beyond what QDateTime holds.
std::optional<QVariant> dateValue(double seconds);

// The text of an XML document: UTF-16 after a byte-order mark, otherwise UTF-8 (a UTF-8
// byte-order mark dropped, invalid sequences becoming U+FFFD); the encoding its declaration names
// is not consulted. White space before the first markup is dropped. Absent when UTF-16 data has
// a byte left over.
std::optional<QString> xmlText(const QByteArray& data);

// Reads the XML form from its decoded text. Absent when the text is not well-formed XML, is not
// a property list by the format's grammar, nests deeper than maxPropertyListDepth, holds a
// DOCTYPE with an internal subset or an entity reference other than XML's own, or holds a date
// that is no ISO 8601 date. See XmlPropertyList.cpp.
std::optional<QVariant> parseXml(const QString& text);

// Reads the binary ("bplist00") form. Absent when the structural checks refuse it or libplist
// cannot read it. See BinaryPropertyList.cpp.
std::optional<QVariant> parseBinary(const QByteArray& data);

} // namespace sw::plist
