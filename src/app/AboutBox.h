#pragma once

#include "platform/desktop/AlertBox.h"

namespace sw {

// The About box of the application menu: the program's name, its version, one line on what it
// does and the copyright line, under the title "About Sweepwright", which it is wide enough to
// show whole. Main thread only.
class AboutBox : public AlertBox {
    Q_OBJECT
public:
    // The version shown is the application's (QCoreApplication::applicationVersion()).
    explicit AboutBox(QWidget* parent = nullptr);

    static QString copyrightLine();
    static QString descriptionLine();
};

} // namespace sw
