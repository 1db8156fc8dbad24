#include "kit/textsystem/GlyphOutline.h"

#include <QtGui/private/qfontengine_ft_p.h>
#include <QtGui/private/qrawfont_p.h>

#include <cmath>

namespace kit {

QPainterPath unhintedGlyphPath(const QRawFont& raw, quint32 glyph)
{
    if (!raw.isValid())
        return QPainterPath();
    QFontEngine* engine = QRawFontPrivate::get(raw)->fontEngine;
    if (!engine || engine->type() != QFontEngine::Freetype || engine->synthesized() != 0)
        return raw.pathForGlyph(glyph);
    auto* ft = static_cast<QFontEngineFT*>(engine);
    if (ft->isBitmapFont() || ft->isScalableBitmap())
        return raw.pathForGlyph(glyph);
    // The engine's size in 26.6, as Qt computes it for a face drawn at its
    // own width (no synthesised stretch, checked above).
    const FT_Fixed size = FT_Fixed(std::lround(engine->fontDef.pixelSize * 64));
    QPainterPath path;
    FT_Face face = ft->lockFace(QFontEngineFT::Unscaled);
    if (face && FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0
        && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        QFreetypeFace::addGlyphToPath(face, face->glyph, QFixedPoint(), &path, size, size);
    ft->unlockFace();
    return path;
}

} // namespace kit
