// The Edit function's editor as the document host installs it: it holds the
// scroll container with the canvas and, on its right, the collapsible pane of
// the text-template list, and passes the editor calls and its own moves in
// and out of the view tree on to the container.
#pragma once

#include "canvas/QBPassThroughViewInterface.h"
#include "kit/ui/View.h"

class QBDocEditorHost;
class QBScrollFocusView;
class QBVerticalSelectView;
namespace kit {
class ScrollView;
}

class QBPassThroughView : public kit::View, public QBPassThroughViewInterface {
public:
    // Width of the divider between the container and the list.
    static constexpr float kDividerThickness = 6.0f;

    // The Edit editor: a QBEditScrollFocusView with its canvas.
    explicit QBPassThroughView(kit::Rect frame = kit::Rect{});
    // Another container (the Factory's), owned from here on.
    QBPassThroughView(kit::Rect frame, QBScrollFocusView* container);
    ~QBPassThroughView() override;

    // The Edit editor as the document host installs it: a fresh pass-through
    // view in a view host that passes the editor calls on to it and its
    // canvas.
    static QBDocEditorHost* makeEditor();
    // Makes the Edit function's editor the canvas (start-up).
    static void registerEditor();

    QBScrollFocusView* scrollFocusView() const { return scrollFocusView_; }
    kit::ScrollView* rightScrollView() const { return rightScrollView_; }
    QBVerticalSelectView* rightSelectView() const;

    void setDocument(const std::shared_ptr<QBDesignDocument>& document) override;
    void setViewType(int viewType) override;
    void releaseFocus() override;

    void viewWillMoveToSuperview(kit::View* newSuperview) override;
    void viewDidMoveToSuperview() override;

    // ---- the right pane
    // The list's form width: one column of previews and a small scroller.
    float formWidth() const;
    float rightPaneWidth() const;
    bool isRightPaneCollapsed() const { return collapsed_; }
    void collapseRHS();
    void snapRightSideToForm();
    void toggleRightPane();

    void resizeSubviewsWithOldSize(kit::Size oldSize) override;
    void drawRect(kit::Rect dirtyRect) override;
    void mouseDown(const kit::Event& event) override;

private:
    void setUp();
    void layout();
    kit::Rect dividerRect() const;

    QBScrollFocusView* scrollFocusView_ = nullptr;
    kit::ScrollView* rightScrollView_ = nullptr;
    bool collapsed_ = false;
};
