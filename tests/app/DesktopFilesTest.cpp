// The launcher, icon and file types on the desktop: the launcher passes the
// desktop's own validator, and an installation into a temporary prefix
// teaches the shared MIME database the four extensions.
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Takes the desktop files through two stages: the sources are checked by external validators and
// by searching their text, then the build tree is installed into a temporary folder and the result
// is queried through Qt. External programs go through run(), whose code of -1 stands for a failed
// start, a timeout or a crash, so a test can simply compare with 0. sourceFile() derives a source
// path from the shared id and an extension.
constexpr char kDesktopId[] = "org.quillmark.Quillmark";

// The code stays -1 and the output empty unless the program finishes, so a tool that never ran
// can't pass for a success.
struct ToolRun {
    int code = -1;
    QString output;
};

ToolRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // Validators may report on standard error; merging the channels puts those messages into the
    // output that the tests search and print.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    ToolRun r;
    // Blocks for up to 10 seconds for the start and 120 for the end. On either failure the
    // untouched result goes back, and the QProcess destructor kills a program still running.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
        return r;
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// With "metainfo.xml" this gives the desktop folder followed by
// /org.quillmark.Quillmark.metainfo.xml; the dot is added here, so callers pass the extension
// without it.
QString sourceFile(const char* extension)
{
    return QStringLiteral(QUILLMARK_DESKTOP_DIR "/") + QString::fromLatin1(kDesktopId) + QLatin1Char('.')
        + QString::fromLatin1(extension);
}

} // namespace

TEST(DesktopFiles, LauncherPassesTheValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is needed (scripts/install-deps.sh)";
    const ToolRun r = run(validator, {sourceFile("desktop")});
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    // A warning can be printed with an exit code of 0, so silence is demanded as well.
    EXPECT_TRUE(r.output.trimmed().isEmpty()) << r.output.toStdString();

    // The launcher hands the files over and names the types and the icon.
    const QString text = QString::fromUtf8(qmtest::readFile(sourceFile("desktop")));
    // The newlines on both sides pin the whole line: TryExec=quillmark %F or an extra argument
    // would not match.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=quillmark %F\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=org.quillmark.Quillmark\n")));
    // The closing semicolon keeps the entries apart: "x-quillmark-design;" is not found inside
    // "x-quillmark-design-archive;".
    for (const char* type : {"application/x-quillmark-design;", "application/x-quillmark-design-archive;",
                             "application/x-quillmark-template;", "application/x-quillmark-template-archive;"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(type))) << type;
}

TEST(DesktopFiles, SoftwareCentreMetadataPassesTheValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    ASSERT_FALSE(validator.isEmpty()) << "appstream is needed (scripts/install-deps.sh)";
    // Offline: the checks of web addresses need the network.
    const ToolRun r = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--no-color"),
                                      sourceFile("metainfo.xml")});
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    // Looks for error lines alone, so warnings and hints may appear here, unlike in the launcher's
    // test.
    EXPECT_FALSE(r.output.contains(QStringLiteral("E: "))) << r.output.toStdString();

    // It names the launcher, and the types the launcher opens.
    const QString text = QString::fromUtf8(qmtest::readFile(sourceFile("metainfo.xml")));
    EXPECT_TRUE(text.contains(QStringLiteral("<id>org.quillmark.Quillmark</id>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<launchable type=\"desktop-id\">org.quillmark.Quillmark.desktop</launchable>")));
    // The full element is searched for, so the archive type can't satisfy the check for the plain
    // type whose name it begins with.
    for (const char* type : {"application/x-quillmark-design", "application/x-quillmark-design-archive",
                             "application/x-quillmark-template", "application/x-quillmark-template-archive"})
        EXPECT_TRUE(text.contains(QStringLiteral("<mediatype>%1</mediatype>").arg(QLatin1String(type)))) << type;
}

TEST(DesktopFiles, InstalledTypesAreKnownToTheMimeDatabase)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        << "shared-mime-info is needed (scripts/install-deps.sh)";
    QTemporaryDir prefix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of the prefix; left set, it would send the files outside the
    // folder checked below.
    env.remove(QStringLiteral("DESTDIR"));
    // Runs the build tree's install rules for the desktop component alone, with the temporary
    // folder overriding the configured prefix.
    const ToolRun install = run(QStringLiteral(QUILLMARK_CMAKE_COMMAND),
                            {QStringLiteral("--install"), QStringLiteral(QUILLMARK_BUILD_DIR), QStringLiteral("--prefix"),
                             prefix.path(), QStringLiteral("--component"), QStringLiteral("desktop")},
                            env);
    ASSERT_EQ(install.code, 0) << install.output.toStdString();
    const QString share = prefix.filePath(QStringLiteral("share"));
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/applications/org.quillmark.Quillmark.desktop")));
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/icons/hicolor/scalable/apps/org.quillmark.Quillmark.svg")));
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/metainfo/org.quillmark.Quillmark.metainfo.xml")));
    // The cache was refreshed by the installation itself.
    ASSERT_TRUE(QFileInfo::exists(share + QStringLiteral("/mime/mime.cache")));

    // The database is read on first use, after the data folders point here.
    qputenv("XDG_DATA_DIRS", (share + QStringLiteral(":/usr/share")).toUtf8());
    // The temporary share folder comes first in the search path, with /usr/share behind it for the
    // system's own types.
    QMimeDatabase db;
    struct Case { const char* name; const char* type; const char* parent; };
    // A null parent skips the inheritance check; the two archive types must also count as gzip.
    for (const Case& c : {Case{"Label.qmkd", "application/x-quillmark-design", nullptr},
                          Case{"Label.qmkdz", "application/x-quillmark-design-archive", "application/gzip"},
                          Case{"Card.qmkt", "application/x-quillmark-template", nullptr},
                          Case{"Card.qmktz", "application/x-quillmark-template-archive", "application/gzip"}}) {
        // MatchExtension judges by name alone, so none of these files has to exist.
        const QMimeType type = db.mimeTypeForFile(QString::fromLatin1(c.name), QMimeDatabase::MatchExtension);
        EXPECT_EQ(type.name(), QString::fromLatin1(c.type)) << c.name;
        if (c.parent) {
            EXPECT_TRUE(type.inherits(QString::fromLatin1(c.parent))) << c.name;
        }
    }
    // A design package on disk is still a folder to a file manager.
    QTemporaryDir files;
    ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("Label.qmkd")));
    // The default mode looks at the disk too: the same name that gave the design type above now
    // gives inode/directory, because a real folder stands there.
    EXPECT_EQ(db.mimeTypeForFile(files.filePath(QStringLiteral("Label.qmkd"))).name(), QStringLiteral("inode/directory"));
}
