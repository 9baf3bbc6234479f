// Feeds arbitrary bytes to the old-style text reader on its own and to the full property-list
// dispatch (binary checks and libplist, the XML reader, text fallback). Any crash, sanitizer
// report, hang or runaway allocation is a finding; a rejected input is not. Whatever the XML form
// yields is checked in place against a plain walk of the document's elements: every key,
// string, boolean and date where the walk finds it, and numbers and data wherever their text is
// in a plain form.
#include "platform/PropertyList.h"
#include "platform/TextPropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVariant>
#include <QXmlStreamReader>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// One element of the document as the walk finds it: a leaf's name and text, or a container's
// children (a dictionary's by key, the last of a repeated key winning).
struct Element {
    QString name;
    QString text;
    std::size_t dateIndex = 0; // of a <date>: its place among the document's dates
    std::vector<Element> items;
    std::map<QString, Element> entries;
};

// The document's text as the reader takes it: UTF-16 after a byte-order mark, otherwise UTF-8,
// without the white space before its first markup.
QString documentText(const QByteArray& bytes)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = decoder(QByteArrayView(bytes).sliced(2));
    } else {
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes));
    }
    static const QRegularExpression leadingSpace(QStringLiteral("^[ \t\r\n]+"));
    return text.remove(leadingSpace);
}

// The value element of the document, walked without any rule of the format beyond "dict and
// array hold elements, key precedes a value"; absent when the reader finds no such tree.
std::optional<Element> walk(const QByteArray& bytes)
{
    QXmlStreamReader reader(documentText(bytes));
    std::vector<Element> open; // the containers around the reader's place
    std::vector<QString> keys; // the key waiting in each open dictionary
    std::optional<Element> root;
    std::size_t dates = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.qualifiedName() != u"plist") {
            Element done = std::move(open.back());
            open.pop_back();
            keys.pop_back();
            if (open.empty()) {
                root = std::move(done);
            } else if (open.back().name == u"dict") {
                open.back().entries.insert_or_assign(keys.back(), std::move(done));
            } else {
                open.back().items.push_back(std::move(done));
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement || reader.qualifiedName() == u"plist")
            continue;
        Element element;
        element.name = reader.qualifiedName().toString();
        if (element.name == u"dict" || element.name == u"array") {
            open.push_back(std::move(element));
            keys.emplace_back();
            continue;
        }
        if (element.name == u"date")
            element.dateIndex = dates++;
        element.text = reader.readElementText(QXmlStreamReader::SkipChildElements);
        if (element.name == u"key" && !open.empty()) {
            keys.back() = element.text;
        } else if (open.empty()) {
            root = std::move(element);
        } else if (open.back().name == u"dict") {
            open.back().entries.insert_or_assign(keys.back(), std::move(element));
        } else {
            open.back().items.push_back(std::move(element));
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return root;
}

[[noreturn]] void finding()
{
    __builtin_trap();
}

// Traps unless `value` is what `element` holds.
void check(const Element& element, const QVariant& value, const std::vector<double>& dates)
{
    const QString& name = element.name;
    const QString plain = element.text.trimmed();
    if (name == u"dict") {
        const QVariantMap map = value.toMap();
        if (value.typeId() != QMetaType::QVariantMap || std::size_t(map.size()) != element.entries.size())
            finding();
        for (const auto& [key, entry] : element.entries) {
            const auto it = map.constFind(key);
            if (it == map.constEnd())
                finding();
            check(entry, *it, dates);
        }
    } else if (name == u"array") {
        const QVariantList list = value.toList();
        if (value.typeId() != QMetaType::QVariantList || std::size_t(list.size()) != element.items.size())
            finding();
        for (std::size_t i = 0; i < element.items.size(); ++i)
            check(element.items[i], list[qsizetype(i)], dates);
    } else if (name == u"string") {
        if (value.typeId() != QMetaType::QString || value.toString() != element.text)
            finding();
    } else if (name == u"true" || name == u"false") {
        if (value.typeId() != QMetaType::Bool || value.toBool() != (name == u"true"))
            finding();
    } else if (name == u"date") {
        if (value.typeId() != QMetaType::QDateTime || element.dateIndex >= dates.size())
            finding();
        const double seconds = dates[element.dateIndex];
        const qint64 msecs = qint64(std::trunc(seconds * 1000.0)) + qint64(978307200) * 1000;
        if (value.toDateTime().toMSecsSinceEpoch() != msecs)
            finding();
    } else if (name == u"integer") {
        if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::ULongLong)
            finding();
        // Decimal only without a leading zero, which makes the rest octal.
        static const QRegularExpression decimal(QStringLiteral("^-?(0|[1-9][0-9]{0,17})$"));
        if (decimal.match(plain).hasMatch() && value.toLongLong() != plain.toLongLong())
            finding();
    } else if (name == u"real") {
        if (value.typeId() != QMetaType::Double)
            finding();
        static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,15}(\\.[0-9]{1,15})?$"));
        if (decimal.match(plain).hasMatch() && value.toDouble() != plain.toDouble())
            finding();
    } else if (name == u"data") {
        if (value.typeId() != QMetaType::QByteArray)
            finding();
        QString compact = element.text;
        compact.remove(QRegularExpression(QStringLiteral("[ \t\r\n]")));
        const auto decoded = QByteArray::fromBase64Encoding(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (compact.size() % 4 == 0 && decoded && value.toByteArray() != *decoded)
            finding();
    } else {
        finding(); // the reader took an element no property list holds
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap buffer of exactly the input's size with no terminating byte, so that a read one byte
    // past the end is reported (a deep QByteArray copy would end in Qt's hidden NUL).
    const std::unique_ptr<char[]> buffer(new char[size]);
    if (size > 0)
        std::memcpy(buffer.get(), data, size);
    const QByteArray bytes = QByteArray::fromRawData(buffer.get(), qsizetype(size));

    const std::optional<QVariant> full = sw::parsePropertyList(bytes);
    const std::optional<QVariant> text = sw::parseTextPropertyList(bytes);
    // Whatever text yields, the full dispatch must yield too unless the bytes are claimed by
    // another form first.
    if (text && !bytes.startsWith("bplist00") && !full && !bytes.isEmpty())
        finding();
    if (!full || bytes.startsWith("bplist00"))
        return 0;
    const std::optional<Element> root = walk(bytes);
    if (!root) {
        // Not XML to the reader: the text form's reading.
        if (full != text)
            finding();
        return 0;
    }
    const std::optional<std::vector<double>> dates = sw::xmlPropertyListDates(bytes);
    if (!dates)
        finding();
    check(*root, *full, *dates);
    return 0;
}
