// Promised files: written only when the destination asks, into a fresh
// private folder, and offered as text/uri-list.
#include "kit/foundation/Paths.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/PromisedFiles.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace kit;

TEST(PromisedFilesTest, WritesLazilyIntoAFreshFolderAndOffersUris)
{
    qmtest::TempTree tree;
    tree.activate();
    int calls = 0;
    QString seenFolder;
    auto pb = Pasteboard::pasteboardWithUniqueName();
    // Declaring only registers the writer, so calls is still 0 afterwards; once the URLs have been
    // read it has run exactly once.
    ASSERT_TRUE(declarePromisedFiles(*pb, {"qmktz"}, [&](const QString& folder) {
        ++calls;
        seenFolder = folder;
        // Of the three names returned below, only this one is both inside the folder and on disk,
        // so a single URL comes out.
        qmtest::writeFile(folder + "/Beach.qmktz", "bytes");
        // A name that escapes the folder, and one never written, are dropped.
        return QStringList{"Beach.qmktz", "../evil", "Missing.qmktz"};
    }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pb->propertyListForType(NSFilesPromisePboardType).toStringList(), QStringList{"qmktz"});

    std::unique_ptr<QMimeData> mime(pb->createMimeData());
    ASSERT_TRUE(mime->hasUrls());
    const QList<QUrl> urls = mime->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(calls, 1);
    const QString path = urls.first().toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), "Beach.qmktz");
    EXPECT_EQ(QFileInfo(path).absolutePath(), seenFolder);
    EXPECT_TRUE(Paths::isUnder(seenFolder, Paths::temporaryFolder()));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(seenFolder).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 lets the owner alone
    // list, enter or change the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(qmtest::readFile(path), "bytes");
    // Asked again, the files are not written twice.
    EXPECT_EQ(pb->propertyListForType(NSFilenamesPboardType).toStringList(), QStringList{path});
    EXPECT_EQ(calls, 1);
}

TEST(PromisedFilesTest, FreshFoldersDiffer)
{
    qmtest::TempTree tree;
    tree.activate();
    const QString a = makePromisedFilesFolder();
    const QString b = makePromisedFilesFolder();
    // An empty a would also differ from a valid b, so the inequality alone could pass after a
    // failed call.
    ASSERT_FALSE(a.isEmpty());
    // With a shared folder, files of the same name from two promises would overwrite each other.
    EXPECT_NE(a, b);
}
