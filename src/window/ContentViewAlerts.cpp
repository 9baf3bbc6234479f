/*
 * Builds and runs the window's four alerts. Each one comes from makeAlert as a window-modal
 * AlertBox that deletes itself on close, and it is opened without blocking. Its outcome arrives
 * through QMessageBox::finished, and a QPointer member tracks it while it is up, so the guards
 * read null once it is deleted. The "Deletion Failed" alert follows the model's cleaning error:
 * refreshDeletionFailedAlert opens, updates or dismisses it, and closing it clears the error and
 * may then open the refused-folders alert. The uninstall and Deep Analysis alerts act on the model
 * only when their confirming button was the one clicked.
 */
#include "window/ContentView.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace sw {

namespace {

constexpr int namesListed = 6;

} // namespace

QString ContentView::uninstallConfirmationText(const QStringList& names)
{
    QString text = tr("The following apps and their matching files will be moved to Trash:");
    text += QStringLiteral("\n\n");
    // mid() stops at the end of the list, so a list of fewer than six names is listed whole, and
    // an empty list adds nothing between the two blank lines.
    text += names.mid(0, namesListed).join(QLatin1Char('\n'));
    if (names.size() > namesListed) {
        text += QLatin1Char('\n');
        // With nine names, six are listed and this adds "…and 3 more". With exactly six names, no
        // such line is added.
        text += tr("…and %1 more").arg(QString::number(qint64(names.size()) - namesListed));
    }
    text += QStringLiteral("\n\n");
    text += tr("Quit these apps first. Some containers may ask for administrator rights. Items remain recoverable "
               "until Trash is emptied.");
    return text;
}

AlertBox* ContentView::makeAlert(const QString& objectName, const QString& title, const QString& message)
{
    auto* alert = new AlertBox(this);
    alert->setObjectName(objectName);
    // The box deletes itself after closing, which nulls the QPointer members that point at it, so
    // each guard that checks for an alert sees it as gone.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Only this window is blocked. open() returns at once, and the choice comes back later through
    // finished.
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(title);
    alert->setHeadline(title);
    alert->setMessage(message);
    return alert;
}

void ContentView::refreshDeletionFailedAlert()
{
    const std::optional<CleaningError>& error = m_model->cleaningError();
    if (!error) {
        // Cleared elsewhere (a new clean started): the alert is no longer due.
        if (m_deletionFailedAlert)
            m_deletionFailedAlert->reject();
        return;
    }
    // An alert already up is updated in place rather than a second one being opened, so a later
    // failure replaces the text of the earlier one.
    if (!m_deletionFailedAlert) {
        showDeletionFailedAlert();
        return;
    }
    m_deletionFailedAlert->setMessage(error->message);
    m_deletionFailedAlert->setDetails(error->details);
    auto* settings = m_deletionFailedAlert->findChild<QPushButton*>(QStringLiteral("showRefusedFoldersButton"));
    // A later failure may change whether the refused folders are due.
    if (error->needsFullDiskAccess() && !settings) {
        addRefusedFoldersButton(m_deletionFailedAlert);
    } else if (!error->needsFullDiskAccess() && settings) {
        m_deletionFailedAlert->removeButton(settings);
        // The button is removed from the box first, so the box no longer lists it before the
        // deferred deletion runs.
        settings->deleteLater();
    }
}

void ContentView::addRefusedFoldersButton(AlertBox* alert)
{
    QPushButton* settings = alert->addButton(tr("Show Refused Folders"), QMessageBox::AcceptRole);
    settings->setObjectName(QStringLiteral("showRefusedFoldersButton"));
}

void ContentView::showDeletionFailedAlert()
{
    // The fallback is an empty error with no protected paths, so this only matters if the method
    // is reached without an error.
    const CleaningError error = m_model->cleaningError().value_or(CleaningError{});
    AlertBox* alert = makeAlert(QStringLiteral("deletionFailedAlert"), tr("Deletion Failed"), error.message);
    alert->setIcon(QMessageBox::Critical);
    alert->setDetails(error.details);
    if (error.needsFullDiskAccess())
        addRefusedFoldersButton(alert);
    QPushButton* ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("okButton"));
    alert->setEscapeButton(ok);
    alert->setDefaultButton(ok);
    connect(alert, &QMessageBox::finished, this, [this, alert] { deletionFailedAlertClosed(alert); });
    m_deletionFailedAlert = alert;
    alert->open();
}

void ContentView::deletionFailedAlertClosed(AlertBox* alert)
{
    // If the alert is closed by Escape or the close box, clickedButton() is the OK button that was
    // set as the escape button, so the refused folders are not shown.
    const QAbstractButton* clicked = alert->clickedButton();
    const bool showsAccess = clicked && clicked->objectName() == QLatin1String("showRefusedFoldersButton");
    // The paths are read before the error is cleared two lines below, because clearing it drops
    // them.
    const QStringList protectedPaths =
        m_model->cleaningError() ? m_model->cleaningError()->protectedPaths : QStringList();
    // Closed in any way: the failure has been seen.
    m_deletionFailedAlert = nullptr;
    m_model->setCleaningError(std::nullopt);
    if (showsAccess)
        showRefusedFolders(protectedPaths);
}

void ContentView::showUninstallConfirmation()
{
    // A second request while the confirmation is up keeps the existing box and does not open
    // another.
    if (m_uninstallConfirmationAlert)
        return;
    AlertBox* alert = makeAlert(QStringLiteral("uninstallConfirmationAlert"), tr("Uninstall Selected Apps?"),
                                   uninstallConfirmationText(m_model->session().selectedItemNames()));
    QPushButton* uninstall = alert->addButton(tr("Uninstall"), QMessageBox::DestructiveRole);
    uninstall->setObjectName(QStringLiteral("confirmUninstallButton"));
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return must not uninstall: Cancel is the default.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::finished, this, [this, alert, uninstall] {
        if (alert->clickedButton() == uninstall)
            m_model->cleanSelected(&m_model->session());
    });
    m_uninstallConfirmationAlert = alert;
    alert->open();
}

void ContentView::showDeepAnalysisIntroduction()
{
    if (m_deepAnalysisIntroductionAlert)
        return;
    AlertBox* alert = makeAlert(
        QStringLiteral("deepAnalysisIntroductionAlert"), tr("About Deep Analysis"),
        tr("Deep Analysis is read-only and shows content outside Safe Cleanup. Nothing in this mode can be deleted."));
    alert->setIcon(QMessageBox::Information);
    QPushButton* proceed = alert->addButton(tr("Continue"), QMessageBox::AcceptRole);
    proceed->setObjectName(QStringLiteral("continueButton"));
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    alert->setDefaultButton(proceed);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::finished, this, [this, alert, proceed] {
        if (alert->clickedButton() != proceed)
            return;
        QSettings settings;
        settings.setValue(deepAnalysisIntroductionKey, true);
        // The flag is written out before the mode switch, so hasSeenDeepAnalysisIntroduction()
        // already reads true when the switch happens one turn later.
        settings.sync();
        m_model->selectMode(ScanMode::deepAnalysis);
    });
    m_deepAnalysisIntroductionAlert = alert;
    alert->open();
}

QString ContentView::refusedFoldersText(const QStringList& folders)
{
    QString text;
    // With no folders, only the closing paragraph about ownership and permissions is shown.
    if (!folders.isEmpty())
        text = tr("Sweepwright was refused access to these folders:") + QStringLiteral("\n\n")
            + folders.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    text += tr("Sweepwright can open a folder when it runs as the folder's owner, or when the folder's permissions "
               "let the user it runs as read and change it. An administrator can change a folder's owner or "
               "permissions.");
    return text;
}

void ContentView::showRefusedFolders(const QStringList& folders)
{
    m_model->openFullDiskAccessSettings();
    if (m_refusedFoldersAlert)
        m_refusedFoldersAlert->reject();
    AlertBox* alert = makeAlert(QStringLiteral("refusedFoldersAlert"), tr("Refused Folders"), refusedFoldersText(folders));
    alert->setIcon(QMessageBox::Information);
    QPushButton* ok = alert->addButton(tr("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    m_refusedFoldersAlert = alert;
    alert->open();
}

} // namespace sw
