/*
 * Wraps one QAction per item and keeps beside it what Qt has no place for, such as the action
 * name, target, tag and state. Text, enabling and visibility live in the QAction itself and are
 * read back from it. When Qt triggers the action, chosen() restores the check mark and passes the
 * choice to the menu that holds the item, or performs the action directly if there is none. Key
 * equivalents become Qt shortcuts through shortcutFor.
 */
#include "kit/ui/MenuItem.h"

#include "kit/ui/Application.h"
#include "kit/ui/Menu.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace kit {

namespace {

// Menu titles are plain text; Qt would read "&" as a mnemonic marker.
QString escapedForQt(const QString& title)
{
    QString s = title;
    s.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return s;
}

} // namespace

MenuItem::MenuItem() : action_(new QAction)
{
    // The action is its own context object, so deleting it in the destructor also ends the
    // connection that holds the raw this.
    QObject::connect(action_, &QAction::triggered, action_, [this] { chosen(); });
}

MenuItem::~MenuItem()
{
    // The submenu is shared and may live on, so it must not keep pointing at the menu that held
    // this item.
    if (submenu_)
        submenu_->supermenu_ = nullptr;
    // Left alone once the application object is gone (see ~Menu).
    if (QCoreApplication::instance())
        delete action_;
}

std::shared_ptr<MenuItem> MenuItem::create(const QString& title, const QString& action, const QString& keyEquivalent)
{
    std::shared_ptr<MenuItem> item(new MenuItem);
    item->setTitle(title);
    item->setAction(action);
    item->setKeyEquivalent(keyEquivalent);
    return item;
}

std::shared_ptr<MenuItem> MenuItem::separatorItem()
{
    std::shared_ptr<MenuItem> item(new MenuItem);
    item->separator_ = true;
    item->action_->setSeparator(true);
    item->action_->setEnabled(false);
    return item;
}

QString MenuItem::title() const
{
    // Undoes the doubling done by setTitle: the stored "Cut && Paste" reads back as "Cut & Paste".
    QString t = action_->text();
    t.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return t;
}

void MenuItem::setTitle(const QString& title)
{
    action_->setText(escapedForQt(title));
}

void MenuItem::setState(int state)
{
    state_ = state;
    syncCheck();
}

void MenuItem::syncCheck()
{
    // Only items that are on (or mixed) show a check mark; Qt toggles a
    // checkable action by itself, so the mark is restored from the state.
    action_->setCheckable(state_ != OffState);
    action_->setChecked(state_ == OnState);
}

void MenuItem::setEnabled(bool enabled)
{
    // A separator stays disabled even when asked to be enabled.
    action_->setEnabled(enabled && !separator_);
}

bool MenuItem::isEnabled() const
{
    return action_->isEnabled();
}

void MenuItem::setImage(const QImage& image)
{
    image_ = image;
    // QPixmap needs a GUI application; without one the icon stays empty, though image() still
    // answers the image.
    if (image.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        action_->setIcon(QIcon());
    else
        action_->setIcon(QIcon(QPixmap::fromImage(image)));
}

void MenuItem::setKeyEquivalent(const QString& key)
{
    // Only the first character counts. The shortcut is built from key and mask together here and
    // in the mask's setter, so the two may be set in either order.
    key_ = key.left(1);
    action_->setShortcut(shortcutFor(key_, keyMask_));
}

void MenuItem::setKeyEquivalentModifierMask(ModifierFlags mask)
{
    keyMask_ = mask;
    action_->setShortcut(shortcutFor(key_, keyMask_));
}

QKeySequence MenuItem::shortcutFor(const QString& key, ModifierFlags mask)
{
    if (key.isEmpty())
        return QKeySequence();
    const char16_t ch = key.at(0).unicode();
    Qt::KeyboardModifiers mods;
    // Command maps to Qt's Control modifier and Control to Meta, so "c" with the default mask
    // gives Ctrl+C.
    if (mask & CommandKeyMask)
        mods |= Qt::ControlModifier;
    if (mask & ShiftKeyMask)
        mods |= Qt::ShiftModifier;
    if (mask & AlternateKeyMask)
        mods |= Qt::AltModifier;
    if (mask & ControlKeyMask)
        mods |= Qt::MetaModifier;
    int qtKey = 0;
    // A lower-case letter adds no Shift, so only the mask can; "c" lies 2 past "a" and gives Key_A
    // + 2, which is Key_C.
    if (ch >= u'a' && ch <= u'z') {
        qtKey = Qt::Key_A + (ch - u'a');
    } else if (ch >= u'A' && ch <= u'Z') {
        qtKey = Qt::Key_A + (ch - u'A');
        // An upper-case letter brings its own Shift: "S" with only Command in the mask becomes
        // Ctrl+Shift+S.
        mods |= Qt::ShiftModifier;
    } else if (ch >= UpArrowFunctionKey && ch <= RightArrowFunctionKey) {
        // The table follows the order of the arrow constants from UpArrowFunctionKey on; the two
        // must change together.
        static const int arrows[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
        qtKey = arrows[ch - UpArrowFunctionKey];
    } else if (ch >= F1FunctionKey && ch < F1FunctionKey + 35) {
        // Both ranges run in step over 35 keys, so an offset of 4 gives Key_F5.
        qtKey = Qt::Key_F1 + (ch - F1FunctionKey);
    } else {
        switch (ch) {
        case CarriageReturnCharacter:
        case NewlineCharacter: qtKey = Qt::Key_Return; break;
        case EnterCharacter: qtKey = Qt::Key_Enter; break;
        case EscapeCharacter: qtKey = Qt::Key_Escape; break;
        case TabCharacter: qtKey = Qt::Key_Tab; break;
        case BackspaceCharacter:
        case DeleteCharacter: qtKey = Qt::Key_Backspace; break;
        case DeleteFunctionKey: qtKey = Qt::Key_Delete; break;
        case HomeFunctionKey: qtKey = Qt::Key_Home; break;
        case EndFunctionKey: qtKey = Qt::Key_End; break;
        case PageUpFunctionKey: qtKey = Qt::Key_PageUp; break;
        case PageDownFunctionKey: qtKey = Qt::Key_PageDown; break;
        default:
            if (ch >= 0x20 && ch < 0x7f)
                qtKey = int(ch);   // Qt's keys for printable ASCII are the characters
            break;
        }
    }
    // A character without a Qt key here, such as "é", yields no shortcut at all rather than one
    // made of modifiers alone.
    if (!qtKey)
        return QKeySequence();
    return QKeySequence(QKeyCombination(mods, Qt::Key(qtKey)));
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu)
{
    if (submenu_ == submenu)
        return;
    if (submenu_) {
        submenu_->supermenu_ = nullptr;
        action_->setMenu(static_cast<QMenu*>(nullptr));
    }
    submenu_ = std::move(submenu);
    if (submenu_) {
        // This is null while the item is in no menu; Menu::insertItem sets it once the item is
        // added.
        submenu_->supermenu_ = menu_;
        action_->setMenu(submenu_->qmenu());
    }
}

bool MenuItem::isHidden() const
{
    return !action_->isVisible();
}

void MenuItem::setHidden(bool hidden)
{
    action_->setVisible(!hidden);
}

bool MenuItem::performAction()
{
    if (actionName_.isEmpty())
        return false;
    // Keep the item alive while its action runs (the action may remove it).
    auto keep = weak_from_this().lock();
    return Application::shared().sendAction(actionName_, target_, Sender(static_cast<ValidatedItem*>(this)));
}

void MenuItem::chosen()
{
    // Qt has already toggled a checkable action when triggered arrives; restoring the mark first
    // means that only setState changes it.
    syncCheck();
    // The handler or action may drop the last reference to the item, so one is held until the call
    // returns.
    auto keep = weak_from_this().lock();
    if (menu_)
        menu_->itemChosen(*this);
    else
        performAction();
}

} // namespace kit
