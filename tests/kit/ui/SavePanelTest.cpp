/*
 * Drives the save and open panels as sheets on a shown window and checks the code, the path and
 * the files on disk that result. A sheet test begins the panel with a callback that fills an
 * optional code, types a name or selects a file, then accepts or rejects and reads the answer from
 * the panel. The optional stays empty until the callback runs, so it also tells whether the sheet
 * has ended.
 */
#include "kit/ui/OpenPanel.h"
#include "kit/ui/SavePanel.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace kit;

namespace {
// The name field is found by its object name, so renaming it in the panel breaks the tests here. A
// failed ASSERT leaves only this helper; the calling test runs on with the name untyped.
void typeName(SavePanel& panel, const QString& name)
{
    auto* edit = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}
}

TEST(SavePanel, RequiredExtensionRules)
{
    struct Case { QString path; QString type; bool allowOther; QString expected; };
    // An extension matches in any letter case, and tiff passes for tif as jpeg does for jpg; any
    // other one is kept and the required type added after it, as in photo.jpeg.tif. A trailing dot
    // is reused, so "name." gives name.pdf. An empty type or an empty path leaves the path as it
    // is.
    const std::vector<Case> cases = {
        {"/d/name", "qmkdz", false, "/d/name.qmkdz"},
        {"/d/name.qmkdz", "qmkdz", false, "/d/name.qmkdz"},
        {"/d/name.QMKDZ", "qmkdz", false, "/d/name.QMKDZ"},
        {"/d/name.txt", "qmkdz", false, "/d/name.txt.qmkdz"},
        {"/d/name.txt", "qmkdz", true, "/d/name.txt"},
        {"/d/name.", "pdf", false, "/d/name.pdf"},
        {"/d/photo.tiff", "tif", false, "/d/photo.tiff"},
        {"/d/photo.TIF", "tif", false, "/d/photo.TIF"},
        {"/d/photo.jpeg", "jpg", false, "/d/photo.jpeg"},
        {"/d/photo.jpeg", "tif", false, "/d/photo.jpeg.tif"},
        {"/d/photo.tiff", "pdf", false, "/d/photo.tiff.pdf"},
        {"/d/name", "", false, "/d/name"},
        {"", "pdf", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SavePanel::pathWithRequiredExtension(c.path, c.type, c.allowOther), c.expected)
            << c.path.toStdString();
}

TEST(SavePanel, SheetAppendsTheRequiredExtension)
{
    QTemporaryDir dir;
    QWidget window;
    window.show();
    SavePanel panel;
    panel.setRequiredFileType(QStringLiteral("qmkdz"));
    std::optional<int> code;
    ASSERT_TRUE(panel.beginSheetForDirectory(dir.path(), QStringLiteral("Untitled"), &window,
                                             [&code](int c) { code = c; }));
    EXPECT_EQ(panel.directoryPath(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(panel.nameFieldStringValue(), QStringLiteral("Untitled"));
    typeName(panel, QStringLiteral("My Design"));
    panel.accept();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, NSOKButton);
    EXPECT_EQ(panel.filename(), QDir(dir.path()).absoluteFilePath(QStringLiteral("My Design.qmkdz")));

    // Emptied so that the code from the accepted run can't pass for the cancelled one. Cancelling
    // must also clear the filename left by that run.
    code.reset();
    ASSERT_TRUE(panel.beginSheet(&window, [&code](int c) { code = c; }));
    panel.reject();
    EXPECT_EQ(code, NSCancelButton);
    EXPECT_TRUE(panel.filename().isEmpty());
}

TEST(SavePanel, OverwriteQuestionIsAboutTheRealFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("exists.qmkdz")), "old"));
    QWidget window;
    window.show();
    SavePanel panel;
    panel.setRequiredFileType(QStringLiteral("qmkdz"));
    std::optional<int> code;
    ASSERT_TRUE(panel.beginSheetForDirectory(dir.path(), QString(), &window, [&code](int c) { code = c; }));
    typeName(panel, QStringLiteral("exists"));
    bool asked = false;
    // accept() blocks in the question's own event loop, so the answer has to be queued first; the
    // zero timer fires inside that loop and finds the box as the active modal widget. The typed
    // "exists" has no extension, so the question comes only if the check uses the completed name,
    // exists.qmkdz.
    QTimer::singleShot(0, [&asked] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = true;
            box->done(QMessageBox::No);
        }
    });
    panel.accept();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(code.has_value());   // declined: the panel stays
    EXPECT_TRUE(panel.isVisible());
    Sheet::endSheet(&panel, 0);
    EXPECT_EQ(qmtest::readFile(dir.filePath(QStringLiteral("exists.qmkdz"))), QByteArray("old"));
}

TEST(SavePanel, AccessoryStaysItsOwners)
{
    QLabel accessory(QStringLiteral("Format"));
    {
        SavePanel panel;
        panel.setAccessoryView(&accessory);
        EXPECT_EQ(accessory.parentWidget(), &panel);
        EXPECT_EQ(panel.accessoryView(), &accessory);
    }
    // The label lives on the stack and outlives the panel, so the panel must let go of it before
    // its own end; Qt deletes the children a widget still has.
    EXPECT_EQ(accessory.parentWidget(), nullptr);
}

TEST(OpenPanel, ChoosesExistingFilesOfTheAllowedTypes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(qmtest::writeFile(dir.filePath(QStringLiteral("a.qmkd")), "x"));
    QWidget window;
    window.show();
    OpenPanel panel;
    std::optional<int> code;
    ASSERT_TRUE(panel.beginSheetForDirectory(dir.path(), QString(), {QStringLiteral("qmkd"), QStringLiteral("qmkt")},
                                             &window, [&code](int c) { code = c; }));
    EXPECT_EQ(panel.nameFilters().join(QLatin1Char(';')), QStringLiteral("*.qmkd *.qmkt"));
    panel.selectFile(dir.filePath(QStringLiteral("a.qmkd")));
    panel.accept();
    EXPECT_EQ(code, NSOKButton);
    EXPECT_EQ(panel.filenames(), QStringList({dir.filePath(QStringLiteral("a.qmkd"))}));
}
