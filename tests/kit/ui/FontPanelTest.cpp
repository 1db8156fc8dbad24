// The font and colour panels drive a text view through the key window's
// responder chain: a change in the font dialog converts only the changed
// aspect of each run, several fonts show as blank, effects go through
// "changeAttributes:", a colour keeps its alpha, a disabled manager greys
// the panel. Also the outline toggle and the pull-down menu's tracking.
#include "kit/foundation/UndoManager.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Application.h"
#include "kit/ui/ColorPanel.h"
#include "kit/ui/ColorWell.h"
#include "kit/ui/FontPanel.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <gtest/gtest.h>

using namespace kit;

namespace {

// Packs a font in the form in which the text storage keeps it; fontAt() reads it back in the same
// way.
Attributes withFont(const Font& f)
{
    Attributes a;
    a.insert(FontAttributeName, QVariant::fromValue(f));
    return a;
}

// The traits are a mask, with 0 for the plain face. One fixed family keeps the fonts of the tests
// comparable.
Font sans(unsigned traits, double size)
{
    return Font::fontWithFamily(QStringLiteral("DejaVu Sans"), traits, size);
}

// If the character has no font attribute, this returns a default Font, because QVariant gives a
// default value when it holds nothing.
Font fontAt(const TextView* v, qsizetype i)
{
    return v->textStorage()->attributeAtIndex(FontAttributeName, i).value<Font>();
}

// Puts a text view with two differently styled runs into a key window and makes it first
// responder. The panels find the text only by that route, so without either step their changes
// would not arrive.
class FontPanelTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The font manager is shared by the whole process, so its enabled state and pending change
        // are reset before the text is set up and again after the test.
        FontManager::sharedFontManager().reset();
        window = std::make_unique<Window>(Rect(0, 0, 400, 300));
        auto* content = new View(Rect(0, 0, 400, 300));
        window->setContentView(content);
        view = new TextView(Rect(0, 0, 300, 200));
        // The outline test takes back a change through the view's undo manager.
        view->setAllowsUndo(true);
        content->addSubview(view);
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(window->makeFirstResponder(view));
        // "abcd" at 12 points, "efgh" bold at 20.
        MutableAttributedString text(QStringLiteral("abcd"), withFont(sans(0, 12)));
        text.appendAttributedString(AttributedString(QStringLiteral("efgh"), withFont(sans(BoldFontMask, 20))));
        view->textStorage()->setAttributedString(text);
    }
    void TearDown() override
    {
        FontManager::sharedFontManager().reset();
        // The argument asks for the panel only if it already exists, so a test that never opened
        // it does not create one here.
        if (FontPanel* p = FontPanel::sharedFontPanel(false))
            p->orderOut();
    }

    std::unique_ptr<Window> window;
    // A bare pointer for access only; the fixture never deletes the view.
    TextView* view = nullptr;
};

TEST_F(FontPanelTest, SeveralFontsShowAsMultipleAndOneFontShowsItself)
{
    FontManager& fm = FontManager::sharedFontManager();
    fm.orderFrontFontPanel();
    FontPanel* panel = FontPanel::sharedFontPanel(false);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());

    // A range is a start and a length, so this covers "cdef" and crosses from one run into the
    // other. With two fonts there is no single selected font, and the manager reports an invalid
    // one.
    view->setSelectedRange(Range(2, 4));
    EXPECT_TRUE(fm.isMultiple());
    EXPECT_FALSE(fm.selectedFont().isValid());
    EXPECT_TRUE(panel->showsMultiple());

    // This covers "fg", which lies wholly in the bold run, so both the manager and the dialog can
    // show its font.
    view->setSelectedRange(Range(5, 2));
    EXPECT_FALSE(fm.isMultiple());
    EXPECT_EQ(fm.selectedFont(), sans(BoldFontMask, 20));
    EXPECT_FALSE(panel->showsMultiple());
    EXPECT_DOUBLE_EQ(panel->dialog()->currentFont().pointSizeF(), 20.0);
}

TEST_F(FontPanelTest, ADialogChangeConvertsOnlyThatAspectOfEachRun)
{
    FontManager& fm = FontManager::sharedFontManager();
    fm.orderFrontFontPanel();
    QFontDialog* dialog = FontPanel::sharedFontPanel(false)->dialog();
    view->setSelectedRange(Range(0, 2));

    // A new size: only the selected characters get it, the face stays.
    QFont bigger = dialog->currentFont();
    EXPECT_FALSE(bigger.italic());
    // The test starts from the font the dialog shows and alters one property. The kind of the
    // change is worked out from the difference between the two, so any other difference would blur
    // the result.
    bigger.setPointSizeF(30);
    // Setting the font on the dialog itself takes the path of a user's choice: from the panel
    // through the manager to the first responder.
    dialog->setCurrentFont(bigger);
    EXPECT_EQ(fm.pendingKind(), FontManager::PendingKind::Size);
    EXPECT_DOUBLE_EQ(fontAt(view, 0).pointSize(), 30.0);
    EXPECT_DOUBLE_EQ(fontAt(view, 1).pointSize(), 30.0);
    EXPECT_DOUBLE_EQ(fontAt(view, 2).pointSize(), 12.0);

    // A new face over both runs keeps each run's size.
    view->setSelectedRange(Range(0, 8));
    // The text now holds "ab" at 30 points, "cd" at 12 and "efgh" bold at 20, so the whole range
    // has three fonts.
    EXPECT_TRUE(fm.isMultiple());
    // This covers "d" at 12 points and "efgh" at 20. The panel shows the font at the start of the
    // selection, which is the plain one.
    view->setSelectedRange(Range(3, 5));
    QFont italic = dialog->currentFont();
    EXPECT_FALSE(italic.italic()) << "the panel shows the plain face of the 12-point run";
    italic.setItalic(true);
    // In Qt a style name takes precedence over the italic flag when a font is matched, so the two
    // have to be changed together.
    italic.setStyleName(FontPanel::faceWithTraits(italic.family(), false, true));
    dialog->setCurrentFont(italic);
    EXPECT_TRUE(fontAt(view, 3).isItalic());
    // The dialog's font has a single size, but each run must keep its own: 12 points for "d" and
    // still 20 for "efgh".
    EXPECT_DOUBLE_EQ(fontAt(view, 3).pointSize(), 12.0);
    EXPECT_TRUE(fontAt(view, 6).isItalic());
    EXPECT_DOUBLE_EQ(fontAt(view, 6).pointSize(), 20.0);
    // Index 2 lies just before the selection and shows that the change stopped at its edge.
    EXPECT_FALSE(fontAt(view, 2).isItalic());
}

TEST_F(FontPanelTest, EffectsGoThroughChangeAttributes)
{
    FontManager& fm = FontManager::sharedFontManager();
    fm.orderFrontFontPanel();
    QFontDialog* dialog = FontPanel::sharedFontPanel(false)->dialog();
    view->setSelectedRange(Range(1, 2));
    QFont f = dialog->currentFont();
    f.setUnderline(true);
    dialog->setCurrentFont(f);
    // The selection covers indexes 1 and 2, so the underline must be found at 1 and be missing at
    // 0.
    EXPECT_EQ(view->textStorage()->attributeAtIndex(UnderlineStyleAttributeName, 1).toInt(),
              int(UnderlineStyleSingle));
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(UnderlineStyleAttributeName, 0).isValid());
    // The fonts are left alone by an effect.
    EXPECT_DOUBLE_EQ(fontAt(view, 1).pointSize(), 12.0);
    // The font still has its underline from the step before, so strikeout is the only difference
    // to what the dialog shows.
    f.setStrikeOut(true);
    dialog->setCurrentFont(f);
    EXPECT_EQ(view->textStorage()->attributeAtIndex(StrikethroughStyleAttributeName, 2).toInt(),
              int(UnderlineStyleSingle));
}

TEST_F(FontPanelTest, ADisabledManagerGreysThePanelAndSendsNothing)
{
    FontManager& fm = FontManager::sharedFontManager();
    fm.orderFrontFontPanel();
    FontPanel* panel = FontPanel::sharedFontPanel(false);
    view->setSelectedRange(Range(0, 2));
    fm.setEnabled(false);
    EXPECT_FALSE(panel->isEnabled());
    // The manager is called directly, past the greyed panel, to show that it refuses the change
    // itself and reports this by returning false.
    EXPECT_FALSE(fm.panelChangedFont(FontManager::PendingKind::Size, sans(0, 40)));
    EXPECT_DOUBLE_EQ(fontAt(view, 0).pointSize(), 12.0);
    fm.setEnabled(true);
    EXPECT_TRUE(panel->isEnabled());
}

TEST_F(FontPanelTest, AColourWithAlphaReachesTheSelection)
{
    ColorPanel* panel = ColorPanel::sharedColorPanel();
    ASSERT_NE(panel, nullptr);
    panel->orderFront();
    // Without this option the dialog offers no way to choose the alpha that is checked below.
    EXPECT_TRUE(panel->dialog()->testOption(QColorDialog::ShowAlphaChannel));
    view->setSelectedRange(Range(1, 2));
    panel->dialog()->setCurrentColor(QColor(255, 0, 0, 128));
    const Color c = view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 1).value<Color>();
    // 128 of 255 is about 0.502. The tolerance of 0.01 is roughly two and a half steps of an 8-bit
    // component, which leaves room for rounding in the conversion.
    EXPECT_NEAR(c.alphaComponent(), 128.0 / 255.0, 0.01);
    EXPECT_NEAR(c.redComponent(), 1.0, 0.01);
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 0).isValid());
    // Showing a colour sends nothing.
    view->setSelectedRange(Range(0, 1));
    // setColor only updates what the panel shows, while a change made on the dialog counts as a
    // choice and is sent on. Index 0 lay outside the earlier selection and is still without a
    // colour, so a colour there could only come from this call.
    panel->setColor(Color::blueColor());
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 0).isValid());
    panel->orderOut();
}

// Counts how often the well sends its action. The handler is registered under the action's name
// and captures this object.
class WellTarget : public Responder {
public:
    WellTarget() { registerAction(QStringLiteral("wellChanged:"), [this](const Sender&) { ++changes; }); }
    int changes = 0;
};

// Presses and releases the left button in the middle of the well. sendEvent delivers at once, so
// the result can be checked as soon as this returns. The release lists no button as held, because
// Qt gives the state after the event.
void clickWell(ColorWell& well)
{
    const QPointF at(well.width() / 2.0, well.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, well.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, well.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&well, &press);
    QCoreApplication::sendEvent(&well, &release);
}

// While a well is active the colour panel feeds it instead of the text.
TEST_F(FontPanelTest, AnActiveWellTakesThePanelsColoursUntilLetGo)
{
    // Declared before the well so that it outlives it; the well is given its address as the
    // target.
    WellTarget target;
    ColorWell well;
    well.resize(44, 24);
    well.setAction(QStringLiteral("wellChanged:"));
    well.setTarget(&target);
    well.setColor(Color::fromQColor(QColor(10, 20, 30)));
    // The text has a selection that could take a colour, so the check for an untouched text
    // further down means something.
    view->setSelectedRange(Range(0, 2));

    clickWell(well);
    ASSERT_TRUE(well.isActive());
    ColorPanel* panel = ColorPanel::sharedColorPanel(false);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Activating the well loads its colour into the panel, so the user starts from the present
    // value.
    EXPECT_EQ(panel->dialog()->currentColor(), QColor(10, 20, 30));
    EXPECT_EQ(target.changes, 0); // opening sends nothing

    // A choice in the panel now goes to the well, which takes the colour and sends its action
    // once. The text gets nothing.
    panel->dialog()->setCurrentColor(QColor(0, 200, 0));
    EXPECT_EQ(well.color().toQColor(), QColor(0, 200, 0));
    EXPECT_EQ(target.changes, 1);
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 0).isValid());

    // A second click lets go: the text takes the next colour.
    clickWell(well);
    EXPECT_FALSE(well.isActive());
    panel->dialog()->setCurrentColor(QColor(0, 0, 200));
    // The count stays at 1, so the well no longer follows the panel although the panel is still
    // open.
    EXPECT_EQ(target.changes, 1);
    EXPECT_TRUE(view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 0).isValid());

    // Closing the panel lets an active well go too.
    clickWell(well);
    ASSERT_TRUE(well.isActive());
    // The well is let go by the panel here, not by a click, and the shared record of the active
    // well must be cleared with it.
    panel->orderOut();
    EXPECT_FALSE(well.isActive());
    EXPECT_EQ(ColorWell::activeWell(), nullptr);
}

TEST_F(FontPanelTest, OutlineTogglesTheStrokeWidthAndShowsItsState)
{
    view->setSelectedRange(Range(0, 4));
    ASSERT_TRUE(view->performAction(QStringLiteral("outline:")));
    // Undo steps are grouped by event, and no event ends between the two toggles here. The group
    // is closed by hand so that the undo below takes back only the second toggle.
    view->undoManager()->endEventGroupingNow();
    EXPECT_DOUBLE_EQ(view->textStorage()->attributeAtIndex(StrokeWidthAttributeName, 2).toDouble(), 3.0);
    auto item = MenuItem::create(QStringLiteral("Outline"), QStringLiteral("outline:"));
    // Validation does two things: it returns whether the item is enabled, and it sets the check
    // mark from the state of the selection.
    EXPECT_TRUE(view->validateMenuItem(*item));
    EXPECT_EQ(item->state(), OnState);
    ASSERT_TRUE(view->performAction(QStringLiteral("outline:")));
    // Switching the outline off removes the attribute altogether and does not leave a width of 0
    // behind.
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(StrokeWidthAttributeName, 2).isValid());
    view->validateMenuItem(*item);
    EXPECT_EQ(item->state(), OffState);
    view->undoManager()->undo();
    EXPECT_DOUBLE_EQ(view->textStorage()->attributeAtIndex(StrokeWidthAttributeName, 2).toDouble(), 3.0);
}

// Remembers the tag of the item that sent the action; -1 means that nothing was picked.
class Chooser : public Responder {
public:
    Chooser() { registerAction(QStringLiteral("pick:"), [this](const Sender& s) { picked = s.tag(); }); }
    int picked = -1;
};

TEST(MenuPullDownTest, TrackingChoosesAnItemAndDisabledItemsDoNothing)
{
    Window window(Rect(0, 0, 200, 100));
    auto* content = new View(Rect(0, 0, 200, 100));
    window.setContentView(content);
    Chooser target;
    auto menu = Menu::create();
    // With automatic enabling on, the menu would decide the state of its items itself and the
    // setEnabled calls below would not hold.
    menu->setAutoenablesItems(false);
    // The first item of a pull-down menu serves as its title. It takes index 0, so for the items
    // added below the index and the tag are the same number.
    menu->addItemWithTitle(QString());
    for (int i = 1; i <= 3; ++i) {
        auto item = menu->addItemWithTitle(QStringLiteral("Item %1").arg(i), QStringLiteral("pick:"));
        item->setTag(i);
        item->setTarget(&target);
        item->setEnabled(i != 3);
    }
    // The handler takes the place of the user's tracking and returns the index of the chosen item,
    // so no menu has to be operated on screen.
    Menu::setTrackingHandler([](Menu&) { return 2; });
    EXPECT_NE(menu->popUpPullDownInView(content, Point(10, 10)), nullptr);
    EXPECT_EQ(target.picked, 2);
    // Cleared so that the 2 from the first choice cannot be taken for a result of the next one.
    target.picked = -1;
    Menu::setTrackingHandler([](Menu&) { return 3; });
    menu->popUpPullDownInView(content, Point(10, 10));
    EXPECT_EQ(target.picked, -1);
    // An index of -1 means that the menu was closed without a choice, and no item is returned.
    Menu::setTrackingHandler([](Menu&) { return -1; });
    EXPECT_EQ(menu->popUpPullDownInView(content, Point(10, 10)), nullptr);
    // The handler is shared by all menus, so it is removed before other tests run.
    Menu::setTrackingHandler(nullptr);
}

} // namespace
