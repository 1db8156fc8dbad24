#include "controls/QBDocEditorHost.h"

#include "kit/ui/View.h"

#include <QEvent>

QBDocEditorHost::QBDocEditorHost(std::unique_ptr<kit::View> editor, Calls calls, QWidget* parent)
    : kit::ViewHost(parent), editor_(editor.get()), parked_(std::move(editor)), calls_(std::move(calls))
{
    auto* root = new kit::View(kit::Rect(0, 0, 400, 300));
    root->setAutoresizesSubviews(true);
    setRootView(root);
    setRootFollowsSize(true);
    resize(400, 300);
    if (editor_)
        editor_->setAutoresizingMask(kit::ViewWidthSizable | kit::ViewHeightSizable);
}

QBDocEditorHost::~QBDocEditorHost()
{
    // The editor goes before the root so that it still has its window while
    // it leaves (observers and undo records are dropped there).
    uninstall();
    parked_.reset();
}

bool QBDocEditorHost::isInstalled() const
{
    return editor_ && !parked_;
}

void QBDocEditorHost::install()
{
    if (!parked_ || !rootView())
        return;
    // Sized once in the tree, so that the editor lays itself out as
    // installed.
    rootView()->addSubview(parked_.release());
    editor_->setFrame(rootView()->bounds());
}

void QBDocEditorHost::uninstall()
{
    if (!editor_ || parked_)
        return;
    parked_ = editor_->removeFromSuperview();
}

bool QBDocEditorHost::event(QEvent* e)
{
    // Shown to or hidden from its parent, not the window's showing: the
    // document host installs an editor before the window is on screen.
    if (e->type() == QEvent::ShowToParent)
        install();
    else if (e->type() == QEvent::HideToParent)
        uninstall();
    return kit::ViewHost::event(e);
}

void QBDocEditorHost::setDocument(const QBiAppDocumentPtr& document)
{
    document_ = document;
    if (document_)
        document_->loadIfNecessary();
    if (calls_.setDocument)
        calls_.setDocument(document_);
}

namespace {

void call(const std::function<void()>& fn)
{
    if (fn)
        fn();
}

} // namespace

void QBDocEditorHost::refreshDocHasChanged()
{
    call(calls_.refreshDocHasChanged);
}

void QBDocEditorHost::zoomToFit()
{
    call(calls_.zoomToFit);
}

void QBDocEditorHost::setFirstResponderHere()
{
    call(calls_.setFirstResponderHere);
}

void QBDocEditorHost::removeInternalFocusAndSelection()
{
    call(calls_.removeInternalFocusAndSelection);
}

bool QBDocEditorHost::needsTrackRefreshAtStart()
{
    if (!calls_.needsTrackRefreshAtStart)
        return false;
    calls_.needsTrackRefreshAtStart();
    return true;
}

kit::UndoManager* QBDocEditorHost::undoManager()
{
    return calls_.undoManager ? calls_.undoManager() : nullptr;
}

void QBDocEditorHost::setViewType(int viewType)
{
    if (calls_.setViewType)
        calls_.setViewType(viewType);
}

void QBDocEditorHost::releaseFocus()
{
    call(calls_.releaseFocus);
}
