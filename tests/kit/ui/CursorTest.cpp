// The cursor stack and cursor identity.
#include "kit/ui/Cursor.h"

using namespace kit;

TEST(Cursor, PushAndPopRestoreTheCursorBelow)
{
    // A known cursor at the bottom gives the final pop something definite to restore. The depth is
    // read instead of assumed, because the stack is shared by the whole process and may already
    // hold cursors.
    Cursor::arrowCursor().set();
    const int depth = Cursor::stackDepth();
    Cursor::IBeamCursor().push();
    Cursor::crosshairCursor().push();
    EXPECT_EQ(Cursor::stackDepth(), depth + 2);
    EXPECT_EQ(Cursor::currentCursor(), Cursor::crosshairCursor());
    Cursor::pop();
    EXPECT_EQ(Cursor::currentCursor(), Cursor::IBeamCursor());
    Cursor::pointingHandCursor().set(); // set replaces the top without pushing
    EXPECT_EQ(Cursor::stackDepth(), depth + 1);
    Cursor::pop();
    EXPECT_EQ(Cursor::currentCursor(), Cursor::arrowCursor());
    Cursor::pop(); // unbalanced: ignored
    EXPECT_EQ(Cursor::stackDepth(), depth);
}

TEST(Cursor, ImageCursorsCarryTheirHotSpot)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so they are filled before cursors made from it are
    // compared.
    img.fill(Qt::black);
    const Cursor c(img, Point(8, 3));
    EXPECT_EQ(c.qcursor().hotSpot(), QPoint(8, 3));
    EXPECT_EQ(c, Cursor(img, Point(8, 3)));
    // The image is the same here, so only the hot spot can make the two differ.
    EXPECT_NE(c, Cursor(img, Point(1, 1)));
    EXPECT_NE(c, Cursor::arrowCursor());
    EXPECT_EQ(Cursor::resizeLeftRightCursor().qcursor().shape(), Qt::SizeHorCursor);
}
