#include "kit/ui/PreferencePane.h"

namespace kit {

PreferencePane::PreferencePane() = default;

PreferencePane::~PreferencePane()
{
    // A view still shown by a window belongs to that window's widget tree;
    // the pane deletes only a view it holds itself.
    if (mainView_ && !mainView_->parent())
        delete mainView_.data();
}

void PreferencePane::initWithBundle(std::shared_ptr<Bundle> bundle)
{
    bundle_ = std::move(bundle);
}

QWidget* PreferencePane::loadMainView()
{
    if (!loaded_) {
        loaded_ = true;
        if (!mainView_)
            setMainView(makeMainView());
        if (mainView_)
            mainViewDidLoad();
    }
    return mainView_;
}

void PreferencePane::setMainView(QWidget* view)
{
    if (mainView_ == view)
        return;
    if (mainView_ && !mainView_->parent())
        delete mainView_.data();
    mainView_ = view;
}

} // namespace kit
