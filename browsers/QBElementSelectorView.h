// The element strip beside the paper (view tag 119): the elements of the
// design being printed, one under the other. Go fills the next slot of the
// paper that takes that kind; a drag carries the element to a slot. Kinds
// that no slot of the paper takes are dimmed and can do neither.
#pragma once

#include "browsers/QBElementMatrixView.h"
#include "controls/QBElementsViewHooks.h"
#include "kit/ui/TemporaryPushButton.h"

#include <functional>
#include <memory>

class QBDesignDocument;
class QBDesignElement;
class WFPrintPaperView;

class QBElementSelectorView : public QBElementMatrixView, public QBDesignShower {
public:
    static std::unique_ptr<QBElementSelectorView> elementSelectorViewWithFrame(kit::Rect frame);
    explicit QBElementSelectorView(kit::Rect frame);
    ~QBElementSelectorView() override;

    static kit::Size cellSizeForWidth(float width);
    int tag() const override { return 119; }
    bool acceptsFirstResponder() override { return false; }
    bool becomeFirstResponder() override { return false; }

    std::shared_ptr<QBDesignDocument> document() const { return document_; }
    void setDocument(const std::shared_ptr<QBDesignDocument>& document);
    void showDesign(const std::shared_ptr<QBDesignDocument>& design) override { setDocument(design); }
    void refreshDocHasChanged();
    void printPaperViewDidChange();

    void updateElements(bool redraw);
    void setCellTooltips();
    void removeAllCells();
    void sizeToCells();

    void mouseDown(const kit::Event& e) override;
    void doGo(QBElementCell* cell);
    void doubleClickAction(QBElementCell* cell);
    kit::DragOperation draggingSourceOperationMaskForLocal(bool isLocal) override;
    // Puts the element's drag contents on the pasteboard; false when the
    // cell may not be dragged.
    bool writeDragOfCell(QBElementCell* cell, const std::shared_ptr<kit::Pasteboard>& pasteboard) const;

    int goCounter() const { return goCounter_; }

    void thumbUpdated(const std::shared_ptr<QBDesignElement>& element) override;

    void drawRect(kit::Rect dirtyRect) override;

    // What the strip asks of the printed page (the print controller's):
    // whether a slot takes a kind, filling a slot for go, and the counter of
    // the next slot that does not show the element yet (none: every counter
    // is taken as it is). Tests replace them.
    struct PageCalls {
        std::function<bool(const QString& type)> accepts;
        std::function<bool(const std::shared_ptr<QBDesignElement>& element, int counter)> fill;
        std::function<int(const std::shared_ptr<QBDesignElement>& element, int counter)> nextWithout;
    };
    static PageCalls& pageCalls();

private:
    std::vector<std::unique_ptr<QBElementCell>> buildCellsForDocument(const std::shared_ptr<QBDesignDocument>& design);
    void addCells(std::vector<std::unique_ptr<QBElementCell>> cells);
    bool paperAccepts(const QString& type) const;

    std::unique_ptr<kit::TemporaryPushButton> parkedButton_;
    int goCounter_ = 0;
    QString goElemType_;
};
