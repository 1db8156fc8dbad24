/*
 * Keeps one editor widget inside a one-pixel frame and relays the view type and the focused design
 * to it. Both values are remembered here, so an editor hosted later receives them on arrival. An
 * editor takes part only through the receiver interfaces it implements; without them the relay
 * does nothing.
 */
#include "shell/QBiAppFocusView.h"

#include "kit/ui/Window.h"
#include "controls/QBDocEditorView.h"
#include "shell/QBFunctionHolderView.h"
#include "shell/QBiAppApplication.h"

#include <QPainter>

QBiAppFocusView::QBiAppFocusView(QWidget* parent) : QWidget(parent)
{
    kit::setWidgetTag(this, kTag);
}

void QBiAppFocusView::setSubview(QWidget* editor)
{
    if (editor == subview_)
        return;
    // No stash is passed, so the outgoing editor stays a hidden child of this view.
    removeSubview();
    if (!editor)
        return;
    subview_ = editor;
    editor->setParent(this);
    layoutSubview();
    // Qt hides a widget when its parent changes, so show() has to follow setParent().
    editor->show();
    setSubviewViewType();
    setSubviewDocument(document_);
    update();
}

void QBiAppFocusView::removeSubview(QWidget* stash)
{
    if (!subview_)
        return;
    if (auto* r = dynamic_cast<QBFocusReleaser*>(subview_))
        r->releaseFocus();
    QWidget* old = subview_;
    subview_ = nullptr;
    old->hide();
    if (stash)
        old->setParent(stash);
}

void QBiAppFocusView::setViewType(int viewType)
{
    // viewType_ starts at -1, so a first call with 0 is still passed on.
    if (viewType == viewType_)
        return;
    viewType_ = viewType;
    setSubviewViewType();
}

void QBiAppFocusView::setSubviewViewType()
{
    if (auto* r = dynamic_cast<QBViewTypeReceiver*>(subview_))
        r->setViewType(viewType_);
}

void QBiAppFocusView::setSubviewDocument(const QBiAppDocumentPtr& document)
{
    if (auto* r = dynamic_cast<QBDocumentReceiver*>(subview_))
        r->setDocument(document);
}

void QBiAppFocusView::setDocument(const QBiAppDocumentPtr& document)
{
    if (document == document_)
        return;
    document_ = document;
    setSubviewDocument(document);
    update();
    if (!document || !holder_ || holder_->isStartingUp())
        return;
    // With Templates current, a design that isTemplateDoc() rejects switches to Edit; one it
    // accepts leaves the function alone.
    const int function = holder_->currentFunction();
    if ((function == kQBTemplatesFunction && !holder_->isTemplateDoc(document))
        || (function == kQBFactoryFunction && !holder_->isFactoryDoc(document)))
        QBiAppApplication::setCurrentFunction(kQBEditFunctionCode);
}

void QBiAppFocusView::layoutSubview()
{
    if (subview_)
        subview_->setGeometry(rect().adjusted(1, 1, -1, -1));
}

void QBiAppFocusView::resizeEvent(QResizeEvent*)
{
    layoutSubview();
}

void QBiAppFocusView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect().adjusted(1, 1, -1, -1), QColor::fromRgbF(kSurroundWhite, kSurroundWhite, kSurroundWhite));
    p.setPen(Qt::darkGray);
    // The outline reaches one pixel past the size given: a 200 by 100 view passes 199 by 99 to
    // keep the right and bottom lines inside.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
