/*
 * Checks how FinderUninstallServiceProvider turns a pasteboard into file URLs and when it hands
 * them to the coordinator. RecordingCoordinator overrides handleServiceRequest so each hand-off is
 * only stored, together with whether receivedServiceRequest() was already true at that moment.
 * Each test calls uninstallApplications and checks that nothing has reached the coordinator yet.
 * It then runs QCoreApplication::processEvents and checks the results: the requests, the error
 * text, or the number of terminations counted by TerminationRecorder.
 */
#include "UninstallTestSupport.h"

#include "app/uninstall/BackgroundUninstallCoordinator.h"
#include "app/uninstall/FinderUninstallServiceProvider.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace sw {
namespace {

// The error text expected whenever the pasteboard yields no file URL; the end-to-end test expects
// the same words from the second launch.
const QString notAnApplication = QStringLiteral("The selection is not an application bundle.");

// A coordinator that only records the requests handed to it.
class RecordingCoordinator final : public BackgroundUninstallCoordinator {
public:
    RecordingCoordinator()
        : BackgroundUninstallCoordinator(std::make_shared<ScannerUninstallPlanner>(), std::make_shared<CleanerPort>(),
                                         std::make_shared<test::RecordingAlerts>())
    {
    }
    // Records the flag on entry, so a test can show that receivedServiceRequest() is already true
    // by the time the URLs arrive.
    void handleServiceRequest(const QList<QUrl>& urls) override
    {
        // The flag is set before the coordinator is entered.
        flagWasSet.append(receivedServiceRequest());
        requests.append(urls);
    }

    // One entry per hand-off, in call order; flagWasSet grows in step with it.
    QList<QList<QUrl>> requests;
    QList<bool> flagWasSet;
};

// Builds expected values as local-file URLs, keeping the order of the given paths.
QList<QUrl> fileURLs(std::initializer_list<const char*> paths)
{
    QList<QUrl> urls;
    for (const char* path : paths)
        urls.append(QUrl::fromLocalFile(QString::fromUtf8(path)));
    return urls;
}

// Wraps raw elements in a plist array and returns UTF-8 bytes, so a case can write legacy filename
// data that holds non-string elements.
QByteArray xmlArray(const QString& elements)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>%1</array></plist>")
        .arg(elements)
        .toUtf8();
}

TEST(FinderUninstallServiceProvider, PasteboardsGiveTheirFileURLsOrTheErrorText)
{
    struct Case {
        const char* name;
        std::function<void(Pasteboard&)> fill;
        QList<QUrl> handedOn;
    };
    // The first case shows that file URLs win: "../" and "./" parts and the trailing slash are
    // standardized away, the https URL is dropped, and the legacy list is not read.
    const Case cases[] = {
        {"file URLs with dot parts, standardized in order",
         [](Pasteboard& p) {
             p.setURLs({QUrl(QStringLiteral("file:///Applications/../Applications/Notebook.app/")),
                        QUrl(QStringLiteral("https://example.com/Web.app")),
                        QUrl(QStringLiteral("file:///Applications/./Sketcher.app"))});
             // This legacy entry is absent from the expected result, because file URLs were found
             // first.
             p.setStringListPropertyList(Pasteboard::filenamesType, {QStringLiteral("/Applications/Legacy.app")});
         },
         fileURLs({"/Applications/Notebook.app", "/Applications/Sketcher.app"})},
        {"only web URLs", [](Pasteboard& p) { p.setURLs({QUrl(QStringLiteral("https://example.com/Web.app"))}); }, {}},
        {"web URLs and the legacy list",
         [](Pasteboard& p) {
             // No file URL is found here, so the legacy list is read instead; "/x/../B.app/"
             // standardizes to "/B.app".
             p.setURLs({QUrl(QStringLiteral("https://example.com/Web.app"))});
             p.setStringListPropertyList(Pasteboard::filenamesType,
                                         {QStringLiteral("/Applications/A.app"), QStringLiteral("/x/../B.app/")});
         },
         fileURLs({"/Applications/A.app", "/B.app"})},
        {"files that are no applications",
         [](Pasteboard& p) { p.setStringListPropertyList(Pasteboard::filenamesType, {QStringLiteral("/Users/t/notes.txt")}); },
         fileURLs({"/Users/t/notes.txt"})},
        {"an empty legacy list", [](Pasteboard& p) { p.setStringListPropertyList(Pasteboard::filenamesType, {}); }, {}},
        {"a legacy list holding a number",
         [](Pasteboard& p) {
             // One integer element makes the whole list yield nothing, including the valid
             // "/A.app" string.
             p.setData(Pasteboard::filenamesType, xmlArray(QStringLiteral("<string>/A.app</string><integer>1</integer>")));
         },
         {}},
        {"a legacy value that is no list",
         [](Pasteboard& p) {
             p.setData(Pasteboard::filenamesType, QByteArrayLiteral("<plist version=\"1.0\"><string>/A.app</string></plist>"));
         },
         {}},
        {"nothing", [](Pasteboard&) {}, {}},
    };
    for (const Case& c : cases) {
        // A fresh coordinator and provider for each case, so requests and flags never carry over
        // from an earlier case.
        RecordingCoordinator coordinator;
        FinderUninstallServiceProvider provider(coordinator);
        Pasteboard pasteboard;
        c.fill(pasteboard);
        EXPECT_EQ(FinderUninstallServiceProvider::readServiceFileURLs(pasteboard), c.handedOn) << c.name;

        QString error = QStringLiteral("untouched");
        provider.uninstallApplications(pasteboard, QStringLiteral("ignored"), &error);
        // Nothing happens before the message has returned.
        EXPECT_FALSE(coordinator.receivedServiceRequest()) << c.name;
        EXPECT_TRUE(coordinator.requests.isEmpty()) << c.name;
        // The provider's hand-off only happens once queued events run here.
        QCoreApplication::processEvents();

        EXPECT_TRUE(coordinator.receivedServiceRequest()) << c.name;
        // An empty result sets the error text and hands nothing on; a non-empty one leaves the
        // error untouched and makes exactly one request.
        if (c.handedOn.isEmpty()) {
            EXPECT_EQ(error, notAnApplication) << c.name;
            EXPECT_TRUE(coordinator.requests.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(error, QStringLiteral("untouched")) << c.name;
            EXPECT_EQ(coordinator.requests, QList<QList<QUrl>>{c.handedOn}) << c.name;
            EXPECT_EQ(coordinator.flagWasSet, QList<bool>{true}) << c.name;
        }
    }
}

TEST(FinderUninstallServiceProvider, AnEmptySelectionEndsOnlyABackgroundServiceLaunch)
{
    // Three launches: no delegate, an ordinary launch, and a background-service launch.
    for (const std::optional<bool> background : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        std::optional<test::LaunchDelegate> delegate;
        if (background)
            delegate.emplace(*background);
        // Replaces quitting with counting, so a termination does not end the test process.
        test::TerminationRecorder recorder;
        RecordingCoordinator coordinator;
        FinderUninstallServiceProvider provider(coordinator);
        QString error;
        provider.uninstallApplications(Pasteboard(), {}, &error);
        EXPECT_EQ(recorder.terminations, 0);
        QCoreApplication::processEvents();
        // Only a background-service launch with an empty selection terminates, once, and only
        // after events have run.
        EXPECT_EQ(recorder.terminations, background.value_or(false) ? 1 : 0);

        // A selection with files is handed on and ends nothing.
        Pasteboard files;
        files.setURLs(fileURLs({"/Applications/A.app"}));
        provider.uninstallApplications(files, {}, &error);
        QCoreApplication::processEvents();
        // The count is unchanged: 1 for the background launch, 0 otherwise.
        EXPECT_EQ(recorder.terminations, background.value_or(false) ? 1 : 0);
    }
}

TEST(FinderUninstallServiceProvider, MessagesAreHandledInTheOrderTheyCame)
{
    RecordingCoordinator coordinator;
    FinderUninstallServiceProvider provider(coordinator);
    for (const char* path : {"/A.app", "/B.app", "/C.app"}) {
        Pasteboard pasteboard;
        pasteboard.setURLs(fileURLs({path}));
        // A null error pointer is passed; all three selections hold file URLs.
        provider.uninstallApplications(pasteboard, {}, nullptr);
    }
    // A single round of event processing delivers all three queued hand-offs, in the order the
    // calls were made.
    QCoreApplication::processEvents();
    EXPECT_EQ(coordinator.requests,
              (QList<QList<QUrl>>{fileURLs({"/A.app"}), fileURLs({"/B.app"}), fileURLs({"/C.app"})}));
}

} // namespace
} // namespace sw
