// The Edit function's editor until the design canvas is registered: draws the
// focused design's current element, fitted to the view, on the canvas's
// surround colour. It edits nothing, carries no canvas tag and answers no
// canvas operation.
#pragma once

#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "controls/QBDocEditorView.h"

class QBDesignDocument;

class QBEditPreviewView : public kit::ViewHost, public QBDocEditorView {
public:
    // The canvas's surround grey.
    static constexpr float kSurroundWhite = 0.95f;
    // Room left around the label, in points.
    static constexpr float kMargin = 12;

    explicit QBEditPreviewView(QWidget* parent = nullptr);

    void setDocument(const QBiAppDocumentPtr& document) override;
    QBiAppDocumentPtr document() const override { return document_; }
    void refreshDocHasChanged() override;

    // Where the label is drawn, in the view's (y-up) space; empty without a
    // design.
    kit::Rect labelRect() const;

private:
    class Canvas;
    Canvas* canvas_;
    QBiAppDocumentPtr document_;
};
