#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

class QLabel;

namespace sw {

// The About box of the Help menu: the program's icon (the icon theme's, else the one in the
// program's resources), its name as the box's heading
// (larger and bold), its version, one line on what it does and the copyright line, with an OK
// button, under the title "About Sweepwright", which it is wide enough to show whole. The texts
// are plain text. Main thread only.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    // The version shown is the application's (QCoreApplication::applicationVersion()).
    explicit AboutBox(QWidget* parent = nullptr);

    // The heading's label: the program's name.
    QLabel* heading() const { return m_heading; }
    // The lines below the heading, as shown.
    const QString& message() const { return m_message; }

    static QString copyrightLine();
    // The program's icon: the icon theme's of the desktop entry's name, else the program's own.
    static QIcon programIcon();
    static QString descriptionLine();

private:
    QLabel* m_heading = nullptr;
    QString m_message;
};

} // namespace sw
