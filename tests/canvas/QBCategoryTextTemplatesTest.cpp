// The text templates of the application: the text-template category's
// templates, filled from the shipped text templates, and those shipped
// templates themselves.
#include "canvas/QBCategoryTextTemplates.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/PropertyList.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBDesignTemplate.h"
#include "model/QBLabelSpec.h"
#include "model/QBRectItem.h"
#include "model/QBTemplateCategory.h"
#include "support/TestEnv.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Checks the text-template list against two sources: small bundles written into a temporary tree,
// and the application's own templates. Set-up points the process at that tree and clears the
// category and defaults state. A test that wants known contents then calls makeBundle(), which
// writes the packages and makes their folder the main bundle, before it creates the
// QBCategoryTextTemplates it reads. The category state and the main bundle are shared by the whole
// process, so tear-down resets them for the next test.
class CategoryTextTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        QBTextModelHooks::install();
        QBTemplateCategory::resetForTesting();
        kit::Defaults::resetStandard();
    }
    void TearDown() override
    {
        QBTemplateCategory::resetForTesting();
        kit::Bundle::setMainBundle(nullptr);
        kit::Defaults::resetStandard();
    }

    // A bundle shipping one text template per title, each with one
    // foreground rectangle of width `n + 1` on a disc.
    void makeBundle(const QStringList& titles)
    {
        const QString folder = tree.path("bundle");
        QDir().mkpath(folder);
        // A failed ASSERT here leaves only this helper: the calling test runs on, with its main
        // bundle not set.
        ASSERT_TRUE(kit::PropertyList::writeFile(folder + "/Info.plist",
                                                 QVariantMap{{"CFBundleShortVersionString", "Quillmark 3.1"}}));
        for (int n = 0; n < titles.size(); ++n) {
            auto doc = std::make_shared<QBDesignDocument>();
            // The width marks which template a design came from: with {"Alpha", "Beta"}, Alpha
            // gets width 1 and Beta width 2.
            auto item = std::make_shared<QBRectItem>(kit::Rect(10, 10, float(n + 1), 5));
            item->setLayer(1);
            doc->currentObjectList().push_back(item);
            auto t = QBDesignTemplate::designTemplateFromDocument(doc, {{"title", titles[n]}});
            // The title is also the file name, so the titles of one call must differ and be valid
            // in a path.
            ASSERT_TRUE(t->saveToFile(folder + "/" + titles[n] + ".qmkx", false));
        }
        // An empty title list still gets here, giving a bundle that holds nothing but its
        // Info.plist.
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(folder));
    }

    qmtest::TempTree tree;
};

} // namespace

TEST_F(CategoryTextTemplatesTest, ListsTheShippedTextTemplatesInCategoryOrder)
{
    makeBundle({"Alpha", "Beta"});
    QBCategoryTextTemplates templates;
    ASSERT_EQ(templates.count(), 2);
    // The shipped packages were copied into the category's folder.
    const QString folder = tree.systemDir() + "/Templates/-1";
    EXPECT_TRUE(QFileInfo(folder + "/Alpha.qmkt").isDir());
    EXPECT_TRUE(QFileInfo(folder + "/Beta.qmkt").isDir());

    const auto list = QBTemplateCategory::textTemplates()->templates();
    for (int i = 0; i < templates.count(); ++i) {
        SCOPED_TRACE(i);
        // Index i is the category's template i: its preview and its design.
        EXPECT_FALSE(templates.previewImageForDisplay(i).isNull());
        // Only the sizes are compared, not the pixels.
        EXPECT_EQ(templates.previewImageForDisplay(i).size(), list[size_t(i)]->previewImageForDisplay().size());
        const auto design = templates.design(i);
        ASSERT_TRUE(design);
        const float width = design->currentObjectList().front()->boundsWithRotation().width();
        // The expected width is chosen by the title at the same index, so the check ties design i
        // to list entry i without fixing which title comes first.
        EXPECT_EQ(width, list[size_t(i)]->title() == "Alpha" ? 1.0f : 2.0f);
    }
}

TEST_F(CategoryTextTemplatesTest, IndicesOutsideTheListGiveNothing)
{
    makeBundle({"Alpha"});
    QBCategoryTextTemplates templates;
    // With one template the valid index is 0, so these are the index just below it, the one equal
    // to the count, and one far beyond.
    for (int index : {-1, 1, 100}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(templates.previewImageForDisplay(index).isNull());
        EXPECT_EQ(templates.design(index), nullptr);
    }
}

TEST_F(CategoryTextTemplatesTest, NothingShippedListsNothing)
{
    makeBundle({});
    QBCategoryTextTemplates templates;
    EXPECT_EQ(templates.count(), 0);
    EXPECT_EQ(templates.design(0), nullptr);
}

TEST_F(CategoryTextTemplatesTest, InstallFillsTheContainersSlot)
{
    // The slot is emptied first so that a non-null value can come from install() alone, and
    // emptied again afterwards because it outlives the test.
    QBTextTemplatesInterface::setTextTemplates(nullptr);
    QBCategoryTextTemplates::install();
    EXPECT_NE(QBTextTemplatesInterface::textTemplates(), nullptr);
    QBTextTemplatesInterface::setTextTemplates(nullptr);
}

// The application's own text templates: some for every user to mix in, each
// made of foreground text only, with a disc and a cover.
TEST_F(CategoryTextTemplatesTest, ShippedTextTemplatesAreForegroundTextForDiscAndCover)
{
    QBCategoryTextTemplates templates;
    // makeBundle() is not called here, so the templates are the application's own. The count is a
    // lower bound, which lets more be added without touching the test.
    ASSERT_GE(templates.count(), 3);
    for (int i = 0; i < templates.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(templates.previewImageForDisplay(i).isNull());
        const auto design = templates.design(i);
        ASSERT_TRUE(design);
        EXPECT_TRUE(design->nthDesignElementNamed(QLatin1String(QBLabelSpec::discString), 0));
        EXPECT_TRUE(design->nthDesignElementNamed(QStringLiteral("CDCover"), 0));
        for (const QBDesignElementPtr& element : design->enumerateDesignElements()) {
            SCOPED_TRACE(element->name().toStdString());
            // An element without items would otherwise pass unnoticed, as the loop below would
            // have nothing to check.
            EXPECT_FALSE(element->objectList().empty());
            for (const QBGraphicsItemPtr& item : element->objectList()) {
                EXPECT_EQ(item->layer(), 1);
                auto* text = dynamic_cast<QBTextItem*>(item.get());
                ASSERT_TRUE(text);
                EXPECT_FALSE(text->textStorage()->string().isEmpty());
            }
        }
    }
}
