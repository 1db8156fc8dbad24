// The mask and filter button of the Edit panel, as the panel uses it. The
// button itself comes with the image treatment (a floor above the panel),
// which installs the maker at start-up; until then there is no button and
// the panel shows a plain disabled one.
#pragma once

#include <functional>
#include <memory>

class QWidget;
class QBImageFilterInterface;

// Whoever receives the button's choices: every choice hands over the
// complete filter the menu shows (none when no mask is ticked).
class QBMaskTargetInterface {
public:
    virtual ~QBMaskTargetInterface() = default;
    virtual void setMask(const std::shared_ptr<QBImageFilterInterface>& filter) = 0;
};

class QBMaskImageButtonInterface {
public:
    virtual ~QBMaskImageButtonInterface() = default;

    // The button's widget (owned by its parent).
    virtual QWidget* widget() = 0;
    // Shows a filter's mask, tone, soften and filters in the menu; none
    // shows no mask and no effects.
    virtual void setImageFilter(const std::shared_ptr<QBImageFilterInterface>& filter) = 0;
    // Not owned; none sends the choices nowhere.
    virtual void setMaskTarget(QBMaskTargetInterface* target) = 0;

    using Maker = std::function<QBMaskImageButtonInterface*(QWidget* parent)>;
    // A new button in `parent`, or none while no maker is installed.
    static QBMaskImageButtonInterface* make(QWidget* parent) { return maker() ? maker()(parent) : nullptr; }
    static void setMaker(Maker m) { maker() = std::move(m); }

private:
    static Maker& maker()
    {
        static Maker m;
        return m;
    }
};
