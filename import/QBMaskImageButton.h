// The mask and filter pop-up button: a menu of the nine masks with their
// icons, the soften, grayscale and sepia toggles and one submenu per filter
// category with its filters as check items. The menu's check marks are the
// button's state; every choice builds a new filter from them and hands it
// to the target once. setImageFilter shows a filter in the menu.
//
// Represented objects tell the items apart: below 64 a mask type, 128, 256
// and 512 the toggles, 1024 and up the catalogue filters (numbered across
// the categories in menu order). At most one tone is ticked.
#pragma once

#include "controls/QBButtonMenuCell.h"
#include "model/services/QBMaskImageButtonInterface.h"

#include <QVariantMap>
#include <memory>
#include <optional>

class QBImageFilter;

namespace kit {
class Menu;
class MenuItem;
} // namespace kit

class QBMaskImageButton : public QBButtonMenuCell, public QBMaskImageButtonInterface {
    Q_OBJECT
public:
    static constexpr int kFirstFilterTag = 1024;
    static constexpr float kIconX = 4;
    static constexpr float kIconY = 6;

    explicit QBMaskImageButton(QWidget* parent = nullptr);
    ~QBMaskImageButton() override;

    // Makes the Edit panel's mask button one of these (at start-up).
    static void install();

    // The filter the menu shows, or none when no mask item is ticked.
    std::shared_ptr<QBImageFilter> currentFilter() const;
    // {"filters": the titles of the ticked filter items in menu order}, or
    // none when none is ticked.
    static std::optional<QVariantMap> imageFilterOptionsFrom(const kit::Menu& menu);

    // QBMaskImageButtonInterface
    QWidget* widget() override { return this; }
    void setImageFilter(const std::shared_ptr<QBImageFilterInterface>& filter) override;
    void setMaskTarget(QBMaskTargetInterface* target) override { maskTarget_ = target; }
    QBMaskTargetInterface* maskTarget() const { return maskTarget_; }

    // Menu actions on the cell.
    void setMaskFromItem(const kit::MenuItem& item);
    void soften();
    void grayscale();
    void sepia();
    void toggleFilter(kit::MenuItem& item);
    // What choosing an item does, before the button selects and sends.
    void performItemAction(kit::MenuItem& item);

    const std::shared_ptr<kit::Menu>& popupMenu() const { return popupMenu_; }
    const std::shared_ptr<kit::MenuItem>& softenMenuItem() const { return softenMenuItem_; }
    const std::shared_ptr<kit::MenuItem>& grayscaleMenuItem() const { return grayscaleMenuItem_; }
    const std::shared_ptr<kit::MenuItem>& sepiaMenuItem() const { return sepiaMenuItem_; }

    // QBButtonMenuCell hooks
    double popupTimeInterval() const override { return 0; }
    // Sends the current filter to the target, whatever the action's argument.
    bool tryToPerform(const QString& action, const kit::Sender& object = {}) override;
    void drawSelectedImage(const kit::Image& image) override;

protected:
    std::shared_ptr<kit::MenuItem> trackMenu(kit::Menu& menu, const QRect& globalFrame) override;
    // Shows the menu and answers the item chosen; tests replace it.
    virtual std::shared_ptr<kit::MenuItem> chooseFromMenu(kit::Menu& menu, const QRect& globalFrame);

private:
    void awakeFromNib();
    void addImageFilterMenu(kit::Menu& menu);

    std::shared_ptr<kit::Menu> popupMenu_;
    std::shared_ptr<kit::MenuItem> softenMenuItem_;
    std::shared_ptr<kit::MenuItem> grayscaleMenuItem_;
    std::shared_ptr<kit::MenuItem> sepiaMenuItem_;
    QBMaskTargetInterface* maskTarget_ = nullptr;
};
