// The Factory panel: its random numbers, the font and colour draws, Random
// All with undo, and the factory design's life from the first visit to
// Design from Factory.
#include "FactoryFixture.h"

#include <QCoreApplication>
#include <QPushButton>

#include "browsers/WFMontageInterface.h"
#include "common/QBLocalizedString.h"
#include "kit/graphics/Image.h"
#include "model/WFTracks.h"
#include "model/services/WFImportControllerInterface.h"

#include <QBuffer>
#include <set>

using namespace factorytest;

namespace {

// The largest draw the tests script, 2^31 - 1 = 2147483647. Together with 0 it stands for the two
// ends of the generator's range, where scaling a draw down to 0...n or to a float could step past
// the upper limit.
constexpr long kTop = 0x7fffffffL;

// ---- random numbers

TEST(QBFactoryRandom, Long0ToZeroOrLessDrawsNothing)
{
    kit::Random::seed(1);
    for (int n : {0, -1, -100})
        EXPECT_EQ(QBFactoryFunctionView::getRandomLong0To(n), 0);
    // The three calls have to return before they reach the generator. A draw spent on an empty
    // range would shift the numbers that follow from the same seed.
    EXPECT_EQ(kit::Random::drawCount(), 0u);
}

TEST(QBFactoryRandom, Long0ToCoversTheRangeAndNeverPassesIt)
{
    kit::Random::seed(7);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int v = QBFactoryFunctionView::getRandomLong0To(6);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 6);
        seen.insert(v);
    }
    // Both ends belong to the range, so n = 6 gives seven values, 0 to 6. With 2000 draws a value
    // is practically never missing by chance, so a smaller set means that part of the range cannot
    // be reached.
    EXPECT_EQ(seen.size(), 7u);
    // The largest and smallest draws stay inside 0...n.
    struct Case { long draw; int n; int expected; };
    // Columns are draw, n and result. The top draw has to give n and not n + 1. With n = 1 the
    // range falls into two halves, and kTop / 2 = 1073741823 is the last draw of the lower one, so
    // it still gives 0.
    const Case cases[] = {{kTop, 6, 6}, {0, 6, 0}, {kTop, 1, 1}, {kTop / 2, 1, 0}, {kTop, 24, 24}};
    for (const Case& c : cases) {
        kit::Random::scriptForTesting({c.draw});
        EXPECT_EQ(QBFactoryFunctionView::getRandomLong0To(c.n), c.expected) << c.draw << " of " << c.n;
    }
}

TEST(QBFactoryRandom, BoolThresholdIsHalfTheRange)
{
    struct Case { long draw; bool expected; };
    // 1073741824 is 2^30, half of 2^31, and the first draw that counts as true. The draw just
    // below it is still false, which leaves 2^30 draws on either side.
    const Case cases[] = {{1073741823L, false}, {1073741824L, true}, {0, false}, {kTop, true}};
    for (const Case& c : cases) {
        kit::Random::scriptForTesting({c.draw});
        EXPECT_EQ(QBFactoryFunctionView::getRandomBool(), c.expected) << c.draw;
    }
}

TEST(QBFactoryRandom, FloatRangesHoldAtTheLargestDraw)
{
    // The calls below use up these values in order, one each: 0 and kTop for the range 0 to 1,
    // then 0 and kTop for the range one half to 1. Moving a call changes which end it is tested
    // with.
    kit::Random::scriptForTesting({0, kTop, 0, kTop});
    EXPECT_EQ(QBFactoryFunctionView::getRandomFloat0To1(), 0.0f);
    // The limit is inclusive because a float keeps only 24 significant bits: 2147483647 becomes
    // 2147483648 as a float, so a division by 2^31 can come out as exactly 1.0.
    EXPECT_LE(QBFactoryFunctionView::getRandomFloat0To1(), 1.0f);
    EXPECT_EQ(QBFactoryFunctionView::getRandomHalfTo1(), 0.5f);
    const float top = QBFactoryFunctionView::getRandomHalfTo1();
    EXPECT_GT(top, 0.99f);
    EXPECT_LE(top, 1.0f);
}

// ---- font draws

TEST(QBFactoryFont, ScriptedDrawsGiveTheTraitMasks)
{
    // The same two values under two pairs of names, for the two ways a draw is read. Italic and
    // bold ask a yes or no question, where the top draw means yes; narrow, width and style are hit
    // by a draw of 0 and missed by the top draw.
    const long yes = kTop, no = 0, zero = 0, other = kTop;
    struct Case {
        // The number of draws depends on the answers. A first no settles italic or bold at once,
        // and a hit in width or style skips the rest of that group, so the first row needs 6 draws
        // and the third 9. Changing one value can shift the meaning of those after it.
        std::vector<long> draws;
        unsigned expected;
    };
    // Italic and bold need two yes draws in a row; the yes and no at the start of the third row
    // end as unitalic. Each row carries an explicit bit for italic and for bold, so even the last
    // one, where nothing else hits, is not an empty mask.
    const Case cases[] = {
        // italic yes yes, bold no, narrow no, width: expanded, style: small caps.
        {{yes, yes, no, other, zero, zero}, kit::ItalicFontMask | kit::UnboldFontMask | kit::ExpandedFontMask
                                                  | kit::SmallCapsFontMask},
        // italic no, bold yes yes, narrow yes, width: not expanded, condensed;
        // style: not small caps, poster.
        {{no, yes, yes, zero, other, zero, other, zero},
         kit::UnitalicFontMask | kit::BoldFontMask | kit::NarrowFontMask | kit::CondensedFontMask | kit::PosterFontMask},
        // italic yes no, bold no, nothing, nothing, fixed pitch.
        {{yes, no, no, other, other, other, other, other, zero},
         kit::UnitalicFontMask | kit::UnboldFontMask | kit::FixedPitchFontMask},
        {{no, no, other, other, other, other, other, other},
         kit::UnitalicFontMask | kit::UnboldFontMask},
    };
    for (const Case& c : cases) {
        kit::Random::scriptForTesting(c.draws);
        EXPECT_EQ(QBFactoryFunctionView::drawFontTraitMask(), c.expected);
    }
    kit::Random::resetForTesting();
}

TEST(QBFactoryFont, SizeBasisStaysWithinTenToTwenty)
{
    struct Case { float basis, adjust, expected; };
    // Columns are the basis, the wanted change and the part of it that is allowed. 19 + 3 = 22 is
    // held at 20, which leaves 1; 11 - 3 = 8 is raised to 10, which leaves -1. 12 - 2 lands
    // exactly on 10 and passes whole.
    const Case cases[] = {{19, 3, 1}, {20, 3, 0}, {10, -3, 0}, {11, -3, -1}, {15, 3, 3}, {15, -3, -3}, {12, -2, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(QBFactoryFunctionView::clampedSizeAdjust(c.basis, c.adjust), c.expected) << c.basis << " " << c.adjust;
}

// ---- colours

TEST(QBFactoryColor, SimilarityTable)
{
    const kit::Color base = kit::Color::calibratedRGB(0.5f, 0.5f, 0.5f, 1);
    struct Case { float dr, dg, db; bool similar; };
    // The rows fit one rule: colours are similar when every channel differs by less than 0.4 and
    // at least one by less than 0.2. So 0.39, 0.39, 0.19 is similar, while 0.3, 0.3, 0.21 is not,
    // having no close channel, and 0.41 in one channel is enough to differ. The row with negative
    // values shows that the sign of a difference does not count.
    const Case cases[] = {
        {0.3f, 0.3f, 0.1f, true},   {0.3f, 0.3f, 0.3f, false},  {0.5f, 0, 0, false},
        {0.39f, 0.39f, 0.19f, true}, {0.41f, 0.1f, 0.1f, false}, {0.3f, 0.3f, 0.21f, false},
        {0, 0, 0, true},            {-0.3f, 0.3f, -0.1f, true}, {0.1f, 0.39f, 0.39f, true},
    };
    for (const Case& c : cases) {
        // The alpha is 0.2 here against 1 in the base colour, yet rows are still expected to be
        // similar: alpha takes no part in the comparison.
        const kit::Color other = kit::Color::calibratedRGB(0.5f + c.dr, 0.5f + c.dg, 0.5f + c.db, 0.2f);
        EXPECT_EQ(QBFactoryFunctionView::isColorSimilar(base, other), c.similar) << c.dr << " " << c.dg << " " << c.db;
    }
}

// ---- with the panel and the container

TEST_F(FactoryFixture, FirstVisitMakesARandomDesignAddedOnceTheWindowOpens)
{
    panel->setFunction(kQBFactoryFunction);
    ASSERT_TRUE(design());
    EXPECT_EQ(design()->displayName(), QBLocalizedString(QStringLiteral("Factory")));
    EXPECT_FALSE(texts().empty()) << "a text template with all its kinds";
    // Every element of the design gets a background picture, not just the one shown first.
    EXPECT_EQ(backgroundPictures(), int(design()->enumerateDesignElements().size()));
    EXPECT_TRUE(added.empty()) << "the window has not opened";
    EXPECT_TRUE(panel->factoryDocNeedsAdding());
    panel->show();
    // The design is not added inside show() as far as a caller may rely on it, so the test lets
    // events run until the hook has been called.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !added.empty(); }));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].design, design());
    EXPECT_FALSE(added[0].edit);
    EXPECT_FALSE(panel->factoryDocNeedsAdding());
}

TEST_F(FactoryFixture, ThePendingDesignIsAddedAfterThePanelsPaintNotInsideIt)
{
    // Adding selects the design in the library, which repaints the window:
    // inside the panel's paint that is a recursive repaint.
    bool duringPaint = false;
    QBTemplateShellHooks::Hooks hooks = QBTemplateShellHooks::hooks();
    // The original hook is copied before the member is replaced, and the new lambda holds its own
    // copy. Calling hooks.addDocument from inside the lambda instead would call the lambda again.
    const auto add = hooks.addDocument;
    hooks.addDocument = [&, add](const std::shared_ptr<QBDesignDocument>& d, const QString& name, bool select,
                                 bool edit) {
        // Qt sets this attribute while the widget's paint event runs. The or keeps an earlier
        // true, so a later call outside a paint cannot hide one that came from inside.
        duringPaint = duringPaint || panel->testAttribute(Qt::WA_WState_InPaintEvent);
        return add(d, name, select, edit);
    };
    QBTemplateShellHooks::install(std::move(hooks));
    panel->setFunction(kQBFactoryFunction);
    ASSERT_TRUE(panel->factoryDocNeedsAdding());
    panel->show();
    // repaint() paints before it returns, unlike update(), so the panel has been painted with its
    // design still pending before the wait begins.
    panel->repaint();
    ASSERT_TRUE(qmtest::waitUntil([&] { return !added.empty(); }));
    EXPECT_FALSE(duringPaint);
    EXPECT_EQ(added.size(), 1u);
    // A further paint, with the events it may have queued, must find nothing pending; otherwise
    // the same design would enter the library twice.
    panel->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(added.size(), 1u) << "added once";
}

TEST_F(FactoryFixture, TheGatesNameTheirSectionsInTheirToolTips)
{
    // The position in this list is also the number in the button's object name, gate0 to gate4, so
    // the order has to follow the gates.
    const char* sections[] = {"Text Template", "Background", "Effect", "Font", "Color"};
    for (int g = 0; g < 5; ++g) {
        auto* gate = panel->findChild<QPushButton*>(QStringLiteral("gate%1").arg(g));
        ASSERT_NE(gate, nullptr);
        EXPECT_TRUE(gate->text().isEmpty()) << "a gate shows no title of its own";
        EXPECT_EQ(gate->toolTip(), QString::fromLatin1(sections[g]) + QStringLiteral(" in Random All"));
    }
}

TEST_F(FactoryFixture, AfterTheWindowOpenedTheDesignIsAddedAtOnce)
{
    // The panel is told that the window opens without being shown, so no paint takes part. The
    // design is then added within setFunction() itself, and no wait is needed before the checks.
    panel->windowWillOpen();
    panel->setFunction(kQBFactoryFunction);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].design, design());
    EXPECT_EQ(added[0].name, QBLocalizedString(QStringLiteral("Factory")));
    panel->setFunction(kQBEditFunction);
    panel->setFunction(kQBFactoryFunction);
    EXPECT_EQ(added.size(), 1u) << "the same design on a second switch";
}

TEST_F(FactoryFixture, DesignFromFactoryOpensEditAndTheNextVisitBringsANewDesign)
{
    panel->windowWillOpen();
    panel->setFunction(kQBFactoryFunction);
    const std::shared_ptr<QBDesignDocument> first = design();
    // Gives the design a file name so that the check further down can see it being cleared; a new
    // design might have none to lose.
    first->setFileName(QStringLiteral("/tmp/somewhere"));
    panel->designFromFactory(kit::Sender());
    EXPECT_FALSE(design());
    // The design leaves the library once and is added again, this time with the edit flag and
    // without a name. The first entry in added comes from the visit itself, so the handover is
    // entry 1.
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], first);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].design, first);
    EXPECT_TRUE(added[1].edit);
    EXPECT_TRUE(added[1].name.isEmpty());
    EXPECT_TRUE(first->fileName().isEmpty());
    ASSERT_EQ(shell.switches.size(), 1u);
    EXPECT_EQ(shell.switches[0], kQBEditFunctionCode);
    panel->setFunction(kQBFactoryFunction);
    ASSERT_TRUE(design());
    EXPECT_NE(design(), first);
    // Nothing happens without a factory design.
    panel->designFromFactory(kit::Sender());
    panel->designFromFactory(kit::Sender());
    // The first of the two calls hands over the second design and the next one finds none. With
    // the switch from the earlier handover that makes 1 + 1 = 2, not 3.
    EXPECT_EQ(shell.switches.size(), 2u);
}

TEST_F(FactoryFixture, SaveWhileFocusedGoesThroughDesignFromFactory)
{
    // The shell's save asks the panel through its interface.
    panel->setFunction(kQBFactoryFunction);
    // Calls go through the base class pointer, so this covers the virtual functions that a caller
    // knowing just the interface reaches.
    QBFactoryFunctionViewInterface* asShellSeesIt = panel.get();
    const auto first = asShellSeesIt->factoryDocument();
    ASSERT_TRUE(first);
    asShellSeesIt->designFromFactory(kit::Sender());
    EXPECT_FALSE(asShellSeesIt->factoryDocument());
    EXPECT_EQ(shell.switches.back(), kQBEditFunctionCode);
}

TEST_F(FactoryFixture, RandomAllWithEveryGateOffChangesNothing)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    step();
    // Clears what the first visit may have registered, so that canUndo() at the end speaks for
    // randomizeAll() alone.
    undo.removeAllActions();
    for (int g = 0; g < QBFactoryFunctionView::GateCount; ++g)
        panel->setGate(QBFactoryFunctionView::Gate(g), false);
    const QByteArray before = xml();
    panel->randomizeAll();
    step();
    EXPECT_EQ(xml(), before);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FactoryFixture, RandomAllIsOneUndoStep)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    step();
    undo.removeAllActions();
    const QByteArray before = xml();
    panel->randomizeAll();
    step();
    const QByteArray after = xml();
    // The change has to be proved first: if nothing had changed, the comparison after undo() would
    // hold without undo doing anything.
    ASSERT_NE(after, before);
    EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuRandomAll")));
    // One undo has to bring back every section that was drawn, and nothing may be left on the
    // stack after it. If the sections registered separate steps, the design would be only partly
    // restored here.
    undo.undo();
    EXPECT_EQ(xml(), before);
    EXPECT_FALSE(undo.canUndo()) << "one step";
    undo.redo();
    EXPECT_EQ(xml(), after);
}

TEST_F(FactoryFixture, EachGateAloneChangesOnlyItsSection)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    step();
    // The design is not reset between rounds, so each round starts from what the last one left.
    // That is why the snapshots are taken inside the loop and compared only within the same round.
    for (int only = 0; only < QBFactoryFunctionView::GateCount; ++only) {
        for (int g = 0; g < QBFactoryFunctionView::GateCount; ++g)
            panel->setGate(QBFactoryFunctionView::Gate(g), g == only);
        const QByteArray before = xml();
        const auto colors = QBFactoryScrollFocusView::colorsOfAllTextItemsInDocument(design().get());
        const auto fonts = QBFactoryScrollFocusView::fontsOfDocument(design().get());
        const auto background = container->currentBackgroundImageDictionary();
        panel->randomizeAll();
        step();
        const auto nowBackground = container->currentBackgroundImageDictionary();
        switch (only) {
        case QBFactoryFunctionView::ColorGate:
            EXPECT_NE(QBFactoryScrollFocusView::colorsOfAllTextItemsInDocument(design().get()), colors);
            EXPECT_EQ(nowBackground.imageRep, background.imageRep);
            break;
        case QBFactoryFunctionView::FontGate:
            EXPECT_EQ(nowBackground.imageRep, background.imageRep);
            EXPECT_NE(xml(), before);
            break;
        case QBFactoryFunctionView::EffectGate:
            EXPECT_TRUE(nowBackground.imageFilter);
            EXPECT_EQ(QBFactoryScrollFocusView::colorsOfAllTextItemsInDocument(design().get()), colors);
            break;
        case QBFactoryFunctionView::BackgroundGate:
            EXPECT_NE(nowBackground.imageRep, background.imageRep);
            EXPECT_FALSE(nowBackground.imageFilter) << "no effect without its gate";
            break;
        case QBFactoryFunctionView::TextTemplateGate:
            EXPECT_EQ(nowBackground.imageRep, background.imageRep);
            // A new text template brings its own sizes, so the basis for later font size changes
            // starts again from its minimum.
            EXPECT_EQ(panel->fontSizeBasis(), QBFactoryFunctionView::kMinFontSizeBasis);
            break;
        }
        (void)fonts;
    }
}

TEST_F(FactoryFixture, WithoutTextTemplatesTheTemplateStepRegistersNothing)
{
    // The templates are taken away before the first visit, so creating the design has to cope
    // without them as well as the later draw.
    QBTextTemplatesInterface::setTextTemplates(nullptr);
    install();
    panel->setFunction(kQBFactoryFunction);
    step();
    undo.removeAllActions();
    panel->randomizeTextTemplate();
    step();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FactoryFixture, NoEffectNamesLeaveTheBackgroundAsItIs)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    step();
    panel->randomizeEffect();
    step();
    // An effect is drawn while names are still available, so there is a filter to keep. Starting
    // without one, a draw that wrongly cleared the filter would look the same as one that left it
    // alone.
    const auto filtered = container->currentBackgroundImageDictionary();
    ASSERT_TRUE(filtered.imageFilter);
    filterNames.clear();
    undo.removeAllActions();
    panel->randomizeEffect();
    step();
    EXPECT_EQ(container->currentBackgroundImageDictionary().imageFilter, filtered.imageFilter);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FactoryFixture, FontDrawGivesUpOnTraitsAfterABoundedNumberOfDraws)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    int asked = 0;
    // The source knows a font only for trait mask 0, which stands for no wish at all. It is set
    // after the visit, so the draws made for the new design are not counted.
    QBFactoryFunctionView::setFontNameSource([&asked](unsigned traits) {
        ++asked;
        return traits == 0 ? QStringList{QStringLiteral("DejaVuSerif")} : QStringList{};
    });
    panel->randomizeFont();
    EXPECT_EQ(panel->lastTraitDraws(), QBFactoryFunctionView::kMaxTraitDraws);
    // Each failed trait draw asks the source once, and the last request, with mask 0, adds one
    // more. Without the limit the search would never end with a font database that lacks the drawn
    // traits.
    EXPECT_EQ(asked, QBFactoryFunctionView::kMaxTraitDraws + 1);
    for (const kit::Font& font : QBFactoryScrollFocusView::fontsOfDocument(design().get()))
        EXPECT_EQ(font.familyName(), QStringLiteral("DejaVu Serif"));
}

TEST_F(FactoryFixture, AnEmptyFontDatabaseChangesNothing)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    step();
    undo.removeAllActions();
    // Here even the request without traits comes back empty, so there is no font to fall back on.
    // The design must stay as it is, and no empty undo step may appear.
    QBFactoryFunctionView::setFontNameSource([](unsigned) { return QStringList{}; });
    const QByteArray before = xml();
    panel->randomizeFont();
    step();
    EXPECT_EQ(xml(), before);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FactoryFixture, RandomColourDiffersFromTheCurrentOne)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    // A single round could pass by luck, since two random colours are often far apart; twenty make
    // it likely that a close colour is drawn and has to be rejected.
    for (int i = 0; i < 20; ++i) {
        const std::optional<kit::Color> was = panel->currentColor();
        panel->randomizeColor();
        ASSERT_TRUE(panel->currentColor());
        // There may be no current colour before the first draw, and then there is nothing to
        // differ from.
        if (was) {
            EXPECT_FALSE(QBFactoryFunctionView::isColorSimilar(*was, *panel->currentColor()));
        }
        for (const kit::Color& c : QBFactoryScrollFocusView::colorsOfAllTextItemsInDocument(design().get()))
            EXPECT_NEAR(c.redComponent(), panel->currentColor()->redComponent(), 1e-4);
    }
}

// ---- track pictures

class DraftTracks : public WFImportControllerInterface {
public:
    std::shared_ptr<WFTracks> tracks;
    // Tells imported tracks from those read from a text file. The design takes over only the
    // former, so the test below turns this off.
    bool fromImport = true;
    std::shared_ptr<WFTracks> draftTracks() const override { return tracks; }
    bool draftTracksFromImport() const override { return fromImport; }
};

// Fills a small picture with one hue: the same hue gives the same bytes, which is what makes two
// tracks count as having one picture.
QByteArray pngBytes(int hue)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue, 255, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::shared_ptr<WFTracks> tracksWithImages(int count, bool distinct)
{
    auto tracks = std::make_shared<WFTracks>();
    QList<WFTrack> list;
    for (int i = 0; i < count; ++i)
        list.push_back(std::make_shared<QVariantMap>(
            QVariantMap{{QStringLiteral("TITL"), QStringLiteral("Track %1").arg(i)},
                        {QStringLiteral("IMAG"), pngBytes(distinct ? i * 11 % 360 : 40)}}));
    tracks->setTrackList(list);
    return tracks;
}

TEST_F(FactoryFixture, TrackPicturesGoThroughTheMontageSixTimesInSeven)
{
    int montages = 0;
    size_t lastCount = 0;
    WFMontageInterface::setMaker([&](const WFMontageInterface::Request& request) {
        ++montages;
        lastCount = request.images.size();
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::white);
        return std::make_shared<kit::Image>(image);
    });
    panel->setFunction(kQBFactoryFunction);
    design()->setTracks(tracksWithImages(30, true));
    int pictures = 0;
    for (int i = 0; i < 70; ++i)
        pictures += panel->getRandomImageFromTracks() ? 1 : 0;
    // The maker refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    WFMontageInterface::setMaker({});
    EXPECT_EQ(pictures, 70);
    // Six in seven of 70 calls are 60 on average, with a spread of about 3, so 45 leaves ample
    // room for chance. Fewer than 70 shows that single pictures are used too; 70 montages in a row
    // would come up about twice in 100000 runs.
    EXPECT_GT(montages, 45);
    EXPECT_LT(montages, 70);
    // 30 different pictures are on offer, but a montage is asked for with 25 at most.
    EXPECT_EQ(lastCount, 25u);
}

TEST_F(FactoryFixture, TwoTracksWithTheSamePictureGiveOnePicture)
{
    int montages = 0;
    // This maker returns no picture, so a montage would also make the check in the loop fail. With
    // equal pictures merged into one there is nothing to combine, and the single picture is
    // returned each time.
    WFMontageInterface::setMaker([&](const WFMontageInterface::Request&) {
        ++montages;
        return std::shared_ptr<kit::Image>();
    });
    panel->setFunction(kQBFactoryFunction);
    design()->setTracks(tracksWithImages(2, false));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(panel->getRandomImageFromTracks());
    WFMontageInterface::setMaker({});
    EXPECT_EQ(montages, 0);
}

TEST_F(FactoryFixture, TracksFromATextFileAreNotTaken)
{
    DraftTracks drafts;
    drafts.tracks = tracksWithImages(3, true);
    drafts.fromImport = false;
    // Set before the visit, because the design looks for draft tracks when it is made. It is
    // removed again at the end, since drafts lives on this test's stack.
    WFImportControllerInterface::setImportController(&drafts);
    panel->setFunction(kQBFactoryFunction);
    EXPECT_EQ(design()->tracks()->numberOfTracks(), 0);
    WFImportControllerInterface::setImportController(nullptr);
}

// ---- candidate pictures

TEST_F(FactoryFixture, CandidatePicturesSkipLinksAndKeepTheCaps)
{
    QTemporaryDir top;
    QDir dir(top.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("a/b")));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("a/b/deep.png"))));
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("top.jpg"))));
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    // A linked folder is not entered, even when it leads to pictures.
    ASSERT_TRUE(QFile::link(pictures.path(), dir.filePath(QStringLiteral("linked"))));
    QString deep = dir.filePath(QStringLiteral("a/b"));
    // Goes kMaxPictureFolderDepth + 2 levels below a/b, so the last picture lies past the limit
    // however it is counted, from the top folder or from its first subfolder.
    for (int i = 0; i < QBFactoryFunctionView::kMaxPictureFolderDepth + 2; ++i) {
        deep += QStringLiteral("/d");
        ASSERT_TRUE(QDir().mkpath(deep));
    }
    ASSERT_TRUE(image.save(deep + QStringLiteral("/toodeep.png")));
    QBFactoryFunctionView::setPictureFoldersForTesting(QStringList{top.path()});
    const QStringList found = QBFactoryFunctionView::candidatePictures();
    QStringList names;
    for (const QString& f : found)
        names << QFileInfo(f).fileName();
    // The order in which folders are read is not part of what is tested, so the names are sorted
    // before they are compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("deep.png"), QStringLiteral("top.jpg")}));
}

TEST_F(FactoryFixture, NoCandidatesLeaveTheBackground)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    step();
    const auto background = container->currentBackgroundImageDictionary();
    // The folders are emptied only after the visit, so the design already has a background that
    // the draw must leave alone.
    QBFactoryFunctionView::setPictureFoldersForTesting(QStringList{});
    undo.removeAllActions();
    panel->randomizeBackground();
    step();
    EXPECT_EQ(container->currentBackgroundImageDictionary().imageRep, background.imageRep);
    EXPECT_FALSE(undo.canUndo());
}

} // namespace
