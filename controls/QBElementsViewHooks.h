// What the editors' containers (the Edit scroll container, the template
// view, the paper holder) ask of the element views made above them: the
// containers sit below the element grid and strip, which install makers.
#pragma once

#include "kit/graphics/Geometry.h"

#include <functional>
#include <memory>

namespace kit {
class View;
}
class QBDesignDocument;

// The grid's fitting to its scroll view's visible width.
class QBVisibleWidthReceiver {
public:
    virtual ~QBVisibleWidthReceiver() = default;
    virtual void handleNewVisibleWidth(float width) = 0;
    virtual kit::Rect estimatedBoundsForWidth(float width) const = 0;
    virtual void scrollSelectedCellToVisible() = 0;
};

// Told when the container that shows the view moves in or out of a window.
class QBParentMoveReceiver {
public:
    virtual ~QBParentMoveReceiver() = default;
    virtual void parentDidMoveToSuperView(kit::View* superview) = 0;
};

// A view that shows one design (the paper holder's strip).
class QBDesignShower {
public:
    virtual ~QBDesignShower() = default;
    virtual void showDesign(const std::shared_ptr<QBDesignDocument>& design) = 0;
};

struct QBElementsViewHooks {
    // A new element grid with the frame; none until installed.
    static std::function<std::unique_ptr<kit::View>(kit::Rect)>& elementGridMaker()
    {
        static std::function<std::unique_ptr<kit::View>(kit::Rect)> maker;
        return maker;
    }
    // A new element strip with the frame; none until installed.
    static std::function<std::unique_ptr<kit::View>(kit::Rect)>& elementStripMaker()
    {
        static std::function<std::unique_ptr<kit::View>(kit::Rect)> maker;
        return maker;
    }
};
