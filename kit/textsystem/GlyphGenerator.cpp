#include "kit/textsystem/GlyphGenerator.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtGui/private/qtextengine_p.h>
#include <algorithm>

namespace kit {

namespace {

// A paint device of 72 dots per inch: fonts given in points then shape at one
// pixel per point, the text system's unit, whatever the screen's resolution.
class PointDevice final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmWidth:
        case PdmHeight:
            return 10000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 3528;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

const PointDevice& pointDevice()
{
    static const PointDevice device;
    return device;
}

// Superscript moves a glyph up by this share of its point size per level.
constexpr float kSuperscriptShare = 1.0f / 3.0f;

bool isSpecial(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0009 || u == 0xFFFC || u == 0x2028 || c.category() == QChar::Other_Control;
}

bool hangsAtLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    if (u == 0x0009 || u == 0x00A0 || u == 0x2007 || u == 0x202F)
        return false;
    return c.isSpace();
}

quint16 internFont(const QRawFont& raw, std::vector<QRawFont>& fonts)
{
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] == raw)
            return quint16(i);
    }
    fonts.push_back(raw);
    return quint16(fonts.size() - 1);
}

std::optional<Color> colorValue(const Attributes& a, const QString& name)
{
    const auto it = a.constFind(name);
    if (it == a.constEnd() || !it->isValid() || it->metaType() != QMetaType::fromType<Color>())
        return std::nullopt;
    return it->value<Color>();
}

// Characters per line the shaper wraps a segment that holds right-to-left
// text into, for QTextLine::cursorToX (see clusterPositions). Shaping itself
// runs over the whole segment first, so the wrapping changes no glyph and no
// advance. Lines are counted in characters, not given a width: Qt cuts the x
// of white space at the end of a line to the line's width.
constexpr int kShapingLineCharacters = 24;

// Whether s[from, to) may get an odd bidi level in a left-to-right paragraph.
bool mayRunRightToLeft(const QString& s, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        char32_t u = s.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < to && s.at(i + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            ++i;
        }
        switch (QChar::direction(u)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// The x of each cluster start of a left-to-right line, exactly as
// QTextLine::cursorToX answers it, in one pass over the line's glyphs.
// cursorToX first walks back from the line's start to the start of Qt's item
// (items run up to thousands of characters), which made asking it once per
// cluster cost time quadratic in the item's length; Qt 6.4 has no public map
// from glyphs to characters (QGlyphRun::stringIndexes comes in 6.5). Answers
// false, having set nothing, for a line that holds right-to-left text or an
// inline object: the caller asks cursorToX then.
bool clusterPositions(QTextLayout& layout, const QTextLine& line, const std::vector<qsizetype>& heads,
                      std::vector<double>& headX)
{
    QTextEngine* eng = layout.engine();
    if (!eng || !eng->layoutData || eng->isRightToLeft() || heads.empty())
        return false;
    const QScriptLine& sl = eng->lines[line.lineNumber()];
    const int lineEnd = sl.from + sl.length + sl.trailingSpaces;
    const int first = eng->findItem(sl.from);
    const int last = eng->findItem(lineEnd - 1, std::max(first, 0));
    if (first < 0 || last < first)
        return false;
    for (int i = first; i <= last; ++i) {
        const QScriptItem& si = eng->layoutData->items[i];
        if (si.analysis.bidiLevel % 2 || si.analysis.flags >= QScriptAnalysis::TabOrObject)
            return false;
        if (!si.num_glyphs)
            eng->shape(i);
    }
    const QCharAttributes* attributes = eng->attributes();
    if (!attributes)
        return false;

    const QFixed base = sl.x + eng->alignLine(sl) - eng->leadingSpaceWidth(sl);
    // The item being walked, the x at its part of the line and the glyph
    // reached in it with the x of that glyph's leading edge.
    int item = first;
    QFixed itemX;
    int glyph = 0;
    QFixed glyphX;
    auto enterItem = [&](int i) {
        const QScriptItem& si = eng->layoutData->items[i];
        item = i;
        glyph = eng->logClusters(&si)[std::max(sl.from - si.position, 0)];
        glyphX = 0;
    };
    enterItem(first);
    headX.resize(heads.size());
    for (size_t h = 0; h < heads.size(); ++h) {
        int pos = int(heads[h]);
        while (pos < lineEnd && !attributes[pos].graphemeBoundary)
            ++pos;
        const int itm = pos == lineEnd ? eng->findItem(pos - 1, item) : eng->findItem(pos, item);
        if (itm < item || itm > last)
            return false;
        while (item < itm) {
            // The rest of an item before the cursor's, to its end.
            const QScriptItem& si = eng->layoutData->items[item];
            const QGlyphLayout glyphs = eng->shapedGlyphs(&si);
            for (; glyph < si.num_glyphs; ++glyph)
                glyphX += glyphs.effectiveAdvance(glyph);
            itemX += glyphX;
            enterItem(item + 1);
        }
        QScriptItem* si = &eng->layoutData->items[itm];
        const int l = eng->length(itm);
        const int rel = std::clamp(pos - si->position, 0, l);
        const unsigned short* logClusters = eng->logClusters(si);
        const int glyphPos = rel == l ? si->num_glyphs : logClusters[rel];
        if (glyphPos < glyph) {
            // Not monotonic: walk the item's part of the line again.
            glyph = logClusters[std::max(sl.from - si->position, 0)];
            glyphX = 0;
        }
        const QGlyphLayout glyphs = eng->shapedGlyphs(si);
        for (; glyph < glyphPos; ++glyph)
            glyphX += glyphs.effectiveAdvance(glyph);
        const int end = std::min(lineEnd, si->position + l) - si->position;
        QFixed x = base + itemX + glyphX + eng->offsetInLigature(si, rel, end, glyphPos);
        if (x > sl.x + sl.width)
            x = sl.x + sl.width;
        if (x < 0)
            x = 0;
        headX[h] = x.toReal();
    }
    return true;
}

// Shapes s[from, to) (no special characters) in one style.
void shapeSegment(const QString& s, qsizetype from, qsizetype to, const std::shared_ptr<const GlyphStyle>& style,
                  bool ligatures, bool kerning, std::vector<GlyphSlot>& glyphs_, std::vector<QRawFont>& fonts)
{
    const QString text = s.mid(from, to - from);
    QFont qfont = style->font.toQFont();
    qfont.setHintingPreference(QFont::PreferNoHinting);
    qfont.setKerning(kerning);
    if (!ligatures)
        qfont.setStyleStrategy(QFont::StyleStrategy(qfont.styleStrategy() | QFont::PreferNoShaping));

    // Left-to-right text is read in one line; text that may run right to
    // left in short ones, for cursorToX.
    const qsizetype n = text.size();
    const int columns = mayRunRightToLeft(text, 0, n) ? kShapingLineCharacters : int(std::max<qsizetype>(n, 1));
    QTextLayout layout(text, qfont, &pointDevice());
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    // Keeps the shaped glyphs past endLayout; without it every later query
    // shapes the text again.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    std::vector<QTextLine> lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setNumColumns(columns);
        // Every line at the origin: positions are read per line.
        line.setPosition(QPointF(0, 0));
        lines.push_back(line);
    }
    layout.endLayout();

    for (qsizetype t = 0; t < n; ++t) {
        GlyphSlot& slot = glyphs_[size_t(from + t)];
        slot.kind = GlyphKind::Tail;
        slot.advance = 0;
        slot.glyphs.clear();
        slot.style = style;
        slot.space = false;
    }
    if (lines.empty()) {
        if (n > 0)
            glyphs_[size_t(from)].kind = GlyphKind::Normal;
        return;
    }

    // Per line: its cluster starts and their x positions; the line's end
    // closes its last cluster. Kept from segment to segment.
    thread_local std::vector<qsizetype> heads;
    thread_local std::vector<double> headX;
    for (const QTextLine& line : lines) {
        const qsizetype lineStart = line.textStart();
        const qsizetype lineEnd = std::min<qsizetype>(n, lineStart + line.textLength());
        if (lineEnd <= lineStart)
            continue;
        heads.clear();
        headX.clear();
        for (qsizetype k = lineStart; k <= lineEnd; ++k) {
            if (k == lineStart || k == lineEnd || layout.isValidCursorPosition(int(k)))
                heads.push_back(k);
        }
        if (!clusterPositions(layout, line, heads, headX)) {
            headX.clear();
            for (qsizetype k : heads)
                headX.push_back(line.cursorToX(int(k)));
        }
        for (size_t h = 0; h + 1 < heads.size(); ++h) {
            const qsizetype k = heads[h];
            GlyphSlot& slot = glyphs_[size_t(from + k)];
            slot.kind = GlyphKind::Normal;
            slot.space = hangsAtLineEnd(text.at(k));
            slot.advance = float(std::max(0.0, headX[h + 1] - headX[h])) + style->kern;
        }

        const double baseline = line.ascent();
        const QList<QGlyphRun> runs = line.glyphRuns();
        // Glyphs come in the order of their clusters in left-to-right text:
        // the search then goes on from the cluster found last.
        const bool sorted = std::is_sorted(headX.begin(), headX.end());
        size_t last = 0;
        for (const QGlyphRun& run : runs) {
            const quint16 font = internFont(run.rawFont(), fonts);
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
                const double gx = positions[g].x();
                // The cluster whose advance holds the glyph (the last one
                // starting at or before it; glyphs before the first go to the
                // first).
                const double at = gx + 1e-6;
                size_t h = 0;
                if (sorted && headX[last] <= at) {
                    h = last;
                    while (h + 2 < headX.size() && headX[h + 1] <= at)
                        ++h;
                } else {
                    auto it = std::upper_bound(headX.begin(), headX.end() - 1, at);
                    h = it == headX.begin() ? 0 : size_t(it - headX.begin()) - 1;
                }
                h = std::min(h, heads.size() - 2);
                last = h;
                GlyphSlot& slot = glyphs_[size_t(from + heads[h])];
                ShapedGlyph glyph;
                glyph.index = indexes[g];
                glyph.font = font;
                glyph.dx = float(gx - headX[h]);
                glyph.dy = float(positions[g].y() - baseline);
                slot.glyphs.push_back(glyph);
            }
        }
        // Qt leaves the white space ending a line out of its glyph runs; it
        // keeps its glyph, in the font of the glyph before it.
        for (size_t h = heads.size() - 1; h-- > 0;) {
            GlyphSlot& slot = glyphs_[size_t(from + heads[h])];
            if (!slot.glyphs.empty() || !text.at(heads[h]).isSpace())
                break;
            quint16 font = 0;
            bool found = false;
            for (qsizetype k = heads[h] - 1; k >= 0 && !found; --k) {
                const GlyphSlot& before = glyphs_[size_t(from + k)];
                if (!before.glyphs.empty()) {
                    font = before.glyphs.back().font;
                    found = true;
                }
            }
            if (!found)
                font = internFont(QRawFont::fromFont(qfont), fonts);
            const QList<quint32> index = fonts[font].glyphIndexesForString(QString(text.at(heads[h])));
            if (!index.isEmpty()) {
                ShapedGlyph glyph;
                glyph.index = index.front();
                glyph.font = font;
                slot.glyphs.push_back(glyph);
            }
        }
    }
}

} // namespace

bool GlyphGenerator::isParagraphSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2029;
}

Range GlyphGenerator::paragraphRangeAt(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    if (n == 0)
        return Range(0, 0);
    i = std::clamp<qsizetype>(i, 0, n - 1);
    // The LF of a CR LF belongs to the CR's paragraph.
    qsizetype start = i;
    if (s.at(i) == u'\n' && i > 0 && s.at(i - 1) == u'\r')
        start = i - 1;
    while (start > 0 && !isParagraphSeparator(s.at(start - 1)))
        --start;
    qsizetype end = i;
    if (s.at(end) == u'\n' && end > 0 && s.at(end - 1) == u'\r') {
        ++end;
    } else {
        while (end < n && !isParagraphSeparator(s.at(end)))
            ++end;
        if (end < n) {
            if (s.at(end) == u'\r' && end + 1 < n && s.at(end + 1) == u'\n')
                end += 2;
            else
                end += 1;
        }
    }
    return Range(start, end - start);
}

std::shared_ptr<const GlyphStyle> GlyphGenerator::styleForAttributes(const Attributes& a, const Font& fallback)
{
    auto style = std::make_shared<GlyphStyle>();
    const QVariant fontValue = a.value(FontAttributeName);
    style->font = fontValue.metaType() == QMetaType::fromType<Font>() ? fontValue.value<Font>() : Font();
    if (!style->font.isValid())
        style->font = fallback;
    const Font& f = style->font;
    style->ascent = float(f.ascender());
    style->descent = float(-f.descender());
    style->leading = float(std::max(0.0, f.leading()));
    style->underlinePosition = float(-f.underlinePosition());
    style->underlineThickness = float(std::max(0.0, f.underlineThickness()));
    style->xHeight = float(f.xHeight());
    if (a.contains(SuperscriptAttributeName))
        style->shift += float(a.value(SuperscriptAttributeName).toInt()) * float(f.pointSize()) * kSuperscriptShare;
    if (a.contains(BaselineOffsetAttributeName))
        style->shift += float(a.value(BaselineOffsetAttributeName).toDouble());
    if (a.contains(KernAttributeName))
        style->kern = float(a.value(KernAttributeName).toDouble());
    style->foreground = colorValue(a, ForegroundColorAttributeName);
    style->background = colorValue(a, BackgroundColorAttributeName);
    if (a.contains(StrokeWidthAttributeName))
        style->strokeWidth = float(a.value(StrokeWidthAttributeName).toDouble());
    style->strokeColor = colorValue(a, StrokeColorAttributeName);
    if (a.contains(UnderlineStyleAttributeName))
        style->underline = a.value(UnderlineStyleAttributeName).toInt();
    style->underlineColor = colorValue(a, UnderlineColorAttributeName);
    if (a.contains(StrikethroughStyleAttributeName))
        style->strikethrough = a.value(StrikethroughStyleAttributeName).toInt();
    style->strikethroughColor = colorValue(a, StrikethroughColorAttributeName);
    style->attachment = attachmentFromValue(a.value(AttachmentAttributeName));
    const QVariant paragraph = a.value(ParagraphStyleAttributeName);
    style->paragraph = paragraph.metaType() == QMetaType::fromType<ParagraphStyle>()
                           ? paragraph.value<ParagraphStyle>()
                           : ParagraphStyle::defaultParagraphStyle();
    return style;
}

void GlyphGenerator::shapeParagraph(const AttributedString& text, Range p, const Font& fallback,
                                    std::vector<GlyphSlot>& glyphs_, std::vector<QRawFont>& fonts)
{
    const QString& s = text.string();
    if (p.length <= 0 || p.maxRange() > s.size() || size_t(p.maxRange()) > glyphs_.size())
        return;
    // The paragraph's content, without its separator.
    qsizetype contentEnd = p.maxRange();
    if (contentEnd > p.location && isParagraphSeparator(s.at(contentEnd - 1))) {
        --contentEnd;
        if (s.at(contentEnd) == u'\n' && contentEnd > p.location && s.at(contentEnd - 1) == u'\r')
            --contentEnd;
    }

    text.enumerateAttributes(p, [&](const Attributes& attributes, Range run, bool*) {
        // A run the edit did not reach, nor its neighbours (whose runs it
        // may have split or joined), is shaped as it was: runs are shaped
        // one by one, so its glyphs are what shaping it again would give.
        bool untouched = run.length > 0;
        for (qsizetype k = run.location; k < run.maxRange() && untouched; ++k)
            untouched = glyphs_[size_t(k)].reusable;
        if (untouched)
            return;
        const auto style = styleForAttributes(attributes, fallback);
        const QVariant ligature = attributes.value(LigatureAttributeName);
        const bool ligatures = !ligature.isValid() || ligature.toInt() != 0;
        const QVariant kern = attributes.value(KernAttributeName);
        const bool kerning = !kern.isValid() || kern.toDouble() != 0.0;
        qsizetype i = run.location;
        const qsizetype runEnd = run.maxRange();
        while (i < runEnd) {
            if (i >= contentEnd) {
                GlyphSlot& slot = glyphs_[size_t(i)];
                slot = GlyphSlot();
                slot.kind = GlyphKind::ParagraphBreak;
                slot.style = style;
                ++i;
                continue;
            }
            const QChar c = s.at(i);
            if (isSpecial(c)) {
                GlyphSlot& slot = glyphs_[size_t(i)];
                slot = GlyphSlot();
                slot.style = style;
                const char16_t u = c.unicode();
                if (u == 0x0009) {
                    slot.kind = GlyphKind::Tab;
                } else if (u == 0x2028) {
                    slot.kind = GlyphKind::LineBreak;
                } else if (u == 0xFFFC && style->attachment) {
                    slot.kind = GlyphKind::Attachment;
                    slot.advance = style->attachment->cellSize().width + style->kern;
                } else {
                    slot.kind = GlyphKind::Null;
                }
                ++i;
                continue;
            }
            qsizetype j = i;
            const qsizetype segmentEnd = std::min(runEnd, contentEnd);
            while (j < segmentEnd && !isSpecial(s.at(j)))
                ++j;
            shapeSegment(s, i, j, style, ligatures, kerning, glyphs_, fonts);
            i = j;
        }
    });

    // Where lines may break: before each line-break opportunity of the content.
    for (qsizetype i = p.location; i < p.maxRange(); ++i) {
        glyphs_[size_t(i)].breakBefore = false;
        glyphs_[size_t(i)].shaped = true;
        glyphs_[size_t(i)].reusable = false;
    }
    if (contentEnd > p.location) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, s.mid(p.location, contentEnd - p.location));
        for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
            if (p.location + pos >= contentEnd)
                break;
            if (finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity)
                glyphs_[size_t(p.location + pos)].breakBefore = true;
        }
    }
}

} // namespace kit
