#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace sw {

// The program's message box for alerts. Its headline and its message are shown exactly as
// written: a name such as "<h1>Big.app" or one holding a link stays plain text, never markup or a
// clickable link, and a bidirectional control character in a name is shown as its escape
// (PlainText.h). The box is as wide as the message's longest line (up to a limit), so that paths
// wrap at the box's edge rather than at every "/", and never narrower than its window title needs
// to be shown whole. Every alert of the program is one of these. Main thread only.
class AlertBox : public QMessageBox {
    Q_OBJECT
public:
    // The widest the message may make the box (device-independent pixels of text).
    static constexpr int maximumMessageWidth = 600;

    explicit AlertBox(QWidget* parent = nullptr);

    // The headline (QMessageBox::text) and the message below it, both as plain text. Either may
    // be changed while the box is shown.
    void setHeadline(const QString& headline);
    void setMessage(const QString& message);

    // A details section below the message (QMessageBox::detailedText, behind "Show Details…"),
    // plain text with bidirectional controls written out; none when empty.
    void setDetails(const QString& details);

    // The message as it was given (QMessageBox::informativeText holds its markup-escaped form).
    const QString& message() const { return m_message; }

    // The width a window needs for its title bar to show its title whole: the title in the bold
    // face title bars draw it in, with room for the frame's buttons.
    static int titleWidth(const QWidget& window);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Puts the width guide into the box's current layout (a change of the message rebuilds it).
    void placeWidthGuide();
    int messageWidth() const;

    QString m_message;
    QWidget* m_widthGuide = nullptr;
};

} // namespace sw
