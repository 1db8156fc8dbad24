// An editor of the document host made of kit views: a view host whose root
// holds the editor view while the host is installed (shown to its parent),
// so the editor sees its moves into and out of the view tree in the order
// the document host makes them: installed, then view type, then document.
// What the document host and the function holder send is passed on through
// the editor's own calls.
#pragma once

#include "kit/ui/ViewHost.h"
#include "controls/QBDocEditorView.h"

#include <functional>
#include <memory>

class QBDocEditorHost : public kit::ViewHost,
                        public QBDocEditorView,
                        public QBViewTypeReceiver,
                        public QBFocusReleaser {
public:
    // Each call may be empty; the protocol's default then applies.
    struct Calls {
        std::function<void(const QBiAppDocumentPtr&)> setDocument;
        std::function<void(int)> setViewType;
        std::function<void()> releaseFocus;
        std::function<void()> refreshDocHasChanged;
        std::function<void()> zoomToFit;
        std::function<void()> setFirstResponderHere;
        std::function<void()> removeInternalFocusAndSelection;
        std::function<void()> needsTrackRefreshAtStart;
        std::function<kit::UndoManager*()> undoManager;
    };

    // Owns `editor`.
    QBDocEditorHost(std::unique_ptr<kit::View> editor, Calls calls, QWidget* parent = nullptr);
    ~QBDocEditorHost() override;

    kit::View* editorView() const { return editor_; }
    // Whether the editor view is in the host's view tree.
    bool isInstalled() const;

    // ---- QBDocEditorView
    void setDocument(const QBiAppDocumentPtr& document) override;
    QBiAppDocumentPtr document() const override { return document_; }
    void refreshDocHasChanged() override;
    void zoomToFit() override;
    void setFirstResponderHere() override;
    void removeInternalFocusAndSelection() override;
    bool needsTrackRefreshAtStart() override;
    kit::UndoManager* undoManager() override;
    void setViewType(int viewType) override;
    void releaseFocus() override;

protected:
    bool event(QEvent* e) override;

private:
    void install();
    void uninstall();

    kit::View* editor_;
    // The editor while it is out of the view tree.
    std::unique_ptr<kit::View> parked_;
    Calls calls_;
    QBiAppDocumentPtr document_;
};
