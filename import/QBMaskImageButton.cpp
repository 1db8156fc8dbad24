/*
 * Turns the check marks of a pop-up menu into an image filter and back. awakeFromNib builds the
 * menu once; afterwards its marks are the only record of what is chosen. When the user picks an
 * item, trackMenu lets performItemAction update the marks, and tryToPerform then builds a filter
 * with currentFilter and gives it to the mask target. setImageFilter goes the other way and sets
 * the marks from a given filter. The marks must be up to date before the action is sent, or the
 * target gets the previous choice.
 */
#include "import/QBMaskImageButton.h"

#include "common/QBLocalizedString.h"
#include "controls/QBNSMenuExtensions.h"
#include "import/QBImageFilter.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"

#include <QAction>
#include <QMenu>
#include <vector>

namespace {

constexpr char kMenuTitle[] = "menu";
// The action strings are stored in the items and compared again in performItemAction; an item
// whose action has no branch there changes nothing when chosen.
constexpr char kSetMaskAction[] = "setMask:";
constexpr char kSoftenAction[] = "soften:";
constexpr char kGrayscaleAction[] = "grayscale:";
constexpr char kSepiaAction[] = "sepia:";
constexpr char kToggleFilterAction[] = "toggleFilter:";
constexpr char kSoftenKey[] = "MenuMaskSoften";
constexpr char kGrayscaleKey[] = "MenuMaskGrayscale";
constexpr char kSepiaKey[] = "MenuMaskSepia";
constexpr char kToolTipKey[] = "MenuSetMask";
// The button names the chosen shape: "Mask: Circle".
constexpr char kToolTipFormatKey[] = "ToolTipMaskShape";
// Keeps the toggles, which sit at the same menu level, out of currentFilter's search for the
// ticked mask.
constexpr int kMaskLimit = 64;
// The button's own picture, on which the chosen mask's icon is drawn.
constexpr float kBaseWidth = 32;
constexpr float kBaseHeight = 28;

bool on(const std::shared_ptr<kit::MenuItem>& item) { return item && item->state() == kit::OnState; }

// Tells an item without a number from one that holds 0. Category items are given no represented
// object, so searches by value pass over them.
std::optional<int> intValue(const kit::MenuItem& item)
{
    const QVariant v = item.representedObject();
    bool ok = false;
    const int value = v.isValid() ? v.toInt(&ok) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The shapes show only their pictures; their names are their tool tips.
QString shapeName(int maskType)
{
    switch (maskType) {
    case QB_MASK_CIRCLE: return QBLocalizedString(QStringLiteral("MenuMaskCircle"));
    case QB_MASK_OVAL: return QBLocalizedString(QStringLiteral("MenuMaskOval"));
    case QB_MASK_SQUARE: return QBLocalizedString(QStringLiteral("MenuMaskSquare"));
    case QB_MASK_ROUNDEDRECT: return QBLocalizedString(QStringLiteral("MenuMaskRoundedRect"));
    case QB_MASK_ROUNDEDSQUARE: return QBLocalizedString(QStringLiteral("MenuMaskRoundedSquare"));
    case QB_MASK_STAR: return QBLocalizedString(QStringLiteral("MenuMaskStar"));
    case QB_MASK_HEART: return QBLocalizedString(QStringLiteral("MenuMaskHeart"));
    case QB_MASK_DIAMOND: return QBLocalizedString(QStringLiteral("MenuMaskDiamond"));
    default: return QBLocalizedString(QStringLiteral("MenuMaskNone"));
    }
}

// `value` is the toggle's filter flag, stored as the represented object.
std::shared_ptr<kit::MenuItem> toggleItem(const char* key, const char* action, int value, kit::Responder* target)
{
    auto item = kit::MenuItem::create(QBLocalizedString(QString::fromLatin1(key)), QString::fromLatin1(action));
    item->setTarget(target);
    item->setRepresentedObject(value);
    return item;
}

} // namespace

// The menu is built here, so the other methods can use popupMenu_ and the three toggle items
// without null checks.
QBMaskImageButton::QBMaskImageButton(QWidget* parent) : QBButtonMenuCell(parent) { awakeFromNib(); }

QBMaskImageButton::~QBMaskImageButton() = default;

void QBMaskImageButton::install()
{
    QBMaskImageButtonInterface::setMaker([](QWidget* parent) -> QBMaskImageButtonInterface* {
        auto* button = new QBMaskImageButton(parent);
        // Set on buttons made through the interface only; one constructed directly does not get
        // it.
        button->setSkipBorder(true);
        return button;
    });
}

void QBMaskImageButton::awakeFromNib()
{
    popupMenu_ = kit::Menu::create(QString::fromLatin1(kMenuTitle));
    popupMenu_->setAutoenablesItems(false);
    popupMenu_->addItem(kit::MenuItem::separatorItem());
    // The first mask becomes the initial selection. It is dereferenced below, so masks() has to
    // give at least one type.
    std::shared_ptr<kit::MenuItem> first;
    for (int type : QBImageFilter::masks()) {
        auto item = kit::MenuItem::create(QString(), QString::fromLatin1(kSetMaskAction));
        item->setTarget(this);
        item->setRepresentedObject(type);
        item->setImage(QBImageFilter::iconForMask(type, QB_FILTER_NONE).bitmap());
        item->qaction()->setToolTip(shapeName(type));
        popupMenu_->addItem(item);
        if (!first)
            first = item;
    }
    popupMenu_->addItem(kit::MenuItem::separatorItem());
    softenMenuItem_ = toggleItem(kSoftenKey, kSoftenAction, QB_FILTER_SOFTEN, this);
    grayscaleMenuItem_ = toggleItem(kGrayscaleKey, kGrayscaleAction, QB_FILTER_GRAYSCALE, this);
    sepiaMenuItem_ = toggleItem(kSepiaKey, kSepiaAction, QB_FILTER_SEPIA, this);
    popupMenu_->addItem(softenMenuItem_);
    popupMenu_->addItem(grayscaleMenuItem_);
    popupMenu_->addItem(sepiaMenuItem_);
    popupMenu_->addItem(kit::MenuItem::separatorItem());
    addImageFilterMenu(*popupMenu_);

    popupMenu_->qmenu()->setToolTipsVisible(true);
    setToolTip(QBLocalizedString(QString::fromLatin1(kToolTipKey)));
    setSelectedItemToolTipFormat(QBLocalizedString(QString::fromLatin1(kToolTipFormatKey)));
    // The qualified call goes straight to the base class and sets the blank 32 by 28 picture. The
    // plain setImage after it supplies the icon of the selected mask.
    kit::ButtonCell::setImage(kit::Image(kit::Size(kBaseWidth, kBaseHeight)));
    setImage(kit::Image(first->image()));
    setAction(QString::fromLatin1(kSetMaskAction));
    setMenu(popupMenu_);
    setSelectedItem(first);
    update();
}

void QBMaskImageButton::addImageFilterMenu(kit::Menu& menu)
{
    // The number runs on across categories: with three filters in the first and two in the second,
    // they get 1024 to 1026 and 1027 to 1028.
    int tag = kFirstFilterTag;
    for (const QString& category : QBImageFilter::filterCategories()) {
        auto item = kit::MenuItem::create(category, QString::fromLatin1(kToggleFilterAction));
        // The category item has the same action as its filters; performItemAction tells it apart
        // by its submenu and does not toggle it.
        item->setTarget(this);
        auto submenu = kit::Menu::create(category);
        submenu->setAutoenablesItems(false);
        // A category without a list of names gets an empty submenu.
        for (const QString& name : QBImageFilter::filterNamesForCategory(category).value_or(QStringList())) {
            auto filterItem = kit::MenuItem::create(name, QString::fromLatin1(kToggleFilterAction));
            filterItem->setTarget(this);
            filterItem->setRepresentedObject(tag++);
            submenu->addItem(filterItem);
        }
        item->setSubmenu(submenu);
        menu.addItem(item);
    }
}

std::optional<QVariantMap> QBMaskImageButton::imageFilterOptionsFrom(const kit::Menu& menu)
{
    std::vector<std::shared_ptr<kit::MenuItem>> leaves;
    leafMenuItemsInto(menu, leaves);
    QStringList titles;
    for (const auto& item : leaves) {
        const std::optional<int> v = intValue(*item);
        // The tag only marks the item as a catalogue filter, which leaves out ticked masks and
        // toggles. The filter itself is identified by its title, as in setImageFilter.
        if (v && *v >= kFirstFilterTag && item->state() == kit::OnState)
            titles << item->title();
    }
    if (titles.isEmpty())
        return std::nullopt;
    return QVariantMap{{QString::fromLatin1(QBImageFilter::kFiltersKey), titles}};
}

std::shared_ptr<QBImageFilter> QBMaskImageButton::currentFilter() const
{
    int flags = QB_FILTER_NONE;
    if (on(softenMenuItem_))
        flags |= QB_FILTER_SOFTEN;
    // Grayscale wins should both tones be ticked, so the flags never carry two.
    if (on(grayscaleMenuItem_))
        flags |= QB_FILTER_GRAYSCALE;
    else if (on(sepiaMenuItem_))
        flags |= QB_FILTER_SEPIA;
    std::optional<int> mask;
    // Searches the top level only, where the masks are, and stops at the first ticked one.
    for (const auto& item : popupMenu_->itemArray()) {
        const std::optional<int> v = intValue(*item);
        if (v && *v < kMaskLimit && item->state() == kit::OnState) {
            mask = v;
            break;
        }
    }
    // Without a mask there is no filter at all, even when toggles or catalogue filters are ticked.
    if (!mask)
        return nullptr;
    const std::optional<QVariantMap> options = imageFilterOptionsFrom(*popupMenu_);
    // The flag is added only when there are titles to go with it, so flags and options agree.
    if (options)
        flags |= QB_FILTER_COREIMAGE;
    auto filter = QBImageFilter::maskOfType(*mask);
    filter->setFilter(flags, options);
    return filter;
}

void QBMaskImageButton::setImageFilter(const std::shared_ptr<QBImageFilterInterface>& given)
{
    // A filter of another class ends up as null here and is shown like no filter: toggles and
    // catalogue filters off.
    const auto f = std::dynamic_pointer_cast<QBImageFilter>(given);
    for (const auto& item : popupMenu_->itemArray()) {
        const std::optional<int> v = intValue(*item);
        // With no filter, the first item that carries a number is taken; the masks come before the
        // toggles, so that is the first mask. If no item matches the filter's mask, the picture
        // and selection stay as they were.
        if (!v || (f && *v != f->mask()))
            continue;
        setImage(kit::Image(item->image()));
        setSelectedItem(item);
        break;
    }
    const int flags = f ? f->filter() : 0;
    softenMenuItem_->setState((flags & QB_FILTER_SOFTEN) ? kit::OnState : kit::OffState);
    grayscaleMenuItem_->setState((flags & QB_FILTER_GRAYSCALE) ? kit::OnState : kit::OffState);
    sepiaMenuItem_->setState((flags & QB_FILTER_SEPIA) ? kit::OnState : kit::OffState);
    const QStringList names = f ? f->filterNames() : QStringList();
    for (const auto& item : popupMenu_->itemArray()) {
        if (!item->hasSubmenu())
            continue;
        // Visits each filter, ticked or not, so marks left from the previous filter are cleared.
        for (const auto& filterItem : item->submenu()->itemArray())
            filterItem->setState(names.contains(filterItem->title()) ? kit::OnState : kit::OffState);
    }
    update();
}

// Changes the picture only; the mask's check mark is not set here, though currentFilter depends on
// it.
void QBMaskImageButton::setMaskFromItem(const kit::MenuItem& item) { setImage(kit::Image(item.image())); }

// Independent of the tones: softening combines with grayscale or sepia.
void QBMaskImageButton::soften()
{
    softenMenuItem_->setState(on(softenMenuItem_) ? kit::OffState : kit::OnState);
}

// Choosing the ticked tone again removes it, which leaves no tone. The other tone is switched off
// in either case; sepia() mirrors this.
void QBMaskImageButton::grayscale()
{
    grayscaleMenuItem_->setState(on(grayscaleMenuItem_) ? kit::OffState : kit::OnState);
    sepiaMenuItem_->setState(kit::OffState);
}

void QBMaskImageButton::sepia()
{
    sepiaMenuItem_->setState(on(sepiaMenuItem_) ? kit::OffState : kit::OnState);
    grayscaleMenuItem_->setState(kit::OffState);
}

void QBMaskImageButton::toggleFilter(kit::MenuItem& item)
{
    // The target hears of it once, when the choice is done (tryToPerform).
    item.setState(item.state() == kit::OnState ? kit::OffState : kit::OnState);
}

void QBMaskImageButton::performItemAction(kit::MenuItem& item)
{
    const QString action = item.action();
    if (action == QLatin1String(kSetMaskAction))
        setMaskFromItem(item);
    else if (action == QLatin1String(kSoftenAction))
        soften();
    else if (action == QLatin1String(kGrayscaleAction))
        grayscale();
    else if (action == QLatin1String(kSepiaAction))
        sepia();
    else if (action == QLatin1String(kToggleFilterAction) && !item.hasSubmenu())
        toggleFilter(item);
}

bool QBMaskImageButton::tryToPerform(const QString& action, const kit::Sender&)
{
    // The action's text matters only for being empty or not, since every choice sends the whole
    // filter. The target is a plain pointer that the button does not own, so it must stay alive
    // until setMaskTarget replaces it.
    if (action.isEmpty() || !maskTarget_)
        return false;
    // Passes null when no mask is ticked.
    maskTarget_->setMask(currentFilter());
    return true;
}

void QBMaskImageButton::drawSelectedImage(const kit::Image& image)
{
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    if (!ctx || !image.isValid())
        return;
    // Saved and restored so that the icon's offset of 4 and 6 does not shift whatever is drawn
    // next.
    ctx->save();
    kit::AffineTransform t;
    t.translate(kIconX, kIconY);
    ctx->concat(t);
    image.drawAtPoint(kit::ZeroPoint, kit::Rect(), kit::CompositingOperation::SourceOver, 1.0f);
    ctx->restore();
}

std::shared_ptr<kit::MenuItem> QBMaskImageButton::chooseFromMenu(kit::Menu& menu, const QRect& globalFrame)
{
    // The base class must be named: an unqualified trackMenu would call the override below, which
    // calls this method again without end.
    return QBButtonMenuCell::trackMenu(menu, globalFrame);
}

std::shared_ptr<kit::MenuItem> QBMaskImageButton::trackMenu(kit::Menu& menu, const QRect& globalFrame)
{
    std::shared_ptr<kit::MenuItem> chosen = chooseFromMenu(menu, globalFrame);
    // A null item means nothing was chosen, and the marks stay as they are.
    if (chosen)
        performItemAction(*chosen);
    return chosen;
}
