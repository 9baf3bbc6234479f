/*
 * Runs a step as a work item that catches every exception, logs it with the step's name, and
 * passes the error text to the failure callback on the main thread.
 */
#include "window/BackgroundStep.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace sw {

void startBackgroundStep(WorkPriority priority, const char* what, std::function<void()> work,
                         std::function<void(const QString& error)> onFailure)
{
    startWorkItem(priority, [what, work = std::move(work), onFailure = std::move(onFailure)] {
        QString error;
        try {
            work();
            return;
        } catch (const std::exception& caught) {
            error = QString::fromLocal8Bit(caught.what());
        } catch (...) {
            // Exceptions not derived from std::exception carry no message, so a fixed text is
            // reported instead.
            error = QStringLiteral("unknown error");
        }
        qWarning().noquote() << what << "stopped:" << error;
        postToMainThread([onFailure, error] { onFailure(error); });
    });
}

} // namespace sw
