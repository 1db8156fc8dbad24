/*
 * Tests how the open panel treats folders whose extension marks them as file packages: chosen like
 * files, or entered like folders. PackageFolder builds a temporary tree, registers the extensions
 * and runs a panel as a sheet, handing back the sheet's code once there is one. An empty code
 * therefore means that Open left the sheet up, and such tests end the sheet themselves.
 */
#include "kit/ui/OpenPanel.h"
#include "support/TestEnv.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileSystemModel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

using namespace kit;

namespace {

// Owns the tree and the parent window. The tests declare it before their panel, so the panel is
// destroyed first.
struct PackageFolder {
    PackageFolder()
    {
        // One extension is given with a dot and in capitals, to check that the list is normalised:
        // ".QMKT" is read back as "qmkt".
        OpenPanel::setPackageExtensions({QStringLiteral("qmkd"), QStringLiteral(".QMKT")});
        EXPECT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Disc.qmkd/data.xml")), "<x/>"));
        EXPECT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Card.qmkt/data.xml")), "<x/>"));
        EXPECT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Plain")));
        EXPECT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("Plain/Inner.qmkd/data.xml")), "<x/>"));
    }
    // The extension list is static, so it is emptied again for the tests that follow.
    ~PackageFolder() { OpenPanel::setPackageExtensions({}); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Runs the panel as a sheet on the folder for `types`, selects `name` and
    // presses Open. The answer holds the sheet's code once it has ended.
    std::shared_ptr<std::optional<int>> open(OpenPanel& panel, const QStringList& types, const char* name)
    {
        window.show();
        // Shared with the callback, because the sheet may end long after this method has returned,
        // as when a test calls endSheet.
        auto code = std::make_shared<std::optional<int>>();
        EXPECT_TRUE(panel.beginSheetForDirectory(dir.path(), QString(), types, &window, [code](int c) { *code = c; }));
        panel.selectFile(path(name));
        panel.accept();
        return code;
    }

    QTemporaryDir dir;
    QWidget window;
};

} // namespace

TEST(OpenPanelPackages, PackageExtensionsMakeFoldersFiles)
{
    PackageFolder f;
    EXPECT_EQ(OpenPanel::packageExtensions(), QStringList({QStringLiteral("qmkd"), QStringLiteral("qmkt")}));
    struct Case { const char* name; bool package; };
    // The extension alone is not enough: a plain file inside a package and a missing path with the
    // right extension are both no package.
    for (const Case& c : {Case{"Disc.qmkd", true}, Case{"Card.qmkt", true}, Case{"Plain", false},
                          Case{"Disc.qmkd/data.xml", false}, Case{"Missing.qmkd", false}})
        EXPECT_EQ(OpenPanel::isFilePackage(f.path(c.name)), c.package) << c.name;
}

TEST(OpenPanelPackages, OpenChoosesASelectedPackage)
{
    PackageFolder f;
    OpenPanel panel;
    const auto code = f.open(panel, {QStringLiteral("qmkd"), QStringLiteral("qmkdz")}, "Disc.qmkd");
    EXPECT_EQ(*code, NSOKButton);
    EXPECT_EQ(panel.filename(), f.path("Disc.qmkd"));
}

TEST(OpenPanelPackages, PackageOfAnotherTypeIsNotChosen)
{
    PackageFolder f;
    OpenPanel panel;
    const auto code = f.open(panel, {QStringLiteral("qmkd")}, "Card.qmkt");
    // "qmkt" is a package extension but not among the allowed types, so Open does not end the
    // sheet.
    EXPECT_FALSE(code->has_value());
    Sheet::endSheet(&panel, NSCancelButton);
}

TEST(OpenPanelPackages, OrdinaryFolderIsEnteredNotChosen)
{
    PackageFolder f;
    OpenPanel panel;
    const auto code = f.open(panel, {QStringLiteral("qmkd")}, "Plain");
    EXPECT_FALSE(code->has_value());
    // Open moved the panel into the folder instead of returning it.
    EXPECT_EQ(panel.directoryPath(), f.path("Plain"));
    Sheet::endSheet(&panel, NSCancelButton);
}

TEST(OpenPanelPackages, EnteringAPackageSelectsItInstead)
{
    PackageFolder f;
    OpenPanel panel;
    panel.setDirectoryPath(f.dir.path());
    // Stands in for the user entering the package in the file list. The panel must return to the
    // parent folder and leave the package selected.
    emit panel.directoryEntered(f.path("Disc.qmkd"));
    EXPECT_EQ(panel.directoryPath(), QDir(f.dir.path()).absolutePath());
    EXPECT_EQ(panel.selectedFiles(), QStringList({f.path("Disc.qmkd")}));
}

TEST(OpenPanelPackages, PackagesCanBeBrowsedAsFolders)
{
    PackageFolder f;
    OpenPanel panel;
    panel.setTreatsFilePackagesAsDirectories(true);
    // With packages treated as directories, the same selection and types that were chosen in
    // OpenChoosesASelectedPackage now only enter the folder.
    const auto code = f.open(panel, {QStringLiteral("qmkd")}, "Disc.qmkd");
    EXPECT_FALSE(code->has_value());
    EXPECT_EQ(panel.directoryPath(), f.path("Disc.qmkd"));
    Sheet::endSheet(&panel, NSCancelButton);
}

TEST(OpenPanelPackages, FoldersOnlyPanelDoesNotTakePackages)
{
    PackageFolder f;
    OpenPanel panel;
    panel.setCanChooseFiles(false);
    panel.setCanChooseDirectories(true);
    f.open(panel, {}, "Disc.qmkd");
    // Accepted as a folder pick, but a package is no folder: nothing chosen.
    EXPECT_TRUE(panel.filenames().isEmpty());
    Sheet::endSheet(&panel, NSCancelButton);
}
