#pragma once

// The system's service management of the privileged helper daemon, standing in for registering a
// launch daemon whose property list lies in the application bundle. On Linux the bundle ships the
// daemon's two systemd units ("<name>.socket" and "<name>.service"); registering installs them
// into the system's unit folder and enables the socket, both as root through an Elevator.

#include "platform/Elevator.h"
#include "platform/PlatformError.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace sw {

enum class ServiceStatus {
    notRegistered,    // the bundle has the units, the system does not
    enabled,          // installed and enabled: the daemon starts when its socket is used
    requiresApproval, // installed, not enabled (an administrator turned it off, or enabling failed)
    notFound,         // the bundle does not hold the units
};

// The daemon's registration. Thread-safe: the status is read from worker threads too.
class ServiceRegistry {
public:
    virtual ~ServiceRegistry() = default;

    // The status now; cheap enough to read before every privileged operation.
    virtual ServiceStatus status() const = 0;

    // Registers the daemon; may ask for administrator rights and blocks until done. Nothing on
    // success, else the error whose description is shown.
    virtual std::optional<PlatformError> registerService() const = 0;

    // Unregisters the daemon; blocks like registerService().
    virtual std::optional<PlatformError> unregisterService() const = 0;

    // Asks for the settings page where the user approves login items and daemons. Linux has none:
    // the request is only recorded (see openedLoginItemsSettings()).
    virtual void openLoginItemsSettings() const = 0;

    // How many times openLoginItemsSettings() was asked for.
    int openedLoginItemsSettings() const { return m_openedLoginItemsSettings.load(); }

protected:
    void recordLoginItemsSettingsRequest() const { m_openedLoginItemsSettings.fetch_add(1); }

private:
    mutable std::atomic<int> m_openedLoginItemsSettings{0};
};

// A registry for a program without the daemon's units: notFound, and registering fails.
std::shared_ptr<const ServiceRegistry> makeUnavailableServiceRegistry();

// The two requests an elevated runner accepts for the registration (see SystemdServiceSettings);
// the runner installs from and to its own configured folders, never from paths it is sent.
namespace ElevatedServiceCommand {
inline constexpr const char* registerHelper = "register-helper-service";
inline constexpr const char* unregisterHelper = "unregister-helper-service";
} // namespace ElevatedServiceCommand

struct SystemdServiceSettings {
    // The units' base name: "<unitName>.socket" and "<unitName>.service".
    QString unitName = QStringLiteral("dev.kestrelhollows.Sweepwright.helper");
    // Where the bundle keeps the units (host path).
    QString bundleUnitFolder;
    // Where the system keeps installed units (host path).
    QString unitFolder = QStringLiteral("/etc/systemd/system");
    // The systemctl program (host path).
    QString systemctl = QStringLiteral("/usr/bin/systemctl");
    // Grants the rights that registering and unregistering need.
    std::shared_ptr<const Elevator> elevator;

    // The bundle's unit folder of this program: "Contents/Library/LaunchDaemons" of the bundle whose
    // "Contents/MacOS" holds the running executable.
    static QString ownBundleUnitFolder();
};

// The root side of the two registration requests, run by the elevated runner (as root); the
// elevator in `settings` is not used. Installing copies both units from the bundle folder into the
// unit folder (each written beside and renamed into place; a link is never followed), then runs
// "systemctl daemon-reload" and "systemctl enable --now <name>.socket". Removing runs
// "systemctl disable --now <name>.socket" and "systemctl stop <name>.service", deletes both units
// and reloads. When the reload or the enabling fails, both units are taken out again (and systemd
// reloaded), so a failed registration leaves the daemon not registered. Nothing on success, else a
// description of what failed (systemctl's own error text where it gave one).
std::optional<QString> installServiceUnits(const SystemdServiceSettings& settings);
std::optional<QString> removeServiceUnits(const SystemdServiceSettings& settings);

// The registry over systemd: notFound while either unit is missing from the bundle folder,
// notRegistered while either is missing from the unit folder, enabled when "systemctl is-enabled"
// reports the socket "enabled", requiresApproval otherwise. Registering asks the elevator once and
// sends ElevatedServiceCommand::registerHelper; unregistering sends unregisterHelper.
std::shared_ptr<const ServiceRegistry> makeSystemdServiceRegistry(SystemdServiceSettings settings);

} // namespace sw
