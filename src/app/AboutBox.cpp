#include "app/AboutBox.h"

#include <QCoreApplication>
#include <QIcon>

namespace sw {

AboutBox::AboutBox(QWidget* parent) : AlertBox(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(tr("About Sweepwright"));
    const QIcon icon = QIcon::fromTheme(QStringLiteral("dev.kestrelhollows.Sweepwright"));
    if (!icon.isNull())
        setIconPixmap(icon.pixmap(64, 64));
    setHeadline(QStringLiteral("Sweepwright"));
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
