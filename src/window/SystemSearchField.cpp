#include "window/SystemSearchField.h"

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

} // namespace sw
