#include "app/uninstall/AlertPresenter.h"

#include "platform/desktop/Shell.h"

#include <QMessageBox>

namespace sw {

void MessageBoxAlertPresenter::showAlert(const QString& title, const QString& message)
{
    QMessageBox alert;
    alert.setIcon(QMessageBox::Information);
    alert.setWindowTitle(QCoreApplication::applicationName());
    alert.setText(title);
    alert.setInformativeText(message);
    alert.addButton(tr("OK"), QMessageBox::AcceptRole);
    Shell::instance().activate();
    alert.exec();
}

} // namespace sw
