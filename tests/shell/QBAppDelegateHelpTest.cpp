// The help download against an HTTP server in the test process.
#include "kit/foundation/Archive.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Paths.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Reachability.h"
#include "kit/ui/ProgressSheet.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "kit/ui/Workspace.h"
#include "shell/QBAppDelegate.h"
#include "shell/WFServerSettings.h"
#include "support/HttpTestServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>

using namespace kit;

namespace {

// A gzip tar archive of a folder `top` holding the given files.
QByteArray helpArchive(const QString& top, const QMap<QString, QByteArray>& files)
{
    // The folder exists only during this call; the archive is returned as bytes in memory. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value, and a
    // failed archive comes back empty.
    QTemporaryDir dir;
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_TRUE(qmtest::writeFile(dir.filePath(top + QLatin1Char('/') + it.key()), it.value()));
    auto data = Archive::createData(dir.filePath(top), top, Archive::MemberNames::Plain);
    EXPECT_TRUE(data.has_value());
    return data.value_or(QByteArray());
}

// Runs the application delegate against a local server, with a real window for the progress sheet
// and a list in place of the browser.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        net::HttpClient::globalStartup();
        // Points the help address at the test server before the delegate exists.
        Defaults::standard()->setObject(server.url(QString()), QString::fromLatin1(kWFServerScriptsHostKey));
        window = std::make_unique<Window>(Rect(0, 0, 400, 300));
        window->makeKeyAndOrderFront();
        QBAppDelegate::setSheetWindowProvider([this] { return window.get(); });
        // Records each address and reports success, so no browser starts.
        Workspace::setOpenURLHandlerForTesting([this](const QUrl& u) {
            opened.push_back(u);
            return true;
        });
        delegate = std::make_unique<QBAppDelegate>();
    }
    void TearDown() override
    {
        // The delegate goes first, while the window and the hooks it uses still exist.
        delegate.reset();
        Workspace::setOpenURLHandlerForTesting({});
        net::Reachability::setOverride({});
        QBAppDelegate::resetForTesting();
    }
    QString installedIndex() const
    {
        return QBAppDelegate::installedHelpFolder() + QStringLiteral("/index.html");
    }
    // Asks for help in the browser and waits until it was opened.
    void askForHelp()
    {
        // Compares with the earlier count, since opened may already hold addresses from previous
        // calls. On a timeout only this helper returns, so tests check opened themselves.
        const size_t before = opened.size();
        delegate->doHelpWebBrowser({});
        ASSERT_TRUE(qmtest::waitUntil([&] { return opened.size() > before; }, 15000));
    }
    // Tells whether a time of installation has been stored, which the delegate does only after a
    // successful install.
    bool helpUpdatedSet() const
    {
        return Defaults::standard()->objectForKey(QString::fromLatin1(QBAppDelegateHelpUpdatedPrefKey)).isValid();
    }

    qmtest::HttpTestServer server;
    std::unique_ptr<Window> window;
    std::unique_ptr<QBAppDelegate> delegate;
    std::vector<QUrl> opened;
};

} // namespace

TEST_F(HelpTest, CompleteArchiveWithALengthIsInstalledAndOpened)
{
    const QByteArray archive = helpArchive(QStringLiteral("quillmark help"),
                                           {{QStringLiteral("index.html"), "<p>new help</p>"},
                                            {QStringLiteral("pages/a.html"), "a"}});
    qmtest::RecordedRequest request;
    server.route(QByteArray("/cgi-bin/help.pl"), [&](const qmtest::RecordedRequest& r) {
        request = r;
        return qmtest::Reply(200, archive, "application/x-gzip");
    });
    askForHelp();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_TRUE(request.body.startsWith("version="));
    EXPECT_TRUE(request.body.contains("&locale=en"));
    // Nothing has been installed yet, so the first request has no date to send.
    EXPECT_FALSE(request.body.contains("lastupdated"));
    EXPECT_EQ(qmtest::readFile(installedIndex()), QByteArray("<p>new help</p>"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(installedIndex()));
    EXPECT_TRUE(helpUpdatedSet());
    EXPECT_FALSE(Sheet::attachedSheet(window->widget()));

    // The next request says when the help was last installed.
    askForHelp();
    EXPECT_TRUE(request.body.contains("&lastupdated="));
}

// Each case breaks one condition for installing: status, content, archive format, top folder or
// index page. As none of them installs anything, all can run against the same delegate without
// cleaning up.
TEST_F(HelpTest, NothingIsInstalledFromABadAnswer)
{
    struct Case {
        const char* what;
        qmtest::Reply reply;
    };
    const QByteArray good = helpArchive(QStringLiteral("quillmark help"), {{QStringLiteral("index.html"), "x"}});
    const QByteArray hostile = helpArchive(QStringLiteral("elsewhere"), {{QStringLiteral("index.html"), "x"}});
    const QByteArray noIndex = helpArchive(QStringLiteral("quillmark help"), {{QStringLiteral("other.html"), "x"}});
    std::vector<Case> cases = {
        {"not found", qmtest::Reply(404, good)},
        {"empty", qmtest::Reply(200, QByteArray())},
        {"not an archive", qmtest::Reply(200, "plain text")},
        {"other top folder", qmtest::Reply(200, hostile)},
        {"without index", qmtest::Reply(200, noIndex)},
    };
    for (Case& c : cases) {
        qmtest::Reply reply = c.reply;
        // Replaces the route of the previous case. The reply is captured by value, as the handler
        // outlives this round of the loop.
        server.route(QByteArray("/cgi-bin/help.pl"), [reply](const qmtest::RecordedRequest&) { return reply; });
        // Emptied so that the count of one below belongs to this case alone.
        opened.clear();
        askForHelp();
        EXPECT_FALSE(QFileInfo::exists(installedIndex())) << c.what;
        EXPECT_FALSE(helpUpdatedSet()) << c.what;
        // The shipped help opens instead.
        ASSERT_EQ(opened.size(), 1u) << c.what;
        EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("quillmark help/index.html"))) << c.what;
        // The installed index is known to be missing from the check above, so an existing file
        // here must be the shipped one.
        EXPECT_TRUE(QFileInfo::exists(opened[0].toLocalFile())) << c.what;
    }
}

TEST_F(HelpTest, AnswerWithoutALengthIsNotKept)
{
    // The archive is the kind that installs in the other test; only the length is left out.
    // Without a length the delegate cannot tell a complete download from one that was cut off.
    const QByteArray good = helpArchive(QStringLiteral("quillmark help"), {{QStringLiteral("index.html"), "x"}});
    qmtest::Reply reply(200, good);
    reply.withoutLength = true;
    server.route(QByteArray("/cgi-bin/help.pl"), [reply](const qmtest::RecordedRequest&) { return reply; });
    askForHelp();
    EXPECT_FALSE(QFileInfo::exists(installedIndex()));
    EXPECT_FALSE(helpUpdatedSet());
}

TEST_F(HelpTest, UnreachableServerOpensTheInstalledHelpAtOnce)
{
    int requests = 0;
    // The route counts its calls so that the test can show that no request was made.
    server.route(QByteArray("/cgi-bin/help.pl"), [&](const qmtest::RecordedRequest&) {
        ++requests;
        return qmtest::Reply(200, "x");
    });
    net::Reachability::setOverride([](const QString&) { return false; });
    // There is no waiting here on purpose: the help has to be open when the call returns.
    delegate->showHelp({});
    // At once, without a sheet or a request.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(Sheet::attachedSheet(window->widget()));
}

TEST_F(HelpTest, CancelOpensTheHelpAndInstallsNothing)
{
    const QByteArray good = helpArchive(QStringLiteral("quillmark help"), {{QStringLiteral("index.html"), "x"}});
    // The padding makes the body far longer than the first 1000 bytes. The server holds the rest
    // back until release, which keeps the download running while the sheet is examined.
    qmtest::Reply reply(200, good + QByteArray(200000, '\0'));
    reply.firstChunk = 1000;
    server.route(QByteArray("/cgi-bin/help.pl"), [reply](const qmtest::RecordedRequest&) { return reply; });
    delegate->doHelpWebBrowser({});
    // The progress sheet shows once the first bytes arrived with a length.
    ASSERT_TRUE(qmtest::waitUntil([&] { return Sheet::attachedSheet(window->widget()) != nullptr; }, 15000));
    auto* sheet = qobject_cast<ProgressSheet*>(Sheet::attachedSheet(window->widget()));
    ASSERT_TRUE(sheet);
    // The announced length lets the sheet show real progress instead of an indeterminate bar.
    EXPECT_FALSE(sheet->isIndeterminate());
    sheet->cancel();
    // Sheet and help are checked right after cancel, so both have to be settled before it returns.
    EXPECT_FALSE(Sheet::attachedSheet(window->widget()));
    ASSERT_EQ(opened.size(), 1u);
    // The rest of the answer is let go only now, after the cancel, and must not lead to an
    // installation.
    server.release(QByteArray("/cgi-bin/help.pl"));
    EXPECT_FALSE(QFileInfo::exists(installedIndex()));
}
