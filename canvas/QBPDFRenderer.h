// The view that draws the canvas's copied items for the PDF and EPS data
// another application asks for: only the copy buffer's items, in order,
// without background, outline or selection. It lives in no window.
#pragma once

#include "kit/ui/View.h"
#include "model/QBDesignElement.h"

class QBPDFRenderer : public kit::View {
public:
    explicit QBPDFRenderer(kit::Rect frame, QBObjectList items);

    // The element the items are drawn for (not owned).
    void setDesignElement(QBDesignElement* element) { designElement_ = element; }
    void drawRect(kit::Rect dirtyRect) override;

private:
    QBObjectList items_;
    QBDesignElement* designElement_ = nullptr;
};
