#pragma once

#include <QCoreApplication>
#include <QString>

namespace sw {

// Shows the background uninstall's alerts: one informational alert with a title, a message and
// one "OK" button, returning once it is dismissed. Main thread only. Tests install one that
// answers at once.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    virtual void showAlert(const QString& title, const QString& message) = 0;
};

// The desktop's alert: an AlertBox (title and message shown as plain text) run modally (a nested event loop) after the application was
// brought to the front.
class MessageBoxAlertPresenter final : public AlertPresenter {
    Q_DECLARE_TR_FUNCTIONS(MessageBoxAlertPresenter)

public:
    void showAlert(const QString& title, const QString& message) override;
};

} // namespace sw
