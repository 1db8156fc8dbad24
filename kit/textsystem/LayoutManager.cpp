#include "kit/textsystem/LayoutManager.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/GlyphGenerator.h"
#include "kit/textsystem/GlyphOutline.h"
#include "kit/textsystem/TextContainer.h"

#include <QGlyphRun>
#include <tuple>
#include <unordered_map>
#include <map>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <array>
#include <cmath>
#include <functional>
#include <list>
#include <limits>

namespace kit {

namespace {

// Layout passes cut short by changes made from inside a container's answer
// are resumed at most this often per query.
constexpr int kMaxLayoutRestarts = 8;
// A line is proposed again only when it needs more than this extra height.
constexpr float kHeightTolerance = 0.01f;

const QString kDefaultFontName = QStringLiteral("Helvetica");
constexpr double kDefaultFontSize = 12.0;

struct LineFragment {
    size_t container = 0;
    Range glyphs;
    Rect rect;
    Rect used;
    float baseline = 0;   // from the fragment's top
};

// What typesetting one line found.
struct LineSet {
    qsizetype end = 0;               // first glyph after the line
    std::vector<float> x;            // glyph x from the fragment's left edge
    float textLeft = 0;              // where the text starts and ends
    float textRight = 0;
    float lineHeight = 0;            // without spacing
    float baseline = 0;              // from the fragment's top
    float spacingBefore = 0;
    float totalHeight = 0;           // with spacing
};

bool isBreak(GlyphKind k)
{
    return k == GlyphKind::LineBreak || k == GlyphKind::ParagraphBreak;
}

bool isInvisible(GlyphKind k)
{
    return k == GlyphKind::Tail || k == GlyphKind::Null || isBreak(k);
}

// The next tab stop after x (from the fragment's left edge).
float tabAdvance(float x, const ParagraphStyle& ps)
{
    for (const TextTab& tab : ps.tabStops()) {
        if (tab.location > x + 0.001f)
            return tab.location - x;
    }
    const float interval = ps.defaultTabInterval() > 0 ? ps.defaultTabInterval() : 28.0f;
    const float next = (std::floor(x / interval + 0.001f) + 1.0f) * interval;
    return std::max(0.0f, next - x);
}

// Ascent and descent a glyph adds to its line.
void glyphBox(const GlyphSlot& slot, float* ascent, float* descent, float* leading)
{
    const GlyphStyle& st = *slot.style;
    if (slot.kind == GlyphKind::Attachment && st.attachment) {
        const Size cell = st.attachment->cellSize();
        const Point off = st.attachment->cellBaselineOffset();
        *ascent = std::max(0.0f, cell.height + off.y) + st.shift;
        *descent = std::max(0.0f, -off.y) - st.shift;
        *leading = 0;
        return;
    }
    *ascent = st.ascent + st.shift;
    *descent = st.descent - st.shift;
    *leading = st.leading;
}

float adjustedLineHeight(float natural, const ParagraphStyle& ps)
{
    float h = natural;
    if (ps.lineHeightMultiple() > 0)
        h *= ps.lineHeightMultiple();
    if (ps.minimumLineHeight() > 0)
        h = std::max(h, ps.minimumLineHeight());
    if (ps.maximumLineHeight() > 0)
        h = std::min(h, ps.maximumLineHeight());
    return h;
}

QColor qcolor(const Color& c)
{
    return c.toQColor();
}

// a then b, for transforms without perspective: the arithmetic of
// QTransform's own product for turned transforms, in the same order, so the
// bits are the same, without working out either transform's type first.
QTransform affineProduct(const QTransform& a, const QTransform& b)
{
    return QTransform(a.m11() * b.m11() + a.m12() * b.m21(), a.m11() * b.m12() + a.m12() * b.m22(),
                      a.m21() * b.m11() + a.m22() * b.m21(), a.m21() * b.m12() + a.m22() * b.m22(),
                      a.dx() * b.m11() + a.dy() * b.m21() + b.dx(), a.dx() * b.m12() + a.dy() * b.m22() + b.dy());
}

// A point under a transform without perspective, as QTransform maps it under
// a turn.
QPointF affineMap(const QTransform& t, QPointF p)
{
    return QPointF(t.m11() * p.x() + t.m21() * p.y() + t.dx(), t.m12() * p.x() + t.m22() * p.y() + t.dy());
}

// The nearest whole number, halves away from zero, without a call into the
// maths library (a glyph's turn and place are rounded four times).
int roundToInt(double v)
{
    // Out of range (a turn no image is kept for): the nearest limit.
    if (!(std::fabs(v) < 2e9))
        return v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    return v >= 0 ? int(v + 0.5) : -int(-v + 0.5);
}

// ---- rotated glyphs on screen
//
// Qt keeps rasterised glyphs only for upright text. Text along a circle turns
// every glyph by its own angle, so on screen each glyph would be rasterised
// from its outline at every paint. This cache keeps the rasterised image of a
// glyph per font, colour, angle step, size and quarter-pixel position; PDF
// output and printing keep drawing vector glyphs.
class RotatedGlyphCache {
public:
    struct Key {
        int font;
        quint32 glyph;
        QRgb color;
        int angleStep;
        int scaleStep;
        quint8 subX;
        quint8 subY;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        // std::hash of an integer is the integer itself: mixed here, so that
        // keys differing only in their low fields spread over the buckets.
        static quint64 mix(quint64 x)
        {
            x += 0x9e3779b97f4a7c15ULL;
            x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
            x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
            return x ^ (x >> 31);
        }
        size_t operator()(const Key& k) const
        {
            quint64 h = mix((quint64(quint32(k.font)) << 32) | k.glyph);
            h = mix(h ^ ((quint64(k.color) << 32) | (quint64(quint16(k.angleStep)) << 16) | (quint64(k.subX) << 8)
                         | k.subY));
            return size_t(mix(h ^ quint64(quint32(k.scaleStep))));
        }
    };
    // Where a glyph's image sits: a cell of an atlas page (premultiplied,
    // in device pixels), the image at the cell's corner.
    struct Entry {
        qint32 page = -1;    // -1: nothing to draw
        qint32 cellIndex = 0;
        QRect image;         // in the page
        QPoint offset;       // of its top-left corner from the pixel holding the glyph's origin
    };

    static constexpr int kAngleStepsPerDegree = 4;
    static constexpr int kSubPixelSteps = 4;
    static constexpr size_t kMaxEntries = 16384;
    // Larger glyphs are drawn from their outlines as before.
    static constexpr double kMaxGlyphPixels = 160;
    // Set by a test: every new image filled through the painter.
    bool fillByPainter = false;

    RotatedGlyphCache() = default;
    RotatedGlyphCache(const RotatedGlyphCache&) = delete;
    RotatedGlyphCache& operator=(const RotatedGlyphCache&) = delete;

    static RotatedGlyphCache& shared()
    {
        // On the heap, reached through the thread's pointer: a cache that
        // was itself the thread-local object let the compiler make its
        // members thread-local accesses, each a call into the loader from
        // this library (about a hundred per new glyph image).
        thread_local const std::unique_ptr<RotatedGlyphCache> cache = std::make_unique<RotatedGlyphCache>();
        return *cache;
    }

    // An id for a font that stays the same across layout managers.
    int fontId(const QRawFont& raw)
    {
        const QString key = raw.familyName() + QLatin1Char('\x1f') + raw.styleName() + QLatin1Char('\x1f')
                            + QString::number(raw.pixelSize(), 'g', 9) + QLatin1Char('\x1f')
                            + QString::number(raw.weight()) + QLatin1Char('\x1f') + QString::number(int(raw.style()));
        const auto it = fontIds_.constFind(key);
        if (it != fontIds_.constEnd())
            return *it;
        const int id = int(fontIds_.size());
        fontIds_.insert(key, id);
        return id;
    }

    // Draws the glyphs of one cluster at `origin` (painter space) from cached
    // images. Answers false, drawing nothing, when the painter's transform is
    // not a turn with a scale, or the glyphs are too large to keep.
    bool draw(QPainter& painter, const QRawFont& raw, int font, const ShapedGlyphs& glyphs,
              size_t from, size_t to, QPointF origin, const QColor& color)
    {
        return draw(painter, painter.worldTransform(), raw, font, glyphs, from, to, origin, color);
    }

    // Whether glyphs of `raw` under `t` can come from the cache.
    static bool accepts(const QPainter& painter, const QTransform& t, const QRawFont& raw)
    {
        const std::optional<Turn> turn = turnOf(painter, t);
        return turn && accepts(*turn, raw);
    }

    // The same as draw() above with the glyphs' space given as `t` (to
    // device space) instead of the painter's own transform, which is left
    // as it was.
    bool draw(QPainter& painter, const QTransform& t, const QRawFont& raw, int font,
              const ShapedGlyphs& glyphs, size_t from, size_t to, QPointF origin, const QColor& color)
    {
        const std::optional<Turn> turn = turnOf(painter, t);
        if (!turn || !accepts(*turn, raw))
            return false;
        // Only the transform changes here; it is put back without a save.
        const QTransform world = painter.worldTransform();
        painter.setWorldTransform(QTransform());
        drawAtIdentity(painter, t, raw, font, glyphs, from, to, origin, color, turn->dpr, turn->angleStep,
                       turn->scaleStep, std::nullopt, nullptr);
        painter.setWorldTransform(world);
        return true;
    }

    // How a transform to device space turns and scales glyphs, once per glyph.
    struct Turn {
        qreal dpr = 1;
        double scale = 0;
        int angleStep = 0;
        int scaleStep = 0;
    };
    // The turn of `t`, or none when it is not a turn with a scale the cache
    // can keep (as accepts() judges it).
    static std::optional<Turn> turnOf(const QPainter& painter, const QTransform& t)
    {
        if (painter.viewTransformEnabled())
            return std::nullopt;
        return turnOf(t, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    }
    // The same for a painter without a view transform on a device of `dpr`.
    static std::optional<Turn> turnOf(const QTransform& t, qreal dpr)
    {
        // A kept image is turned and scaled, never seen in perspective.
        if (t.m13() != 0 || t.m23() != 0 || t.m33() != 1)
            return std::nullopt;
        const double m11 = t.m11(), m12 = t.m12(), m21 = t.m21(), m22 = t.m22();
        const double scale = std::sqrt(m11 * m11 + m12 * m12);
        // A similarity keeping orientation: m22 = m11, m21 = -m12.
        if (!(scale > 0) || std::fabs(m22 - m11) > 1e-4 * scale || std::fabs(m21 + m12) > 1e-4 * scale)
            return std::nullopt;
        Turn turn;
        turn.dpr = dpr;
        turn.scale = scale;
        const double degrees = std::atan2(m12, m11) * 180.0 / M_PI;
        turn.angleStep = roundToInt(degrees * kAngleStepsPerDegree) % (360 * kAngleStepsPerDegree);
        if (turn.angleStep < 0)
            turn.angleStep += 360 * kAngleStepsPerDegree;
        turn.scaleStep = roundToInt(scale * turn.dpr * 1024);
        return turn;
    }
    static bool accepts(const Turn& turn, const QRawFont& raw)
    {
        const double pixels = raw.pixelSize() * turn.scale * turn.dpr;
        return pixels > 0 && pixels <= kMaxGlyphPixels;
    }

    // A glyph's last look-up, kept by its layout manager so that a repaint
    // with the same key finds the image without hashing: the node it was
    // found in, which still holds it when the node's key is the same.
    struct Memo {
        Key key{};
        qint32 node = -1;
        quint64 generation = 0;
    };

    // Draws as draw() does, for a painter whose world transform is already
    // the identity and stays so, with the turn worked out by turnOf().
    void drawUntransformed(QPainter& painter, const QTransform& t, const Turn& turn, const QRawFont& raw, int font,
                           const ShapedGlyphs& glyphs, size_t from, size_t to, const QColor& color,
                           Memo* memo)
    {
        drawAtIdentity(painter, t, raw, font, glyphs, from, to, QPointF(0, 0), color, turn.dpr, turn.angleStep,
                       turn.scaleStep, std::nullopt, memo);
    }

    void drawAtIdentity(QPainter& painter, const QTransform& t, const QRawFont& raw, int font,
                        const ShapedGlyphs& glyphs, size_t from, size_t to, QPointF origin,
                        const QColor& color, qreal dpr, int angleStep, int scaleStep,
                        std::optional<QTransform> turnGiven, Memo* memo)
    {
        // A memo only stands for a run of one glyph.
        if (to - from != 1)
            memo = nullptr;
        std::optional<QTransform> turnMade = std::move(turnGiven);
        auto turn = [&]() -> const QTransform& {
            if (!turnMade)
                turnMade = QTransform().rotate(double(angleStep) / kAngleStepsPerDegree)
                               .scale(double(scaleStep) / 1024, double(scaleStep) / 1024);
            return *turnMade;
        };
        for (size_t k = from; k < to; ++k) {
            const ShapedGlyph& g = glyphs[k];
            // The glyph's origin in device pixels, split into a whole pixel and a quarter-pixel step.
            const QPointF device = affineMap(t, origin + QPointF(g.dx, g.dy)) * dpr;
            const double fx = std::floor(device.x()), fy = std::floor(device.y());
            int sx = roundToInt((device.x() - fx) * kSubPixelSteps);
            int sy = roundToInt((device.y() - fy) * kSubPixelSteps);
            QPoint pixel{int(fx), int(fy)};
            if (sx == kSubPixelSteps) {
                sx = 0;
                pixel.rx() += 1;
            }
            if (sy == kSubPixelSteps) {
                sy = 0;
                pixel.ry() += 1;
            }
            const Key key{font, g.index, color.rgba(), angleStep, scaleStep, quint8(sx), quint8(sy)};
            qint32 node = -1;
            if (memo && memo->generation == generation_ && memo->node >= 0 &&
                size_t(memo->node) < nodes_.size() && nodes_[size_t(memo->node)].key == key)
                node = memo->node;
            if (node < 0)
                node = find(key);
            if (node >= 0) {
                touch(node);
            } else {
                // Made the first time its key is seen: on the scratch image
                // that costs what filling the outline where it is drawn
                // costs, and a repaint draws the image.
                node = insert(key, render(raw, font, g.index, turn(),
                                          QPointF(double(sx) / kSubPixelSteps, double(sy) / kSubPixelSteps),
                                          color, dpr));
            }
            if (memo)
                *memo = Memo{key, node, generation_};
            const Entry* entry = &nodes_[size_t(node)].entry;
            if (entry->page < 0)
                continue;
            const QPoint at = pixel + entry->offset;
            painter.drawImage(QPointF(at.x() / dpr, at.y() / dpr), pages_[size_t(entry->page)].image,
                              QRectF(entry->image));
        }
    }

    // A flattened outline: the path for the painter, and its points with
    // the index of each contour's last point, packed so that mapping them
    // reads little memory (they were read from the path's elements, twice
    // for each new image).
    struct Flat {
        QPainterPath path;
        std::vector<QPointF> points;
        std::vector<int> ends;  // the last point of each contour
    };
    // A glyph's outline in font pixels, y down, kept by font id and glyph;
    // the least recently used goes when the cache is full.
    // For `zoom` (device pixels per font pixel) its curves come as lines,
    // within an eighth of a device pixel at that zoom (turning the glyph
    // does not change that), so that filling the turned glyph need not
    // flatten it again (a third of a fill's time went to flattening). One
    // flattening is kept per doubling of the zoom: made for the font's own
    // size only, a glyph on a canvas zoomed twelve times showed its curves
    // as lines more than a pixel off.
    const Flat& flatOutline(const QRawFont& raw, int font, quint32 glyph, double zoom)
    {
        const quint64 key = (quint64(quint32(font)) << 32) | glyph;
        auto it = glyphOutlines_.find(key);
        if (it != glyphOutlines_.end()) {
            if (it->second.use != outlineOrder_.begin())
                outlineOrder_.splice(outlineOrder_.begin(), outlineOrder_, it->second.use);
        } else {
            if (glyphOutlines_.size() >= kMaxEntries && !outlineOrder_.empty()) {
                glyphOutlines_.erase(outlineOrder_.back());
                outlineOrder_.pop_back();
            }
            outlineOrder_.push_front(key);
            it = glyphOutlines_.emplace(key, Outline()).first;
            it->second.path = unhintedGlyphPath(raw, glyph);
            it->second.use = outlineOrder_.begin();
        }
        Outline& kept = it->second;
        const int level = flatteningLevel(zoom);
        for (const auto& [l, flat] : kept.flats)
            if (l == level)
                return flat;
        // Flattened at four times the size, doubled for each doubling of the
        // zoom past the font's own size.
        const double factor = std::ldexp(4.0, level);
        const QTransform up = QTransform::fromScale(factor, factor);
        const QTransform down = QTransform::fromScale(1 / factor, 1 / factor);
        Flat flat;
        for (const QPolygonF& polygon : kept.path.toSubpathPolygons(up)) {
            if (polygon.isEmpty())
                continue;
            const QPolygonF mapped = down.map(polygon);
            flat.path.addPolygon(mapped);
            flat.path.closeSubpath();
            flat.points.insert(flat.points.end(), mapped.cbegin(), mapped.cend());
            flat.ends.push_back(int(flat.points.size() - 1));
        }
        flat.path.setFillRule(kept.path.fillRule());
        kept.flats.emplace_back(level, std::move(flat));
        return kept.flats.back().second;
    }
    // 0 up to the font's own size, then one more for each doubling.
    static int flatteningLevel(double zoom)
    {
        if (!(zoom > 1))
            return 0;
        return std::min(8, int(std::ceil(std::log2(zoom) - 1e-9)));
    }

    size_t size() const { return nodes_.size(); }
    size_t pageCount() const { return pages_.size() - releasedPages_.size(); }
    void clear()
    {
        nodes_.clear();
        nodes_.shrink_to_fit();
        pages_.clear();
        pages_.shrink_to_fit();
        releasedPages_.clear();
        cellClasses_.clear();
        slots_.clear();
        slots_.shrink_to_fit();
        newest_ = oldest_ = -1;
        generation_ = nextGeneration();
    }
    // Images and outlines both.
    void clearAll()
    {
        clear();
        glyphOutlines_.clear();
        outlineOrder_.clear();
    }

private:
    // The images sit in nodes linked from the most to the least recently
    // used, found through an open-addressed table of node numbers with the
    // low half of each key's hash: a look-up that misses reads one or two
    // table cells, where a hash map's buckets and nodes lay all over memory
    // and a miss cost a walk through them.
    struct Node {
        Key key;
        Entry entry;
        qint32 newer = -1;
        qint32 older = -1;
    };
    struct Slot {
        quint32 hash = 0;
        qint32 node = -1;   // -1: empty
    };
    // Twice the nodes at most: the table stays at most half full.
    static constexpr size_t kSlots = 2 * kMaxEntries;
    static_assert((kSlots & (kSlots - 1)) == 0, "a power of two");
    static constexpr size_t kMask = kSlots - 1;

    static quint32 hashOf(const Key& key) { return quint32(KeyHash()(key)); }

    qint32 find(const Key& key) const
    {
        if (slots_.empty())
            return -1;
        const quint32 h = hashOf(key);
        for (size_t i = h & kMask;; i = (i + 1) & kMask) {
            const Slot& slot = slots_[i];
            if (slot.node < 0)
                return -1;
            if (slot.hash == h && nodes_[size_t(slot.node)].key == key)
                return slot.node;
        }
    }

    qint32 insert(const Key& key, Entry entry)
    {
        if (slots_.empty())
            slots_.assign(kSlots, Slot());
        qint32 node;
        if (nodes_.size() >= kMaxEntries && oldest_ >= 0) {
            // Full: the least recently used image goes, not the whole cache
            // (a clearing made every glyph of the next paint a miss); its
            // node takes the new one. A memo of the old key no longer
            // matches the node's key.
            node = oldest_;
            eraseSlotOf(node);
            unlink(node);
            Node& n = nodes_[size_t(node)];
            releaseCell(n.entry);
            n.key = key;
            n.entry = entry;
        } else {
            nodes_.push_back(Node{key, entry, -1, -1});
            node = qint32(nodes_.size() - 1);
        }
        const quint32 h = hashOf(key);
        size_t i = h & kMask;
        while (slots_[i].node >= 0)
            i = (i + 1) & kMask;
        slots_[i] = Slot{h, node};
        linkNewest(node);
        return node;
    }

    // Takes a node's cell out of the table, moving the cells after it in
    // its run back so that no look-up stops short of its key.
    void eraseSlotOf(qint32 node)
    {
        const quint32 h = hashOf(nodes_[size_t(node)].key);
        size_t i = h & kMask;
        while (slots_[i].node != node)
            i = (i + 1) & kMask;
        for (size_t j = (i + 1) & kMask; slots_[j].node >= 0; j = (j + 1) & kMask) {
            const size_t home = slots_[j].hash & kMask;
            // The cell at j may fill the hole at i unless its home lies
            // cyclically after i up to j.
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot();
    }

    void unlink(qint32 node)
    {
        Node& n = nodes_[size_t(node)];
        if (n.newer >= 0)
            nodes_[size_t(n.newer)].older = n.older;
        else
            newest_ = n.older;
        if (n.older >= 0)
            nodes_[size_t(n.older)].newer = n.newer;
        else
            oldest_ = n.newer;
        n.newer = n.older = -1;
    }
    void linkNewest(qint32 node)
    {
        Node& n = nodes_[size_t(node)];
        n.newer = -1;
        n.older = newest_;
        if (newest_ >= 0)
            nodes_[size_t(newest_)].newer = node;
        newest_ = node;
        if (oldest_ < 0)
            oldest_ = node;
    }
    void touch(qint32 node)
    {
        if (node == newest_)
            return;
        unlink(node);
        linkNewest(node);
    }

    Entry render(const QRawFont& raw, int font, quint32 glyph, const QTransform& turn, QPointF sub, const QColor& color,
                 qreal dpr)
    {
        Entry e;
        // `turn` holds the zoom in device pixels (its scale step).
        const Flat& shape = flatOutline(raw, font, glyph, std::hypot(turn.m11(), turn.m12()));
        if (shape.points.empty())
            return e;
        const QTransform place = turn * QTransform::fromTranslate(sub.x(), sub.y());
        // The flattened outline holds only points joined by lines: its box
        // under `place` is the box of its points, mapped once, as the affine
        // map `place` is (without QTransform::map's dispatch on every point).
        const QRect pixels = mapPoints(shape.points, place);
        if (pixels.isEmpty() || pixels.width() > kMaxImageSide || pixels.height() > kMaxImageSide)
            return e;
        if (!takeCell(pixels.size(), dpr, &e))
            return e;
        e.offset = pixels.topLeft();
        QImage& page = pages_[size_t(e.page)].image;
        uchar* const corner = page.bits() + qsizetype(e.image.y()) * page.bytesPerLine() + qsizetype(e.image.x()) * 4;
        if (!fillByPainter && fillByArea(shape, pixels, color, corner, page.bytesPerLine()))
            return e;
        // Filled on one scratch image whose painter stays open: a painter
        // on a new image makes a raster engine for it, which cost more than
        // the fill itself. Only the glyph's corner is cleared and copied out.
        QPainter& p = scratch(pixels.size());
        const qsizetype rowBytes = qsizetype(pixels.width()) * 4;
        for (int y = 0; y < pixels.height(); ++y)
            std::memset(scratch_.scanLine(y), 0, size_t(rowBytes));
        p.setTransform(place * QTransform::fromTranslate(-pixels.left(), -pixels.top()));
        p.fillPath(shape.path, color);
        for (int y = 0; y < pixels.height(); ++y)
            std::memcpy(corner + qsizetype(y) * page.bytesPerLine(), scratch_.constScanLine(y), size_t(rowBytes));
        return e;
    }

    // ---- the atlas
    //
    // The images sit in cells of shared pages, one page per cell size (the
    // image's size rounded up to eight pixels) and device pixel ratio: an
    // image of its own per glyph cost an allocation and Qt's image set-up
    // for each new glyph. The cells stand one under the other, so that an
    // image's rows follow one another in memory as they did in an image of
    // its own (cells side by side put each row in another memory page). A
    // class's first page holds 64 cells, its second 256, later ones up to
    // 1,024, so that a short text takes little room. A cell freed by the
    // cache's eviction takes the next image of its size; a page whose cells
    // are all free goes.
    static constexpr int kMaxImageSide = 4096;
    static constexpr int kMaxPageRows = 16384;
    static constexpr int kCellStep = 8;
    struct Page {
        QImage image;
        int cellClass = -1;  // -1: released
        int used = 0;
        std::vector<qint32> freeCells;
    };
    struct CellClass {
        int width, height;
        qreal dpr;
        std::vector<qint32> pagesWithRoom;
        int pages = 0;
    };

    // A cell for an image of `size` into `*e` (its page, cell and rectangle).
    bool takeCell(QSize size, qreal dpr, Entry* e)
    {
        const int w = (size.width() + kCellStep - 1) / kCellStep * kCellStep;
        const int h = (size.height() + kCellStep - 1) / kCellStep * kCellStep;
        int cls = -1;
        for (size_t c = 0; c < cellClasses_.size(); ++c) {
            const CellClass& k = cellClasses_[c];
            if (k.width == w && k.height == h && k.dpr == dpr) {
                cls = int(c);
                break;
            }
        }
        if (cls < 0) {
            cellClasses_.push_back(CellClass{w, h, dpr, {}, 0});
            cls = int(cellClasses_.size() - 1);
        }
        CellClass& k = cellClasses_[size_t(cls)];
        if (k.pagesWithRoom.empty()) {
            const int cells = std::clamp(kMaxPageRows / h, 1, 64 << (2 * std::min(k.pages, 2)));
            QImage image(w, cells * h, QImage::Format_ARGB32_Premultiplied);
            if (image.isNull())
                return false;
            image.setDevicePixelRatio(dpr);
            qint32 index;
            if (!releasedPages_.empty()) {
                index = releasedPages_.back();
                releasedPages_.pop_back();
            } else {
                pages_.emplace_back();
                index = qint32(pages_.size() - 1);
            }
            Page& page = pages_[size_t(index)];
            page.image = std::move(image);
            page.cellClass = cls;
            page.used = 0;
            page.freeCells.clear();
            for (qint32 cell = cells - 1; cell >= 0; --cell)
                page.freeCells.push_back(cell);
            k.pagesWithRoom.push_back(index);
            ++k.pages;
        }
        const qint32 index = k.pagesWithRoom.back();
        Page& page = pages_[size_t(index)];
        const qint32 cell = page.freeCells.back();
        page.freeCells.pop_back();
        ++page.used;
        if (page.freeCells.empty())
            k.pagesWithRoom.pop_back();
        e->page = index;
        e->cellIndex = cell;
        e->image = QRect(0, cell * h, size.width(), size.height());
        return true;
    }
    void releaseCell(const Entry& e)
    {
        if (e.page < 0)
            return;
        Page& page = pages_[size_t(e.page)];
        CellClass& k = cellClasses_[size_t(page.cellClass)];
        page.freeCells.push_back(e.cellIndex);
        if (page.freeCells.size() == 1)
            k.pagesWithRoom.push_back(e.page);
        if (--page.used == 0) {
            k.pagesWithRoom.erase(std::find(k.pagesWithRoom.begin(), k.pagesWithRoom.end(), e.page));
            --k.pages;
            page = Page();
            releasedPages_.push_back(e.page);
        }
    }

    // Maps `points` by `place` into `mapped_` (device pixels, y down) and
    // answers the whole pixels they cover. No pixel around: an exact-area
    // fill (this one or the painter's) puts nothing outside them, and a
    // margin was a third of a small glyph's pixels to fill and blend.
    QRect mapPoints(const std::vector<QPointF>& points, const QTransform& place)
    {
        const double a = place.m11(), b = place.m12(), c = place.m21(), d = place.m22();
        const double tx = place.dx(), ty = place.dy();
        mapped_.resize(points.size());
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (size_t k = 0; k < points.size(); ++k) {
            const QPointF& pt = points[k];
            const double mx = a * pt.x() + c * pt.y() + tx;
            const double my = b * pt.x() + d * pt.y() + ty;
            mapped_[k] = QPointF(mx, my);
            if (k == 0) {
                x0 = x1 = mx;
                y0 = y1 = my;
            } else {
                x0 = std::min(x0, mx);
                x1 = std::max(x1, mx);
                y0 = std::min(y0, my);
                y1 = std::max(y1, my);
            }
        }
        // The points lie about the glyph's own pixel: a transform that sends
        // them this far (or to no number at all) leaves nothing to draw.
        if (!(std::fabs(x0) < 1e6 && std::fabs(x1) < 1e6 && std::fabs(y0) < 1e6 && std::fabs(y1) < 1e6))
            return QRect();
        // Whole pixels from the floor of the least to the ceiling of the most.
        return QRect(QPoint(int(std::floor(x0)), int(std::floor(y0))),
                     QPoint(int(std::ceil(x1)) - 1, int(std::ceil(y1)) - 1));
    }

    // Fills `shape`, its points mapped by mapPoints() into `mapped_`, in the
    // image of `pixels` at `target` (its top-left pixel, its rows `stride`
    // bytes apart), with `color`. The flattened outline is only lines, so
    // each pixel's exact covered area is summed from what each line adds
    // along its rows (what Qt's raster engine works out per cell), without
    // a general rasteriser's sorting of cells into spans: about two thirds
    // of the instructions of FreeType's fill with the colouring after it.
    // The colour goes on as Qt's solid fill puts it on a clear ground.
    // False, with nothing made, when the outline has no area to fill.
    bool fillByArea(const Flat& shape, QRect pixels, const QColor& color, uchar* target, qsizetype stride)
    {
        if (shape.points.size() < 3 || shape.ends.empty())
            return false;
        const int w = pixels.width(), h = pixels.height();
        // Two columns past the image take what rounding puts at its edge;
        // the buffer is left cleared after each glyph.
        const int rowLength = w + 2;
        const size_t needed = size_t(rowLength) * size_t(h);
        if (area_.size() < needed)
            area_.resize(needed, 0.0f);
        float* const area = area_.data();
        const double left = pixels.left(), top = pixels.top();
        // On a 64th of a pixel, as Qt's and FreeType's rasterisers take
        // their points, so that the edges come out as theirs do; in the
        // image, so that every coordinate is at least 0 and whole parts
        // are truncations.
        const double right = w, bottom = h;
        auto at = [&](size_t k) {
            const QPointF& p = mapped_[k];
            const double x = std::clamp(p.x() - left, 0.0, right), y = std::clamp(p.y() - top, 0.0, bottom);
            return std::pair<float, float>(float(int(x * 64 + 0.5)) * (1.0f / 64), float(int(y * 64 + 0.5)) * (1.0f / 64));
        };
        size_t first = 0;
        for (const int last : shape.ends) {
            if (size_t(last) >= mapped_.size() || size_t(last) < first)
                break;
            auto [fromX, fromY] = at(last);  // the contour closes on its first point
            for (size_t k = first; k <= size_t(last); ++k) {
                const auto [toX, toY] = at(k);
                addLine(area, rowLength, h, fromX, fromY, toX, toY);
                fromX = toX;
                fromY = toY;
            }
            first = size_t(last) + 1;
        }
        const QRgb* colours = coloursOf(qPremultiply(color.rgba()));
        // A full pixel counts 256, held to 255, as those rasterisers count
        // it; odd-even folds every second full count back.
        const bool oddEven = shape.path.fillRule() == Qt::OddEvenFill;
        for (int y = 0; y < h; ++y) {
            float* row = area + size_t(y) * size_t(rowLength);
            auto* to = reinterpret_cast<QRgb*>(target + qsizetype(y) * stride);
            float sum = 0;
            if (oddEven) {
                for (int x = 0; x < w; ++x) {
                    sum += row[x];
                    row[x] = 0;
                    int covered = int(std::fabs(sum) * 256) & 511;
                    covered = covered > 256 ? 511 - covered : covered;
                    to[x] = colours[std::min(covered, 255)];
                }
            } else {
                for (int x = 0; x < w; ++x) {
                    sum += row[x];
                    row[x] = 0;
                    to[x] = colours[std::min(int(std::fabs(sum) * 256), 255)];
                }
            }
            row[w] = row[w + 1] = 0;
        }
        return true;
    }
    // Adds to `area` (rows `rowLength` apart, `h` of them) what the line
    // from (x0, y0) to (x1, y1), all at least 0, adds to the covered area
    // of each pixel of its rows, as differences along each row: the sum of
    // a row up to a pixel is its signed coverage (a contour's far side
    // takes it back).
    static void addLine(float* area, int rowLength, int h, float x0, float y0, float x1, float y1)
    {
        if (y0 == y1)
            return;
        float dir = 1;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1;
        }
        const float dxdy = (x1 - x0) / (y1 - y0);
        const int lastRow = int(y1);
        const int end = std::min(h, float(lastRow) < y1 ? lastRow + 1 : lastRow);
        float x = x0, top = y0;
        for (int row = int(y0); row < end; ++row) {
            const float next = row + 1 < end ? float(row + 1) : y1;
            const float dy = next - top;
            const float xNext = row + 1 < end ? x0 + dxdy * (next - y0) : x1;
            const float d = dy * dir;
            float* const line = area + size_t(row) * size_t(rowLength);
            const float lo = std::min(x, xNext), hi = std::max(x, xNext);
            const int first = int(lo);
            const float loFloor = float(first);
            int last = int(hi);
            if (float(last) < hi)
                ++last;
            if (last <= first + 1) {
                // Within one column: that pixel takes the part right of the
                // line's middle, the rest of the row all of it.
                const float middle = 0.5f * (x + xNext) - loFloor;
                line[first] += d - d * middle;
                line[first + 1] += d * middle;
            } else {
                // Across columns: the area right of the line grows as a
                // parabola in the first and last column, linearly between.
                const float s = 1 / (hi - lo);
                const float loPart = lo - loFloor;
                const float a0 = 0.5f * s * (1 - loPart) * (1 - loPart);
                const float hiPart = hi - float(last - 1);
                const float am = 0.5f * s * hiPart * hiPart;
                line[first] += d * a0;
                if (last == first + 2) {
                    line[first + 1] += d * (1 - a0 - am);
                } else {
                    const float a1 = s * (1.5f - loPart);
                    line[first + 1] += d * (a1 - a0);
                    for (int column = first + 2; column < last - 1; ++column)
                        line[column] += d * s;
                    const float a2 = a1 + float(last - first - 3) * s;
                    line[last - 1] += d * (1 - a2 - am);
                }
                line[last] += d * am;
            }
            x = xNext;
            top = next;
        }
    }
    // The colour at each coverage, as byteMul() gives it, kept for the last
    // colour asked for: text mostly has one.
    const QRgb* coloursOf(QRgb premultiplied)
    {
        if (!coloursMade_ || colouredFor_ != premultiplied) {
            for (uint a = 0; a < 256; ++a)
                colours_[a] = byteMul(premultiplied, a);
            colouredFor_ = premultiplied;
            coloursMade_ = true;
        }
        return colours_.data();
    }
    // Each channel of `x` times `a` / 255, rounded as Qt's raster engine
    // rounds it.
    static QRgb byteMul(QRgb x, uint a)
    {
        if (a == 0)
            return 0;
        if (a == 255)
            return x;
        quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
        t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
        t &= 0x00ff00ff00ff00ffULL;
        return QRgb(uint(t) | uint(t >> 24));
    }

    // The scratch image's painter, the image made at least `size` first.
    QPainter& scratch(QSize size)
    {
        if (!scratchPainter_ || scratch_.width() < size.width() || scratch_.height() < size.height()) {
            scratchPainter_.reset();
            const int side = std::max({256, size.width(), size.height()});
            scratch_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            scratchPainter_ = std::make_unique<QPainter>(&scratch_);
            scratchPainter_->setRenderHint(QPainter::Antialiasing, true);
        }
        return *scratchPainter_;
    }


    std::vector<Node> nodes_;
    std::vector<Slot> slots_;
    std::vector<Page> pages_;
    std::vector<qint32> releasedPages_;
    std::vector<CellClass> cellClasses_;
    qint32 newest_ = -1;
    qint32 oldest_ = -1;
    // Unique across the caches of all threads and renewed at each clearing:
    // a memo of another generation points at nothing.
    static quint64 nextGeneration()
    {
        static std::atomic<quint64> counter{0};
        return ++counter;
    }
    quint64 generation_ = nextGeneration();
    struct Outline {
        QPainterPath path;   // its curves, as FreeType gives them
        // By flattening level; mostly one.
        std::vector<std::pair<int, Flat>> flats;
        std::list<quint64>::iterator use;
    };
    std::unordered_map<quint64, Outline> glyphOutlines_;
    std::list<quint64> outlineOrder_;
    QHash<QString, int> fontIds_;
    // Where images are filled; the painter goes before its image.
    QImage scratch_;
    std::unique_ptr<QPainter> scratchPainter_;
    // The outline mapped into device pixels and the row differences of
    // the coverage (all cleared between glyphs), kept between glyphs.
    std::vector<QPointF> mapped_;
    std::vector<float> area_;
    std::array<QRgb, 256> colours_{};
    QRgb colouredFor_ = 0;
    bool coloursMade_ = false;
};

} // namespace

struct LayoutManager::Impl {
    LayoutManager* q = nullptr;
    TextStorage* storage = nullptr;
    std::vector<std::shared_ptr<TextContainer>> containers;
    bool backgroundLayout = false;
    bool screenFonts = false;
    Font fallbackFont;
    // The line of an empty text is laid out with these (typing attributes).
    Attributes emptyTextAttributes;

    // Glyphs: one slot per character of the storage.
    std::vector<GlyphSlot> glyphs_;
    std::vector<QRawFont> fonts;

    // Layout laid so far.
    std::vector<LineFragment> lines;
    std::vector<float> glyphX;
    qsizetype nextGlyph = 0;
    size_t curContainer = 0;
    float curY = 0;
    bool complete = false;
    bool hasExtra = false;
    Rect extraRect;
    Rect extraUsed;
    float extraCaretX = 0;
    size_t extraContainer = 0;

    bool inLayout = false;
    bool aborted = false;

    // The paragraph last looked up: each line of a long paragraph would
    // otherwise scan the paragraph again for its bounds. Valid while the
    // text is unchanged.
    Range paraMemo;
    bool paraMemoValid = false;
    quint64 generation = 0;

    // After an edit: the lines that followed it, in the new glyph indices,
    // with the layout state after the last of them. Layout from the edit on
    // takes them back unchanged as soon as a new line ends where one of them
    // starts, at the same place in the same container. Any other change of
    // layout or containers drops them.
    struct Tail {
        std::vector<LineFragment> lines;
        qsizetype nextGlyph = 0;
        size_t curContainer = 0;
        float curY = 0;
        bool complete = false;
        bool hasExtra = false;
        Rect extraRect;
        Rect extraUsed;
        float extraCaretX = 0;
        size_t extraContainer = 0;
        // Glyphs made again after the edit, shaped when the lines come back.
        Range shapedFrom;
    };
    std::optional<Tail> tail;

    // Temporary attributes, one character per character of the storage.
    MutableAttributedString temporary;

    qsizetype length() const { return storage ? storage->length() : 0; }

    // ---- glyph bookkeeping

    void resetAll()
    {
        paraMemoValid = false;
        ++generation;
        const qsizetype n = length();
        glyphs_.clear();
        glyphs_.resize(size_t(n));
        glyphX.assign(size_t(n), 0.0f);
        fonts.clear();
        screenFontIds.clear();
        const qsizetype t = temporary.length();
        if (t < n)
            temporary.replaceCharactersInRange(Range(t, 0), QString(n - t, QLatin1Char(' ')));
        else if (t > n)
            temporary.deleteCharactersInRange(Range(n, t - n));
        if (t == 0 && n > 0)
            temporary.setAttributes(Attributes(), Range(0, n));
        truncateLines(0);
        if (inLayout)
            aborted = true;
    }

    // The storage may have changed without telling (an edit still being
    // gathered): every query first checks that the glyphs still fit it.
    void sync()
    {
        if (qsizetype(glyphs_.size()) != length() || temporary.length() != length())
            resetAll();
    }

    // The paragraph holding character i (as GlyphGenerator::paragraphRangeAt).
    Range paragraphAt(qsizetype i)
    {
        const qsizetype n = length();
        const qsizetype at = n > 0 ? std::clamp<qsizetype>(i, 0, n - 1) : 0;
        if (paraMemoValid && (paraMemo.locationInRange(at) || (n == 0 && paraMemo.length == 0)))
            return paraMemo;
        paraMemo = GlyphGenerator::paragraphRangeAt(storage->string(), i);
        paraMemoValid = true;
        return paraMemo;
    }

    void ensureShaped(qsizetype i)
    {
        if (!storage || i < 0 || i >= qsizetype(glyphs_.size()) || glyphs_[size_t(i)].shaped)
            return;
        const Range p = paragraphAt(i);
        GlyphGenerator::shapeParagraph(*storage, p, fallbackFont, glyphs_, fonts);
        // Anything the generator could not reach still gets a style, so that
        // layout never meets a slot without one.
        for (qsizetype k = p.location; k < p.maxRange(); ++k) {
            GlyphSlot& s = glyphs_[size_t(k)];
            if (!s.style)
                s.style = GlyphGenerator::styleForAttributes(Attributes(), fallbackFont);
            s.shaped = true;
        }
    }

    bool isTail(qsizetype i)
    {
        ensureShaped(i);
        return i > 0 && i < qsizetype(glyphs_.size()) && glyphs_[size_t(i)].kind == GlyphKind::Tail;
    }

    qsizetype clusterStart(qsizetype i)
    {
        while (i > 0 && isTail(i))
            --i;
        return i;
    }

    qsizetype clusterEnd(qsizetype i)
    {
        const qsizetype n = qsizetype(glyphs_.size());
        while (i < n && isTail(i))
            ++i;
        return i;
    }

    Range widenToClusters(Range r)
    {
        const qsizetype n = qsizetype(glyphs_.size());
        qsizetype a = std::clamp<qsizetype>(r.location, 0, n);
        qsizetype b = std::clamp<qsizetype>(r.location + std::max<qsizetype>(0, r.length), a, n);
        a = clusterStart(a);
        b = clusterEnd(b);
        return Range(a, b - a);
    }

    // ---- layout bookkeeping

    void truncateLines(size_t keep)
    {
        tail.reset();
        keep = std::min(keep, lines.size());
        lines.resize(keep);
        if (keep == 0) {
            nextGlyph = 0;
            curContainer = 0;
            curY = 0;
        } else {
            const LineFragment& last = lines.back();
            nextGlyph = last.glyphs.maxRange();
            curContainer = last.container;
            curY = last.rect.maxY();
        }
        complete = false;
        hasExtra = false;
    }

    // Index of the line holding glyph g, or -1.
    qsizetype lineIndexForGlyph(qsizetype g) const
    {
        auto it = std::upper_bound(lines.begin(), lines.end(), g,
                                   [](qsizetype v, const LineFragment& l) { return v < l.glyphs.location; });
        if (it == lines.begin())
            return -1;
        --it;
        return it->glyphs.locationInRange(g) ? qsizetype(it - lines.begin()) : -1;
    }

    // Drops the layout of glyph g's line, the line before it and all after.
    void invalidateLayoutFromGlyph(qsizetype g)
    {
        // Lines waiting to be taken back may hold g.
        tail.reset();
        auto endsWithBreak = [this](const LineFragment& line) {
            const qsizetype last = line.glyphs.maxRange() - 1;
            return last >= 0 && last < qsizetype(glyphs_.size()) && glyphs_[size_t(last)].shaped &&
                   isBreak(glyphs_[size_t(last)].kind);
        };
        // A change right after the last laid line may give that line more
        // words, unless a break ends it.
        if (g > nextGlyph || (g == nextGlyph && (lines.empty() || endsWithBreak(lines.back())))) {
            if (complete || hasExtra) {
                complete = false;
                hasExtra = false;
                if (inLayout)
                    aborted = true;
            }
            return;
        }
        auto it = std::upper_bound(lines.begin(), lines.end(), g,
                                   [](qsizetype v, const LineFragment& l) { return v < l.glyphs.maxRange(); });
        size_t keep = size_t(it - lines.begin());
        // The line before may take words from the changed one, unless a break
        // ends it.
        if (keep > 0 && !endsWithBreak(lines[keep - 1]))
            --keep;
        truncateLines(keep);
        if (inLayout)
            aborted = true;
    }

    size_t containerIndex(const TextContainer* c) const
    {
        for (size_t i = 0; i < containers.size(); ++i) {
            if (containers[i].get() == c)
                return i;
        }
        return containers.size();
    }

    // ---- layout

    void layoutUntil(const std::function<bool()>& enough)
    {
        if (inLayout || !storage)
            return;
        sync();
        if (containers.empty())
            return;
        inLayout = true;
        int restarts = 0;
        while (!complete && !enough()) {
            aborted = false;
            layoutOneLine();
            if (aborted && ++restarts > kMaxLayoutRestarts)
                break;
        }
        aborted = false;
        inLayout = false;
    }

    void layoutThroughGlyph(qsizetype g)
    {
        layoutUntil([this, g] { return nextGlyph > g; });
    }

    void layoutThroughContainer(size_t c)
    {
        layoutUntil([this, c] { return curContainer > c; });
    }

    void layoutAll()
    {
        layoutUntil([] { return false; });
    }

    // Asks a container for a line; answers the zero rectangle when it has no
    // room. The container may call back into this or another manager.
    Rect askContainer(const std::shared_ptr<TextContainer>& c, Rect proposed)
    {
        Rect remaining;
        Rect r;
        if (c->isSimpleRectangularTextContainer())
            r = c->TextContainer::lineFragmentRectForProposedRect(proposed, LineSweepDirection::Right,
                                                                  LineMovementDirection::MovesDown, &remaining);
        else
            r = c->lineFragmentRectForProposedRect(proposed, LineSweepDirection::Right,
                                                   LineMovementDirection::MovesDown, &remaining);
        if (!(r.size.width > 0) || !(r.size.height >= 0.5f) || !std::isfinite(r.size.width) ||
            !std::isfinite(r.size.height) || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y))
            return ZeroRect;
        return r;
    }

    float proposedHeight(qsizetype g, bool firstLine, const ParagraphStyle& ps)
    {
        float a = 0, d = 0, l = 0;
        glyphBox(glyphs_[size_t(g)], &a, &d, &l);
        const float h = adjustedLineHeight(a + d + l, ps);
        return h + (firstLine ? ps.paragraphSpacingBefore() : 0.0f) + ps.lineSpacing();
    }

    LineSet typeset(qsizetype g, Range para, bool firstLine, const ParagraphStyle& ps, Rect rect, float padding)
    {
        LineSet set;
        const qsizetype pe = para.maxRange();
        const float headIndent = firstLine ? ps.firstLineHeadIndent() : ps.headIndent();
        const float left = padding + std::max(0.0f, headIndent);
        float right = rect.width() - padding;
        if (ps.tailIndent() > 0)
            right = std::min(right, ps.tailIndent());
        else
            right += ps.tailIndent();
        const float available = std::max(0.0f, right - left);
        const bool charWrap = ps.lineBreakMode() == LineBreakByCharWrapping;

        std::vector<float> xs;
        xs.reserve(size_t(std::min<qsizetype>(pe - g, 512)));
        float x = 0;
        qsizetype lastBreak = -1;
        qsizetype i = g;
        qsizetype end = pe;
        bool endedByLineBreak = false;
        while (i < pe) {
            const GlyphSlot& s = glyphs_[size_t(i)];
            if (s.kind == GlyphKind::ParagraphBreak) {
                // The separator (both units of CR LF) ends the line.
                while (i < pe) {
                    xs.push_back(x);
                    ++i;
                }
                end = pe;
                break;
            }
            if (s.kind == GlyphKind::LineBreak) {
                xs.push_back(x);
                ++i;
                end = i;
                endedByLineBreak = true;
                break;
            }
            const float adv = s.kind == GlyphKind::Tab ? tabAdvance(left + x, ps) - 0.0f : s.advance;
            const bool canOverflow = !s.space && s.kind != GlyphKind::Tail && s.kind != GlyphKind::Null;
            if (canOverflow && i > g && x + adv > available + 0.001f) {
                end = (!charWrap && lastBreak > g) ? lastBreak : i;
                break;
            }
            xs.push_back(x);
            x += adv;
            ++i;
            end = i;
            if (i < pe && glyphs_[size_t(i)].breakBefore)
                lastBreak = i;
        }
        if (end <= g)
            end = std::min(pe, clusterEnd(g + 1));
        xs.resize(size_t(end - g), x);

        // The visible text, without the white space and breaks at its end.
        qsizetype lastVisible = end - 1;
        while (lastVisible >= g) {
            const GlyphSlot& s = glyphs_[size_t(lastVisible)];
            if (!(s.space || isInvisible(s.kind)))
                break;
            --lastVisible;
        }
        float textWidth = 0;
        if (lastVisible >= g) {
            const GlyphSlot& s = glyphs_[size_t(lastVisible)];
            const float adv = s.kind == GlyphKind::Tab ? (lastVisible + 1 < end ? xs[size_t(lastVisible + 1 - g)] - xs[size_t(lastVisible - g)] : 0.0f)
                                                       : s.advance;
            textWidth = xs[size_t(lastVisible - g)] + adv;
        }

        // Line height from everything on the line.
        float maxA = 0, maxD = 0, maxL = 0;
        bool any = false;
        for (qsizetype k = g; k < end; ++k) {
            const GlyphSlot& s = glyphs_[size_t(k)];
            if (s.kind == GlyphKind::Tail)
                continue;
            float a = 0, d = 0, l = 0;
            glyphBox(s, &a, &d, &l);
            maxA = any ? std::max(maxA, a) : a;
            maxD = any ? std::max(maxD, d) : d;
            maxL = any ? std::max(maxL, l) : l;
            any = true;
        }
        maxA = std::max(0.0f, maxA);
        maxD = std::max(0.0f, maxD);
        const float natural = maxA + maxD + maxL;
        const float lh = adjustedLineHeight(natural, ps);
        const bool lastLine = end >= pe;

        // Alignment within the room of the line.
        TextAlignment align = ps.alignment();
        if (align == NaturalTextAlignment)
            align = ps.baseWritingDirection() == WritingDirectionRightToLeft ? RightTextAlignment : LeftTextAlignment;
        const float slack = available - textWidth;
        float offset = 0;
        if (align == RightTextAlignment)
            offset = std::max(0.0f, slack);
        else if (align == CenterTextAlignment)
            offset = std::max(0.0f, slack / 2);
        std::vector<float> extra(xs.size(), 0.0f);
        if (align == JustifiedTextAlignment && !lastLine && !endedByLineBreak && slack > 0 && lastVisible > g) {
            int spaces = 0;
            for (qsizetype k = g; k < lastVisible; ++k)
                spaces += glyphs_[size_t(k)].space ? 1 : 0;
            if (spaces > 0) {
                const float each = slack / float(spaces);
                float add = 0;
                for (qsizetype k = g; k < end; ++k) {
                    extra[size_t(k - g)] = add;
                    if (k < lastVisible && glyphs_[size_t(k)].space)
                        add += each;
                }
                textWidth = available;
            }
        }
        set.x.resize(xs.size());
        for (size_t k = 0; k < xs.size(); ++k)
            set.x[k] = left + offset + xs[k] + extra[k];
        set.end = end;
        set.textLeft = left + offset;
        set.textRight = left + offset + textWidth;
        set.lineHeight = lh;
        set.spacingBefore = firstLine ? ps.paragraphSpacingBefore() : 0.0f;
        set.baseline = set.spacingBefore + std::max(0.0f, lh - maxD - maxL);
        set.totalHeight = set.spacingBefore + lh + ps.lineSpacing() + (lastLine ? ps.paragraphSpacing() : 0.0f);
        return set;
    }

    void layoutOneLine()
    {
        const qsizetype n = qsizetype(glyphs_.size());
        if (nextGlyph >= n) {
            layoutExtraLine();
            complete = true;
            return;
        }
        if (curContainer >= containers.size()) {
            complete = true;   // the rest fits in no container
            return;
        }
        const std::shared_ptr<TextContainer> container = containers[curContainer];
        const qsizetype g = nextGlyph;
        ensureShaped(g);
        const Range para = paragraphAt(g);
        ensureShaped(para.location);
        const ParagraphStyle ps = glyphs_[size_t(para.location)].style->paragraph;
        const bool firstLine = g == para.location;
        const float padding = container->lineFragmentPadding();

        Rect proposed(0, curY, container->containerSize().width, proposedHeight(g, firstLine, ps));
        for (int attempt = 0;; ++attempt) {
            const Rect rect = askContainer(container, proposed);
            if (aborted)
                return;
            if (rect == ZeroRect) {
                ++curContainer;
                curY = 0;
                return;
            }
            LineSet set = typeset(g, para, firstLine, ps, rect, padding);
            if (set.totalHeight > rect.height() + kHeightTolerance && attempt < kMaxLineReasks) {
                proposed.size.height = set.totalHeight;
                continue;
            }
            commit(rect, set);
            return;
        }
    }

    void commit(Rect rect, const LineSet& set)
    {
        LineFragment line;
        line.container = curContainer;
        line.glyphs = Range(nextGlyph, set.end - nextGlyph);
        line.rect = rect;
        const float usedLeft = std::max(0.0f, set.textLeft - containers[curContainer]->lineFragmentPadding());
        const float usedRight = std::min(rect.width(), set.textRight + containers[curContainer]->lineFragmentPadding());
        line.used = Rect(rect.minX() + usedLeft, rect.minY() + set.spacingBefore, std::max(0.0f, usedRight - usedLeft),
                         set.lineHeight);
        line.baseline = set.baseline;
        for (size_t k = 0; k < set.x.size(); ++k)
            glyphX[size_t(nextGlyph) + k] = set.x[k];
        lines.push_back(line);
        nextGlyph = set.end;
        curY = rect.maxY();
        if (tail)
            rejoinTail();
    }

    // Takes back the lines after an edit once layout reaches one of them
    // where it stood before: from there on the same glyphs meet the same
    // container at the same place, so they would be laid as they were.
    void rejoinTail()
    {
        std::vector<LineFragment>& old = tail->lines;
        size_t skip = 0;
        while (skip < old.size() && old[skip].glyphs.location < nextGlyph)
            ++skip;
        if (skip == old.size()) {
            tail.reset();
            return;
        }
        const LineFragment& first = old[skip];
        if (first.glyphs.location != nextGlyph || first.container != curContainer || first.rect.minY() != curY) {
            if (skip > 0)
                old.erase(old.begin(), old.begin() + std::ptrdiff_t(skip));
            return;
        }
        for (qsizetype k = tail->shapedFrom.location; k < tail->shapedFrom.maxRange();) {
            ensureShaped(k);
            k = std::max(k + 1, paragraphAt(k).maxRange());
        }
        lines.insert(lines.end(), old.begin() + std::ptrdiff_t(skip), old.end());
        nextGlyph = tail->nextGlyph;
        curContainer = tail->curContainer;
        curY = tail->curY;
        complete = tail->complete;
        hasExtra = tail->hasExtra;
        extraRect = tail->extraRect;
        extraUsed = tail->extraUsed;
        extraCaretX = tail->extraCaretX;
        extraContainer = tail->extraContainer;
        tail.reset();
    }

    // The line after a final paragraph break (or of an empty text).
    void layoutExtraLine()
    {
        hasExtra = false;
        const qsizetype n = qsizetype(glyphs_.size());
        if (n > 0) {
            const GlyphSlot& last = glyphs_[size_t(n - 1)];
            if (last.kind != GlyphKind::ParagraphBreak)
                return;
        }
        std::shared_ptr<const GlyphStyle> style;
        if (n > 0)
            style = glyphs_[size_t(n - 1)].style;
        if (!style)
            style = GlyphGenerator::styleForAttributes(emptyTextAttributes, fallbackFont);
        const ParagraphStyle& ps = style->paragraph;
        const float lh = adjustedLineHeight(style->ascent + style->descent + style->leading, ps);
        const float height = ps.paragraphSpacingBefore() + lh + ps.lineSpacing();
        while (curContainer < containers.size()) {
            const std::shared_ptr<TextContainer> container = containers[curContainer];
            const Rect rect =
                askContainer(container, Rect(0, curY, container->containerSize().width, height));
            if (aborted)
                return;
            if (rect == ZeroRect) {
                ++curContainer;
                curY = 0;
                continue;
            }
            const float padding = container->lineFragmentPadding();
            const float left = padding + std::max(0.0f, ps.firstLineHeadIndent());
            hasExtra = true;
            extraRect = rect;
            extraContainer = curContainer;
            extraCaretX = left;
            extraUsed = Rect(rect.minX(), rect.minY() + ps.paragraphSpacingBefore(), left + padding, lh);
            return;
        }
    }

    // ---- geometry helpers

    float advanceOf(qsizetype i) const
    {
        const size_t k = size_t(i);
        const GlyphSlot& s = glyphs_[k];
        if (s.kind == GlyphKind::Tab) {
            // The width a tab was given: up to the next glyph of its line.
            const qsizetype li = lineIndexForGlyph(i);
            if (li >= 0 && lines[size_t(li)].glyphs.locationInRange(i + 1))
                return std::max(0.0f, glyphX[k + 1] - glyphX[k]);
            return 0;
        }
        if (isInvisible(s.kind))
            return 0;
        return s.advance;
    }

    Point locationOf(qsizetype i) const
    {
        const qsizetype li = lineIndexForGlyph(i);
        if (li < 0)
            return ZeroPoint;
        return locationIn(lines[size_t(li)], i);
    }
    // Glyph i's location and its rectangle, i lying in `line`.
    Point locationIn(const LineFragment& line, qsizetype i) const
    {
        const float shift = glyphs_[size_t(i)].style ? glyphs_[size_t(i)].style->shift : 0.0f;
        return Point(glyphX[size_t(i)], line.baseline - shift);
    }
    Rect rectIn(const LineFragment& line, qsizetype i) const
    {
        const float x0 = glyphX[size_t(i)];
        const float x1 = x0 + advanceOf(i);
        return Rect(line.rect.minX() + x0, line.rect.minY(), std::max(0.0f, x1 - x0), line.rect.height());
    }

    // The caret's rectangle before glyph g (g may be the glyph count).
    std::optional<Rect> caretRect(qsizetype g, size_t container)
    {
        const qsizetype n = qsizetype(glyphs_.size());
        if (g < n) {
            layoutThroughGlyph(g);
            const qsizetype li = lineIndexForGlyph(g);
            if (li < 0)
                return std::nullopt;
            const LineFragment& line = lines[size_t(li)];
            if (line.container != container)
                return std::nullopt;
            return Rect(line.rect.minX() + glyphX[size_t(g)], line.rect.minY(), 0, line.rect.height());
        }
        layoutAll();
        if (hasExtra) {
            if (extraContainer != container)
                return std::nullopt;
            return Rect(extraRect.minX() + extraCaretX, extraRect.minY(), 0, extraRect.height());
        }
        if (n == 0 || nextGlyph < n || lines.empty())
            return std::nullopt;
        const LineFragment& line = lines.back();
        if (line.container != container)
            return std::nullopt;
        return Rect(line.rect.minX() + glyphX[size_t(n - 1)] + advanceOf(n - 1), line.rect.minY(), 0,
                    line.rect.height());
    }

    // ---- temporary attributes

    std::optional<Color> temporaryColor(qsizetype i, const QString& name) const
    {
        if (i < 0 || i >= temporary.length())
            return std::nullopt;
        return colourIn(temporary.attributeAtIndex(name, i));
    }
    static std::optional<Color> colourIn(const QVariant& v)
    {
        if (!v.isValid() || v.metaType() != QMetaType::fromType<Color>())
            return std::nullopt;
        return v.value<Color>();
    }

    Color foregroundOf(qsizetype i) const
    {
        if (auto c = temporaryColor(i, ForegroundColorAttributeName))
            return *c;
        return styleForegroundOf(i);
    }
    Color styleForegroundOf(qsizetype i) const
    {
        const GlyphSlot& s = glyphs_[size_t(i)];
        if (s.style && s.style->foreground)
            return *s.style->foreground;
        return Color::blackColor();
    }
    // foregroundOf for a pass that draws glyph after glyph: the temporary
    // colour is looked up once for each run of the same value (a look-up by
    // name for every glyph was a tenth of a circle's repaint). The pass
    // starts with forgetRunColour(); nothing changes attributes during it.
    Color foregroundInPass(qsizetype i)
    {
        if (!(i >= passColourRun.location && i < passColourRun.maxRange())) {
            passColourRun = Range(i, 1);
            passColour.reset();
            if (i >= 0 && i < temporary.length()) {
                Range run;
                passColour = colourIn(temporary.attributeAtIndex(ForegroundColorAttributeName, i, &run,
                                                                 Range(i, temporary.length() - i)));
                if (run.length > 0)
                    passColourRun = run;
            }
        }
        return passColour ? *passColour : styleForegroundOf(i);
    }
    void forgetRunColour() { passColourRun = Range(0, 0); }
    Range passColourRun{0, 0};
    std::optional<Color> passColour;

    std::optional<Color> backgroundOf(qsizetype i) const
    {
        if (auto c = temporaryColor(i, BackgroundColorAttributeName))
            return c;
        const GlyphSlot& s = glyphs_[size_t(i)];
        if (s.style && s.style->background)
            return s.style->background;
        return std::nullopt;
    }

    // ---- drawing

    // Reused for every cluster drawn from outlines.
    QGlyphRun scratchRun;
    QList<quint32> scratchIndexes;
    QList<QPointF> scratchPositions;
    // The rotated-glyph cache's id of each entry of `fonts`.
    std::vector<int> screenFontIds;
    // Each glyph's last image from that cache (a hint: the key decides).
    std::vector<RotatedGlyphCache::Memo> screenMemos;
    // The last colour drawn from the cache, converted once per colour run.
    std::optional<Color> lastScreenColour;
    QColor lastScreenQColor;

    int screenFontId(quint16 font)
    {
        if (screenFontIds.size() != fonts.size())
            screenFontIds.assign(fonts.size(), -1);
        int& id = screenFontIds[font];
        if (id < 0)
            id = RotatedGlyphCache::shared().fontId(fonts[font]);
        return id;
    }

    static bool isTurned(const QTransform& t)
    {
        return std::fabs(t.m12()) > 1e-6 || std::fabs(t.m21()) > 1e-6;
    }

    void drawSlot(GraphicsContext* ctx, qsizetype i, Point p)
    {
        const GlyphSlot& slot = glyphs_[size_t(i)];
        if (!slot.style)
            return;
        QPainter* painter = ctx->painter();
        if (slot.kind == GlyphKind::Attachment) {
            const TextAttachmentPtr& a = slot.style->attachment;
            if (!a || !a->image() || !a->image()->isValid())
                return;
            const Size cell = a->cellSize();
            const Point off = a->cellBaselineOffset();
            // Upright for a y-down space: the picture's top row at the top.
            const QRectF target(p.x + off.x, p.y - off.y - cell.height, cell.width, cell.height);
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter->drawImage(target, a->image()->bitmap());
            painter->restore();
            return;
        }
        if (slot.kind != GlyphKind::Normal || slot.glyphs.empty())
            return;
        const GlyphStyle& st = *slot.style;
        const Color fill = foregroundOf(i);
        const float sw = st.strokeWidth;
        const bool doFill = !(sw > 0);
        const bool doStroke = sw != 0;
        Color strokeColor = fill;
        if (st.strokeColor && !temporaryColor(i, ForegroundColorAttributeName))
            strokeColor = *st.strokeColor;
        const float strokeWidth = std::fabs(sw) * float(st.font.pointSize()) / 100.0f;

        const bool screen = ctx->isDrawingToScreen();
        auto draw = [&](QPainter& pp, QPointF at) {
            // One run per font of the cluster.
            for (size_t k = 0; k < slot.glyphs.size();) {
                const quint16 font = slot.glyphs[k].font;
                size_t j = k;
                while (j < slot.glyphs.size() && slot.glyphs[j].font == font)
                    ++j;
                const size_t from = k;
                k = j;
                if (font >= fonts.size())
                    continue;
                const QRawFont& raw = fonts[font];
                // Turned glyphs on screen come from the cache of rasterised
                // glyphs. Not in a flipped space (a text view edited in place
                // on the canvas): there the cached images did not reach the
                // screen, and every turned glyph of the editor vanished.
                if (doFill && !doStroke && screen && !ctx->isFlipped() && isTurned(pp.combinedTransform()) &&
                    RotatedGlyphCache::shared().draw(pp, raw, screenFontId(font), slot.glyphs, from, j, at,
                                                     qcolor(fill)))
                    continue;
                QList<quint32>& indexes = scratchIndexes;
                QList<QPointF>& positions = scratchPositions;
                indexes.clear();
                positions.clear();
                for (size_t m = from; m < j; ++m) {
                    indexes.push_back(slot.glyphs[m].index);
                    positions.push_back(QPointF(slot.glyphs[m].dx, slot.glyphs[m].dy));
                }
                if (doFill) {
                    QGlyphRun& run = scratchRun;
                    run.setRawFont(raw);
                    run.setGlyphIndexes(indexes);
                    run.setPositions(positions);
                    const QColor c = qcolor(fill);
                    if (pp.pen().style() != Qt::SolidLine || pp.pen().color() != c)
                        pp.setPen(c);
                    pp.drawGlyphRun(at, run);
                }
                if (doStroke && strokeWidth > 0) {
                    QPainterPath outline;
                    for (qsizetype m = 0; m < indexes.size(); ++m)
                        outline.addPath(unhintedGlyphPath(raw, indexes[m]).translated(positions[m] + at));
                    QPen pen(qcolor(strokeColor));
                    pen.setWidthF(strokeWidth);
                    pen.setJoinStyle(Qt::MiterJoin);
                    pp.strokePath(outline, pen);
                }
            }
        };
        if (ctx->isFlipped()) {
            painter->save();
            draw(*painter, QPointF(p.x, p.y));
            painter->restore();
        } else if (doFill && !doStroke && screen && !painter->viewTransformEnabled()) {
            // Upright text on screen: turned glyphs come from the cache under
            // the upright transform worked out here, without saving and
            // restoring the painter's state for each glyph.
            const QTransform upright = QTransform(1, 0, 0, -1, p.x, p.y) * painter->worldTransform();
            bool cached = isTurned(upright);
            for (const ShapedGlyph& g : slot.glyphs)
                cached = cached && (g.font >= fonts.size() || RotatedGlyphCache::accepts(*painter, upright, fonts[g.font]));
            for (size_t k = 0; cached && k < slot.glyphs.size();) {
                const quint16 font = slot.glyphs[k].font;
                size_t j = k;
                while (j < slot.glyphs.size() && slot.glyphs[j].font == font)
                    ++j;
                if (font < fonts.size())
                    RotatedGlyphCache::shared().draw(*painter, upright, fonts[font], screenFontId(font), slot.glyphs,
                                                     k, j, QPointF(0, 0), qcolor(fill));
                k = j;
            }
            if (!cached)
                ctx->withUprightText(p, [&](QPainter& pp) { draw(pp, QPointF(0, 0)); });
        } else {
            ctx->withUprightText(p, [&](QPainter& pp) { draw(pp, QPointF(0, 0)); });
        }
    }

    // Draws glyph i at p (user space under `world`, the painter's transform
    // for that space, which is not set) from the turned-glyph cache, with the
    // painter's world transform at the identity. Answers false, having drawn
    // nothing, whenever drawSlot would not take the cache for the glyph or
    // the glyph has lines across it; true also when there is nothing to draw.
    // `dpr` is the device's pixel ratio, 0 when the painter does not draw to
    // the screen or has a view transform (no glyph comes from the cache then).
    bool drawSlotFromCache(GraphicsContext* ctx, QPainter& painter, qsizetype i, Point p, const QTransform& world,
                           qreal dpr)
    {
        const GlyphSlot& slot = glyphs_[size_t(i)];
        if (!slot.style)
            return true;
        if (slot.kind == GlyphKind::Attachment)
            return false;
        if (slot.kind != GlyphKind::Normal || slot.glyphs.empty())
            return true;
        const GlyphStyle& st = *slot.style;
        if (st.underline != 0 || st.strikethrough != 0)
            return false;
        const float sw = st.strokeWidth;
        if (sw != 0 || !(dpr > 0))
            return false;
        // Glyph space is y-down: as it is under a flipped context (a text
        // view edited in place), flipped under the others.
        const QTransform upright = affineProduct(ctx->isFlipped() ? QTransform(1, 0, 0, 1, p.x, p.y)
                                                                  : QTransform(1, 0, 0, -1, p.x, p.y),
                                                 world);
        if (!isTurned(upright))
            return false;
        const std::optional<RotatedGlyphCache::Turn> turn = RotatedGlyphCache::turnOf(upright, dpr);
        if (!turn)
            return false;
        for (const ShapedGlyph& g : slot.glyphs)
            if (g.font < fonts.size() && !RotatedGlyphCache::accepts(*turn, fonts[g.font]))
                return false;
        const Color colour = foregroundInPass(i);
        if (!lastScreenColour || !(*lastScreenColour == colour)) {
            lastScreenColour = colour;
            lastScreenQColor = qcolor(colour);
        }
        const QColor& fill = lastScreenQColor;
        if (screenMemos.size() != glyphs_.size())
            screenMemos.assign(glyphs_.size(), RotatedGlyphCache::Memo());
        for (size_t k = 0; k < slot.glyphs.size();) {
            const quint16 font = slot.glyphs[k].font;
            size_t j = k;
            while (j < slot.glyphs.size() && slot.glyphs[j].font == font)
                ++j;
            if (font < fonts.size())
                RotatedGlyphCache::shared().drawUntransformed(painter, upright, *turn, fonts[font], screenFontId(font),
                                                              slot.glyphs, k, j, fill, &screenMemos[size_t(i)]);
            k = j;
        }
        return true;
    }

    // Glyph ranges of one line that share an underline (or strikethrough) style.
    template <class Key>
    void forEachRun(Range r, Key key, const std::function<void(Range, int)>& fn)
    {
        qsizetype k = r.location;
        while (k < r.maxRange()) {
            const int value = key(k);
            qsizetype j = k + 1;
            while (j < r.maxRange() && key(j) == value)
                ++j;
            if (value != 0)
                fn(Range(k, j - k), value);
            k = j;
        }
    }
};

// ---- construction

LayoutManager::LayoutManager() : d_(std::make_unique<Impl>())
{
    d_->q = this;
    d_->fallbackFont = defaultFont();
}

LayoutManager::~LayoutManager()
{
    if (d_->storage)
        d_->storage->removeLayoutManager(this);
    for (const auto& c : d_->containers) {
        if (c && c->layoutManager() == this)
            c->setLayoutManager(nullptr);
    }
}

void LayoutManager::setEmptyTextAttributes(const Attributes& attributes)
{
    d_->emptyTextAttributes = attributes;
    d_->sync();
    // Only the line after the last glyph can change.
    d_->invalidateLayoutFromGlyph(qsizetype(d_->glyphs_.size()));
}

Font LayoutManager::defaultFont()
{
    return Font::fontWithName(kDefaultFontName, kDefaultFontSize);
}

void LayoutManager::clearTurnedGlyphCacheForTesting()
{
    RotatedGlyphCache::shared().clearAll();
}

void LayoutManager::setTurnedGlyphsFilledByPainterForTesting(bool painter)
{
    RotatedGlyphCache::shared().fillByPainter = painter;
}

size_t LayoutManager::turnedGlyphImageCountForTesting()
{
    return RotatedGlyphCache::shared().size();
}
size_t LayoutManager::turnedGlyphPageCountForTesting()
{
    return RotatedGlyphCache::shared().pageCount();
}

// ---- storage

TextStorage* LayoutManager::textStorage() const
{
    return d_->storage;
}

void LayoutManager::setTextStorage(TextStorage* storage)
{
    if (storage == d_->storage)
        return;
    TextStorage* old = d_->storage;
    d_->storage = nullptr;
    if (old)
        old->removeLayoutManager(this);
    d_->storage = storage;
    if (storage && !storage->layoutManagers().contains(this))
        storage->addLayoutManager(this);
    d_->temporary = MutableAttributedString();
    d_->resetAll();
}

void LayoutManager::replaceTextStorage(TextStorage* storage)
{
    TextStorage* old = d_->storage;
    if (!old) {
        setTextStorage(storage);
        return;
    }
    if (old == storage)
        return;
    std::vector<LayoutManager*> managers;
    for (TextStorageObserver* o : old->layoutManagers()) {
        if (auto* lm = dynamic_cast<LayoutManager*>(o))
            managers.push_back(lm);
    }
    for (LayoutManager* lm : managers)
        lm->setTextStorage(storage);
}

void LayoutManager::textStorageWillBeDestroyed(TextStorage* storage)
{
    if (storage != d_->storage)
        return;
    d_->storage = nullptr;
    d_->temporary = MutableAttributedString();
    d_->resetAll();
}

// ---- containers

const std::vector<std::shared_ptr<TextContainer>>& LayoutManager::textContainers() const
{
    return d_->containers;
}

void LayoutManager::addTextContainer(std::shared_ptr<TextContainer> container)
{
    insertTextContainer(std::move(container), d_->containers.size());
}

void LayoutManager::insertTextContainer(std::shared_ptr<TextContainer> container, size_t index)
{
    if (!container)
        return;
    if (LayoutManager* other = container->layoutManager(); other && other != this) {
        const auto& list = other->textContainers();
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == container) {
                other->removeTextContainerAtIndex(i);
                break;
            }
        }
    }
    if (d_->containerIndex(container.get()) < d_->containers.size())
        return;
    index = std::min(index, d_->containers.size());
    d_->containers.insert(d_->containers.begin() + std::ptrdiff_t(index), container);
    container->setLayoutManager(this);
    // The new container and all after it are laid out afresh.
    auto it = std::find_if(d_->lines.begin(), d_->lines.end(),
                           [index](const LineFragment& l) { return l.container >= index; });
    d_->truncateLines(size_t(it - d_->lines.begin()));
    if (d_->inLayout)
        d_->aborted = true;
}

void LayoutManager::removeTextContainerAtIndex(size_t index)
{
    if (index >= d_->containers.size())
        return;
    std::shared_ptr<TextContainer> container = d_->containers[index];
    d_->containers.erase(d_->containers.begin() + std::ptrdiff_t(index));
    if (container && container->layoutManager() == this)
        container->setLayoutManager(nullptr);
    auto it = std::find_if(d_->lines.begin(), d_->lines.end(),
                           [index](const LineFragment& l) { return l.container >= index; });
    d_->truncateLines(size_t(it - d_->lines.begin()));
    if (d_->inLayout)
        d_->aborted = true;
}

void LayoutManager::textContainerChangedGeometry(TextContainer* container)
{
    d_->tail.reset();
    const size_t index = d_->containerIndex(container);
    if (index >= d_->containers.size())
        return;
    auto it = std::find_if(d_->lines.begin(), d_->lines.end(),
                           [index](const LineFragment& l) { return l.container >= index; });
    const size_t keep = size_t(it - d_->lines.begin());
    const bool hasLinesFromHere = keep < d_->lines.size();
    if (d_->inLayout && index == d_->curContainer && !hasLinesFromHere) {
        // The container changed while it is asked for its first line: that
        // line already sees the new geometry, nothing laid is lost.
        return;
    }
    if (!hasLinesFromHere && index > d_->curContainer && !d_->complete)
        return;   // not laid out yet
    d_->truncateLines(keep);
    if (d_->inLayout)
        d_->aborted = true;
}

bool LayoutManager::backgroundLayoutEnabled() const { return d_->backgroundLayout; }
void LayoutManager::setBackgroundLayoutEnabled(bool on) { d_->backgroundLayout = on; }
bool LayoutManager::usesScreenFonts() const { return d_->screenFonts; }
void LayoutManager::setUsesScreenFonts(bool on) { d_->screenFonts = on; }

// ---- changes

void LayoutManager::textStorageEdited(TextStorage* storage, unsigned editedMask, Range newCharRange,
                                      qsizetype changeInLength, Range invalidatedCharRange)
{
    if (storage != d_->storage)
        return;
    const qsizetype delta = (editedMask & TextStorage::TextStorageEditedCharacters) ? changeInLength : 0;
    // The layout goes from the edited line on (invalidateGlyphsForCharacterRange
    // drops it). The lines of the paragraph before that line stay: a line is
    // set from its own glyphs and the style of its paragraph's first
    // character, and an edit that reaches that character starts at the
    // paragraph's first line.
    (void)invalidatedCharRange;
    invalidateGlyphsForCharacterRange(newCharRange, delta);
}

void LayoutManager::invalidateGlyphsForCharacterRange(Range range, qsizetype delta, Range* actual)
{
    Impl& d = *d_;
    const qsizetype n = d.length();
    const qsizetype total = qsizetype(d.glyphs_.size());
    const qsizetype oldLength = range.length - delta;
    const bool consistent = d.storage && range.location >= 0 && range.length >= 0 && oldLength >= 0 &&
                            range.location + oldLength <= total && range.maxRange() <= n &&
                            total - oldLength + range.length == n && d.temporary.length() == total;
    if (!consistent) {
        d.resetAll();
        if (actual)
            *actual = Range(0, n);
        return;
    }
    // The lines wholly after the change, kept to be taken back once layout
    // from the change meets them again (see rejoinTail). Not when a
    // paragraph or line break goes: the lines after it would belong to
    // another paragraph.
    std::optional<Impl::Tail> kept;
    if (!d.inLayout && d.nextGlyph > range.location + oldLength) {
        bool breakGoes = false;
        for (qsizetype k = range.location; k < range.location + oldLength && !breakGoes; ++k)
            breakGoes = !d.glyphs_[size_t(k)].shaped || isBreak(d.glyphs_[size_t(k)].kind);
        auto after = std::lower_bound(d.lines.begin(), d.lines.end(), range.location + oldLength + 1,
                                      [](const LineFragment& l, qsizetype v) { return l.glyphs.location < v; });
        if (!breakGoes && after != d.lines.end()) {
            Impl::Tail t;
            const qsizetype shift = range.length - oldLength;
            t.lines.assign(after, d.lines.end());
            for (LineFragment& l : t.lines)
                l.glyphs.location += shift;
            t.nextGlyph = d.nextGlyph + shift;
            t.curContainer = d.curContainer;
            t.curY = d.curY;
            t.complete = d.complete;
            t.hasExtra = d.hasExtra;
            t.extraRect = d.extraRect;
            t.extraUsed = d.extraUsed;
            t.extraCaretX = d.extraCaretX;
            t.extraContainer = d.extraContainer;
            kept = std::move(t);
        }
    }
    // Layout from the change on goes first, while line indices are the old ones.
    d.invalidateLayoutFromGlyph(range.location);
    d.paraMemoValid = false;
    ++d.generation;
    if (delta != 0 || oldLength != range.length) {
        const auto at = d.glyphs_.begin() + std::ptrdiff_t(range.location);
        d.glyphs_.erase(at, at + std::ptrdiff_t(oldLength));
        d.glyphs_.insert(d.glyphs_.begin() + std::ptrdiff_t(range.location), size_t(range.length), GlyphSlot());
        const auto xt = d.glyphX.begin() + std::ptrdiff_t(range.location);
        d.glyphX.erase(xt, xt + std::ptrdiff_t(oldLength));
        d.glyphX.insert(d.glyphX.begin() + std::ptrdiff_t(range.location), size_t(range.length), 0.0f);
        d.temporary.replaceCharactersInRange(Range(range.location, oldLength),
                                             QString(range.length, QLatin1Char(' ')));
        if (range.length > 0)
            d.temporary.setAttributes(Attributes(), range);
    }
    // Whole paragraphs around the change are generated again, and the one
    // after it, which a new or removed break may have split or joined.
    Range mark(range.location, range.length);
    if (n > 0) {
        const QString& s = d.storage->string();
        const Range first = GlyphGenerator::paragraphRangeAt(s, std::min(range.location, n - 1));
        const qsizetype lastIndex = std::min(n - 1, range.maxRange());
        const Range last = GlyphGenerator::paragraphRangeAt(s, lastIndex);
        mark = Range(first.location, std::max(first.maxRange(), last.maxRange()) - first.location);
        // The glyphs outside the change and not next to it may be kept by
        // their runs; those of the change and its neighbours are made anew.
        for (qsizetype k = mark.location; k < mark.maxRange(); ++k) {
            GlyphSlot& slot = d.glyphs_[size_t(k)];
            slot.reusable = (slot.shaped || slot.reusable) && (k < range.location - 1 || k > range.maxRange());
            slot.shaped = false;
        }
    }
    if (kept) {
        // A new break ends the paragraph early: the lines after it would be
        // first lines of another paragraph.
        const QString& s = d.storage->string();
        bool breakComes = false;
        for (qsizetype k = range.location; k < range.maxRange() && !breakComes; ++k) {
            const char16_t u = s.at(k).unicode();
            breakComes = GlyphGenerator::isParagraphSeparator(s.at(k)) || u == 0x2028;
        }
        // An edit at a paragraph's start may change that paragraph's style.
        const bool atParagraphStart = range.location == mark.location;
        if (!breakComes && !atParagraphStart) {
            kept->shapedFrom = mark;
            d.tail = std::move(kept);
        }
    }
    if (actual)
        *actual = mark;
}

void LayoutManager::invalidateLayoutForCharacterRange(Range range, Range* actual)
{
    Impl& d = *d_;
    d.sync();
    const qsizetype n = qsizetype(d.glyphs_.size());
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, n);
    d.invalidateLayoutFromGlyph(from);
    if (actual)
        *actual = Range(d.nextGlyph, n - d.nextGlyph);
}

// ---- glyphs and characters

quint64 LayoutManager::glyphGeneration() const
{
    return d_->generation;
}

qsizetype LayoutManager::numberOfGlyphs() const
{
    return d_->length();
}

bool LayoutManager::isValidGlyphIndex(qsizetype i) const
{
    return i >= 0 && i < numberOfGlyphs();
}

Glyph LayoutManager::glyphAtIndex(qsizetype i)
{
    d_->sync();
    if (!isValidGlyphIndex(i))
        return NullGlyph;
    d_->ensureShaped(i);
    const GlyphSlot& s = d_->glyphs_[size_t(i)];
    switch (s.kind) {
    case GlyphKind::Normal:
        return s.glyphs.empty() ? NullGlyph : s.glyphs.front().index;
    case GlyphKind::Tail:
    case GlyphKind::Null:
        return NullGlyph;
    default:
        return ControlGlyph;
    }
}

Range LayoutManager::glyphRangeForCharacterRange(Range charRange, Range* actualCharRange)
{
    d_->sync();
    const Range r = d_->widenToClusters(charRange);
    if (actualCharRange)
        *actualCharRange = r;
    return r;
}

Range LayoutManager::characterRangeForGlyphRange(Range glyphRange, Range* actualGlyphRange)
{
    d_->sync();
    const Range r = d_->widenToClusters(glyphRange);
    if (actualGlyphRange)
        *actualGlyphRange = r;
    return r;
}

qsizetype LayoutManager::characterIndexForGlyphAtIndex(qsizetype i) const
{
    return std::clamp<qsizetype>(i, 0, numberOfGlyphs());
}

qsizetype LayoutManager::glyphIndexForCharacterAtIndex(qsizetype i) const
{
    return std::clamp<qsizetype>(i, 0, numberOfGlyphs());
}

// ---- layout queries

Range LayoutManager::glyphRangeForTextContainer(TextContainer* container)
{
    Impl& d = *d_;
    d.sync();
    const size_t index = d.containerIndex(container);
    if (index >= d.containers.size())
        return Range(0, 0);
    d.layoutThroughContainer(index);
    qsizetype first = -1, end = -1;
    for (const LineFragment& l : d.lines) {
        if (l.container != index)
            continue;
        if (first < 0)
            first = l.glyphs.location;
        end = l.glyphs.maxRange();
    }
    if (first < 0) {
        // An empty container sits where the glyphs after the earlier ones start.
        qsizetype at = 0;
        for (const LineFragment& l : d.lines) {
            if (l.container < index)
                at = l.glyphs.maxRange();
        }
        return Range(at, 0);
    }
    return Range(first, end - first);
}

TextContainer* LayoutManager::textContainerForGlyphAtIndex(qsizetype i, Range* effective)
{
    Impl& d = *d_;
    d.sync();
    if (!isValidGlyphIndex(i)) {
        if (effective)
            *effective = Range(0, 0);
        return nullptr;
    }
    d.layoutThroughGlyph(i);
    const qsizetype li = d.lineIndexForGlyph(i);
    if (li < 0) {
        if (effective)
            *effective = Range(i, 0);
        return nullptr;
    }
    const size_t c = d.lines[size_t(li)].container;
    if (effective) {
        qsizetype first = d.lines[size_t(li)].glyphs.location, end = d.lines[size_t(li)].glyphs.maxRange();
        for (const LineFragment& l : d.lines) {
            if (l.container == c) {
                first = std::min(first, l.glyphs.location);
                end = std::max(end, l.glyphs.maxRange());
            }
        }
        *effective = Range(first, end - first);
    }
    return c < d.containers.size() ? d.containers[c].get() : nullptr;
}

Rect LayoutManager::lineFragmentRectForGlyphAtIndex(qsizetype i, Range* effective)
{
    Impl& d = *d_;
    d.sync();
    const qsizetype n = qsizetype(d.glyphs_.size());
    if (i < 0 || i >= n) {
        if (effective)
            *effective = Range(n, 0);
        return ZeroRect;
    }
    d.layoutThroughGlyph(i);
    const qsizetype li = d.lineIndexForGlyph(i);
    if (li < 0) {
        if (effective)
            *effective = Range(i, n - i);
        return ZeroRect;
    }
    if (effective)
        *effective = d.lines[size_t(li)].glyphs;
    return d.lines[size_t(li)].rect;
}

Rect LayoutManager::lineFragmentUsedRectForGlyphAtIndex(qsizetype i, Range* effective)
{
    Impl& d = *d_;
    const Rect rect = lineFragmentRectForGlyphAtIndex(i, effective);
    const qsizetype li = d.lineIndexForGlyph(i);
    if (rect == ZeroRect || li < 0)
        return ZeroRect;
    return d.lines[size_t(li)].used;
}

std::optional<LayoutManager::LineMeasurement> LayoutManager::measureFirstLine(qsizetype g, qsizetype limit,
                                                                               float width, float maxHeight)
{
    Impl& d = *d_;
    d.sync();
    limit = std::min(limit, d.length());
    if (!d.storage || g < 0 || g >= limit || !(width > 0) || !std::isfinite(width))
        return std::nullopt;
    d.ensureShaped(g);
    const Range whole = d.paragraphAt(g);
    const Range para(g, std::min(whole.maxRange(), limit) - g);
    const GlyphSlot& first = d.glyphs_[size_t(g)];
    const ParagraphStyle ps = first.style ? first.style->paragraph : ParagraphStyle::defaultParagraphStyle();
    // As a plain container answers: the proposed rectangle, when it fits.
    Rect rect(0, 0, width, d.proposedHeight(g, true, ps));
    for (int attempt = 0;; ++attempt) {
        if (!(rect.size.height >= 0.5f) || !std::isfinite(rect.size.height) || rect.maxY() > maxHeight)
            return std::nullopt;
        const LineSet set = d.typeset(g, para, true, ps, rect, 0);
        if (set.totalHeight > rect.height() + kHeightTolerance && attempt < kMaxLineReasks) {
            rect.size.height = set.totalHeight;
            continue;
        }
        const float shift = first.style ? first.style->shift : 0.0f;
        return LineMeasurement{set.end, rect.height(), set.baseline - shift};
    }
}

Point LayoutManager::locationForGlyphAtIndex(qsizetype i)
{
    Impl& d = *d_;
    d.sync();
    if (!isValidGlyphIndex(i))
        return ZeroPoint;
    d.layoutThroughGlyph(i);
    return d.locationOf(i);
}

std::vector<Rect> LayoutManager::rectArrayForGlyphRange(Range glyphRange, Range selected, TextContainer* container)
{
    Impl& d = *d_;
    d.sync();
    std::vector<Rect> rects;
    const size_t ci = d.containerIndex(container);
    if (ci >= d.containers.size())
        return rects;
    const qsizetype n = qsizetype(d.glyphs_.size());
    if (glyphRange.length <= 0) {
        if (auto r = d.caretRect(std::clamp<qsizetype>(glyphRange.location, 0, n), ci))
            rects.push_back(*r);
        return rects;
    }
    const qsizetype start = std::clamp<qsizetype>(glyphRange.location, 0, n);
    const qsizetype end = std::clamp<qsizetype>(glyphRange.maxRange(), start, n);
    if (end <= start)
        return rects;
    d.layoutThroughGlyph(end - 1);
    const bool withSelection = selected.location != Range::NotFound;
    for (const LineFragment& l : d.lines) {
        if (l.glyphs.maxRange() <= start)
            continue;
        if (l.glyphs.location >= end)
            break;
        if (l.container != ci)
            continue;
        const qsizetype a = std::max(start, l.glyphs.location);
        const qsizetype b = std::min(end, l.glyphs.maxRange());
        const float x0 = d.glyphX[size_t(a)];
        float x1 = d.glyphX[size_t(b - 1)] + d.advanceOf(b - 1);
        if (withSelection && std::max(end, selected.maxRange()) > l.glyphs.maxRange())
            x1 = std::max(x1, l.rect.width());
        rects.push_back(Rect(l.rect.minX() + x0, l.rect.minY(), std::max(0.0f, x1 - x0), l.rect.height()));
    }
    return rects;
}

std::vector<Rect> LayoutManager::rectArrayForCharacterRange(Range charRange, Range selected, TextContainer* container)
{
    d_->sync();
    if (charRange.length <= 0)
        return rectArrayForGlyphRange(Range(charRange.location, 0), Range(Range::NotFound, 0), container);
    const Range glyphs = glyphRangeForCharacterRange(charRange);
    const Range selectedGlyphs = selected.location == Range::NotFound ? selected : glyphRangeForCharacterRange(selected);
    return rectArrayForGlyphRange(glyphs, selectedGlyphs, container);
}

Rect LayoutManager::boundingRectForGlyphRange(Range glyphRange, TextContainer* container)
{
    Rect bounds;
    bool first = true;
    for (const Rect& r : rectArrayForGlyphRange(glyphRange, Range(Range::NotFound, 0), container)) {
        if (first) {
            bounds = r;
            first = false;
            continue;
        }
        const float x0 = std::min(bounds.minX(), r.minX());
        const float y0 = std::min(bounds.minY(), r.minY());
        const float x1 = std::max(bounds.maxX(), r.maxX());
        const float y1 = std::max(bounds.maxY(), r.maxY());
        bounds = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    return bounds;
}

Rect LayoutManager::usedRectForTextContainer(TextContainer* container)
{
    Impl& d = *d_;
    d.sync();
    const size_t ci = d.containerIndex(container);
    if (ci >= d.containers.size())
        return ZeroRect;
    d.layoutThroughContainer(ci);
    if (d.nextGlyph >= qsizetype(d.glyphs_.size()))
        d.layoutAll();   // the extra line may belong to this container
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto add = [&](const Rect& r) {
        if (!any) {
            x0 = r.minX();
            y0 = r.minY();
            x1 = r.maxX();
            y1 = r.maxY();
            any = true;
            return;
        }
        x0 = std::min(x0, r.minX());
        y0 = std::min(y0, r.minY());
        x1 = std::max(x1, r.maxX());
        y1 = std::max(y1, r.maxY());
    };
    for (const LineFragment& l : d.lines) {
        if (l.container == ci)
            add(l.used);
    }
    if (d.hasExtra && d.extraContainer == ci)
        add(d.extraUsed);
    return any ? Rect(x0, y0, x1 - x0, y1 - y0) : ZeroRect;
}

Rect LayoutManager::extraLineFragmentRect()
{
    d_->sync();
    d_->layoutAll();
    return d_->hasExtra ? d_->extraRect : ZeroRect;
}

Rect LayoutManager::extraLineFragmentUsedRect()
{
    d_->sync();
    d_->layoutAll();
    return d_->hasExtra ? d_->extraUsed : ZeroRect;
}

TextContainer* LayoutManager::extraLineFragmentTextContainer()
{
    d_->sync();
    d_->layoutAll();
    if (!d_->hasExtra || d_->extraContainer >= d_->containers.size())
        return nullptr;
    return d_->containers[d_->extraContainer].get();
}

qsizetype LayoutManager::firstUnlaidGlyphIndex() const
{
    return std::min(d_->nextGlyph, numberOfGlyphs());
}

qsizetype LayoutManager::firstUnlaidCharacterIndex() const
{
    return firstUnlaidGlyphIndex();
}

// ---- points to glyphs

qsizetype LayoutManager::glyphIndexForPoint(Point point, TextContainer* container)
{
    float fraction = 0;
    return qsizetype(fractionOfDistanceThroughGlyphForPoint(point, container, &fraction));
}

qsizetype LayoutManager::glyphIndexForPoint(Point point, TextContainer* container, float* fraction)
{
    float f = 0;
    const qsizetype index = qsizetype(fractionOfDistanceThroughGlyphForPoint(point, container, &f));
    if (fraction)
        *fraction = f;
    return index;
}

float LayoutManager::fractionOfDistanceThroughGlyphForPoint(Point point, TextContainer* container, float* fraction)
{
    Impl& d = *d_;
    if (fraction)
        *fraction = 0;
    const Range range = glyphRangeForTextContainer(container);
    const size_t ci = d.containerIndex(container);
    if (ci >= d.containers.size() || range.length == 0)
        return float(std::min(range.location, std::max<qsizetype>(0, numberOfGlyphs() - 1)));
    // The line at the point's height: the first that reaches below it, or
    // the last one.
    const LineFragment* line = nullptr;
    for (const LineFragment& l : d.lines) {
        if (l.container != ci)
            continue;
        line = &l;
        if (point.y < l.rect.maxY())
            break;
    }
    if (!line)
        return float(range.location);
    const float x = point.x - line->rect.minX();
    qsizetype lastVisible = -1;
    for (qsizetype i = line->glyphs.location; i < line->glyphs.maxRange(); ++i) {
        const GlyphSlot& s = d.glyphs_[size_t(i)];
        if (s.kind == GlyphKind::Tail || isBreak(s.kind))
            continue;
        lastVisible = i;
        const float gx = d.glyphX[size_t(i)];
        const float adv = d.advanceOf(i);
        if (x < gx + adv) {
            if (fraction && adv > 0)
                *fraction = std::clamp((x - gx) / adv, 0.0f, 1.0f);
            return float(i);
        }
    }
    if (lastVisible < 0)
        return float(line->glyphs.location);
    if (fraction)
        *fraction = 1.0f;
    return float(lastVisible);
}

// ---- drawing

void LayoutManager::drawGlyphsForGlyphRange(Range glyphRange, Point origin)
{
    Impl& d = *d_;
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || !ctx->painter())
        return;
    d.sync();
    const qsizetype n = qsizetype(d.glyphs_.size());
    const qsizetype start = std::clamp<qsizetype>(glyphRange.location, 0, n);
    const qsizetype end = std::clamp<qsizetype>(glyphRange.location + std::max<qsizetype>(0, glyphRange.length), start, n);
    if (end <= start)
        return;
    d.layoutThroughGlyph(end - 1);
    auto first = std::upper_bound(d.lines.begin(), d.lines.end(), start,
                                  [](qsizetype v, const LineFragment& l) { return v < l.glyphs.maxRange(); });
    for (size_t li = size_t(first - d.lines.begin()); li < d.lines.size(); ++li) {
        // A copy: a hook may lay out again while we draw.
        const LineFragment l = d.lines[li];
        if (l.glyphs.location >= end)
            break;
        const qsizetype a = std::max(start, l.glyphs.location);
        const qsizetype b = std::min(end, l.glyphs.maxRange());
        const Point lineOrigin(origin.x + l.rect.minX(), origin.y + l.rect.minY());
        for (qsizetype i = a; i < b && i < qsizetype(d.glyphs_.size()); ++i) {
            const float shift = d.glyphs_[size_t(i)].style ? d.glyphs_[size_t(i)].style->shift : 0.0f;
            d.drawSlot(ctx, i, Point(lineOrigin.x + d.glyphX[size_t(i)], lineOrigin.y + l.baseline - shift));
        }
        // Lines across the glyphs, without the white space ending the line.
        qsizetype visibleEnd = b;
        while (visibleEnd > a) {
            const GlyphSlot& s = d.glyphs_[size_t(visibleEnd - 1)];
            if (!(s.space || isInvisible(s.kind)) || s.kind == GlyphKind::Tail)
                break;
            --visibleEnd;
        }
        const Range visible(a, visibleEnd - a);
        struct Pending {
            Range range;
            int style;
            float offset;
        };
        std::vector<Pending> underlines, strikes;
        d.forEachRun(visible, [&](qsizetype k) { return d.glyphs_[size_t(k)].style ? d.glyphs_[size_t(k)].style->underline : 0; },
                     [&](Range r, int style) {
                         float offset = 0;
                         for (qsizetype k = r.location; k < r.maxRange(); ++k)
                             offset = std::max(offset, d.glyphs_[size_t(k)].style->underlinePosition);
                         underlines.push_back({r, style, offset});
                     });
        d.forEachRun(visible, [&](qsizetype k) { return d.glyphs_[size_t(k)].style ? d.glyphs_[size_t(k)].style->strikethrough : 0; },
                     [&](Range r, int style) {
                         const float offset = -d.glyphs_[size_t(r.location)].style->xHeight / 2;
                         strikes.push_back({r, style, offset});
                     });
        for (const Pending& p : underlines)
            drawUnderlineForGlyphRange(p.range, p.style, p.offset, l.rect, l.glyphs, origin);
        for (const Pending& p : strikes)
            drawStrikethroughForGlyphRange(p.range, p.style, p.offset, l.rect, l.glyphs, origin);
    }
}

void LayoutManager::drawGlyphsWithPlacements(const std::vector<GlyphPlacement>& placements)
{
    Impl& d = *d_;
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || !ctx->painter() || placements.empty())
        return;
    QPainter& painter = *ctx->painter();
    d.sync();
    GraphicsContext::saveGraphicsState();
    const AffineTransform current = ctx->currentTransform();
    const QTransform base = ctx->baseTransform();
    // The painter's transform while glyphs come from the cache; the other
    // glyphs set their own under a save and go back to it.
    painter.setWorldTransform(QTransform());
    d.forgetRunColour();
    // Asked once for the pass, not for each glyph. A base with perspective
    // (never set by the program's own views) draws every glyph the long way.
    const qreal cacheDpr = ctx->isDrawingToScreen() && !painter.viewTransformEnabled() && base.isAffine()
                               ? (painter.device() ? painter.device()->devicePixelRatioF() : 1.0)
                               : 0.0;
    for (const GlyphPlacement& pl : placements) {
        const qsizetype i = pl.glyph;
        if (i < 0 || i >= qsizetype(d.glyphs_.size()))
            continue;
        AffineTransform m = pl.transform;
        m.append(current);
        // Laid out already after the first glyphs: no call per glyph then.
        if (d.nextGlyph <= i)
            d.layoutThroughGlyph(i);
        const qsizetype li = d.lineIndexForGlyph(i);
        if (li >= 0) {
            const LineFragment& l = d.lines[size_t(li)];
            const float shift = d.glyphs_[size_t(i)].style ? d.glyphs_[size_t(i)].style->shift : 0.0f;
            const Point p(pl.origin.x + l.rect.minX() + d.glyphX[size_t(i)],
                          pl.origin.y + l.rect.minY() + l.baseline - shift);
            if (d.drawSlotFromCache(ctx, painter, i, p, affineProduct(m.toQTransform(), base), cacheDpr))
                continue;
        }
        GraphicsContext::saveGraphicsState();
        ctx->setTransform(m);
        drawGlyphsForGlyphRange(Range(i, 1), pl.origin);
        GraphicsContext::restoreGraphicsState();
    }
    GraphicsContext::restoreGraphicsState();
}

std::optional<Rect> LayoutManager::rectForGlyphAtIndex(qsizetype glyphIndex, TextContainer* container)
{
    Impl& d = *d_;
    d.sync();
    const size_t ci = d.containerIndex(container);
    if (ci >= d.containers.size() || glyphIndex < 0 || glyphIndex >= qsizetype(d.glyphs_.size()))
        return std::nullopt;
    d.layoutThroughGlyph(glyphIndex);
    const qsizetype li = d.lineIndexForGlyph(glyphIndex);
    if (li < 0 || d.lines[size_t(li)].container != ci)
        return std::nullopt;
    return d.rectIn(d.lines[size_t(li)], glyphIndex);
}

void LayoutManager::placesOfGlyphs(Range glyphRange, TextContainer* container, std::vector<GlyphPlace>* places)
{
    places->clear();
    if (glyphRange.length <= 0)
        return;
    Impl& d = *d_;
    d.sync();
    const qsizetype n = qsizetype(d.glyphs_.size());
    places->reserve(size_t(glyphRange.length));
    qsizetype li = -1;
    if (glyphRange.location >= 0 && glyphRange.maxRange() <= n) {
        d.layoutThroughGlyph(glyphRange.maxRange() - 1);
        li = d.lineIndexForGlyph(glyphRange.location);
    }
    if (li < 0 || d.lines[size_t(li)].glyphs != glyphRange) {
        for (qsizetype i = glyphRange.location; i < glyphRange.maxRange(); ++i)
            places->push_back({locationForGlyphAtIndex(i), rectForGlyphAtIndex(i, container)});
        return;
    }
    // Every glyph of the range lies in this line, looked up once.
    const LineFragment& l = d.lines[size_t(li)];
    const size_t ci = d.containerIndex(container);
    const bool inContainer = ci < d.containers.size() && l.container == ci;
    for (qsizetype i = glyphRange.location; i < glyphRange.maxRange(); ++i)
        places->push_back({d.locationIn(l, i), inContainer ? std::optional<Rect>(d.rectIn(l, i)) : std::nullopt});
}

void LayoutManager::drawBackgroundForGlyphRange(Range glyphRange, Point origin)
{
    Impl& d = *d_;
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx)
        return;
    d.sync();
    const qsizetype n = qsizetype(d.glyphs_.size());
    const qsizetype start = std::clamp<qsizetype>(glyphRange.location, 0, n);
    const qsizetype end = std::clamp<qsizetype>(glyphRange.location + std::max<qsizetype>(0, glyphRange.length), start, n);
    if (end <= start)
        return;
    d.layoutThroughGlyph(end - 1);
    for (const LineFragment& l : d.lines) {
        if (l.glyphs.maxRange() <= start)
            continue;
        if (l.glyphs.location >= end)
            break;
        const qsizetype a = std::max(start, l.glyphs.location);
        const qsizetype b = std::min(end, l.glyphs.maxRange());
        qsizetype k = a;
        while (k < b) {
            const std::optional<Color> color = d.backgroundOf(k);
            qsizetype j = k + 1;
            while (j < b && d.backgroundOf(j) == color)
                ++j;
            if (color) {
                const float x0 = d.glyphX[size_t(k)];
                const float x1 = d.glyphX[size_t(j - 1)] + d.advanceOf(j - 1);
                if (x1 > x0) {
                    QPainterPath band;
                    band.addRect(QRectF(origin.x + l.rect.minX() + x0, origin.y + l.rect.minY(), x1 - x0, l.rect.height()));
                    ctx->fillPath(band, *color);
                }
            }
            k = j;
        }
    }
}

void LayoutManager::drawUnderlineForGlyphRange(Range glyphRange, int underlineType, float baselineOffset,
                                               Rect lineRect, Range lineGlyphRange, Point containerOrigin)
{
    Impl& d = *d_;
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || glyphRange.length <= 0 || underlineType == UnderlineStyleNone)
        return;
    const qsizetype n = qsizetype(d.glyphs_.size());
    if (glyphRange.location < 0 || glyphRange.maxRange() > n)
        return;
    const qsizetype li = d.lineIndexForGlyph(glyphRange.location);
    if (li < 0)
        return;
    const LineFragment& line = d.lines[size_t(li)];
    const qsizetype first = glyphRange.location;
    const qsizetype last = glyphRange.maxRange() - 1;
    const GlyphStyle* style = d.glyphs_[size_t(first)].style.get();
    if (!style)
        return;
    float thickness = 0;
    for (qsizetype k = first; k <= last; ++k) {
        if (const GlyphStyle* s = d.glyphs_[size_t(k)].style.get())
            thickness = std::max(thickness, s->underlineThickness);
    }
    if (!(thickness > 0))
        thickness = 1;
    if (underlineType == UnderlineStyleThick)
        thickness *= 2;
    const Color color = style->underlineColor ? *style->underlineColor : d.foregroundOf(first);
    const float x0 = containerOrigin.x + lineRect.minX() + d.glyphX[size_t(first)];
    const float x1 = containerOrigin.x + lineRect.minX() + d.glyphX[size_t(last)] + d.advanceOf(last);
    if (!(x1 > x0))
        return;
    const float y = containerOrigin.y + lineRect.minY() + line.baseline + baselineOffset;
    QPainterPath bar;
    bar.addRect(QRectF(x0, y - thickness / 2, x1 - x0, thickness));
    if (underlineType == UnderlineStyleDouble)
        bar.addRect(QRectF(x0, y + thickness * 1.5, x1 - x0, thickness));
    ctx->fillPath(bar, color);
}

void LayoutManager::drawStrikethroughForGlyphRange(Range glyphRange, int strikethroughType, float baselineOffset,
                                                   Rect lineRect, Range lineGlyphRange, Point containerOrigin)
{
    Impl& d = *d_;
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || glyphRange.length <= 0 || strikethroughType == UnderlineStyleNone)
        return;
    if (glyphRange.location < 0 || glyphRange.maxRange() > qsizetype(d.glyphs_.size()))
        return;
    const qsizetype li = d.lineIndexForGlyph(glyphRange.location);
    if (li < 0)
        return;
    const LineFragment& line = d.lines[size_t(li)];
    const qsizetype first = glyphRange.location;
    const qsizetype last = glyphRange.maxRange() - 1;
    const GlyphStyle* style = d.glyphs_[size_t(first)].style.get();
    if (!style)
        return;
    float thickness = style->underlineThickness > 0 ? style->underlineThickness : 1.0f;
    if (strikethroughType == UnderlineStyleThick)
        thickness *= 2;
    const Color color = style->strikethroughColor ? *style->strikethroughColor : d.foregroundOf(first);
    const float x0 = containerOrigin.x + lineRect.minX() + d.glyphX[size_t(first)];
    const float x1 = containerOrigin.x + lineRect.minX() + d.glyphX[size_t(last)] + d.advanceOf(last);
    if (!(x1 > x0))
        return;
    const float y = containerOrigin.y + lineRect.minY() + line.baseline + baselineOffset;
    QPainterPath bar;
    bar.addRect(QRectF(x0, y - thickness / 2, x1 - x0, thickness));
    ctx->fillPath(bar, color);
}

void LayoutManager::drawSpellingUnderlineForGlyphRange(Range, int, Range, Rect, Range, Point) {}

// ---- temporary attributes

Attributes LayoutManager::temporaryAttributesAtCharacterIndex(qsizetype i, Range* effective) const
{
    const MutableAttributedString& t = d_->temporary;
    if (i < 0 || i >= t.length() || t.length() != numberOfGlyphs()) {
        if (effective)
            *effective = Range(std::clamp<qsizetype>(i, 0, numberOfGlyphs()), 0);
        return Attributes();
    }
    return t.attributesAtIndex(i, effective);
}

void LayoutManager::setTemporaryAttributes(const Attributes& attributes, Range range)
{
    d_->sync();
    d_->temporary.setAttributes(attributes, range);
}

void LayoutManager::addTemporaryAttributes(const Attributes& attributes, Range range)
{
    d_->sync();
    d_->temporary.addAttributes(attributes, range);
}

void LayoutManager::addTemporaryAttribute(const QString& name, const QVariant& value, Range range)
{
    d_->sync();
    d_->temporary.addAttribute(name, value, range);
}

void LayoutManager::removeTemporaryAttribute(const QString& name, Range range)
{
    d_->sync();
    d_->temporary.removeAttribute(name, range);
}

} // namespace kit
