// Recoll, configured as the README says, finds designs by a word of their
// text: a compressed design anywhere, and a package in the design library.
#include "SpotlightFixture.h"

#include <QDir>
#include <QStandardPaths>

using namespace spotlight;

namespace {

// Indexes two designs with the real recollindex and looks them up with recollq, using the shipped
// Recoll fragments. SetUp writes a configuration into a temporary folder, and both programs are
// pointed at it. The test must save its designs first, then call index(), then search(). Each
// result is reduced to a title and a URL, so the comparison covers which file was found and what
// it is called.
struct Hit {
    QString title;
    QString url;
    bool operator==(const Hit&) const = default;
};

void PrintTo(const Hit& h, std::ostream* os)
{
    *os << h.title.toStdString() << " @ " << h.url.toStdString();
}

class RecollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running; one missing program is enough.
        if (QStandardPaths::findExecutable("recollindex").isEmpty() || QStandardPaths::findExecutable("recollq").isEmpty())
            GTEST_SKIP() << "Recoll is not installed (recollcmd): the round trip is not tried";
        home_ = QDir::homePath();
        // The folders to be indexed lie under the home folder, while the configuration and the
        // source package stay in the temporary tree.
        docs_ = home_ + "/docs";
        library_ = home_ + "/.local/share/quillmark";
        conf_ = tree_.path("recoll");
        ASSERT_TRUE(QDir().mkpath(conf_));
        ASSERT_TRUE(QDir().mkpath(docs_));
        ASSERT_TRUE(qmtest::writeFile(conf_ + "/recoll.conf",
                                      ("topdirs = " + docs_ + " " + library_ + "\nnoaspell = 1\n").toUtf8()));
        for (const char* fragment : {"mimemap", "mimeconf"}) {
            // Copies the fragments as shipped, so a mistake in them makes the searches below fail.
            const QByteArray shipped = qmtest::readFile(QStringLiteral(QUILLMARK_RECOLL_FRAGMENTS "/") + fragment);
            ASSERT_FALSE(shipped.isEmpty()) << fragment;
            ASSERT_TRUE(qmtest::writeFile(conf_ + "/" + fragment, shipped));
        }
    }

    // Waits for the indexer to finish, since a search sees only what has been indexed by then.
    void index()
    {
        QProcess run;
        run.start("recollindex", {"-c", conf_});
        ASSERT_TRUE(run.waitForFinished(120000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    }

    // recollq's parseable form: per hit, the asked fields base64-encoded and
    // separated by blanks.
    QList<Hit> search(const QString& word)
    {
        QProcess run;
        run.start("recollq", {"-c", conf_, "-F", "title url", word});
        EXPECT_TRUE(run.waitForFinished(60000));
        QList<Hit> hits;
        for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() != 2)
                continue;
            const Hit hit{QString::fromUtf8(QByteArray::fromBase64(fields[0])), QString::fromUtf8(QByteArray::fromBase64(fields[1]))};
            // The lines before the hits (the query, the count) are not base64.
            if (hit.url.startsWith("file://"))
                hits.append(hit);
        }
        return hits;
    }

    qmtest::TempTree tree_;
    QString home_, docs_, library_, conf_;
};

TEST_F(RecollTest, FindsACompressedDesignAndAPackageByAWordOfTheirText)
{
    // The package is saved outside the indexed folders and only its archive goes into docs_, so
    // "lighthouse" must give exactly one hit.
    saveDesign(tree_.path("src/Beach Party.qmkd"), {QStringLiteral("seashell lighthouse")});
    compress(tree_.path("src/Beach Party.qmkd"), docs_ + "/Beach Party.qmkdz");
    saveDesign(library_ + "/Harbour.qmkd", {QStringLiteral("anchorage at dawn")});
    index();

    EXPECT_EQ(search("lighthouse"), QList<Hit>({{"Beach Party", "file://" + docs_ + "/Beach Party.qmkdz"}}));
    // Recoll finds the data.xml inside the package, so the URL ends in that file while the title
    // is the package's name.
    EXPECT_EQ(search("anchorage"), QList<Hit>({{"Harbour", "file://" + library_ + "/Harbour.qmkd/data.xml"}}));
    EXPECT_TRUE(search("nowhereword").isEmpty());
}

} // namespace
