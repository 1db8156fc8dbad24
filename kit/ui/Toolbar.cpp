/*
 * Builds a tool bar whose items pair an identifier and a tag with a Qt action. The action holds
 * the label, the enabled state and the check mark, so the items ask it instead of keeping copies.
 * Selectable actions share an exclusive group, which leaves at most one marked. Clicks, real or
 * made by performClick(), arrive through the action's triggered signal and run the item's
 * callback.
 */
#include "kit/ui/Toolbar.h"

#include "kit/ui/Window.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QPixmap>
#include <QVBoxLayout>

namespace kit {

QString ToolbarItem::label() const
{
    return action_ ? action_->text() : QString();
}

bool ToolbarItem::isEnabled() const
{
    return action_ && action_->isEnabled();
}

void ToolbarItem::setEnabled(bool enabled)
{
    if (action_)
        action_->setEnabled(enabled);
}

Toolbar::Toolbar(const QString& identifier, QWidget* parent) : QToolBar(parent), identifier_(identifier)
{
    setObjectName(identifier);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setIconSize(QSize(32, 32));
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
}

Toolbar::~Toolbar()
{
    // Items are plain objects without a Qt parent, so they are deleted here; the actions belong to
    // the tool bar as its children.
    for (ToolbarItem* item : items_)
        delete item;
}

ToolbarItem* Toolbar::addItem(const QString& identifier, const QString& label, const QImage& image, int tag,
                              Action action, bool selectable)
{
    auto* item = new ToolbarItem;
    item->identifier_ = identifier;
    item->tag_ = tag;
    QAction* a = addAction(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)), label);
    a->setObjectName(identifier);
    if (selectable) {
        a->setCheckable(true);
        group_->addAction(a);
    }
    item->action_ = a;
    // The item pointer stays good because items are deleted only with the tool bar.
    connect(a, &QAction::triggered, this, [item, action] {
        if (action && item->isEnabled())
            action(*item);
    });
    items_.push_back(item);
    return item;
}

ToolbarItem* Toolbar::itemWithIdentifier(const QString& identifier) const
{
    for (ToolbarItem* item : items_)
        if (item->identifier_ == identifier)
            return item;
    return nullptr;
}

QString Toolbar::selectedItemIdentifier() const
{
    // Asked of the actions themselves: the group's own record of the
    // checked action outlives an uncheck made while it was not exclusive.
    for (ToolbarItem* item : items_)
        if (item->action_->isChecked())
            return item->identifier_;
    return {};
}

void Toolbar::setSelectedItemIdentifier(const QString& identifier)
{
    ToolbarItem* item = itemWithIdentifier(identifier);
    if (item && item->action_->isCheckable()) {
        // Checking an action emits toggled, not triggered, so selecting from code does not run the
        // item's callback.
        item->action_->setChecked(true);
    } else {
        // Also reached for a known item that is not selectable. Exclusivity is lifted while all
        // marks are cleared, then restored so that the next selection replaces the previous one.
        group_->setExclusive(false);
        for (ToolbarItem* other : items_)
            other->action_->setChecked(false);
        group_->setExclusive(true);
    }
}

void Toolbar::performClick(const QString& identifier)
{
    if (ToolbarItem* item = itemWithIdentifier(identifier))
        if (item->isEnabled())
            item->action_->trigger();
}

void Toolbar::attachToWindow(Window* window)
{
    if (!window || !window->widget())
        return;
    QWidget* top = window->widget();
    auto* layout = qobject_cast<QVBoxLayout*>(top->layout());
    if (!layout) {
        // The same layout the window makes for its content, so both share it.
        layout = new QVBoxLayout(top);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    setParent(top);
    // Index 0 puts it above whatever the layout already holds. setParent() hides a widget, hence
    // the show() afterwards.
    layout->insertWidget(0, this);
    show();
}

} // namespace kit
