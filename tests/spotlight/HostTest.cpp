// quillmark-mdimport as the user, KDE's indexer and Recoll run it.
#include "SpotlightFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace spotlight;

namespace {

// Runs the built host as a child process and judges it by its exit code and standard output. Each
// test starts with its own temporary folder holding the same design as a package and as an
// archive. A bare file argument prints plain text, --kfilemetadata reads a JSON request from
// standard input and answers in JSON, and --recoll prints an HTML page. Helpers build the request
// and unpack the answer for the JSON tests.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saveDesign(path("Beach.qmkd"), {QStringLiteral("Sun"), QStringLiteral("Sand")});
        compress(path("Beach.qmkd"), path("Beach.qmkdz"));
    }
    QString path(const QString& relative) const { return tree_.path(QStringLiteral("docs/") + relative); }
    qmtest::TempTree tree_;
};

// Uses EXPECT only, since ASSERT cannot be used in a function that returns a value. Output that is
// not a JSON object gives an empty object, so the caller's own checks then fail too.
QJsonObject answerOf(const HostRun& run)
{
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    EXPECT_TRUE(document.isObject()) << run.out.toStdString();
    return document.object();
}

QByteArray request(const QString& file)
{
    return QJsonDocument(QJsonObject{{"path", file}, {"mimetype", "application/x-quillmark-design-archive"}})
        .toJson(QJsonDocument::Compact);
}

TEST_F(HostTest, PrintsTheTitleThenTheText)
{
    for (const QString& file : {path("Beach.qmkd"), path("Beach.qmkdz")}) {
        const HostRun run = runHost({file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, "Beach\nSun\nSand\n") << file.toStdString();
    }
    // A file without text still has its title.
    EXPECT_EQ(runHost({path("missing.qmkdz")}).out, "missing\n");
    // Without a file to read, the plain and the Recoll modes both exit with 2.
    EXPECT_EQ(runHost({}).exitCode, 2);
    EXPECT_EQ(runHost({"--recoll"}).exitCode, 2);
}

TEST_F(HostTest, AnswersKdeWithJsonAlsoThroughItsLink)
{
    const QString link = tree_.path("kfm/quillmark-kfm");
    ASSERT_TRUE(QDir().mkpath(tree_.path("kfm")));
    ASSERT_TRUE(QFile::link(QStringLiteral(QUILLMARK_MDIMPORT_PATH), link));
    // The second run has no --kfilemetadata: the name of the link alone selects the JSON mode.
    // Under its own name the host exits with 2 when it gets no arguments.
    const std::vector<HostRun> runs = {runHost({"--kfilemetadata"}, request(path("Beach.qmkdz"))),
                                       runHost({}, request(path("Beach.qmkdz")), link)};
    for (const HostRun& run : runs) {
        const QJsonObject answer = answerOf(run);
        EXPECT_EQ(answer.value("status").toString(), "OK");
        EXPECT_EQ(answer.value("error").toString(), "");
        const QJsonObject properties = answer.value("properties").toObject();
        EXPECT_EQ(properties.value("title").toString(), "Beach");
        // Title and text are separate properties here, so the text does not begin with the title
        // line that the plain mode prints.
        EXPECT_EQ(properties.value("text").toString(), "Sun\nSand");
        EXPECT_EQ(properties.value("typeInfo").toString(), "Document");
    }
    // A design it cannot read is still answered with its title.
    const QJsonObject missing = answerOf(runHost({"--kfilemetadata"}, request(path("gone.qmkdz"))));
    EXPECT_EQ(missing.value("status").toString(), "OK");
    EXPECT_EQ(missing.value("properties").toObject().value("title").toString(), "gone");
}

TEST_F(HostTest, AnswersGarbageFromKdeAndStillExitsWithZero)
{
    // From no input at all, through text that is not JSON, to valid JSON of the wrong shape or
    // with an unusable path. The 200000 braces test very deep nesting, and the last entry gives
    // its length because it starts with a zero byte. Unlike a missing design, which is answered
    // OK, these get the status Failed.
    const QByteArray inputs[] = {"", "garbage", "[1, 2]", "{\"path\": 3}", "{\"path\": \"\"}",
                                 QByteArray(200000, '{'), QByteArray("\x00\xff\xfe", 3)};
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.left(20).toStdString());
        const QJsonObject answer = answerOf(runHost({"--kfilemetadata"}, input));
        EXPECT_EQ(answer.value("status").toString(), "Failed");
        EXPECT_FALSE(answer.value("error").toString().isEmpty());
    }
}

TEST_F(HostTest, WritesRecollAnEscapedPage)
{
    // The title comes from the file name, so the name needs escaping in the page just as the text
    // does.
    const QString name = QStringLiteral("Tom & \"Jerry\" <live>");
    ASSERT_TRUE(qmtest::writeFile(path(name + ".qmkd/data.xml"), dataXml({rtf("a < b & \"c\" > 'd'")})));
    compress(path(name + ".qmkd"), path(name + ".qmkdz"));
    const QByteArray expected = "<title>Tom &amp; &quot;Jerry&quot; &lt;live&gt;</title>\n"
                                "</head><body><pre>a &lt; b &amp; &quot;c&quot; &gt; &#39;d&#39;</pre>";
    // The archive and the data.xml inside the package must give the same page.
    for (const QString& file : {path(name + ".qmkdz"), path(name + ".qmkd/data.xml")}) {
        const HostRun run = runHost({"--recoll", file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(expected)) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("charset=UTF-8"));
    }
}

TEST_F(HostTest, TitlesAPackagesDataXmlByThePackage)
{
    EXPECT_TRUE(runHost({"--recoll", path("Beach.qmkd/data.xml")}).out.contains("<title>Beach</title>"));
    // Another XML file is no design: its own name, no text.
    ASSERT_TRUE(qmtest::writeFile(path("Loose/data.xml"), dataXml({rtf("loose")})));
    // The file holds a valid design with the text "loose", but its folder is not a .qmkd package,
    // so neither the folder's name nor that text may appear.
    const HostRun loose = runHost({"--recoll", path("Loose/data.xml")});
    EXPECT_TRUE(loose.out.contains("<title>data</title>")) << loose.out.toStdString();
    EXPECT_TRUE(loose.out.contains("<pre></pre>"));
}

} // namespace
