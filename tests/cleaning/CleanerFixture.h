#pragma once

// What the cleaner's tests share: the privileged-operation fixture (tree, registry, owner check,
// an elevator whose runner acts as root in the tree) plus scripted running applications on a
// manual clock, and builders for the rows the scanners make.

#include "PrivilegedFixture.h"

#include "cleaning/Cleaner.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "support/FakeRunningApplications.h"

#include <QUuid>

#include <chrono>
#include <memory>

namespace sw {

inline void PrintTo(const CleanFailure& failure, std::ostream* out)
{
    *out << "{" << failure.path.toStdString() << ", " << failure.domain.toStdString() << ", " << failure.code << ", \""
         << failure.reason.toStdString() << "\", " << int(failure.action) << ", \"" << failure.cause.toStdString() << "\"}";
}

inline void PrintTo(const CategoryItem& item, std::ostream* out)
{
    *out << "{" << item.pathDescription.toStdString() << ", " << item.sizeBytes << " bytes, \""
         << item.sizeString.toStdString() << "\", " << (item.children ? item.children->size() : 0) << " children}";
}

} // namespace sw

namespace sw::test {

inline const QString refusalText =
    QStringLiteral("Sweepwright refuses to remove itself or a protected system application.");
inline const QString couldNotQuitText =
    QStringLiteral("Could not quit the application. Quit it completely, then try again.");
inline const QString protectedFolderText =
    QStringLiteral("Sweepwright refuses to empty or remove the home folder or a folder that holds it.");

// A row of the kind the scanners build: a fresh id, the path as its rule's path, `type` as its
// clean type.
inline CategoryItem makeRow(const QString& path, CleanType type)
{
    CategoryItem item;
    item.id = QUuid::createUuid();
    item.name = path.section(u'/', -1);
    item.pathDescription = path;
    item.rule.edit().id = QUuid::createUuid();
    item.rule.edit().name = item.name;
    item.rule.edit().pathDescription = path;
    item.rule.edit().cleanType = std::move(type);
    item.isSelected = true;
    return item;
}

// A group row holding `children`, cleaned only through them.
inline CategoryItem makeGroup(const QString& path, std::vector<CategoryItem> children)
{
    CategoryItem group = makeRow(path, clean::None{});
    group.rule.edit().isCheckboxHidden = true;
    group.children = std::move(children);
    return group;
}

// An application row of Uninstall Apps: the bundle and its related files trashed together, one
// display-only detail row per path (the bundle's required).
inline CategoryItem makeApplicationRow(const QString& bundle, const QStringList& related)
{
    const QStringList paths = QStringList{bundle} + related;
    CategoryItem application = makeRow(bundle, clean::TrashPaths{paths});
    application.rule.edit().scanMode = ScanMode::uninstallApps;
    application.isAtomicSelection = true;
    application.finderPath = bundle;
    std::vector<CategoryItem> details;
    for (const QString& path : paths) {
        CategoryItem detail = makeRow(path, clean::None{});
        detail.rule.edit().isCheckboxHidden = true;
        detail.rule.edit().scanMode = ScanMode::uninstallApps;
        detail.isSelected = false;
        detail.isDisplayOnly = true;
        detail.finderPath = path;
        detail.isSelectionDetail = true;
        detail.isRequiredSelectionDetail = path == bundle;
        details.push_back(std::move(detail));
    }
    application.children = std::move(details);
    return application;
}

class CleanerFixture : public PrivilegedFixture {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeRunningApplications> applications = std::make_shared<FakeRunningApplications>();
    // The program's own bundle as the context reports it.
    QString ownBundle = QStringLiteral("/Applications/Sweepwright.app");

    void SetUp() override
    {
        PrivilegedFixture::SetUp();
        installCleanerServices();
    }

    // The privileged fixture's services plus the scripted applications, the manual clock and the
    // own bundle. With `realApplications`, the machine's process table and clock serve instead.
    void installCleanerServices(bool realApplications = false)
    {
        install();
        Services services = *Context::current();
        services.sharedInstances = std::make_shared<SharedInstances>();
        services.mainBundlePath = ownBundle;
        if (!realApplications) {
            services.clock = clock;
            services.runningApplications = applications;
        }
        scope.reset();
        scope.emplace(std::move(services));
    }

    // A cleaner whose waits move the manual clock instead of sleeping.
    Cleaner cleaner() const
    {
        Cleaner::Settings settings;
        settings.sleep = [clock = clock](std::chrono::milliseconds step) { clock->advance(step); };
        settings.session = quickSettings();
        return Cleaner(std::move(settings));
    }

    // Virtual time passed since `start` on the manual clock.
    std::chrono::milliseconds elapsedSince(Clock::TimePoint start) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start);
    }

    // A running application of the bundle at `bundle`, which the test makes beforehand.
    qint32 launch(const QString& bundle, FakeRunningApplications::Application script = {})
    {
        script.bundlePath = bundle;
        if (!script.bundleIdentifier)
            script.bundleIdentifier = sw::bundleIdentifier(bundle);
        return applications->launch(std::move(script));
    }
};

} // namespace sw::test
