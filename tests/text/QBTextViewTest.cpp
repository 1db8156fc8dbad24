// The path-following text view: straight lines, baselines, word selection
// that keeps tags whole, the layout manager's point-to-character hooks, and
// circular and in-shape views typed into in an offscreen window.
#include "text/QBTextView.h"

#include "kit/textsystem/Font.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Event.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBID3TagSubstitution.h"
#include "support/TestEnv.h"
#include "text/QBCircularTextView.h"
#include "text/QBLayoutManager.h"
#include "text/QBPathTextView.h"
#include "text/QBTextContainer.h"

#include <gtest/gtest.h>

#include <functional>

using kit::Point;
using kit::Range;
using kit::Rect;

namespace {

// Gives a text one attribute, DejaVu Sans at 12 points. StraightLinesAndTheirDefaults builds the
// same font by name to compare its ascender, and the font size test expects 12 plus or minus 1, so
// a change here has to be carried over to both.
kit::Attributes plain()
{
    kit::Attributes a;
    a.insert(kit::FontAttributeName,
             QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12)));
    return a;
}

// The layout objects of a text item around one view.
template <class View>
struct Item {
    // Declared first so that it is destroyed last: the layout manager is handed its address, not a
    // share in it.
    kit::TextStorage storage;
    std::shared_ptr<QBLayoutManager> lm = std::make_shared<QBLayoutManager>();
    std::shared_ptr<QBTextContainer> container = std::make_shared<QBTextContainer>();
    // Points at the same object as `owned`, and stays usable after `owned` is released to a
    // superview.
    View* view = nullptr;
    std::unique_ptr<View> owned;

    // Builds the chain from the text outward: storage, layout manager, container, then the view,
    // which receives a container already attached to a layout manager.
    Item(const QString& text, Rect frame)
        : storage(text, plain())
    {
        lm->setTextStorage(&storage);
        lm->addTextContainer(container);
        owned = std::make_unique<View>(frame, container);
        view = owned.get();
    }
};

// Answers scripted hit-test results and records the point it was asked about.
class ScriptedLines : public QBTextLineSource {
public:
    // The raw hit-test answer. Zero or more is the character that was hit. The cases below read -4
    // as character 3, which fits -loc - 1, for a point that is merely nearest to it.
    qsizetype loc = 0;
    float distance = 0;
    Point asked;
    const kit::Event* event = nullptr;
    Point eventPoint;

    float formatHeight() override { return 1000; }
    float lineWidthForLineAtY(float, float) override { return 100; }
    float storedLineWidthForLineAtY(float, float* h) override
    {
        *h = 14;
        return 100;
    }
    // Keeps the point before answering, so that a test can see how the layout manager shifted or
    // replaced the point it was given.
    qsizetype characterLocationAtPointOrNot(Point p, float* d) override
    {
        asked = p;
        *d = distance;
        return loc;
    }
    const kit::Event* currentEventForHitTesting() const override { return event; }
    Point localPointOfEvent(const kit::Event&) override { return eventPoint; }
};

} // namespace

TEST(QBTextViewTest, StraightLinesAndTheirDefaults)
{
    // This container is attached to no layout manager, so the view has no text to measure and must
    // fall back on its defaults.
    auto container = std::make_shared<QBTextContainer>();
    QBTextView bare(Rect(0, 0, 150, 80), container);
    // without a text storage: the bounds width and the default baselines
    EXPECT_EQ(bare.lineWidthForLineAtY(0, 14), 150);
    EXPECT_FLOAT_EQ(bare.baselineStartingLineAtY(14, 150, 12), 2);
    // The baseline calls before and after this line have the same arguments, so the change from 2
    // to 10 comes from this flag alone.
    bare.setTrackingInside(true);
    EXPECT_FLOAT_EQ(bare.baselineStartingLineAtY(14, 150, 12), 10);
    // With no inset and no padding, nothing is taken off the line width, which is why 150 is
    // expected for a frame 150 wide.
    EXPECT_EQ(bare.textContainerInset().width, 0);
    EXPECT_EQ(container->lineFragmentPadding(), 0);

    Item<QBTextView> item(QStringLiteral("one two three four five six seven"), Rect(0, 0, 150, 80));
    // The frame is 80 high. Lines of height 14 starting at 0 and 14 end at 14 and 28, well inside
    // it, and get the full width; one starting at 66 ends at exactly 80 and gets none.
    EXPECT_FLOAT_EQ(item.view->lineWidthForLineAtY(0, 14), 150);
    EXPECT_FLOAT_EQ(item.view->lineWidthForLineAtY(14, 14), 150);
    // a line reaching the format height has no room
    EXPECT_EQ(item.view->lineWidthForLineAtY(66, 14), 0);
    // This query takes no line height but hands one back. Starting from 0 shows that the 14 was
    // written by the call.
    float h = 0;
    EXPECT_FLOAT_EQ(item.view->storedLineWidthForLineAtY(20, &h), 150);
    EXPECT_FLOAT_EQ(h, 14);
    // the first line's baseline comes from the real layout of the text
    const kit::Font font = kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12);
    // The line's top is at 20, so 20 - b is the drop from the top to the baseline. It has to match
    // the font's ascender to within 2 points.
    const float b = item.view->baselineForTopLineWidth(150, 20);
    EXPECT_NEAR(20 - b, font.ascender(), 2.0);
}

// An empty proposed range with word granularity stands for a double click at that index. Inside a
// tag the answer must be the tag with both delimiters, because half a tag could not be
// substituted.
TEST(QBTextViewTest, WordSelectionKeepsTagsWhole)
{
    // The delimiters are taken from the first and last characters of the model's format, so the
    // test follows a change of format. The length check ensures that these are two separate
    // characters.
    const QString format = QBID3TagSubstitution::tagFormat();
    ASSERT_GE(format.size(), 2);
    const QString open = format.left(1);
    const QString close = format.right(1);
    const QString tag = open + QStringLiteral("Artist") + close;
    // The tag starts after the three characters of "by " and is 8 long, six letters and two
    // delimiters. It therefore covers 3 to 10, and "live" starts at 11.
    const QString text = QStringLiteral("by ") + tag + QStringLiteral("live now");
    Item<QBTextView> item(text, Rect(0, 0, 400, 100));
    const qsizetype tagStart = 3;
    const qsizetype tagEnd = tagStart + tag.size();
    struct Case {
        const char* name;
        qsizetype at;
        Range expected;
    };
    // A click at 12, on the "i" of "live", must give (11, 4): the word search has to stop at the
    // close delimiter although no space separates the two.
    const std::vector<Case> cases = {
        {"inside the tag", tagStart + 2, Range(tagStart, tag.size())},
        {"on the open delimiter", tagStart, Range(tagStart, tag.size())},
        {"on the close delimiter", tagEnd - 1, Range(tagStart, tag.size())},
        {"word right after the tag", tagEnd + 1, Range(tagEnd, 4)},
        {"word before any tag", 0, Range(0, 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(item.view->selectionRangeForProposedRange(Range(c.at, 0), kit::SelectionGranularity::Word),
                  c.expected)
            << c.name;
    // other granularities are the platform's
    EXPECT_EQ(item.view->selectionRangeForProposedRange(Range(tagStart + 2, 0),
                                                        kit::SelectionGranularity::Character),
              Range(tagStart + 2, 0));
}

TEST(QBTextViewTest, LayoutManagerTurnsHitsIntoCharacters)
{
    kit::TextStorage storage(QStringLiteral("abcdef"), plain());
    auto lm = std::make_shared<QBLayoutManager>();
    auto container = std::make_shared<QBTextContainer>();
    lm->setTextStorage(&storage);
    lm->addTextContainer(container);
    ScriptedLines lines;
    // Takes the place of a view, so the hit-test answers come from the script and the layout
    // manager's own arithmetic is tested alone.
    container->setLineSource(&lines);
    struct Case {
        const char* name;
        qsizetype loc;
        float d;
        // What glyphIndexForPoint returns. It rounds to the nearer character boundary, unlike the
        // index below, which stays on the character that was hit.
        qsizetype index;
        float fractionIndex;
        float fraction;
    };
    // Index 5 is the last of the six characters. A hit at 2 with 0.7 rounds up to 3, but 5 with
    // 0.9 has nowhere to go and stays 5. An answer of -8 would mean character 7, past the end, so
    // it becomes 5 with the fraction set to 1. No location at all gives 0 and 0.
    const std::vector<Case> cases = {
        {"left half", 2, 0.3f, 2, 2, 0.3f},
        {"right half", 2, 0.7f, 3, 2, 0.7f},
        {"nearest", -4, 9.0f, 3, 3, 9.0f},
        {"right half of the last", 5, 0.9f, 5, 5, 0.9f},
        {"past the end", -8, 3.0f, 5, 5, 1.0f},
        {"near nothing", QBNoCharacterLocation, 0.f, 0, 0, 0.f},
    };
    for (const Case& c : cases) {
        lines.loc = c.loc;
        lines.distance = c.d;
        EXPECT_EQ(lm->glyphIndexForPoint(Point(1, 2), container.get()), c.index) << c.name;
        // No case expects a negative fraction, so a call that leaves f unwritten fails.
        float f = -1;
        EXPECT_EQ(lm->fractionOfDistanceThroughGlyphForPoint(Point(1, 2), container.get(), &f), c.fractionIndex)
            << c.name;
        EXPECT_FLOAT_EQ(f, c.fraction) << c.name;
    }
    // arrow keys look a few points toward the next line; mouse events use
    // their own location
    lines.loc = 0;
    struct KeyCase {
        unsigned short keyCode;
        float dy;
    };
    // From y = 20 the three keys must ask about 23, 17 and 20; the last shows that other keys
    // leave the point alone.
    for (const KeyCase k : {KeyCase{125, 3}, KeyCase{126, -3}, KeyCase{0, 0}}) {
        const kit::Event key =
            kit::Event::keyEvent(kit::KeyDown, Point(), 0, QStringLiteral(" "), QStringLiteral(" "), false, k.keyCode);
        // Set again on each pass, because the event lives for one iteration only.
        lines.event = &key;
        lm->glyphIndexForPoint(Point(10, 20), container.get());
        EXPECT_FLOAT_EQ(lines.asked.y, 20 + k.dy) << k.keyCode;
    }
    const kit::Event click = kit::Event::mouseEvent(kit::LeftMouseDown, Point(1, 1));
    lines.event = &click;
    lines.eventPoint = Point(42, 43);
    // The (10, 20) passed here must be ignored in favour of the scripted event point (42, 43).
    lm->glyphIndexForPoint(Point(10, 20), container.get());
    EXPECT_FLOAT_EQ(lines.asked.x, 42);
    EXPECT_FLOAT_EQ(lines.asked.y, 43);
}

TEST(QBTextViewTest, MarkingAnyRectangleMarksTheWholeView)
{
    kit::Window window(Rect(0, 0, 400, 300));
    auto* content = new kit::View(Rect(0, 0, 400, 300));
    window.setContentView(content);
    // The frame spans y 40 to 90 upward from the bottom. In a window 300 high its top edge is
    // therefore 300 - 90 = 210 down from the top, the value used for the widget rectangle below.
    Item<QBTextView> item(QStringLiteral("abc"), Rect(50, 40, 100, 50));
    // The item gives up ownership here; the view is still reached through item.view.
    content->addSubview(item.owned.release());
    // This local hides the plain() helper for the rest of the test.
    auto* plain = new kit::View(Rect(200, 40, 100, 50));
    content->addSubview(plain);
    window.makeKeyAndOrderFront();
    kit::ViewHost* host = window.contentHost();
    // The window's first paint must be over before marking starts. Otherwise the pending region
    // could already cover the view and the checks would pass without any marking.
    ASSERT_TRUE(qmtest::waitUntil([&] { return window.isVisible() && !host->hasPendingPaint(); }));

    // The text view's whole frame, in the host's y-down widget space.
    const QRect whole(50, 300 - 90, 100, 50);
    struct Case {
        const char* name;
        std::function<void()> mark;
    };
    const Case cases[] = {
        {"one argument", [&] { item.view->setNeedsDisplayInRect(Rect(1, 1, 2, 2)); }},
        {"two arguments", [&] { item.view->setNeedsDisplayInRect(Rect(1, 1, 2, 2), false); }},
    };
    for (const Case& c : cases) {
        // Clears the flag so that a true value afterwards comes from the call under test.
        item.view->setNeedsDisplay(false);
        c.mark();
        EXPECT_TRUE(item.view->needsDisplay()) << c.name;
        // Subtracting the pending region from the frame leaves nothing only if the whole frame is
        // pending.
        EXPECT_TRUE((QRegion(whole) - host->pendingRegion()).isEmpty()) << c.name;
        // Lets this case's paint finish, so that its region cannot satisfy the next case.
        ASSERT_TRUE(qmtest::waitUntil([&] { return !host->hasPendingPaint(); }));
    }
    // A plain view marks only what it is given, so the check above can fail.
    plain->setNeedsDisplayInRect(Rect(1, 1, 2, 2));
    // Part of the plain view is pending, but the next check requires that some of it is not.
    EXPECT_TRUE(host->pendingRegion().intersects(QRect(200, 300 - 90, 100, 50)));
    EXPECT_FALSE((QRegion(QRect(200, 300 - 90, 100, 50)) - host->pendingRegion()).isEmpty());
}

namespace {

class TypingTest : public ::testing::Test {
public:
    void SetUp() override
    {
        window = std::make_unique<kit::Window>(Rect(0, 0, 400, 300));
        content = new kit::View(Rect(0, 0, 400, 300));
        window->setContentView(content);
        window->makeKeyAndOrderFront();
    }
    // The window goes first, while the layout managers and storages its views may use still exist.
    // The storages are released last, with the fixture itself.
    void TearDown() override
    {
        window.reset();
        views.clear();
    }

    // Sends one key-down per character through the window, so the view must already be first
    // responder. The key code is the same each time; the character travels as the event's text.
    void type(QBTextView* view, const QString& s)
    {
        for (QChar c : s)
            window->sendEvent(kit::Event::keyEventForQtKey(kit::KeyDown, Qt::Key_A, 0, QString(c), window.get()));
    }

    std::unique_ptr<kit::Window> window;
    kit::View* content = nullptr;
    std::vector<std::unique_ptr<kit::TextStorage>> storages;
    // Holds layout managers, despite its name, and keeps them alive after the loop pass that made
    // them.
    std::vector<std::shared_ptr<kit::LayoutManager>> views;
};

} // namespace

TEST_F(TypingTest, TypingIntoACircularAndAnInShapeText)
{
    struct Case {
        const char* name;
        bool circular;
    };
    for (const Case c : {Case{"circular", true}, Case{"in shape", false}}) {
        auto storage = std::make_unique<kit::TextStorage>(QStringLiteral("ab"), plain());
        auto lm = std::make_shared<QBLayoutManager>();
        auto container = std::make_shared<QBTextContainer>();
        lm->setTextStorage(storage.get());
        lm->addTextContainer(container);
        const Rect frame(20, 20, 200, 200);
        QBTextView* view = nullptr;
        // The circular view needs only its frame, while the path view must also be told its
        // standard frame and the shape to fill, here a circle 200 across.
        if (c.circular) {
            view = new QBCircularTextView(frame, container);
        } else {
            auto* path = new QBPathTextView(frame, container);
            path->setStandardFrame(frame, 0);
            path->setIntersectingPath(kit::BezierPath::bezierPathWithOvalInRect(frame));
            view = path;
        }
        view->setTypingAttributes(plain());
        content->addSubview(view);
        ASSERT_TRUE(window->makeFirstResponder(view)) << c.name;
        // Puts the caret after "ab", so that typing "cd" appends and leaves the caret at 4.
        view->setSelectedRange(Range(2, 0));
        type(view, QStringLiteral("cd"));
        EXPECT_EQ(storage->string(), QStringLiteral("abcd")) << c.name;
        EXPECT_EQ(view->selectedRange(), Range(4, 0)) << c.name;
        // the new characters lie on the first line path and can be hit there
        ASSERT_NE(view->path(), nullptr) << c.name;
        // Glyph 3 is the "d" typed last. The y of its line fragment selects the path that its line
        // runs along.
        QBBezierPathFlattener* line =
            view->path()->pathForYLocation(lm->lineFragmentRectForGlyphAtIndex(3).origin.y);
        ASSERT_NE(line, nullptr) << c.name;
        ASSERT_GT(line->count(), 0) << c.name;
        const Point loc = lm->locationForGlyphAtIndex(3);
        // The glyph's x serves as a distance along the path. Two points further lies within the
        // "d", so hit-testing the resulting point must lead back to character 3.
        const float d = loc.x + 2;
        const Point p = line->pointAtDistance(d, line->lineSegmentAtDistance(d), -4);
        EXPECT_EQ(view->characterLocationAtPoint(p), 3) << c.name;
        EXPECT_EQ(lm->glyphRangeForTextContainer(container.get()), Range(0, 4)) << c.name;
        // the caret follows along the path
        EXPECT_TRUE(view->computeSelectionPath().has_value()) << c.name;
        view->removeFromSuperview();
        // Moving the storage into the fixture keeps it alive while the layout manager saved below
        // still refers to it.
        storages.push_back(std::move(storage));
        views.push_back(lm);
    }
}

TEST_F(TypingTest, FontSizeCommandsGoThroughTheFontManager)
{
    struct Case {
        const char* action;
        double size;
    };
    for (const Case c : {Case{"increaseFontSize:", 13}, Case{"decreaseFontSize:", 11}}) {
        auto storage = std::make_unique<kit::TextStorage>(QStringLiteral("abc"), plain());
        auto lm = std::make_shared<QBLayoutManager>();
        auto container = std::make_shared<QBTextContainer>();
        lm->setTextStorage(storage.get());
        lm->addTextContainer(container);
        auto* view = new QBTextView(Rect(20, 20, 200, 100), container);
        content->addSubview(view);
        ASSERT_TRUE(window->makeFirstResponder(view)) << c.action;
        // The command works on the selection, so all three characters are selected before the font
        // is read back at index 1.
        view->setSelectedRange(Range(0, 3));

        // The font manager sends "changeFont:"; a responder that answers it
        // sees the manager's size action while the command runs.
        ASSERT_TRUE(view->performAction(QString::fromLatin1(c.action))) << c.action;
        const kit::Font f = storage->attributeAtIndex(kit::FontAttributeName, 1).value<kit::Font>();
        EXPECT_DOUBLE_EQ(f.pointSize(), c.size) << c.action;
        // The size action may be set only while the command runs; left behind, it would affect the
        // next font change.
        EXPECT_EQ(kit::FontManager::sharedFontManager().currentFontAction(), kit::NoFontChangeAction);
        view->removeFromSuperview();
        storages.push_back(std::move(storage));
        views.push_back(lm);
    }
}
