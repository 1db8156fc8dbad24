// The version comparison, the product information, and the version checker
// end to end against the test HTTP server.
#include "shell/WFPollwiseController.h"
#include "shell/WFProductInfo.h"
#include "shell/WFServerSettings.h"
#include "shell/WFVersionCheckClient.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Workers.h"
#include "kit/net/HttpClient.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Responder.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "kit/ui/Workspace.h"
#include "support/HttpTestServer.h"
#include "support/TestEnv.h"

#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Checks how versions are ordered, how the product's version and User-Agent are made, and how an
// update check runs from its schedule to the closing sheet. The string functions run from tables,
// while the checker fetches property lists from a local HTTP server. A check by the controller
// loads and compares in the background, then stores and posts its status; it finishes at once or,
// when a sheet is shown, as the sheet ends. Defaults, main bundle, clock, window provider and URL
// handler are process-wide, so a case that replaces them has to put them back.
TEST(WFVersionComparison, Table)
{
    const struct {
        const char* remote;
        const char* running;
        bool newer;
    } cases[] = {
        {"3.0.10", "3.0.9", true},  // numbers by value, not as text
        {"3.0.9", "3.0.10", false},
        {"3.0", "3.0b2", true},     // a letter suffix is a pre-release
        {"3.0b2", "3.0", false},
        {"3.0b", "3.0a", true},
        {"3.0a", "3.0b", false},
        {"3.1", "3.1", false},      // equal
        {"3.0.1", "3.0", true},     // a longer numeric tail is newer
        {"3.0", "3.0.1", false},
        {"3.0.0.0.1", "3.0.0.0", true},
        {"3.0.0.0", "3.0.0.0.1", false},
        {"3.10", "3.9.9", true},
        {"3.0.0", "3.0.0", false},
        {"3.1", "3.a", true},       // a number beats letters
        {"3.a", "3.1", false},
        {"3..", "3.a", true},       // a "." beats letters
        {"3.a", "3..", false},
        {"3.1", "3..", true},       // a number beats a "."
        {"10", "9", true},
        {"007", "7", false},        // leading zeros: the same value
        {"99999999999999999999999", "99999999999999999999998", true},
        {"3.0B", "3.0a", false},    // letters compare by character code
        {"", "", false},
        {"1", "", true},
        {"", "1", false},
    };
    // Most pairs stand in the table in both directions, so the order is checked from either side.
    // An older remote version gives kUpToDate just as an equal one does. The row of 23-digit
    // numbers is beyond 64 bits, so a number must not be compared by converting it to a
    // fixed-width integer.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.remote) + " against " + c.running);
        EXPECT_EQ(WFVersionCheckClient::isNewerVersion(c.remote, c.running), c.newer);
        EXPECT_EQ(WFVersionCheckClient::compareVersions(c.remote, c.running),
                  c.newer ? WFVersionCheckClient::kNewVersion : WFVersionCheckClient::kUpToDate);
    }
}

TEST(WFProductInfoTest, NumericVersionTable)
{
    const struct {
        const char* shortVersion;
        const char* version;
    } cases[] = {
        {"3.0.2 beta", "3.0.2"}, {"2.5 (build 7)", "2.5"}, {"3.0.0", "3.0.0"},
        {"Quillmark 3.0.0", ""}, {"", ""},                  {"10.4.11x", "10.4.11"},
    };
    // The result is the run of digits and dots at the very start: "10.4.11x" stops at the x and
    // gives "10.4.11". Text that begins with anything else gives an empty string, even when a
    // number follows later.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortVersion);
        EXPECT_EQ(WFProductInfo::numericVersion(c.shortVersion), QString(c.version));
    }
}

TEST(WFProductInfoTest, VersionAndUserAgentFromTheBundle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(kit::PropertyList::writeFile(dir.filePath("Info.plist"),
                                             QVariantMap{{"CFBundleShortVersionString", "2.5 (build 7)"}}));
    kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(dir.path()));
    // Needed after each change of the main bundle, so that the version is worked out again from
    // the new one.
    WFProductInfo::resetForTesting();
    EXPECT_EQ(WFProductInfo::version(), "2.5");
    EXPECT_EQ(WFProductInfo::userAgent(), "quillmark/2.5");
    kit::Bundle::setMainBundle(nullptr);
    WFProductInfo::resetForTesting();
    // The shipped short version begins with its number.
    EXPECT_EQ(WFProductInfo::version(), "3.0.0");
}

QByteArray versionPlist(const QVariantMap& dict)
{
    // The result is dereferenced without a check, so `dict` may hold only values that a property
    // list can represent.
    return *kit::PropertyList::toData(dict);
}

// Gives every case a controller with a movable clock, a window for its sheets, a recorder in place
// of the browser, and a server whose address is stored in the defaults. The hooks and observers
// capture this fixture, so none of them may outlive it.
class WFPollwiseControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit::net::HttpClient::globalStartup());
        kit::Defaults::resetStandard();
        // An address in the defaults takes precedence over the built-in one, which is how the
        // checks are led to the local server.
        defaults()->setObject(server.url("/version.plist"), kWFVersionFileURLKey);
        // The lambda reads `now` at each call, so a case moves the controller's time by assigning
        // to the member.
        WFPollwiseController::setClockForTesting([this] { return now; });
        window = std::make_unique<kit::Window>();
        window->orderFront();
        WFPollwiseController::setApplicationWindowProviderForTesting([this] { return window.get(); });
        // Records the address instead of opening a browser, and returns true to report success.
        kit::Workspace::setOpenURLHandlerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
        auto& center = kit::NotificationCenter::defaultCenter();
        center.addObserver(
            this, [this](const kit::Notification& n) { statuses << n.userInfo; },
            WFPollwiseControllerUpdateStatusNotification);
        center.addObserver(
            this, [this](const kit::Notification&) { ++finishes; }, WFPollwiseControllerFinishedNotification);
        controller = WFPollwiseController::init();
    }
    void TearDown() override
    {
        // Removed before the controller goes, so that nothing posted on its way out is counted.
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        // A check still running must not reach a dropped controller.
        WFPollwiseController::resetForTesting();
        WFPollwiseController::setClockForTesting({});
        WFPollwiseController::setApplicationWindowProviderForTesting({});
        kit::Workspace::setOpenURLHandlerForTesting({});
        // Comes after the provider has been cleared, so no one can be handed a window that is
        // gone.
        window.reset();
        kit::Defaults::resetStandard();
    }
    static std::shared_ptr<kit::Defaults> defaults() { return kit::Defaults::standard(); }
    QWidget* sheet() const { return kit::Sheet::attachedSheet(window->widget()); }
    // A check has ended for the caller when it has finished or when a sheet waits for an answer. A
    // case that runs several checks must set `finishes` to 0 before each one, or the count left by
    // the last satisfies the condition. The result is false when the time runs out, so callers
    // assert it.
    bool waitForEnd() { return qmtest::waitUntil([this] { return !controller->isChecking() && (finishes > 0 || sheet()); }); }

    qmtest::HttpTestServer server;
    // A fixed time in UTC, where a day is 86400 seconds, so day arithmetic in the tables meets the
    // interval exactly with no clock change in between.
    QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    std::unique_ptr<kit::Window> window;
    // Not owned: the instance belongs to the class and lives until resetForTesting().
    WFPollwiseController* controller = nullptr;
    QList<QVariantMap> statuses;
    int finishes = 0;
    QList<QUrl> opened;
};

TEST_F(WFPollwiseControllerTest, InitAnswersTheOneInstance)
{
    EXPECT_EQ(WFPollwiseController::init(), controller);
    EXPECT_EQ(WFPollwiseController::pollwiseController(), controller);
}

TEST_F(WFPollwiseControllerTest, TheSchedule)
{
    server.route("/version.plist", qmtest::Reply{200, versionPlist({{"productVersion", "3.0.0"}})});
    const struct {
        const char* label;
        bool enabled;
        std::optional<qint64> frequency;
        std::optional<qint64> daysAgo; // the last check; negative lies in the future
        bool requests;
    } cases[] = {
        {"disabled", false, 7, 30, false},
        {"never checked", true, 7, std::nullopt, true},
        {"inside the interval", true, 7, 6, false},
        {"past it", true, 7, 8, true},
        {"exactly at its end", true, 7, 7, false},
        {"a last check in the future counts as none", true, 7, -3, true},
        {"a huge frequency does not overflow", true, 100000000, 8, false},
        {"no frequency: due at once", true, std::nullopt, 1, true},
    };
    // The interval has to be exceeded, not just reached: at a frequency of 7 a check 7 days old is
    // 604800 seconds back, equal to the interval, and is not due, while 8 days make 691200 and
    // are. The huge frequency comes to 8640000000000 seconds, which needs 64-bit arithmetic. Each
    // row sets or removes all its keys, since a check that ran has stored a new applastupdated.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        defaults()->setBool(c.enabled, "checkforupdates");
        if (c.frequency)
            defaults()->setInteger(*c.frequency, "checkfrequency");
        else
            defaults()->removeObjectForKey("checkfrequency");
        if (c.daysAgo)
            defaults()->setObject(now.addSecs(-*c.daysAgo * 86400), "applastupdated");
        else
            defaults()->removeObjectForKey("applastupdated");
        // The server counts over the whole case, so each row looks at the difference.
        const int before = server.totalRequests();
        finishes = 0;
        controller->launchCheckForUpdates();
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(server.totalRequests() - before, c.requests ? 1 : 0);
        // The finish is posted even when no check was due, so whoever waits for it at launch is
        // not left waiting.
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(sheet(), nullptr);
    }
}

TEST_F(WFPollwiseControllerTest, ResultsQuietAndInteractive)
{
    const auto dict = [](const char* version) {
        return qmtest::Reply{200, versionPlist({{"productVersion", version}, {"productReleaseNotes", "Faster."}})};
    };
    // The 404 row carries a valid list with a higher version, so the status has to be looked at
    // before the body. All kinds of failure come out as the one result -1 here; the client's finer
    // codes have their own table further down.
    const struct {
        const char* label;
        std::optional<qmtest::Reply> reply; // none: nothing listens
        int result;
    } cases[] = {
        {"up to date", dict("3.0.0"), 0},
        {"older on the server", dict("2.9"), 0},
        {"newer", dict("3.0.1"), 5},
        {"404", qmtest::Reply{404, versionPlist({{"productVersion", "9.0"}})}, -1},
        {"not a dictionary", qmtest::Reply{200, *kit::PropertyList::toData(QVariantList{"3.0.1"})}, -1},
        {"not a property list", qmtest::Reply{200, "<html>hello</html>"}, -1},
        {"no productVersion", qmtest::Reply{200, versionPlist({{"productReleaseNotes", "x"}})}, -1},
        {"too large", qmtest::Reply{200, QByteArray(2 * 1024 * 1024, ' ')}, -1},
        {"unreachable", std::nullopt, -1},
    };
    for (bool interactive : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (interactive ? ", interactive" : ", quiet"));
            std::unique_ptr<qmtest::HttpTestServer> closed;
            if (c.reply) {
                server.route("/version.plist", *c.reply);
                defaults()->setObject(server.url("/version.plist"), kWFVersionFileURLKey);
            } else {
                closed = std::make_unique<qmtest::HttpTestServer>();
                const QString url = closed->url("/version.plist");
                closed.reset(); // its port no longer answers
                defaults()->setObject(url, kWFVersionFileURLKey);
            }
            statuses.clear();
            finishes = 0;
            // Every pass gets its own day, so a time left in the defaults by the pass before
            // cannot be taken for this one's.
            now = now.addDays(1);
            // A button as sender means that the user asked. The null sender in the other branch
            // makes the check a quiet one.
            QPushButton button;
            if (interactive)
                controller->performCheck(kit::Sender(&button));
            else
                controller->performCheck(kit::Sender(nullptr));
            EXPECT_EQ(controller->isInteractive(), interactive);
            ASSERT_TRUE(waitForEnd());
            // A user who asked gets a sheet for any result, failures included. A quiet check shows
            // one only for result 5, a newer version, and otherwise ends without a word.
            const bool sheetExpected = interactive || c.result == 5;
            ASSERT_EQ(sheet() != nullptr, sheetExpected);
            ASSERT_EQ(statuses.size(), 1);
            EXPECT_EQ(statuses[0].value("result").toInt(), c.result);
            EXPECT_EQ(statuses[0].value("time").toDateTime(), now);
            std::shared_ptr<kit::Defaults> d = defaults();
            EXPECT_EQ(d->integerForKey("applaststatus"), c.result);
            // The time is stored for failed checks too, so the next scheduled one is counted from
            // the last attempt and not from the last success.
            EXPECT_EQ(d->objectForKey("applastupdated").toDateTime(), now);
            // The stored values reach the domain on disk, where the panes read.
            kit::Defaults reread(d->domain());
            EXPECT_EQ(reread.integerForKey("applaststatus"), c.result);
            if (sheetExpected) {
                EXPECT_EQ(finishes, 0); // the sheet's end finishes the check
                kit::Sheet::endSheet(sheet(), 0);
            }
            EXPECT_EQ(finishes, 1);
        }
    }
    // Every sheet above was ended with code 0, which opens nothing, not even for a newer version.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(WFPollwiseControllerTest, TheNewVersionSheetAndDownloadNow)
{
    server.route("/version.plist",
                 qmtest::Reply{200, versionPlist({{"productVersion", "3.1"}, {"productReleaseNotes", "Spines."}})});
    controller->performCheck(kit::Sender(nullptr));
    ASSERT_TRUE(waitForEnd());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(controller->versionClient().newVersion(), "3.1");
    EXPECT_EQ(controller->versionClient().releaseNotes(), "Spines.");
    EXPECT_TRUE(sheet()->findChildren<QWidget*>().size() > 0);
    kit::Sheet::endSheet(sheet(), 1); // Download Now
    ASSERT_EQ(opened.size(), 1);
    // The served list holds only a version and notes, so the address opened does not come from the
    // server's answer. The path is compared with its case.
    EXPECT_TRUE(opened[0].path().startsWith("/ZARVO/")) << opened[0].toString().toStdString();
    EXPECT_FALSE(opened[0].toString().contains("/quillmark/"));
    EXPECT_EQ(opened[0].scheme(), "https");
    EXPECT_EQ(finishes, 1);
}

TEST_F(WFPollwiseControllerTest, LaterOpensNothing)
{
    server.route("/version.plist", qmtest::Reply{200, versionPlist({{"productVersion", "3.1"}})});
    controller->performCheck(kit::Sender(nullptr));
    ASSERT_TRUE(waitForEnd());
    ASSERT_NE(sheet(), nullptr);
    kit::Sheet::endSheet(sheet(), 0);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(finishes, 1);
}

TEST_F(WFPollwiseControllerTest, ASecondRequestWhileCheckingStartsNothingButMakesItInteractive)
{
    server.route("/version.plist", qmtest::Reply{200, versionPlist({{"productVersion", "3.0.0"}})});
    // Holding the reply keeps the first check running for certain while the second request is
    // made.
    server.hold("/version.plist");
    controller->performCheck(kit::Sender(nullptr));
    // Once the request has arrived the check is known to be waiting on the server, and not merely
    // about to start.
    ASSERT_TRUE(qmtest::waitUntil([&] { return server.totalRequests() == 1; }));
    EXPECT_FALSE(controller->isInteractive());
    // The Update pane's Check Now: a button as the notification's object.
    QPushButton checkNow;
    kit::NotificationCenter::defaultCenter().postNotification(WFPollwiseControllerDoUpdateNotification, &checkNow);
    // The running check takes on the new request's mode at once, so its result is shown although
    // it began quietly.
    EXPECT_TRUE(controller->isInteractive());
    server.release("/version.plist");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(server.totalRequests(), 1);
    ASSERT_NE(sheet(), nullptr); // the up-to-date sheet, since the user asked
    kit::Sheet::endSheet(sheet(), 1);
    EXPECT_EQ(finishes, 1);
    // Both requests share one check: one load, one status and one finish.
    EXPECT_EQ(statuses.size(), 1);
}

// The check's thread is counted, and the controller's going (at quit, at
// the end of a case) cancels a check still waiting for the server and waits
// for the thread: none is left to run on into what follows.
TEST_F(WFPollwiseControllerTest, GoingCancelsTheCheckAndLeavesNoThreadBehind)
{
    server.route("/version.plist", qmtest::Reply{200, versionPlist({{"productVersion", "3.0.0"}})});
    server.hold("/version.plist");
    // The count covers the whole process, so the case compares against this starting value and
    // does not expect zero.
    const int before = kit::Workers::runningEverywhere();
    controller->performCheck(kit::Sender(nullptr));
    ASSERT_TRUE(qmtest::waitUntil([&] { return server.totalRequests() == 1; }));
    EXPECT_EQ(kit::Workers::runningEverywhere(), before + 1);
    WFPollwiseController::resetForTesting();
    controller = nullptr;
    // Checked without waiting, because resetForTesting() returns only after the thread has ended.
    // TearDown calls it again, so it must also work when no controller is left.
    EXPECT_EQ(kit::Workers::runningEverywhere(), before);
    // The condition never holds, so this runs to its limit and gives a late finish the chance to
    // arrive before the count is read.
    qmtest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(finishes, 0);
}

TEST_F(WFPollwiseControllerTest, MenuItemsAndButtonsAreInteractiveOtherSendersNot)
{
    server.route("/version.plist", qmtest::Reply{200, versionPlist({{"productVersion", "3.0.0"}})});
    auto item = kit::MenuItem::create("Check for Updates…", "performCheck:");
    QWidget notAButton;
    int unrelated = 0;
    // What decides is the sender's kind, not the way the request came: a menu item counts as the
    // user asking, a widget that is not a button does not, and neither does an unknown object
    // behind the notification.
    const struct {
        const char* label;
        kit::Sender sender;
        const void* notificationObject;
        bool viaNotification;
        bool interactive;
    } cases[] = {
        {"menu item", kit::Sender(item.get()), nullptr, false, true},
        {"plain widget", kit::Sender(&notAButton), nullptr, false, false},
        {"notification from an unknown object", {}, &unrelated, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        finishes = 0;
        if (c.viaNotification)
            kit::NotificationCenter::defaultCenter().postNotification(WFPollwiseControllerDoUpdateNotification,
                                                                      c.notificationObject);
        else
            controller->performCheck(c.sender);
        EXPECT_EQ(controller->isInteractive(), c.interactive);
        ASSERT_TRUE(waitForEnd());
        // An interactive check finishes only when its sheet ends, so without this the count below
        // would stay at 0.
        if (sheet())
            kit::Sheet::endSheet(sheet(), 1);
        EXPECT_EQ(finishes, 1);
    }
}

TEST_F(WFPollwiseControllerTest, NoAddressFailsAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(kit::PropertyList::writeFile(dir.filePath("Info.plist"),
                                             QVariantMap{{"CFBundleIdentifier", "org.quillmark.Quillmark"},
                                                         {"CFBundleVersion", "3.0.0"}}));
    kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(dir.path()));
    // The bundle just set names no version file either, so with the stored key removed there is no
    // source left for the address.
    defaults()->removeObjectForKey(kWFVersionFileURLKey);
    EXPECT_EQ(WFServerSettings::versionFileAddress(), QString());
    const WFVersionCheckClient::Outcome outcome =
        WFVersionCheckClient::runCheck(WFServerSettings::versionFileAddress(), "3.0.0");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.code, WFVersionCheckClient::kFailedNoAddress);
    // Done here because the fixture's TearDown does not touch the main bundle.
    kit::Bundle::setMainBundle(nullptr);
}

TEST(WFVersionCheckClientTest, FailureCodes)
{
    ASSERT_TRUE(kit::net::HttpClient::globalStartup());
    qmtest::HttpTestServer server;
    server.route("/missing", qmtest::Reply{404, ""});
    server.route("/array", qmtest::Reply{200, *kit::PropertyList::toData(QVariantList{})});
    server.route("/noversion", qmtest::Reply{200, versionPlist({{"productPageURL", "x"}})});
    server.route("/numberversion", qmtest::Reply{200, versionPlist({{"productVersion", 3}})});
    server.route("/ok", qmtest::Reply{200, versionPlist({{"productVersion", "3.0.1"}})});
    // Code 1 stands for checks that cannot start, having no address, no running version or a
    // scheme other than HTTP. Code 2 means that no usable dictionary was loaded, and 4 that
    // productVersion is absent or, like the number 3 here, not text. `ok` says that two versions
    // were compared, not that an update exists: the same version gives true with code 0.
    const struct {
        const char* label;
        QString address;
        QString running;
        bool ok;
        int code;
    } cases[] = {
        {"no address", "", "3.0.0", false, 1},
        {"no running version", server.url("/ok"), "", false, 1},
        {"not http", "ftp://127.0.0.1/x", "3.0.0", false, 1},
        {"404", server.url("/missing"), "3.0.0", false, 2},
        {"not a dictionary", server.url("/array"), "3.0.0", false, 2},
        {"no productVersion", server.url("/noversion"), "3.0.0", false, 4},
        {"productVersion not text", server.url("/numberversion"), "3.0.0", false, 4},
        {"newer", server.url("/ok"), "3.0.0", true, 5},
        {"same", server.url("/ok"), "3.0.1", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const WFVersionCheckClient::Outcome o = WFVersionCheckClient::runCheck(c.address, c.running);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.code, c.code);
    }
    // The request carries the User-Agent.
    bool sawAgent = false;
    for (const qmtest::RecordedRequest& r : server.requests())
        sawAgent = sawAgent || r.headers.value("user-agent") == WFProductInfo::userAgent().toUtf8();
    EXPECT_TRUE(sawAgent);
}

TEST(WFVersionCheckClientTest, AnAnswerFromElsewhereOrAStalledServerIsNoAnswer)
{
    ASSERT_TRUE(kit::net::HttpClient::globalStartup());
    qmtest::HttpTestServer server, elsewhere;
    elsewhere.route("/version.plist", qmtest::Reply{200, versionPlist({{"productVersion", "99.0"}})});
    server.route("/version.plist", qmtest::Reply{200, versionPlist({{"productVersion", "3.0.1"}})});
    // A relative Location stays on the same server, so this redirect is followed and its answer
    // counts.
    server.route("/moved", qmtest::Reply{301, "", "text/plain", {{"Location", "/version.plist"}}});
    server.route("/away", qmtest::Reply{302, "", "text/plain", {{"Location", elsewhere.url("/version.plist").toUtf8()}}});
    qmtest::Reply stalled{200, versionPlist({{"productVersion", "99.0"}})};
    // Sends the first 10 bytes and keeps the rest back. Both this list and the one on the other
    // server claim 99.0, so taking either by mistake would show up as a successful check.
    stalled.firstChunk = 10;
    server.route("/stalled", stalled);

    WFVersionCheckClient::Outcome o = WFVersionCheckClient::runCheck(server.url("/moved"), "3.0.0");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.newVersion, "3.0.1");

    o = WFVersionCheckClient::runCheck(server.url("/away"), "3.0.0");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, WFVersionCheckClient::kFailedLoading);
    // The redirect is refused before a connection is made; the other server is not asked and then
    // ignored.
    EXPECT_EQ(elsewhere.totalRequests(), 0);

    // Nothing more after the first bytes: the idle time-out ends it.
    o = WFVersionCheckClient::runCheck(server.url("/stalled"), "3.0.0", 300);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, WFVersionCheckClient::kFailedLoading);
    // Lets the held reply go before the server is destroyed at the end of the case.
    server.release("/stalled");
}

TEST(WFServerSettingsTest, BuiltInValuesStayUnderTheReservedDomain)
{
    // Clears any stored version file address first, since it would hide the built-in one looked at
    // below.
    kit::Defaults::resetStandard();
    // The top-level domain .invalid is reserved and never resolves, so a program running on its
    // built-in values reaches no real host.
    EXPECT_TRUE(QUrl(WFServerSettings::serverScriptsHost()).host().endsWith(".invalid"));
    EXPECT_TRUE(QUrl(WFServerSettings::webHost()).host().endsWith(".invalid"));
    EXPECT_TRUE(QUrl(WFServerSettings::versionFileAddress()).host().endsWith(".invalid"))
        << WFServerSettings::versionFileAddress().toStdString();
    kit::Defaults::standard()->setObject("http://127.0.0.1:1/v.plist", kWFVersionFileURLKey);
    EXPECT_EQ(WFServerSettings::versionFileAddress(), "http://127.0.0.1:1/v.plist");
    // The standard defaults are shared by the whole process, so a key left here would redirect
    // checks in later cases.
    kit::Defaults::standard()->removeObjectForKey(kWFVersionFileURLKey);
}

} // namespace
