// The element grid (view tag 118): every element of one design side by side
// in element cells, and in Edit an empty slot for each label kind the design
// lacks. Go makes an element current and switches the editor to the canvas;
// in Edit, add and remove work with undo. Thumbnails come from the
// thumbnail controller.
#pragma once

#include "browsers/QBElementMatrixView.h"
#include "controls/QBDocEditorView.h"
#include "controls/QBElementsViewHooks.h"
#include "kit/ui/TemporaryPushButton.h"

#include <memory>

class QBDesignDocument;
class QBDesignElement;
class WFTracks;
namespace kit {
class Notification;
class Pasteboard;
} // namespace kit

class QBElementsFocusView : public QBElementMatrixView,
                            public QBDocEditorView,
                            public QBVisibleWidthReceiver,
                            public QBParentMoveReceiver,
                            public QBTracksNotificationReceiver {
public:
    static constexpr float kColumnWidth = 175;

    static std::unique_ptr<QBElementsFocusView> elementsFocusViewWithFrame(kit::Rect frame);
    // Lets the editors' containers make element grids and strips, and
    // installs the thumbnail controller for the model.
    static void installElementViews();
    explicit QBElementsFocusView(kit::Rect frame);
    ~QBElementsFocusView() override;

    static int columnCountForWidth(float width);
    kit::Size cellSizeForWidth(float width, int columns) const;
    int tag() const override { return 118; }

    // ---- the design
    QBiAppDocumentPtr document() const override;
    std::shared_ptr<QBDesignDocument> designDocument() const { return document_; }
    void setDocument(const QBiAppDocumentPtr& document) override;
    void refreshDocHasChanged() override;
    void setFirstResponderHere() override;
    kit::UndoManager* undoManager() override;

    // ---- cells
    void removeAllCells();
    void addCells(std::vector<std::unique_ptr<QBElementCell>> cells);
    std::unique_ptr<kit::ActionCell> makeCellAtRow(int row, int column) override;
    int countRealCells() const;
    kit::Rect rectForCell(const kit::ActionCell* cell) const;
    std::vector<std::unique_ptr<QBElementCell>> buildCellsForDocument(const std::shared_ptr<QBDesignDocument>& document,
                                                                      int function, QBElementCell** cellToSelect);
    void updateElements(bool redraw, bool select);
    void setCellTooltips(bool on);

    // ---- layout
    void handleNewVisibleWidth(float width) override;
    kit::Rect estimatedBoundsForWidth(float width) const override;
    void scrollSelectedCellToVisible() override;
    void sizeToCellsForceWidth(float width);

    // ---- responder
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isResponder() const { return isResponder_; }
    void viewDidMoveToSuperview() override;
    void parentDidMoveToSuperView(kit::View* superview) override;
    void viewSwitchedOut();

    // ---- actions
    void mouseDown(const kit::Event& e) override;
    void keyDown(const kit::Event& e) override;
    void doubleClickAction();
    void doGo(QBElementCell* cell);
    void doAdd(QBElementCell* cell);
    void doRemove(QBElementCell* cell);
    void addElement(const std::shared_ptr<QBDesignElement>& element);
    void deleteElement(const std::shared_ptr<QBDesignElement>& element);
    void setTracks(const std::shared_ptr<WFTracks>& tracks);
    void setTracksNotification(const kit::Notification& notification) override;
    bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard);
    bool validateMenuItem(kit::ValidatedItem& item) override;

    // ---- thumbnails
    void thumbUpdated(const std::shared_ptr<QBDesignElement>& element) override;

    void drawRect(kit::Rect dirtyRect) override;

    // The cell an action concerns: the sending cell, else the selected one.
    QBElementCell* cellForSender(const kit::Sender& sender) const;
    bool actionCausedSwitch() const { return actionCausedSwitch_; }

protected:
    // The Factory function's answers (its scroll container decides there).
    virtual bool factoryValidateMenuItem(kit::ValidatedItem& item);
    virtual bool factoryInsertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard);
    virtual void factorySetTracksNotification(const kit::Notification& notification);

private:
    int currentFunction() const;
    bool inEdit() const;
    QBElementCell* selectedElementCell() const;
    void markChanged();

    bool isResponder_ = false;
    bool actionCausedSwitch_ = false;
    std::unique_ptr<kit::TemporaryPushButton> parkedButton_;
};
