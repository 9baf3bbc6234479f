// The helper route against the real daemon: the build's SweepwrightHelper, started as root and
// jailed in the test's tree, serving a session of an administrator who is not root (the cleaning
// thread acts as nobody, whose group the daemon counts as an administrator group) through the
// daemon's own password check, real PAM with a password file of the test's own.
//
// The daemon serves only callers whose executable carries the application's signed code-identity
// record, so the test signs a copy of this program and runs this same test in it; only that signed
// child talks to the daemon.

#include "PrivilegedFixture.h"

#include "support/ScopedFsUid.h"

#include <atomic>

#include <thread>

#include <grp.h>

namespace sw::test {
namespace {

// Set in the signed child: the daemon program to start.
constexpr const char* signedCallerVariable = "SWEEPWRIGHT_TEST_SIGNED_CALLER_DAEMON";

// What the cleaning thread saw.
struct Observed {
    bool served = false; // the session took the daemon's route by the daemon's own rule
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
    Observed cleanAsOrdinaryUser(const PrivilegedFileSession::Settings& settings)
    {
        Observed seen;
        std::thread cleaning([&seen, &settings] {
            ScopedEffectiveUid ordinaryUser;
            seen.served = PrivilegedFileSession::daemonServesCurrentUser(settings.administratorGroups);
            const FileSystem& disk = Context::fileSystem();
            const Result<void> ownRemove = disk.removeItem(QStringLiteral("/Library/Caches/com.example/cache.db"));
            if (!ownRemove.ok())
                seen.ownRemoveError = ownRemove.error();
            const Result<void> ownMove = disk.moveItem(QStringLiteral("/Users/tester/Shared/report.txt"),
                                                        QStringLiteral("/Users/tester/.Trash/report.txt"));
            if (!ownMove.ok())
                seen.ownMoveError = ownMove.error();

            PrivilegedFileSession session(settings);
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
        setMode(scratch.path(), 0755); // the daemon's socket is in it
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
        const ProcessResult child = runProgram(*signedProgram, {QStringLiteral("--gtest_filter=HelperRouteEndToEnd.AJailedDaemonServesTheSession")},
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

    // The daemon's check: nobody's password is "correct horse" (crypt(3) SHA-512, salt "sweepwright").
    const QString passwords = scratch / QStringLiteral("passwords");
    writeFile(passwords, "nobody:$6$sweepwright$64MW3BTDZdLrJ8HgmokUkx7mIc4xRRaWcAm0i5AYPrnkruxHBPvGDLAVM3SBfRFMfNW1c4GFO"
                         "yeEg0JDzYj/w0\n");
    const QString pam = scratch / QStringLiteral("pam.d");
    writeExecutable(pam + QStringLiteral("/sweepwright"), "auth required pam_pwdfile.so nodelay pwdfile=" + passwords.toUtf8()
                                                              + "\naccount required pam_permit.so\n");
    // The daemon's check decides; the prompt stands in for the dialog and answers what the person
    // would type.
    std::atomic<int> dialogs = 0;
    const OwnerPrompt prompt = [&dialogs](const OwnerPromptRequest& request) -> std::optional<QString> {
        if (!request.expectsAnswer)
            return std::nullopt;
        ++dialogs;
        return QStringLiteral("correct horse");
    };
    const group* administrators = ::getgrgid(gid_t(ScopedEffectiveUid::nobody));
    ASSERT_NE(administrators, nullptr);
    const QString administratorGroup = QString::fromUtf8(administrators->gr_name);
    registry->current = ServiceStatus::enabled;
    elevator->script({}, ElevationStatus::failed); // the administrator route must not be taken
    Services services = tree.services();
    services.serviceRegistry = registry;
    services.ownerAuthentication = makePromptingOwnerAuthentication(prompt);
    services.elevator = elevator;
    services.helperSocketPath = socketPath();
    services.privilegedRoot = tree.rootFolder();
    scope.reset();
    scope.emplace(std::move(services));

    JailedHelperDaemon daemon(daemonProgram, tree.rootFolder(), socketPath(), logTool(),
                              {QStringLiteral("--admin-groups"), administratorGroup, QStringLiteral("--pam-dir"), pam});
    ASSERT_TRUE(daemon.isListening()) << daemon.errors().toStdString();

    PrivilegedFileSession::Settings settings = quickSettings();
    settings.helperReplyTimeLimit = std::chrono::seconds(30);
    settings.administratorGroups = std::vector<std::string>{administratorGroup.toStdString()};
    const Observed seen = cleanAsOrdinaryUser(settings);

    ASSERT_TRUE(seen.ownRemoveError);
    EXPECT_EQ(seen.ownRemoveError->code, CocoaError::fileWriteNoPermission);
    ASSERT_TRUE(seen.ownMoveError);
    EXPECT_EQ(seen.ownMoveError->code, CocoaError::fileWriteNoPermission);
    EXPECT_TRUE(seen.served);
    EXPECT_TRUE(seen.authenticated);
    EXPECT_EQ(dialogs.load(), 1);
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

namespace sw::test {
namespace {

// A user outside the administrator groups, with the helper registered and enabled: the session
// takes the administrator route - by the daemon's own rule before it connects, or, where the
// application's list and the daemon's differ, once the daemon closed the connection unanswered -
// and the user meets one administrator prompt. The real daemon, jailed in the test's tree.
TEST_F(HelperRouteEndToEnd, AUserTheDaemonDoesNotServeTakesTheAdministratorRoute)
{
    QString why;
    const std::optional<HelperBuild> build = HelperBuild::find(why);
    ASSERT_TRUE(build) << why.toStdString();
    const group* nobodysGroup = ::getgrgid(gid_t(ScopedEffectiveUid::nobody));
    ASSERT_NE(nobodysGroup, nullptr);
    const std::string groupOfNobody = nobodysGroup->gr_name;
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/cache.db"), 100);
    tree.makeDirectory(QStringLiteral("/Users/tester/Shared"));
    openForReading();
    registry->current = ServiceStatus::enabled;
    // The daemon serves another group than nobody's.
    JailedHelperDaemon daemon(build->daemon, tree.rootFolder(), socketPath(), logTool(),
                              {QStringLiteral("--admin-groups"), QStringLiteral("sw-no-such-group")});
    ASSERT_TRUE(daemon.isListening()) << daemon.errors().toStdString();

    struct Case {
        const char* how;
        std::vector<std::string> applicationsGroups;
    };
    const std::vector<Case> cases{
        {"the application's rule", {"sw-no-such-group"}},
        {"the daemon's closed connection", {groupOfNobody}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        tree.makeFile(QStringLiteral("/Library/Caches/com.example/cache.db"), 100);
        elevator->script({ElevationStatus::granted});
        const int promptsBefore = int(elevator->prompts().size());
        PrivilegedFileSession::Settings settings = quickSettings();
        settings.helperReplyTimeLimit = std::chrono::seconds(30);
        settings.administratorGroups = c.applicationsGroups;
        bool ownRemoveFailed = false;
        bool removed = false;
        std::thread cleaning([&] {
            ScopedEffectiveUid ordinaryUser;
            ownRemoveFailed = !Context::fileSystem().removeItem(QStringLiteral("/Library/Caches/com.example/cache.db")).ok();
            PrivilegedFileSession session(settings);
            removed = session.removeItem(QStringLiteral("/Library/Caches/com.example/cache.db"));
        });
        cleaning.join();
        EXPECT_TRUE(ownRemoveFailed);
        EXPECT_TRUE(removed) << daemon.errors().toStdString();
        EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/com.example/cache.db")));
        EXPECT_EQ(int(elevator->prompts().size()) - promptsBefore, 1);
        EXPECT_TRUE(owner->reasons().isEmpty());
    }
}

} // namespace
} // namespace sw::test
