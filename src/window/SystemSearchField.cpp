#include "window/SystemSearchField.h"

#include <QKeyEvent>

namespace sw {

SystemSearchField::SystemSearchField(QWidget* parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, &SystemSearchField::textWasChanged);
}

void SystemSearchField::updateBinding(const QString& text, std::function<void(const QString&)> onChange)
{
    m_onChange = std::move(onChange);
    if (this->text() == text)
        return;
    m_settingText = true;
    setText(text);
    m_settingText = false;
}

void SystemSearchField::textWasChanged(const QString& text)
{
    // Text put in by updateBinding() is the bound value already.
    if (m_settingText || !m_onChange)
        return;
    m_onChange(text);
}

void SystemSearchField::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape && !text().isEmpty()) {
        // As the clear button does: a change the user made, handed to the binding.
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    // The search is live; Return confirms nothing, and no window action may take it either.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

} // namespace sw
