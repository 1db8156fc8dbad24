#include "text/QBEditTextView.h"

QBEditTextView::QBEditTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container)
    : QBTextView(frame, std::move(container))
{
}

QBEditTextView::~QBEditTextView() = default;

bool QBEditTextView::geometrySpecializedHitTest(kit::Point)
{
    return false;
}

kit::View* QBEditTextView::hitTest(kit::Point point)
{
    if (geometrySpecializedHitTest(point))
        return this;
    return QBTextView::hitTest(point);
}
