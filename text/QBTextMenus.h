// The text commands of the main menu: the Format menu (Font with the font
// panel, sizes, kerning, ligatures, baseline, underline, outline and the
// colour panel; Text with the alignments, text inside its circle, tags to
// plain text and the ruler panel) and the clipboard items of the Edit menu. Items send their actions along the
// responder chain, so they reach the text being edited in place; the ruler
// items go to the ruler panel's controller.
#pragma once

#include <memory>
#include <vector>

namespace kit {
class Menu;
class MenuItem;
} // namespace kit

namespace QBTextMenus {

std::shared_ptr<kit::Menu> formatMenu();
// Adds the Format menu to the main menu and the clipboard items to its Edit
// menu (after its first group); once.
void install();
// Cut, Copy, Paste.
std::vector<std::shared_ptr<kit::MenuItem>> clipboardItems();

} // namespace QBTextMenus
