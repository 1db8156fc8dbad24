// Pop-up and pull-down buttons. The items are a kit::Menu. A pop-up shows its
// selected item's title and selects what the user chooses; a pull-down shows
// its first item's title (that item is not listed in the menu) and keeps it.
// A choice sends the chosen item's action when it has one, else the button's
// action to the button's target (nullptr: the responder chain).
#pragma once

#include "kit/ui/Menu.h"

#include <QPushButton>

namespace kit {

class PopUpButton : public QPushButton {
    Q_OBJECT
public:
    explicit PopUpButton(bool pullsDown = false, QWidget* parent = nullptr);
    ~PopUpButton() override;

    bool pullsDown() const { return pullsDown_; }
    void setPullsDown(bool pullsDown);

    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu);
    bool autoenablesItems() const { return menu_->autoenablesItems(); }
    void setAutoenablesItems(bool flag) { menu_->setAutoenablesItems(flag); }

    // Items.
    void addItemWithTitle(const QString& title);
    void addItemsWithTitles(const QStringList& titles);
    void insertItemWithTitle(const QString& title, int index);
    void removeItemWithTitle(const QString& title);
    void removeItemAtIndex(int index);
    void removeAllItems();
    int numberOfItems() const { return menu_->numberOfItems(); }
    std::shared_ptr<MenuItem> itemAtIndex(int index) const { return menu_->itemAtIndex(index); }
    std::shared_ptr<MenuItem> itemWithTitle(const QString& title) const { return menu_->itemWithTitle(title); }
    std::shared_ptr<MenuItem> lastItem() const { return menu_->itemAtIndex(numberOfItems() - 1); }
    QStringList itemTitles() const;
    QString itemTitleAtIndex(int index) const;
    int indexOfItem(const MenuItem* item) const { return menu_->indexOfItem(item); }
    int indexOfItemWithTag(int tag) const { return menu_->indexOfItemWithTag(tag); }
    int indexOfItemWithTitle(const QString& title) const { return menu_->indexOfItemWithTitle(title); }
    int indexOfItemWithRepresentedObject(const QVariant& o) const { return menu_->indexOfItemWithRepresentedObject(o); }

    // Selection. A pop-up shows the selected item (its state is on); -1 or a
    // missing item selects nothing.
    void selectItem(const std::shared_ptr<MenuItem>& item);
    void selectItemAtIndex(int index);
    bool selectItemWithTag(int tag);
    void selectItemWithTitle(const QString& title);
    std::shared_ptr<MenuItem> selectedItem() const;
    int indexOfSelectedItem() const;
    QString titleOfSelectedItem() const;
    // Pull-down: the title item's title; pop-up: selects the item with that
    // title, adding one when there is none.
    void setTitle(const QString& title);
    QString title() const;
    void synchronizeTitleAndSelectedItem();

    // The button's own action and target.
    QString action() const { return action_; }
    void setAction(const QString& action) { action_ = action; }
    Responder* target() const { return target_; }
    void setTarget(Responder* target) { target_ = target; }
    int tag() const;
    void setTag(int tag);

    // What a user's choice of the item does (tests call it as the menu would).
    void chooseItemAtIndex(int index);

signals:
    // After a choice, with the chosen item's index.
    void itemChosen(int index);

private:
    void choose(MenuItem& item);
    void showPopUp();
    void updateTitleItemVisibility();

    std::shared_ptr<Menu> menu_;
    bool pullsDown_ = false;
    std::weak_ptr<MenuItem> selected_;
    QString action_;
    Responder* target_ = nullptr;
};

} // namespace kit
