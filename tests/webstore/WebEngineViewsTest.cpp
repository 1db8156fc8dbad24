// The store, cart and generic views on the real engine, with pages from a
// server in the test process. Clicks are real mouse clicks on the page, so
// links asking for a new window count as the user's.
#include "kit/ui/Workspace.h"
#include "plugins/webstore/QBGenericWebView.h"
#include "plugins/webstore/QBWebFunctionView.h"
#include "plugins/webstore/QBWebPage.h"
#include "plugins/webstore/QBWebView.h"
#include "support/HttpTestServer.h"
#include "support/TestEnv.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMutex>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Upper limit for one wait, and in click() for all the repeated presses together. A test with
// several waits can therefore take several times as long before it fails.
constexpr int kLoadTimeoutMs = 30000;

// click() finds the links by id, and ids are case-sensitive, so dmg and DMG are two links. Block
// display gives each link a line of its own, which keeps a press near its left edge on that link.
// The &amp; is HTML escaping: ext2 leads to /out.html?a=1&linktype=ext#f.
const QByteArray kStorePage = R"(<html><head><title>Store</title>
<style>a { display: block; margin: 4px; }</style></head><body>
<a id="blank" href="/cart.html" target="_blank">to the cart</a>
<a id="dmg" href="/files/app.dmg">disk image</a>
<a id="DMG" href="/files/app.DMG">upper-case disk image</a>
<a id="ext" href="/out.html?linktype=ext">marked</a>
<a id="ext2" href="/out.html?a=1&amp;linktype=ext#f">marked with more</a>
<a id="external" href="/in.html?linktype=external">not marked</a>
<a id="mail" href="mailto:someone@example.org">mail</a>
<a id="file" href="file:///etc/passwd">file</a>
</body></html>)";

// Opens a window from a script as soon as it loads, without a click.
const QByteArray kPopUpPage = R"(<html><head><title>PopUp</title></head><body>
<a id="dmg" href="/files/app.dmg" style="display:block">disk image</a>
<script>window.open("/opened-by-script.html", "_blank");</script>
</body></html>)";

// The engine itself reads this variable to find its helper, so SetUp checks the same file that
// would be started.
QString helperPath()
{
    const QString configured = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    return configured.isEmpty()
        ? QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess")
        : configured;
}

// The store view adds lang and qmversion to its address, so a request arrives as
// /store.html?lang=... and would not equal the bare path. Without a question mark the target is
// returned whole.
QByteArray pathOf(const QByteArray& target)
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// Tests follow a page by its title: the server answers by path, and waitForTitle() sees which page
// a view ended up with. GoogleTest builds a new fixture for each test, so the recorded requests
// and the opened addresses start empty.
class WebEngineViews : public ::testing::Test {
protected:
    // The engine reads the variable when it starts, so it has to be set before the first view is
    // made.
    static void SetUpTestSuite()
    {
        // Root runs the engine only with its sandbox off (CI runs as root).
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

    // A skip here leaves out the test body, but TearDown still runs and has to cope with a window
    // that has no views.
    void SetUp() override
    {
        if (!QFileInfo(helperPath()).isExecutable())
            GTEST_SKIP() << "the web engine's helper process is not installed: " << qPrintable(helperPath());
        // One handler answers every path. Pages without a case of their own are titled with their
        // path less the slash, so /cart.html has the title "cart.html".
        server_.route("*", [](const qmtest::RecordedRequest& r) {
            const QByteArray path = pathOf(r.target);
            if (path == "/store.html")
                return qmtest::Reply(200, kStorePage, "text/html");
            if (path == "/popup.html")
                return qmtest::Reply(200, kPopUpPage, "text/html");
            if (path == "/files/app.DMG")
                return qmtest::Reply(200, "<html><head><title>Upper</title></head></html>", "text/html");
            const QByteArray title = path.mid(1);
            return qmtest::Reply(200, "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>",
                                 "text/html");
        });
        // Records the address instead of starting a browser; true reports it as opened. The
        // handler holds a pointer to this fixture, so TearDown has to take it out before the
        // fixture is gone.
        kit::Workspace::setOpenURLHandlerForTesting([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
        // The counter outlives a single test; without the reset the numbers in the group names
        // would depend on which tests ran before.
        QBGenericWebView::resetIndexForTesting();
        window_.resize(800, 600);
        window_.show();
    }

    void TearDown() override
    {
        kit::Workspace::setOpenURLHandlerForTesting({});
        // Deletes the views while the server, the window and the list still exist. Direct children
        // are enough, because place() gives each view the window as its parent. The loop runs over
        // a list of its own, so deleting children does not disturb it.
        for (QWidget* child : window_.findChildren<QBWebContentView*>(Qt::FindDirectChildrenOnly))
            delete child;
    }

    int requestsFor(const QByteArray& path) const
    {
        int n = 0;
        for (const qmtest::RecordedRequest& r : server_.requests())
            n += pathOf(r.target) == path ? 1 : 0;
        return n;
    }

    // Puts the view into the window at the top left, filling it.
    template <class T>
    T* place(std::unique_ptr<T> view, QRect frame = QRect(0, 0, 800, 400))
    {
        // The window becomes the owner through the parent link, and the returned pointer only
        // refers to the view. setParent() hides a widget, so show() has to come after it.
        T* v = view.release();
        v->setParent(&window_);
        v->setGeometry(frame);
        v->show();
        return v;
    }

    // The page with `title`, loaded to its end (the title comes earlier,
    // before the page takes input).
    static bool waitForTitle(QBWebContentView* view, const QString& title)
    {
        if (!qmtest::waitUntil([&] { return view->page()->title() == title; }, kLoadTimeoutMs))
            return false;
        // Answers may arrive after the wait: they write into shared state.
        auto complete = std::make_shared<bool>(false);
        // runJavaScript() answers later, so each poll asks again and returns what the answers so
        // far have left. The flag turns true once the document reports "complete".
        return qmtest::waitUntil(
            [&] {
                view->page()->runJavaScript(QStringLiteral("document.readyState"),
                                            [complete](const QVariant& v) { *complete = v.toString() == "complete"; });
                return *complete;
            },
            kLoadTimeoutMs);
    }

    // The value of `script` in the page; an invalid value when the page did
    // not answer within `timeoutMs`.
    static QVariant evaluate(QBWebContentView* view, const QString& script, int timeoutMs)
    {
        struct Answer {
            QVariant value;
            bool done = false;
        };
        // The answer may come after the wait has given up: it writes into shared state.
        auto answer = std::make_shared<Answer>();
        view->page()->runJavaScript(script, [answer](const QVariant& v) {
            answer->value = v;
            answer->done = true;
        });
        // The result of the wait is not needed: after a timeout the value is still an invalid
        // QVariant, which toBool() reads as false and toList() as an empty list.
        qmtest::waitUntil([&] { return answer->done; }, timeoutMs);
        return answer->value;
    }

    // A real click on the element with `id`. On a loaded machine a click
    // sent as soon as the page had loaded was lost now and then, so the page
    // draws a frame first and notes each press it gets; the click is sent
    // again only while the page is the same and has had no press.
    static bool click(QBWebContentView* view, const QString& id)
    {
        // The flags live on the page's window object and vanish with the document. The listener
        // uses the capture phase, so it sees a press before handlers on the link do. The second of
        // the two nested frame callbacks runs only after a first frame has been through. The
        // result is a point 5 pixels inside the left edge, at half height; an unknown id makes the
        // script throw, and no pair comes back.
        const QVariantList xy =
            evaluate(view,
                     QStringLiteral("(function(){window.__qmPressed=false;window.__qmDrawn=false;"
                                    "document.addEventListener('mousedown',function(){window.__qmPressed=true;},true);"
                                    "requestAnimationFrame(function(){requestAnimationFrame(function(){"
                                    "window.__qmDrawn=true;});});"
                                    "var r=document.getElementById('%1').getBoundingClientRect();"
                                    "return [r.left + 5, r.top + r.height / 2];})()")
                         .arg(id),
                     kLoadTimeoutMs)
                .toList();
        if (xy.size() != 2)
            return false;
        if (!qmtest::waitUntil(
                [&] { return evaluate(view, QStringLiteral("window.__qmDrawn === true"), 1000).toBool(); },
                kLoadTimeoutMs))
            return false;
        // QWebEngineView does not handle mouse input itself; the inner widget that does is its
        // focus proxy, so the events go there.
        QWidget* input = view->engineView()->focusProxy();
        if (!input)
            return false;
        const QPoint at(xy[0].toInt(), xy[1].toInt());
        // Taken before the first press, because a link may load in place. The new document has no
        // __qmPressed, and then only the changed address shows that the press arrived.
        const QUrl before = view->page()->url();
        QDeadlineTimer deadline(kLoadTimeoutMs);
        // Each round waits up to 3 seconds, so the 30 second deadline allows about ten presses,
        // and at least one is sent. The loop ends with the first press noted, or the link could be
        // followed twice. True means that the page got the press, not that its effect is complete;
        // callers wait for that separately.
        do {
            QTest::mouseMove(input, at);
            QTest::mouseClick(input, Qt::LeftButton, {}, at);
            const bool arrived = qmtest::waitUntil(
                [&] {
                    return view->page()->url() != before
                        || evaluate(view, QStringLiteral("window.__qmPressed === true"), 1000).toBool();
                },
                3000);
            if (arrived)
                return true;
        } while (!deadline.hasExpired());
        return false;
    }

    // Satisfied by more addresses than asked for, so a test that needs an exact number also
    // compares the list.
    bool waitForOpened(int count) { return qmtest::waitUntil([&] { return opened_.size() >= count; }, kLoadTimeoutMs); }

    qmtest::HttpTestServer server_;
    QWidget window_;
    // Addresses in the order they reached the handler. Tests read them with value(), which yields
    // an empty QUrl for a missing entry instead of stopping the program.
    QList<QUrl> opened_;
};

TEST_F(WebEngineViews, PlacedTwiceTheStoreLoadsOnceWithTheQuery)
{
    auto* store = place(QBWebView::createWithURL(server_.url("/store.html")));
    ASSERT_TRUE(waitForTitle(store, "Store"));
    EXPECT_TRUE(store->loadedFrame());
    EXPECT_TRUE(store->page()->url().query().contains("lang=")) << qPrintable(store->page()->url().toString());
    EXPECT_TRUE(store->page()->url().query().contains("qmversion="));
    // Out of the window and into it again.
    store->setParent(nullptr);
    // Between the two calls the view has no owner; the window owns it again from here on.
    store->setParent(&window_);
    store->show();
    // A generic view's page, requested after, fences the server's requests.
    auto* other = place(QBGenericWebView::createWithURL(server_.url("/fence.html")), QRect(0, 400, 800, 200));
    ASSERT_TRUE(waitForTitle(other, "fence.html"));
    // A second load would have been requested before the fence page, so counting only now keeps
    // the check from passing too early.
    EXPECT_EQ(requestsFor("/store.html"), 1);
}

TEST_F(WebEngineViews, AFailedLoadLetsTheNextPlacementLoad)
{
    // Listening lets the system choose a free port, and closing it again leaves an address where
    // the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    auto* store = place(QBWebView::createWithURL(QStringLiteral("http://127.0.0.1:%1/store.html").arg(port)));
    // The flag is set by the placement itself, before the outcome is known. The failure clears it,
    // and that is what lets a later placement load again.
    EXPECT_TRUE(store->loadedFrame());
    ASSERT_TRUE(qmtest::waitUntil([&] { return !store->loadedFrame(); }, kLoadTimeoutMs));
    store->setStoreURL(server_.url("/store.html"));
    store->setParent(nullptr);
    store->setParent(&window_);
    store->show();
    EXPECT_TRUE(waitForTitle(store, "Store"));
}

TEST_F(WebEngineViews, ANewWindowOfTheStoreLoadsInTheCart)
{
    auto* store = place(QBWebView::createWithURL(server_.url("/store.html")));
    // Placed below the store, from y 400 to 600, so the two views do not overlap.
    auto* cart = place(QBWebFunctionView::create(), QRect(0, 400, 800, 200));
    ASSERT_TRUE(waitForTitle(store, "Store"));
    ASSERT_TRUE(click(store, "blank"));
    EXPECT_TRUE(waitForTitle(cart, "cart.html"));
    EXPECT_EQ(store->page()->title(), "Store");
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(WebEngineViews, WithoutTheCartANewWindowGoesToTheBrowserAndThePageStays)
{
    auto* store = place(QBWebView::createWithURL(server_.url("/store.html")));
    // The flag starts out true, as TheViewsCarryTheirTagsAndNames checks, so it has to be turned
    // off to keep the link from going to another view.
    store->setLoadInOtherFrame(false);
    ASSERT_TRUE(waitForTitle(store, "Store"));
    const QUrl before = store->page()->url();
    ASSERT_TRUE(click(store, "blank"));
    ASSERT_TRUE(waitForOpened(1));
    // The address is the link's own: lang and qmversion are added to the store's address, not to
    // links followed from it.
    EXPECT_EQ(opened_.value(0), QUrl(server_.url("/cart.html")));
    EXPECT_EQ(store->page()->title(), "Store");
    EXPECT_EQ(store->page()->url(), before);
}

TEST_F(WebEngineViews, DiskImagesAndMarkedLinksReachTheBrowserCleaned)
{
    auto* store = place(QBWebView::createWithURL(server_.url("/store.html")));
    ASSERT_TRUE(waitForTitle(store, "Store"));
    const QUrl before = store->page()->url();
    ASSERT_TRUE(click(store, "dmg"));
    // Waiting after each click fixes the order of the list, which the checks by index below depend
    // on.
    ASSERT_TRUE(waitForOpened(1));
    ASSERT_TRUE(click(store, "ext"));
    ASSERT_TRUE(waitForOpened(2));
    ASSERT_TRUE(click(store, "ext2"));
    ASSERT_TRUE(waitForOpened(3));
    EXPECT_EQ(opened_.value(0), QUrl(server_.url("/files/app.dmg")));
    EXPECT_EQ(opened_.value(1), QUrl(server_.url("/out.html")));
    // Only the marker goes: /out.html?a=1&linktype=ext#f keeps its other parameter and its
    // fragment.
    EXPECT_EQ(opened_.value(2), QUrl(server_.url("/out.html?a=1#f")));
    EXPECT_EQ(store->page()->title(), "Store");
    EXPECT_EQ(store->page()->url(), before);
    // The decision falls before a request is sent, so the server must not have seen the marked
    // links at all.
    EXPECT_EQ(requestsFor("/out.html"), 0);
}

TEST_F(WebEngineViews, AnUpperCaseDiskImageAndAnUnmarkedLinkLoadInPlace)
{
    auto* store = place(QBWebView::createWithURL(server_.url("/store.html")));
    ASSERT_TRUE(waitForTitle(store, "Store"));
    ASSERT_TRUE(click(store, "DMG"));
    ASSERT_TRUE(waitForTitle(store, "Upper"))
        << "requests: " << requestsFor("/files/app.DMG") << ", at " << qPrintable(store->page()->url().toString());
    // The view now shows /files/app.DMG, and the title check after this shows that reload()
    // returns to the store page rather than loading the current one again.
    store->reload();
    ASSERT_TRUE(waitForTitle(store, "Store"));
    ASSERT_TRUE(click(store, "external"));
    EXPECT_TRUE(waitForTitle(store, "in.html"));
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(WebEngineViews, MailAndFileLinksOpenNothing)
{
    auto* store = place(QBWebView::createWithURL(server_.url("/store.html")));
    ASSERT_TRUE(waitForTitle(store, "Store"));
    // A refused link gives no signal to wait for; click() only confirms that the page got the
    // press.
    ASSERT_TRUE(click(store, "mail"));
    ASSERT_TRUE(click(store, "file"));
    // A disk image after them fences their outcome.
    ASSERT_TRUE(click(store, "dmg"));
    ASSERT_TRUE(waitForOpened(1));
    // Comparing the whole list matters: an address opened by the mail or file link would stand
    // before the disk image and break the equality.
    EXPECT_EQ(opened_, QList<QUrl>{QUrl(server_.url("/files/app.dmg"))});
    EXPECT_EQ(store->page()->title(), "Store");
}

TEST_F(WebEngineViews, GenericViewsAreNumberedAndTheirNewWindowsGoToTheBrowser)
{
    auto* first = place(QBGenericWebView::createWithURL(server_.url("/store.html")));
    // Never placed in the window, so it stays with its unique_ptr. It still gets the number 1,
    // because numbers are given on creation and not on placement.
    auto second = QBGenericWebView::createWithURL(server_.url("/other.html"));
    EXPECT_EQ(first->groupName(), "generic0");
    EXPECT_EQ(second->groupName(), "generic1");
    EXPECT_EQ(first->frameName(), "main");
    ASSERT_TRUE(waitForTitle(first, "Store"));
    ASSERT_TRUE(click(first, "blank"));
    ASSERT_TRUE(waitForOpened(1));
    EXPECT_EQ(opened_.value(0), QUrl(server_.url("/cart.html")));
    EXPECT_EQ(first->page()->title(), "Store");
}

TEST_F(WebEngineViews, AScriptOpensNoWindowWithoutAClick)
{
    auto* store = place(QBWebView::createWithURL(server_.url("/popup.html")));
    auto* cart = place(QBWebFunctionView::create(), QRect(0, 400, 800, 200));
    auto* generic = place(QBGenericWebView::createWithURL(server_.url("/popup.html")), QRect(0, 0, 400, 200));
    // waitForTitle() returns only when the document is complete, so the inline script has already
    // called window.open() in both views.
    ASSERT_TRUE(waitForTitle(store, "PopUp"));
    ASSERT_TRUE(waitForTitle(generic, "PopUp"));
    // A click after the scripts ran fences their outcome.
    ASSERT_TRUE(click(generic, "dmg"));
    ASSERT_TRUE(waitForOpened(1));
    // Together the three checks cover where a new window could have gone: to the browser, to the
    // server as a request, or into the cart view, whose address stays empty as long as it has
    // loaded nothing.
    EXPECT_EQ(opened_, QList<QUrl>{QUrl(server_.url("/files/app.dmg"))});
    EXPECT_EQ(requestsFor("/opened-by-script.html"), 0);
    EXPECT_TRUE(cart->page()->url().isEmpty()) << qPrintable(cart->page()->url().toString());
}

// Neither view is placed, so these are the values right after creation, and loadedFrame() is still
// false. Store and cart share a group name and differ in frame name and tag.
TEST_F(WebEngineViews, TheViewsCarryTheirTagsAndNames)
{
    auto store = QBWebView::createWithURL(server_.url("/store.html"));
    auto cart = QBWebFunctionView::create();
    EXPECT_EQ(kit::widgetTag(store.get()), 112);
    EXPECT_EQ(kit::widgetTag(cart.get()), 111);
    EXPECT_EQ(store->frameName(), "main");
    EXPECT_EQ(store->groupName(), "webgroup");
    EXPECT_EQ(cart->frameName(), "cart");
    EXPECT_EQ(cart->groupName(), "webgroup");
    EXPECT_TRUE(store->loadInOtherFrame());
    EXPECT_FALSE(store->loadedFrame());
}

} // namespace
