/*
 * Checks the shared mouse cursors: each picture is 16 x 16, and the hot spot has the expected
 * coordinates both in the kit cursor and in the Qt cursor obtained from it.
 */
#include "controls/HVNSCursor.h"

TEST(HVNSCursor, ImagesAndHotSpots)
{
    struct Case { const char* what; const kit::Cursor& cursor; float x, y; };
    const std::vector<Case> cases = {
        {"hand", HVNSCursor::handCursor(), 5, 1},
        {"nsew", HVNSCursor::nsewCursor(), 8, 8},
        {"nwse", HVNSCursor::nwseCursor(), 8, 8},
        {"nesw", HVNSCursor::neswCursor(), 8, 8},
        {"text join", HVNSCursor::textJoinCursor(), 1, 1},
        {"text menu", HVNSCursor::textMenuCursor(), 4, 3},
        {"drag delete", HVNSCursor::dragDeleteCursor(), 4, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cursor.hotSpot(), kit::Point(c.x, c.y)) << c.what;
        // A null picture ends the test here, since the size and pixel checks below need a real
        // one.
        ASSERT_FALSE(c.cursor.image().isNull()) << c.what;
        EXPECT_EQ(c.cursor.image().size(), QSize(16, 16)) << c.what;
        // The hot spot lies on a drawn (opaque) pixel or right next to one.
        const QImage img = c.cursor.image().convertToFormat(QImage::Format_ARGB32);
        // Counts drawn pixels in the 3 x 3 block around the hot spot; one is enough. The bounds
        // test skips neighbours that fall outside the picture.
        int opaque = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = int(c.x) + dx, py = int(c.y) + dy;
                if (img.rect().contains(px, py) && qAlpha(img.pixel(px, py)) > 128)
                    ++opaque;
            }
        EXPECT_GT(opaque, 0) << c.what;
        EXPECT_EQ(c.cursor.qcursor().hotSpot(), QPoint(int(c.x), int(c.y))) << c.what;
    }
    // Made once.
    EXPECT_EQ(&HVNSCursor::handCursor(), &HVNSCursor::handCursor());
}
