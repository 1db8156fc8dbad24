/*
 * Ties a push button to a kit::Menu and keeps three things in step: the menu's items, a weak
 * reference to the selected item, and the text and icon on the button. Item changes made through
 * the button end in synchronizeTitleAndSelectedItem(), which reads the title back from the items
 * instead of storing it. A press opens the menu; a choice comes back through the handler set in
 * setMenu(), and choose() then records it, sends an action and emits itemChosen().
 */
#include "kit/ui/PopUpButton.h"

#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace kit {

PopUpButton::PopUpButton(bool pullsDown, QWidget* parent) : QPushButton(parent), pullsDown_(pullsDown)
{
    setMenu(Menu::create());
    // A click does not take the keyboard focus (Tab still reaches it): the
    // text being typed keeps it, and so do the keys typed after a choice.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QPushButton::pressed, this, [this] { showPopUp(); });
}

PopUpButton::~PopUpButton()
{
    // menu() hands out shared ownership, so the menu can outlive the button and must not keep its
    // handler.
    if (menu_)
        menu_->setChoiceHandler(nullptr);
}

void PopUpButton::setPullsDown(bool pullsDown)
{
    // The mode changes first because both calls below read it.
    pullsDown_ = pullsDown;
    updateTitleItemVisibility();
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::setMenu(std::shared_ptr<Menu> menu)
{
    if (menu_)
        menu_->setChoiceHandler(nullptr);
    menu_ = menu ? std::move(menu) : Menu::create();
    // The handler lives in the menu, so it holds a guarded pointer that turns null when the button
    // is destroyed.
    QPointer<PopUpButton> self(this);
    menu_->setChoiceHandler([self](MenuItem& item) {
        if (self)
            self->choose(item);
    });
    // The old selection belongs to the old menu; a pop-up then starts on the first item, while a
    // pull-down starts with none selected.
    selected_.reset();
    if (!pullsDown_ && menu_->numberOfItems() > 0)
        selectItemAtIndex(0);
    updateTitleItemVisibility();
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::updateTitleItemVisibility()
{
    // Every item is set, not just the first: when something is inserted at 0 in a pull-down, the
    // former title item has to become visible again.
    for (int i = 0; i < menu_->numberOfItems(); ++i)
        menu_->itemAtIndex(i)->setHidden(pullsDown_ && i == 0);
}

void PopUpButton::addItemWithTitle(const QString& title)
{
    insertItemWithTitle(title, numberOfItems());
}

void PopUpButton::addItemsWithTitles(const QStringList& titles)
{
    // Titles new to the button go in one pass, so long lists take linear
    // time; any other title takes the one-by-one way that keeps titles unique.
    QSet<QString> seen;
    seen.reserve(numberOfItems() + titles.size());
    for (const auto& item : menu_->itemArray())
        if (!item->isSeparatorItem())
            seen.insert(item->title());
    // A title repeated within the list also counts as not new. With A present and B, C, B added,
    // the slow way yields A, C, B, because the second B replaces the first.
    bool allNew = true;
    for (const QString& t : titles) {
        if (seen.contains(t)) {
            allNew = false;
            break;
        }
        seen.insert(t);
    }
    if (!allNew) {
        for (const QString& t : titles)
            addItemWithTitle(t);
        return;
    }
    if (titles.isEmpty())
        return;
    const bool wasEmpty = numberOfItems() == 0;
    for (const QString& t : titles)
        menu_->insertItemWithTitle(t, QString(), QString(), numberOfItems());
    updateTitleItemVisibility();
    if (wasEmpty && !pullsDown_)
        selectItemAtIndex(0);
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::insertItemWithTitle(const QString& title, int index)
{
    // The platform keeps titles unique: an existing item of that title goes first.
    const int existing = menu_->indexOfItemWithTitle(title);
    if (existing >= 0) {
        menu_->removeItemAtIndex(existing);
        // The index was counted with the old item still there. Inserting A at 3 into A, B, C
        // removes position 0, so the index becomes 2 and the result is B, C, A.
        if (existing < index)
            --index;
    }
    // Taken after the removal, so replacing a pop-up's only item selects the replacement.
    const bool wasEmpty = numberOfItems() == 0;
    menu_->insertItemWithTitle(title, QString(), QString(), index);
    updateTitleItemVisibility();
    if (wasEmpty && !pullsDown_)
        selectItemAtIndex(0);
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::removeItemWithTitle(const QString& title)
{
    // An unknown title gives a negative index, which removeItemAtIndex() ignores.
    removeItemAtIndex(menu_->indexOfItemWithTitle(title));
}

void PopUpButton::removeItemAtIndex(int index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    // Must be asked before the removal, while the item is still in the menu.
    const bool wasSelected = menu_->itemAtIndex(index) == selectedItem();
    menu_->removeItemAtIndex(index);
    // In a pull-down whose first item was removed, the next one becomes the title and is hidden.
    updateTitleItemVisibility();
    if (wasSelected) {
        selected_.reset();
        if (!pullsDown_ && numberOfItems() > 0)
            selectItemAtIndex(0);
    }
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::removeAllItems()
{
    menu_->removeAllItems();
    selected_.reset();
    synchronizeTitleAndSelectedItem();
}

QStringList PopUpButton::itemTitles() const
{
    QStringList out;
    for (const auto& item : menu_->itemArray())
        out << item->title();
    return out;
}

QString PopUpButton::itemTitleAtIndex(int index) const
{
    auto item = menu_->itemAtIndex(index);
    return item ? item->title() : QString();
}

void PopUpButton::selectItem(const std::shared_ptr<MenuItem>& item)
{
    auto previous = selected_.lock();
    // An item of another menu leaves the selection as it is, but a null item goes on and clears
    // it.
    if (item && item->menu() != menu_.get())
        return;
    // Only pop-ups mark the selected item with a state, so the previous mark is cleared before the
    // new one is set.
    if (!pullsDown_ && previous && previous != item)
        previous->setState(OffState);
    selected_ = item;
    if (!pullsDown_ && item)
        item->setState(OnState);
    synchronizeTitleAndSelectedItem();
}

void PopUpButton::selectItemAtIndex(int index)
{
    selectItem(menu_->itemAtIndex(index));
}

bool PopUpButton::selectItemWithTag(int tag)
{
    const int index = menu_->indexOfItemWithTag(tag);
    // An unknown tag keeps the current selection, whereas selectItemWithTitle() clears it for an
    // unknown title.
    if (index < 0)
        return false;
    selectItemAtIndex(index);
    return true;
}

void PopUpButton::selectItemWithTitle(const QString& title)
{
    selectItemAtIndex(menu_->indexOfItemWithTitle(title));
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const
{
    auto item = selected_.lock();
    // An item removed from the menu may still be held elsewhere, so a live weak pointer alone does
    // not prove it is selected.
    return item && item->menu() == menu_.get() ? item : nullptr;
}

int PopUpButton::indexOfSelectedItem() const
{
    auto item = selectedItem();
    return item ? menu_->indexOfItem(item.get()) : -1;
}

QString PopUpButton::titleOfSelectedItem() const
{
    auto item = selectedItem();
    return item ? item->title() : QString();
}

void PopUpButton::setTitle(const QString& title)
{
    if (pullsDown_) {
        if (numberOfItems() == 0)
            menu_->addItemWithTitle(title);
        else
            menu_->itemAtIndex(0)->setTitle(title);
        updateTitleItemVisibility();
    } else {
        // A missing title is added without selecting it; the selection happens below for new and
        // existing titles alike.
        if (menu_->indexOfItemWithTitle(title) < 0)
            menu_->addItemWithTitle(title);
        selectItemWithTitle(title);
    }
    synchronizeTitleAndSelectedItem();
}

QString PopUpButton::title() const
{
    if (pullsDown_)
        return itemTitleAtIndex(0);
    return titleOfSelectedItem();
}

void PopUpButton::synchronizeTitleAndSelectedItem()
{
    QString shown = title();
    // Qt takes a single ampersand as a mnemonic mark, so "Cut & Paste" is passed as "Cut && Paste"
    // to show as written.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QPushButton::setText(shown);
    auto item = pullsDown_ ? menu_->itemAtIndex(0) : selectedItem();
    if (item && !item->image().isNull())
        QPushButton::setIcon(QIcon(QPixmap::fromImage(item->image())));
    else
        QPushButton::setIcon(QIcon());
}

int PopUpButton::tag() const
{
    const int t = widgetTag(this);
    return t < 0 ? 0 : t;
}

void PopUpButton::setTag(int tag)
{
    setWidgetTag(this, tag);
}

void PopUpButton::chooseItemAtIndex(int index)
{
    menu_->performActionForItemAtIndex(index);
}

void PopUpButton::choose(MenuItem& item)
{
    const int index = menu_->indexOfItem(&item);
    if (index < 0)
        return;
    // Shared ownership keeps the item alive even if its action removes it from the menu.
    auto chosen = menu_->itemAtIndex(index);
    if (pullsDown_) {
        // Only recorded: the title stays that of the first item and no state is set.
        selected_ = chosen;
    } else {
        selectItem(chosen);
    }
    // The action may destroy the button, so the signal is emitted only if it still exists. The
    // index is the one from before the action ran.
    QPointer<PopUpButton> self(this);
    if (!chosen->action().isEmpty())
        chosen->performAction();
    else if (!action_.isEmpty())
        Application::shared().sendAction(action_, target_, Sender(static_cast<QObject*>(this)));
    if (self)
        emit itemChosen(index);
}

void PopUpButton::showPopUp()
{
    // The button is released first so that it is not drawn pressed while the menu is open.
    setDown(false);
    if (numberOfItems() == 0)
        return;
    menu_->update();
    // A pop-up opens with its selected item over the button; a pull-down below it.
    auto selected = pullsDown_ ? nullptr : selectedItem();
    const QPoint at = selected ? mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, height()));
    menu_->popUpAtGlobalPosition(at, selected.get());
}

} // namespace kit
