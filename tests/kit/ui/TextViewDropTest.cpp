// The text view as a drop destination (strings, RTF, files) with its
// insertion-indicator hook, input-method commits, and vertical moves going
// through the layout manager's point-to-glyph hook.
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/textsystem/TextAttachment.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/TextView.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kit;

namespace {

// Fixes one font for the text these tests set, drop around and lay out. No colour is set here, so
// a red run found after a drop must have come from the pasteboard.
Attributes plain()
{
    Attributes a;
    a.insert(FontAttributeName, QVariant::fromValue(Font::fontWithFamily(QStringLiteral("DejaVu Sans"), 0, 12)));
    return a;
}

// Notes what the drag hooks are told and then forwards to TextView, so the normal indicator
// handling still runs and the recording does not change the outcome of a drop.
class IndicatorView : public TextView {
public:
    using TextView::TextView;
    void updateDragInsertionIndicatorWith(const DraggingInfo& info, qsizetype index) override
    {
        indices.push_back(index);
        TextView::updateDragInsertionIndicatorWith(info, index);
    }
    void cleanUpAfterDragOperation() override
    {
        ++cleanUps;
        TextView::cleanUpAfterDragOperation();
    }
    std::vector<qsizetype> indices;
    int cleanUps = 0;
};

class DropTest : public ::testing::Test {
protected:
    // The content view and the text view are handed over as raw pointers and the fixture never
    // deletes them. The caret ends at 0, so a selection found elsewhere after a drop was put there
    // by the drop.
    void SetUp() override
    {
        window = std::make_unique<Window>(Rect(0, 0, 400, 300));
        auto* content = new View(Rect(0, 0, 400, 300));
        window->setContentView(content);
        view = new IndicatorView(Rect(0, 0, 300, 200));
        view->setTypingAttributes(plain());
        content->addSubview(view);
        window->makeKeyAndOrderFront();
        view->textStorage()->setAttributedString(AttributedString(QStringLiteral("abcdef"), plain()));
        view->setSelectedRange(Range(0, 0));
    }

    // Aims half a unit inside the left edge of character i, at mid height, so the nearest
    // insertion position is i itself rather than i + 1. The rectangle is relative to the
    // container, hence the added origin before the conversion to window coordinates. The index has
    // to name an existing character, because front() needs a rectangle.
    Point basePointBefore(qsizetype i)
    {
        auto rects = view->layoutManager()->rectArrayForCharacterRange(Range(i, 1), Range(Range::NotFound, 0),
                                                                      view->textContainer());
        // An ASSERT_ macro cannot be used here: it returns without a value, and this helper
        // returns a Point.
        EXPECT_FALSE(rects.empty());
        const Point o = view->textContainerOrigin();
        return view->convertPointToView(Point(o.x + rects.front().minX() + 0.5f, o.y + rects.front().midY()),
                                        nullptr);
    }

    // Offers nothing but a copy, so the result is DragOperationCopy when the view takes the drop
    // and DragOperationNone when it refuses.
    DragOperation drop(qsizetype before, const std::shared_ptr<Pasteboard>& pb)
    {
        return window->contentHost()->simulateDrop(basePointBefore(before), pb, DragOperationCopy, nullptr);
    }

    std::unique_ptr<Window> window;
    IndicatorView* view = nullptr;
};

TEST_F(DropTest, DroppedStringGoesWhereTheIndicatorShowed)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSStringPboardType}, nullptr);
    pb->setString(QStringLiteral("XY"), NSStringPboardType);
    EXPECT_EQ(drop(3, pb), DragOperationCopy);
    EXPECT_EQ(view->string(), QStringLiteral("abcXYdef"));
    // The inserted text is left selected: it starts at 3 and "XY" is two characters long.
    EXPECT_EQ(view->selectedRange(), Range(3, 2));
    ASSERT_FALSE(view->indices.empty());
    // The hook may run several times during one drag; the last index shown has to match the place
    // of insertion.
    EXPECT_EQ(view->indices.back(), 3);
    EXPECT_GE(view->cleanUps, 1);
    // -1 is the value for no pending insertion, so the indicator is gone once the drop is over.
    EXPECT_EQ(view->dragInsertionIndex(), -1);
}

TEST_F(DropTest, DroppedRichTextKeepsItsAttributes)
{
    Attributes red = plain();
    red.insert(ForegroundColorAttributeName, QVariant::fromValue(Color::redColor()));
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSRTFPboardType}, nullptr);
    // RTF is the sole type declared, so the view has no plain string to fall back on and must read
    // the attributes out of the data.
    pb->setData(RTFWriter::write(AttributedString(QStringLiteral("R"), red)), NSRTFPboardType);
    EXPECT_EQ(drop(1, pb), DragOperationCopy);
    EXPECT_EQ(view->string(), QStringLiteral("aRbcdef"));
    // Inserting at 1 puts "R" at index 1. The colour has been written to RTF and read back, so it
    // is compared as a QColor.
    EXPECT_EQ(view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 1).value<Color>().toQColor(),
              QColor(Qt::red));
}

TEST_F(DropTest, DroppedFilesBecomePathsOrPictures)
{
    // The directory and its files are removed when this object goes out of scope, so it stays
    // alive through all the drops below.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString textFile = dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(qmtest::writeFile(textFile, "hello"));
    const QString picture = dir.filePath(QStringLiteral("dot.png"));
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(picture));

    struct Case {
        const char* name;
        QString path;
        bool importsGraphics;
        bool expectPicture;
    };
    const std::vector<Case> cases = {
        {"text file", textFile, true, false},
        {"picture with graphics", picture, true, true},
        {"picture without graphics", picture, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left a path or an attachment in the text, so each case starts again
        // from "abcdef".
        view->textStorage()->setAttributedString(AttributedString(QStringLiteral("abcdef"), plain()));
        view->setImportsGraphics(c.importsGraphics);
        auto pb = Pasteboard::pasteboardWithUniqueName();
        pb->declareTypes({NSFilenamesPboardType}, nullptr);
        pb->setPropertyList(QVariantList{c.path}, NSFilenamesPboardType);
        EXPECT_EQ(drop(2, pb), DragOperationCopy);
        if (c.expectPicture) {
            // An attachment takes up one character, so the picture shows as a single
            // AttachmentCharacter at index 2 and carries its object as an attribute there.
            EXPECT_EQ(view->string(), QStringLiteral("ab") + QString(AttachmentCharacter) + QStringLiteral("cdef"));
            auto att = view->textStorage()->attributeAtIndex(AttachmentAttributeName, 2).value<TextAttachmentPtr>();
            ASSERT_TRUE(att);
            EXPECT_EQ(att->fileName(), QStringLiteral("dot.png"));
        } else {
            EXPECT_EQ(view->string(), QStringLiteral("ab") + c.path + QStringLiteral("cdef"));
        }
    }
}

TEST_F(DropTest, ANonEditableViewRefusesDrops)
{
    view->setEditable(false);
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSStringPboardType}, nullptr);
    pb->setString(QStringLiteral("XY"), NSStringPboardType);
    EXPECT_EQ(drop(3, pb), DragOperationNone);
    EXPECT_EQ(view->string(), QStringLiteral("abcdef"));
    // The refusal comes before any feedback: the indicator hook is not called even once.
    EXPECT_TRUE(view->indices.empty());
}

TEST_F(DropTest, InputMethodCommitsArriveAsTypedText)
{
    ASSERT_TRUE(window->makeFirstResponder(view));
    view->setSelectedRange(Range(6, 0));
    QInputMethodEvent e;
    e.setCommitString(QStringLiteral("\u00e9"));
    // sendEvent delivers synchronously and does not take ownership, so the event can live on the
    // stack and the result can be checked straight away.
    QCoreApplication::sendEvent(window->contentHost(), &e);
    EXPECT_EQ(view->string(), QStringLiteral("abcdef\u00e9"));
    // The accented letter is one UTF-16 unit, so the caret moves from 6 to 7.
    EXPECT_EQ(view->selectedRange(), Range(7, 0));
}

// Answers points through the hook as a path-following layout would, and
// counts the questions.
class CountingLayout : public LayoutManager {
public:
    float fractionOfDistanceThroughGlyphForPoint(Point p, TextContainer* c, float* fraction) override
    {
        points.push_back(p);
        return LayoutManager::fractionOfDistanceThroughGlyphForPoint(p, c, fraction);
    }
    std::vector<Point> points;
};

TEST(TextViewLayoutHooks, VerticalMovesAskTheLayoutManagersPointHook)
{
    // Declared first and therefore destroyed last: the layout manager is given its bare address,
    // and the storage has to outlive both it and the view.
    TextStorage storage(QStringLiteral("first line\nsecond line"), plain());
    auto lm = std::make_shared<CountingLayout>();
    lm->setTextStorage(&storage);
    auto container = std::make_shared<TextContainer>(Size(300, 1000));
    lm->addTextContainer(container);
    TextView v(Rect(0, 0, 300, 200), container);
    v.setSelectedRange(Range(3, 0));
    v.doCommandBySelector(QStringLiteral("moveDown:"));
    // Stops the test if the hook was not asked, since points[0] is read below. One move asks one
    // question.
    ASSERT_EQ(lm->points.size(), 1u);
    // Below the first line, at the caret's x.
    const Rect first = lm->lineFragmentRectForGlyphAtIndex(0);
    EXPECT_GT(lm->points[0].y, first.maxY());
    EXPECT_EQ(v.selectedRange(), Range(13, 0)); // "se|cond": nearest to the x of "fir|st"
    v.doCommandBySelector(QStringLiteral("moveUp:"));
    // The list is not cleared between the moves, so the second entry belongs to moveUp.
    EXPECT_EQ(lm->points.size(), 2u);
    EXPECT_EQ(v.selectedRange(), Range(3, 0));
}

} // namespace
