// The Factory's scroll container (view tag 108 while the Factory shows): a
// scroll container whose document view is the Factory's canvas, filling the
// visible area and never scrolling. Every change to the factory design goes
// through it and applies to the whole design at once: the font, colour,
// underline and outline of all text, the background picture and its effect,
// and the track list, each undoable on the window's undo manager. There is
// one per process.
#pragma once

#include "browsers/QBFactoryScrollFocusViewInterface.h"
#include "canvas/QBScrollFocusView.h"
#include "kit/graphics/Color.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/Font.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QBFactoryFocusView;
class QBFactoryFunctionView;
class QBImageFilterInterface;
class QBTextItem;

namespace kit {
class FontConversionSender;
class ImageRep;
class Pasteboard;
class Sender;
} // namespace kit

class QBFactoryScrollFocusView : public QBScrollFocusView, public QBFactoryScrollFocusViewInterface {
public:
    static constexpr char kFactoryColorKey[] = "FactoryColor";
    static constexpr char kMenuBackground[] = "MenuBackground";
    static constexpr char kMenuSetColor[] = "MenuSetColor";
    static constexpr char kMenuFontChange[] = "MenuFontChange";
    static constexpr char kMenuPaste[] = "MenuPaste";
    static constexpr char kBleedDidChange[] = "WFPrintPaperViewBleedDidChange";

    // The background of every element: a picture (none: no background
    // picture), its effect and its colour.
    struct Background {
        std::shared_ptr<kit::ImageRep> imageRep;
        std::shared_ptr<QBImageFilterInterface> imageFilter;
        std::optional<kit::Color> color;
    };

    explicit QBFactoryScrollFocusView(kit::Rect frame = kit::Rect{});
    ~QBFactoryScrollFocusView() override;

    // The one container, or none before it is made.
    static QBFactoryScrollFocusView* factoryScrollFocusViewInstance();

    QBFactoryFocusView* factoryCanvas() const { return canvas_; }
    QBFactoryFunctionView* factoryFunctionView() const;

    // ---- binding
    std::shared_ptr<QBDesignDocument> document() const override;
    std::shared_ptr<QBDesignDocument> curDocument() const { return document(); }
    void setDocument(const std::shared_ptr<QBDesignDocument>& document) override;
    void applyMixinNumber(int index, bool createAllTemplateElements) override;
    void verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index) override;
    void reflectScrolledClipView(kit::ClipView* clip) override;

    // ---- text of the whole design
    void changeFont(const kit::FontConversionSender& sender);
    void changeAttributes(const kit::FontConversionSender& sender);
    // senderState: the menu item's state (0 off: the text gets the
    // decoration).
    void underline(int senderState);
    void outline(int senderState);
    bool isTextUnderlined() const;
    bool isTextOutlined() const;
    void decreaseFontSize();
    void increaseFontSize();
    void setColor(const kit::Color& color);
    void setColorViaDrop(const kit::Color& color) { setColor(color); }
    void _setColor(const std::optional<kit::Color>& color) { color_ = color; }
    std::optional<kit::Color> color() const { return color_; }
    void setColorOfAllText(const kit::Color& color);
    void setColorsOfAllTextItems(const std::vector<kit::Color>& colors);
    void setTextTextStorage(const std::vector<kit::AttributedString>& storages);
    static std::vector<kit::Color> colorsOfAllTextItemsInDocument(const QBDesignDocument* document);
    static std::vector<kit::Font> fontsOfDocument(const QBDesignDocument* document);
    void setFontManagerFont(const QBDesignDocument* document);
    std::optional<kit::Color> selectedColor() const;

    // ---- background
    Background currentBackgroundImageDictionary() const;
    void applyBackgroundImage(const Background& background);
    void setBackgroundImage(const std::shared_ptr<kit::ImageRep>& rep, const std::optional<kit::Color>& color,
                            const std::shared_ptr<QBImageFilterInterface>& filter, bool setActionName);
    void setBackgroundFilter(const std::shared_ptr<QBImageFilterInterface>& filter);

    // ---- pictures, tracks, menus
    bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pb);
    // The picture import sheet; its pictures come back as a paste.
    void importImage();
    void setTracks(const std::shared_ptr<WFTracks>& tracks);
    void setTracksNotification(const kit::Notification& notification);
    void bleedDidChange();
    void applicationWillTerminate();
    bool validateMenuItem(kit::ValidatedItem& item) override;

protected:
    void editorTracksNotification(const kit::Notification& notification) override;
    void editorParentDidMoveToSuperView(kit::View* superview) override;
    void refreshEditor() override;
    // A Random All undone gives back the design as it was.
    bool undoRemovesMadeElements() const override { return true; }

private:
    // Marks the design changed with every thumbnail out of date, "undone"
    // while undoing.
    void markChanged();
    void setActionName(const char* key);
    void registerActions();
    // Changes every text item, undoable through the text as it was.
    void changeAllText(const std::function<void(QBTextItem&)>& change);
    // Every text item of the design, in order.
    std::vector<QBTextItem*> textItems() const;

    QBFactoryFocusView* canvas_ = nullptr;
    bool reenter_ = false;
    std::optional<kit::Color> color_;
};
