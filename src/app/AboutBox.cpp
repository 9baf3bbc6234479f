#include "app/AboutBox.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>

namespace sw {

AboutBox::AboutBox(QWidget* parent) : AlertBox(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(tr("About Sweepwright"));
    const QIcon icon = QIcon::fromTheme(QStringLiteral("dev.kestrelhollows.Sweepwright"));
    if (!icon.isNull())
        setIconPixmap(icon.pixmap(64, 64));
    setHeadline(QStringLiteral("Sweepwright"));
    // The name as the box's heading: larger and bold (the label shows plain text in its font).
    if (auto* headline = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = headline->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.3);
        headline->setFont(font);
    }
    setMessage(tr("Version %1").arg(QCoreApplication::applicationVersion()) + QLatin1Char('\n') + descriptionLine()
               + QLatin1Char('\n') + copyrightLine());
    setStandardButtons(QMessageBox::Ok);
}

QString AboutBox::descriptionLine()
{
    return tr("Cleans caches and logs safely, and uninstalls applications with the files they leave behind.");
}

QString AboutBox::copyrightLine()
{
    return tr("Copyright © 2026 Kestrel Hollows");
}

} // namespace sw
