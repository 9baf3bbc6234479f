// The program itself in processes of its own: a second plain launch hands a reopen to the running
// instance, and a service launch with nothing selected and no instance reports and ends.
#include "platform/desktop/SingleInstanceAddress.h"
#include "support/MacTree.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

namespace sw {
namespace {

class ProgramProcess : public ::testing::Test {
protected:
    test::MacTree tree;

    // The program's environment: this tree as its disk, the test's private home and settings.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SWEEPWRIGHT_ROOT"), tree.rootFolder());
        environment.insert(QStringLiteral("SWEEPWRIGHT_HOME"), tree.home());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/nonexistent/shell"));
        return environment;
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(QStringLiteral(SW_SWEEPWRIGHT_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
};

TEST_F(ProgramProcess, APlainSecondLaunchHandsAReopenToTheRunningInstance)
{
    QString error;
    const std::optional<QString> socketPath = SingleInstanceAddress::socketPath(tree.rootFolder(), &error);
    ASSERT_TRUE(socketPath) << error.toStdString();

    const auto instance = start({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(*socketPath); }, 30000))
        << instance->readAllStandardError().toStdString();

    const auto second = start({});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(instance->state(), QProcess::Running) << "the instance goes on";

    instance->terminate();
    instance->waitForFinished(10000);
}

TEST_F(ProgramProcess, AServiceLaunchWithNothingSelectedReportsAndEnds)
{
    const auto service = start({QStringLiteral("--service"), QStringLiteral("uninstallApplications")});
    ASSERT_TRUE(service->waitForFinished(60000)) << "the service launch ends by itself";
    EXPECT_EQ(service->exitCode(), 1);
    EXPECT_TRUE(service->readAllStandardError().contains("The selection is not an application bundle."));
}

} // namespace
} // namespace sw
