#pragma once

#include <QByteArray>
#include <QVariant>

namespace sw::test {

// Property lists written by libplist, for feeding the readers the forms real files come in.
// `value` may hold QVariantMap, QVariantList, QStringList, QString, bool, any integer type
// (negative ones included), double, QByteArray and QDateTime (whole seconds since 2001 kept,
// microseconds too); anything else is written as its string form.

// The binary ("bplist00") form of `value`.
QByteArray binaryPlist(const QVariant& value);
// The XML form of `value` as libplist writes it (unlike xmlPropertyList() in MacTree.h, which
// writes by hand and knows fewer types).
QByteArray xmlPlist(const QVariant& value);

} // namespace sw::test
