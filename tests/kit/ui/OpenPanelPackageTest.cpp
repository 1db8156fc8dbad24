#include "kit/ui/OpenPanel.h"
#include "support/TestEnv.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileSystemModel>
#include <QMouseEvent>
#include <QTemporaryDir>

using namespace kit;

namespace {

struct PackageFolder {
    PackageFolder()
    {
        OpenPanel::setPackageExtensions({QStringLiteral("qmkd"), QStringLiteral(".QMKT")});
        EXPECT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Disc.qmkd/data.xml")), "<x/>"));
        EXPECT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Card.qmkt/data.xml")), "<x/>"));
        EXPECT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Plain")));
        EXPECT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Plain/Inner.qmkd/data.xml")), "<x/>"));
    }
    ~PackageFolder() { OpenPanel::setPackageExtensions({}); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST(OpenPanelPackages, PackageExtensionsMakeFoldersFiles)
{
    PackageFolder f;
    EXPECT_EQ(OpenPanel::packageExtensions(), QStringList({QStringLiteral("qmkd"), QStringLiteral("qmkt")}));
    struct Case { const char* name; bool package; };
    for (const Case& c : {Case{"Disc.qmkd", true}, Case{"Card.qmkt", true}, Case{"Plain", false},
                          Case{"Disc.qmkd/data.xml", false}, Case{"Missing.qmkd", false}})
        EXPECT_EQ(OpenPanel::isFilePackage(f.path(c.name)), c.package) << c.name;
}

TEST(OpenPanelPackages, OpenChoosesASelectedPackage)
{
    PackageFolder f;
    QWidget window;
    window.show();
    OpenPanel panel;
    std::optional<int> code;
    ASSERT_TRUE(panel.beginSheetForDirectory(f.dir.path(), QString(),
                                             {QStringLiteral("qmkd"), QStringLiteral("qmkdz")}, &window,
                                             [&code](int c) { code = c; }));
    panel.selectFile(f.path("Disc.qmkd"));
    panel.accept();
    EXPECT_EQ(code, NSOKButton);
    EXPECT_EQ(panel.filename(), f.path("Disc.qmkd"));
}

TEST(OpenPanelPackages, PackageOfAnotherTypeIsNotChosen)
{
    PackageFolder f;
    QWidget window;
    window.show();
    OpenPanel panel;
    std::optional<int> code;
    ASSERT_TRUE(panel.beginSheetForDirectory(f.dir.path(), QString(), {QStringLiteral("qmkd")}, &window,
                                             [&code](int c) { code = c; }));
    panel.selectFile(f.path("Card.qmkt"));
    panel.accept();
    EXPECT_FALSE(code.has_value());
    Sheet::endSheet(&panel, NSCancelButton);
}

TEST(OpenPanelPackages, OrdinaryFolderIsEnteredNotChosen)
{
    PackageFolder f;
    QWidget window;
    window.show();
    OpenPanel panel;
    std::optional<int> code;
    ASSERT_TRUE(panel.beginSheetForDirectory(f.dir.path(), QString(), {QStringLiteral("qmkd")}, &window,
                                             [&code](int c) { code = c; }));
    panel.selectFile(f.path("Plain"));
    panel.accept();
    EXPECT_FALSE(code.has_value());
    EXPECT_EQ(panel.directoryPath(), f.path("Plain"));
    Sheet::endSheet(&panel, NSCancelButton);
}

TEST(OpenPanelPackages, EnteringAPackageSelectsItInstead)
{
    PackageFolder f;
    OpenPanel panel;
    panel.setDirectoryPath(f.dir.path());
    emit panel.directoryEntered(f.path("Disc.qmkd"));
    EXPECT_EQ(panel.directoryPath(), QDir(f.dir.path()).absolutePath());
    EXPECT_EQ(panel.selectedFiles(), QStringList({f.path("Disc.qmkd")}));
}

TEST(OpenPanelPackages, PackagesCanBeBrowsedAsFolders)
{
    PackageFolder f;
    QWidget window;
    window.show();
    OpenPanel panel;
    panel.setTreatsFilePackagesAsDirectories(true);
    std::optional<int> code;
    ASSERT_TRUE(panel.beginSheetForDirectory(f.dir.path(), QString(), {QStringLiteral("qmkd")}, &window,
                                             [&code](int c) { code = c; }));
    panel.selectFile(f.path("Disc.qmkd"));
    panel.accept();
    EXPECT_FALSE(code.has_value());
    EXPECT_EQ(panel.directoryPath(), f.path("Disc.qmkd"));
    Sheet::endSheet(&panel, NSCancelButton);
}

TEST(OpenPanelPackages, FoldersOnlyPanelDoesNotTakePackages)
{
    PackageFolder f;
    QWidget window;
    window.show();
    OpenPanel panel;
    panel.setCanChooseFiles(false);
    panel.setCanChooseDirectories(true);
    std::optional<int> code;
    ASSERT_TRUE(panel.beginSheetForDirectory(f.dir.path(), QString(), {}, &window, [&code](int c) { code = c; }));
    panel.selectFile(f.path("Disc.qmkd"));
    panel.accept();
    // Accepted as a folder pick, but a package is no folder: nothing chosen.
    EXPECT_TRUE(panel.filenames().isEmpty());
    Sheet::endSheet(&panel, NSCancelButton);
}
