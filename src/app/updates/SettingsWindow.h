#pragma once

namespace sw {

class SettingsView;

// The application's one settings window, over the shared helper model and the shared update
// checker. Closing it destroys it, so nothing brings a closed one back. Main thread only.
class SettingsWindow {
public:
    // Opens the window, or shows and raises the one already there (also when it was hidden), and
    // makes it the active window. What "Settings…" (Ctrl+,) does.
    static SettingsView* showShared();

    // The window while it exists, else null.
    static SettingsView* current();
};

} // namespace sw
