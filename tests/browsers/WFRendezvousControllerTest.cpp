// Sharing My Templates between two copies in one process over the loopback
// directory: the protocol's connections, previews and full templates,
// hostile requests and replies, stuck resolves, renaming, collisions, no
// daemon, and the Templates panel's browser.
#include "BrowsersFixture.h"

#include "browsers/QBTemplateFunctionView.h"
#include "browsers/QBTemplateView.h"
#include "browsers/WFPeerRequestQueue.h"
#include "browsers/WFRendezvousController.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Workers.h"
#include "kit/net/AvahiShared.h"
#include "kit/net/LoopbackDirectory.h"
#include "kit/net/NetService.h"
#include "kit/net/NetServiceBrowser.h"
#include "kit/net/PeerArchive.h"
#include "kit/net/PeerClient.h"
#include "kit/net/PeerServer.h"
#include "kit/ui/PopUpButton.h"
#include "model/services/WFCategoryUpdaterInterface.h"
#include "support/HandMadeArchive.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qmtest;
using kit::net::NetService;
using kit::net::PeerArchive;

namespace {

// The service type that the tests use for all publishing, probing and resolving. A service made
// with another type would not be the one these lookups ask for.
constexpr char kType[] = "_quillmark._tcp.";

// Both ends live in one process. sharePeerA runs the real controller, fakePeerAnswering a scripted
// server, and peerCategory gives the receiving side a category to fill. They share the test's
// event loop, so a test has to wait with waitUntil; a plain blocking call on this thread would
// stop the peer that it waits for.
class PeersTest : public BrowsersTest {
protected:
    void SetUp() override
    {
        BrowsersTest::SetUp();
        kit::net::LoopbackDirectory::install();
        WFPeerRequestQueue::resetForTesting();
        // The sink writes into this fixture's list and holds `this`, so TearDown must put the
        // earlier sink back before the fixture is destroyed.
        previousSink = kit::setLogSink([this](const QString& line) { logged << line; });
        WFCategoryUpdater::setDownloadDisplayForTesting(&display);
    }
    void TearDown() override
    {
        // The order matters. Both servers go first, so that requests still queued fail or finish;
        // they then get up to 3000 ms to leave the queue. After that the queue is reset and the
        // directory it resolves through is taken away.
        controller.reset();
        fakePeer.reset();
        waitUntil([] { return WFPeerRequestQueue::pending() == 0; }, 3000);
        WFPeerRequestQueue::resetForTesting();
        kit::net::LoopbackDirectory::uninstall();
        kit::setLogSink(previousSink);
        BrowsersTest::TearDown();
    }

    // Peer A: a copy sharing `count` templates of its own folder.
    void sharePeerA(int count, const QString& name = QStringLiteral("Peer A"))
    {
        // uuids and served grow in step, one entry for each template. Tests compare a decoded list
        // with uuids as a whole, so the order of creation is part of what they check.
        for (int i = 0; i < count; ++i) {
            const QString path = tree.path(QStringLiteral("peerA/T%1.qmkt").arg(i));
            savePackage(path, QStringLiteral("Template %1").arg(i));
            auto t = QBDesignTemplate::designTemplateProxyFromFile(path, nullptr);
            // A fatal assertion inside a helper returns from the helper alone; the calling test
            // carries on with whatever was set up so far.
            ASSERT_TRUE(t);
            uuids << t->uuid().uuidString();
            served.push_back(t);
        }
        // The controller asks this function for the templates, and each call is counted.
        // requestsServed is therefore the number of times the provider was asked, and a connection
        // closed before that point leaves it unchanged.
        controller = std::make_unique<WFRendezvousController>([this] {
            ++requestsServed;
            return served;
        });
        controller->startSharing(name);
        // isSharing is tested first, so netService() is dereferenced only once sharing has begun.
        // The probe then shows that others can resolve the name as well, which is what the tests
        // depend on.
        ASSERT_TRUE(waitUntil([this] { return controller->isSharing() && published(controller->netService()->name()); }));
    }
    // Tells whether a name can be resolved now, by resolving it with a fresh service object. A
    // failed resolve and no answer at all both give false, so a check that a name is gone may take
    // as long as the resolve's limit.
    static bool published(const QString& name)
    {
        auto probe = NetService::make(QString(), kType, name);
        bool done = false, ok = false;
        NetService::Delegate d;
        d.didResolve = [&](NetService&) { done = ok = true; };
        d.didNotResolve = [&](NetService&, int) { done = true; };
        probe->setDelegate(d);
        probe->resolve(1000);
        // This wait is longer than the 1000 given to resolve, so that one of the two callbacks has
        // had its turn before the locals they write to go out of scope.
        waitUntil([&] { return done; }, 2000);
        return ok;
    }
    // Peer B's category for a peer of that name.
    std::shared_ptr<QBTemplateCategory> peerCategory(const QString& name)
    {
        auto category = QBTemplateCategory::categoryNo(0, 0, name, kQBBonjourTemplatesCategory);
        EXPECT_TRUE(category);
        // The category carries the peer's name, while the queue keeps the service to resolve under
        // the category's address. Both are needed before updateCategory can fetch from the peer.
        category->setNetService(name);
        WFPeerRequestQueue::setService(category.get(), NetService::make(QStringLiteral("local."), kType, name));
        return category;
    }
    QStringList packagesIn(const QString& folder) const
    {
        // A package is a folder, not a file, hence the directory filter. Sorting by name makes the
        // result comparable with a fixed list.
        return QDir(folder).entryList({"*.qmkt"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Every file below the tree that is not where it should be.
    QStringList filesOutside(const QStringList& allowedPrefixes) const
    {
        QStringList out;
        // Hidden and System are included so that dot files and dangling links are listed too; a
        // stray link would otherwise go unnoticed.
        QDirIterator it(tree.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            bool allowed = false;
            // This is a plain comparison of text: a prefix /a/b also admits /a/bc. Callers pass
            // whole folder paths.
            for (const QString& prefix : allowedPrefixes)
                allowed = allowed || path.startsWith(prefix);
            if (!allowed)
                out << path;
        }
        return out;
    }
    // A peer that answers what the test says.
    void fakePeerAnswering(const QString& name, std::function<std::optional<QByteArray>(const PeerArchive::Request&)> answer)
    {
        // The fake peer uses the real decoder and the real test for a complete request, so that
        // only its answers are made up. Bytes that do not decode give no reply, just as when the
        // test's function returns none.
        fakePeer = std::make_unique<kit::net::PeerServer>(
            [answer](const QByteArray& bytes) -> std::optional<QByteArray> {
                const auto r = PeerArchive::decodeRequest(bytes);
                return r ? answer(*r) : std::nullopt;
            },
            &PeerArchive::isComplete, kit::net::PeerServer::Limits{});
        // The server has to listen before its port is read below, since that port is what the
        // service announces.
        ASSERT_TRUE(fakePeer->listen());
        // Kept in a member so that the service stays published after this helper returns.
        fakeService = NetService::make(QString(), kType, name, fakePeer->port());
        fakeService->publish();
        ASSERT_TRUE(waitUntil([&] { return published(name); }));
    }

    // Stands in for the download bar and records how it was used: starts counts the times it was
    // opened, and ends holds one success flag for each finished download, in order.
    struct Display : WFDownloadDisplay {
        std::vector<bool> ends;
        int starts = 0;
        void startDownload() override { ++starts; }
        void endDownload(bool success) override { ends.push_back(success); }
        bool downloadProgressUpdate(double) override { return false; }
    } display;

    std::unique_ptr<WFRendezvousController> controller;
    // The provider hands out copies of this vector, but the pointers in them are shared, so a file
    // added to served[0]'s package is part of what the peer sends.
    std::vector<std::shared_ptr<QBDesignTemplate>> served;
    QStringList uuids;
    int requestsServed = 0;
    std::unique_ptr<kit::net::PeerServer> fakePeer;
    std::shared_ptr<NetService> fakeService;
    QStringList logged;
    kit::LogSink previousSink;
};

TEST_F(PeersTest, ThreeTemplatesTakeFourConnectionsAndAFifthOnSelection)
{
    sharePeerA(3);
    auto category = peerCategory(QStringLiteral("Peer A"));
    const QString folder = category->directoryPath();
    ASSERT_FALSE(folder.isEmpty());
    WFCategoryUpdater::updateCategory(category);
    // Both conditions are needed. The third package may be on disk before its request has left the
    // queue, and the count below is meant to be taken when nothing more is under way.
    ASSERT_TRUE(waitUntil([&] { return packagesIn(folder).size() == 3 && WFPeerRequestQueue::pending() == 0; }));
    // One request for the list and one for each of the three previews: 1 + 3 = 4.
    EXPECT_EQ(requestsServed, 4);
    for (const QString& uuid : uuids) {
        const QString package = folder + "/" + uuid + ".qmkt";
        EXPECT_TRUE(QFileInfo::exists(package + "/preview.jpg")) << qPrintable(uuid);
        EXPECT_FALSE(QFileInfo::exists(package + "/data.xml")) << "a preview only";
    }
    // Choosing one fetches it whole.
    EXPECT_TRUE(WFCategoryUpdater::loadTemplate(folder + "/" + uuids[1], category));
    // loadTemplate returns before the template has arrived; the end reported to the display marks
    // the moment when the files can be checked.
    ASSERT_TRUE(waitUntil([&] { return display.ends.size() == 1; }));
    EXPECT_TRUE(display.ends[0]);
    EXPECT_EQ(display.starts, 0) << "no bar for a peer";
    // The whole template takes one more request, without asking for the list again: 4 + 1 = 5.
    EXPECT_EQ(requestsServed, 5);
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + uuids[1] + ".qmkt/data.xml"));
    EXPECT_TRUE(WFCategoryUpdater::currentDownloads().isEmpty());
}

// Through the real template view: a peer's template chosen in the strip is
// fetched whole without a bar and then shown, with its design button on.
TEST_F(PeersTest, APeersTemplateIsShownOnceFetched)
{
    sharePeerA(2);
    // The recording display is taken out here, since this test looks at the panel's own state
    // through isDownloadShown.
    WFCategoryUpdater::setDownloadDisplayForTesting(nullptr);
    // Makes the updater the one that the panel's views call. The last line of the test takes it
    // out again, so that later tests start without one.
    WFCategoryUpdater::install();
    TemplatesPanelHost host;
    host.make();
    auto category = peerCategory(QStringLiteral("Peer A"));
    host.view->setCategoryThreaded(category);
    // templates() holding both entries shows that the previews were read, and the empty queue that
    // no request is still running when the view reloads.
    ASSERT_TRUE(waitUntil([&] { return category->templates().size() == 2 && WFPeerRequestQueue::pending() == 0; }));
    // Without a main window nobody tells the view that the previews came.
    host.view->reloadData();
    ASSERT_TRUE(waitUntil([&] { return host.view->shownTemplates().size() == 2 && !host.view->isLoading(); }));
    // Only previews: nothing is chosen by itself.
    EXPECT_EQ(host.view->verticalSelectView()->selection(), -1);
    // The strip and shownTemplates use the same index, so `chosen` is the template that this
    // selection asks for.
    host.view->verticalSelectView()->select(1);
    const auto chosen = host.view->shownTemplates()[1];
    // Nothing can be shown yet right after the selection: the fetch needs the event loop, which
    // first runs again in the wait below.
    EXPECT_FALSE(host.view->instantiatedDesign());
    ASSERT_TRUE(waitUntil([&] { return host.view->instantiatedDesign() != nullptr; }));
    // The very object that was chosen has turned from a network proxy into a full template. The
    // view still has it as its basis, so the fetch did not replace it with another object.
    EXPECT_FALSE(chosen->proxyIsNetworkProxy());
    EXPECT_EQ(host.view->previewedBasis(), chosen);
    EXPECT_FALSE(host.view->isDownloadShown());
    EXPECT_TRUE(host.panel->designFromTemplateButton()->isEnabled());
    WFCategoryUpdaterInterface::setCategoryUpdater(nullptr);
}

// A peer's list longer than a category takes is cut there.
TEST_F(PeersTest, APeersLongListIsCutAtTheCap)
{
    int previews = 0;
    fakePeerAnswering(QStringLiteral("Long"), [&](const PeerArchive::Request& r) -> std::optional<QByteArray> {
        if (r.operation == 1) {
            QStringList many;
            // The list is 200 entries longer than a category takes. The number is padded to twelve
            // digits, so i = 7 ends in 000000000007 and each entry is distinct and keeps the
            // length of an identifier.
            for (int i = 0; i < QBTemplateCategory::kMaxNetworkTemplates + 200; ++i)
                many << QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-%1").arg(i, 12, 10, QLatin1Char('0'));
            return PeerArchive::encodeList(many);
        }
        // Whatever is not the list request counts as a preview request and gets no reply. The
        // count then shows how many entries were kept, without any package being written.
        ++previews;
        return std::nullopt;
    });
    auto category = peerCategory(QStringLiteral("Long"));
    WFCategoryUpdater::updateCategory(category);
    // Asking for previews > 0 keeps the wait from ending on a queue that is idle before the first
    // preview. The long limit is there because each kept entry costs a request of its own.
    ASSERT_TRUE(waitUntil([&] { return previews > 0 && WFPeerRequestQueue::pending() == 0; }, 60000));
    EXPECT_EQ(previews, QBTemplateCategory::kMaxNetworkTemplates);
    // The cut is logged once for the whole list, not once for each entry dropped.
    EXPECT_EQ(logged.filter("only the first").size(), 1);
}

TEST_F(PeersTest, AnUnknownIdentifierGetsAnEmptyReplyAndTheFetchGoesOn)
{
    const QString known = QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B");
    const QString unknown = QStringLiteral("1F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B");
    const QByteArray preview = proxyArchive(QStringLiteral("Known"));
    int asked = 0;
    fakePeerAnswering(QStringLiteral("Fake"), [&](const PeerArchive::Request& r) -> std::optional<QByteArray> {
        ++asked;
        // The unknown identifier comes first on purpose: the known one can arrive only if the
        // fetch goes on after a reply without content.
        if (r.operation == 1)
            return PeerArchive::encodeList({unknown, known});
        if (r.operation == 2 && r.uuid == known)
            return preview;
        return std::nullopt;
    });
    auto category = peerCategory(QStringLiteral("Fake"));
    WFCategoryUpdater::updateCategory(category);
    // Three requests are expected: the list, the unknown identifier and the known one.
    ASSERT_TRUE(waitUntil([&] { return asked == 3 && WFPeerRequestQueue::pending() == 0; }));
    EXPECT_EQ(packagesIn(category->directoryPath()), QStringList{known + ".qmkt"});
}

TEST_F(PeersTest, HostileRepliesWriteNothingOutsideThePeersFolder)
{
    const QString linkID = QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B");
    const QString escapeID = QStringLiteral("2F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B");
    // The paths are in order here; the trouble is the member's kind. The preview is a link to a
    // file outside the package, and following it would show foreign content as the template's
    // picture.
    const QByteArray withLink = handMadeArchive({{"design/", ArchiveMember::Folder},
                                                 {"design/preview.jpg", ArchiveMember::Symlink, {}, "/etc/passwd"},
                                                 {"design/properties.plist", ArchiveMember::File, "<plist/>"}});
    // Two ways to climb out: one path starts inside the expected design folder and then goes up
    // three levels, the other leaves at its first step.
    const QByteArray escaping = handMadeArchive({{"design/../../../evil", ArchiveMember::File, "x"},
                                                 {"../evil2", ArchiveMember::File, "x"}});
    fakePeerAnswering(QStringLiteral("Hostile"), [&](const PeerArchive::Request& r) -> std::optional<QByteArray> {
        if (r.operation == 1) {
            // Names leading out are no identifiers; the list keeps the rest.
            return kit::PropertyList::toData(QVariantList{QStringLiteral("../x"), QStringLiteral("/tmp/y"),
                                                          linkID, escapeID},
                                             kit::PlistFormat::Xml)
                .value();
        }
        return r.uuid == linkID ? withLink : escaping;
    });
    auto category = peerCategory(QStringLiteral("Hostile"));
    const QString folder = category->directoryPath();
    WFCategoryUpdater::updateCategory(category);
    ASSERT_TRUE(waitUntil([&] { return WFPeerRequestQueue::pending() == 0; }));
    // The condition is never true, so this just runs the event loop for 100 ms. Files written late
    // would appear in that time, before the checks that there are none.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(packagesIn(folder).isEmpty());
    EXPECT_TRUE(category->templates().empty());
    // Only the settings, the fixture's server data and peer A's own files.
    const QStringList outside = filesOutside({folder, tree.configHome(), tree.dataHome()});
    // Other files in the tree are no concern of this test. What counts is a name that the replies
    // tried to create: `evil` also covers evil2, while /x and /y come from the two list entries
    // that are paths.
    for (const QString& path : outside)
        EXPECT_FALSE(path.contains("evil") || path.endsWith("/x") || path.endsWith("/y")) << qPrintable(path);
    EXPECT_FALSE(QFileInfo::exists(tree.systemDir() + "/evil"));
}

TEST_F(PeersTest, AHugeListIsRefusedWhole)
{
    fakePeerAnswering(QStringLiteral("Huge"), [&](const PeerArchive::Request& r) -> std::optional<QByteArray> {
        if (r.operation != 1)
            return std::nullopt;
        QStringList many;
        // The loop includes its upper bound, so the list has kMaxListEntries + 1 entries, the
        // smallest number above the limit.
        for (int i = 0; i <= PeerArchive::kMaxListEntries; ++i)
            many << QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-%1").arg(i, 12, 10, QLatin1Char('0'));
        return PeerArchive::encodeList(many);
    });
    auto category = peerCategory(QStringLiteral("Huge"));
    WFCategoryUpdater::updateCategory(category);
    ASSERT_TRUE(waitUntil([&] { return WFPeerRequestQueue::pending() == 0; }, 10000));
    EXPECT_TRUE(packagesIn(category->directoryPath()).isEmpty());
}

// Three requests are queued in a row: to a peer that stays silent, to one that does not exist, and
// to one that answers. The third reply shows that the first two were given up and did not block
// the queue.
TEST_F(PeersTest, AStuckResolveNeverStallsTheNextRequest)
{
    sharePeerA(1);
    // A peer that stays in the directory but never answers a resolve.
    auto quiet = NetService::make(QString(), kType, QStringLiteral("Quiet"), 9);
    quiet->publish();
    kit::net::LoopbackDirectory::setSilent(QStringLiteral("Quiet"), true);
    // Shortened to 200 ms so that the silent peer is given up well within the 5000 ms allowed for
    // the last reply.
    WFPeerRequestQueue::setResolveTimeoutForTesting(200);
    bool quietDone = false, quietOk = true;
    WFPeerRequestQueue::enqueue(NetService::make(QString(), kType, QStringLiteral("Quiet")), 1, QString(),
                                [&](bool ok, const QByteArray&) {
                                    quietDone = true;
                                    quietOk = ok;
                                });
    // Gone altogether.
    bool goneDone = false;
    WFPeerRequestQueue::enqueue(NetService::make(QString(), kType, QStringLiteral("Gone")), 1, QString(),
                                [&](bool, const QByteArray&) { goneDone = true; });
    QByteArray listReply;
    // A failure is stored as the word "failed" rather than left empty. The wait then ends at once,
    // and the comparison with uuids fails because that word is no list.
    WFPeerRequestQueue::enqueue(NetService::make(QString(), kType, QStringLiteral("Peer A")), 1, QString(),
                                [&](bool ok, const QByteArray& reply) { listReply = ok ? reply : "failed"; });
    ASSERT_TRUE(waitUntil([&] { return !listReply.isEmpty(); }, 5000));
    EXPECT_TRUE(quietDone);
    EXPECT_FALSE(quietOk);
    EXPECT_TRUE(goneDone);
    ASSERT_EQ(PeerArchive::decodeList(listReply).value_or(QStringList()), uuids);
    EXPECT_TRUE(logged.join("\n").contains("netServiceDidNotResolve: Quiet"));
}

TEST_F(PeersTest, HostileRequestsAreClosedAndTheLoopStaysResponsive)
{
    sharePeerA(1);
    // Starts with one dictionary and wraps it thirty times, giving 31 levels: far deeper than a
    // real request, though its operation is a valid one.
    QVariant deep = QVariantMap{{"_po", qint64(1)}};
    for (int i = 0; i < 30; ++i)
        deep = QVariantMap{{"_po", qint64(1)}, {"x", deep}};
    // Each entry breaks one rule: a binary property list, a boolean where the operation number
    // belongs, twice the permitted size, deep nesting, an identifier with a path in front, and
    // last a well-formed request for an operation that does not exist.
    const QByteArray requests[] = {
        kit::PropertyList::toData(QVariantMap{{"_pv", qint64(1)}, {"_po", qint64(1)}}, kit::PlistFormat::Binary).value(),
        kit::PropertyList::toData(QVariantMap{{"_pv", qint64(1)}, {"_po", true}}, kit::PlistFormat::Xml).value(),
        QByteArray(PeerArchive::kMaxRequestBytes * 2, '<'),
        kit::PropertyList::toData(deep, kit::PlistFormat::Xml).value(),
        kit::PropertyList::toData(QVariantMap{{"_po", qint64(3)}, {"uuid", "../" + uuids[0]}}, kit::PlistFormat::Xml)
            .value(),
        PeerArchive::encodeRequest(7),
    };
    std::vector<std::pair<bool, QByteArray>> replies;
    for (const QByteArray& r : requests) {
        // The requests go one at a time, and each must add exactly one reply before the next is
        // sent, so a request that is left hanging is noticed at its own turn.
        const size_t before = replies.size();
        kit::net::PeerClient::exchange("127.0.0.1", controller->port(), r, 1 << 20, 5000,
                                       [&](bool ok, const QByteArray& reply) { replies.emplace_back(ok, reply); });
        ASSERT_TRUE(waitUntil([&] { return replies.size() == before + 1; }));
    }
    // The provider is asked once a request has been decoded. A count of one therefore means that
    // the five malformed requests were turned away before any template was looked up.
    EXPECT_EQ(requestsServed, 1) << "only the unknown operation was decoded";
    // Silent and slow clients, twenty of them.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 20; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, quint16(controller->port()));
        // Odd-numbered clients send the start of a request and then stop; even-numbered ones send
        // nothing. The socket is the timer's context object, so the write is dropped if the socket
        // is destroyed first.
        if (i % 2)
            QTimer::singleShot(10, s.get(), [p = s.get()] { p->write("<pli"); });
        sockets.push_back(std::move(s));
    }
    // A 20 ms timer on the shared loop is the measure: if serving the twenty idle clients blocked
    // the thread, the timer would fire late and the elapsed time would pass one second.
    QElapsedTimer clock;
    clock.start();
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    ASSERT_TRUE(waitUntil([&] { return fired; }));
    EXPECT_LT(clock.elapsed(), 1000);
    for (const auto& [ok, reply] : replies)
        EXPECT_TRUE(reply.isEmpty());
    // The clients never close by themselves, so reaching the unconnected state shows that the
    // server ended the connection.
    for (auto& s : sockets)
        EXPECT_TRUE(waitUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 15000));
    // And a proper request is still answered.
    QByteArray good;
    kit::net::PeerClient::exchange("127.0.0.1", controller->port(), PeerArchive::encodeRequest(1), 1 << 20, 5000,
                                   [&](bool, const QByteArray& reply) { good = reply; });
    ASSERT_TRUE(waitUntil([&] { return !good.isEmpty(); }));
    EXPECT_EQ(PeerArchive::decodeList(good).value_or(QStringList()), uuids);
}

TEST_F(PeersTest, PeersTricklingIntoEverySlotDoNotKeepOthersOut)
{
    sharePeerA(1);
    // Four peers each send a byte every 200 ms: each byte would restart an
    // idle timer, so only a fair share of the slots lets an honest peer in.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    std::vector<int> ticks(4, 0);
    // Declared after the sockets and the counters that its handler refers to, so it is destroyed
    // before them and cannot fire into freed memory.
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (size_t i = 0; i < slow.size(); ++i)
            if (slow[i]->state() == QAbstractSocket::ConnectedState) {
                // A tick counts only while the peer is connected. A trickler that was cut before
                // its fourth byte would leave its counter short and make the wait below fail.
                slow[i]->write("<");
                ++ticks[i];
            }
    });
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<QTcpSocket>());
        slow.back()->connectToHost(QHostAddress::LocalHost, quint16(controller->port()));
    }
    trickle.start(200);
    // Every slot held past the time an honest request needs to arrive.
    ASSERT_TRUE(waitUntil([&] { return std::all_of(ticks.begin(), ticks.end(), [](int t) { return t >= 4; }); },
                          5000));
    QByteArray answer;
    bool done = false;
    kit::net::PeerClient::exchange("127.0.0.1", controller->port(), PeerArchive::encodeRequest(1), 1 << 20, 5000,
                                   [&](bool ok, const QByteArray& reply) {
                                       done = true;
                                       answer = ok ? reply : QByteArray();
                                   });
    // Longer than the 5000 ms given to the exchange, so that its callback, which writes to locals
    // of this test, has run before the wait gives up.
    ASSERT_TRUE(waitUntil([&] { return done; }, 6000));
    EXPECT_EQ(PeerArchive::decodeList(answer).value_or(QStringList()), uuids);
    // The tricklers still connected are cut at the request's deadline.
    for (auto& s : slow)
        EXPECT_TRUE(waitUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 15000));
}

TEST_F(PeersTest, RenamingRepublishesAfterTheOldServiceStopped)
{
    // No templates are needed here: the test is about the published name, and a controller with
    // nothing to share still publishes one.
    sharePeerA(0, QStringLiteral("Old name"));
    controller->changeSharing(true, QStringLiteral("Old name"));
    EXPECT_TRUE(controller->isSharing()) << "same name: nothing";
    controller->changeSharing(true, QStringLiteral("New name"));
    // A rename first stops the old service and then publishes a new one. In between there may be
    // no service at all, which is why the pointer is tested before its name is read.
    ASSERT_TRUE(waitUntil([&] {
        return controller->isSharing() && controller->netService() && controller->netService()->name() == "New name"
            && published("New name");
    }));
    EXPECT_FALSE(published("Old name"));
    controller->changeSharing(false, QString());
    // Stopping takes effect through the event loop; the service is let go some time after
    // changeSharing returns.
    ASSERT_TRUE(waitUntil([&] { return !controller->netService(); }));
    EXPECT_FALSE(controller->isSharing());
    EXPECT_FALSE(published("New name"));
}

TEST_F(PeersTest, ACollisionIsLoggedAndSharingStops)
{
    // The other service has to be visible before the controller starts, or it would not be certain
    // which of the two holds the name.
    auto other = NetService::make(QString(), kType, QStringLiteral("Taken"), 5);
    other->publish();
    ASSERT_TRUE(waitUntil([] { return published("Taken"); }));
    controller = std::make_unique<WFRendezvousController>([] { return std::vector<std::shared_ptr<QBDesignTemplate>>(); });
    controller->startSharing(QStringLiteral("Taken"));
    // The log line is the signal that the collision was handled. After it the controller keeps no
    // service, which is the state that lets the later changeSharing start afresh.
    ASSERT_TRUE(waitUntil([&] { return logged.contains(WFRendezvousController::kCollisionLine); }));
    EXPECT_FALSE(controller->isSharing());
    EXPECT_FALSE(controller->netService());
    // A later change of setting shares again.
    controller->changeSharing(true, QStringLiteral("Free"));
    EXPECT_TRUE(waitUntil([&] { return published("Free"); }));
}

TEST_F(PeersTest, WithoutADaemonSharingDoesNotStart)
{
    if (kit::net::AvahiShared::daemonAnswers())
        GTEST_SKIP() << "a daemon answers here";
    // Without the loopback directory the service goes through the real daemon, which was just
    // found not to answer. This has to happen before sharing starts.
    kit::net::LoopbackDirectory::uninstall();
    controller = std::make_unique<WFRendezvousController>([] { return std::vector<std::shared_ptr<QBDesignTemplate>>(); });
    controller->startSharing(QStringLiteral("Alone"));
    ASSERT_TRUE(waitUntil([&] { return logged.contains(WFRendezvousController::kOtherErrorLine); }));
    EXPECT_FALSE(controller->isSharing());
}

TEST_F(PeersTest, TheNameFallsBackToTheSettingThenTheFullName)
{
    EXPECT_EQ(WFRendezvousController::sharedName("Given"), "Given");
    kit::Defaults::standard()->setObject(QStringLiteral("Stored"), WFQuillmarkPrefsSharedName);
    EXPECT_EQ(WFRendezvousController::sharedName(), "Stored");
    // Storing a null string stands for no stored name. The next source must then give something
    // that is neither empty nor the earlier value.
    kit::Defaults::standard()->setObject(QString(), WFQuillmarkPrefsSharedName);
    EXPECT_FALSE(WFRendezvousController::sharedName().isEmpty());
    EXPECT_NE(WFRendezvousController::sharedName(), "Stored");
}

// ---- peers that keep coming back, and a large template

// A peer on its own thread, as one on another machine: blocking calls with
// time-outs over 127.0.0.1.
namespace rawpeer {

// A connection to the server from `from` (another loopback address stands
// for another host on the network).
int connectTo(int port, in_addr_t from = INADDR_LOOPBACK)
{
    // Returns a connected descriptor that the caller must close, or -1. On each failing path after
    // socket() the descriptor is closed here, so a failure leaves nothing behind.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads to the end; false on an error, a reset or the time-out. `pause`
// is asked before each read and may hold the reader back.
bool readToEnd(int fd, QByteArray& out, int timeoutMs, const std::function<void(qint64)>& pause = {})
{
    // One clock covers the whole reading. The limit is therefore on the total, with the time spent
    // in `pause` included, and does not start again with each piece received.
    QElapsedTimer clock;
    clock.start();
    char buffer[64 * 1024];
    for (;;) {
        // Gets the number of bytes read so far. While it blocks nothing is taken from the socket,
        // so the buffers fill and the sender is held back.
        if (pause)
            pause(out.size());
        pollfd p{fd, POLLIN, 0};
        const int left = int(timeoutMs - clock.elapsed());
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return false;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero bytes means that the server closed in the ordinary way, which is what marks a reply
        // as complete. A reset arrives as an error below and gives false.
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        out.append(buffer, qsizetype(got));
    }
}

// One whole exchange: the reply, or none.
std::optional<QByteArray> exchange(int port, const QByteArray& request, int timeoutMs,
                                   in_addr_t from = INADDR_LOOPBACK)
{
    const int fd = connectTo(port, from);
    if (fd < 0)
        return std::nullopt;
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // A request sent only in part counts as not sent. MSG_NOSIGNAL turns a connection closed by
    // the server into an error return; otherwise SIGPIPE would end the whole test program. The
    // shutdown after it tells the server that the request is over, while the reply can still come
    // in.
    const bool sent = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    ::shutdown(fd, SHUT_WR);
    QByteArray reply;
    const bool ok = sent && readToEnd(fd, reply, timeoutMs);
    ::close(fd);
    return ok ? std::optional<QByteArray>(reply) : std::nullopt;
}

// Slow peers on a thread of their own: `drippers` send one byte of a
// request that never completes every 50 ms, `silent` ones send nothing;
// all of them connect again as soon as they are closed.
class Crowd {
public:
    Crowd(int port, int drippers, int silent) : port_(port)
    {
        // The drippers come first in the vector. With 32 drippers and 200 silent peers, entries 0
        // to 31 drip and 32 to 231 stay quiet.
        for (int i = 0; i < drippers + silent; ++i)
            peers_.push_back({-1, i < drippers});
        // Started in the body, not in the initialiser list: stop_ and reconnections_ are declared
        // after thread_ and would not be initialised yet when run() first reads them.
        thread_ = std::thread([this] { run(); });
    }
    ~Crowd()
    {
        // Stop, join, then close. Until the join returns the thread may still open and close
        // descriptors in peers_, so they must not be touched earlier.
        stop_ = true;
        thread_.join();
        for (Peer& p : peers_)
            if (p.fd >= 0)
                ::close(p.fd);
    }
    int reconnections() const { return reconnections_.load(); }

private:
    struct Peer {
        int fd;
        bool drips;
    };
    void open(Peer& p)
    {
        // Non-blocking, so connect returns at once and one slow connection does not hold up the
        // rest. Its result is not looked at; a failed attempt shows up in poll and leads to
        // another.
        p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(p.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The first connection of each peer is counted too. A crowd of 232 therefore starts at
        // 232, and a count above 400 means at least 169 returns.
        ++reconnections_;
    }
    void run()
    {
        for (Peer& p : peers_)
            open(p);
        QElapsedTimer drip;
        drip.start();
        std::vector<pollfd> polled(peers_.size());
        while (!stop_) {
            // The list is rebuilt on each pass because a reconnected peer has a new descriptor.
            // The poll that follows waits at most 10 ms, which also bounds how late the drip and a
            // stop are noticed.
            for (size_t i = 0; i < peers_.size(); ++i)
                polled[i] = {peers_[i].fd, POLLIN, 0};
            ::poll(polled.data(), nfds_t(polled.size()), 10);
            for (size_t i = 0; i < peers_.size(); ++i) {
                if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char b[256];
                const ssize_t got = ::recv(peers_[i].fd, b, sizeof b, MSG_DONTWAIT);
                // Data received, or a wake-up without any, leaves the connection as it is. An end
                // of stream or a real error falls through to the reconnection.
                if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR)))
                    continue;
                ::close(peers_[i].fd); // closed by the server: come again
                open(peers_[i]);
            }
            if (drip.elapsed() >= 50) {
                drip.restart();
                for (Peer& p : peers_)
                    if (p.drips)
                        ::send(p.fd, "<", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            }
        }
    }
    int port_;
    std::vector<Peer> peers_;
    std::thread thread_;
    // The two atomics are what both threads use while the crowd runs. peers_ belongs to the thread
    // from its start until the join.
    std::atomic<bool> stop_{false};
    std::atomic<int> reconnections_{0};
};

} // namespace rawpeer

TEST_F(PeersTest, ChurningSlowPeersOfOneHostNeverKeepAnotherOut)
{
    sharePeerA(2);
    // The crowd comes from one host, the honest peer from another.
    constexpr in_addr_t kOtherHost = 0x7f000002; // 127.0.0.2
    // A local object, so its thread is stopped and joined when the test ends, also after a failed
    // assertion, and before TearDown destroys the controller that it connects to.
    rawpeer::Crowd crowd(controller->port(), 32, 200);
    // The crowd has taken every slot and keeps coming back.
    ASSERT_TRUE(waitUntil([&] { return crowd.reconnections() > 400; }, 10000));
    // Read here once, so that the honest thread works with a plain number and never touches the
    // controller, which belongs to the main thread.
    const int port = controller->port();
    const QByteArray request = PeerArchive::encodeRequest(1);
    constexpr int kRequests = 20;
    // Sized in advance: the thread writes to existing elements and the vectors never reallocate.
    // The main thread reads them after the join.
    std::vector<std::optional<QByteArray>> replies(kRequests);
    std::vector<qint64> took(kRequests, -1);
    std::atomic<bool> honestDone{false};
    const int churnedBefore = crowd.reconnections();
    std::thread honest([&] {
        for (int i = 0; i < kRequests; ++i) {
            // Spaced out, so that the crowd takes every slot again between
            // two honest requests.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            QElapsedTimer clock;
            clock.start();
            replies[i] = rawpeer::exchange(port, request, 4000, kOtherHost);
            took[i] = clock.elapsed();
        }
        honestDone = true;
    });
    // If each reply took its full 4000 ms, twenty rounds of 4100 ms would make 82 s, so 90 s
    // leaves some room. The wait also keeps the loop going on which the server accepts
    // connections.
    const bool finished = waitUntil([&] { return honestDone.load(); }, 90000);
    // Joined before the assertion, since leaving the test with a joinable std::thread would
    // terminate the program.
    honest.join();
    ASSERT_TRUE(finished);
    const int churned = crowd.reconnections() - churnedBefore;
    int answered = 0;
    for (int i = 0; i < kRequests; ++i) {
        // A reply counts when it came whole, decodes as a list and equals uuids in content and
        // order. An empty or cut-off reply does not.
        const bool right = replies[i] && PeerArchive::decodeList(*replies[i]).value_or(QStringList()) == uuids;
        answered += right ? 1 : 0;
        EXPECT_TRUE(right) << "request " << i << " after " << took[i] << " ms";
        EXPECT_LT(took[i], 3000) << "request " << i;
    }
    EXPECT_EQ(answered, kRequests);
    // The crowd kept coming back all the while the honest peer asked.
    EXPECT_GT(churned, 1000) << "the crowd kept coming back";
}

// The largest gap between two passes of the main thread's loop while it
// was not waiting for a CPU (the run-queue wait of schedstat is taken off,
// so a loaded machine does not count as a stall).
class LoopGapWatch {
public:
    // Has to be created on the thread whose loop is watched: the timer fires there, and the
    // run-queue figure is read for the calling thread.
    LoopGapWatch()
    {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        lastQueued_ = queuedNs();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed(), queued = queuedNs();
            // Time spent queued for a CPU is taken off: a gap of 300 ms with 180 ms in the queue
            // counts as 120 ms. The lower bound of zero covers a failed reading, which gives 0 and
            // would otherwise lengthen the gap.
            const qint64 gap = (now - last_) - std::max<qint64>(0, queued - lastQueued_);
            largestMs_ = std::max(largestMs_, gap / 1000000);
            last_ = now;
            lastQueued_ = queued;
        });
        // The timer's own 10 ms interval is part of each gap, so a loop that is never held up
        // still reports about that much.
        timer_.start(10);
    }
    qint64 largestMs() const { return largestMs_; }

private:
    static qint64 queuedNs()
    {
        QFile f(QStringLiteral("/proc/thread-self/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        // The second field of schedstat is the time in nanoseconds that the thread was runnable
        // but waiting for a CPU. Without the file the result is 0, and gaps are then taken as
        // measured.
        return fields.size() >= 2 ? fields[1].toLongLong() : 0;
    }
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0, lastQueued_ = 0, largestMs_ = 0;
};

TEST_F(PeersTest, AHugeTemplateIsSentWhileTheWindowAndOtherPeersGoOn)
{
    sharePeerA(1);
    // 200 MiB in the template's package: a sparse file with a stretch of
    // random bytes in every mebibyte, so that packing reads all of it and
    // compresses an eighth, while the disk holds only that eighth.
    constexpr qint64 kHuge = qint64(200) << 20;
    // 128 KiB is an eighth of a mebibyte; over 200 of them this makes 25 MiB of random data.
    constexpr qint64 kRandomPerMiB = 128 * 1024;
    const QString package = served[0]->documentPathname();
    {
        // The inner block closes both files before the download begins, so that what was written
        // is flushed and visible to the packing.
        QFile big(package + QStringLiteral("/track.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(kHuge));
        QFile random(QStringLiteral("/dev/urandom"));
        ASSERT_TRUE(random.open(QIODevice::ReadOnly));
        const QByteArray block = random.read(kRandomPerMiB);
        ASSERT_EQ(block.size(), kRandomPerMiB);
        for (qint64 at = 0; at < kHuge; at += qint64(1) << 20) {
            QByteArray varied = block;
            // Puts the offset into the first eight bytes, so that no two stretches are the same
            // and each differs from the block it came from.
            std::memcpy(varied.data(), &at, sizeof at);
            ASSERT_TRUE(big.seek(at));
            ASSERT_EQ(big.write(varied), varied.size());
        }
    }
    const int port = controller->port();
    LoopGapWatch gaps;
    std::atomic<bool> listAnswered{false}, bigDone{false}, bigOk{false};
    std::atomic<qint64> received{0};
    QByteArray archive;
    std::thread downloader([&] {
        const int fd = rawpeer::connectTo(port);
        if (fd < 0) {
            // Set on this early exit too, since the main thread waits for bigDone and would
            // otherwise sit out its whole limit.
            bigDone = true;
            return;
        }
        const QByteArray request = PeerArchive::encodeRequest(3, uuids[0]);
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // After the first mebibyte this peer waits until another has had
        // its list: the template is still being packed meanwhile.
        bigOk = rawpeer::readToEnd(fd, archive, 50000, [&](qint64 got) {
            // Tells the main thread how far the download has come. Once this passes one mebibyte,
            // the reader is held and the server is known to be in the middle of sending.
            received = got;
            if (got >= (qint64(1) << 20))
                while (!listAnswered.load() && !bigDone.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ::close(fd);
        bigDone = true;
    });
    // Also ends when the downloader gives up, so that a failed connection is reported at once and
    // not after 20 s.
    ASSERT_TRUE(waitUntil([&] { return received.load() >= (qint64(1) << 20) || bigDone.load(); }, 20000));
    EXPECT_FALSE(bigDone.load());
    // Exactly one reply is in production: the template that the held reader has not finished
    // taking. The list request below must be answered beside it.
    EXPECT_EQ(controller->server()->producing(), 1);
    QByteArray list;
    kit::net::PeerClient::exchange("127.0.0.1", port, PeerArchive::encodeRequest(1), 1 << 20, 5000,
                                   [&](bool ok, const QByteArray& reply) {
                                       list = ok ? reply : QByteArray("failed");
                                   });
    const bool listed = waitUntil([&] { return !list.isEmpty(); }, 5000);
    // Set before the result is asserted, so that the downloader is released whether or not the
    // list arrived.
    listAnswered = true;
    ASSERT_TRUE(listed);
    EXPECT_EQ(PeerArchive::decodeList(list).value_or(QStringList()), uuids);
    // The downloader gives up by itself at its own time-out.
    const bool done = waitUntil([&] { return bigDone.load(); }, 55000);
    downloader.join();
    ASSERT_TRUE(done);
    ASSERT_TRUE(bigOk.load());
    EXPECT_LE(gaps.largestMs(), 250) << "the loop stood still while the template went out";
    // 200 stretches of 131072 bytes are 26214400 bytes. A smaller archive could not hold all the
    // random data.
    EXPECT_GT(archive.size(), 200 * kRandomPerMiB) << "the random stretches do not compress";
    // The archive is whole: its last member is the big one, at full size.
    const auto members = kit::Archive::listData(archive);
    ASSERT_TRUE(members.has_value());
    bool found = false;
    // Finding the member at its full size shows that the end of the archive arrived too, and not
    // just a beginning that can be opened.
    for (const auto& m : *members)
        found = found || (m.path == QLatin1String("design/track.bin") && m.size == kHuge);
    EXPECT_TRUE(found);
    EXPECT_TRUE(waitUntil([&] { return controller->server()->producing() == 0; }));
}

TEST_F(PeersTest, QuitStopsATemplateBeingSentAndWaitsForItsWorker)
{
    sharePeerA(1);
    // Random bytes do not compress: a peer that takes none of them holds
    // the packing at a full socket.
    {
        QFile big(served[0]->documentPathname() + QStringLiteral("/track.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        QFile random(QStringLiteral("/dev/urandom"));
        ASSERT_TRUE(random.open(QIODevice::ReadOnly));
        // 32 MiB in all, meant to be far more than the socket buffers on both sides take, so that
        // the packing cannot finish while nobody reads.
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(big.write(random.read(1 << 20)), 1 << 20);
    }
    const int fd = rawpeer::connectTo(controller->port());
    ASSERT_GE(fd, 0);
    // Closes the descriptor on each way out, including a failed assertion further down.
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const QByteArray request = PeerArchive::encodeRequest(3, uuids[0]);
    ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
    ::shutdown(fd, SHUT_WR);
    // The worker has to be running before the quit is imitated; otherwise there would be nothing
    // to cancel.
    ASSERT_TRUE(waitUntil([&] { return controller->server()->producing() == 1; }));
    // The peer's buffers fill; the worker waits for room.
    waitUntil([] { return false; }, 300);
    ASSERT_EQ(controller->server()->producing(), 1);
    // As at quit: every worker is cancelled and waited for, the packing too.
    EXPECT_TRUE(kit::Workers::cancelAndWaitForEvery(5000)) << "the packing saw the quit";
    EXPECT_EQ(kit::Workers::runningEverywhere(), 0);
    // What the peer got ends with a reset, never as a whole archive.
    enum { Open, Ended, Reset } outcome = Open;
    qint64 got = 0;
    QElapsedTimer clock;
    clock.start();
    // What was already buffered can still be read first, so the loop reads on until the connection
    // ends in one way or the other. The short poll lets it check its 5 s limit in between.
    while (outcome == Open && clock.elapsed() < 5000) {
        char bytes[64 * 1024];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n > 0)
            got += n;
        else if (n == 0)
            outcome = Ended;
        else if (errno != EINTR)
            outcome = Reset;
    }
    EXPECT_EQ(outcome, Reset) << "after " << got << " bytes";
    EXPECT_TRUE(waitUntil([&] { return controller->server()->producing() == 0; }));
}


// ---- the panel's browser

class PeerPanelTest : public PeersTest {
protected:
    void SetUp() override
    {
        PeersTest::SetUp();
        // Gives the panel's category request an empty answer, so that the entries the test sees
        // come from peers or from the panel itself.
        server.route("/cgi-bin/category2.pl", Reply(200, ""));
        // Set before the panel is made, so that it starts without looking for peers and the test
        // decides when looking begins.
        kit::Defaults::standard()->setBool(false, WFQuillmarkPrefsLookForShared);
        host.make();
        panel = host.panel.get();
    }
    void TearDown() override
    {
        // The panel goes first, while the controller and the directory that it may still use
        // exist. The shared pointer to the controller is then cleared before the base class
        // destroys the controller.
        host.reset();
        WFRendezvousController::setRendezvousController(nullptr);
        PeersTest::TearDown();
    }
    QStringList titles() const { return panel->categories()->itemTitles(); }
    TemplatesPanelHost host;
    // Not owned: it points into host and is valid from SetUp until host.reset().
    QBTemplateFunctionView* panel = nullptr;
};

TEST_F(PeerPanelTest, PeersComeAndGoAndTheOwnServiceIsNeverListed)
{
    sharePeerA(1, QStringLiteral("Myself"));
    // Registers the controller as the program's own, which lets the panel tell its own service
    // from those of others. Without this "Myself" would be a peer like any other.
    WFRendezvousController::setRendezvousController(controller.get());
    auto other = NetService::make(QString(), kType, QStringLiteral("Neighbour"), 77);
    other->publish();
    panel->lookForChanged(true);
    ASSERT_TRUE(waitUntil([&] { return titles().contains("Neighbour"); }));
    // Lets the loop run on for 50 ms, so that a late entry for the own service or a second one for
    // the neighbour would show before the checks.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(titles().contains("Myself"));
    EXPECT_EQ(titles().count("Neighbour"), 1);
    const int index = int(titles().indexOf("Neighbour"));
    // The position in the pop-up is also the category's number, so the same index leads to the
    // category and to the menu item.
    auto category = QBTemplateCategory::categoryNo(index);
    ASSERT_TRUE(category);
    EXPECT_EQ(category->categoryType(), kQBBonjourTemplatesCategory);
    EXPECT_TRUE(WFPeerRequestQueue::service(category.get()));
    EXPECT_FALSE(panel->categories()->itemAtIndex(index)->image().isNull()) << "a peer's entry has its icon";
    // The selected peer leaves: My Templates takes its place.
    panel->setCategoryNo(index);
    other->stop();
    ASSERT_TRUE(waitUntil([&] { return !titles().contains("Neighbour"); }));
    EXPECT_EQ(panel->categories()->indexOfSelectedItem(), 0);
    // It comes back, and looking is switched off: every peer goes.
    other->publish();
    ASSERT_TRUE(waitUntil([&] { return titles().contains("Neighbour"); }));
    panel->lookForChanged(false);
    // The entry must go although the neighbour is still published: it is the end of looking that
    // removes it, not a departure.
    ASSERT_TRUE(waitUntil([&] { return !panel->isLooking() && !titles().contains("Neighbour"); }));
    EXPECT_TRUE(logged.contains("stop looking"));
}

} // namespace
