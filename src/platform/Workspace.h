#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace sw {

// The desktop's workspace: opening settings panes and web pages, showing files in the file
// manager. Start-up installs the desktop's own (src/platform/desktop); tests install a recording
// one. Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens a pane of the system settings ("x-apple.systempreferences:..."). Linux has no such
    // panes: the request is recorded and nothing opens.
    virtual void openSettingsPane(const QUrl& url) const = 0;

    // Opens a web page in the default browser.
    virtual void openUrl(const QUrl& url) const = 0;

    // Shows the given host paths selected in the file manager. Callers pass only paths that exist.
    virtual void revealFiles(const QStringList& hostPaths) const = 0;
};

// A workspace that does nothing: in force until start-up installs the desktop's.
class NullWorkspace final : public Workspace {
public:
    void openSettingsPane(const QUrl&) const override {}
    void openUrl(const QUrl&) const override {}
    void revealFiles(const QStringList&) const override {}
};

} // namespace sw
