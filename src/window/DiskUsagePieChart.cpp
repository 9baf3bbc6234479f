/*
 * Draws the used-versus-free pie and exposes it to assistive technology. setUsage stores the two
 * sizes, schedules a repaint and, while accessibility is active, announces the new value. The
 * painted wedge and the accessible value both come from usedFraction. The first chart constructed
 * installs a factory that gives objects of this class an accessible interface answering Name and
 * Value.
 */
#include "window/DiskUsagePieChart.h"

#include "platform/desktop/Colors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sw {

namespace {

// Tells assistive technology the chart's name and its value.
class DiskUsagePieChartAccessible : public QAccessibleWidget {
public:
    explicit DiskUsagePieChartAccessible(DiskUsagePieChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}

    QString text(QAccessible::Text kind) const override
    {
        // The factory builds this interface only for objects whose class name is
        // sw::DiskUsagePieChart, so the widget is cast to that class.
        const auto* chart = static_cast<const DiskUsagePieChart*>(widget());
        switch (kind) {
        case QAccessible::Name:
            return DiskUsagePieChart::accessibleNameText();
        case QAccessible::Value:
            return chart->accessibleValueText();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
};

QAccessibleInterface* makeAccessible(const QString& className, QObject* object)
{
    // The class name as the meta-object reports it, including the namespace.
    if (className == QLatin1String("sw::DiskUsagePieChart") && object && object->isWidgetType())
        return new DiskUsagePieChartAccessible(static_cast<DiskUsagePieChart*>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    // A function-local static runs its initializer once, so charts built later do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(makeAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace

DiskUsagePieChart::DiskUsagePieChart(QWidget* parent) : QWidget(parent)
{
    installAccessibleFactory();
}

void DiskUsagePieChart::setUsage(qint64 usedBytes, qint64 freeBytes)
{
    // Identical values neither repaint nor send an accessibility event.
    if (usedBytes == m_usedBytes && freeBytes == m_freeBytes)
        return;
    m_usedBytes = usedBytes;
    m_freeBytes = freeBytes;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibleValueText());
        QAccessible::updateAccessibility(&event);
    }
}

double DiskUsagePieChart::usedFraction(qint64 usedBytes, qint64 freeBytes)
{
    // Summed in double: two huge sizes must not overflow.
    const double total = double(usedBytes) + double(freeBytes);
    // A total of zero or below yields 0 instead of dividing. For example, used 0 and free 0 give
    // 0.
    if (!(total > 0))
        return 0;
    return double(usedBytes) / total;
}

qint64 DiskUsagePieChart::percentUsed(qint64 usedBytes, qint64 freeBytes)
{
    // For example, used 1 and free 2 give 33.33, which rounds to 33. Used 1 and free 199 give 0.5,
    // which rounds away from zero to 1.
    return std::llround(usedFraction(usedBytes, freeBytes) * 100.0);
}

QString DiskUsagePieChart::accessibleNameText()
{
    return tr("Disk usage");
}

QString DiskUsagePieChart::accessibleValueText() const
{
    return tr("%1 percent used").arg(QString::number(percentUsed(m_usedBytes, m_freeBytes)));
}

void DiskUsagePieChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF canvas = rect();
    QColor disc = Colors::secondary(palette());
    // The background disc uses the secondary colour at a fifth of its opacity and fills the whole
    // widget rectangle.
    disc.setAlphaF(disc.alphaF() * 0.2);
    painter.setBrush(disc);
    painter.drawEllipse(canvas);

    const double fraction = usedFraction(m_usedBytes, m_freeBytes);
    // With nothing used, only the background disc is drawn.
    if (!(fraction > 0))
        return;
    // The wedge sits in the largest centred square, so it stays round in a non-square widget.
    const double radius = std::min(canvas.width(), canvas.height()) / 2;
    const QRectF circle(canvas.center().x() - radius, canvas.center().y() - radius, 2 * radius, 2 * radius);
    painter.setBrush(Colors::accent(palette()));
    // Qt counts angles counter-clockwise from three o'clock in sixteenths of a degree: start at
    // twelve o'clock and sweep clockwise (negative span).
    const int span = -int(std::lround(std::min(1.0, fraction) * 360.0 * 16.0));
    // A full turn is drawn as a whole circle rather than a pie.
    if (span <= -360 * 16)
        painter.drawEllipse(circle);
    else
        painter.drawPie(circle, 90 * 16, span);
}

} // namespace sw
