#pragma once

#include "platform/TextPropertyList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace sw {

// Property lists are read into QVariants:
//   dictionary -> QVariantMap       array   -> QVariantList     string -> QString
//   integer    -> qint64 (QMetaType::LongLong); an unsigned value above the qint64 range -> quint64
//   real       -> double            boolean -> bool             date   -> QDateTime in UTC
//   (dates read as stored, in whole milliseconds, whatever the year; a date that is NaN, infinite
//   or beyond QDateTime's range makes the list malformed)
//   data       -> QByteArray        uid (keyed archives)         -> qint64 (quint64 when too large)

// The largest property-list file this program reads; larger ones count as malformed.
inline constexpr qint64 maxPropertyListBytes = qint64(64) * 1024 * 1024;

// Parses a property list in any of its three forms as the system that wrote it reads it: binary
// ("bplist00"), XML (in the encoding its byte-order mark or declaration names, see
// plist::xmlText()) and the old-style text form (see parseTextPropertyList()). Where the system's
// readers read a value, the same value is read; where they report an error, the list is refused.
// Absent when `data` is empty, larger than maxPropertyListBytes, or malformed in the form it
// claims, and when dictionaries and arrays nest deeper than maxPropertyListDepth.
// - Binary: a string holding U+0000 (libplist cannot hand such strings out), a lone UTF-16
//   surrogate or a byte of 0x80 or more in an ASCII string, and a 16-byte integer whose high
//   eight bytes are not zero make the list malformed.
// - XML: read once, by an XML reader, and must follow the format's grammar. A DOCTYPE is skipped
//   up to its first ">"; one with an internal subset, or an entity reference other than XML's
//   own, makes the list malformed. Integers are decimal (leading zeros included) or "0x"
//   hexadecimal with an optional sign and nothing after the digits, within 64 bits; reals are
//   decimal numbers or the infinity and NaN words; data is base64 (see XmlPropertyList.cpp).
// Safe on hostile input: it does not crash, hang or run out of memory on crafted files, nor
// exhaust the stack of a thread with 512 KiB.
std::optional<QVariant> parsePropertyList(const QByteArray& data);

// The dates of the XML property list `data` (its text as parsePropertyList() takes it) in document
// order, as seconds since 2001-01-01 00:00:00 UTC, as an XML reader finds its <date> elements.
// Absent when `data` is not well-formed XML or a date element holds no ISO 8601 date. The dates
// parsePropertyList() gives for such a document are these; checks and fuzzing compare the two.
std::optional<std::vector<double>> xmlPropertyListDates(const QByteArray& data);

// Reads the file at the logical `path` through the file system of the current Context and parses
// it. Absent when the file cannot be read, is larger than maxPropertyListBytes or is malformed.
std::optional<QVariant> readPropertyList(const QString& path);

// `value` as a dictionary; absent when it holds anything else.
std::optional<QVariantMap> asDictionary(const QVariant& value);

// Typed look-ups in a dictionary. Each is absent when `key` is missing or its value is of another
// type; no conversion between types takes place (the string "1" is no integer, the integer 1 no
// boolean).

// A string value.
std::optional<QString> plistString(const QVariantMap& dictionary, const QString& key);
// A dictionary value.
std::optional<QVariantMap> plistDictionary(const QVariantMap& dictionary, const QString& key);
// An array value (a QStringList stored by hand counts as an array of strings).
std::optional<QVariantList> plistArray(const QVariantMap& dictionary, const QString& key);
// An array value whose elements are all strings, in order. Absent when the value is not an array
// or holds anything but strings.
std::optional<QStringList> plistStringList(const QVariantMap& dictionary, const QString& key);
// A boolean value.
std::optional<bool> plistBool(const QVariantMap& dictionary, const QString& key);
// An integer value that fits a qint64 (integers stored by hand as int or unsigned count too).
std::optional<qint64> plistInteger(const QVariantMap& dictionary, const QString& key);

} // namespace sw
