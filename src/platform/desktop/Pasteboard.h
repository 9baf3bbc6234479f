#pragma once

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

namespace sw {

// The selection a service request carries, as the desktop hands data between programs: a
// QMimeData with file URLs ("text/uri-list"), or property lists stored under pasteboard type names
// (an XML property list under "NSFilenamesPboardType" holding an array of path texts). A value:
// copies copy the data. Main thread only, like every QMimeData.
class Pasteboard {
public:
    // The legacy pasteboard type holding an array of paths.
    static const QString filenamesType;

    Pasteboard();
    // A pasteboard holding every format of `data`.
    explicit Pasteboard(const QMimeData& data);
    Pasteboard(const Pasteboard& other);
    Pasteboard& operator=(const Pasteboard& other);
    Pasteboard(Pasteboard&&) noexcept = default;
    Pasteboard& operator=(Pasteboard&&) noexcept = default;
    ~Pasteboard();

    const QMimeData& mimeData() const { return *m_data; }

    // The URLs of the pasteboard that are file URLs, in pasteboard order; other URLs are left out.
    QList<QUrl> readFileURLs() const;

    // The property list stored under `type`; absent when there is none or it is malformed.
    std::optional<QVariant> propertyList(const QString& type) const;

    // Replaces the URLs of the pasteboard.
    void setURLs(const QList<QUrl>& urls);
    // Stores an XML property list holding the array `strings` under `type`.
    void setStringListPropertyList(const QString& type, const QStringList& strings);
    // Stores raw bytes under `format`.
    void setData(const QString& format, const QByteArray& data);

    // The formats present, in the order they were stored.
    QStringList formats() const;
    QByteArray data(const QString& format) const;

private:
    std::unique_ptr<QMimeData> m_data;
};

// An XML property list holding the array `strings`.
QByteArray xmlStringArrayPropertyList(const QStringList& strings);

} // namespace sw
