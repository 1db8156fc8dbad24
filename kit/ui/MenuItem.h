// A menu item over a QAction: title, tag, state, image, represented object,
// action (a selector name such as "copy:") and target (nullptr sends the
// action along the responder chain), key equivalent, submenu or separator.
// Enabling follows the platform's validation (see Menu).
#pragma once

#include "kit/ui/Event.h"
#include "kit/ui/Responder.h"

#include <QImage>
#include <QKeySequence>
#include <QString>
#include <QVariant>

#include <memory>

class QAction;

namespace kit {

class Menu;

class MenuItem : public ValidatedItem, public std::enable_shared_from_this<MenuItem> {
public:
    static std::shared_ptr<MenuItem> create(const QString& title = {}, const QString& action = {},
                                            const QString& keyEquivalent = {});
    static std::shared_ptr<MenuItem> separatorItem();
    ~MenuItem() override;
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    QAction* qaction() const { return action_; }

    // ValidatedItem
    QString action() const override { return actionName_; }
    int tag() const override { return tag_; }
    QString title() const override;
    int state() const override { return state_; }
    void setState(int state) override;
    void setEnabled(bool enabled) override;
    void setTitle(const QString& title) override;

    void setAction(const QString& action) { actionName_ = action; }
    void setTag(int tag) { tag_ = tag; }
    bool isEnabled() const;
    // Non-owning, as on the platform: whoever sets a target keeps it alive
    // while the item can be chosen.
    Responder* target() const { return target_; }
    void setTarget(Responder* target) { target_ = target; }

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    QVariant representedObject() const { return represented_; }
    void setRepresentedObject(const QVariant& object) { represented_ = object; }

    // A key equivalent is one character; an upper-case letter implies Shift.
    // The mask defaults to Command (Ctrl on Linux).
    QString keyEquivalent() const { return key_; }
    void setKeyEquivalent(const QString& key);
    ModifierFlags keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(ModifierFlags mask);
    // The Qt shortcut for a key equivalent and mask (empty for none).
    static QKeySequence shortcutFor(const QString& key, ModifierFlags mask);

    bool isSeparatorItem() const { return separator_; }
    bool hasSubmenu() const { return submenu_ != nullptr; }
    std::shared_ptr<Menu> submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> submenu);
    // The menu that holds the item, or nullptr.
    Menu* menu() const { return menu_; }

    bool isHidden() const;
    void setHidden(bool hidden);

    // What choosing the item does: sends its action to its target, or along
    // the responder chain; answers whether something handled it.
    bool performAction();

private:
    MenuItem();
    friend class Menu;
    void syncCheck();
    void chosen();

    QAction* action_ = nullptr;
    QString actionName_;
    int tag_ = 0;
    int state_ = OffState;
    QImage image_;
    QVariant represented_;
    QString key_;
    ModifierFlags keyMask_ = CommandKeyMask;
    bool separator_ = false;
    Responder* target_ = nullptr;
    std::shared_ptr<Menu> submenu_;
    Menu* menu_ = nullptr;
};

} // namespace kit
