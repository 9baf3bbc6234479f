#pragma once

#include <QString>
#include <QWidget>

namespace sw {

// The small pie of used against free disk space: a grey disc with the used share as a wedge in the
// accent colour, growing clockwise from the top. Accessibility: the name "Disk usage" and the
// value "<p> percent used". Main thread only.
class DiskUsagePieChart : public QWidget {
    Q_OBJECT
public:
    explicit DiskUsagePieChart(QWidget* parent = nullptr);

    qint64 usedBytes() const { return m_usedBytes; }
    qint64 freeBytes() const { return m_freeBytes; }
    void setUsage(qint64 usedBytes, qint64 freeBytes);

    // The used share in whole percent, halves rounded away from zero; 0 when used plus free is
    // not above 0.
    static qint64 percentUsed(qint64 usedBytes, qint64 freeBytes);
    // The used share as a fraction of the whole (0 when used plus free is not above 0).
    static double usedFraction(qint64 usedBytes, qint64 freeBytes);

    // The accessibility texts.
    static QString accessibleNameText();
    QString accessibleValueText() const;

    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_usedBytes = 0;
    qint64 m_freeBytes = 0;
};

} // namespace sw
