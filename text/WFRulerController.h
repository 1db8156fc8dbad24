// The ruler panel's controller, one per application. A small floating panel
// shows a text ruler for the text being edited by mirroring it: the panel's
// text view lays out the same text storage as the edited view (the root
// text for the in-place editor), follows its selection, and ruler changes
// go straight into that text, after which the edited view is redrawn (and
// the in-place editor rebuilds its preview). The panel closes when the
// edited text loses the focus.
#pragma once

#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Responder.h"

#include <memory>

namespace kit {
class Panel;
class ScrollView;
class TextStorage;
class TextView;
} // namespace kit
class WFRulerSavvyTextView;
class WFRulerView;

class WFRulerController : public kit::Responder {
public:
    // The one controller: made on first use when `create` (it needs a GUI
    // application), else nullptr until then.
    static WFRulerController* rulerController(bool create = true);
    static kit::Panel* sharedRulerPanel();
    ~WFRulerController() override;

    kit::Panel* rulerPanel() const { return panel_.get(); }
    WFRulerSavvyTextView* rulerView() const { return rulerView_; }
    WFRulerView* ruler() const;
    kit::TextView* controlledView() const;
    // The controlled view's root text when it is an in-place editor, else
    // its own text storage.
    kit::TextStorage* controlledViewTextStorage() const;

    void controlTextView(kit::TextView* view);
    // `sender` is the controller itself when it only changes views; any
    // other sender closes the panel.
    void stopControllingTextView(const void* sender);
    void textViewDidChangeSelection(const kit::Notification& n);
    void textDidChange(const kit::Notification& n);

    void showRuler(const kit::Sender& sender);
    void copyRuler(const kit::Sender& sender);
    void pasteRuler(const kit::Sender& sender);
    bool validateMenuItem(kit::ValidatedItem& item) override;

    // Drops the controller (tests).
    static void reset();

private:
    WFRulerController();
    void awakeFromNib();
    void giveStorage();

    std::unique_ptr<kit::Panel> panel_;
    kit::ScrollView* scrollView_ = nullptr;
    WFRulerSavvyTextView* rulerView_ = nullptr;
    kit::TextView* controlled_ = nullptr;
    std::weak_ptr<void> controlledAlive_;
    // Keeps the mirrored root text alive while the panel lays it out.
    std::shared_ptr<kit::TextStorage> mirrored_;
    // What the panel lays out while it mirrors nothing.
    std::unique_ptr<kit::TextStorage> privateStorage_;
};
