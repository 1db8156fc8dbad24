/*
 * Builds cursors from image files in the main bundle, each from a CursorSpec that pairs a file
 * name with a hot spot. An accessor calls make() on its first use and hands out the same object
 * from then on.
 */
#include "controls/HVNSCursor.h"

#include "kit/foundation/Bundle.h"

#include <QFileInfo>
#include <QImage>

const char* const HVNSCursor::kCursorFolder = "cursors";

namespace {

struct CursorSpec {
    const char* image;
    float hotX, hotY;   // from the image's top left
};

const CursorSpec kHand{"linkCursor.tiff", 5, 1};
const CursorSpec kNSEW{"resizeCursorNSEW.tif", 8, 8};
const CursorSpec kNWSE{"resizeCursorNWSE.tif", 8, 8};
const CursorSpec kNESW{"resizeCursorNESW.tif", 8, 8};
const CursorSpec kTextJoin{"textJoinCursor.tif", 1, 1};
const CursorSpec kTextMenu{"textMenuCursor.tif", 4, 3};
const CursorSpec kDragDelete{"dragDeleteCursor.tif", 4, 1};

// The file name is split for the bundle lookup, "linkCursor.tiff" into "linkCursor" and "tiff".
// Without a bundle, a path or a readable file the image stays null, and the cursor is still made
// with its hot spot.
kit::Cursor make(const CursorSpec& spec)
{
    QImage image;
    if (auto bundle = kit::Bundle::mainBundle()) {
        const QFileInfo file(QString::fromLatin1(spec.image));
        const QString path =
            bundle->pathForResource(file.completeBaseName(), file.suffix(), QString::fromLatin1(HVNSCursor::kCursorFolder));
        if (!path.isEmpty())
            image.load(path);
    }
    return kit::Cursor(image, kit::Point(spec.hotX, spec.hotY));
}

} // namespace

// A function-local static is built once even when threads race for it, and the reference stays
// valid until the program's static objects are destroyed.
const kit::Cursor& HVNSCursor::handCursor() { static const kit::Cursor c = make(kHand); return c; }
const kit::Cursor& HVNSCursor::nsewCursor() { static const kit::Cursor c = make(kNSEW); return c; }
const kit::Cursor& HVNSCursor::nwseCursor() { static const kit::Cursor c = make(kNWSE); return c; }
const kit::Cursor& HVNSCursor::neswCursor() { static const kit::Cursor c = make(kNESW); return c; }
const kit::Cursor& HVNSCursor::textJoinCursor() { static const kit::Cursor c = make(kTextJoin); return c; }
const kit::Cursor& HVNSCursor::textMenuCursor() { static const kit::Cursor c = make(kTextMenu); return c; }
const kit::Cursor& HVNSCursor::dragDeleteCursor() { static const kit::Cursor c = make(kDragDelete); return c; }
