// The Edit function of the real main window: the Edit panel beside the
// canvas, the Format menu's text rows on the canvas's selection, and the
// panel's controls acting on the design, each undone by name.
#include "MainWindowFixture.h"

#include "canvas/QBDesignFocusView.h"
#include "canvas/QBEditFunctionView.h"
#include "canvas/QBPassThroughView.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/UndoManager.h"
#include "kit/print/FakePrinterBackend.h"
#include "kit/print/PrintInfo.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/ColorWell.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBRectItem.h"
#include "model/services/QBShellServices.h"
#include "printing/WFPaperFunctionView.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintLabel.h"
#include "shell/QBFunctionHolderView.h"
#include "controls/QBFunctionRegistry.h"
#include "shell/QBiAppFocusView.h"
#include "shell/QBiAppWindowController.h"
#include "controls/QBMatrix.h"
#include "support/TestEnv.h"
#include "text/QBTextItem.h"
#include "text/QBTextMenus.h"
#include "text/QBTextModelHooks.h"

#include <gtest/gtest.h>

namespace {

// Drives the Edit panel and the menu commands of a live window against a small design, then reads
// the effect back from the model objects. editDesign() builds the design, switches the window to
// Edit and hands the design to the canvas side and the panel, so a test calls it before anything
// else. The rectangle and the text are held by both the fixture and the design, which lets a test
// check them directly after an edit or an undo. Menu rows are read through validated(), and
// commands are run through choose().
class EditPanelWiringTest : public apptest::MainWindowFixture {
protected:
    void SetUp() override
    {
        // The hooks and the settings below are in place before the base SetUp() runs, so that it
        // can act on them.
        QBTextModelHooks::install();
        withEditPanel = true;
        withTextMenus = true;
        windowSize = QSize(1100, 760);
        MainWindowFixture::SetUp();
    }

    // Looks the panel up by its tag on every call rather than keeping a pointer; callers check the
    // result for null.
    QBEditFunctionView* panel() const
    {
        return QBShellServices::objectWithTag<QBEditFunctionView>(window(), kQBEditPanelTag);
    }

    // A named disc design with a rectangle and a circular text, in Edit.
    void editDesign()
    {
        design = std::make_shared<QBDesignDocument>();
        design->setName(QStringLiteral("Attributes"));
        design->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
        // Starts filled, which is the state the panel test expects to see ticked before it changes
        // it.
        box = std::make_shared<QBRectItem>(kit::Rect(40, 100, 50, 50));
        box->setLayer(1);
        box->setFill(true);
        design->currentObjectList().push_back(box);
        kit::Attributes a;
        // The size of 12 is the starting point for the font size checks, which expect 13, 11 and
        // 12 again.
        a.insert(kit::FontAttributeName,
                 QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12)));
        text = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(QStringLiteral("Side A"), a));
        text->setRectControlPointsOrigin(kit::Point(20, 20), kit::Point(300, 300));
        text->setLayer(1);
        design->currentObjectList().push_back(text);
        // Edit is made current first, then the design is given to the focus view and last to the
        // panel.
        controller->functionHolder()->setCurrentFunction(kQBEditFunction);
        controller->focusView()->setDocument(design);
        // A missing panel is passed over here, so the test's own assertion reports it instead of a
        // crash.
        if (QBEditFunctionView* p = panel())
            p->setDocument(design);
    }

    QString undoTitle() { return validated("undo:")->title(); }
    // Goes through the localized string for the key, so the expected title follows the language in
    // use; the "Undo " in front is fixed.
    static QString undoNamed(const char* key) { return "Undo " + QBLocalizedString(QString::fromLatin1(key)); }
    // Reads the font of the first character, which stands for the whole text because editDesign()
    // gives it a single font.
    float textSize() const
    {
        return float(text->textStorage()->attributeAtIndex(kit::FontAttributeName, 0).value<kit::Font>().pointSize());
    }

    std::shared_ptr<QBRectItem> box;
    std::shared_ptr<QBTextItem> text;
};

TEST_F(EditPanelWiringTest, ThePanelStandsBesideTheCanvasAndDrivesIt)
{
    editDesign();
    ASSERT_TRUE(canvas());
    QBEditFunctionView* edit = panel();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->focusView(), canvas());
    EXPECT_TRUE(edit->selectionMatrix()->isEnabled());

    // Fill and stroke from the panel on the selected rectangle.
    canvas()->select({box});
    // Tag 0 is ticked for the filled rectangle; choosing tag 2 below clears the fill and gives a
    // stroke width of 2.
    EXPECT_EQ(edit->tickedFillStrokeTag(), 0);
    kit::PopUpButton* fill = edit->fillStrokePopUp();
    // Items are chosen by index, so the tag is turned into one first and the test doesn't depend
    // on the order of the rows.
    fill->chooseItemAtIndex(fill->indexOfItemWithTag(2));
    // Closes the open undo group, so this change becomes a step of its own and its title can be
    // read at once.
    undo()->endEventGroupingNow();
    EXPECT_FALSE(box->fill());
    EXPECT_EQ(box->strokeWidth(), 2.0f);
    EXPECT_EQ(undoTitle(), undoNamed("MenuSetLineWidth"));

    // The colour well's change colours the selection when the canvas has
    // the keys.
    window()->makeFirstResponder(canvas());
    const kit::Color red = kit::Color::calibratedRGB(1, 0, 0, 1);
    edit->colorWell()->takeColor(red);
    undo()->endEventGroupingNow();
    // Checked before the undo, so the later comparison with red shows that the undo itself took
    // the colour away.
    EXPECT_EQ(box->color(), red);
    EXPECT_EQ(undoTitle(), undoNamed("MenuSetColor"));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_NE(box->color(), red);

    // A track format replaces the selected text.
    canvas()->select({text});
    EXPECT_TRUE(edit->chooseFormatButton()->isEnabled());
    edit->chooseFormatButton()->chooseItemAtIndex(1);
    // Checks that the text was replaced without fixing the wording of the format; the undo must
    // then restore "Side A" exactly.
    EXPECT_NE(text->textStorage()->string(), QStringLiteral("Side A"));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_EQ(text->textStorage()->string(), QStringLiteral("Side A"));
}

TEST_F(EditPanelWiringTest, FormatMenuTextRowsFollowTheSelection)
{
    editDesign();
    ASSERT_TRUE(canvas());
    window()->makeFirstResponder(canvas());

    // A rectangle alone: the text rows are off.
    canvas()->select({box});
    for (const char* action : {"increaseFontSize:", "decreaseFontSize:", "trackInsideCurve:", "convertToText:",
                               "underline:", "alignCenter:"})
        EXPECT_FALSE(validated(action)->isEnabled()) << action;

    // The rectangle stays selected beside the text: one text in a mixed selection is enough to
    // turn the rows on.
    canvas()->select({box, text});
    EXPECT_TRUE(validated("trackInsideCurve:")->isEnabled());
    // The tick mirrors the text's own flag, so it is read before and after the command, together
    // with trackingInside().
    EXPECT_EQ(validated("trackInsideCurve:")->state(), kit::OffState);
    ASSERT_TRUE(choose("trackInsideCurve:"));
    EXPECT_TRUE(text->trackingInside());
    EXPECT_EQ(validated("trackInsideCurve:")->state(), kit::OnState);
    EXPECT_EQ(undoTitle(), undoNamed("MenuTrackInsideCurve"));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_FALSE(text->trackingInside());

    EXPECT_TRUE(validated("increaseFontSize:")->isEnabled());
    ASSERT_TRUE(choose("increaseFontSize:"));
    EXPECT_FLOAT_EQ(textSize(), 13);
    EXPECT_EQ(undoTitle(), undoNamed("MenuFontChange"));
    // One step up and two down run 12, 13, 12, 11.
    ASSERT_TRUE(choose("decreaseFontSize:"));
    ASSERT_TRUE(choose("decreaseFontSize:"));
    EXPECT_FLOAT_EQ(textSize(), 11);
    // Three commands need three undos, going 11, 12, 13, 12; merged steps would not end at the
    // starting size this way.
    ASSERT_TRUE(choose("undo:"));
    ASSERT_TRUE(choose("undo:"));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_FLOAT_EQ(textSize(), 12);

    EXPECT_EQ(validated("underline:")->state(), kit::OffState);
    ASSERT_TRUE(choose("underline:"));
    EXPECT_TRUE(text->underline());
    // The row is validated afresh, so the tick reflects the text as it is after the command.
    EXPECT_EQ(validated("underline:")->state(), kit::OnState);

    EXPECT_TRUE(validated("convertToText:")->isEnabled());
    ASSERT_TRUE(choose("convertToText:"));
    // The conversion must leave the characters as they were.
    EXPECT_EQ(text->textStorage()->string(), QStringLiteral("Side A"));
}

} // namespace
