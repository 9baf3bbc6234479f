#include "app/AboutBox.h"

#include "app/SweepwrightApp.h"
#include "platform/desktop/AlertBox.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw {

namespace {

// Side in pixels of the square pixmap taken from programIcon().
constexpr int iconSize = 64;
// The heading's size against the box's text.
constexpr qreal headingScale = 1.3;

// Plain text keeps characters such as "<" in translated strings from being read as markup; mouse
// selection lets the user copy the text.
QLabel* plainLabel(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(tr("About Sweepwright"));
    m_message = tr("Version %1").arg(QCoreApplication::applicationVersion()) + QLatin1Char('\n') + descriptionLine()
        + QLatin1Char('\n') + copyrightLine();

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIconLabel"));
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(programIcon().pixmap(iconSize, iconSize));

    m_heading = plainLabel(QStringLiteral("aboutHeadingLabel"), QStringLiteral("Sweepwright"), this);
    QFont headingFont = font();
    headingFont.setBold(true);
    // With headingScale 1.3, a 10-point box font gives a 13-point heading.
    headingFont.setPointSizeF(headingFont.pointSizeF() * headingScale);
    m_heading->setFont(headingFont);
    QLabel* message = plainLabel(QStringLiteral("aboutMessageLabel"), m_message, this);

    // A button of its own text, as the alerts have: no style icon on it.
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_heading);
    texts->addWidget(message);
    // The stretch keeps heading and message at the top when the icon is taller than they are.
    texts->addStretch();
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Never so narrow that the title bar cuts the title.
    setMinimumWidth(AlertBox::titleWidth(*this));
}

QIcon AboutBox::programIcon()
{
    // The icon theme's, where the desktop's theme has one of that name; else the program's own.
    return QIcon::fromTheme(SweepwrightApp::desktopEntryName, QIcon(QStringLiteral(":/icons/%1.svg").arg(SweepwrightApp::desktopEntryName)));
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
