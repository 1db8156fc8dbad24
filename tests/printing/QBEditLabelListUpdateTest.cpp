// The favourite-paper editor's online update against an in-process HTTPS
// server: what it sends, what it writes, and that every failure leaves the
// shared catalogue and the loaded papers as they were.
#include "EditLabelListFixture.h"

#include "kit/foundation/FileFaults.h"
#include "kit/net/HttpClient.h"
#include "support/HttpTestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

#include <sys/stat.h>
#include <time.h>

using namespace qmtest;

namespace {

// Runs the sheet's online update against a local HTTPS server and checks the request, the message
// line, the shared file and the loaded papers. UpdateTest starts the server and points the editor
// at it; a test then sets the reply, opens the sheet with or without a shared file and calls
// runUpdate(), which waits for the end whatever the outcome. A good reply replaces the shared
// catalogue, and in the failure tests the old file must keep its exact bytes with no other file
// beside it. The last test checks the address rule alone, without a server.
const QString kZ = QStringLiteral("Quinvale/ZARVO");
const QByteArray kScript = "/cgi-bin/paper.pl";

QList<QByteArray> bundlePapers()
{
    return {panelPaper("Q1", "Quinvale/ZARVO CD Labels", kZ, {})};
}

QByteArray oldShared()
{
    // The bundle, old and new catalogues each hold one paper with a name of its own, so the list
    // of loaded names tells which files it came from.
    return papersXML({panelPaper("Q5", "Quinvale/ZARVO Old Labels", kZ, {})});
}

QByteArray newShared()
{
    return papersXML({panelPaper("Q6", "Quinvale/ZARVO New Labels", kZ, {})});
}

int modeOf(const QString& path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission and special bits. A failed stat gives
    // -1, which equals no mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class UpdateTest : public EditLabelListTest {
protected:
    void SetUp() override
    {
        EditLabelListTest::SetUp();
        ASSERT_TRUE(kit::net::HttpClient::globalStartup());
        useServer(server_.url(""), 5000);
    }
    void TearDown() override
    {
        // A test stopped by a failed ASSERT may leave its fault hook set. It goes first, so that
        // neither the rest of the tear-down nor the next test runs into it.
        kit::setFileFaultHookForTesting(nullptr);
        EditLabelListTest::TearDown();
    }

    void useServer(const QString& host, int totalMs)
    {
        QBEditLabelList::UpdateServer s;
        // Holds its own copy of host, since the editor calls it after this function has returned.
        s.scriptsHost = [host] { return host; };
        s.version = [] { return QStringLiteral("3.1"); };
        s.userAgent = [] { return QStringLiteral("quillmark/3.1"); };
        s.caFile = server_.caFile();
        s.connectMs = 3000;
        s.totalMs = totalMs;
        QBEditLabelList::setUpdateServer(s);
    }

    // The sheet over the bundle's catalogue and, when given, a shared file.
    void openWithShared(const std::optional<QByteArray>& shared)
    {
        // Without a value nothing is written, but a shared file that is already there is not
        // removed either.
        if (shared) {
            ASSERT_TRUE(writeFile(sharedPaperFile(), *shared));
        }
        open(bundlePapers(), std::nullopt);
    }

    bool runUpdate()
    {
        editor()->updateFromInternet();
        // True means only that the update ended, not that it succeeded; tests read the outcome
        // from line(). The 15 s wait lies well above the 5 s limit given to the update itself.
        return waitUntil([] { return !editor()->isUpdating(); }, 15000);
    }

    QStringList catalogueNames() const { return WFPrintController::printController()->sortedPaperNames(); }
    // Hidden entries are listed too, so a temporary file left by a failed write would show up.
    QStringList sharedFolderEntries() const { return QDir(tree_.systemDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
    QString line() const { return editor()->updatedTextField()->text(); }

    HttpTestServer server_{HttpTestServer::Scheme::Https};
};

} // namespace

TEST_F(UpdateTest, WithoutTheSharedFileOnlyTheVersionIsSent)
{
    // Set to show that it is not used: without a shared file the line asks for an update and the
    // request carries no date.
    lastUpdate_ = QDateTime::currentDateTime();
    server_.route(kScript, Reply(200, ""));
    openWithShared(std::nullopt);
    EXPECT_EQ(line(), "Updated: (please update now)");
    ASSERT_TRUE(runUpdate());
    const QList<RecordedRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, kScript);
    EXPECT_EQ(requests[0].body, "version=3.1");
    EXPECT_EQ(requests[0].headers.value("user-agent"), "quillmark/3.1");
    EXPECT_EQ(line(), "Update: No new media types");
}

TEST_F(UpdateTest, WithTheSharedFileTheLastUpdateIsSentInTheLocalZone)
{
    const QByteArray savedTZ = qgetenv("TZ");
    // A fixed zone five hours behind UTC without summer time, which makes the expected offset
    // -0500 on any machine. It has to be in force before the local time below is built.
    qputenv("TZ", "EST5");
    tzset();
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    lastUpdate_ = when;
    server_.route(kScript, Reply(200, ""));
    openWithShared(oldShared());
    EXPECT_EQ(line(), "Updated: " + QLocale().toString(when, QLocale::ShortFormat));
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(server_.requests().size(), 1);
    const QUrlQuery form(QString::fromUtf8(server_.requests()[0].body));
    EXPECT_EQ(form.queryItems().size(), 2);
    EXPECT_EQ(form.queryItemValue("version"), "3.1");
    EXPECT_EQ(form.queryItemValue("lastupdated", QUrl::FullyDecoded), "2026-01-02 03:04:05 -0500");
    // A null array means that TZ was not set at all, so it is removed again and not set to an
    // empty text.
    if (savedTZ.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", savedTZ);
    }
    // Makes the C library read the restored zone, so later tests in the process get their own
    // local time back.
    tzset();
}

TEST_F(UpdateTest, AGoodReplyReplacesTheSharedFileAndTheCatalogue)
{
    // The second pass deletes the folder that the first one filled, so the update has to create
    // both the folder and the file.
    for (bool folderExists : {true, false}) {
        SCOPED_TRACE(folderExists);
        if (!folderExists) {
            ASSERT_TRUE(QDir(tree_.systemDir()).removeRecursively());
        }
        server_.route(kScript, Reply(200, newShared(), "application/xml"));
        openWithShared(folderExists ? std::optional(oldShared()) : std::nullopt);
        if (folderExists) {
            ASSERT_TRUE(catalogueNames().contains("Quinvale/ZARVO Old Labels"));
        }
        // One second of slack, so a stored time cut to whole seconds would still pass.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ASSERT_TRUE(runUpdate());
        EXPECT_EQ(readFile(sharedPaperFile()), newShared());
        EXPECT_EQ(modeOf(sharedPaperFile()), 0664);
        if (!folderExists) {
            EXPECT_EQ(modeOf(tree_.systemDir()), 0775);
        }
        EXPECT_EQ(sharedFolderEntries(), QStringList{"paper.xml"});
        // The bundle's paper stays and the new shared one joins it. The old shared paper is gone,
        // because the reply replaces the file and is not merged into it.
        EXPECT_EQ(catalogueNames(), (QStringList{"Quinvale/ZARVO CD Labels", "Quinvale/ZARVO New Labels"}));
        // The browser shows the new paper under the maker still selected.
        EXPECT_EQ(editor()->browser()->path(), ":" + kZ);
        EXPECT_EQ(rowTexts(1), (QStringList{"Quinvale/ZARVO CD Labels", "Quinvale/ZARVO New Labels"}));
        const QDateTime stored =
            kit::Defaults::standard()->objectForKey(QLatin1String(WFPaperLabelsUpdatedPrefKey)).toDateTime();
        EXPECT_GE(stored, before);
        ASSERT_TRUE(editor()->lastUpdated());
        EXPECT_EQ(line(), "Updated: " + QLocale().toString(editor()->lastUpdated()->toLocalTime(), QLocale::ShortFormat));
        EXPECT_TRUE(editor()->updateButton()->isEnabled());
        EXPECT_TRUE(editor()->progressIndicator()->isHidden());
        editor()->doCancel();
    }
}

TEST_F(UpdateTest, EveryFailureLeavesTheOldFileAndCatalogue)
{
    struct Case {
        const char* name;
        Reply reply;
        QString message;
    };
    // Spaces between the tags keep this well-formed with the right root, so nothing but its size
    // can be the reason to refuse it.
    QByteArray huge = "<?xml version=\"1.0\"?><papers>";
    huge += QByteArray(int(QBEditLabelList::kMaxUpdateBytes), ' ');
    huge += "</papers>";
    // The 500 reply carries a valid catalogue, so the status alone must rule it out. An empty 200
    // reply is no failure and has its own message, but it too leaves the file, the papers and the
    // stored update time untouched.
    const Case cases[] = {
        {"empty 200", Reply(200, ""), "Update: No new media types"},
        {"500", Reply(500, newShared()), "Failed to update. Try again later."},
        {"404 empty", Reply(404, ""), "Failed to update. Try again later."},
        {"not XML", Reply(200, "<html><body>maintenance"), "Failed to update. Try again later."},
        {"wrong root", Reply(200, "<?xml version=\"1.0\"?><templates/>"), "Failed to update. Try again later."},
        {"over the cap", Reply(200, huge), "Failed to update. Try again later."},
        {"redirect to http", Reply(302, "", "text/plain", {{"Location", server_.url("/x").replace("https:", "http:").toUtf8()}}),
         "Failed to update. Try again later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.route(kScript, c.reply);
        // Writes the old shared file again for each case, so one case cannot affect the next.
        openWithShared(oldShared());
        const QStringList names = catalogueNames();
        ASSERT_TRUE(runUpdate());
        EXPECT_EQ(line(), c.message);
        EXPECT_EQ(readFile(sharedPaperFile()), oldShared());
        EXPECT_EQ(sharedFolderEntries(), QStringList{"paper.xml"});
        EXPECT_EQ(catalogueNames(), names);
        EXPECT_FALSE(kit::Defaults::standard()->objectForKey(QLatin1String(WFPaperLabelsUpdatedPrefKey)).isValid());
        EXPECT_TRUE(editor()->updateButton()->isEnabled());
        editor()->doCancel();
    }
    EXPECT_EQ(server_.requestCount("/x"), 0) << "nothing follows a redirect down to http";
}

TEST_F(UpdateTest, AFailedWriteLeavesNothingBehind)
{
    server_.route(kScript, Reply(200, newShared()));
    openWithShared(oldShared());
    for (kit::FileStep step : {kit::FileStep::Write, kit::FileStep::Sync, kit::FileStep::Rename}) {
        SCOPED_TRACE(int(step));
        // Returns EIO at the chosen step and 0, which lets the work go on, at the others. Each
        // pass therefore stops the write at a later point, up to the final rename.
        kit::setFileFaultHookForTesting([step](kit::FileStep s, const QByteArray&) { return s == step ? EIO : 0; });
        ASSERT_TRUE(runUpdate());
        kit::setFileFaultHookForTesting(nullptr);
        EXPECT_EQ(line(), "Failed to update. Try again later.");
        EXPECT_EQ(readFile(sharedPaperFile()), oldShared());
        EXPECT_EQ(sharedFolderEntries(), QStringList{"paper.xml"});
        EXPECT_EQ(catalogueNames(), (QStringList{"Quinvale/ZARVO CD Labels", "Quinvale/ZARVO Old Labels"}));
    }
}

TEST_F(UpdateTest, NoServerAddressAConnectionRefusedAndAHeldReplyFail)
{
    openWithShared(oldShared());
    // Set after the sheet was opened, so the editor has to read the server settings when the
    // update starts.
    useServer(QString(), 5000);
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(line(), "Failed to update. Try again later.");

    int closedPort = 0;
    {
        // Opened only to learn a port number. The server is gone at the end of the block, so the
        // connection below finds nobody listening.
        HttpTestServer gone(HttpTestServer::Scheme::Https);
        closedPort = gone.port();
    }
    useServer(QStringLiteral("https://127.0.0.1:%1").arg(closedPort), 5000);
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(line(), "Failed to update. Try again later.");

    server_.route(kScript, Reply(200, newShared()));
    server_.hold(kScript);
    // The reply is held, so only the limit of 700 ms can end this update.
    useServer(server_.url(""), 700);
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(line(), "Failed to update. Try again later.");
    server_.release(kScript);
    EXPECT_EQ(readFile(sharedPaperFile()), oldShared());
}

TEST_F(UpdateTest, TheSheetStaysLiveDuringAHeldReplyAndCancelWritesNothing)
{
    server_.route(kScript, Reply(200, newShared()));
    server_.hold(kScript);
    openWithShared(oldShared());
    editor()->updateButton()->click();
    EXPECT_TRUE(editor()->isUpdating());
    EXPECT_FALSE(editor()->updateButton()->isEnabled());
    EXPECT_FALSE(editor()->progressIndicator()->isHidden());
    // Waits for the request to arrive, so that the cancel below meets an update that is waiting
    // for its reply.
    ASSERT_TRUE(waitUntil([&] { return server_.requestCount(kScript) == 1; }));
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }, 2000)) << "a timer fires while the reply is held";
    // A second press starts nothing.
    editor()->updateFromInternet();
    editor()->updateButton()->click();

    editor()->doCancel();
    EXPECT_FALSE(editor()->isUpdating());
    server_.release(kScript);
    // Gives the released reply 300 ms to arrive. If the cancelled update still acted on it, the
    // file or the loaded papers would change before the checks. The request count of 1 also shows
    // that the extra presses sent nothing.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(server_.requestCount(kScript), 1);
    EXPECT_EQ(readFile(sharedPaperFile()), oldShared());
    EXPECT_EQ(sharedFolderEntries(), QStringList{"paper.xml"});
    EXPECT_FALSE(kit::Defaults::standard()->objectForKey(QLatin1String(WFPaperLabelsUpdatedPrefKey)).isValid());
    EXPECT_EQ(catalogueNames(), (QStringList{"Quinvale/ZARVO CD Labels", "Quinvale/ZARVO Old Labels"}));
}

TEST(PaperUpdateAddress, IsAlwaysHttpsOnTheScriptsHost)
{
    struct Case {
        QString setting;
        QString url;
    };
    const Case cases[] = {
        {"https://scripts.example.org", "https://scripts.example.org/cgi-bin/paper.pl"},
        {"http://scripts.example.org", "https://scripts.example.org/cgi-bin/paper.pl"},
        {"scripts.example.org", "https://scripts.example.org/cgi-bin/paper.pl"},
        {"https://127.0.0.1:8443/ignored/path", "https://127.0.0.1:8443/cgi-bin/paper.pl"},
        {"", ""},
        {"https://", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QBEditLabelList::updateURL(c.setting).toString(), c.url) << c.setting.toStdString();
}
