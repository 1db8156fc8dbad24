// The base of a preference pane: the principal class of a pane bundle, made
// by the preferences window, which calls initWithBundle, loadMainView and then
// the select and unselect operations as the user moves between panes.
//
// A pane builds its controls in code (makeMainView) instead of loading an
// interface file; loadMainView keeps what it answers and calls
// mainViewDidLoad. The pane owns its main view while no window shows it; a
// host that shows the view may reparent it but must hand it back (setParent
// to nullptr) or let the pane delete it with itself.
#pragma once

#include "kit/foundation/Bundle.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace kit {

class PreferencePane : public BundleObject {
public:
    PreferencePane();
    ~PreferencePane() override;
    PreferencePane(const PreferencePane&) = delete;
    PreferencePane& operator=(const PreferencePane&) = delete;

    // The initialiser: keeps the pane's bundle. Subclasses call the base first.
    virtual void initWithBundle(std::shared_ptr<Bundle> bundle);
    std::shared_ptr<Bundle> bundle() const { return bundle_; }

    // Makes the main view once (makeMainView), then calls mainViewDidLoad;
    // answers the main view, null when the pane has none.
    virtual QWidget* loadMainView();
    QWidget* mainView() const { return mainView_; }
    void setMainView(QWidget* view);
    // Called once the main view exists.
    virtual void mainViewDidLoad() {}

    virtual void willSelect() {}
    virtual void didSelect() {}
    virtual void willUnselect() {}
    virtual void didUnselect() {}

protected:
    // Builds the pane's controls; the default has none.
    virtual QWidget* makeMainView() { return nullptr; }

private:
    std::shared_ptr<Bundle> bundle_;
    QPointer<QWidget> mainView_;
    bool loaded_ = false;
};

} // namespace kit
