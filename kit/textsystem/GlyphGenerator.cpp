#include "kit/textsystem/GlyphGenerator.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QTextBoundaryFinder>
#include <QTextLayout>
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

// Characters per line the shaper wraps a segment into. Qt finds a cursor's x
// by walking its line from the start, so one line per segment would make
// cluster positions cost time quadratic in the paragraph's length; short lines
// keep it linear, and lines of 24 shape a sixth faster than lines of 96.
// Shaping itself runs over the whole segment first, so the wrapping changes
// no glyph and no advance. Lines are counted in characters,
// not given a width: Qt cuts the x of white space at the end of a line to the
// line's width.
constexpr int kShapingLineCharacters = 24;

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

    QTextLayout layout(text, qfont, &pointDevice());
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QTextLine> lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setNumColumns(kShapingLineCharacters);
        // Every line at the origin: positions are read per line.
        line.setPosition(QPointF(0, 0));
        lines.push_back(line);
    }
    layout.endLayout();

    const qsizetype n = text.size();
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
    // closes its last cluster.
    std::vector<qsizetype> heads;
    std::vector<double> headX;
    for (const QTextLine& line : lines) {
        const qsizetype lineStart = line.textStart();
        const qsizetype lineEnd = std::min<qsizetype>(n, lineStart + line.textLength());
        if (lineEnd <= lineStart)
            continue;
        heads.clear();
        headX.clear();
        for (qsizetype k = lineStart; k <= lineEnd; ++k) {
            if (k == lineStart || k == lineEnd || layout.isValidCursorPosition(int(k))) {
                heads.push_back(k);
                headX.push_back(line.cursorToX(int(k)));
            }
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
        for (const QGlyphRun& run : runs) {
            const quint16 font = internFont(run.rawFont(), fonts);
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
                const double gx = positions[g].x();
                // The cluster whose advance holds the glyph (the last one
                // starting at or before it; glyphs before the first go to the
                // first).
                auto it = std::upper_bound(headX.begin(), headX.end() - 1, gx + 1e-6);
                size_t h = it == headX.begin() ? 0 : size_t(it - headX.begin()) - 1;
                h = std::min(h, heads.size() - 2);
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
