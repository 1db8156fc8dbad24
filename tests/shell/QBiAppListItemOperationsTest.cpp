// Moving, duplicating and exporting library items with their files.
#include "LibraryFixture.h"
#include "support/WrittenBehind.h"
#include "support/PendingSaves.h"

#include "kit/foundation/Archive.h"

namespace {

// The names come in the order listAllDocuments() gives, so comparing two results catches a changed
// order as well as a changed name. name() carries the whole folder path, as in "Trips/2007/Sea".
QStringList designNames(QBiAppListController* list)
{
    QStringList names;
    for (const QBiAppDocumentPtr& d : list->listAllDocuments())
        names.append(d->name());
    return names;
}

// The change count goes up first, so the save has a change to write. The ASSERT_TRUE leaves just
// this helper: after a failed save the calling test records the failure but runs on.
void save(const std::shared_ptr<QBDesignDocument>& d)
{
    d->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*d));
}

} // namespace

TEST_F(LibraryTest, FolderIntoAnotherAndBackRestoresEveryName)
{
    auto archive = folder(QStringLiteral("Archive"));
    auto trips = folder(QStringLiteral("Trips"));
    auto y2007 = folder(QStringLiteral("2007"), trips);
    auto summer = design(QStringLiteral("Trips/Summer"));
    auto sea = design(QStringLiteral("Trips/2007/Sea"));
    save(summer);
    save(sea);
    // Taken with Archive ahead of Trips at the top level, which is the order the second move has
    // to bring back.
    const QStringList before = designNames(list);

    // Just the folder is passed. The designs in it, and those one level deeper, have to follow
    // with their names and their packages on disk.
    ASSERT_TRUE(list->moveItems({trips}, archive, 0));
    EXPECT_EQ(summer->name(), QStringLiteral("Archive/Trips/Summer"));
    EXPECT_EQ(sea->name(), QStringLiteral("Archive/Trips/2007/Sea"));
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Archive/Trips/2007/Sea.qmkd"))).isDir());
    EXPECT_FALSE(exists(folderDir(QStringLiteral("Trips"))));
    EXPECT_EQ(list->parentOfItem(trips), archive);
    // This key belongs to removal, so a folder that was moved must not carry it.
    EXPECT_TRUE(trips->objectForKey(QBiAppListController::kFolderPathBeforeRemoving).isNull());

    // A null parent stands for the top level. By now that level holds Archive alone, so 9999 lies
    // far past its end; the move must still succeed and put Trips last.
    ASSERT_TRUE(list->moveItems({trips}, nullptr, 9999));
    EXPECT_EQ(designNames(list), before);
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Trips/Summer.qmkd"))).isDir());
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Trips/2007/Sea.qmkd"))).isDir());
}

TEST_F(LibraryTest, DesignMovesIntoAFolderWithItsPackage)
{
    auto trips = folder(QStringLiteral("Trips"));
    // With First already in the folder, the check of front() below can tell a drop at index 0 from
    // one at the end.
    design(QStringLiteral("Trips/First"));
    auto top = design(QStringLiteral("Top"));
    save(top);
    // The flag is put in a known state before the move, so a true value at the end can come just
    // from the move.
    top->setBeingDeleted(false);
    ASSERT_TRUE(list->moveItems({top}, trips, 0));
    EXPECT_EQ(top->name(), QStringLiteral("Trips/Top"));
    EXPECT_EQ(trips->folderDocs().front(), QBiAppItem(top));
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Trips/Top.qmkd"))).isDir());
    EXPECT_FALSE(exists(at(QStringLiteral("Top.qmkd"))));
    // A move is no deletion.
    EXPECT_FALSE(top->beingDeleted());
}

TEST_F(LibraryTest, SameParentReorderTouchesNoDisk)
{
    // Drop positions inside one folder of three designs: (dragged, index) to
    // the order that results.
    struct Case {
        int dragged;
        int index;
        QStringList order;
    };
    // The index is a gap in the list as it was before the drag. With A, B, C, dragging 0 to gap 2
    // (before C) takes A out and gives B, A, C, while gap 1 lies right behind A and changes
    // nothing.
    const Case cases[] = {
        {0, 1, {"A", "B", "C"}},
        {0, 2, {"B", "A", "C"}},
        {0, 3, {"B", "C", "A"}},
        {2, 0, {"C", "A", "B"}},
        {1, 1, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        // A failure shows both numbers as one: 20 is design 2 dropped at 0, and 3 is design 0
        // dropped at 3.
        SCOPED_TRACE(c.dragged * 10 + c.index);
        // The fixture is restarted by hand so that every case begins with a fresh library. Tearing
        // down before setting up keeps the pairs balanced with the calls gtest makes around the
        // test body.
        TearDown();
        SetUp();
        auto trips = folder(QStringLiteral("Trips"));
        std::vector<std::shared_ptr<QBDesignDocument>> ds;
        for (const char* n : {"A", "B", "C"}) {
            ds.push_back(design(QStringLiteral("Trips/") + QLatin1String(n)));
            save(ds.back());
        }
        const QStringList tree = qmtest::treeOf(base());
        // Adding, removing or renaming an entry changes a directory's modification time. The stamp
        // thus shows a package that was moved away and back, which the tree listing alone would
        // miss.
        const auto stamp = QFileInfo(folderDir(QStringLiteral("Trips"))).lastModified();
        ASSERT_TRUE(list->moveItems({ds[size_t(c.dragged)]}, trips, c.index));
        QStringList order;
        for (const QBiAppItem& item : trips->folderDocs())
            order.append(item.ownName());
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(qmtest::treeOf(base()), tree);
        EXPECT_EQ(QFileInfo(folderDir(QStringLiteral("Trips"))).lastModified(), stamp);
        // ds keeps the order of creation, so ds[0] is A wherever the drag put it.
        EXPECT_EQ(ds[0]->name(), QStringLiteral("Trips/A"));
    }
}

// A and Trips are moved together and Trips cannot go. The top level is Archive, A, Trips, B, with
// items on both sides of the moved ones, so a rollback that puts things back at the wrong index
// changes the order.
TEST_F(LibraryTest, FailingDirectoryMoveRollsBack)
{
    MainWindowForAlerts main;
    auto archive = folder(QStringLiteral("Archive"));
    auto a = design(QStringLiteral("A"));
    auto trips = folder(QStringLiteral("Trips"));
    auto b = design(QStringLiteral("B"));
    auto summer = design(QStringLiteral("Trips/Summer"));
    save(summer);
    save(a);
    // Something not in the library already holds the destination.
    ASSERT_TRUE(QDir().mkpath(folderDir(QStringLiteral("Archive/Trips"))));
    // The listing is taken after the blocking directory is made, so that directory has to survive
    // the rollback too.
    const QStringList tree = qmtest::treeOf(base());

    // The item that can move stands before the one that cannot, so the failure of Trips must also
    // leave A in its old place.
    EXPECT_FALSE(list->moveItems({a, trips}, archive, 0));
    // Tree and disk as before; the alert names the item.
    EXPECT_EQ(list->orderedDocuments(), (QBiAppItemList{archive, a, trips, b}));
    EXPECT_TRUE(archive->folderDocs().empty());
    EXPECT_EQ(a->name(), QStringLiteral("A"));
    EXPECT_EQ(summer->name(), QStringLiteral("Trips/Summer"));
    EXPECT_EQ(qmtest::treeOf(base()), tree);
    // The text is a format with "%@" in it. Filled with "Trips" it must name the item that failed,
    // not A, which comes first in the list.
    EXPECT_EQ(main.sheetText(), QBLocalizedString(QStringLiteral("DesignNameChangeFailed")).replace(
                                    QLatin1String("%@"), QStringLiteral("Trips")));
    main.dismiss();
    // A later save removes nothing of them.
    test::listSavedToDisk(*controller);
    EXPECT_TRUE(exists(at(QStringLiteral("A.qmkd"))));
    EXPECT_TRUE(exists(folderDir(QStringLiteral("Trips/Summer.qmkd"))));
}

TEST_F(LibraryTest, DuplicateTwiceNumbersTheCopies)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto inner = folder(QStringLiteral("2007"), trips);
    // The inner folder is opened so that there is an open state to copy; the check of
    // copiedInner->isOpen() depends on it.
    list->expandFolder(inner);
    auto summer = design(QStringLiteral("Trips/Summer"));
    auto sea = design(QStringLiteral("Trips/2007/Sea"));
    save(summer);
    save(sea);
    // This package exists on disk but is not added to the library here.
    makePackage(QStringLiteral("My Folders/Trips/Stray"));

    auto first = list->duplicateFolder(trips);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->folderName(), QStringLiteral("Trips copy"));
    auto second = list->duplicateFolder(trips);
    ASSERT_TRUE(second);
    // The first copy has no number and the second gets 1: "Trips copy", then "Trips copy1".
    EXPECT_EQ(second->folderName(), QStringLiteral("Trips copy1"));
    EXPECT_EQ(list->parentOfItem(first), nullptr);

    const QStringList names = designNames(list);
    EXPECT_TRUE(names.contains(QStringLiteral("Trips copy/Summer")));
    EXPECT_TRUE(names.contains(QStringLiteral("Trips copy/2007/Sea")));
    // Loading takes in what the copied directories hold.
    EXPECT_TRUE(names.contains(QStringLiteral("Trips copy1/Stray")));
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Trips copy1/2007/Sea.qmkd/data.xml"))).isFile());
    // The search runs in the first copy's own entries, so it cannot find the original "2007"
    // folder.
    const QBiAppFolderPtr copiedInner = QBiAppListController::findSubFolderNamed(QStringLiteral("2007"),
                                                                                  first->folderDocs());
    ASSERT_TRUE(copiedInner);
    EXPECT_TRUE(copiedInner->isOpen());
    // Not in the tree: nothing.
    list->removeItem(second, true);
    EXPECT_EQ(list->duplicateFolder(second), nullptr);
}

TEST_F(LibraryTest, ExportTwiceNumbersTheDirectoriesWithArchiveMembers)
{
    auto trips = folder(QStringLiteral("Trips"));
    folder(QStringLiteral("Inner"), trips);
    auto summer = design(QStringLiteral("Trips/Summer"));
    // Deep is not saved by this test, yet an archive of it is expected in the listing below.
    design(QStringLiteral("Trips/Inner/Deep"));
    save(summer);
    // The ".." puts the export beside the library folder, so its files do not mix with the
    // library's.
    const QString out = at(QStringLiteral("../export"));
    ASSERT_TRUE(QDir().mkpath(out));

    EXPECT_EQ(list->exportFolder(trips, out), std::optional<QString>(QStringLiteral("Trips")));
    EXPECT_EQ(list->exportFolder(trips, out), std::optional<QString>(QStringLiteral("Trips1")));
    EXPECT_EQ(list->exportingFolderName(), QString());
    // The designs' archives are written behind.
    ASSERT_TRUE(test::finishFileWrites());
    // The number goes to the outermost directory alone: Inner and the archives keep their names
    // inside Trips1.
    EXPECT_EQ(qmtest::treeOf(out),
              (QStringList{"Trips/", "Trips/Inner/", "Trips/Inner/Deep.qmkdz", "Trips/Summer.qmkdz", "Trips1/",
                           "Trips1/Inner/", "Trips1/Inner/Deep.qmkdz", "Trips1/Summer.qmkdz"}));
    const auto members = kit::Archive::list(out + QStringLiteral("/Trips/Summer.qmkdz"));
    ASSERT_TRUE(members);
    QStringList paths;
    for (const auto& m : *members)
        paths.append(m.path);
    EXPECT_TRUE(paths.contains(QStringLiteral("./design/data.xml")));
    for (const QString& p : paths)
        EXPECT_TRUE(p.startsWith(QStringLiteral("./design"))) << p.toStdString();
}

TEST_F(LibraryTest, OneExportAtATime)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto other = folder(QStringLiteral("Other"));
    design(QStringLiteral("Trips/Summer"));
    const QString out = at(QStringLiteral("../export"));
    ASSERT_TRUE(QDir().mkpath(out));
    std::optional<QString> nested;
    QBiAppListController::setDesignArchiveWriter([&](const QBiAppDocumentPtr&, const QString& path) {
        nested = list->exportFolder(other, out);
        return qmtest::writeFile(path, "z");
    });
    EXPECT_EQ(list->exportFolder(trips, out), std::optional<QString>(QStringLiteral("Trips")));
    // The writer is set on the class, not on this controller, so it would outlast the test, and it
    // refers to the test's local variables. An empty function takes it out.
    QBiAppListController::setDesignArchiveWriter({});
    EXPECT_EQ(nested, std::optional<QString>(QStringLiteral("Trips")));
    EXPECT_FALSE(exists(out + QStringLiteral("/Other")));
}

TEST_F(LibraryTest, FailedExportAnswersNothing)
{
    auto trips = folder(QStringLiteral("Trips"));
    design(QStringLiteral("Trips/Summer"));
    const QString out = at(QStringLiteral("../export"));
    ASSERT_TRUE(QDir().mkpath(out));
    QBiAppListController::setDesignArchiveWriter([](const QBiAppDocumentPtr&, const QString&) { return false; });
    EXPECT_EQ(list->exportFolder(trips, out), std::nullopt);
    QBiAppListController::setDesignArchiveWriter({});
    // The name must be cleared after a failure as well, since it would otherwise go on reporting
    // an export that has ended.
    EXPECT_EQ(list->exportingFolderName(), QString());
}
