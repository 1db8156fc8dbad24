// The layout manager: turns a text storage into glyphs, lays them out line by
// line into a chain of text containers, answers where every glyph lies, and
// draws glyphs into the current graphics context.
//
// Glyphs: one glyph per UTF-16 unit, so glyph and character indices agree.
// The first unit of a cluster (a character with its combining marks, a
// surrogate pair) carries the cluster's glyphs; the other units are null
// glyphs of no width, as are U+0000 and the control characters. Attachments
// (U+FFFC) take their cell size. Range conversions between characters and
// glyphs widen to whole clusters.
//
// Layout: each line is proposed to its container at x = 0, at the current
// top, with the container's width and the height of the fonts at the line's
// start. When the laid-out line turns out taller, the same top is proposed
// again with the larger height (at most kMaxLineReasks times). An answer
// that is the zero rectangle, has no width, or is less than 0.5 high moves
// layout on to the next container. Containers whose
// isSimpleRectangularTextContainer answers false are asked for every line;
// their answers may query this or another layout manager (those queries see
// the layout laid so far). Lines break between words, or between characters
// when a word is wider than the line; LF, CR, CR LF and U+2029 end
// paragraphs, U+2028 ends a line. Every line holds at least one cluster.
// Layout is lazy and always synchronous: queries lay out as far as they need.
//
// Coordinates: container space, y down. A line fragment rectangle has its top
// at the line's y; a glyph's location is its x from the fragment's left edge
// and its baseline's y from the fragment's top.
//
// Drawing goes to GraphicsContext::currentContext(). Glyph positions add up
// as in a y-down space (origin + fragment origin + location). Glyphs are
// drawn upright for a y-down space when the context is flipped, and upright
// for a y-up space otherwise (the local flip of GraphicsContext); pictures of
// attachments are always drawn upright for a y-down space. A text view that
// draws single glyphs under its own transforms relies on exactly this.
#pragma once

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/Geometry.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/TextStorage.h"

#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

class Font;
class TextContainer;

using Glyph = quint32;
// The glyph of cluster tails, U+0000 and control characters.
inline constexpr Glyph NullGlyph = 0;
// The glyph of tabs, line and paragraph breaks and attachments.
inline constexpr Glyph ControlGlyph = 0x00FFFFFF;

class LayoutManager : public TextStorageObserver, public std::enable_shared_from_this<LayoutManager> {
public:
    // Proposals of one line at the same top, after the first.
    static constexpr int kMaxLineReasks = 8;

    LayoutManager();
    ~LayoutManager() override;

    LayoutManager(const LayoutManager&) = delete;
    LayoutManager& operator=(const LayoutManager&) = delete;

    // ---- the text storage (not owned)
    TextStorage* textStorage() const;
    // Leaves the old storage's list of layout managers and joins the new
    // one's; all glyphs and layout are invalidated.
    void setTextStorage(TextStorage* storage);
    // Moves every layout manager of the current storage (this one included)
    // to `storage`.
    void replaceTextStorage(TextStorage* storage);

    // The attributes the line of an empty text is laid out with, so that its
    // caret is as tall as what is typed there: the text view's typing
    // attributes. The default font without them.
    void setEmptyTextAttributes(const Attributes& attributes);

    // ---- text containers, filled in this order
    const std::vector<std::shared_ptr<TextContainer>>& textContainers() const;
    void addTextContainer(std::shared_ptr<TextContainer> container);
    void insertTextContainer(std::shared_ptr<TextContainer> container, size_t index);
    void removeTextContainerAtIndex(size_t index);
    // The container's size or shape changed: its layout and all after it go.
    void textContainerChangedGeometry(TextContainer* container);

    // Layout never runs in the background and never uses screen fonts (the
    // screen and print place glyphs alike); the flags are kept for callers
    // that set them.
    bool backgroundLayoutEnabled() const;
    void setBackgroundLayoutEnabled(bool on);
    bool usesScreenFonts() const;
    void setUsesScreenFonts(bool on);

    // ---- changes
    // A processed change of the storage. Subclasses that override it call up.
    void textStorageEdited(TextStorage* storage, unsigned editedMask, Range newCharRange,
                           qsizetype changeInLength, Range invalidatedCharRange) override;
    void textStorageWillBeDestroyed(TextStorage* storage) override;
    // The characters of charRange (in the new text) replaced characters
    // whose count was charRange.length - changeInLength: their glyphs are
    // made again and the layout from there on goes. actualCharRange, when
    // given, receives the range widened to whole paragraphs.
    void invalidateGlyphsForCharacterRange(Range charRange, qsizetype changeInLength,
                                           Range* actualCharRange = nullptr);
    // The layout of the lines holding charRange, and of all lines after
    // them, goes. actualCharRange receives the characters no longer laid out.
    void invalidateLayoutForCharacterRange(Range charRange, Range* actualCharRange = nullptr);

    // ---- glyphs and characters
    qsizetype numberOfGlyphs() const;
    bool isValidGlyphIndex(qsizetype glyphIndex) const;
    // The font glyph of a cluster's first unit, NullGlyph or ControlGlyph.
    Glyph glyphAtIndex(qsizetype glyphIndex);
    Range glyphRangeForCharacterRange(Range charRange, Range* actualCharRange = nullptr);
    Range characterRangeForGlyphRange(Range glyphRange, Range* actualGlyphRange = nullptr);
    qsizetype characterIndexForGlyphAtIndex(qsizetype glyphIndex) const;
    qsizetype glyphIndexForCharacterAtIndex(qsizetype charIndex) const;

    // ---- layout queries (each lays out as far as it needs)
    // The glyphs laid into the container, laying it out (and the ones before
    // it) completely; (0, 0) for a container not in the chain.
    Range glyphRangeForTextContainer(TextContainer* container);
    // The container of a glyph, or none when the glyph fits in no container.
    TextContainer* textContainerForGlyphAtIndex(qsizetype glyphIndex, Range* effectiveGlyphRange = nullptr);
    // The line fragment rectangle of a glyph and the glyphs of its line. A
    // glyph that fits in no container gives the zero rectangle, and the
    // range from it to the end of the text.
    Rect lineFragmentRectForGlyphAtIndex(qsizetype glyphIndex, Range* effectiveGlyphRange = nullptr);
    // The part of the line fragment its text uses (line spacing and
    // paragraph spacing not included).
    Rect lineFragmentUsedRectForGlyphAtIndex(qsizetype glyphIndex, Range* effectiveGlyphRange = nullptr);
    // x from the line fragment's left edge; y the baseline (moved by
    // superscript and baseline offset) from the fragment's top.
    Point locationForGlyphAtIndex(qsizetype glyphIndex);
    // What the first line of a text would be if it began at glyph g and
    // ended no later than `limit`: set as a paragraph's first line into a
    // plain container of the given width, without padding, as a fresh layout
    // manager would set it. Lays nothing out and keeps the shaped glyphs, so
    // that repeated questions during one layout cost no shaping.
    struct LineMeasurement {
        qsizetype end = 0;      // the glyph after the line
        float height = 0;       // of the line fragment
        float baseline = 0;     // of glyph g, from the fragment's top
    };
    // None when glyph g is not before `limit`, or the line would not fit in
    // a container of that width and of height maxHeight.
    std::optional<LineMeasurement> measureFirstLine(qsizetype g, qsizetype limit, float width, float maxHeight);
    // One rectangle per line for the glyphs of glyphRange in the container,
    // each the full height of its line fragment. An empty range gives the
    // caret's rectangle (zero width) at its location. With a selected range
    // (location not Range::NotFound), lines that the selection continues
    // past extend to their fragment's right edge.
    std::vector<Rect> rectArrayForGlyphRange(Range glyphRange, Range selectedGlyphRange,
                                             TextContainer* container);
    // The one rectangle rectArrayForGlyphRange(Range(glyphIndex, 1), no
    // selection, container) holds, found without walking the lines; none
    // when the glyph lies in no line of the container.
    std::optional<Rect> rectForGlyphAtIndex(qsizetype glyphIndex, TextContainer* container);
    // For each glyph of `glyphRange`, in order: its location and its
    // rectangle in `container`, as locationForGlyphAtIndex and
    // rectForGlyphAtIndex answer them. For the range of one line fragment
    // (as lineFragmentRectForGlyphAtIndex gives it) the line is found once,
    // not once a glyph; any other range is answered glyph by glyph.
    struct GlyphPlace {
        Point location;
        std::optional<Rect> rect;
    };
    void placesOfGlyphs(Range glyphRange, TextContainer* container, std::vector<GlyphPlace>* places);
    std::vector<Rect> rectArrayForCharacterRange(Range charRange, Range selectedCharRange,
                                                 TextContainer* container);
    Rect boundingRectForGlyphRange(Range glyphRange, TextContainer* container);
    // The union of the used rectangles in the container (its extra line
    // fragment included), after laying it out.
    Rect usedRectForTextContainer(TextContainer* container);
    // The line after a final paragraph break, or of an empty text, where the
    // caret goes; the zero rectangle and none when there is no such line.
    Rect extraLineFragmentRect();
    Rect extraLineFragmentUsedRect();
    TextContainer* extraLineFragmentTextContainer();
    // Changes whenever glyphs are made again (an edit, a new storage), so
    // that a caller can keep measurements of this text until then.
    quint64 glyphGeneration() const;
    // Where layout stopped: the first glyph (and character) not laid out.
    qsizetype firstUnlaidGlyphIndex() const;
    qsizetype firstUnlaidCharacterIndex() const;

    // ---- points to glyphs: every such query goes through these hooks
    // The glyph nearest to the point in the container (0 for an empty text).
    virtual qsizetype glyphIndexForPoint(Point point, TextContainer* container);
    // The glyph nearest to the point, as a float, and in *fraction how far
    // across its advance the point lies (0 to 1).
    virtual float fractionOfDistanceThroughGlyphForPoint(Point point, TextContainer* container,
                                                         float* fraction);
    // The glyph nearest to the point through the hook above, with its fraction.
    qsizetype glyphIndexForPoint(Point point, TextContainer* container, float* fraction);

    // ---- drawing into the current context
    // Draws the glyphs of range; origin is the container's origin in the
    // current space. Fills with the foreground colour (black when none),
    // alpha included; a stroke width draws the outline (positive: outline
    // only; negative: filled and outlined); attachments draw their picture at
    // their cell size; temporary attributes override the colours on every
    // kind of output. Underlines and strikethroughs are drawn through the
    // hooks below.
    virtual void drawGlyphsForGlyphRange(Range glyphRange, Point origin);
    // Glyphs set one by one, each under its own transform (text along
    // circles and shapes).
    struct GlyphPlacement {
        qsizetype glyph = 0;
        AffineTransform transform; // appended to the current transform, as concat() does
        Point origin;              // the container origin for this glyph
    };
    // Draws as
    //   saveGraphicsState(); transform.concat();
    //   drawGlyphsForGlyphRange(Range(glyph, 1), origin); restoreGraphicsState();
    // for each placement in turn would. On screen, glyphs that the cache of
    // turned glyph images can give (filled, without underline or
    // strikethrough) are drawn from it with no save and restore of the
    // painter and no change of its transform per glyph; everything else goes
    // the way above. PDF and printing always get vector glyphs.
    void drawGlyphsWithPlacements(const std::vector<GlyphPlacement>& placements);
    // Fills the background colour of the glyphs of range.
    virtual void drawBackgroundForGlyphRange(Range glyphRange, Point origin);
    // The only ways lines are drawn across glyphs. baselineOffset is how far
    // below the baseline the line lies; the base draws it with the font's
    // underline thickness (twice as thick for the thick style, two lines for
    // the double style) in the underline colour or the text colour.
    virtual void drawUnderlineForGlyphRange(Range glyphRange, int underlineType, float baselineOffset,
                                            Rect lineFragmentRect, Range lineFragmentGlyphRange,
                                            Point containerOrigin);
    virtual void drawStrikethroughForGlyphRange(Range glyphRange, int strikethroughType, float baselineOffset,
                                                Rect lineFragmentRect, Range lineFragmentGlyphRange,
                                                Point containerOrigin);
    // Marks of misspelt words; nothing checks spelling, so nothing calls it
    // here and the base draws nothing.
    virtual void drawSpellingUnderlineForGlyphRange(Range glyphRange, int spellingState, Range inGlyphRange,
                                                    Rect lineFragmentRect, Range lineFragmentGlyphRange,
                                                    Point containerOrigin);

    // ---- temporary attributes: drawing attributes over characters that are
    // not part of the text (colour overrides). They move with edits.
    Attributes temporaryAttributesAtCharacterIndex(qsizetype charIndex, Range* effectiveCharRange = nullptr) const;
    void setTemporaryAttributes(const Attributes& attributes, Range charRange);
    void addTemporaryAttributes(const Attributes& attributes, Range charRange);
    void addTemporaryAttribute(const QString& name, const QVariant& value, Range charRange);
    void removeTemporaryAttribute(const QString& name, Range charRange);

    // The font of text that has none (Helvetica 12, as the platform's).
    static Font defaultFont();

    // Empties this thread's cache of turned glyphs drawn on screen, so that
    // a benchmark can measure the first paint a fresh process makes.
    static void clearTurnedGlyphCacheForTesting();
    // How many turned glyph images this thread's cache holds.
    static size_t turnedGlyphImageCountForTesting();
    // How many pages of images that cache keeps.
    static size_t turnedGlyphPageCountForTesting();
    // Whether this thread's cache fills new turned glyph images through a
    // painter rather than from their covered area; a test compares the two.
    static void setTurnedGlyphsFilledByPainterForTesting(bool painter);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace kit
