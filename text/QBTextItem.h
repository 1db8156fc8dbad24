// The graphics item that carries text. As its own class it is circular text:
// its lines run along concentric circles inside its box. It is also the base
// of the text box (QBTextRectItem).
//
// The item keeps the root text (what the user typed, tags in display form)
// and, while the design previews track data, a preview text with the tags
// replaced. One text view lays out, draws and, as a subview of the canvas,
// edits the text. Every drawer that prepares the item (canvas, print,
// export, thumbnails) shares that view; it goes when the last of them has
// said noMoreDrawingIn.
//
// Layout objects: the text storage, one QBLayoutManager (shared by the boxes
// of a chain), one QBTextContainer per view, and the view. The item holds a
// share of its view's layout manager, so the manager lives as long as some
// item of the chain shows it.
#pragma once

#include "kit/graphics/AffineTransform.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextStorage.h"
#include "model/QBGraphicsItem.h"
#include "model/services/QBTextItemHooks.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace kit {
class Font;
class FontConversionSender;
class LayoutManager;
} // namespace kit
class QBEditTextView;
class QBLayoutManager;
class QBTagProcessor;
class QBTextContainer;

class QBTextItem : public QBGraphicsItem, public QBTextItemHooks {
public:
    static constexpr char kClassName[] = "QBTextItem";
    // Size of the container a new view lays its text into.
    static constexpr float kContainerSize = 1000.0f;
    // Stroke width of outlined text: positive, so glyphs are stroked only.
    static constexpr double kOutlineStrokeWidth = 3.0;

    // XML attribute names.
    static const QString kAlphaAttribute;        // "alpha"
    static const QString kTrackInsideAttribute;  // "trackinside"
    static const QString kAttachmentsAttribute;  // "attachments"

    // An empty root text, no preview, no view, on the foreground layer.
    QBTextItem();
    ~QBTextItem() override;

    // A new item of this class holding the text (the canvas's new and pasted
    // text), with the corners from (0, 0) to (200, 200).
    static std::shared_ptr<QBTextItem> textItemWithTextStorage(std::shared_ptr<kit::TextStorage> text);
    // Sets the text, then the corners from the rectangle's origin and
    // opposite corner.
    void initWithTextStorage(std::shared_ptr<kit::TextStorage> text, kit::Rect rect);
    void initWithTextStorage(std::shared_ptr<kit::TextStorage> text);

    QString className() const override { return QString::fromLatin1(kClassName); }
    // Registers this class and the text box with the item registry.
    static void registerItemClasses();

    // Only an object of exactly this class is circular text.
    bool isCircularText() const;

    // ---- texts
    // The root text. Read from a file, it stays in its RTF form until first
    // asked for; an item whose text nobody asked for writes that RTF back
    // as it was read, and so does one whose text has not changed since.
    std::shared_ptr<kit::TextStorage> textStorage() const override { return root(); }
    // Replaces the root text. The old one is detached from an orphan layout
    // manager (one left without containers); circular text turns off
    // ligatures. An existing view's layout manager is not moved.
    void setTextStorage(std::shared_ptr<kit::TextStorage> text);
    void setTextStorage(const QString& text);
    void setPreviewStorage(std::shared_ptr<kit::TextStorage> text);
    std::shared_ptr<kit::TextStorage> previewStorageOrNil() const { return previewStorage_; }
    bool preview() const { return preview_; }
    // The text the view shows: the preview while previewing, else the root.
    std::shared_ptr<kit::TextStorage> shownStorage() const;
    // Replaces the root text's contents in one editing bracket.
    void replaceTextStorage(const kit::AttributedString& text) override;

    bool trackingInside() const { return trackingInside_; }
    void setTrackingInside(bool on);
    bool showEmptyTags() const { return showEmptyTags_; }
    void setShowEmptyTags(bool on) { showEmptyTags_ = on; }

    // ---- preview
    void setupPreviewStorageFrom(QBTagProcessor& processor);
    void tagPreview(const std::shared_ptr<QBTagProcessor>& processor) override;
    std::optional<int> previewAlignment() const override;

    // ---- view
    QBEditTextView* textView() const;
    // The layout manager the view lays out with; none without a view.
    kit::LayoutManager* layoutManager() const;
    QBTextContainer* textContainer() const;
    void setDisplayTransform(const std::optional<kit::AffineTransform>& transform);
    const std::optional<kit::AffineTransform>& displayTransform() const { return displayTransform_; }
    kit::Rect boundsWithRotationAndDisplayTransform(float* rotation = nullptr) const;
    void resized() override;
    virtual std::unique_ptr<QBEditTextView> createTextViewWithContainer(std::shared_ptr<QBTextContainer> container);
    void setTextViewEditStateForPreview();

    void prepareForDrawing(kit::View* view, QBDesignElement* element, QBDesignDocument* document) override;
    void noMoreDrawingIn(kit::View* view) override;
    // How many drawers hold the view (for tests and diagnostics).
    size_t drawerCount() const { return drawers_.size(); }

    void drawIn(kit::View* view, QBDesignElement* element) override;
    virtual void drawIn(kit::View* view, QBDesignElement* element, bool layoutOnly);
    void drawSelection(QBDesignElement* element, float zoom) override;
    // Runs `draw` in the text view's space (flipped, turned with the item)
    // under the item's clip.
    void drawInViewSpace(const std::function<void()>& draw) const;
    bool hitTest(kit::Point point) const override;

    // ---- in-place editing
    bool hasEditingView(const kit::View* view) const override;
    bool hasFirstResponder() const;
    void assignViews(kit::View* view, const kit::Event* mouseDown) override;
    void resignViews(kit::View* view) override;
    void selectAndSetFocus();
    void clearSelection() override;

    // ---- whole-item style commands (root text, and the preview while shown)
    void align(kit::TextAlignment alignment);
    kit::TextAlignment alignment() const;
    void underline(bool on);
    bool underline() const;
    void outline(bool on);
    bool outline() const;
    virtual void setColor(const kit::Color& color);
    // The first foreground colour of the root text, else black.
    kit::Color color() const;
    void convertFontWithSender(const kit::FontConversionSender& sender);
    void convertAttributesWithSender(const kit::FontConversionSender& sender);
    // Adds each font of the root text the list does not hold yet.
    void fontAttributesInto(std::vector<kit::Font>& fonts) const;

    static void underline(bool on, kit::MutableAttributedString& text);
    static void outline(bool on, kit::MutableAttributedString& text);
    // Black is stored as no colour.
    static void setColor(const kit::Color& color, kit::MutableAttributedString& text);
    static void convertFontWithSender(const kit::FontConversionSender& sender, kit::MutableAttributedString& text);
    static void convertAttributesWithSender(const kit::FontConversionSender& sender,
                                            kit::MutableAttributedString& text);
    // True when one run with a non-zero value spans the text, or the text is
    // not empty and every run's integer value is non-zero.
    static bool testIntAttribute(const kit::AttributedString& text, const QString& attribute);
    // True only when one run with a non-zero value spans the whole text.
    static bool testFloatAttribute(const kit::AttributedString& text, const QString& attribute);
    static void turnOffLigaturesIn(kit::MutableAttributedString& text);

    // ---- scripting
    QStringList colorFromScript() const;
    void setColorFromScript(const QStringList& components);
    bool trackingInsideFromScript() const { return trackingInside_; }
    void setTrackingInsideFromScript(bool on);

    // ---- XML
    bool initWithDictionary(const Attributes& attributes, const QByteArray& content, QBPackageFiles& files) override;
    void setAttributes(const Attributes& attributes) override;
    std::optional<QString> argumentStringRepresentation(QBPackageFiles& context) override;
    std::optional<QString> contentStringRepresentation(QBPackageFiles& context) override;
    // Unchanged text read from a file goes back from its bytes as read.
    bool appendEscapedContent(QByteArray& out, QBPackageFiles& context) override;

    QBGraphicsItemPtr copy() const override;

protected:
    QBGraphicsItemPtr makeInstance() const override;
    // Copies the text item's fields into `target`.
    void copyTextTo(QBTextItem& target) const;
    // The base of the XML attributes: frame, alpha, pictures.
    std::optional<QString> textArgumentStringRepresentation(QBPackageFiles& context);
    // Unchanged text read from a file holds no pictures: its arguments are
    // appended straight, byte for byte what textArgumentStringRepresentation
    // gives. A subclass that adds arguments overrides this again.
    bool appendArgumentBytes(QByteArray& out, QBPackageFiles& context) override;
    // Makes a layout manager that item views may share.
    static std::shared_ptr<QBLayoutManager> makeLayoutManager();
    // The storage's last layout manager that item views may share, or none.
    static QBLayoutManager* shareableLayoutManagerOf(kit::TextStorage* storage);
    // Keeps a share of the view's current layout manager.
    void retainViewLayoutManager();
    // Applies `fn` to the root text and, while previewing, the preview text.
    void applyToTexts(const std::function<void(kit::MutableAttributedString&)>& fn);
    void dropView();

private:
    void placeView();
    // Makes the view the window's first responder (ending other editing).
    void focusView();

    // The root text, made from `pendingText_` on first use.
    const std::shared_ptr<kit::TextStorage>& root() const;
    // The text's RTF as read, with what goes with it in the file.
    struct ReadText {
        QByteArray rtf;
        std::optional<QString> alpha;
    };
    // The text as read when it is still the item's text: pending, or made
    // and unchanged since; else null.
    const ReadText* unchangedReadText() const;
    // Read but not yet made into the root text.
    mutable std::optional<ReadText> pendingText_;
    // The RTF the root text was made from and the root's change count just
    // after: while both hold, the RTF is the text's file form.
    mutable std::optional<ReadText> readText_;
    mutable const kit::TextStorage* readStorage_ = nullptr;
    mutable quint64 readChangeCount_ = 0;
    mutable std::shared_ptr<kit::TextStorage> rootStorage_;
    std::shared_ptr<kit::TextStorage> previewStorage_;
    std::optional<kit::AttributedString> previewBase_;
    // The view; owned here unless it is a subview (then its superview owns it).
    QBEditTextView* textView_ = nullptr;
    std::unique_ptr<QBEditTextView> ownedView_;
    std::shared_ptr<kit::LayoutManager> layoutManager_;
    // The views that prepared this item and have not yet let go.
    std::set<const kit::View*> drawers_;
    bool preview_ = false;
    bool trackingInside_ = false;
    bool showEmptyTags_ = false;
    std::optional<kit::AffineTransform> displayTransform_;
};

using QBTextItemPtr = std::shared_ptr<QBTextItem>;
