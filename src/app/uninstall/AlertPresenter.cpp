/*
 * Builds an informational alert titled with the application's name, brings the application
 * forward, then runs it modally until its only OK button dismisses it.
 */
#include "app/uninstall/AlertPresenter.h"

#include "platform/desktop/AlertBox.h"
#include "platform/desktop/Shell.h"

namespace sw {

void MessageBoxAlertPresenter::showAlert(const QString& title, const QString& message)
{
    AlertBox alert;
    alert.setIcon(QMessageBox::Information);
    alert.setWindowTitle(QCoreApplication::applicationName());
    alert.setHeadline(title);
    alert.setMessage(message);
    alert.addButton(tr("OK"), QMessageBox::AcceptRole);
    Shell::instance().activate();
    alert.exec();
}

} // namespace sw
