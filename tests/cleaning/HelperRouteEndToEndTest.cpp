// The helper route against the real daemon: the build's SweepwrightHelper, started as root and
// jailed in the test's tree, serving a session whose owner check is real PAM.
//
// The daemon serves only callers whose executable carries the application's signed code-identity
// record, so the test signs a copy of this program and runs this same test in it; only that signed
// child talks to the daemon.

#include "PrivilegedFixture.h"

#include "support/ScopedFsUid.h"

#include <thread>

namespace sw::test {
namespace {

// Set in the signed child: the daemon program to start.
constexpr const char* signedCallerVariable = "SWEEPWRIGHT_TEST_SIGNED_CALLER_DAEMON";

// What the cleaning thread saw.
struct Observed {
    std::optional<PlatformError> ownRemoveError;
    std::optional<PlatformError> ownMoveError;
    bool removed = false;
    bool moved = false;
    bool refused = true;
    std::optional<PlatformError> eraseError;
    bool authenticated = false;
};

class HelperRouteEndToEnd : public PrivilegedFixture {
protected:
    // Runs the session's work as the cleaning thread would, with the file-system rights of an
    // ordinary user, so its own attempts meet real permission errors.
    Observed cleanAsOrdinaryUser()
    {
        Observed seen;
        std::thread cleaning([&seen] {
            ScopedFsUid ordinaryUser;
            const FileSystem& disk = Context::fileSystem();
            const Result<void> ownRemove = disk.removeItem(QStringLiteral("/Library/Caches/com.example/cache.db"));
            if (!ownRemove.ok())
                seen.ownRemoveError = ownRemove.error();
            const Result<void> ownMove = disk.moveItem(QStringLiteral("/Users/tester/Shared/report.txt"),
                                                        QStringLiteral("/Users/tester/.Trash/report.txt"));
            if (!ownMove.ok())
                seen.ownMoveError = ownMove.error();

            PrivilegedFileSession session(quickSettings());
            seen.removed = session.removeItem(QStringLiteral("/Library/Caches/com.example/cache.db"));
            seen.moved = session.moveItemToTrash(QStringLiteral("/Users/tester/Shared/report.txt"));
            seen.refused = !session.removeItem(QStringLiteral("/System/Library/Core/kernel"));
            const Result<void> erased = session.eraseDiagnosticLogs();
            if (!erased.ok())
                seen.eraseError = erased.error();
            seen.authenticated = session.didAuthenticateWithLocalAuthentication();
        });
        cleaning.join();
        return seen;
    }

    // Everything an ordinary user must reach (but not change) is open for reading.
    void openForReading() const
    {
        for (const QString& folder : {QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Users/tester"),
                                      QStringLiteral("/Users/tester/.Trash"), QStringLiteral("/Library"),
                                      QStringLiteral("/Library/Caches"), QStringLiteral("/Library/Caches/com.example"),
                                      QStringLiteral("/Users/tester/Shared")})
            setMode(tree.hostPath(folder), 0755);
    }
};

TEST_F(HelperRouteEndToEnd, AJailedDaemonServesTheSession)
{
    if (!qEnvironmentVariableIsSet(signedCallerVariable)) {
        QString why;
        const std::optional<HelperBuild> build = HelperBuild::find(why);
        ASSERT_TRUE(build) << why.toStdString();
        const std::optional<QString> signedProgram = signedCopyOfTestProgram(*build, scratch.path(), why);
        ASSERT_TRUE(signedProgram) << why.toStdString();
        const ProcessResult child = runProgram(*signedProgram, {QStringLiteral("--gtest_filter=HelperRouteEndToEnd.*")},
                                               {QStringLiteral("%1=%2").arg(QLatin1String(signedCallerVariable), build->daemon)});
        EXPECT_TRUE(child.succeeded()) << child.standardOutput.toStdString() << child.standardError.toStdString();
        EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
        return;
    }

    // Inside the signed copy.
    const QString daemonProgram = qEnvironmentVariable(signedCallerVariable);
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/cache.db"), 100);
    tree.makeFileWithContents(QStringLiteral("/Users/tester/Shared/report.txt"), "report");
    tree.makeFile(QStringLiteral("/System/Library/Core/kernel"));
    openForReading();
    setLogToolOutcome(0, "erased");

    const QString pam = scratch / QStringLiteral("pam.d");
    writeExecutable(pam + QStringLiteral("/sweepwright"), "auth required pam_permit.so\naccount required pam_permit.so\n");
    PamOwnerAuthenticationSettings ownerSettings;
    ownerSettings.configurationFolder = pam;
    registry->current = ServiceStatus::enabled;
    elevator->script({}, ElevationStatus::failed); // the administrator route must not be taken
    Services services = tree.services();
    services.serviceRegistry = registry;
    services.ownerAuthentication = makePamOwnerAuthentication(ownerSettings);
    services.elevator = elevator;
    services.helperSocketPath = socketPath();
    services.privilegedRoot = tree.rootFolder();
    scope.reset();
    scope.emplace(std::move(services));

    JailedHelperDaemon daemon(daemonProgram, tree.rootFolder(), socketPath(), logTool());
    ASSERT_TRUE(daemon.isListening()) << daemon.errors().toStdString();

    const Observed seen = cleanAsOrdinaryUser();

    ASSERT_TRUE(seen.ownRemoveError);
    EXPECT_EQ(seen.ownRemoveError->code, CocoaError::fileWriteNoPermission);
    ASSERT_TRUE(seen.ownMoveError);
    EXPECT_EQ(seen.ownMoveError->code, CocoaError::fileWriteNoPermission);
    EXPECT_TRUE(seen.authenticated);
    EXPECT_TRUE(seen.removed) << daemon.errors().toStdString();
    EXPECT_TRUE(seen.moved) << daemon.errors().toStdString();
    EXPECT_TRUE(seen.refused);
    EXPECT_EQ(seen.eraseError, std::nullopt);

    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/com.example/cache.db")));
    EXPECT_FALSE(exists(QStringLiteral("/Users/tester/Shared/report.txt")));
    EXPECT_EQ(contents(QStringLiteral("~/.Trash/report.txt")), "report");
    EXPECT_TRUE(exists(QStringLiteral("/System/Library/Core/kernel")));
    EXPECT_TRUE(elevator->prompts().isEmpty());
}

} // namespace
} // namespace sw::test
