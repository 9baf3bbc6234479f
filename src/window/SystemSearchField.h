#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>

namespace sw {

// A search field bound to a text: every change the user makes (each keystroke, the clear
// button) is handed to the binding's writer, and updateBinding() puts the bound text into the field
// only when it differs, so that writing back never loops or moves the cursor. Escape clears a
// field that holds text (and is left to the window when it is empty); Return is taken by the
// field and starts nothing. Main thread only.
class SystemSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SystemSearchField(QWidget* parent = nullptr);

    // Binds the field: `text` is the bound value now, `onChange` writes a new value. Until the
    // first updateBinding() changes are not handed anywhere.
    void updateBinding(const QString& text, std::function<void(const QString&)> onChange);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textWasChanged(const QString& text);

    std::function<void(const QString&)> m_onChange;
    bool m_settingText = false;
};

} // namespace sw
