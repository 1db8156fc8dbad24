// What `cmake --install` puts in place for the desktop indexers, installed
// into a staging folder as a package build does.
#include "SpotlightFixture.h"

#include "common/QBXMLParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

namespace {

// Installs the spotlight and desktop components into a temporary folder and checks the staged
// files against each other. Each test gets its own fresh installation from SetUp. The tests follow
// the KDE manifest to the host it starts, compare its types with those of the MIME package, build
// a MIME database from the staged files and read the Recoll fragments. Paths inside the files name
// the final /usr location, while the tests open them below the staging folder.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage_ = tree_.path("stage");
        for (const char* component : {"spotlight", "desktop"}) {
            QProcess install;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // CMake puts DESTDIR in front of the prefix, so files land in stage/usr while the
            // prefix stays /usr. It is set for the child process only.
            env.insert("DESTDIR", stage_);
            install.setProcessEnvironment(env);
            install.start(QStringLiteral(QUILLMARK_CMAKE_COMMAND),
                          {"--install", QUILLMARK_BUILD_DIR, "--prefix", "/usr", "--component", component});
            ASSERT_TRUE(install.waitForFinished(60000));
            ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
        }
    }
    // Maps an installed path to its staged place: "bin/x" becomes stage/usr/bin/x, while an
    // absolute path such as "/usr/lib/x" only gets the stage in front.
    QString staged(const QString& path) const
    {
        return stage_ + (path.startsWith('/') ? path : QStringLiteral("/usr/") + path);
    }
    QString extractorDir() const { return staged(QStringLiteral(QUILLMARK_KFM_EXTRACTOR_DIR)); }
    QJsonObject manifest() const
    {
        const QJsonDocument document = QJsonDocument::fromJson(qmtest::readFile(extractorDir() + "/manifest.json"));
        EXPECT_TRUE(document.isObject());
        return document.object();
    }

    qmtest::TempTree tree_;
    QString stage_;
};

TEST_F(InstallTest, TheManifestParsesAndItsMainFileLiesBesideIt)
{
    const QString main = manifest().value("main").toString();
    EXPECT_EQ(main, "quillmark-kfm");
    const QFileInfo program(extractorDir() + "/" + main);
    EXPECT_TRUE(program.isSymLink());
    // exists() follows the link, so a dangling one fails here. That matters for the last check,
    // since canonicalFilePath() is empty for a missing file and two empty paths would be equal.
    EXPECT_TRUE(program.exists()) << "the link leads to the installed host";
    EXPECT_TRUE(program.isExecutable());
    EXPECT_EQ(program.canonicalFilePath(), QFileInfo(staged("bin/quillmark-mdimport")).canonicalFilePath());
}

TEST_F(InstallTest, TheManifestNamesTheMimePackagesArchiveTypes)
{
    const auto parser = QBXMLParser::parse(qmtest::readFile(staged("share/mime/packages/org.quillmark.Quillmark.xml")));
    ASSERT_TRUE(parser);
    QStringList archives;
    const QBXMLData* root = parser->root();
    for (int i = 0; i < root->childCount(); ++i) {
        const QBXMLData* type = root->childAtIndex(i);
        for (int j = 0; j < type->childCount(); ++j) {
            // Only the end of the node name is compared, so the part before the bar does not
            // matter. A type counts as an archive when one of its sub-class-of children names
            // application/gzip.
            if (type->childAtIndex(j)->nodeString().endsWith("|sub-class-of")
                && type->childAtIndex(j)->objectForKey("type") == QStringLiteral("application/gzip"))
                archives << type->objectForKey("type").value_or(QString());
        }
    }
    QStringList named;
    for (const QJsonValue& v : manifest().value("mimetypes").toArray())
        named << v.toString();
    // Without this, two empty lists would pass as equal. The comparison below also covers order,
    // so the manifest must list the types as the MIME package does.
    ASSERT_FALSE(archives.isEmpty());
    EXPECT_EQ(named, archives);
}

TEST_F(InstallTest, ACompressedDesignInheritsGzipOnceTheMimeDatabaseIsBuilt)
{
    QProcess update;
    update.start("update-mime-database", {staged("share/mime")});
    ASSERT_TRUE(update.waitForFinished(60000));
    ASSERT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
    // Set before the first lookup so that the staged database is found. /usr/share stays in the
    // list for the system's own types, and the setting lasts for the rest of the process.
    qputenv("XDG_DATA_DIRS", (staged("share") + ":/usr/share").toLocal8Bit());
    QMimeDatabase mimes;
    // MatchExtension goes by the name alone, so the file need not exist.
    const QMimeType design = mimes.mimeTypeForFile("Beach.qmkdz", QMimeDatabase::MatchExtension);
    EXPECT_EQ(design.name(), "application/x-quillmark-design-archive");
    EXPECT_TRUE(design.inherits("application/gzip"));
    EXPECT_TRUE(mimes.mimeTypeForName("application/x-quillmark-template-archive").inherits("application/gzip"));
}

TEST_F(InstallTest, RecollFragmentsNameTheInstalledHost)
{
    const QByteArray mimeconf = qmtest::readFile(staged("share/quillmark/recoll/mimeconf"));
    // The command must name /usr/bin, without the staging folder, as the fragment is used after
    // the real installation.
    EXPECT_TRUE(mimeconf.contains("application/x-quillmark-design-archive = exec /usr/bin/quillmark-mdimport --recoll"))
        << mimeconf.toStdString();
    EXPECT_TRUE(qmtest::readFile(staged("share/quillmark/recoll/mimemap")).contains(".qmkdz = application/x-quillmark-design-archive"));
}

} // namespace
