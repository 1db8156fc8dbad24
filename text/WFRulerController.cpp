/*
 * Runs one ruler panel whose hidden-away text view shares the text storage of the text view being
 * controlled, so that ruler edits made in the panel act on that text itself. Taking control
 * attaches the storage and registers two observers: selection changes in the controlled view are
 * copied into the panel, and text changes in the panel are passed back to the controlled view.
 * Ending control removes the observers and puts the panel back on a private storage. The menu
 * actions start control from the first responder or forward to the panel's text view.
 */
#include "text/WFRulerController.h"

#include "common/QBLocalizedString.h"

#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Application.h"
#include "kit/ui/Panel.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"
#include "model/services/QBShellServices.h"
#include "text/QBEditTextView.h"
#include "text/WFRulerSavvyTextView.h"
#include "text/WFRulerView.h"

#include <QApplication>
#include <algorithm>

namespace {
WFRulerController* WFRulerControllerInstance = nullptr;
constexpr float kPanelWidth = 480.0f;
constexpr float kTextHeight = 4.0f;
} // namespace

// Returns null, even with create set, when the application object is not a QApplication, so
// callers must check the result.
WFRulerController* WFRulerController::rulerController(bool create)
{
    if (!WFRulerControllerInstance && create && qobject_cast<QApplication*>(QCoreApplication::instance()))
        WFRulerControllerInstance = new WFRulerController();
    return WFRulerControllerInstance;
}

kit::Panel* WFRulerController::sharedRulerPanel()
{
    // Asking for the panel must not build it, hence false: the result is null until something has
    // created the controller.
    WFRulerController* c = rulerController(false);
    return c ? c->rulerPanel() : nullptr;
}

void WFRulerController::reset()
{
    delete WFRulerControllerInstance;
    WFRulerControllerInstance = nullptr;
}

WFRulerController::WFRulerController()
    : privateStorage_(std::make_unique<kit::TextStorage>())
{
    // Every scroll view made from now on gets this ruler.
    kit::ScrollView::setRulerViewFactory([](kit::ScrollView* s) { return new WFRulerView(s); });
    // Set before the panel is built, so a lookup made during construction finds this object. The
    // ruler factory above must also be in place by then, because ruler() accepts only a
    // WFRulerView.
    WFRulerControllerInstance = this;
    awakeFromNib();
    registerAction(QStringLiteral("showRuler:"), &WFRulerController::showRuler);
    registerAction(QStringLiteral("copyRuler:"), &WFRulerController::copyRuler);
    registerAction(QStringLiteral("pasteRuler:"), &WFRulerController::pasteRuler);
}

WFRulerController::~WFRulerController()
{
    // The observers capture this, so they have to be gone before the object is. Passing this as
    // sender skips ordering the panel out.
    stopControllingTextView(this);
    if (WFRulerControllerInstance == this)
        WFRulerControllerInstance = nullptr;
}

void WFRulerController::awakeFromNib()
{
    const float rulerHeight = WFRulerView::kRuleHeight + WFRulerView::kAccessoryHeight;
    const float textHeight = 40.0f;
    panel_ = std::make_unique<kit::Panel>(kit::Rect(kit::Point(200, 200), kit::Size(kPanelWidth, rulerHeight + textHeight)));
    panel_->setBecomesKeyOnlyIfNeeded(true);
    panel_->setTitle(QBLocalizedString(QStringLiteral("RulerPanelTitle")));
    auto* content = new kit::View(kit::Rect(0, 0, kPanelWidth, rulerHeight + textHeight));
    panel_->setContentView(content);
    scrollView_ = new kit::ScrollView(kit::Rect(0, 0, kPanelWidth, rulerHeight + textHeight));
    scrollView_->setAutoresizingMask(kit::ViewWidthSizable | kit::ViewHeightSizable);
    content->addSubview(scrollView_);
    rulerView_ = new WFRulerSavvyTextView(kit::Rect(0, 0, kPanelWidth, textHeight));
    scrollView_->setDocumentView(rulerView_);
    rulerView_->awakeFromNib();
    // Until a view is controlled the panel shows this empty storage, which the controller owns.
    rulerView_->layoutManager()->setTextStorage(privateStorage_.get());
    scrollView_->setHasHorizontalRuler(true);
    scrollView_->setRulersVisible(true);
    if (auto* r = ruler())
        r->setClientView(rulerView_);
    // The panel holds little more than the ruler.
    const float d = textHeight - kTextHeight;
    kit::Rect sf = scrollView_->frame();
    sf.size.height -= d;
    scrollView_->setFrame(sf);
    panel_->setContentSize(kit::Size(kPanelWidth, rulerHeight + kTextHeight));
}

WFRulerView* WFRulerController::ruler() const
{
    return scrollView_ ? dynamic_cast<WFRulerView*>(scrollView_->horizontalRulerView()) : nullptr;
}

kit::TextView* WFRulerController::controlledView() const
{
    // The raw pointer may outlive its view, so the lifetime token decides. A token that was reset
    // counts as expired too, which gives null when nothing is controlled.
    return controlledAlive_.expired() ? nullptr : controlled_;
}

// For an editor with a root text, that text is preferred over the storage the view itself
// displays. The result is a bare pointer; giveStorage() holds the shared reference that goes with
// it.
kit::TextStorage* WFRulerController::controlledViewTextStorage() const
{
    kit::TextView* v = controlledView();
    if (!v)
        return nullptr;
    if (auto* editor = dynamic_cast<QBEditTextView*>(v))
        if (std::shared_ptr<kit::TextStorage> root = editor->rootTextTextStorage())
            return root.get();
    return v->textStorage();
}

void WFRulerController::giveStorage()
{
    kit::TextView* v = controlledView();
    kit::TextStorage* storage = controlledViewTextStorage();
    mirrored_.reset();
    if (auto* editor = dynamic_cast<QBEditTextView*>(v))
        mirrored_ = editor->rootTextTextStorage();
    kit::LayoutManager* lm = rulerView_->layoutManager();
    kit::TextStorage* target = storage ? storage : privateStorage_.get();
    // This runs on every selection change, so the storage is set only when it differs.
    if (lm->textStorage() != target)
        lm->setTextStorage(target);
}

// Ends any earlier control first, so observers never pile up. A null view therefore just stops
// control and leaves the panel where it is.
void WFRulerController::controlTextView(kit::TextView* view)
{
    stopControllingTextView(this);
    if (!view)
        return;
    controlled_ = view;
    controlledAlive_ = view->lifetimeToken();
    giveStorage();
    kit::NotificationCenter& nc = kit::NotificationCenter::defaultCenter();
    nc.addObserver(this, [this](const kit::Notification& n) { textViewDidChangeSelection(n); },
                   QString::fromLatin1(kit::TextViewDidChangeSelectionNotification), view);
    nc.addObserver(this, [this](const kit::Notification& n) { textDidChange(n); },
                   QString::fromLatin1(kit::TextDidChangeNotification), rulerView_);
    // No selection change has happened yet, so a hand-made notification brings the panel's
    // selection and ruler up to date at once.
    textViewDidChangeSelection(kit::Notification{QString(), view, {}});
    panel_->orderBack();
    if (kit::Window* w = view->window())
        w->makeKeyAndOrderFront();
}

// The sender decides the panel's fate: the controller passes itself to keep the panel as it is,
// any other sender orders it out.
void WFRulerController::stopControllingTextView(const void* sender)
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    controlled_ = nullptr;
    controlledAlive_.reset();
    // The panel's layout manager leaves the mirrored text for a storage of
    // its own, so nothing of the panel stays attached to the item's text.
    if (rulerView_ && rulerView_->layoutManager()->textStorage() != privateStorage_.get())
        rulerView_->layoutManager()->setTextStorage(privateStorage_.get());
    // Released only after the layout manager has moved to the private storage, since this
    // reference may be what keeps the mirrored text alive.
    mirrored_.reset();
    if (sender != this && panel_)
        panel_->orderOut();
}

void WFRulerController::textViewDidChangeSelection(const kit::Notification& n)
{
    kit::TextView* v = controlledView();
    if (!v || n.object != v)
        return;
    // Fetched anew each time, so the panel follows if the editor now returns another root text.
    giveStorage();
    kit::Range r = v->selectedRange();
    if (auto* editor = dynamic_cast<QBEditTextView*>(v))
        r = editor->correspondingSelectedRange();
    const qsizetype n2 = rulerView_->textStorage() ? rulerView_->textStorage()->length() : 0;
    // The range is cut to the panel's text: with length 10, location 8 and length 5 become 8 and
    // 2, and location 12 becomes 10 with length 0. A missing storage counts as length 0.
    r.location = std::clamp<qsizetype>(r.location, 0, n2);
    r.length = std::clamp<qsizetype>(r.length, 0, n2 - r.location);
    rulerView_->setSelectedRange(r);
    if (auto* rv = ruler())
        rv->refresh();
}

void WFRulerController::textDidChange(const kit::Notification& n)
{
    kit::TextView* v = controlledView();
    if (!v || n.object != rulerView_)
        return;
    if (auto* editor = dynamic_cast<QBEditTextView*>(v))
        editor->rePreviewPreservingFocus();
    v->setNeedsDisplay(true);
    // Posted again in the controlled view's name, so its observers hear of an edit made in the
    // panel. The observer here is registered for the panel's text view, so the copy does not come
    // back to this method.
    kit::Notification again = n;
    again.object = v;
    kit::NotificationCenter::defaultCenter().postNotification(again);
}

void WFRulerController::showRuler(const kit::Sender&)
{
    kit::Window* w = QBShellServices::shared().applicationWindow();
    if (!w)
        w = kit::Application::shared().mainWindow();
    if (auto* view = w ? dynamic_cast<kit::TextView*>(w->firstResponder()) : nullptr)
        controlTextView(view);
}

void WFRulerController::copyRuler(const kit::Sender& sender)
{
    // The panel's text view mirrors the controlled text and selection, so it can carry out the
    // command in the view's place.
    rulerView_->copyRuler(sender);
}

void WFRulerController::pasteRuler(const kit::Sender& sender)
{
    rulerView_->pasteRuler(sender);
}

// Showing the ruler uses the same window lookup as showRuler() but also requires a view that uses
// rulers. Copy and paste depend only on the panel being visible, and unknown actions are refused.
bool WFRulerController::validateMenuItem(kit::ValidatedItem& item)
{
    const QString a = item.action();
    if (a == QLatin1String("showRuler:")) {
        kit::Window* w = QBShellServices::shared().applicationWindow();
        if (!w)
            w = kit::Application::shared().mainWindow();
        auto* view = w ? dynamic_cast<kit::TextView*>(w->firstResponder()) : nullptr;
        return view && view->usesRuler();
    }
    if (a == QLatin1String("copyRuler:") || a == QLatin1String("pasteRuler:"))
        return panel_ && panel_->isVisible();
    return false;
}
