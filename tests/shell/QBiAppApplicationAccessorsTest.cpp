// What scripts see of the application: the library's top level, its folders
// and designs, the current design, the element accessors, and the printing
// accessors while printing is not installed.
#include "LibraryFixture.h"

#include "shell/QBiAppApplication.h"
#include "shell/QBiAppFolder.h"

namespace {

// Adds only a name helper to LibraryTest, so each test can compare a whole list in one line and
// see a wrong order as well as a missing item.
class AccessorsTest : public LibraryTest {
protected:
    // Reads each item's own name, not the path-like name, and doesn't look inside folders: a
    // design put into a folder drops out of the result.
    static QStringList names(const std::vector<QBiAppItem>& items)
    {
        QStringList result;
        for (const QBiAppItem& item : items)
            result << item.ownName();
        return result;
    }
};

} // namespace

TEST_F(AccessorsTest, TopLevelListsKeepTheirKinds)
{
    auto a = design(QStringLiteral("A"));
    folder(QStringLiteral("F"));
    auto b = design(QStringLiteral("B"));
    folder(QStringLiteral("G"));
    EXPECT_EQ(names(QBiAppApplication::items()), QStringList({"A", "F", "B", "G"}));
    QStringList folders;
    for (const auto& f : QBiAppApplication::folders())
        folders << f->folderName();
    EXPECT_EQ(folders, QStringList({"F", "G"}));
    // Both filtered lists keep the relative order of the top level but count from zero on their
    // own: G is at 1 among the folders and at 3 among the items.
    EXPECT_EQ(QBiAppApplication::orderedDocuments(), (std::vector<std::shared_ptr<QBDesignDocument>>{a, b}));
}

TEST_F(AccessorsTest, ElementAccessorsTable)
{
    auto a = design(QStringLiteral("A"));
    auto f = folder(QStringLiteral("F"));
    // The cases run in order on one library, so each starts from the state the one before it left.
    // Moving a row changes what the later rows must expect.
    struct Case {
        const char* what;
        std::function<void()> run;
        QStringList expected;
    };
    // Made by hand, so it is in no list until addInItems takes it. Its name is set first because
    // the "F/" in it is what picks the folder.
    auto loose = std::make_shared<QBDesignDocument>();
    loose->setName(QStringLiteral("F/Inner"));
    // Indexes count within the list named by the accessor. With A, F, G at the top level, folder
    // index 1 is G, whereas item index 1 would be F.
    const std::vector<Case> cases = {
        {"index past the end does nothing", [] { QBiAppApplication::removeFromItemsAtIndex(9); }, {"A", "F"}},
        {"negative index does nothing", [] { QBiAppApplication::removeFromFoldersAtIndex(-1); }, {"A", "F"}},
        {"add a folder", [] { QBiAppApplication::addInFolders(std::make_shared<QBiAppFolder>(QStringLiteral("G"))); },
         {"A", "F", "G"}},
        {"a design goes into the folder its name names", [loose] { QBiAppApplication::addInItems(QBiAppItem(loose)); },
         {"A", "F", "G"}},
        {"remove a folder by index", [] { QBiAppApplication::removeFromFoldersAtIndex(1); }, {"A", "F"}},
        {"remove an item by index", [] { QBiAppApplication::removeFromItemsAtIndex(0); }, {"F"}},
    };
    for (const Case& c : cases) {
        c.run();
        EXPECT_EQ(names(QBiAppApplication::items()), c.expected) << c.what;
        if (QString::fromLatin1(c.what).startsWith(QLatin1String("a design"))) {
            // It kept its own name inside the folder.
            EXPECT_EQ(loose->displayName(), QStringLiteral("F/Inner"));
            // The top-level list looks the same before and after this case, so only the folder's
            // own count shows that the design arrived.
            EXPECT_EQ(f->folderDocs().size(), 1u);
        }
    }
    (void)a;
    (void)f;
}

TEST_F(AccessorsTest, CurrentDesignAndInsertion)
{
    auto a = design(QStringLiteral("A"));
    QBiAppApplication::setCurrentDesign(a);
    EXPECT_EQ(QBiAppApplication::currentDesign(), a);
    // A null design is ignored and doesn't clear the selection.
    QBiAppApplication::setCurrentDesign(nullptr);
    EXPECT_EQ(QBiAppApplication::currentDesign(), a);

    auto added = std::make_shared<QBDesignDocument>();
    added->setName(QStringLiteral("Added"));
    // A design can't go in under the key for folders; the call answers false and leaves the
    // library as it was.
    EXPECT_FALSE(QBiAppApplication::insertValue(added, 0, QStringLiteral("folders")));
    EXPECT_TRUE(QBiAppApplication::insertValue(added, 0, QStringLiteral("orderedDocuments")));
    // The index of 0 doesn't put the new design first: it lands after A.
    EXPECT_EQ(names(QBiAppApplication::items()), QStringList({"A", "Added"}));
    // Not selected.
    EXPECT_EQ(QBiAppApplication::currentDesign(), a);
}

TEST_F(AccessorsTest, PrintingAccessorsWithoutPrinting)
{
    EXPECT_FALSE(QBiAppApplication::printer().has_value());
    EXPECT_FALSE(QBiAppApplication::labelType().has_value());
    EXPECT_TRUE(QBiAppApplication::printLabels().empty());
    // Nothing to hand the values to: nothing happens.
    QBiAppApplication::setPrinter(QStringLiteral("Office"));
    QBiAppApplication::setLabelType(QStringLiteral("Plain Paper"));
    QBiAppApplication::handlePrintScriptCommand();
}
