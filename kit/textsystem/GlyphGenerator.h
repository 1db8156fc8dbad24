// Glyph generation for the layout manager: the characters of one paragraph
// become glyph slots, one slot per UTF-16 unit.
//
// The first unit of a cluster (a base character with its combining marks, a
// surrogate pair) carries every font glyph of the cluster, placed relative to
// the cluster's origin; the other units are null glyphs of zero width. So are
// U+0000 and the control characters. Attachments (U+FFFC) take their cell
// size; tabs get their width from the tab stops when a line is laid out.
//
// Shaping goes through QTextLayout, one layout per run of equal attributes
// between special characters, at one pixel per point, with design metrics
// (printing and the screen place glyphs alike).
#pragma once

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextAttachment.h"

#include <QRawFont>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

// What a run of characters draws with and how tall it makes its lines.
struct GlyphStyle {
    Font font;
    float ascent = 0;    // above the baseline
    float descent = 0;   // below the baseline, positive
    float leading = 0;
    float underlinePosition = 1;   // below the baseline, positive
    float underlineThickness = 1;
    float xHeight = 0;
    float shift = 0;     // baseline shift (superscript, baseline offset), up
    float kern = 0;      // added to every advance
    std::optional<Color> foreground;
    std::optional<Color> background;
    float strokeWidth = 0;   // percent of the point size; > 0 outline only
    std::optional<Color> strokeColor;
    int underline = 0;
    std::optional<Color> underlineColor;
    int strikethrough = 0;
    std::optional<Color> strikethroughColor;
    TextAttachmentPtr attachment;
    ParagraphStyle paragraph;
};

// One font glyph of a cluster.
struct ShapedGlyph {
    quint32 index = 0;   // glyph index in its font
    quint16 font = 0;    // index into the generator's font table
    float dx = 0;        // from the cluster's origin on the baseline
    float dy = 0;        // y down
};

// The font glyphs of one cluster. Nearly every cluster has one, kept in
// place: shaping a long paragraph then allocates nothing per character.
class ShapedGlyphs {
public:
    ShapedGlyphs() = default;
    ShapedGlyphs(const ShapedGlyphs& other) { append(other); }
    ShapedGlyphs(ShapedGlyphs&& other) noexcept { swap(other); }
    ShapedGlyphs& operator=(const ShapedGlyphs& other)
    {
        if (this != &other) {
            clear();
            append(other);
        }
        return *this;
    }
    ShapedGlyphs& operator=(ShapedGlyphs&& other) noexcept
    {
        swap(other);
        return *this;
    }
    ~ShapedGlyphs() { delete[] heap_; }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const ShapedGlyph* begin() const { return heap_ ? heap_ : &one_; }
    const ShapedGlyph* end() const { return begin() + size_; }
    const ShapedGlyph& operator[](size_t i) const { return begin()[i]; }
    const ShapedGlyph& front() const { return begin()[0]; }
    const ShapedGlyph& back() const { return begin()[size_ - 1]; }
    void clear() { size_ = 0; }
    void push_back(const ShapedGlyph& g)
    {
        if (size_ == 0 && !heap_) {
            one_ = g;
        } else {
            if (!heap_ || size_ == capacity_) {
                const quint32 capacity = std::max<quint32>(4, capacity_ * 2);
                auto* grown = new ShapedGlyph[capacity];
                std::copy(begin(), end(), grown);
                delete[] heap_;
                heap_ = grown;
                capacity_ = capacity;
            }
            heap_[size_] = g;
        }
        ++size_;
    }

private:
    void append(const ShapedGlyphs& other)
    {
        for (const ShapedGlyph& g : other)
            push_back(g);
    }
    void swap(ShapedGlyphs& other) noexcept
    {
        std::swap(one_, other.one_);
        std::swap(heap_, other.heap_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    ShapedGlyph one_;
    ShapedGlyph* heap_ = nullptr;   // all glyphs once a second one came
    quint32 size_ = 0;
    quint32 capacity_ = 0;
};

enum class GlyphKind : quint8 {
    Normal,          // the first unit of a cluster
    Tail,            // a later unit of a cluster: invisible, no width
    Null,            // U+0000, control character: invisible, no width
    Attachment,      // U+FFFC with an attachment
    Tab,
    LineBreak,       // U+2028: ends the line, not the paragraph
    ParagraphBreak,  // LF, CR, U+2029 (and the LF of CR LF): ends the paragraph
};

struct GlyphSlot {
    GlyphKind kind = GlyphKind::Null;
    bool shaped = false;       // generated since the last invalidation
    // Generated before an edit elsewhere in its paragraph: when its whole
    // attribute run is so, the run keeps its glyphs.
    bool reusable = false;
    bool space = false;        // white space that may hang past the line's end
    bool breakBefore = false;  // a line may start here
    float advance = 0;
    ShapedGlyphs glyphs;
    std::shared_ptr<const GlyphStyle> style;
};

class GlyphGenerator {
public:
    // The paragraph around index i of s: from the character after the
    // previous paragraph separator to its own separator, inclusive (CR LF
    // counts as one separator).
    static Range paragraphRangeAt(const QString& s, qsizetype i);
    static bool isParagraphSeparator(QChar c);

    // The style of a run's attributes; text without a font gets `fallback`.
    static std::shared_ptr<const GlyphStyle> styleForAttributes(const Attributes& attributes,
                                                                const Font& fallback);

    // Fills out[p.location .. p.maxRange()) for the paragraph p of text.
    // Fonts used are interned into `fonts`.
    static void shapeParagraph(const AttributedString& text, Range p, const Font& fallback,
                               std::vector<GlyphSlot>& out, std::vector<QRawFont>& fonts);
};

} // namespace kit
