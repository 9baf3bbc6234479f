#include "support/FakeSystemd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace sw::test {
namespace {

const QString unitName = FakeSystemd::unitName;
// Both file names come from the fake's single unit name, so the file checks and the expected call
// log below follow it.
const QString socketUnit = unitName + QStringLiteral(".socket");
const QString serviceUnit = unitName + QStringLiteral(".service");

// The registry over a unit folder of the test's own and a systemctl stand-in that keeps the
// enabled state in a file, with the elevator's runner (ElevatedCommands) doing the installing.
class ServiceRegistryTest : public ::testing::Test, public FakeSystemd {
protected:
    // gtest calls SetUp before each test, and this hands over to FakeSystemd's own setUp, which
    // the fixture inherits alongside ::testing::Test.
    void SetUp() override { setUp(); }

    // Returns a file's bytes, or the text <missing> when it cannot be opened, so an absent file
    // shows up readably in a failed comparison.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

};

TEST_F(ServiceRegistryTest, RegisteringInstallsAndEnablesTheUnitsAndUnregisteringRemovesThem)
{
    const auto service = registry();
    EXPECT_EQ(service->status(), ServiceStatus::notRegistered);

    // registerService returns nullopt on success and a PlatformError otherwise.
    EXPECT_EQ(service->registerService(), std::nullopt);
    EXPECT_EQ(service->status(), ServiceStatus::enabled);
    // Each installed unit must match the bundle's copy byte for byte, and the socket unit must not
    // be writable by other users.
    for (const QString& unit : {socketUnit, serviceUnit})
        EXPECT_EQ(read(units() + u'/' + unit), read(bundleUnits() + u'/' + unit));
    EXPECT_EQ(QFileInfo(units() + u'/' + socketUnit).permissions() & QFile::WriteOther, 0);

    // An administrator turned the socket off outside the program.
    QFile::remove(scratch / QStringLiteral("enabled"));
    // The units are still installed, so losing the enabled state reads as requiresApproval rather
    // than notRegistered.
    EXPECT_EQ(service->status(), ServiceStatus::requiresApproval);

    EXPECT_EQ(service->unregisterService(), std::nullopt);
    EXPECT_EQ(service->status(), ServiceStatus::notRegistered);
    EXPECT_FALSE(QFileInfo::exists(units() + u'/' + socketUnit));
    EXPECT_FALSE(QFileInfo::exists(units() + u'/' + serviceUnit));

    // The exact order matters: register reloads then enables the socket, and unregister disables
    // the socket, stops the service and reloads. Of the four status calls, only the two made while
    // units were installed reach systemctl as is-enabled; the first and last leave no line.
    EXPECT_EQ(read(calls()), "daemon-reload\n"
                             "enable --now " + socketUnit.toUtf8() + "\n"
                             "is-enabled " + socketUnit.toUtf8() + "\n"
                             "is-enabled " + socketUnit.toUtf8() + "\n"
                             "disable --now " + socketUnit.toUtf8() + "\n"
                             "stop " + serviceUnit.toUtf8() + "\n"
                             "daemon-reload\n");
    // One prompt each for registering and unregistering, since status checks ask for no elevation,
    // and every runner handed out has been released.
    EXPECT_EQ(elevator->prompts().size(), 2);
    EXPECT_EQ(elevator->liveRunners(), 0);
}

TEST_F(ServiceRegistryTest, UnitsMissingFromTheBundleAreNotFound)
{
    // A bundle lacking the service unit, an empty bundle folder setting, and the unavailable
    // registry all report notFound.
    QFile::remove(bundleUnits() + u'/' + serviceUnit);
    EXPECT_EQ(registry()->status(), ServiceStatus::notFound);
    settings.bundleUnitFolder.clear();
    EXPECT_EQ(registry()->status(), ServiceStatus::notFound);
    EXPECT_EQ(makeUnavailableServiceRegistry()->status(), ServiceStatus::notFound);
}

TEST_F(ServiceRegistryTest, FailuresBecomeErrorsWithTheirOwnWords)
{
    const auto service = registry();
    // The first two elevation requests are refused, one cancelled and one failed, and any later
    // ones are granted; both refusals give the same text.
    elevator->script({ElevationStatus::cancelled, ElevationStatus::failed}, ElevationStatus::granted);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<PlatformError> refused = service->registerService();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->description, QStringLiteral("Administrator rights were not granted."));
    }

    write(scratch / QStringLiteral("fail-enable"), "");
    const std::optional<PlatformError> failed = service->registerService();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->description, QStringLiteral("Failed to enable unit: Access denied"));
    // Nothing is left half-registered.
    EXPECT_EQ(service->status(), ServiceStatus::notRegistered);
    EXPECT_FALSE(QFileInfo::exists(units() + u'/' + socketUnit));
    EXPECT_FALSE(QFileInfo::exists(units() + u'/' + serviceUnit));
}

TEST_F(ServiceRegistryTest, ALinkInTheBundleIsNotFollowedWhenInstalling)
{
    write(scratch / QStringLiteral("elsewhere.service"), "[Service]\nExecStart=/bin/evil\n");
    QFile::remove(bundleUnits() + u'/' + serviceUnit);
    // The bundle's service unit becomes a link to a unit outside the bundle; registering must
    // return an error and install no service unit.
    ASSERT_TRUE(QFile::link(scratch / QStringLiteral("elsewhere.service"), bundleUnits() + u'/' + serviceUnit));
    EXPECT_TRUE(registry()->registerService());
    EXPECT_FALSE(QFileInfo::exists(units() + u'/' + serviceUnit));
}

TEST_F(ServiceRegistryTest, OpeningTheApprovalSettingsIsOnlyRecorded)
{
    const auto service = registry();
    // Opening the settings twice is only counted and asks for no elevation.
    service->openLoginItemsSettings();
    service->openLoginItemsSettings();
    EXPECT_EQ(service->openedLoginItemsSettings(), 2);
    EXPECT_TRUE(elevator->prompts().isEmpty());
}

} // namespace
} // namespace sw::test
