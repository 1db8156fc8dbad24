// The Store function of the main window with the real web-store bundle:
// the store page from a server in the test process in the page view (tag
// 112) beside the cart (tag 111), and Buy More loading its shop address.
#include "MainWindowFixture.h"

#include "kit/ui/WebView.h"
#include "shell/QBNagView.h"
#include "printing/WFPaperPanelHooks.h"
#include "support/HttpTestServer.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <unistd.h>

namespace {

// Upper limit for each wait on a page request. The waits poll a condition, so a request that
// arrives early ends them early.
constexpr int kLoadTimeoutMs = 30000;
constexpr char kStorePath[] = "/quillmark/quillmarkzvstore.html";

// Drops the query so that requests can be compared by path: "/cgi-bin/buymore.pl?vendor=ZARVO"
// gives "/cgi-bin/buymore.pl", and a target without a '?' comes back whole.
QByteArray pathOf(const QByteArray& target)
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

class StoreInMainWindow : public apptest::MainWindowFixture {
protected:
    // Google Test calls this once, ahead of the first SetUp, so the variable is set before a test
    // here makes a web view.
    static void SetUpTestSuite()
    {
        // Root runs the engine only with its sandbox off (CI runs as root).
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

    void SetUp() override
    {
        const QString helper =
            QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
        // Skipping leaves the base SetUp unrun, yet Google Test still calls TearDown, which is why
        // that one checks controller first.
        if (!QFileInfo(helper).isExecutable())
            GTEST_SKIP() << "the web engine's helper process is not installed";
        // The same small page answers whatever is asked, so the tests judge by the recorded
        // requests and not by page content.
        server.route("*", [](const qmtest::RecordedRequest&) {
            return qmtest::Reply(200, "<html><head><title>Shop</title></head><body>shop</body></html>", "text/html");
        });
        withWebStore = true;
        apptest::MainWindowFixture::SetUp();
        // Set before a test switches to the Store function, so the store address leads to the
        // in-process server.
        kit::Defaults::standard()->setObject(server.url(QString()), QStringLiteral("webHost"));
        QBiAppWindowController::installStoreHooks();
    }

    void TearDown() override
    {
        // The hooks are static and would outlast this test's window, so they are cleared before
        // the base fixture takes it down.
        WFPaperPanelHooks::setShowInStore({});
        WFPaperPanelHooks::setWebHost({});
        if (controller)
            apptest::MainWindowFixture::TearDown();
    }

    // Matches on the path alone but returns the whole targets, so callers can count the loads of a
    // page and still look at its query.
    QList<QByteArray> targetsFor(const QByteArray& path) const
    {
        QList<QByteArray> found;
        for (const qmtest::RecordedRequest& r : server.requests())
            if (pathOf(r.target) == path)
                found << r.target;
        return found;
    }

    qmtest::HttpTestServer server;
};

TEST_F(StoreInMainWindow, StoreShowsTheServedPageBesideTheCart)
{
    holder()->setCurrentFunction(kQBStoreFunction);
    auto* page = dynamic_cast<kit::WebView*>(window()->widgetWithTag(112));
    auto* cart = dynamic_cast<kit::WebView*>(window()->widgetWithTag(111));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(controller->focusView()->subview(), page);
    EXPECT_EQ(holder()->subview(), cart);
    // The views exist at once, but the request comes later through the event loop, so it has to be
    // waited for.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !targetsFor(kStorePath).isEmpty(); }, kLoadTimeoutMs));
    const QByteArray target = targetsFor(kStorePath).value(0);
    EXPECT_TRUE(target.contains("?lang=") && target.contains("&qmversion=")) << target.constData();
}

TEST_F(StoreInMainWindow, BuyMoreReloadsTheStoreWithTheShopAddress)
{
    holder()->setCurrentFunction(kQBStoreFunction);
    ASSERT_TRUE(qmtest::waitUntil([&] { return !targetsFor(kStorePath).isEmpty(); }, kLoadTimeoutMs));
    const QUrl shop(server.url("/cgi-bin/buymore.pl?vendor=ZARVO&code=Z-1"));
    ASSERT_TRUE(WFPaperPanelHooks::showInStore(shop));
    ASSERT_TRUE(qmtest::waitUntil([&] { return !targetsFor("/cgi-bin/buymore.pl").isEmpty(); }, kLoadTimeoutMs));
    // The shop address already has a query, so the language is joined with '&'; the store page's
    // own address has none and gets "?lang=".
    EXPECT_TRUE(targetsFor("/cgi-bin/buymore.pl").value(0).startsWith("/cgi-bin/buymore.pl?vendor=ZARVO&code=Z-1&lang="));
    // Still the one request from opening the Store: Buy More loads the shop address without
    // fetching the store page again.
    EXPECT_EQ(targetsFor(kStorePath).size(), 1);
    // Buy More's address uses the store's web host.
    EXPECT_EQ(WFPaperPanelHooks::webHost(), server.url(QString()));
}

// kit::WebView has no meta-object of its own, so findChild<kit::WebView*>
// would answer the first widget of any kind.
kit::WebView* webViewIn(const QWidget& parent)
{
    // Searches all descendants and tests each with dynamic_cast; null means no web view has been
    // made yet, which lets callers poll it.
    for (QWidget* child : parent.findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<kit::WebView*>(child))
            return view;
    }
    return nullptr;
}

TEST_F(StoreInMainWindow, TheAnnouncementShowsItsPageInsideTheBezel)
{
    QBNagView nag;
    nag.resize(420, 200);
    nag.show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return webViewIn(nag) != nullptr; }, kLoadTimeoutMs));
    // The bezel takes 2 on each side: 420 - 4 = 416 wide and 200 - 4 = 196 high.
    EXPECT_EQ(webViewIn(nag)->geometry(), QRect(2, 2, 416, 196));
    ASSERT_TRUE(
        qmtest::waitUntil([&] { return !targetsFor("/qmpacks/startupadvert.gif").isEmpty(); }, kLoadTimeoutMs));
    EXPECT_TRUE(targetsFor("/qmpacks/startupadvert.gif").value(0).contains("?lang="));
}

TEST_F(StoreInMainWindow, ACustomStoreHasAnEmptyCart)
{
    kit::Defaults::standard()->setObject(QStringLiteral("OTHERCO"), QStringLiteral("QBplumeManufacturer"));
    holder()->setCurrentFunction(kQBStoreFunction);
    ASSERT_NE(dynamic_cast<kit::WebView*>(window()->widgetWithTag(112)), nullptr);
    // A null subview would pass this check too, so the next one rules it out: together they demand
    // a view that is not a web view.
    EXPECT_EQ(dynamic_cast<kit::WebView*>(holder()->subview()), nullptr);
    EXPECT_NE(holder()->subview(), nullptr);
}

} // namespace
