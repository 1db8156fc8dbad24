// The category updater against an HTTP server in the test process: marker,
// proxy lines in order, failures, hostile names and archives, error replies,
// download progress and cancel.
#include "BrowsersFixture.h"

#include "kit/foundation/Log.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Workspace.h"
#include "support/HandMadeArchive.h"
#include "support/TemplateServer.h"

#include <QUrlQuery>
#include <sys/stat.h>
#include <utime.h>

using namespace qmtest;

namespace {

// Reads a posted form body into a map. The pluses become spaces before the percent decoding,
// because QUrlQuery leaves them alone; in this order a real plus sent as %2B survives, so
// "+%2B0100" comes out as " +0100". If a key is repeated, the last value wins.
QMap<QString, QString> formFields(const QByteArray& body)
{
    QMap<QString, QString> out;
    QUrlQuery query(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
    for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded))
        out.insert(k, v);
    return out;
}

// Uses lstat, so a symbolic link is described itself and not the file it points to. When the call
// fails the struct stays zeroed, which looks like a modification time of 0; a test that expects 0
// must first check that the file exists.
struct stat statOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Reads the text as local time, since it carries no zone. The dates in the server's lines are
// compared through this, so the expected marker times follow the zone the test process runs in.
qint64 localSecs(const char* text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toSecsSinceEpoch();
}

// Stands in for the download display and records each call, so a test can check how often a
// download started, how it ended and which fractions were reported on the way.
class FakeDisplay : public WFDownloadDisplay {
public:
    void startDownload() override { ++starts; }
    void endDownload(bool success) override { ends.push_back(success); }
    bool downloadProgressUpdate(double fraction) override
    {
        fractions.push_back(fraction);
        // The return value is the downloader's question whether to give up: true makes it stop.
        return cancel;
    }
    int starts = 0;
    std::vector<bool> ends;
    std::vector<double> fractions;
    bool cancel = false;
};

// Fixture for one category with its own folder and a scripted template server. The default handler
// answers with a proxy archive for the uuid asked for, unless the test has put that uuid in
// failing or hostile.
class UpdaterTest : public BrowsersTest {
protected:
    void SetUp() override
    {
        BrowsersTest::SetUp();
        // The display is a member of this fixture and each test gets a new fixture, so the pointer
        // has to be set again every time.
        WFCategoryUpdater::setDownloadDisplayForTesting(&display);
        category = QBTemplateCategory::categoryNo(0, 12, QStringLiteral("News"), kQBServerTemplatesCategory);
        folder = category->directoryPath();
        ASSERT_FALSE(folder.isEmpty());
        (void)category->templates(); // the list is loaded, as when the strip shows it
        server.route("/cgi-bin/template.pl", [this](const RecordedRequest& r) {
            const auto fields = formFields(r.body);
            const QString uuid = fields.value(QStringLiteral("uuid"));
            {
                // The uuid is noted before the reply is chosen, so requests that are then refused
                // count as asked too. The lock is needed because the list is read from the test's
                // side while the server may still be answering.
                std::lock_guard g(orderMutex);
                asked.push_back(uuid);
            }
            // failing and hostile are read without the lock, so a test changes them only while no
            // update is running. A uuid in both lists gets the 500.
            if (failing.contains(uuid))
                return Reply(500, "no");
            if (hostile.contains(uuid))
                return Reply(200, hostile.value(uuid), "application/x-gzip");
            return Reply(200, proxyArchive(uuid), "application/x-gzip");
        });
    }
    void TearDown() override
    {
        BrowsersTest::TearDown();
        // A request of an update given up (a quit) may still be answered:
        // its handler writes the members below, which go before the
        // server does.
        server.stop();
    }
    // Runs one category update to its end.
    void runUpdate(const QByteArray& reply, int status = 200)
    {
        server.route("/cgi-bin/category2.pl", Reply(status, reply));
        // An update adds at least two progress entries, its start and its end. Counting from the
        // present size lets one test run several updates in a row.
        const size_t before = progressSeen().size();
        WFCategoryUpdater::updateCategory(category);
        ASSERT_TRUE(waitUntil([&] { return progressSeen().size() >= before + 2; }));
        // The progress entries may be complete before the job has been counted out, so the folder
        // and the marker are looked at only after the count is back to zero.
        ASSERT_TRUE(waitUntil([] { return WFCategoryUpdater::runningJobs() == 0; }));
        EXPECT_TRUE(progressBalanced());
    }
    // The marker's modification time is the updater's memory: it is sent as lastupdated and moved
    // on as lines are dealt with.
    QString marker() const { return folder + "/.update"; }
    QStringList askedUuids()
    {
        // The copy for the caller is made while the lock is still held.
        std::lock_guard g(orderMutex);
        return asked;
    }

    FakeDisplay display;
    std::shared_ptr<QBTemplateCategory> category;
    QString folder;
    // Guards asked and nothing else.
    std::mutex orderMutex;
    QStringList asked;
    QStringList failing;
    // Maps a uuid to the body sent for it with status 200, so the damage has to be noticed in the
    // archive itself and not in the status.
    QMap<QString, QByteArray> hostile;
};

// An empty reply changes nothing after the marker is made, so the marker still shows its starting
// time, second 0 of the epoch. That moment is 00:00 UTC, which one hour east reads as 01:00:00
// +0100.
TEST_F(UpdaterTest, FirstUpdateMakesTheMarkerAndSendsItsTimeInTheLocalZone)
{
    runUpdate("");
    const struct stat st = statOf(marker());
    // Has to come before the time check: a missing marker would also give a time of 0.
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mtim.tv_sec, 0);
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(readFile(marker()), QByteArray(".update"));
    const auto requests = server.requests();
    // An empty list leads to no template request. The assertion also protects the index below.
    ASSERT_EQ(requests.size(), 1);
    const auto fields = formFields(requests[0].body);
    EXPECT_EQ(fields.value("name"), "News");
    EXPECT_EQ(fields.value("lastupdated"), "1970-01-01 01:00:00 +0100");
    EXPECT_EQ(fields.value("locale"), "en");
}

TEST_F(UpdaterTest, TwoLinesArriveInOrderAndMoveTheMarkerToTheLater)
{
    runUpdate("alpha,2026-01-01 10:00:00\nbeta,2026-01-02 10:00:00\n");
    EXPECT_EQ(askedUuids(), QStringList({"alpha", "beta"}));
    EXPECT_EQ(statOf(marker()).st_mtim.tv_sec, localSecs("2026-01-02 10:00:00"));
    EXPECT_EQ(statOf(marker()).st_mode & 07777, 0664u);
    // The category's list may follow the files a little later, so it is waited for before the
    // templates are indexed.
    ASSERT_TRUE(waitUntil([&] { return category->templates().size() == 2; }));
    const auto list = category->templates();
    EXPECT_EQ(list[0]->title(), "alpha");
    EXPECT_EQ(list[1]->title(), "beta");
    EXPECT_TRUE(list[0]->proxyIsNetworkProxy());

    // The same template changed on the server replaces its package only.
    runUpdate("beta,2026-01-03 10:00:00\n");
    EXPECT_EQ(category->templates().size(), 2u);
    EXPECT_EQ(statOf(marker()).st_mtim.tv_sec, localSecs("2026-01-03 10:00:00"));
}

// The marker may not pass a line that failed, even when later lines succeed. Here alpha moves it
// to 1 January, beta fails, and gamma is still fetched but leaves it there; at 3 January the
// server would no longer list beta as new.
TEST_F(UpdaterTest, AFailedLineKeepsTheMarkerBeforeItAndIsAskedAgain)
{
    failing << "beta";
    runUpdate("alpha,2026-01-01 10:00:00\nbeta,2026-01-02 10:00:00\ngamma,2026-01-03 10:00:00\n");
    EXPECT_EQ(askedUuids(), QStringList({"alpha", "beta", "gamma"}));
    EXPECT_EQ(statOf(marker()).st_mtim.tv_sec, localSecs("2026-01-01 10:00:00"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/gamma.qmkt"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/beta.qmkt"));

    failing.clear();
    runUpdate("beta,2026-01-02 10:00:00\n");
    const auto last = server.requests();
    QString lastUpdated;
    // The server keeps the requests of both updates, so the loop runs to the end and leaves the
    // value from the last list request.
    for (const auto& r : last)
        if (r.target == "/cgi-bin/category2.pl")
            lastUpdated = formFields(r.body).value("lastupdated");
    EXPECT_EQ(lastUpdated, "2026-01-01 10:00:00 +0100");
    // Now that beta has arrived the marker moves to beta's time. It does not jump to gamma's,
    // since this reply had no line for gamma.
    EXPECT_EQ(statOf(marker()).st_mtim.tv_sec, localSecs("2026-01-02 10:00:00"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/beta.qmkt"));
}

// The lines need not be sorted by time. Alpha sets the marker to 5 January and beta's 2 January,
// though it comes later in the list, must not pull it back.
TEST_F(UpdaterTest, MarkerNeverMovesBack)
{
    runUpdate("alpha,2026-01-05 10:00:00\nbeta,2026-01-02 10:00:00\n");
    EXPECT_EQ(statOf(marker()).st_mtim.tv_sec, localSecs("2026-01-05 10:00:00"));
}

TEST_F(UpdaterTest, HostileNamesAndArchivesWriteNothingOutside)
{
    hostile.insert("links", handMadeArchive({{"design/", ArchiveMember::Folder},
                                             {"design/preview.jpg", ArchiveMember::Symlink, {}, "/etc/passwd"}}));
    // Counted from a package in Templates/12, the three steps up leave design, the package and the
    // category folder, so the file would land in Templates. The tree comparison covers that place.
    hostile.insert("escape", handMadeArchive({{"design/", ArchiveMember::Folder},
                                              {"design/../../../outside.txt", ArchiveMember::File, "x"}}));
    hostile.insert("html", QByteArray("<html><body>Not found</body></html>"));
    // The whole tree is compared, not just the category folder, so that a file written one or more
    // levels up is noticed as well.
    const QStringList before = treeOf(tree.systemDir());
    runUpdate("../evil,2026-01-01 10:00:00\nsub/dir,2026-01-01 10:00:00\n.hidden,2026-01-01 10:00:00\n"
              "..,2026-01-01 10:00:00\nlinks,2026-01-01 10:00:00\nescape,2026-01-01 10:00:00\n"
              "html,2026-01-01 10:00:00\n");
    // Bad names are never asked for; bad archives leave no package.
    EXPECT_EQ(askedUuids(), QStringList({"links", "escape", "html"}));
    QStringList after = treeOf(tree.systemDir());
    // The marker is the one new entry a correct update makes here.
    after.removeAll("Templates/12/.update");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(category->templates().empty());
}

TEST_F(UpdaterTest, MarkerIsNeverWrittenThroughALink)
{
    const QString outside = tree.path("outside.txt");
    ASSERT_TRUE(writeFile(outside, "keep"));
    // A mode other than the 0664 given to a marker, so that a change of mode through the link
    // would show. The content differs from a marker's for the same reason.
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0600), 0);
    const time_t mtime = statOf(outside).st_mtim.tv_sec;
    ASSERT_TRUE(QFile::link(outside, marker()));
    // The reply holds a valid line: were the list asked for after all, there would be a template
    // to fetch and a time to set. runUpdate is not used because it insists on two new progress
    // entries, which this test does not require.
    server.route("/cgi-bin/category2.pl", Reply(200, "alpha,2026-01-01 10:00:00\n"));
    WFCategoryUpdater::updateCategory(category);
    ASSERT_TRUE(waitUntil([] { return WFCategoryUpdater::runningJobs() == 0; }));
    EXPECT_TRUE(progressBalanced());
    EXPECT_EQ(statOf(outside).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(outside).st_mtim.tv_sec, mtime);
    EXPECT_EQ(readFile(outside), QByteArray("keep"));
    // Without a marker there is no request at all.
    EXPECT_EQ(server.requestCount("/cgi-bin/category2.pl"), 0);
}

// Redirects stay on the server's own host: a proxy may be moved to another
// path there, never to another host.
TEST_F(UpdaterTest, RedirectsStayOnTheServersHost)
{
    HttpTestServer elsewhere;
    // Answers any path with a good archive, so a redirect wrongly followed would leave a package
    // and a counted request instead of failing unnoticed.
    elsewhere.route("*", [this](const RecordedRequest&) { return Reply(200, proxyArchive("moved"), "application/x-gzip"); });
    server.route("/moved/template.pl", [this](const RecordedRequest&) {
        return Reply(200, proxyArchive("moved"), "application/x-gzip");
    });
    struct Case {
        const char* uuid;
        QByteArray location;
        bool arrives;
    };
    const Case cases[] = {
        {"same", server.url("/moved/template.pl").toUtf8(), true},
        // The same machine under another name is another host.
        {"other", "http://localhost:" + QByteArray::number(elsewhere.port()) + "/cgi-bin/template.pl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        // Replaces the fixture's handler for this path, so askedUuids stays empty in this test and
        // the result is read from the folder.
        server.route("/cgi-bin/template.pl", Reply(302, "", "text/plain", {{"Location", c.location}}));
        runUpdate(QByteArray(c.uuid) + ",2026-01-01 10:00:00\n");
        EXPECT_EQ(QFileInfo::exists(folder + "/" + c.uuid + ".qmkt/preview.jpg"), c.arrives);
    }
    // The refusal must come before the other host is contacted, not after its answer has been
    // thrown away.
    EXPECT_EQ(elsewhere.totalRequests(), 0);
}

// A category brings in no more templates than the cap, however long the
// server's list.
TEST_F(UpdaterTest, NoMoreTemplatesThanTheCapComeIn)
{
    QStringList logged;
    const kit::LogSink previous = kit::setLogSink([&](const QString& line) { logged << line; });
    // Leaves three free places. Of the twenty new names new0 to new2 fill them, new3 to new19 are
    // passed over, and old0 is still fetched because it takes no new place.
    const int present = QBTemplateCategory::kMaxNetworkTemplates - 3;
    for (int i = 0; i < present; ++i)
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("%1/old%2.qmkt").arg(folder).arg(i)));
    QByteArray reply;
    for (int i = 0; i < 20; ++i)
        reply += "new" + QByteArray::number(i) + ",2026-01-01 10:00:00\n";
    // A template the folder holds is still renewed.
    reply += "old0,2026-01-01 10:00:00\n";
    runUpdate(reply);
    // The sink writes into a local list, so the former sink goes back before that list is gone.
    kit::setLogSink(previous);
    EXPECT_EQ(askedUuids(), QStringList({"new0", "new1", "new2", "old0"}));
    // One log line for the whole update, not one for each of the seventeen names passed over.
    EXPECT_EQ(logged.filter("only the first").size(), 1) << logged.join("; ").toStdString();
}

// At quit the proxy thread is stopped and waited for before the exit
// clean-up runs, and nothing starts after.
TEST_F(UpdaterTest, QuitStopsTheProxyThreadAndWaitsForIt)
{
    // The server keeps the answer back until release, which pins the worker inside alpha's request
    // while the quit arrives.
    server.hold("/cgi-bin/template.pl");
    server.route("/cgi-bin/category2.pl", Reply(200, "alpha,2026-01-01 10:00:00\nbeta,2026-01-02 10:00:00\n"));
    WFCategoryUpdater::updateCategory(category);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/cgi-bin/template.pl") == 1; }));
    EXPECT_EQ(WFCategoryUpdater::runningWorkers(), 1);
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::ApplicationWillTerminateNotification), nullptr);
    // Checked straight after the post, with the server still holding its answer: the worker must
    // have ended by the time the notification returns, and cannot have been helped by a reply.
    EXPECT_EQ(WFCategoryUpdater::runningWorkers(), 0);
    server.release("/cgi-bin/template.pl");
    ASSERT_TRUE(waitUntil([] { return WFCategoryUpdater::runningJobs() == 0; }));
    EXPECT_TRUE(progressBalanced());
    EXPECT_EQ(server.requestCount("/cgi-bin/template.pl"), 1) << "beta was asked for after quit";
    EXPECT_FALSE(QFileInfo::exists(folder + "/alpha.qmkt"));
    // Nothing starts any more.
    const int lists = server.requestCount("/cgi-bin/category2.pl");
    WFCategoryUpdater::updateCategory(category);
    WFCategoryUpdater::loadTemplate(folder + "/alpha", category);
    EXPECT_EQ(WFCategoryUpdater::runningJobs(), 0);
    EXPECT_TRUE(WFCategoryUpdater::currentDownloads().isEmpty());
    EXPECT_EQ(server.requestCount("/cgi-bin/category2.pl"), lists);
}

// The bytes ff and fe never occur in UTF-8. The reply is dropped as a whole, so alpha is not asked
// for although its name is readable; runUpdate itself checks that the job ends.
TEST_F(UpdaterTest, NonUtf8ReplyEndsTheJob)
{
    runUpdate(QByteArray("alpha,2026\xff\xfe"));
    EXPECT_TRUE(askedUuids().isEmpty());
}

// The two bodies take different ways: a single line gives no error sheet content, while an address
// followed by a message does. Both must end the job, and neither may be read as a list of
// templates.
TEST_F(UpdaterTest, ErrorRepliesEndTheJobWithProgressBalanced)
{
    runUpdate("one line only", 500);
    runUpdate("https://example.org/info\nThe server is resting.", 503);
    EXPECT_TRUE(askedUuids().isEmpty());
}

TEST_F(UpdaterTest, UnreachableServerEndsQuietly)
{
    server.route("/cgi-bin/category2.pl", Reply(200, ""));
    // The present hooks are copied and just the host is changed, so the others stay as the fixture
    // set them.
    QBTemplateShellHooks::Hooks hooks = QBTemplateShellHooks::hooks();
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // without any outside network.
    hooks.serverScriptsHost = [] { return QStringLiteral("http://127.0.0.1:1"); };
    QBTemplateShellHooks::install(hooks);
    WFCategoryUpdater::updateCategory(category);
    ASSERT_TRUE(waitUntil([&] { return progressSeen().size() >= 2; }));
    EXPECT_TRUE(progressBalanced());
}

// ---- the error sheet's content and its More Info

TEST(UpdaterErrorContent, LinesAndLimits)
{
    struct Case {
        QByteArray body;
        bool sheet;
        QString address;
        QString message;
    };
    // The first line becomes the address and the second the message; further lines are dropped.
    // Format signs such as %@ stay plain text, a long message is cut to the limit, and a body that
    // is not UTF-8 gives no content. The address "x" passes, since which addresses may be opened
    // is decided when the sheet ends.
    const Case cases[] = {
        {"", false, {}, {}},
        {"only one line", false, {}, {}},
        {"https://example.org/a\nTry later.", true, "https://example.org/a", "Try later."},
        {"https://example.org/a\nTry %@ later %d.\nmore", true, "https://example.org/a", "Try %@ later %d."},
        {"x\n" + QByteArray(2000, 'm'), true, "x", QString(WFCategoryUpdater::kMaxErrorMessageLength, 'm')},
        {"\xff\xfe\n\xff", false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto content = WFCategoryUpdater::errorContent(c.body);
        EXPECT_EQ(content.has_value(), c.sheet) << c.body.constData();
        // Both conditions are needed: when the result is not the expected one, the content must
        // not be read from an empty optional, and the remaining cases still run.
        if (content && c.sheet) {
            EXPECT_EQ(content->address, c.address);
            EXPECT_EQ(content->message, c.message);
        }
    }
}

// A page opens when the alternate button was pressed and the address is http or https. One row
// fails by its button alone, the last three by their address alone: a file, a script and a path
// without a scheme.
TEST(UpdaterErrorContent, MoreInfoOpensOnlyWebPages)
{
    std::vector<QUrl> opened;
    // Takes the place of the real opening, so no browser starts. It refers to the local list and
    // is therefore removed at the end of the test.
    kit::Workspace::setOpenURLHandlerForTesting([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    struct Case {
        const char* address;
        int code;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/info", kit::NSAlertAlternateReturn, true},
        {"http://example.org/info", kit::NSAlertAlternateReturn, true},
        {"https://example.org/info", kit::NSAlertDefaultReturn, false},
        {"file:///etc/passwd", kit::NSAlertAlternateReturn, false},
        {"javascript:alert(1)", kit::NSAlertAlternateReturn, false},
        {"/cgi-bin/x", kit::NSAlertAlternateReturn, false},
    };
    for (const Case& c : cases) {
        opened.clear();
        WFCategoryUpdater::errorSheetDidEnd(c.code, QString::fromLatin1(c.address));
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.address;
    }
    kit::Workspace::setOpenURLHandlerForTesting({});
}

// ---- downloads

class DownloadTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        // A network proxy in the folder, as an update leaves it.
        ASSERT_TRUE(WFCategoryUpdater::unpackTemplate(proxyArchive("full"), folder + "/full.qmkt"));
        full = fullArchive("full");
    }
    // Sends half of the archive and keeps the rest until the test calls release, which gives a
    // fixed point in the middle of a download. Without the length the receiver cannot tell how far
    // it is.
    Reply fullReply(bool withLength)
    {
        Reply r(200, full, "application/x-gzip");
        r.firstChunk = full.size() / 2;
        r.withoutLength = !withLength;
        return r;
    }
    // data.xml comes with the full template and is absent from the proxy, so it tells which of the
    // two the package holds.
    bool hasData() const { return QFileInfo::exists(folder + "/full.qmkt/data.xml"); }
    QByteArray full;
};

TEST_F(DownloadTest, ProgressFollowsTheLengthAndTheTemplateArrives)
{
    server.route("/cgi-bin/template.pl", fullReply(true));
    EXPECT_TRUE(WFCategoryUpdater::loadTemplate(folder + "/full", category));
    // Checked without waiting: the display is started inside loadTemplate, before any reply.
    EXPECT_EQ(display.starts, 1);
    ASSERT_TRUE(waitUntil([&] { return !display.fractions.empty(); }));
    // Half the bytes have been sent, so the fraction should be near 0.5. The wide bounds leave
    // room for how the data is split on its way.
    EXPECT_GT(display.fractions.back(), 0.3);
    EXPECT_LT(display.fractions.back(), 0.7);
    server.release("/cgi-bin/template.pl");
    ASSERT_TRUE(waitUntil([&] { return !display.ends.empty(); }));
    EXPECT_EQ(display.ends, std::vector<bool>({true}));
    EXPECT_DOUBLE_EQ(display.fractions.back(), 1.0);
    EXPECT_TRUE(hasData());
    EXPECT_TRUE(WFCategoryUpdater::currentDownloads().isEmpty());
    const auto fields = formFields(server.requests().back().body);
    EXPECT_EQ(fields.value("uuid"), "full");
    // Asks for the full template; the package in the folder is already a proxy.
    EXPECT_EQ(fields.value("proxy"), "0");
    EXPECT_EQ(server.requests().back().headers.value("user-agent"), "QuillmarkTest/1");
}

TEST_F(DownloadTest, WithoutALengthTheBarStaysAtZero)
{
    server.route("/cgi-bin/template.pl", fullReply(false));
    WFCategoryUpdater::loadTemplate(folder + "/full", category);
    ASSERT_TRUE(waitUntil([&] { return !display.fractions.empty(); }));
    server.release("/cgi-bin/template.pl");
    ASSERT_TRUE(waitUntil([&] { return !display.ends.empty(); }));
    // Without a length no fraction can be worked out, so even the last report stays at 0 while the
    // download itself succeeds.
    for (double f : display.fractions)
        EXPECT_EQ(f, 0.0);
    EXPECT_EQ(display.ends, std::vector<bool>({true}));
}

TEST_F(DownloadTest, CancelStopsAtTheNextChunkAndKeepsTheProxy)
{
    display.cancel = true;
    server.route("/cgi-bin/template.pl", fullReply(true));
    WFCategoryUpdater::loadTemplate(folder + "/full", category);
    // The second half is still held back here, so the end must come from the cancel at the first
    // chunk and not from a finished transfer.
    ASSERT_TRUE(waitUntil([&] { return !display.ends.empty(); }));
    EXPECT_EQ(display.ends, std::vector<bool>({false}));
    EXPECT_FALSE(hasData());
    EXPECT_TRUE(QFileInfo::exists(folder + "/full.qmkt/preview.jpg"));
    EXPECT_TRUE(WFCategoryUpdater::currentDownloads().isEmpty());
    // Lets the held reply go before the route is replaced for the second attempt.
    server.release("/cgi-bin/template.pl");

    // It can be asked for again.
    display.cancel = false;
    server.route("/cgi-bin/template.pl", Reply(200, full, "application/x-gzip"));
    WFCategoryUpdater::loadTemplate(folder + "/full", category);
    ASSERT_TRUE(waitUntil([&] { return display.ends.size() == 2; }));
    EXPECT_TRUE(display.ends[1]);
    EXPECT_TRUE(hasData());
}

// The second call comes before any data is awaited and the third in the middle of the transfer.
// Both must join the running download, which is known by its uuid "full" and not by its path.
TEST_F(DownloadTest, RepeatsStartOneDownload)
{
    server.route("/cgi-bin/template.pl", fullReply(true));
    WFCategoryUpdater::loadTemplate(folder + "/full", category);
    WFCategoryUpdater::loadTemplate(folder + "/full", category);
    ASSERT_TRUE(waitUntil([&] { return !display.fractions.empty(); }));
    WFCategoryUpdater::loadTemplate(folder + "/full", category);
    EXPECT_EQ(WFCategoryUpdater::currentDownloads(), QStringList({"full"}));
    server.release("/cgi-bin/template.pl");
    ASSERT_TRUE(waitUntil([&] { return !display.ends.empty(); }));
    EXPECT_EQ(server.requestCount("/cgi-bin/template.pl"), 1);
    EXPECT_EQ(display.starts, 1);
}

TEST_F(DownloadTest, ErrorReplyOrBadArchiveKeepsTheProxy)
{
    server.route("/cgi-bin/template.pl", Reply(404, "https://example.org/gone\nGone."));
    WFCategoryUpdater::loadTemplate(folder + "/full", category);
    // The first download has to be over before the route changes and the next begins; otherwise
    // the second call would count as a repeat and start nothing.
    ASSERT_TRUE(waitUntil([&] { return display.ends.size() == 1; }));
    server.route("/cgi-bin/template.pl", Reply(200, "<html>oops</html>", "text/html"));
    WFCategoryUpdater::loadTemplate(folder + "/full", category);
    ASSERT_TRUE(waitUntil([&] { return display.ends.size() == 2; }));
    EXPECT_EQ(display.ends, std::vector<bool>({false, false}));
    EXPECT_FALSE(hasData());
    EXPECT_TRUE(QFileInfo::exists(folder + "/full.qmkt/preview.jpg"));
}

// The call returns its result directly, so there is nothing to wait for. An error status gives an
// empty optional, which keeps an error page from being taken for a category list.
TEST_F(UpdaterTest, CategoryListKeepsOnlyGoodReplies)
{
    server.route("/cgi-bin/category2.pl", Reply(200, "Jazz\t12\n"));
    EXPECT_EQ(WFCategoryUpdater::fetchCategoryList(), QByteArray("Jazz\t12\n"));
    const auto fields = formFields(server.requests().back().body);
    EXPECT_EQ(fields.value("version"), "2");
    EXPECT_EQ(fields.value("locale"), "en");
    server.route("/cgi-bin/category2.pl", Reply(500, "<html>error</html>", "text/html"));
    EXPECT_FALSE(WFCategoryUpdater::fetchCategoryList().has_value());
}

} // namespace

namespace {

// The whole exchange against the development server over a template folder.
TEST_F(UpdaterTest, AgainstTheTemplateServer)
{
    HttpTestServer other;
    const QString root = tree.path("server");
    savePackage(root + "/12 News/old.qmkt", "Old");
    savePackage(root + "/12 News/new.qmkt", "New");
    const QDateTime older = QDateTime::fromString("2026-03-01 08:00:00", "yyyy-MM-dd HH:mm:ss");
    for (const auto& [name, time] : {std::pair{"old", older}, std::pair{"new", older.addDays(1)}}) {
        // Holds the access and the modification time. They are set after the packages are saved,
        // since saving would give them the present time, and they decide what the server lists as
        // newer.
        const struct utimbuf times{time_t(time.toSecsSinceEpoch()), time_t(time.toSecsSinceEpoch())};
        ASSERT_EQ(::utime(QFile::encodeName(root + "/12 News/" + name + ".qmkt").constData(), &times), 0);
    }
    TemplateServer templates(other, root);
    // The folder name "12 News" is split into number and name, and the list gives them the other
    // way round with a tab between.
    EXPECT_EQ(templates.categoryList(), QByteArray("News\t12\n"));
    QBTemplateShellHooks::Hooks hooks = QBTemplateShellHooks::hooks();
    // Sends the updater to the second server, so the fixture's scripted routes take no part in
    // this test.
    hooks.serverScriptsHost = [&] { return other.url(QString()); };
    QBTemplateShellHooks::install(hooks);

    WFCategoryUpdater::updateCategory(category);
    ASSERT_TRUE(waitUntil([&] { return progressSeen().size() >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return category->templates().size() == 2; }));
    EXPECT_EQ(category->templates()[0]->title(), "Old");
    EXPECT_TRUE(category->templates()[1]->proxyIsNetworkProxy());
    // The marker takes the time of the newer package, one day after the older: 2 March, 08:00.
    EXPECT_EQ(statOf(marker()).st_mtim.tv_sec, older.addDays(1).toSecsSinceEpoch());

    WFCategoryUpdater::loadTemplate(folder + "/new", category);
    ASSERT_TRUE(waitUntil([&] { return !display.ends.empty(); }));
    EXPECT_EQ(display.ends, std::vector<bool>({true}));
    // The download has replaced the proxy with the full template under the same place in the list.
    EXPECT_FALSE(category->templates()[1]->proxyIsNetworkProxy());

    // Nothing newer: nothing more is fetched.
    const int before = other.requestCount("/cgi-bin/template.pl");
    WFCategoryUpdater::updateCategory(category);
    // Two progress entries for each of the two updates. The marker now equals the newest package's
    // time, so the server has nothing newer to list.
    ASSERT_TRUE(waitUntil([&] { return progressSeen().size() >= 4; }));
    EXPECT_EQ(other.requestCount("/cgi-bin/template.pl"), before);
}

} // namespace
