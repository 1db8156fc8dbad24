// The library on disk: the list file, loading with recovery, saving with
// removals kept for Undo, and failed saves.
#include "LibraryFixture.h"
#include "support/WrittenBehind.h"
#include "support/PendingSaves.h"

#include "kit/foundation/FileFaults.h"
#include "kit/foundation/FileManager.h"

#include <QRegularExpression>

namespace {

// The shape of a folder in the saved list: a map with name, open state and contents. A design is a
// plain string with its own name, and the contents can hold further maps for nested folders.
QVariantMap folderEntry(const QString& name, bool open, const QVariantList& docs)
{
    return {{QStringLiteral("NAME_KEY"), name}, {QStringLiteral("OPEN_KEY"), open}, {QStringLiteral("DOCS_KEY"), docs}};
}

// Three characters as written here. Decomposed, each accented letter becomes a base letter plus a
// combining mark, giving five, so the two forms differ in a plain string comparison.
const QString kEte = QString::fromUtf8("\u00c9t\u00e9"); // composed
QString kAccentName()
{
    return QString::fromUtf8("Caf\u00e9");
}

} // namespace

TEST_F(LibraryTest, FirstStartMakesTheBaseFolderAndAnEmptyList)
{
    // Takes away the base folder the fixture starts with, so that loading has to make it.
    ASSERT_TRUE(kit::FileManager::defaultManager().removeFileAtPath(base()));
    EXPECT_FALSE(exists(base()));
    controller->loadDocumentList();
    EXPECT_TRUE(QFileInfo(base()).isDir());
    EXPECT_TRUE(list->orderedDocuments().empty());
    // Only the base is made at the start; the directory for folders isn't there yet.
    EXPECT_FALSE(exists(at(QStringLiteral("My Folders"))));
}

TEST_F(LibraryTest, NestedAccentedOpenFoldersRoundTrip)
{
    auto trips = folder(QStringLiteral("Trips"));
    // Added to Trips before Beach, which is why it also comes first in the expected contents.
    auto ete = folder(kEte, trips);
    folder(QStringLiteral("Closed"));
    design(QStringLiteral("Top"));
    design(QStringLiteral("Trips/Beach"));
    design(QStringLiteral("Trips/") + kEte + QStringLiteral("/") + kAccentName());
    // Opening the two folders is what makes their open state true in the list; Closed is left
    // alone and gives the false case.
    list->expandFolder(trips);
    list->expandFolder(ete);
    test::listSavedToDisk(*controller);

    // Names go into the list in decomposed form, although they were given composed.
    const QString eteD = kEte.normalized(QString::NormalizationForm_D);
    const QVariantList expected = {
        folderEntry(QStringLiteral("Trips"), true,
                    {folderEntry(eteD, true, {kAccentName().normalized(QString::NormalizationForm_D)}),
                     QStringLiteral("Beach")}),
        folderEntry(QStringLiteral("Closed"), false, {}),
        QStringLiteral("Top"),
    };
    EXPECT_EQ(savedList(), expected);

    restart();
    controller->loadDocumentList();
    // Saving what was loaded has to give the same list, so nesting, order, open state and spelling
    // all survive the round trip.
    EXPECT_EQ(list->listDocsForSaving(), expected);
    // No recovery message means that every item came from the list and none from searching the
    // disk.
    EXPECT_TRUE(logLines.filter(QStringLiteral("Recovering")).isEmpty());
    EXPECT_EQ(controller->untitledStartingCount(), 3);
}

TEST_F(LibraryTest, ListFileFallsBackToTheOldName)
{
    // Only the old file name is written here, with no docsfolders.plist beside it, so loading has
    // to fall back.
    ASSERT_TRUE(kit::PropertyList::writeFile(at(QStringLiteral("doclist.plist")), QVariantList{QStringLiteral("Old")}));
    controller->loadDocumentList();
    ASSERT_EQ(list->orderedDocuments().size(), 1u);
    EXPECT_EQ(list->orderedDocuments().front().ownName(), QStringLiteral("Old"));
}

TEST_F(LibraryTest, HostileEntriesCreateNothingOutsideTheBase)
{
    const QString parent = QFileInfo(base()).path();
    // The negative lookahead drops paths starting with "quillmark", so the library's own files
    // don't count and only changes beside it would show.
    const QStringList before = qmtest::treeOf(parent).filter(QRegularExpression(QStringLiteral("^(?!quillmark)")));
    // An entry must be a single plain name. Separators, a leading dot, a folder name with the
    // package suffix and values of the wrong type are refused, and a refused folder takes its
    // contents with it: neither "In" appears.
    const QVariantList entries = {
        QStringLiteral("../x"),
        QStringLiteral("a/b"),
        QStringLiteral(".hidden"),
        42,
        QVariantList{QStringLiteral("nested")},
        folderEntry(QStringLiteral("X.qmkd"), false, {QStringLiteral("In")}),
        folderEntry(QStringLiteral("../evil"), true, {QStringLiteral("In")}),
        folderEntry(QStringLiteral("a/b"), true, {}),
        QVariantMap{{QStringLiteral("NAME_KEY"), 7}},
        folderEntry(QStringLiteral("Good"), false, {QStringLiteral("../../escape"), QStringLiteral("Fine")}),
    };
    ASSERT_TRUE(kit::PropertyList::writeFile(at(QStringLiteral("docsfolders.plist")), entries));
    controller->loadDocumentList();

    QStringList shown;
    for (const QBiAppDocumentPtr& d : list->listAllDocuments())
        shown.append(d->name());
    EXPECT_EQ(shown, QStringList{QStringLiteral("Good/Fine")});
    ASSERT_EQ(list->orderedDocuments().size(), 1u);
    EXPECT_EQ(list->orderedDocuments().front().ownName(), QStringLiteral("Good"));
    EXPECT_EQ(qmtest::treeOf(parent).filter(QRegularExpression(QStringLiteral("^(?!quillmark)"))), before);
    // Directories are made only for accepted folders; a refused one leaves nothing here.
    EXPECT_EQ(qmtest::treeOf(at(QStringLiteral("My Folders"))), QStringList{QStringLiteral("Good/")});
}

TEST_F(LibraryTest, RecoveryWithoutAListBringsEverythingBack)
{
    makePackage(QStringLiteral("Summer"));
    // Differs from the package above only in case. Both can exist on disk, but the library doesn't
    // let two designs at one level have names that close.
    makePackage(QStringLiteral("summer"));
    makePackage(QStringLiteral("Factory"));
    makePackage(QStringLiteral("TEMPLATE MODE"));
    makePackage(QStringLiteral("My Folders/Trips/Beach"));
    makePackage(QStringLiteral("My Folders/Trips/2007/Sea"));
    makePackage(QStringLiteral("My Folders/Trips/Factory"));
    // An empty directory inside My Folders comes back as a folder, while Scripts, made next to it
    // in the base, must not.
    ASSERT_TRUE(QDir().mkpath(folderDir(QStringLiteral("Empty"))));
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("Scripts"))));
    controller->loadDocumentList();

    QStringList names;
    for (const QBiAppDocumentPtr& d : list->listAllDocuments())
        names.append(d->name());
    names.sort();
    // The case collision takes an untitled name, and its package goes with it.
    ASSERT_EQ(names.size(), 5);
    EXPECT_TRUE(names.contains(QStringLiteral("Summer")));
    EXPECT_TRUE(names.contains(QStringLiteral("Trips/Beach")));
    EXPECT_TRUE(names.contains(QStringLiteral("Trips/2007/Sea")));
    EXPECT_TRUE(names.contains(QStringLiteral("Trips/Factory")));
    EXPECT_FALSE(names.contains(QStringLiteral("summer")));
    // A new name without a matching move of the package would leave a design pointing at nothing,
    // so each path is checked on disk.
    for (const QBiAppDocumentPtr& d : list->listAllDocuments())
        EXPECT_TRUE(QFileInfo(d->computedFilename()).isDir()) << d->name().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Recovering quillmark design: Summer")));
    EXPECT_TRUE(logged(QStringLiteral("Recovering quillmark design: summer")));
    // The pseudo-documents' leftovers are gone from the top level only.
    EXPECT_FALSE(exists(at(QStringLiteral("Factory.qmkd"))));
    EXPECT_FALSE(exists(at(QStringLiteral("TEMPLATE MODE.qmkd"))));
    EXPECT_TRUE(exists(folderDir(QStringLiteral("Trips/Factory.qmkd"))));
    EXPECT_TRUE(QBiAppListController::findSubFolderNamed(QStringLiteral("Empty"), list->orderedDocuments()));
    EXPECT_FALSE(QBiAppListController::findSubFolderNamed(QStringLiteral("Scripts"), list->orderedDocuments()));
    // Five packages on disk for five designs: nothing was lost.
    int packages = 0;
    // The tree marks directories with a trailing slash, so only packages match. Seven were made
    // and the two top-level pseudo-documents were removed, which leaves five.
    for (const QString& entry : qmtest::treeOf(base()))
        packages += entry.endsWith(QStringLiteral(".qmkd/")) ? 1 : 0;
    EXPECT_EQ(packages, 5);
}

TEST_F(LibraryTest, ComposedPackagesAreTakenInDecomposed)
{
    const QString composed = QString::fromUtf8("Caf\u00e9");
    makePackage(composed);
    controller->loadDocumentList();
    ASSERT_EQ(list->listAllDocuments().size(), 1u);
    const QBiAppDocumentPtr d = list->listAllDocuments().front();
    // The design and its package change to the decomposed form together; if only the name changed,
    // the path would no longer match the disk.
    EXPECT_EQ(d->name(), composed.normalized(QString::NormalizationForm_D));
    EXPECT_TRUE(QFileInfo(d->computedFilename()).isDir());
    EXPECT_FALSE(QDir(base()).entryList().contains(composed + QStringLiteral(".qmkd")));
}

TEST_F(LibraryTest, ListedFolderCollisionKeepsItsDirectoryUnderTheNewName)
{
    makePackage(QStringLiteral("My Folders/Trips/A"));
    makePackage(QStringLiteral("My Folders/trips/B"));
    // Here both folders are in the list, so the clash is settled while reading it and not during
    // recovery.
    ASSERT_TRUE(kit::PropertyList::writeFile(
        at(QStringLiteral("docsfolders.plist")),
        QVariantList{folderEntry(QStringLiteral("Trips"), false, {QStringLiteral("A")}),
                     folderEntry(QStringLiteral("trips"), false, {QStringLiteral("B")})}));
    controller->loadDocumentList();
    ASSERT_EQ(list->orderedDocuments().size(), 2u);
    const QBiAppFolderPtr second = list->orderedDocuments()[1].folder();
    ASSERT_TRUE(second);
    EXPECT_NE(second->folderName(), QStringLiteral("trips"));
    ASSERT_EQ(second->folderDocs().size(), 1u);
    const QBiAppDocumentPtr b = second->folderDocs().front().document();
    // The design's name carries the folder's new name, so its path is right only if the directory
    // was renamed as well.
    EXPECT_EQ(b->name(), second->folderName() + QStringLiteral("/B"));
    EXPECT_TRUE(QFileInfo(b->computedFilename()).isDir());
}

TEST_F(LibraryTest, SaveMovesOnlyRemovedItemsAndUnknownPackagesStay)
{
    auto keep = design(QStringLiteral("Keep"));
    auto gone = design(QStringLiteral("Gone"));
    auto trips = folder(QStringLiteral("Trips"));
    auto inside = design(QStringLiteral("Trips/Inside"));
    for (auto& d : {keep, gone, inside}) {
        // Only an edited design is written, and the test needs real packages on disk that a
        // removal can move.
        d->updateChangeCount(kit::Document::ChangeDone);
        ASSERT_TRUE(test::savedToDisk(*d));
    }
    // On disk but unknown to the list: saving must not take it for a removed design.
    makePackage(QStringLiteral("Appeared"));
    list->removeItem(gone, true);
    list->removeItem(trips, true);
    // Nothing moves before the save.
    EXPECT_TRUE(exists(at(QStringLiteral("Gone.qmkd"))));
    EXPECT_TRUE(exists(folderDir(QStringLiteral("Trips/Inside.qmkd"))));
    // The answer lists the designs that failed to save, so empty means success.
    EXPECT_TRUE(test::listSavedToDisk(*controller).empty());
    EXPECT_FALSE(exists(at(QStringLiteral("Gone.qmkd"))));
    EXPECT_FALSE(exists(folderDir(QStringLiteral("Trips"))));
    EXPECT_TRUE(exists(at(QStringLiteral("Keep.qmkd"))));
    EXPECT_TRUE(exists(at(QStringLiteral("Appeared.qmkd"))));
    EXPECT_EQ(savedList(), QVariantList{QStringLiteral("Keep")});

    // The next start recovers what appeared; the removed items are gone.
    restart();
    controller->loadDocumentList();
    QStringList names;
    for (const QBiAppDocumentPtr& d : list->listAllDocuments())
        names.append(d->name());
    // Appeared comes last because listed designs are put in first and recovered ones after them.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Keep"), QStringLiteral("Appeared")}));
    EXPECT_FALSE(exists(QBiAppListController::holdingFolder()));
}

TEST_F(LibraryTest, QuitWaitsForTheSavesOnTheirWayAndRemovalsWaitForTheList)
{
    auto keep = design(QStringLiteral("Keep"));
    auto gone = design(QStringLiteral("Gone"));
    for (auto& d : {keep, gone}) {
        d->updateChangeCount(kit::Document::ChangeDone);
        ASSERT_TRUE(test::savedToDisk(*d));
    }
    ASSERT_TRUE(test::listSavedToDisk(*controller).empty());
    list->removeItem(gone, true);
    // Marks the design as edited so that the save has a package to write as well as the list.
    keep->updateChangeCount(kit::Document::ChangeDone);
    {
        // Holds the writer back while it exists, so the state between asking for a save and having
        // it on disk can be examined.
        test::HeldSyncs disk;
        // Answered at once: nothing failed now, the writes are on their way.
        EXPECT_TRUE(controller->saveDocumentList().empty());
        ASSERT_TRUE(disk.waitUntilHeld());
        // The edited mark goes away only once the write is done, not when it is handed over.
        EXPECT_TRUE(keep->isDocumentEdited());
        // The old list still names the removed design: its package stays
        // until the new list is on the disk.
        EXPECT_TRUE(exists(at(QStringLiteral("Gone.qmkd"))));
        // Quit's wait runs out with the disk held: the design is answered.
        const auto late = controller->finishPendingSaves(50);
        ASSERT_EQ(late.size(), 1u);
        EXPECT_EQ(late.front(), keep);
        disk.release();
        EXPECT_TRUE(controller->finishPendingSaves(test::kSaveWaitMs).empty());
    }
    EXPECT_FALSE(keep->isDocumentEdited());
    EXPECT_FALSE(controller->listSaveFailed());
    EXPECT_EQ(savedList(), QVariantList{QStringLiteral("Keep")});
    // The package moves only after the new list has been written, so a stop at any point before
    // that leaves a list whose packages exist.
    EXPECT_FALSE(exists(at(QStringLiteral("Gone.qmkd"))));
}

TEST_F(LibraryTest, AListWriteThatFailsOnTheWriterMovesNothingAndIsTold)
{
    auto gone = design(QStringLiteral("Gone"));
    gone->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*gone));
    ASSERT_TRUE(test::listSavedToDisk(*controller).empty());
    list->removeItem(gone, true);
    {
        test::HeldSyncs disk;
        (void)controller->saveDocumentList();
        ASSERT_TRUE(disk.waitUntilHeld());
        // Lets the held write go on but makes it fail with an I/O error, after saveDocumentList()
        // has already returned.
        disk.release(EIO);
        (void)controller->finishPendingSaves(test::kSaveWaitMs);
    }
    // A late failure can't be in the value returned by the save, so it has to be asked for
    // separately.
    EXPECT_TRUE(controller->listSaveFailed());
    EXPECT_TRUE(exists(at(QStringLiteral("Gone.qmkd/data.xml"))));
    // The old list and the package it names are both still there, so the library on disk agrees
    // with itself.
    EXPECT_EQ(savedList(), (QVariantList{QStringLiteral("Gone")}));
    // The next write succeeds and moves it.
    EXPECT_TRUE(test::listSavedToDisk(*controller).empty());
    EXPECT_FALSE(controller->listSaveFailed());
    EXPECT_FALSE(exists(at(QStringLiteral("Gone.qmkd"))));
}

TEST_F(LibraryTest, UndoDeleteAfterASaveFindsTheFiles)
{
    auto gone = design(QStringLiteral("Gone"));
    auto trips = folder(QStringLiteral("Trips"));
    auto inside = design(QStringLiteral("Trips/Inside"));
    for (auto& d : {gone, inside}) {
        d->updateChangeCount(kit::Document::ChangeDone);
        ASSERT_TRUE(test::savedToDisk(*d));
    }
    list->removeItem(gone, true);
    const QBiAppFolderPtr formerParent = list->removeItem(trips, true);
    // The removal answers with the folder the item was in; null stands for the top level.
    EXPECT_EQ(formerParent, nullptr);
    // This save moves both packages out of the library, so the Undo below has to fetch files back
    // and not just put items into the list again.
    test::listSavedToDisk(*controller);
    ASSERT_FALSE(exists(at(QStringLiteral("Gone.qmkd"))));

    // Undo: the design by its stored name, the folder at the end.
    list->addDocument(gone, gone->name(), true);
    // An index past the end is accepted and adds the folder last.
    EXPECT_TRUE(list->addItems({trips}, nullptr, 9999));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Gone.qmkd/data.xml"))).isFile());
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Trips/Inside.qmkd/data.xml"))).isFile());
    EXPECT_EQ(inside->name(), QStringLiteral("Trips/Inside"));
    // Saving again must leave the package where it is: bringing a design back also cancels its
    // pending removal.
    test::listSavedToDisk(*controller);
    EXPECT_TRUE(exists(at(QStringLiteral("Gone.qmkd"))));
}

TEST_F(LibraryTest, NewItemInARemovedItemsPlaceStartsEmpty)
{
    auto old = design(QStringLiteral("Summer"));
    old->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*old));
    list->removeItem(old, true);
    // There was no save since the removal, so the old package was still at this path. It has to be
    // moved aside now, or the new design would open with the old contents.
    auto fresh = design(QStringLiteral("Summer"));
    EXPECT_EQ(fresh->name(), QStringLiteral("Summer"));
    EXPECT_FALSE(exists(at(QStringLiteral("Summer.qmkd"))));
    // The old one comes back under another name, with its package.
    list->addDocument(old, old->name(), false);
    EXPECT_NE(old->name(), QStringLiteral("Summer"));
    EXPECT_TRUE(QFileInfo(old->computedFilename() + QStringLiteral("/data.xml")).isFile());
}

TEST_F(LibraryTest, FailedSaveIsAnsweredAndKeepsItsFiles)
{
    makePackage(QStringLiteral("Broken"));
    ASSERT_TRUE(qmtest::writeFile(at(QStringLiteral("Broken.qmkd/data.xml")), "not xml"));
    controller->loadDocumentList();
    ASSERT_EQ(list->listAllDocuments().size(), 1u);
    auto broken = std::dynamic_pointer_cast<QBDesignDocument>(list->listAllDocuments().front());
    // Contents are read on demand, so the damage isn't noticed until this call.
    broken->loadIfNecessary();
    ASSERT_TRUE(broken->packageUnreadable());
    broken->updateChangeCount(kit::Document::ChangeDone);
    // A design whose package couldn't be read is reported as failed instead of being written:
    // saving would replace the user's file with an empty design.
    const auto failed = test::listSavedToDisk(*controller);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front(), broken);
    EXPECT_EQ(qmtest::readFile(at(QStringLiteral("Broken.qmkd/data.xml"))), QByteArray("not xml"));
    EXPECT_TRUE(logged(QStringLiteral("Failed to save: Broken")));
}

TEST_F(LibraryTest, EndOfRunDeletesWhatWasRemoved)
{
    auto gone = design(QStringLiteral("Gone"));
    gone->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*gone));
    list->removeItem(gone, true);
    test::listSavedToDisk(*controller);
    // After a save the removed package waits here for an Undo; it is deleted only by the purge at
    // the end of the run.
    ASSERT_TRUE(exists(QBiAppListController::holdingFolder()));
    list->purgeRemovedItems();
    EXPECT_FALSE(exists(QBiAppListController::holdingFolder()));
    EXPECT_FALSE(exists(at(QStringLiteral("Gone.qmkd"))));
}

// Renames onto a path ending in `name` fail with `error` while it lives.
struct FailingRenamesTo {
    FailingRenamesTo(const QString& name, int error = EIO)
    {
        // The hook is shared by the whole process and keeps its own copy of the name. Returning 0
        // lets the step go ahead, anything else is the error it fails with, and steps other than
        // renames are not affected.
        kit::setFileFaultHookForTesting([name = name.toUtf8(), error](kit::FileStep step, const QByteArray& path) {
            return step == kit::FileStep::Rename && path.endsWith(name) ? error : 0;
        });
    }
    // Clears the hook and doesn't restore an earlier one, so two of these must not overlap.
    ~FailingRenamesTo() { kit::setFileFaultHookForTesting({}); }
};

TEST_F(LibraryTest, UndoDeleteThatCannotBringTheFilesBackKeepsThemAndTheDesignOut)
{
    auto gone = design(QStringLiteral("Gone"));
    gone->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*gone));
    list->removeItem(gone, true);
    test::listSavedToDisk(*controller);
    ASSERT_FALSE(exists(at(QStringLiteral("Gone.qmkd"))));
    {
        FailingRenamesTo failing(QStringLiteral("Gone.qmkd"));
        // The file move decides the outcome: if it fails, the design isn't added, since the list
        // would then name a design without a package.
        EXPECT_FALSE(list->addDocument(gone, gone->name(), true));
    }
    EXPECT_FALSE(list->isItemInDocList(gone));
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(),
                            [](const QString& line) { return line.contains(QStringLiteral("could not be brought back")); }));
    // The files wait where they were kept; a second Undo finds them.
    EXPECT_TRUE(list->addDocument(gone, gone->name(), true));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Gone.qmkd/data.xml"))).isFile());
    test::listSavedToDisk(*controller);
    // Empties the holding folder before the restart, which proves that the files are back in the
    // library and not merely still held.
    list->purgeRemovedItems();
    restart();
    controller->loadDocumentList();
    ASSERT_EQ(list->listAllDocuments().size(), 1u);
    auto back = std::dynamic_pointer_cast<QBDesignDocument>(list->listAllDocuments().front());
    back->loadIfNecessary();
    EXPECT_FALSE(back->packageUnreadable());
}

TEST_F(LibraryTest, ARemovedDesignOutlivesAListThatCouldNotBeWritten)
{
    auto keep = design(QStringLiteral("Keep"));
    auto gone = design(QStringLiteral("Gone"));
    for (auto& d : {keep, gone}) {
        d->updateChangeCount(kit::Document::ChangeDone);
        ASSERT_TRUE(test::savedToDisk(*d));
    }
    test::listSavedToDisk(*controller);
    ASSERT_EQ(savedList().size(), 2);
    list->removeItem(gone, true);
    {
        // The list is put in place by a rename, so failing that step leaves the previous list
        // whole.
        FailingRenamesTo failing(QStringLiteral("docsfolders.plist"), ENOSPC);
        test::listSavedToDisk(*controller);
        EXPECT_TRUE(controller->listSaveFailed());
        // The end of the run: nothing the old list names is deleted.
        list->purgeRemovedItems();
    }
    EXPECT_TRUE(logged(QStringLiteral("Error: ") + QBLocalizedString(QStringLiteral("DesignListSaveFailed"))));
    // The list on disk still names both designs, which is why the purge above had to spare the
    // package of Gone.
    EXPECT_EQ(savedList().size(), 2);
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Gone.qmkd/data.xml"))).isFile());
    restart();
    controller->loadDocumentList();
    for (const QBiAppDocumentPtr& d : list->listAllDocuments()) {
        auto loaded = std::dynamic_pointer_cast<QBDesignDocument>(d);
        loaded->loadIfNecessary();
        // Being listed isn't enough: a design whose package had been deleted would still show up
        // by name but couldn't be read.
        EXPECT_FALSE(loaded->packageUnreadable()) << d->name().toStdString();
    }
    EXPECT_EQ(list->listAllDocuments().size(), 2u);
}

TEST_F(LibraryTest, AListWrittenAfterAFailureLetsTheRemovedDesignGo)
{
    auto gone = design(QStringLiteral("Gone"));
    gone->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*gone));
    list->removeItem(gone, true);
    {
        FailingRenamesTo failing(QStringLiteral("docsfolders.plist"));
        test::listSavedToDisk(*controller);
    }
    // The failure holds back deletion only until a list without the design is on disk; this save
    // writes it, and the purge may then delete the package.
    test::listSavedToDisk(*controller);
    EXPECT_FALSE(controller->listSaveFailed());
    list->purgeRemovedItems();
    EXPECT_FALSE(exists(at(QStringLiteral("Gone.qmkd"))));
    EXPECT_FALSE(exists(QBiAppListController::holdingFolder()));
    EXPECT_EQ(savedList(), QVariantList());
}

TEST_F(LibraryTest, DesignCounterStartsAboveTheLibrarySize)
{
    QVariantList names;
    for (int i = 0; i < 12; ++i)
        names.append(QStringLiteral("D%1").arg(i));
    // Names alone will do for this test; no packages are made for them.
    ASSERT_TRUE(kit::PropertyList::writeFile(at(QStringLiteral("docsfolders.plist")), names));
    controller->loadDocumentList();
    // Twelve designs, D0 to D11, so the first number tried is 13 and not 1.
    EXPECT_EQ(controller->computeUntitledNameFromBaseOrNil({}), QStringLiteral("Untitled13"));
}

// ---- the single window

#include "kit/foundation/UndoManager.h"
#include "kit/ui/Application.h"
#include "shell/QBiAppApplication.h"

TEST_F(LibraryTest, ClosingTheLastWindowSavesDropsUndoAndTerminates)
{
    int exits = 0;
    // Termination state belongs to the process, so it is reset before and after the test, or
    // another test could find the application already ending.
    kit::Application::shared().resetTerminationForTesting();
    // Stands in for really leaving the process. It refers to a local variable, so it has to be
    // taken out again before the test returns.
    kit::Application::shared().setExitHandler([&exits] { ++exits; });
    {
        MainWindowForAlerts main;
        EXPECT_EQ(QBiAppDocumentController::applicationWindow(), &main.window);
        EXPECT_EQ(controller->noOfWindows(), 1);
        auto edited = design(QStringLiteral("Edited"));
        edited->updateChangeCount(kit::Document::ChangeDone);
        kit::UndoManager* undo = controller->undoManager();
        // Turns off grouping by event so that the group can be opened and closed by hand, giving
        // the undo manager something that closing must discard.
        undo->setGroupsByEvent(false);
        undo->beginUndoGrouping();
        undo->registerUndo(this, [] {});
        undo->endUndoGrouping();
        // Another window closing leaves the application running.
        controller->addWindow(nullptr);
        // The null window stands for any other window. It is added and removed again while the
        // main window remains open, so the count doesn't reach zero.
        controller->removeWindow(nullptr);
        QBiAppDocumentController::madeApplicationWindowController(nullptr);
        EXPECT_EQ(exits, 0);
        QBiAppDocumentController::madeApplicationWindowController(&main.controller);
        controller->removeWindow(&main.window);
        QBiAppDocumentController::madeApplicationWindowController(nullptr);
        EXPECT_EQ(exits, 1);
        EXPECT_FALSE(undo->canUndo());
        EXPECT_TRUE(controller->documents().empty());
        EXPECT_EQ(QBiAppDocumentController::applicationWindow(), nullptr);
        // The exit handler only counts, so the test goes on while writes may still be running;
        // they must finish before the files are checked.
        ASSERT_TRUE(test::finishFileWrites());
        EXPECT_TRUE(QFileInfo(at(QStringLiteral("Edited.qmkd/data.xml"))).isFile());
        EXPECT_EQ(savedList(), QVariantList{QStringLiteral("Edited")});
    }
    kit::Application::shared().setExitHandler({});
    kit::Application::shared().resetTerminationForTesting();
}

namespace {

// Takes over the function it is given, so a command's effect can be read back. It starts in Edit,
// which differs from the first function chosen below.
struct Holder : QBiAppApplication::FunctionHolder {
    int function = kQBEditFunction;
    int currentFunction() const override { return function; }
    void setCurrentFunction(int f) override { function = f; }
};

// A menu item reduced to what validation reads and writes. Enabling is ignored because the tests
// use the value validateMenuItem() returns, and the state starts at -1 so that a state set to 0 or
// 1 is noticeable.
struct Item : kit::ValidatedItem {
    Item(QString a, int t) : action_(std::move(a)), tag_(t) {}
    QString action() const override { return action_; }
    int tag() const override { return tag_; }
    int state() const override { return state_; }
    void setState(int s) override { state_ = s; }
    void setEnabled(bool) override {}
    QString action_;
    int tag_;
    int state_ = -1;
};

} // namespace

TEST_F(LibraryTest, FunctionCommandsAndTheirValidation)
{
    Holder holder;
    QBiAppApplication::setFunctionHolder(&holder);
    MainWindowForAlerts main;
    main.window.makeKeyAndOrderFront();
    // A window may become key only after events have been handled, so the test waits instead of
    // checking at once.
    ASSERT_TRUE(qmtest::waitUntil([&] { return main.window.isKeyWindow(); }));

    Item paper(QStringLiteral("setCurrentFunction:"), kQBPaperFunction);
    controller->setCurrentFunction(kit::Sender(&paper));
    EXPECT_EQ(holder.function, kQBPaperFunction);
    // No function has the number 7. The command leaves the current one alone, unlike a script's
    // unknown code, which selects function 0.
    Item wrong(QStringLiteral("setCurrentFunction:"), 7);
    controller->setCurrentFunction(kit::Sender(&wrong));
    EXPECT_EQ(holder.function, kQBPaperFunction);
    EXPECT_TRUE(controller->validateMenuItem(paper));
    // The item whose tag is the current function gets the check mark.
    EXPECT_EQ(paper.state(), 1);

    // New Folder only in Edit and Paper; view types not in Paper and Store.
    struct Case {
        int function;
        bool newFolder;
        bool viewType;
    };
    const Case cases[] = {{kQBTemplatesFunction, false, true}, {kQBFactoryFunction, false, true},
                          {kQBEditFunction, true, true},       {kQBPaperFunction, true, false},
                          {kQBStoreFunction, false, false}};
    for (const Case& c : cases) {
        holder.function = c.function;
        Item folderItem(QStringLiteral("newFolder:"), 0);
        Item viewItem(QStringLiteral("setViewType:"), 0);
        EXPECT_EQ(controller->validateMenuItem(folderItem), c.newFolder) << c.function;
        EXPECT_EQ(controller->validateMenuItem(viewItem), c.viewType) << c.function;
    }
    // The holder is a local variable and the application keeps a pointer to it, so it must be
    // removed before the test returns.
    QBiAppApplication::setFunctionHolder(nullptr);
}

TEST_F(LibraryTest, LoadingPutsBackADesignASaveLeftAsItsKeptCopy)
{
    // A save stopped between setting the old package aside and putting the
    // new one in place: only the kept copy is left.
    makePackage(QStringLiteral("Cover"));
    const QString package = at(QStringLiteral("Cover.qmkd"));
    // The name comes from the file manager, so the test uses the same place a real save would.
    const QString kept = kit::FileManager::keptCopySiblingPath(package);
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_TRUE(QDir().rename(package, kept));
    // The list still names the design, so loading must restore the package and not treat it as
    // missing.
    ASSERT_TRUE(kit::PropertyList::writeFile(at(QStringLiteral("docsfolders.plist")),
                                             QVariantList{QStringLiteral("Cover")}));

    controller->loadDocumentList();

    EXPECT_TRUE(exists(package + QStringLiteral("/data.xml")));
    EXPECT_FALSE(exists(kept));
    // One row only: the kept copy is not also recovered as a design of its own.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Cover")});
}

TEST_F(LibraryTest, TheCurrentDocumentIsTheMainWindowsDesignWhenItHasAName)
{
    EXPECT_EQ(services.currentDocument(), nullptr) << "no main window";
    kit::Window window(kit::Rect(0, 0, 300, 200));
    kit::WindowController windowController(&window);
    auto design = std::make_shared<QBDesignDocument>();
    controller->addDocument(design);
    // Links the design to the window; the current document is found through this link, not by
    // being in the controller's list.
    design->addWindowController(&windowController);
    QBiAppDocumentController::madeApplicationWindowController(&windowController);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(qmtest::waitUntil([&] { return kit::Application::shared().mainWindow() == &window; }));
    EXPECT_EQ(services.currentDocument(), nullptr) << "a design without a name";
    // The name is the only thing changed between the null answer above and the design below.
    design->setName(QStringLiteral("Party"));
    EXPECT_EQ(services.currentDocument(), design);
    design->removeWindowController(&windowController);
    EXPECT_EQ(services.currentDocument(), nullptr);
    // The window and its controller are locals, so the shared pointer must be cleared before they
    // are destroyed.
    QBiAppDocumentController::madeApplicationWindowController(nullptr);
}
