// A circular text edited in place on the canvas, painted through the
// window's view host as the screen shows it: the glyphs stay while the caret
// or a selection is drawn, and a paint schedules no further paint.
#include "CanvasFixture.h"

#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextStorage.h"
#include "text/QBEditTextView.h"
#include "text/QBTextItem.h"

#include <QWidget>

using namespace canvastest;

namespace {

struct InPlaceText : DiscCanvasFixture {
    std::shared_ptr<QBTextItem> item;

    // The base SetUp runs first because the canvas, window and doc used below come from it.
    void SetUp() override
    {
        DiscCanvasFixture::SetUp();
        canvas->setZoom(1.0f);
        kit::Attributes a;
        a.insert(kit::FontAttributeName,
                 QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 28)));
        a.insert(kit::ForegroundColorAttributeName, QVariant::fromValue(kit::Color::blackColor()));
        item = QBTextItem::textItemWithTextStorage(
            std::make_shared<kit::TextStorage>(QStringLiteral("MMMMM WWWWW MMMMM"), a));
        const kit::Rect label = canvas->bounds();
        // The two points span a square of 296 points about (168, 168), as (20 + 316) / 2 = 168.
        item->setRectControlPointsOrigin(kit::Point(20, 20), kit::Point(316, 316));
        item->setLayer(1);
        items().push_back(item);
        doc->prepareForDrawing(canvas);
        (void)label;
    }
    // Dark pixels of the window as painted on screen.
    int inkOnScreen()
    {
        // Grabbing the host widget paints the window's content, so the canvas and a text view on
        // it land in one image.
        const QImage shot = window->contentHost()->grab().toImage();
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // All three channels must be dark, so a light background or a strongly coloured
                // selection does not count as glyphs.
                if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                    ++ink;
            }
        return ink;
    }
    // Focus comes last, after the canvas has given the selected item its text view. The assertions
    // make sure that this view sits directly in the canvas and takes the keys.
    void startEditing()
    {
        canvas->select({item});
        canvas->assignTextViews(item, nullptr);
        item->selectAndSetFocus();
        ASSERT_TRUE(item->textView());
        ASSERT_EQ(item->textView()->superview(), canvas);
        ASSERT_EQ(window->firstResponder(), item->textView());
    }
};

} // namespace

TEST_F(InPlaceText, GlyphsStayVisibleWhileEdited)
{
    const int shown = inkOnScreen();
    ASSERT_GT(shown, 500) << "the text is drawn before editing";
    startEditing();
    QBEditTextView* view = item->textView();
    struct Case {
        const char* name;
        kit::Range selection;
    };
    // The text has 17 characters: (0, 17) covers them all, (3, 0) is a caret after the third M and
    // (6, 5) is WWWWW.
    const Case cases[] = {
        {"all selected", kit::Range(0, 17)},
        {"a caret", kit::Range(3, 0)},
        {"a word", kit::Range(6, 5)},
    };
    for (const Case& c : cases) {
        view->setSelectedRange(c.selection);
        // In whole numbers, 1000 dark pixels before editing demand more than 700 now.
        EXPECT_GT(inkOnScreen(), shown * 7 / 10) << c.name;
    }
}

TEST_F(InPlaceText, APaintLeavesNothingToPaint)
{
    startEditing();
    item->textView()->setSelectedRange(kit::Range(3, 0));
    // Called only for the paint it causes; the count is dropped.
    inkOnScreen();
    EXPECT_FALSE(canvas->needsDisplay());
    EXPECT_FALSE(item->textView()->needsDisplay());
}
