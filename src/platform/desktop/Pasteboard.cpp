/*
 * Wraps an owned QMimeData as a copyable value. Copies rebuild a fresh QMimeData format by format,
 * reads go straight to the held object, and string arrays are written as XML property lists
 * through libplist.
 */
#include "platform/desktop/Pasteboard.h"

#include "platform/PropertyList.h"

#include <plist/plist.h>

namespace sw {

const QString Pasteboard::filenamesType = QStringLiteral("NSFilenamesPboardType");

namespace {

// Copies the raw bytes of each format, so URL lists and property lists travel as the same bytes
// they were stored as.
void copyFormats(const QMimeData& from, QMimeData& to)
{
    for (const QString& format : from.formats())
        to.setData(format, from.data(format));
}

} // namespace

Pasteboard::Pasteboard() : m_data(std::make_unique<QMimeData>()) {}

Pasteboard::Pasteboard(const QMimeData& data) : Pasteboard()
{
    copyFormats(data, *m_data);
}

Pasteboard::Pasteboard(const Pasteboard& other) : Pasteboard(*other.m_data) {}

// The copy is built completely before m_data is replaced, so the old data is released only
// afterwards; self-assignment does nothing.
Pasteboard& Pasteboard::operator=(const Pasteboard& other)
{
    if (this != &other) {
        auto fresh = std::make_unique<QMimeData>();
        copyFormats(*other.m_data, *fresh);
        m_data = std::move(fresh);
    }
    return *this;
}

Pasteboard::~Pasteboard() = default;

QList<QUrl> Pasteboard::readFileURLs() const
{
    QList<QUrl> result;
    for (const QUrl& url : m_data->urls()) {
        if (url.isLocalFile())
            result.append(url);
    }
    return result;
}

std::optional<QVariant> Pasteboard::propertyList(const QString& type) const
{
    if (!m_data->hasFormat(type))
        return std::nullopt;
    return parsePropertyList(m_data->data(type));
}

void Pasteboard::setURLs(const QList<QUrl>& urls)
{
    m_data->setUrls(urls);
}

void Pasteboard::setStringListPropertyList(const QString& type, const QStringList& strings)
{
    m_data->setData(type, xmlStringArrayPropertyList(strings));
}

void Pasteboard::setData(const QString& format, const QByteArray& data)
{
    m_data->setData(format, data);
}

QStringList Pasteboard::formats() const
{
    return m_data->formats();
}

QByteArray Pasteboard::data(const QString& format) const
{
    return m_data->data(format);
}

QByteArray xmlStringArrayPropertyList(const QStringList& strings)
{
    // Builds a plist array of UTF-8 strings and serializes it to XML. It then frees both the plist
    // tree and the XML buffer that libplist allocated, after copying the bytes into the returned
    // array.
    plist_t array = plist_new_array();
    for (const QString& text : strings)
        plist_array_append_item(array, plist_new_string(text.toUtf8().constData()));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(array, &xml, &length);
    plist_free(array);
    QByteArray result(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return result;
}

} // namespace sw
