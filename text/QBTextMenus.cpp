/*
 * Builds the Format menu and the clipboard items as small trees of menu items and splices them
 * into a main menu that already exists. The two private helpers turn title keys and action names
 * into items and submenus; formatMenu nests them, and install places the results. Places are found
 * by localized title, so lookups and menu building must use the same keys. The Edit menu has to be
 * there before install runs: without it the clipboard items are left out and Format goes to the
 * end.
 */
#include "text/QBTextMenus.h"

#include "common/QBLocalizedString.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "text/WFRulerController.h"

#include <algorithm>

namespace QBTextMenus {

namespace {

std::shared_ptr<kit::MenuItem> item(const char* titleKey, const char* action, const QString& key = {})
{
    return kit::MenuItem::create(QBLocalizedString(QLatin1String(titleKey)), QLatin1String(action), key);
}

// A null entry in the list stands for a separator, which lets a caller write a whole menu as one
// nested list. The result is the item that opens the menu, with its title read back from the menu
// so the two agree.
std::shared_ptr<kit::MenuItem> submenu(const char* titleKey, std::vector<std::shared_ptr<kit::MenuItem>> items)
{
    auto menu = kit::Menu::create(QBLocalizedString(QLatin1String(titleKey)));
    for (auto& i : items) {
        if (i)
            menu->addItem(i);
        else
            menu->addSeparator();
    }
    auto top = kit::MenuItem::create(menu->title());
    top->setSubmenu(menu);
    return top;
}

} // namespace

std::shared_ptr<kit::Menu> formatMenu()
{
    auto format = kit::Menu::create(QBLocalizedString(QStringLiteral("MenuFormat")));
    format->addItem(submenu("MenuFont", {
        item("MenuShowFonts", "orderFrontFontPanel:", QStringLiteral("t")),
        item("MenuBigger", "increaseFontSize:", QStringLiteral("+")),
        // Ctrl+- is the zoom out of the View menu; smaller pairs with Ctrl++ on
        // the same key with Shift.
        item("MenuSmaller", "decreaseFontSize:", QStringLiteral("_")), nullptr,
        item("MenuUnderline", "underline:", QStringLiteral("u")),
        item("MenuOutline", "outline:"), nullptr,
        submenu("MenuKern", {item("MenuUseDefault", "useStandardKerning:"), item("MenuUseNone", "turnOffKerning:"),
                             item("MenuTighten", "tightenKerning:"), item("MenuLoosen", "loosenKerning:")}),
        submenu("MenuLigature", {item("MenuUseDefault", "useStandardLigatures:"),
                                 item("MenuUseNone", "turnOffLigatures:"), item("MenuUseAll", "useAllLigatures:")}),
        submenu("MenuBaseline", {item("MenuUseDefault", "unscript:"), item("MenuSuperscript", "superscript:"),
                                 item("MenuSubscript", "subscript:"), item("MenuRaise", "raiseBaseline:"),
                                 item("MenuLower", "lowerBaseline:")}),
        nullptr,
        item("MenuShowColors", "orderFrontColorPanel:", QStringLiteral("C")),
    }));
    // The ruler items get a fixed target, unlike their neighbours, which carry just an action
    // name. They are made ahead of the list because the target has to be set on the same objects
    // that the list then shares.
    WFRulerController* ruler = WFRulerController::rulerController();
    auto show = item("MenuShowRuler", "showRuler:");
    auto copy = item("MenuCopyRuler", "copyRuler:");
    auto paste = item("MenuPasteRuler", "pasteRuler:");
    for (auto* i : {show.get(), copy.get(), paste.get()})
        i->setTarget(ruler);
    format->addItem(submenu("MenuText", {
        item("MenuAlignLeft", "alignLeft:", QStringLiteral("{")),
        item("MenuAlignCenter", "alignCenter:", QStringLiteral("|")),
        item("MenuAlignJustify", "alignJustified:"),
        item("MenuAlignRight", "alignRight:", QStringLiteral("}")), nullptr,
        item("MenuTrackInsideCurve", "trackInsideCurve:"), item("MenuConvertToText", "convertToText:"), nullptr,
        show, copy, paste,
    }));
    return format;
}

std::vector<std::shared_ptr<kit::MenuItem>> clipboardItems()
{
    return {item("MenuCut", "cut:", QStringLiteral("x")), item("MenuCopy", "copy:", QStringLiteral("c")),
            item("MenuPaste", "paste:", QStringLiteral("v"))};
}

void install()
{
    std::shared_ptr<kit::Menu> root = kit::MainMenu::mainMenu();
    const QString formatTitle = QBLocalizedString(QStringLiteral("MenuFormat"));
    // A Format item already in the menu marks the work as done. The test comes before the Edit
    // menu is touched, or a second call would add Cut, Copy and Paste again.
    if (root->indexOfItemWithTitle(formatTitle) >= 0)
        return;
    if (std::shared_ptr<kit::Menu> edit =
            kit::MainMenu::submenuWithTitle(QBLocalizedString(QStringLiteral("MenuEditTitle")))) {
        // Finds the end of the first group. With Undo, Redo, separator, Find, at stops at 2 and
        // the items go in at 3, 4 and 5.
        int at = 0;
        while (at < edit->numberOfItems() && !edit->itemAtIndex(at)->isSeparatorItem())
            ++at;
        int index = std::min(at + 1, edit->numberOfItems());
        // With no separator in the menu, at equals the item count and the new group needs one in
        // front of it. Two items give at 2 and index 2; the separator takes 2 and Cut follows at
        // 3.
        if (at >= edit->numberOfItems())
            edit->insertItem(kit::MenuItem::separatorItem(), index++);
        for (const auto& i : clipboardItems())
            edit->insertItem(i, index++);
        // Closes the group when other items follow it; at the end of the menu a separator would
        // divide nothing.
        if (index < edit->numberOfItems())
            edit->insertItem(kit::MenuItem::separatorItem(), index);
    }
    auto format = formatMenu();
    auto top = kit::MenuItem::create(format->title());
    top->setSubmenu(format);
    // Format belongs beside Edit, not after Help, which stays last.
    const int editIndex = root->indexOfItemWithTitle(QBLocalizedString(QStringLiteral("MenuEditTitle")));
    if (editIndex >= 0)
        root->insertItem(top, editIndex + 1);
    else
        root->addItem(top);
}

} // namespace QBTextMenus
