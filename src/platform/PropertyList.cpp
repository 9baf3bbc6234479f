/*
 * Hands a property-list buffer to the binary, XML or text reader according to its leading bytes,
 * and offers typed look-ups into the QVariantMap dictionaries those readers return. Binary is
 * chosen on the "bplist00" magic. Otherwise XML is tried when the decoded text starts with "<",
 * and the text reader is tried whenever that fails. readPropertyList() reads the file through the
 * current Context's file system first. Every look-up goes through valueAt() with one strict type
 * test.
 */
#include "platform/PropertyList.h"

#include "platform/Context.h"
#include "platform/PropertyListForms.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace sw {

namespace plist {

std::optional<QVariant> dateValue(double seconds)
{
    // About 285,000 years either way keeps every sum below in range.
    constexpr double limit = 9.0e12;
    // isfinite() rejects NaN and infinities. The magnitude bound keeps seconds * 1000 near 9e15,
    // well inside qint64, so neither the cast nor the added offset can overflow.
    if (!std::isfinite(seconds) || std::fabs(seconds) > limit)
        return std::nullopt;
    // Truncates toward zero to whole milliseconds, then shifts from the 2001 epoch to the Unix
    // epoch. For example, 1.5 gives 1500 + 978307200000 ms, which is 2001-01-01 00:00:01.500 UTC,
    // and -0.0005 truncates to 0 ms.
    const qint64 msecs = qint64(std::trunc(seconds * 1000.0)) + referenceDateOffset * 1000;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return QVariant(date);
}

} // namespace plist

std::optional<QVariant> parsePropertyList(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > maxPropertyListBytes)
        return std::nullopt;
    if (data.startsWith("bplist00"))
        return plist::parseBinary(data);
    // The XML form starts with "<"; so does a text document holding a single data block.
    if (const std::optional<QString> text = plist::xmlText(data); text && text->startsWith(u'<')) {
        // An XML-looking document that the XML reader refuses is not rejected here; it falls
        // through to the text reader.
        if (std::optional<QVariant> value = plist::parseXml(*text))
            return value;
    }
    return parseTextPropertyList(data);
}

std::optional<QVariant> readPropertyList(const QString& path)
{
    // Asking for one byte beyond the limit lets parsePropertyList() see an oversized file as too
    // large and refuse it, instead of parsing a prefix cut to size.
    const Result<QByteArray> bytes = Context::fileSystem().readFile(path, maxPropertyListBytes + 1);
    if (!bytes)
        return std::nullopt;
    return parsePropertyList(*bytes);
}

namespace {

// The value at `key` as `read` takes it (nothing for a value of another type); nothing when the
// dictionary has no such key.
template <typename Read>
auto valueAt(const QVariantMap& dictionary, const QString& key, Read read) -> decltype(read(QVariant()))
{
    // The key is looked up once, and `read`'s optional passes through unchanged, so both a missing
    // key and a wrong type come back empty.
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return std::nullopt;
    return read(*it);
}

std::optional<QString> asString(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QVariantList> asArray(const QVariant& value)
{
    // A QStringList stored by code counts as an array; toList() turns it into a QVariantList of
    // QString elements.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return value.toList();
}

std::optional<bool> asBool(const QVariant& value)
{
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> asInteger(const QVariant& value)
{
    // Only integer type ids are accepted, so a real such as 1.0 or a bool is never an integer. A
    // quint64 above the qint64 maximum is refused rather than wrapped to a negative value.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value.toULongLong());
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QVariantMap> asDictionary(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QString> plistString(const QVariantMap& dictionary, const QString& key)
{
    return valueAt(dictionary, key, asString);
}

std::optional<QVariantMap> plistDictionary(const QVariantMap& dictionary, const QString& key)
{
    return valueAt(dictionary, key, asDictionary);
}

std::optional<QVariantList> plistArray(const QVariantMap& dictionary, const QString& key)
{
    return valueAt(dictionary, key, asArray);
}

// The whole look-up fails at the first element that is not a string. An empty array gives an empty
// list, not an absent one.
std::optional<QStringList> plistStringList(const QVariantMap& dictionary, const QString& key)
{
    const std::optional<QVariantList> array = plistArray(dictionary, key);
    if (!array)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& element : *array) {
        const std::optional<QString> string = asString(element);
        if (!string)
            return std::nullopt;
        strings.append(*string);
    }
    return strings;
}

std::optional<bool> plistBool(const QVariantMap& dictionary, const QString& key)
{
    return valueAt(dictionary, key, asBool);
}

std::optional<qint64> plistInteger(const QVariantMap& dictionary, const QString& key)
{
    return valueAt(dictionary, key, asInteger);
}

} // namespace sw
