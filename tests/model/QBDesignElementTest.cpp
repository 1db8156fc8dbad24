/*
 * Checks how a design element keeps its hole, background, items and link to its document, and what
 * scripts can read, set and export through it. Tests of an element's own state build it without a
 * document; notification and file export need a real one. Tables of cases carry the ranges and
 * fallbacks. Effects on the window are read from fake views reached through a shell object, so
 * shell, window and views have to be in place before the call. Export goes through a registered
 * controller, whose bytes the element then writes to disk.
 */
#include "QBShellServicesFake.h"

#include "model/QBElementThumbImage.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBGraphicsItem.h"
#include "model/QBUUID.h"
#include "model/services/WFExportControllerInterface.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QBGraphicsItemPtr itemOnLayer(int layer, bool locked = false)
{
    auto item = std::make_shared<QBGraphicsItem>();
    item->setLayer(layer);
    item->setLocked(locked);
    return item;
}

// Only text boxes carry an identifier.
class IdentifiedItem : public QBGraphicsItem {
public:
    // Overriding uuid() is all that the identifier lookups need in order to find an item.
    explicit IdentifiedItem(QBUUID id) : id_(std::move(id)) {}
    std::optional<QBUUID> uuid() const override { return id_; }

private:
    QBUUID id_;
};

TEST(QBDesignElementTest, NewElementsGetTheHoleOfTheirKind)
{
    struct Case {
        const char* type;
        int32_t holeType;
    };
    // An unknown kind is not refused: the element is still built and gets no hole.
    for (const Case& c : std::vector<Case>{{"Disc", _LARGEHOLE},
                                           {"CDMini", _SMALLHOLE},
                                           {"CDBusinessCard", _SMALLHOLE},
                                           {"CDCover", _NOHOLE},
                                           {"NoSuchKind", _NOHOLE}}) {
        SCOPED_TRACE(c.type);
        QBDesignElement element(QString::fromLatin1(c.type), nullptr);
        EXPECT_EQ(element.holeSize().holeType, c.holeType);
    }
}

TEST(QBDesignElementTest, HoleSizesStickOnlyToDiscShapedKinds)
{
    // A kind without a hole ignores the setter silently, while a disc keeps even a size that is
    // none of the presets.
    QBDesignElement cover(QStringLiteral("CDCover"), nullptr);
    cover.setHoleSize(SMALLHOLE);
    EXPECT_TRUE(QBEqualHoleSize(cover.holeSize(), NOHOLE));

    QBDesignElement disc(QStringLiteral("Disc"), nullptr);
    const QBHoleSize other{_OTHERHOLE, 10, 4};
    disc.setHoleSize(other);
    EXPECT_TRUE(QBEqualHoleSize(disc.holeSize(), other));
}

TEST(QBDesignElementTest, NewElementIsOpaqueWhiteWithoutPages)
{
    QBDesignElement element(QStringLiteral("CDCover"), nullptr);
    ASSERT_TRUE(element.backgroundColor());
    // White is stored as a real colour; an empty optional would mean that there is no background.
    EXPECT_EQ(*element.backgroundColor(), kit::Color::calibratedRGB(1, 1, 1, 1));
    EXPECT_FALSE(element.hasPageNumbers());
    // A number on one half of the page is enough to count as having page numbers.
    element.setLeftHalfPageNum(0, 3);
    EXPECT_TRUE(element.hasPageNumbers());
    // Without a document the identifier stays 0, a value that does not clash with those given out
    // by a document, which begin at 1.
    EXPECT_EQ(element.uID(), 0u);
    EXPECT_EQ(element.document(), nullptr);
}

TEST(QBDesignElementTest, ElementForgetsItsDocumentWhenTheDocumentGoes)
{
    // Declared outside the block, so that this pointer keeps the element alive while its document
    // is destroyed. The link back must then read as null and not dangle, and script access to the
    // items must still work.
    QBDesignElementPtr survivor;
    {
        QBDesignDocument document;
        survivor = QBDesignElement::designElementWithName(QStringLiteral("CDCover"), &document);
        EXPECT_EQ(survivor->document(), &document);
        EXPECT_EQ(survivor->uID(), 2u); // the document's own "Disc" took 1
    }
    EXPECT_EQ(survivor->document(), nullptr);
    EXPECT_EQ(survivor->objectListFromScript().size(), 0u);
}

TEST(QBDesignElementTest, SpecOrderComparisonIsNeverEqual)
{
    QBDesignDocument document;
    auto discA = QBDesignElement::designElementWithName(QStringLiteral("Disc"), &document);
    auto discB = QBDesignElement::designElementWithName(QStringLiteral("Disc"), &document);
    auto cover = QBDesignElement::designElementWithName(QStringLiteral("CDCover"), &document);
    EXPECT_EQ(discA->compareToUsingSpecOrder(*discB), -1);
    EXPECT_EQ(discB->compareToUsingSpecOrder(*discA), 1);
    // Comparing an element with itself gives 1, so a sort has to test for a result below 0;
    // testing for above 0 would rank an element after itself. Of the two discs the one created
    // first comes first, and both come before the cover.
    EXPECT_EQ(discA->compareToUsingSpecOrder(*discA), 1);
    EXPECT_EQ(cover->compareToUsingSpecOrder(*discA), 1);
    EXPECT_EQ(discB->compareToUsingSpecOrder(*cover), -1);
}

TEST(QBDesignElementTest, LayerIndexes)
{
    struct Case {
        const char* name;
        std::vector<int> layers; // of the items, in list order
        int layer;
        int maxIndex;
        int minIndex;
    };
    // maxIndexForLayer gives the last position holding an item on the asked layer or a lower one,
    // or -1: {0, 0, 1, 1} gives 3 for layer 1 and 1 for layer 0. minIndexForLayer gives 2 there
    // for layer 1, its first item, and 0 for layer 0 or below, even in an empty list. If a layer
    // above 0 has no item, the minimum is the last position: {0, 1, 1} with layer 5 gives 2. Equal
    // results therefore do not prove that the layer holds an item.
    const std::vector<Case> cases = {
        {"empty, layer 1", {}, 1, -1, -1},
        {"empty, layer 0", {}, 0, -1, 0},
        {"background only, layer 1", {0, 0}, 1, 1, 1},
        {"mixed, layer 1", {0, 0, 1, 1}, 1, 3, 2},
        {"mixed, layer 0", {0, 0, 1, 1}, 0, 1, 0},
        {"foreground only, layer 0", {1, 1}, 0, -1, 0},
        {"layer 5 falls back to layer 1", {0, 1, 1}, 5, 2, 2},
        {"very high layer number", {0, 1}, 2147483647, 1, 1},
        {"negative layer", {0, 1}, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBDesignElement element(QStringLiteral("Disc"), nullptr);
        for (int l : c.layers)
            element.objectList().push_back(itemOnLayer(l));
        // The row with 2147483647 matters if the lookup is ever rewritten: adding one to that
        // layer would overflow an int.
        EXPECT_EQ(element.maxIndexForLayer(c.layer), c.maxIndex);
        EXPECT_EQ(element.minIndexForLayer(c.layer), c.minIndex);
    }
}

TEST(QBDesignElementTest, ItemsAreFoundByIdentifier)
{
    QBDesignElement element(QStringLiteral("CDCover"), nullptr);
    const QBUUID id = QBUUID::uuid();
    auto plain = itemOnLayer(1);
    auto identified = std::make_shared<IdentifiedItem>(id);
    element.objectList() = {plain, identified};

    EXPECT_EQ(element.indexOfUUID(id), 1);
    EXPECT_TRUE(element.validateUUIDExists(id));
    EXPECT_EQ(element.itemWithUUID(id), identified);
    EXPECT_EQ(element.indexOfUUID(QBUUID::uuid()), -1);
    EXPECT_EQ(element.itemWithUUID(QBUUID::uuid()), nullptr);
    // Membership goes by object and not by content: another item on the same layer is not
    // contained, and null counts as absent.
    EXPECT_TRUE(element.containsGraphicsItem(identified));
    EXPECT_FALSE(element.containsGraphicsItem(itemOnLayer(1)));
    EXPECT_FALSE(element.containsGraphicsItem(nullptr));
    // Derived classes match as well, so the base class finds both items while the derived class
    // finds one.
    EXPECT_EQ(element.objectsOfClass<IdentifiedItem>().size(), 1u);
    EXPECT_EQ(element.objectsOfClass<QBGraphicsItem>().size(), 2u);
}

TEST(QBDesignElementTest, ScriptBackgroundColour)
{
    struct Case {
        const char* name;
        QStringList parts;
        std::optional<kit::Color> expected;
    };
    // Blue differs from the default white and from the colours set in the table, so a row that
    // expects blue shows that the old colour was kept and not reset.
    const kit::Color blue = kit::Color::calibratedRGB(0, 0, 1, 1);
    const std::vector<Case> cases = {
        {"three parts are opaque", {"1", "0", "0"}, kit::Color::calibratedRGB(1, 0, 0, 1)},
        {"four parts", {"0", "1", "0", "0.5"}, kit::Color::calibratedRGB(0, 1, 0, 0.5f)},
        {"two parts are ignored", {"1", "0"}, blue},
        {"none are ignored", {}, blue},
        {"five parts clear it", {"1", "1", "1", "1", "1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBDesignElement element(QStringLiteral("CDCover"), nullptr);
        element.setBackgroundColor(blue);
        element.setBackgroundColorFromScript(c.parts);
        EXPECT_EQ(element.backgroundColor(), c.expected);
    }
}

TEST(QBDesignElementTest, ScriptBackgroundColourReadsBackAsFourParts)
{
    QBDesignElement element(QStringLiteral("CDCover"), nullptr);
    // Each component is written with two decimals, alpha last.
    EXPECT_EQ(element.backgroundColorFromScript(), (QStringList{"1.00", "1.00", "1.00", "1.00"}));
    // With no background the script reads an empty list. Writing that list back changes nothing,
    // as the table above shows, so clearing takes five parts instead.
    element.setBackgroundColor(std::nullopt);
    EXPECT_TRUE(element.backgroundColorFromScript().isEmpty());
}

TEST(QBDesignElementTest, ScriptHoleCodes)
{
    struct Case {
        const char* type;
        uint32_t set;
        std::optional<uint32_t> read;
    };
    // The value read need not be the value set. An unknown code such as abcd leaves a disc with no
    // hole, and a cover drops the request for a large hole and still reads as having none.
    const std::vector<Case> cases = {
        {"Disc", QBDesignElement::kScriptSmallHole, QBDesignElement::kScriptSmallHole},
        {"Disc", QBDesignElement::kScriptNoHole, QBDesignElement::kScriptNoHole},
        {"Disc", QBFourCharCode("abcd"), QBDesignElement::kScriptNoHole},
        {"CDMini", QBDesignElement::kScriptLargeHole, QBDesignElement::kScriptLargeHole},
        {"CDCover", QBDesignElement::kScriptLargeHole, QBDesignElement::kScriptNoHole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QBDesignElement element(QString::fromLatin1(c.type), nullptr);
        element.setHoleSizeFromScript(c.set);
        EXPECT_EQ(element.holeSizeFromScript(), c.read);
    }
    QBDesignElement disc(QStringLiteral("Disc"), nullptr);
    // A size outside the presets has no script code, so the answer is empty and not the nearest
    // code.
    disc.setHoleSize(QBHoleSize{_OTHERHOLE, 3, 3});
    EXPECT_FALSE(disc.holeSizeFromScript());
}

TEST(QBDesignElementTest, ScriptHoleTellsTheEditPanelOnlyForTheHostedDesign)
{
    qbfake::Shell shell;
    qbfake::MainWindow main;
    shell.window = main.window;
    auto* panel = main.add<qbfake::EditPanel>();
    auto document = std::make_shared<QBDesignDocument>();
    QBDesignElementPtr disc = document->currentDesignElement();

    // The design is not hosted yet, so the panel hears nothing of the change.
    disc->setHoleSizeFromScript(QBDesignElement::kScriptSmallHole);
    EXPECT_TRUE(panel->holes.empty());

    shell.hosted = document;
    // The same hole is set again and the panel is told all the same: the report depends on the
    // design being hosted, not on a new value.
    disc->setHoleSizeFromScript(QBDesignElement::kScriptSmallHole);
    ASSERT_EQ(panel->holes.size(), 1u);
    EXPECT_EQ(panel->holes[0].first.holeType, _SMALLHOLE);
    EXPECT_TRUE(panel->holes[0].second);

    document->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    document->currentDesignElement()->setHoleSizeFromScript(QBDesignElement::kScriptLargeHole);
    ASSERT_EQ(panel->holes.size(), 2u);
    // The panel receives the hole that the element ended up with, not the one requested. The flag
    // beside it is true for the disc and false for the cover, which takes no hole.
    EXPECT_EQ(panel->holes[1].first.holeType, _NOHOLE);
    EXPECT_FALSE(panel->holes[1].second);
}

TEST(QBDesignElementTest, ScriptObjectListRefreshesTheCanvasShowingItsDesign)
{
    qbfake::Shell shell;
    shell.function = kQBTemplatesFunction;
    qbfake::MainWindow main;
    shell.window = main.window;
    auto* canvas = main.add<qbfake::Canvas>();
    qbfake::ThumbController thumbs;

    auto document = std::make_shared<QBDesignDocument>();
    QBDesignElementPtr disc = document->currentDesignElement();
    disc->setThumbnail(QBElementThumbImage::elementThumbImage());
    // Given an image first, so that the outdated state checked at the end comes from the refresh.
    disc->thumbnail()->updateThumbImage(kit::Image());
    const QBObjectList items{itemOnLayer(0), itemOnLayer(1)};

    // Another design on the canvas: the list changes, nothing else.
    canvas->shown = std::make_shared<QBDesignDocument>();
    disc->setObjectListFromScript(items);
    EXPECT_EQ(disc->objectList(), items);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(canvas->settings.empty());

    canvas->shown = document;
    disc->setObjectListFromScript({items[1]});
    EXPECT_EQ(disc->objectList(), QBObjectList{items[1]});
    // The canvas is handed null and then the same design, in that order. The same call also counts
    // one change, outdates the thumbnail and asks for one new build.
    EXPECT_EQ(canvas->settings, (std::vector<std::shared_ptr<QBDesignDocument>>{nullptr, document}));
    EXPECT_EQ(document->changeCount(), 1);
    EXPECT_FALSE(disc->thumbnail()->isUpToDate());
    EXPECT_EQ(thumbs.builds, std::vector<QBDesignDocument*>{document.get()});
}

TEST(QBDesignElementTest, ExportSettingsFromScriptArguments)
{
    using A = QBDesignElement::ExportArguments;
    // The label's size is both the default and the base of the limit: a side may be up to 5 x 336
    // = 1680, that value included.
    auto disc = QBDesignElement::designElementWithName(QStringLiteral("Disc"), nullptr); // 336 x 336
    struct Case {
        const char* name;
        A args;
        QBDesignElement::ExportSettings expected;
    };
    const uint32_t pdf = QBDesignElement::kScriptExportPDF;
    const uint32_t tiff = QBDesignElement::kScriptExportTIFF;
    // Arguments are element, format code, width, height, ppi and quality; results are format,
    // width, height, ppi, compression and quality. Width and height count only as a pair, but each
    // is then checked alone: 5000 exceeds 1680 and falls back to 336 while 100 is kept, so the
    // proportions can change. Compression numbers depend on the format: uncompressed is 0 for JPEG
    // but 1 for TIFF. A TIFF asked for at quality 50 uses the quality only to choose LZW, and
    // reports 100.
    const std::vector<Case> cases = {
        {"defaults are JPEG at 300 ppi, quality 95", A{disc, {}, {}, {}, {}, {}, {}}, {3, 336, 336, 300, 1, 95}},
        {"width over five times the label keeps the label's",
         A{disc, {}, 5000.0, 100.0, {}, {}, {}},
         {3, 336, 100, 300, 1, 95}},
        {"one size alone is ignored", A{disc, {}, 100.0, {}, {}, {}, {}}, {3, 336, 336, 300, 1, 95}},
        {"zero size keeps the label's", A{disc, {}, 0.0, 1680.0, {}, {}, {}}, {3, 336, 1680, 300, 1, 95}},
        {"ppi out of range", A{disc, {}, {}, {}, 4801, {}, {}}, {3, 336, 336, 300, 1, 95}},
        {"ppi at the limit", A{disc, {}, {}, {}, 4800, {}, {}}, {3, 336, 336, 4800, 1, 95}},
        {"JPEG quality 100 is uncompressed", A{disc, QBFourCharCode("JPEG"), {}, {}, {}, 100, {}},
         {3, 336, 336, 300, 0, 100}},
        {"quality 0 falls back", A{disc, {}, {}, {}, {}, 0, {}}, {3, 336, 336, 300, 1, 95}},
        {"TIFF is LZW below quality 100", A{disc, tiff, {}, {}, {}, 50, {}}, {2, 336, 336, 300, 5, 100}},
        {"TIFF at quality 100 is uncompressed", A{disc, tiff, {}, {}, {}, 100, {}}, {2, 336, 336, 300, 1, 100}},
        {"PDF", A{disc, pdf, {}, {}, 72, 80, {}}, {1, 336, 336, 72, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = QBDesignElement::exportSettingsFor(c.args);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->format, c.expected.format);
        EXPECT_EQ(s->width, c.expected.width);
        EXPECT_EQ(s->height, c.expected.height);
        EXPECT_EQ(s->ppi, c.expected.ppi);
        EXPECT_EQ(s->compression, c.expected.compression);
        EXPECT_EQ(s->quality, c.expected.quality);
    }
    // Without an element there are no settings at all, not even the defaults.
    EXPECT_FALSE(QBDesignElement::exportSettingsFor(A{}));
}

class FakeExporter : public WFExportControllerInterface {
public:
    // Acts as the export controller from construction to destruction, so the place where a test
    // declares it decides from when exports can succeed.
    FakeExporter() { setExportController(this); }
    ~FakeExporter() override { setExportController(nullptr); }
    std::optional<QByteArray> exportElement(QBDesignDocument&, QBDesignElement& element, int format, kit::Size size,
                                            int, int, int) override
    {
        ++calls;
        lastSize = size;
        lastFormat = format;
        return answer;
    }
    // Empty stands for an export that failed; a test fills it to let the next call succeed.
    std::optional<QByteArray> answer;
    int calls = 0;
    int lastFormat = 0;
    kit::Size lastSize;
};

TEST(QBDesignElementTest, ExportWritesOnlyWhatTheExportControllerMade)
{
    qmtest::TempTree tree;
    // Has to come before the export, so that ~ leads into the temporary tree and not into the
    // user's own home folder.
    tree.activate();
    auto document = std::make_shared<QBDesignDocument>();
    QBDesignElement::ExportArguments args;
    args.element = document->currentDesignElement();
    // The tilde is expanded and the ./ step dropped, so the file is expected at out/label.jpg
    // under the tree's home.
    args.toFile = QStringLiteral("~/out/./label.jpg");
    const QString written = tree.home() + QStringLiteral("/out/label.jpg");
    // Made by hand, because exporting does not create a missing folder.
    QDir().mkpath(tree.home() + QStringLiteral("/out"));

    // No export controller: nothing is claimed and nothing written.
    EXPECT_FALSE(args.element->handleExportCommand(args));
    EXPECT_FALSE(QFileInfo::exists(written));

    // A controller exists from here on, but its answer is still empty: it is called once and no
    // file appears.
    FakeExporter exporter;
    EXPECT_FALSE(args.element->handleExportCommand(args));
    EXPECT_EQ(exporter.calls, 1);
    EXPECT_FALSE(QFileInfo::exists(written));

    exporter.answer = QByteArray("JPEGBYTES");
    EXPECT_TRUE(args.element->handleExportCommand(args));
    EXPECT_EQ(qmtest::readFile(written), QByteArray("JPEGBYTES"));
    EXPECT_EQ(exporter.lastFormat, 3);
    EXPECT_EQ(exporter.lastSize, kit::Size(336, 336));

    // A link put where the file goes is replaced; what it points to stays.
    const QString victim = tree.home() + QStringLiteral("/someone-elses-file");
    ASSERT_TRUE(qmtest::writeFile(victim, "not yours"));
    // The earlier output has to go first, because symlink() fails when the name already exists.
    QFile::remove(written);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(written).constData()), 0);
    EXPECT_TRUE(args.element->handleExportCommand(args));
    EXPECT_EQ(qmtest::readFile(victim), QByteArray("not yours"));
    EXPECT_EQ(qmtest::readFile(written), QByteArray("JPEGBYTES"));
    EXPECT_FALSE(QFileInfo(written).isSymLink());

    // A folder that does not exist: reported, not claimed.
    args.toFile = tree.home() + QStringLiteral("/missing/label.jpg");
    EXPECT_FALSE(args.element->handleExportCommand(args));

    // An element whose design is gone cannot be exported.
    QBDesignElement::ExportArguments orphan;
    orphan.element = QBDesignElement::designElementWithName(QStringLiteral("Disc"), nullptr);
    // The folder exists and the exporter still has bytes to give, so the refusal comes from the
    // lack of a document.
    orphan.toFile = written;
    EXPECT_FALSE(orphan.element->handleExportCommand(orphan));
}

} // namespace
