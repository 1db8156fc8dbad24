// The Edit panel driven as a user would: clicks on its tool matrices and
// choices in its pop-ups reach the canvas; what the canvas pushes shows in
// the panel; the custom-hole sheet; zoom; enabling.
#include "CanvasFixture.h"

#include "canvas/QBEditFunctionView.h"
#include "canvas/QBOtherHoleSizePanel.h"
#include "common/QBLocalizedString.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/ButtonCell.h"
#include "kit/ui/ColorPanel.h"
#include "kit/ui/ColorWell.h"
#include "kit/ui/FontPanel.h"
#include "kit/ui/TextView.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Sheet.h"
#include "model/QBID3TagSubstitution.h"
#include "model/QBLineItem.h"
#include "controls/QBMatrix.h"
#include "text/QBEditTextView.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"

#include <QColorDialog>
#include <QLayout>
#include <QCoreApplication>
#include <QFontDialog>
#include <QMouseEvent>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <cmath>

using namespace canvastest;

namespace {

// Puts the Edit panel and a live canvas side by side and checks both directions between them: an
// action on a panel control is read back from the canvas, the design or an item, and a value
// pushed through the panel's setters is read back from its controls. The fixture hands the panel a
// canvas directly, whereas WindowPanelFixture parents it in the canvas's window, where the first
// responder decides where tags, formats, fonts and colours go. The panel must get its canvas
// before its document, and it is destroyed before the canvas fixture is torn down. Tests that undo
// first close the open undo group by hand.
struct PanelFixture : DiscCanvasFixture {
    std::unique_ptr<QBEditFunctionView> edit;

    void SetUp() override
    {
        DiscCanvasFixture::SetUp();
        // The panel enables itself for a named design.
        doc->setName(QStringLiteral("Disc design"));
        canvas->setZoom(1.0f);
        edit = std::make_unique<QBEditFunctionView>();
        edit->setFocusViewForTesting(canvas);
        edit->resize(240, 600);
        edit->setDocument(doc);
        // Drops whatever the set-up registered, so an undo in a test reaches the test's own steps
        // and not the naming or zooming above.
        undo.removeAllActions();
    }
    void TearDown() override
    {
        edit.reset();
        DiscCanvasFixture::TearDown();
    }
    // A click on the cell with `tag` of a matrix.
    static void clickCell(QBMatrix* matrix, int tag)
    {
        // The tag is turned into a row and column, then into the centre of that cell's frame, so
        // the click passes through the matrix's own hit testing instead of setting the selection
        // directly. A matrix may hold null cells, which are passed over.
        for (kit::ButtonCell* cell : matrix->cells()) {
            if (!cell || cell->tag() != tag)
                continue;
            int row = 0, column = 0;
            ASSERT_TRUE(matrix->getRowColumnOfCell(cell, &row, &column));
            const QRect frame = matrix->cellFrameAtRow(row, column);
            const kit::Point p(float(frame.center().x()), float(frame.center().y()));
            matrix->mouseDown(p);
            matrix->mouseUp(p);
            return;
        }
        // A fatal failure here leaves this helper but not the calling test, which runs on with the
        // failure recorded.
        FAIL() << "no cell " << tag;
    }
    // An empty result means that no cell is selected. That differs from tag 0, which is a real
    // tool, so EXPECT_FALSE on the result asks whether a value is there and not whether the tag is
    // zero.
    static std::optional<int> selectedTag(QBMatrix* matrix)
    {
        kit::ButtonCell* cell = matrix->selectedCell();
        if (!cell)
            return std::nullopt;
        return cell->tag();
    }
    static int indexOfTag(kit::PopUpButton* popUp, int tag) { return popUp->indexOfItemWithTag(tag); }
};

TEST_F(PanelFixture, ToolMatricesActAsOneGroup)
{
    // Each matrix keeps its own selected cell, so a choice in one has to clear the other;
    // otherwise two tools would look chosen at once while the canvas has one palette item.
    clickCell(edit->toolMatrix(), 8);
    EXPECT_EQ(canvas->paletteItem(), 8);
    EXPECT_EQ(selectedTag(edit->toolMatrix()), 8);
    EXPECT_FALSE(selectedTag(edit->selectionMatrix()));

    clickCell(edit->selectionMatrix(), 2);
    EXPECT_EQ(canvas->paletteItem(), 2);
    EXPECT_EQ(selectedTag(edit->selectionMatrix()), 2);
    EXPECT_FALSE(selectedTag(edit->toolMatrix()));

    // A click beside the cells keeps the tool.
    edit->selectionMatrix()->mouseDown(kit::Point(-5, -5));
    edit->selectionMatrix()->mouseUp(kit::Point(-5, -5));
    EXPECT_EQ(canvas->paletteItem(), 2);
    EXPECT_EQ(selectedTag(edit->selectionMatrix()), 2);
}

TEST_F(PanelFixture, CanvasPushOfToolSelectsTheRightMatrix)
{
    // This is the opposite direction to a click: the tag alone must decide which matrix shows the
    // tool. Tag 7 belongs to the tool matrix and tag 0 to the selection matrix.
    edit->setPaletteItem(7);
    EXPECT_EQ(selectedTag(edit->toolMatrix()), 7);
    EXPECT_FALSE(selectedTag(edit->selectionMatrix()));
    edit->setPaletteItem(0);
    EXPECT_EQ(selectedTag(edit->selectionMatrix()), 0);
    EXPECT_FALSE(selectedTag(edit->toolMatrix()));
}

TEST_F(PanelFixture, CircularTextKindsComeFromTheToolCellMenu)
{
    kit::PopUpButton* none = nullptr;
    (void)none;
    kit::ButtonCell* cell = nullptr;
    for (kit::ButtonCell* c : edit->toolMatrix()->cells())
        if (c && c->tag() == 4)
            cell = c;
    ASSERT_TRUE(cell && cell->menu());
    std::shared_ptr<kit::Menu> menu = cell->menu();
    // The separator takes index 0, which is why the item at index 3 gives type 2 below.
    ASSERT_EQ(menu->numberOfItems(), 4);
    EXPECT_TRUE(menu->itemAtIndex(0)->isSeparatorItem());
    // Choosing a kind from the menu also picks the tool: the palette item becomes 4 although the
    // cell itself was never clicked.
    menu->itemAtIndex(3)->performAction();
    EXPECT_EQ(edit->circularTextType(), 2);
    EXPECT_EQ(canvas->paletteItem(), 4);
    EXPECT_EQ(selectedTag(edit->toolMatrix()), 4);
}

TEST_F(PanelFixture, EveryFillStrokeItemRoundTrips)
{
    auto box = rectItem(kit::Rect(10, 10, 50, 50));
    doc->currentObjectList().push_back(box);
    // The fill and stroke choices act on the selected items, so the box has to be selected as well
    // as being in the design.
    canvas->select({box});
    kit::PopUpButton* popUp = edit->fillStrokePopUp();
    int seen = 0;
    for (int i = 0; i < popUp->numberOfItems(); ++i) {
        const int tag = popUp->itemAtIndex(i)->tag();
        // Items with a negative tag are no fill or stroke choice and are passed over.
        if (tag < 0)
            continue;
        ++seen;
        popUp->chooseItemAtIndex(i);
        EXPECT_EQ(edit->tickedFillStrokeTag(), tag);
        // Tag 0 is the filled style, which takes the stroke width to zero. The other tags are
        // stroke widths and turn the fill off, so an item is either filled or stroked after a
        // choice.
        if (tag == 0) {
            EXPECT_TRUE(box->fill());
            EXPECT_EQ(box->strokeWidth(), 0.0f);
        } else {
            EXPECT_FALSE(box->fill());
            EXPECT_FLOAT_EQ(box->strokeWidth(), QBEditFunctionView::strokeWidthForTag(tag));
        }
        // What the canvas pushes back ticks the same item.
        edit->setUnknownFillAndStrokeWidth();
        // The tick left by the choice above must be gone at this point, so that the tick checked
        // next can come only from the pushed value.
        EXPECT_FALSE(edit->tickedFillStrokeTag());
        if (tag == 0)
            edit->setFilled();
        else
            edit->setStrokeWidth(box->strokeWidth());
        EXPECT_EQ(edit->tickedFillStrokeTag(), tag) << "tag " << tag;
        EXPECT_FALSE(edit->fillStrokeTitleIcon().isNull());
    }
    // A pop-up without usable items would go through the loop with nothing checked; the count
    // rules that out.
    EXPECT_GE(seen, 5);
}

TEST(EditPanelWidthTags, WidthsMapToTags)
{
    // Widths below one point map to 1000 plus the nearest tenth, and larger ones to a whole
    // number. So 0.28 gives 1003, 0.22 gives 1002, and 2.5 gives 2. The edges matter: 0.25 lies
    // halfway and goes down to 1002, 0.2999999 must not be cut to 1002, and 0.96 rounds to ten
    // tenths, which is tag 1 and not 1010. Zero gives 1000.
    struct Case {
        float width;
        int tag;
    } cases[] = {{0.25f, 1002}, {2.5f, 2}, {0.3f, 1003}, {0.1f, 1001}, {0.5f, 1005}, {1.0f, 1}, {8.0f, 8},
                 {0.7f, 1007}, {0.28f, 1003}, {0.22f, 1002}, {0.2999999f, 1003}, {0.96f, 1}, {0.0f, 1000}};
    for (const Case& c : cases)
        EXPECT_EQ(QBEditFunctionView::tagForStrokeWidth(c.width), c.tag) << c.width;
    // Every tenth read back from a float ticks its own tag.
    for (int t = 1001; t < 1010; ++t)
        EXPECT_EQ(QBEditFunctionView::tagForStrokeWidth(float(t - 1000) / 10.0f), t);
}

TEST_F(PanelFixture, MixedSelectionTicksNothingAndClearsTheIcon)
{
    // Something must be ticked first, or the checks after the push would pass on a panel that
    // never showed a style.
    edit->setFilled();
    ASSERT_TRUE(edit->tickedFillStrokeTag());
    edit->setUnknownFillAndStrokeWidth();
    EXPECT_FALSE(edit->tickedFillStrokeTag());
    EXPECT_TRUE(edit->fillStrokeTitleIcon().isNull());
}

TEST_F(PanelFixture, HoleDisplay)
{
    // The second argument allows the pop-up to be enabled but does not force it: a design without
    // a hole keeps it disabled even when true is passed.
    edit->setHoleSize(NOHOLE, true);
    EXPECT_FALSE(edit->holeSizePopUp()->isEnabled());
    const QImage noHole = edit->holeTitleIcon();

    edit->setHoleSize(LARGEHOLE, true);
    EXPECT_TRUE(edit->holeSizePopUp()->isEnabled());
    EXPECT_NE(edit->holeTitleIcon(), noHole);
    kit::PopUpButton* p = edit->holeSizePopUp();
    EXPECT_EQ(p->itemAtIndex(indexOfTag(p, 1))->state(), kit::OnState);

    // A disabled pop-up still shows the present hole. The tick moves from tag 1, the large hole,
    // to tag 2, the small one.
    edit->setHoleSize(SMALLHOLE, false);
    EXPECT_FALSE(p->isEnabled());
    EXPECT_EQ(p->itemAtIndex(indexOfTag(p, 1))->state(), kit::OffState);
    EXPECT_EQ(p->itemAtIndex(indexOfTag(p, 2))->state(), kit::OnState);

    edit->setHoleSize(NOHOLE, true);
    EXPECT_EQ(edit->holeTitleIcon(), noHole);
}

TEST_F(PanelFixture, HoleDisplayPerLabelKind)
{
    struct Case {
        const char* kind;
        QBHoleSize hole;
        bool enabled;
    } cases[] = {{"Disc", LARGEHOLE, true}, {"Disc", NOHOLE, false}, {"CDCover", LARGEHOLE, false},
                 {"DVDCover", SMALLHOLE, false}};
    for (const Case& c : cases) {
        auto design = std::make_shared<QBDesignDocument>();
        // The panel is disabled for an unnamed design, so without a name the rows expecting false
        // would pass for the wrong reason.
        design->setName(QStringLiteral("Named"));
        design->setCurrentNthDesignElementNamed(QString::fromLatin1(c.kind), 0);
        // A new design starts with a Disc; if the change of kind did not take, the cover rows
        // would be testing the disc.
        ASSERT_EQ(design->currentDesignElementName(), QString::fromLatin1(c.kind));
        design->setHoleSize(c.hole);
        edit->setDocument(design);
        EXPECT_EQ(edit->holeSizePopUp()->isEnabled(), c.enabled) << c.kind;
    }
}

TEST_F(PanelFixture, ChoosingAHoleChangesTheDesignOnce)
{
    edit->setDocument(doc);
    doc->setHoleSize(LARGEHOLE);
    // The change counter tells a real change from a repeated choice: picking the hole the design
    // already has must leave it alone, and picking another must raise it by exactly one.
    const int count = doc->changeCount();
    kit::PopUpButton* p = edit->holeSizePopUp();
    p->chooseItemAtIndex(indexOfTag(p, 1)); // the hole it has
    EXPECT_EQ(doc->changeCount(), count);
    p->chooseItemAtIndex(indexOfTag(p, 2));
    // SMALLHOLE is a whole hole size with its insets, while _SMALLHOLE is just the type stored
    // inside one.
    EXPECT_EQ(doc->holeSize().holeType, _SMALLHOLE);
    EXPECT_EQ(doc->changeCount(), count + 1);
}

TEST_F(PanelFixture, SheetPresetsAndEntries)
{
    QBOtherHoleSizePanel* sheet = edit->otherHoleSizePanel();
    // Both figures are insets in millimetres, so the inner one may be the larger, as in 23.99 and
    // 22.76. Preset 0 means that no preset fits, which is still valid for a custom hole such as
    // 17.65. The match allows a small difference: 16.394 counts as 16.39, but 17.65 does not count
    // as 17.64. Text that is no number, an empty field, a negative value and a huge one each
    // disable OK.
    struct Case {
        const char* inner;
        const char* outer;
        int preset;
        bool valid;
    } cases[] = {
        {"17.64", "22.76", 2, true}, {"17.65", "22.76", 0, true}, {"23.99", "22.76", 1, true},
        {"16.39", "0.56", 3, true},  {"16.394", "0.56", 3, true}, {"abc", "1", 0, false},
        {"-1", "2", 0, false},       {"1e9", "2", 0, false},      {"", "2", 0, false},
    };
    for (const Case& c : cases) {
        sheet->innerTextField()->setText(QString::fromLatin1(c.inner));
        sheet->outerTextField()->setText(QString::fromLatin1(c.outer));
        // Called directly, so that the row does not depend on whether setText alone makes the
        // sheet look at its fields again.
        sheet->textChanged();
        EXPECT_EQ(sheet->checkedPresetTag(), c.preset) << c.inner << " " << c.outer;
        EXPECT_EQ(sheet->okButton()->isEnabled(), c.valid) << c.inner;
    }
    // Choosing a preset fills the fields.
    sheet->boundaryPopUpChanged(3);
    EXPECT_EQ(sheet->innerTextField()->text(), QStringLiteral("16.39"));
    EXPECT_EQ(sheet->outerTextField()->text(), QStringLiteral("0.56"));
    EXPECT_EQ(sheet->checkedPresetTag(), 3);
}

TEST_F(PanelFixture, SheetOkSetsTheHoleAndCancelLeavesIt)
{
    auto host = std::make_unique<QWidget>();
    // The fixture's panel has no parent; the shown host gives it a window for the sheet.
    edit->setParent(host.get());
    host->show();
    edit->setDocument(doc);
    doc->setHoleSize(SMALLHOLE);
    QBOtherHoleSizePanel* sheet = edit->otherHoleSizePanel();

    kit::PopUpButton* p = edit->holeSizePopUp();
    p->chooseItemAtIndex(indexOfTag(p, 3));
    ASSERT_TRUE(kit::Sheet::isSheet(sheet));
    // The fields start at the present insets, in millimetres.
    EXPECT_NEAR(sheet->innerTextField()->text().toDouble(), 6.0 / 2.8345, 0.01);
    sheet->cancel();
    // A cancelled sheet reports -1, a value that the fields themselves would refuse as an inset.
    EXPECT_EQ(sheet->innerHoleResult(), -1.0f);
    EXPECT_EQ(doc->holeSize().holeType, _SMALLHOLE);

    p->chooseItemAtIndex(indexOfTag(p, 3));
    sheet->innerTextField()->setText(QStringLiteral("bad"));
    sheet->textChanged();
    sheet->ok(); // refused: the sheet stays
    EXPECT_TRUE(kit::Sheet::isSheet(sheet));
    sheet->boundaryPopUpChanged(2);
    sheet->ok();
    EXPECT_FALSE(kit::Sheet::isSheet(sheet));
    EXPECT_EQ(doc->holeSize().holeType, _OTHERHOLE);
    // The design stores points, the sheet shows millimetres, and 2.8345 is the number of points in
    // a millimetre. Preset 2 thus becomes about 50.00 points inside and 64.51 outside.
    EXPECT_NEAR(doc->holeSize().innerInset, 17.64f * 2.8345f, 0.01f);
    EXPECT_NEAR(doc->holeSize().outerInset, 22.76f * 2.8345f, 0.01f);
    // A Qt parent deletes its children. The panel belongs to the fixture's unique_ptr, so it has
    // to leave the host before the host is destroyed at the end of this test, or it would be
    // deleted twice.
    edit->setParent(nullptr);
}

TEST_F(PanelFixture, ZoomSliderClampsAndSteps)
{
    // The slider value is the magnification plus 0.5, and the zoom factor is its inverse, 1 / (v -
    // 0.5). A minimum of 0.5 would divide by zero, so it has to lie above that.
    EXPECT_GT(edit->zoomSliderMinimum(), 0.5);
    edit->setZoom(0.5f); // magnification 2: v = 2.5
    EXPECT_NEAR(edit->zoomSliderValue(), 2.5, 1e-3);
    EXPECT_NEAR(canvas->zoomFactor(), 0.5f, 1e-3);

    // A factor of 1000 asks for a value of 0.501. The canvas has to receive the factor of the
    // clamped slider, not the one asked for, or the two would disagree.
    edit->setZoom(1000.0f); // below the slider: clamped to its minimum
    EXPECT_NEAR(edit->zoomSliderValue(), edit->zoomSliderMinimum(), 1e-3);
    EXPECT_TRUE(std::isfinite(canvas->zoomFactor()));
    EXPECT_NEAR(canvas->zoomFactor(), 1.0 / (edit->zoomSliderMinimum() - 0.5), 1e-2);

    // A factor of 0.01 asks for 100.5.
    edit->setZoom(0.01f); // beyond the top
    EXPECT_NEAR(edit->zoomSliderValue(), edit->zoomSliderMaximum(), 1e-3);

    edit->setZoom(1.0f);
    // One zoom step is a tenth of the slider's range. Factor 1 sits at 1.5, so one step in and two
    // steps out end one step below it.
    const double step = (edit->zoomSliderMaximum() - edit->zoomSliderMinimum()) / 10;
    edit->zoomIn({});
    EXPECT_NEAR(edit->zoomSliderValue(), 1.5 + step, 1e-3);
    edit->zoomOut({});
    edit->zoomOut({});
    EXPECT_NEAR(edit->zoomSliderValue(), 1.5 - step, 1e-3);
    // Twenty steps cover twice the whole range, so the slider must reach its minimum from anywhere
    // and stay there.
    for (int i = 0; i < 20; ++i)
        edit->zoomOut({});
    EXPECT_NEAR(edit->zoomSliderValue(), edit->zoomSliderMinimum(), 1e-3);
}

TEST_F(PanelFixture, EnablingFollowsTheDocument)
{
    edit->setDocument(std::shared_ptr<QBDesignDocument>());
    EXPECT_FALSE(edit->selectionMatrix()->isEnabled());
    EXPECT_FALSE(edit->alignButton(0)->isEnabled());
    // Zooming does not depend on a design, so the slider stays usable while the tools are off.
    EXPECT_TRUE(edit->zoomSlider()->isEnabled());

    auto unnamed = std::make_shared<QBDesignDocument>();
    edit->setDocument(unnamed);
    EXPECT_FALSE(edit->selectionMatrix()->isEnabled());

    edit->setDocument(doc);
    EXPECT_TRUE(edit->selectionMatrix()->isEnabled());
    EXPECT_TRUE(edit->fillStrokePopUp()->isEnabled());

    // View type 1 turns the tools off even for a named design, and going back to 0 must restore
    // them without setting the document again.
    edit->setViewType(1);
    EXPECT_FALSE(edit->selectionMatrix()->isEnabled());
    edit->setViewType(0);
    EXPECT_TRUE(edit->selectionMatrix()->isEnabled());
}

TEST_F(PanelFixture, AlignButtonsFollowTheSelectionCount)
{
    edit->setDocument(doc);
    // Each row crosses one threshold: buttons 0 and 5 need one selected item, 8 and 9 need two,
    // and 6 needs three.
    struct Case {
        int count;
        bool align, circle, distribute;
    } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, true, true, false}, {3, true, true, true}};
    for (const Case& c : cases) {
        edit->setNumberOfItemsSelected(c.count);
        EXPECT_EQ(edit->alignButton(0)->isEnabled(), c.align);
        EXPECT_EQ(edit->alignButton(5)->isEnabled(), c.align);
        EXPECT_EQ(edit->alignButton(8)->isEnabled(), c.circle);
        EXPECT_EQ(edit->alignButton(9)->isEnabled(), c.circle);
        EXPECT_EQ(edit->alignButton(6)->isEnabled(), c.distribute);
    }
}

TEST_F(PanelFixture, ChosenLayerIsAlwaysShown)
{
    edit->backgroundVisibleButton()->setChecked(false);
    EXPECT_FALSE(canvas->backgroundVisible());
    // Layer 0 is the background, hidden just above. Choosing it has to switch it on again in both
    // the button and the canvas, or the user would be working on items that cannot be seen.
    edit->setLayer(0);
    EXPECT_TRUE(edit->backgroundVisibleButton()->isChecked());
    EXPECT_TRUE(canvas->backgroundVisible());
    EXPECT_EQ(selectedTag(edit->layerMatrix()), 0);
}

// Until the user picks a colour, new items are black, not the white of the
// label they are drawn on.
TEST_F(PanelFixture, ANewPanelHandsTheCanvasBlack)
{
    auto fresh = std::make_unique<QBEditFunctionView>();
    EXPECT_EQ(fresh->colorWell()->color(), kit::Color::blackColor());
    fresh->setFocusViewForTesting(canvas);
    // The canvas is made white first, so the black found afterwards can only have come from the
    // panel.
    canvas->_setColor(kit::Color::whiteColor());
    fresh->postFocusViewDidMoveToSuperview(canvas);
    ASSERT_TRUE(canvas->color());
    EXPECT_EQ(*canvas->color(), kit::Color::blackColor());
}

// A narrow panel keeps the picture buttons apart and their titles whole.
TEST_F(PanelFixture, PictureButtonsKeepTheirTitlesWhenNarrow)
{
    for (const int width : {edit->sizeHint().width(), 300}) {
        edit->resize(width, edit->sizeHint().height());
        // Forces the layout to set the geometries now; otherwise the buttons could still have
        // those of an earlier width when they are read.
        edit->layout()->activate();
        const QRect insert = edit->insertImageButton()->geometry();
        const QRect crop = edit->cropButton()->geometry();
        EXPECT_GE(insert.width(), edit->insertImageButton()->sizeHint().width()) << width;
        EXPECT_GE(crop.width(), edit->cropButton()->sizeHint().width()) << width;
        // QRect::right() is the last pixel inside the button, so a strictly greater left edge
        // means that the two do not overlap.
        EXPECT_GT(crop.left(), insert.right()) << width;
    }
}

TEST_F(PanelFixture, ColorWellChangeReachesTheCanvasOnce)
{
    edit->colorWell()->takeColor(kit::Color::calibratedRGB(1, 0, 0, 1));
    ASSERT_TRUE(canvas->color());
    EXPECT_EQ(*canvas->color(), kit::Color::calibratedRGB(1, 0, 0, 1));
    EXPECT_EQ(edit->currentColor(), kit::Color::calibratedRGB(1, 0, 0, 1));
}

TEST_F(PanelFixture, TextOptionsToggleTheFirstBox)
{
    edit->setShrinkToFit(true);
    kit::PopUpButton* p = edit->textOptionsButton();
    EXPECT_EQ(p->itemAtIndex(indexOfTag(p, 1))->state(), kit::OnState);
    edit->setShrinkToFit(false);
    EXPECT_EQ(p->itemAtIndex(indexOfTag(p, 1))->state(), kit::OffState);
}

// The panel inside the canvas's window, so that it sees the window's first
// responder as a user's clicks would.
struct WindowPanelFixture : PanelFixture {
    void SetUp() override
    {
        PanelFixture::SetUp();
        QBTextModelHooks::install();
        edit->setParent(window->widget());
        // With no canvas handed over, the panel has to find one through the window it now sits in,
        // so it must be given its parent first.
        edit->setFocusViewForTesting(nullptr);
        ASSERT_EQ(edit->focusView(), canvas);
    }
    void TearDown() override
    {
        // The colour and font panels are shared by all tests, so one left open would change what
        // the next test's first click does. Either may not exist if the test never opened it.
        if (auto* panel = kit::ColorPanel::sharedColorPanel(false))
            panel->orderOut();
        if (auto* fonts = kit::FontPanel::sharedFontPanel(false))
            fonts->orderOut();
        edit->setParent(nullptr);
        PanelFixture::TearDown();
    }
    std::shared_ptr<QBTextItem> addText(const QString& text)
    {
        kit::Attributes a;
        a.insert(kit::FontAttributeName,
                 QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 14)));
        auto item = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(text, a));
        item->setRectControlPointsOrigin(kit::Point(40, 40), kit::Point(300, 300));
        // Layer 1 is the foreground, where a design's texts go.
        item->setLayer(1);
        doc->currentObjectList().push_back(item);
        return item;
    }
    // Edits the item in place, as a click into its text does.
    QBEditTextView* editInPlace(const std::shared_ptr<QBTextItem>& item)
    {
        // The design is prepared for this canvas before the item is given its views. The result is
        // null if the item got no text view, so the caller has to check it.
        doc->setTrackPreview(true, std::nullopt);
        doc->prepareForDrawing(canvas);
        doc->rePreviewAllRemoveFocus(false);
        canvas->select({item});
        item->assignViews(canvas, nullptr);
        QBEditTextView* editor = item->textView();
        if (editor)
            window->makeFirstResponder(editor);
        return editor;
    }
    static void click(QWidget* w)
    {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // The release carries no held button, as Qt reports it once the left button is up.
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
};

TEST_F(WindowPanelFixture, TrackFormatsShowTheSampleTrack)
{
    kit::PopUpButton* formats = edit->chooseFormatButton();
    ASSERT_EQ(formats->numberOfItems(), 6); // the title and five formats
    const QString title = QBLocalizedString(QStringLiteral("ColumnTIT2"));
    // Starts at 1 because item 0 is the button's own title and not a format.
    for (int i = 1; i < formats->numberOfItems(); ++i) {
        const QString shown = formats->itemAtIndex(i)->title();
        EXPECT_FALSE(shown.isEmpty()) << i;
        // Filled in: no tag delimiters, no line breaks.
        EXPECT_FALSE(shown.contains(QChar(0x2039)) || shown.contains(QChar(0x00AB))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1Char('\n'))) << i;
    }
    // The sample track has number 1 and uses the localized column name as its title. The first
    // format is exactly those two; the second begins with them and may go on.
    EXPECT_EQ(formats->itemAtIndex(1)->title(), QStringLiteral("1. ") + title);
    EXPECT_TRUE(formats->itemAtIndex(2)->title().startsWith(QStringLiteral("1. ") + title));
}

TEST_F(WindowPanelFixture, FormatsAndTagsGoToTheSelectionOrTheEditor)
{
    auto text = addText(QStringLiteral("old words"));
    // Builds the text that the pop-up is expected to insert: the tag format with its placeholder
    // replaced by the localized column name.
    const QString artistTag =
        QBID3TagSubstitution::tagFormat().replace(QStringLiteral("%@"), QBLocalizedString(QStringLiteral("ColumnTPE1")));

    // No editor: a format replaces the selected item's text; tags go nowhere.
    canvas->select({text});
    // With the canvas as first responder no text is being edited, and that is what sends the
    // format to the selected item and leaves the tag without a target.
    window->makeFirstResponder(canvas);
    kit::PopUpButton* tagPopUp = edit->insertTagPopUp();
    tagPopUp->chooseItemAtIndex(tagPopUp->indexOfItemWithTitle(QBLocalizedString(QStringLiteral("ColumnTPE1"))));
    EXPECT_EQ(text->textStorage()->string(), QStringLiteral("old words"));
    edit->chooseFormatButton()->chooseItemAtIndex(5);
    EXPECT_TRUE(text->textStorage()->string().contains(artistTag)) << text->textStorage()->string().toStdString();
    // Closes the open undo group by hand, so that the undo takes back the whole format in one
    // step.
    undo.endEventGroupingNow();
    undo.undo();
    EXPECT_EQ(text->textStorage()->string(), QStringLiteral("old words"));

    // Editing in place: both land in the edited text at its selection.
    QBEditTextView* editor = editInPlace(text);
    ASSERT_TRUE(editor);
    // An empty range at the start puts the caret before the old words, so the tag must come first
    // and the words must survive after it.
    editor->setSelectedRange(kit::Range(0, 0));
    tagPopUp->chooseItemAtIndex(tagPopUp->indexOfItemWithTitle(QBLocalizedString(QStringLiteral("ColumnTPE1"))));
    EXPECT_TRUE(text->textStorage()->string().startsWith(artistTag)) << text->textStorage()->string().toStdString();
    EXPECT_TRUE(text->textStorage()->string().endsWith(QStringLiteral("old words")));
    const QString before = text->textStorage()->string();
    // The same choice that replaced the whole text earlier now only inserts, because an editor has
    // the keyboard.
    edit->chooseFormatButton()->chooseItemAtIndex(5);
    EXPECT_NE(text->textStorage()->string(), before);
    EXPECT_TRUE(text->textStorage()->string().contains(QStringLiteral("old words")));

    // Any other text view takes the tag as plain typing.
    auto* plain = new kit::TextView(kit::Rect(0, 0, 80, 20));
    // The superview takes ownership, so the test does not delete the view.
    root->addSubview(plain);
    window->makeFirstResponder(plain);
    tagPopUp->chooseItemAtIndex(tagPopUp->indexOfItemWithTitle(QBLocalizedString(QStringLiteral("ColumnTPE1"))));
    EXPECT_EQ(plain->textStorage()->string(), artistTag);
}

TEST_F(WindowPanelFixture, FontButtonShowsAndHidesTheFontPanel)
{
    // The font manager is shared as well; resetting it keeps the state of an earlier test out of
    // this one.
    kit::FontManager::sharedFontManager().reset();
    edit->clickedFontButton();
    kit::FontPanel* panel = kit::FontPanel::sharedFontPanel(false);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    edit->clickedFontButton();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(WindowPanelFixture, FontPanelChangesTheSelectedTextsUndoably)
{
    kit::FontManager& manager = kit::FontManager::sharedFontManager();
    manager.reset();
    auto one = addText(QStringLiteral("one"));
    auto two = addText(QStringLiteral("two"));
    canvas->select({one, two});
    // The canvas holds the keyboard with both texts selected, so the font change has to reach both
    // items, and a single undo has to restore both.
    window->makeFirstResponder(canvas);
    edit->clickedFontButton();
    manager.panelChangedFont(kit::FontManager::PendingKind::Family,
                             kit::Font::fontWithName(QStringLiteral("DejaVu Serif"), 14));
    // Reads the font of the first character, which is enough because each text was made with one
    // font throughout.
    const auto family = [](const QBTextItem& t) {
        return t.textStorage()->attributeAtIndex(kit::FontAttributeName, 0).value<kit::Font>().familyName();
    };
    EXPECT_EQ(family(*one), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(family(*two), QStringLiteral("DejaVu Serif"));
    undo.endEventGroupingNow();
    undo.undo();
    EXPECT_EQ(family(*one), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(family(*two), QStringLiteral("DejaVu Sans"));
    manager.reset();
}

TEST_F(WindowPanelFixture, ColorWellOpensThePanelAndActsOnItsChanges)
{
    auto box = rectItem(kit::Rect(10, 10, 50, 50));
    doc->currentObjectList().push_back(box);
    canvas->select({box});
    window->makeFirstResponder(canvas);
    kit::ColorWell* well = edit->colorWell();
    well->setEnabled(true);
    click(well);
    EXPECT_TRUE(well->isActive());
    kit::ColorPanel* panel = kit::ColorPanel::sharedColorPanel(false);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // The panel opens on the well's colour.
    EXPECT_EQ(panel->dialog()->currentColor(), well->color().toQColor());

    // Changing the Qt dialog's colour starts the whole chain: the panel passes it to the active
    // well, the well to the Edit panel, and from there it goes to the canvas and its selected box.
    // The checks below follow it link by link.
    panel->dialog()->setCurrentColor(QColor(0, 0, 255));
    const kit::Color blue = kit::Color::fromQColor(QColor(0, 0, 255));
    EXPECT_EQ(well->color(), blue);
    EXPECT_EQ(edit->currentColor(), blue);
    EXPECT_EQ(canvas->color(), blue);
    EXPECT_EQ(box->color(), blue);
    undo.endEventGroupingNow();
    undo.undo();
    EXPECT_EQ(box->color(), kit::Color::blackColor());

    // A second click lets the panel go: its changes no longer reach the well.
    click(well);
    EXPECT_FALSE(well->isActive());
    panel->dialog()->setCurrentColor(QColor(0, 255, 0));
    // The dialog is green by now, but the well keeps the last colour it received while it was
    // active.
    EXPECT_EQ(well->color(), blue);
}

} // namespace
