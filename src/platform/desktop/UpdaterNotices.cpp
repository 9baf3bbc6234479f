/*
 * Shows each update check's result in a non-modal alert box made fresh for every notice. A guarded
 * pointer to the open box lets the next notice, or the destruction of the notices object, close it
 * first, so at most one stays open. The box's icon, headline, message and extra button follow the
 * result's outcome.
 */
#include "platform/desktop/UpdaterNotices.h"

#include "platform/Context.h"
#include "platform/desktop/AlertBox.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>

namespace sw {

namespace {

class MessageBoxNotices final : public UpdaterNotices {
    Q_DECLARE_TR_FUNCTIONS(UpdaterNotices)

public:
    ~MessageBoxNotices() override
    {
        // The user may already have closed the box, which deletes it and leaves this guarded
        // pointer null.
        if (m_box)
            m_box->close();
    }

    void show(const UpdateCheckResult& result) override
    {
        if (m_box)
            m_box->close();
        auto* box = new AlertBox;
        // Whether the user closes it or a later notice does, the box frees itself once closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->setWindowTitle(tr("Software Update"));
        fill(*box, result);
        box->show();
        // Raised and activated so that a notice from a check running in the background does not
        // stay hidden behind other windows.
        box->raise();
        box->activateWindow();
        m_box = box;
    }

private:
    static void fill(AlertBox& box, const UpdateCheckResult& result)
    {
        switch (result.outcome) {
        case UpdateCheckResult::Outcome::newerVersion:
            box.setIcon(QMessageBox::Information);
            box.setHeadline(tr("A new version of Sweepwright is available."));
            box.setMessage(tr("Sweepwright %1 is available. You have version %2.")
                                       .arg(result.newestVersion, result.currentVersion));
            addReleasePageButton(box, result.releasePage);
            break;
        case UpdateCheckResult::Outcome::upToDate:
            box.setIcon(QMessageBox::Information);
            box.setHeadline(tr("You're up to date."));
            box.setMessage(tr("Sweepwright %1 is the newest version available.").arg(result.currentVersion));
            break;
        case UpdateCheckResult::Outcome::failed:
            box.setIcon(QMessageBox::Warning);
            box.setHeadline(tr("Sweepwright could not check for updates."));
            box.setMessage(result.failure);
            break;
        }
        box.addButton(QMessageBox::Close);
    }

    // Only an https page is offered; the feed's word alone never sends the browser elsewhere.
    static void addReleasePageButton(QMessageBox& box, const QUrl& page)
    {
        // A page that is not https, or has no host, gets no button, and the box keeps only Close.
        if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
            return;
        QPushButton* open = box.addButton(tr("View Release Page"), QMessageBox::AcceptRole);
        // The button is the connection's context, so the link ends when the box is deleted; the
        // lambda holds its own copy of the page.
        QObject::connect(open, &QPushButton::clicked, open, [page] { Context::workspace().openUrl(page); });
    }

    QPointer<AlertBox> m_box;
};

} // namespace

std::shared_ptr<UpdaterNotices> makeMessageBoxNotices()
{
    return std::make_shared<MessageBoxNotices>();
}

} // namespace sw
