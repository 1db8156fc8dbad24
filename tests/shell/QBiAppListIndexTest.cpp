// The library's identity index and its start-up reading: after every kind of
// change the answers found through the index are the ones a walk of the tree
// gives, and a library read at start-up is shown once, whole, with its open
// folders expanded and its names kept unique.
#include "LibraryFixture.h"

#include <functional>

namespace {

struct Found {
    QBiAppItem item;
    const QBiAppItemList* list = nullptr;
    QStringList path;
};

// What a plain depth-first walk of the tree says about every item in it.
std::vector<Found> walkTree(const QBiAppItemList& top)
{
    std::vector<Found> all;
    std::function<void(const QBiAppItemList&, const QStringList&)> walk = [&](const QBiAppItemList& list,
                                                                             const QStringList& path) {
        for (const QBiAppItem& entry : list) {
            all.push_back({entry, &list, path});
            if (entry.isFolder())
                walk(entry.folder()->folderDocs(), path + QStringList{entry.folder()->folderName()});
        }
    };
    walk(top, {});
    return all;
}

} // namespace

class LibraryIndexTest : public LibraryTest {
protected:
    // Every item of the tree is found where it lies, and every item that
    // left the tree is not found any more.
    void expectInStep(const std::vector<QBiAppItem>& gone, const char* step)
    {
        SCOPED_TRACE(step);
        for (const Found& f : walkTree(list->orderedDocuments())) {
            const QString name = f.item.ownName();
            EXPECT_EQ(list->itemForIdentity(f.item.identity()), f.item) << name.toStdString();
            EXPECT_EQ(list->subListForItem(f.item), f.list) << name.toStdString();
            EXPECT_EQ(list->pathToItem(f.item), std::optional<QStringList>(f.path)) << name.toStdString();
            EXPECT_TRUE(list->isItemInDocList(f.item)) << name.toStdString();
        }
        for (const QBiAppItem& item : gone) {
            EXPECT_FALSE(list->itemForIdentity(item.identity())) << item.ownName().toStdString();
            EXPECT_FALSE(list->isItemInDocList(item)) << item.ownName().toStdString();
            EXPECT_FALSE(list->pathToItem(item)) << item.ownName().toStdString();
        }
    }
};

TEST_F(LibraryIndexTest, StaysInStepThroughAddRemoveMoveAndRename)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto inner = folder(QStringLiteral("Inner"), trips);
    auto a = design(QStringLiteral("A"));
    auto b = design(QStringLiteral("Trips/B"));
    auto c = design(QStringLiteral("Trips/Inner/C"));
    auto d = design(QStringLiteral("D"));
    view->reloadData();
    expectInStep({}, "after adding");

    // Looked up once, so the index holds places that the changes below move.
    list->removeDocument(a, false);
    expectInStep({QBiAppItem(a)}, "after removing the first top-level design");

    list->removeItem(inner, true);
    expectInStep({QBiAppItem(inner), QBiAppItem(c)}, "after removing a folder with a design in it");

    ASSERT_TRUE(list->moveItems({QBiAppItem(d)}, trips, 0));
    expectInStep({QBiAppItem(a), QBiAppItem(inner), QBiAppItem(c)}, "after moving a design into a folder");

    ASSERT_TRUE(list->renameItem(QBiAppItem(b), QStringLiteral("Beach"), false));
    ASSERT_TRUE(list->renameItem(QBiAppItem(trips), QStringLiteral("Journeys"), false));
    expectInStep({QBiAppItem(a), QBiAppItem(inner), QBiAppItem(c)}, "after renaming");
    EXPECT_EQ(list->pathToItem(QBiAppItem(d)), std::optional<QStringList>(QStringList{QStringLiteral("Journeys")}));

    // A removed design that comes back is found at its new place.
    ASSERT_TRUE(list->addDocument(a, QStringLiteral("Journeys/A"), false));
    expectInStep({QBiAppItem(inner), QBiAppItem(c)}, "after adding a removed design back");
}

TEST_F(LibraryIndexTest, ChangesMadeThroughTheListItselfAreSeen)
{
    auto a = design(QStringLiteral("A"));
    auto b = design(QStringLiteral("B"));
    view->reloadData();
    expectInStep({}, "before");
    // A caller that changes the list it is given, behind the controller.
    QBiAppItemList& top = list->orderedDocuments();
    std::swap(top[0], top[1]);
    expectInStep({}, "after swapping two designs");
    const QBiAppItem taken = top.front();
    top.erase(top.begin());
    expectInStep({taken}, "after taking one out");
}

TEST_F(LibraryIndexTest, RemovedItemsAreNotKeptAliveByTheIndex)
{
    std::weak_ptr<QBDesignDocument> weak;
    {
        auto gone = design(QStringLiteral("Gone"));
        weak = gone;
        view->reloadData();
        ASSERT_TRUE(list->itemForIdentity(gone.get()));
        list->removeDocument(gone, false);
        controller->removeDocument(gone.get());
    }
    // Only what the list keeps for Undo still holds it.
    list->purgeRemovedItems();
    EXPECT_TRUE(weak.expired());
}

TEST_F(LibraryIndexTest, ReadingTheLibraryShowsItOnceWithOpenFoldersExpanded)
{
    const auto folderEntry = [](const QString& name, bool open, const QVariantList& docs) {
        return QVariantMap{{QBiAppFolder::kNameKey, name}, {QBiAppFolder::kOpenKey, open},
                           {QBiAppFolder::kDocsKey, docs}};
    };
    const QVariantList entries = {
        folderEntry(QStringLiteral("Open"), true, {QStringLiteral("In1"), QStringLiteral("In2")}),
        folderEntry(QStringLiteral("Shut"), false, {QStringLiteral("Hidden")}),
        QStringLiteral("Top"),
        // The same name in another case and form: it becomes untitled.
        QStringLiteral("TOP"),
        QStringLiteral("Second"),
    };
    ASSERT_TRUE(kit::PropertyList::writeFile(at(QStringLiteral("docsfolders.plist")), entries));
    const int reloadsBefore = view->reloads;
    controller->loadDocumentList();
    EXPECT_FALSE(list->isLoadingLibrary());
    // One reload, and one more as the open folder expands (the fake view
    // reloads for each expansion), however many designs there are.
    EXPECT_EQ(view->reloads - reloadsBefore, 2);

    const QStringList shown = rows();
    ASSERT_EQ(shown.size(), 7) << shown.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(shown.mid(0, 5), (QStringList{QStringLiteral("Open"), QStringLiteral("In1"), QStringLiteral("In2"),
                                            QStringLiteral("Shut"), QStringLiteral("Top")}));
    EXPECT_NE(shown.at(5).toCaseFolded(), QStringLiteral("top"));
    EXPECT_EQ(shown.at(6), QStringLiteral("Second"));
    // After reading, names are checked against the tree as it is.
    EXPECT_TRUE(list->isNameAlreadyUsed(QStringLiteral("top"), nullptr));
    EXPECT_TRUE(list->isNameAlreadyUsed(QStringLiteral("Shut/hidden"), nullptr));
    EXPECT_TRUE(list->isNameAlreadyUsed(QStringLiteral("open"), nullptr));
    EXPECT_FALSE(list->isNameAlreadyUsed(QStringLiteral("Hidden"), nullptr));
    expectInStep({}, "after reading");
}

TEST_F(LibraryIndexTest, NamesTakenWhileReadingCountEveryKindOfItem)
{
    // Names that clash only through a folder path, case or Unicode form.
    const QString composed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    struct Case {
        QString name;
        bool taken;
    };
    folder(QStringLiteral("Trips"));
    design(QStringLiteral("Trips/Beach"));
    design(composed);
    list->beginLoadingLibrary();
    const Case cases[] = {
        {QStringLiteral("trips"), true},
        {QStringLiteral("TRIPS/beach"), true},
        {decomposed.toUpper(), true},
        {QStringLiteral("Beach"), false},
        {QStringLiteral("Trips/Lake"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list->isNameAlreadyUsed(c.name, nullptr), c.taken) << c.name.toStdString();
    // The design itself does not count when it is the one ignored.
    const QBiAppItem cafe = list->orderedDocuments().back();
    EXPECT_FALSE(list->isNameAlreadyUsed(composed, cafe.document().get()));
    design(QStringLiteral("Trips/Lake"));
    EXPECT_TRUE(list->isNameAlreadyUsed(QStringLiteral("trips/LAKE"), nullptr));
    list->endLoadingLibrary();
    EXPECT_TRUE(list->isNameAlreadyUsed(QStringLiteral("trips/LAKE"), nullptr));
    EXPECT_FALSE(list->isNameAlreadyUsed(composed, cafe.document().get()));
}
