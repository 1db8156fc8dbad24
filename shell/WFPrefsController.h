// The preferences window: loads the pane bundles named by the Info.plist key
// "WFPreferencePanes" the first time it is shown, swaps their views in with
// an animated resize that keeps the top edge, sends the panes their select
// and unselect calls, and remembers the window frame and the last pane.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/ui/Window.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kit {
class PreferencePane;
class Sender;
class Toolbar;
class ToolbarItem;
} // namespace kit

// Toolbar and item identifiers.
inline constexpr char WFPrefsToolbarIdentifier[] = "WFPrefsToolbar";
inline constexpr char WFEditToolbarItemIdentifier[] = "WFEditToolbarItem";
inline constexpr char WFPaperToolbarItemIdentifier[] = "WFPaperToolbarItem";
inline constexpr char WFSharingToolbarItemIdentifier[] = "WFSharingToolbarItem";
inline constexpr char WFUpdateToolbarItemIdentifier[] = "WFUpdateToolbarItem";
inline constexpr char WFDotMacToolbarItemIdentifier[] = "WFDotMacToolbarItem";
// Defaults keys.
inline constexpr char WFPrefsLastPane[] = "lastprefspane";
inline constexpr char WFPrefsWindowFrameKey[] = "NSWindow Frame Preferences";
// Info.plist key: the pane bundles, in toolbar order.
inline constexpr char WFPreferencePanesKey[] = "WFPreferencePanes";

class WFPrefsController : public kit::WindowDelegate {
public:
    // The instance, made (with its window) on the first call.
    static WFPrefsController* init();
    // The instance, or null before init().
    static WFPrefsController* sharedInstance();
    // Drops the instance and its window (tests).
    static void resetForTesting();

    ~WFPrefsController() override;

    // The toolbar item identifier of a pane index: 1 Paper, 2 Sharing,
    // 3 Update, 4 .Mac, any other Edit.
    static QString identifierAtIndex(int index);

    kit::Window* prefsWindow() const { return window_.get(); }
    kit::Toolbar* toolbar() const { return toolbar_; }

    // The Preferences… menu command.
    void preferences(const kit::Sender& sender);
    // Shows the pane whose toolbar label is `name` (the last match, counting
    // only items with a label); nothing when none matches.
    void showPreferencePaneWithName(const QString& name);
    // Shows pane i; -1 picks the remembered pane ("lastprefspane", 0 when
    // absent or out of range).
    void showPreferencePaneWithIndex(int index);
    // The toolbar action: the pane of the item's tag.
    void changePreference(kit::ToolbarItem& sender);
    // Sends didUnselect to the shown pane.
    void updatePreferences();
    // Loads the panes (once).
    void loadPreferences();

    // Application notifications.
    void applicationWillTerminate();
    void applicationDidActivate();
    // Window delegate.
    void windowDidResignKey(kit::Window* window) override;

    int currentPreferenceIndex() const { return currentIndex_; }
    kit::PreferencePane* currentPreference() const { return current_; }
    // The loaded panes in toolbar order; a pane whose bundle failed is null.
    const std::vector<std::unique_ptr<kit::PreferencePane>>& preferencePanes() const { return panes_; }
    kit::Rect originalPrefsWindowFrame() const { return originalFrame_; }

    // The resize animation's length (tests set 0).
    static void setAnimationDurationForTesting(int ms);

    // "{{x, y}, {w, h}}" and back; nullopt for text that is no rectangle.
    static QString stringFromRect(const kit::Rect& rect);
    static std::optional<kit::Rect> rectFromString(const QString& text);

private:
    WFPrefsController();
    void awakeFromNib();
    void setupToolbar();
    void setPaneView(QWidget* view);
    void animateToFrame(const kit::Rect& frame);

    std::unique_ptr<kit::Window> window_;
    kit::Toolbar* toolbar_ = nullptr;
    QWidget* holder_ = nullptr;
    QWidget* shownView_ = nullptr;
    int currentIndex_ = -1;
    std::vector<std::unique_ptr<kit::PreferencePane>> panes_;
    std::vector<kit::Size> paneSizes_;
    kit::PreferencePane* current_ = nullptr;
    kit::Rect originalFrame_;
    QString originalTitle_;
    bool loaded_ = false;
    int unselects_ = 0;
};
