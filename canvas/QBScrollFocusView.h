// The scroll container of a work area (view tag 108): its document view is
// the design canvas (view type 0) or the element view (any other type), and
// beside it, in the pass-through view, lies the collapsible text-template
// list. It keeps the undo record of template mixing and remembers per
// function whether the list is open. The Edit and the Factory containers
// derive from it.
#pragma once

#include "model/services/QBScrollFocusViewInterface.h"
#include "kit/ui/ScrollView.h"
#include "model/QBDesignDocument.h"
#include "controls/QBVerticalSelectView.h"

#include <memory>
#include <vector>

class QBDesignFocusView;
class QBPassThroughView;

namespace kit {
class UndoManager;
struct Notification;
}

class QBScrollFocusView : public kit::ScrollView,
                          public QBScrollFocusViewInterface,
                          public QBVerticalSelectViewDelegate {
public:
    static constexpr int kTag = kQBScrollFocusViewTag;
    // "textSelectorVisibility%d", formatted with the current function.
    static constexpr char kVisibilityKeyFormat[] = "textSelectorVisibility%1";
    static constexpr char kApplyTextFGTemplate[] = "ApplyTextFGTemplate";
    static constexpr char kImportTracksNotification[] = "WFImportTracksPboardType";
    // Side of a text template's preview in the list.
    static constexpr float kTextTemplateImageSize = 128.0f;

    // The undo record of a template mix.
    struct MixRecord {
        std::shared_ptr<QBDesignDocument> document;
        std::vector<QBDesignElementPtr> elements;
        std::vector<QBObjectList> install;
        std::vector<QBObjectList> restore;
        int selectInstalled = -1;
        int selectRestored = -1;
        // Elements the mix made (every kind of the template): present in
        // the design after installing, taken out again when restoring.
        std::vector<QBDesignElementPtr> created;
        bool createdPresent = true;
    };

    explicit QBScrollFocusView(kit::Rect frame = kit::Rect{});
    ~QBScrollFocusView() override;

    int tag() const override { return kTag; }

    // ---- set-up (what the interface file did)
    // The list's place: the pass-through view lays it out.
    void setPassThroughView(QBPassThroughView* view) { passThroughView_ = view; }
    QBPassThroughView* passThroughView() const { return passThroughView_; }
    // The list, owned by the right pane's scroll view; the container is its
    // delegate.
    QBVerticalSelectView* rightSelectView() const { return rightSelectView_; }
    void setRightSelectView(QBVerticalSelectView* list);

    // ---- editor calls, through the pass-through view
    virtual std::shared_ptr<QBDesignDocument> document() const;
    virtual void setDocument(const std::shared_ptr<QBDesignDocument>& document);
    virtual void setViewType(int viewType);
    void releaseFocus();
    void parentWillMoveToSuperView(kit::View* superview);
    void parentDidMoveToSuperView(kit::View* superview);

    // The design canvas when it is the document view.
    QBDesignFocusView* designCanvas() const;
    kit::View* editFocusView() const { return editFocusView_; }
    kit::View* elementsFocusView() const { return elementsFocusView_; }
    bool isInstalled() const;

    // ---- the text-template list
    void loadTextData();
    bool loadedTemplateData() const { return loadedTemplateData_; }
    int countAvailableMixins() const;
    virtual void applyMixinNumber(int index, bool createAllTemplateElements);
    void undoRedoSetObjectListsMix(const MixRecord& record);
    void verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index) override;
    bool respondsToDidOpen() const override { return false; }
    // A choice in the container's own list.
    void textTemplateListDidSelect(int index);
    int recentTextTemplSelection() const { return recentTextTemplSelection_; }
    void storeRightSplitState();
    // The function whose list state is kept: the main window's current one.
    virtual int functionForVisibility() const;
    static QString visibilityKey(int function);

    // Made on first use and kept for the container's life.
    QBImageInfoPanelInterface* imageInfoPanel() override;

    bool applyKeyboardWhenSet() const { return applyKeyboardWhenSet_; }
    bool justSetDocument() const { return justSetDocument_; }

    void reflectScrolledClipView(kit::ClipView* clip) override;
    void resizeSubviewsWithOldSize(kit::Size oldSize) override;
    void viewWillMoveToWindow(kit::Window* newWindow) override;

protected:
    // The editor of view type 0 (the design canvas, or the Factory's canvas)
    // when it is the document view: the track import notification, its
    // parent's moves, and a redraw after its design changed.
    virtual void editorTracksNotification(const kit::Notification& notification);
    virtual void editorParentDidMoveToSuperView(kit::View* superview);
    virtual void refreshEditor();
    // Whether undoing a mix takes out the elements it made (the base leaves
    // them, emptied).
    virtual bool undoRemovesMadeElements() const { return false; }

    kit::UndoManager* documentUndoManager() const;
    // A view or widget with the tag in this view's window.
    bool windowHasTag(int tag) const;
    // Installs `view` as the document view, keeping the one it replaces.
    void swapDocumentView(kit::View* view);

    kit::View* editFocusView_ = nullptr;
    kit::View* elementsFocusView_ = nullptr;
    QBPassThroughView* passThroughView_ = nullptr;
    QBVerticalSelectView* rightSelectView_ = nullptr;
    bool applyKeyboardWhenSet_ = false;
    // The pending application comes from an installation, which also
    // empties the undo stack; a change of view type keeps it.
    bool clearUndoWhenSet_ = false;
    bool justSetDocument_ = true;
    // The canvas's zoom and design when another view took its place.
    std::weak_ptr<QBDesignDocument> keptZoomDesign_;
    float keptZoom_ = 1.0f;
    bool loadedTemplateData_ = false;
    bool disableSelectAction_ = false;
    bool alreadyReflecting_ = false;
    int recentTextTemplSelection_ = -1;

private:
    void observeTracks(bool observe);
    // Removes the steps that name this view or one of its document views.
    void removeUndoSteps();
    // The document views not shown now.
    std::unique_ptr<kit::View> parkedEdit_;
    std::unique_ptr<kit::View> parkedElements_;
    std::unique_ptr<QBImageInfoPanelInterface> imageInfoPanel_;
};
