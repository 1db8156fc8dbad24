// The application's own cursors, made once from the bundle's cursor images
// with their hot spots. A missing image gives a cursor without an image
// (shown as the arrow).
#pragma once

#include "kit/ui/Cursor.h"

class HVNSCursor {
public:
    static const kit::Cursor& handCursor();
    static const kit::Cursor& nsewCursor();
    static const kit::Cursor& nwseCursor();
    static const kit::Cursor& neswCursor();
    static const kit::Cursor& textJoinCursor();
    static const kit::Cursor& textMenuCursor();
    static const kit::Cursor& dragDeleteCursor();

    // The bundle folder that holds the images.
    static const char* const kCursorFolder;
};
