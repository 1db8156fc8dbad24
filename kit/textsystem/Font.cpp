/*
 * Resolves font names, or families with traits, to an immutable record that holds the drawing
 * font, its raw metrics and the names to show or store. Names are matched against the installed
 * families after case, spaces, dashes and underscores are removed, and an unknown name is kept
 * while the system substitutes a font. Each way of creating a font ends in one builder, which also
 * reads the font-wide box. The metric methods then answer from that record, with y measured
 * upwards from the baseline, and give zero or empty results when there is no usable font.
 */
#include "kit/textsystem/Font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QtEndian>
#include <cmath>

namespace kit {

namespace {

const QString kDefaultUserFontName = QStringLiteral("Helvetica");
const QString kDefaultFixedFontName = QStringLiteral("Courier");
constexpr double kDefaultSize = 12.0;

// "DejaVu Sans", "dejavu-sans" and "DejaVu_Sans" all become "dejavusans", so the spellings compare
// equal.
QString squeeze(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char('_'))
            out.append(c.toLower());
    }
    return out;
}

// Installed families keyed by their squeezed name ("dejavusans"), so that
// PostScript-style names find the family they belong to.
QString installedFamilyFor(const QString& name)
{
    static QMutex mutex;
    static QHash<QString, QString> table;
    static bool built = false;
    // The table is shared by the whole process, so the lock covers both building and reading it.
    QMutexLocker lock(&mutex);
    if (!built) {
        for (const QString& family : QFontDatabase::families()) {
            // fontconfig may report "Family [Foundry]"; key the plain family too.
            QString plain = family;
            const qsizetype bracket = plain.indexOf(QLatin1String(" ["));
            if (bracket > 0)
                plain.truncate(bracket);
            table.insert(squeeze(plain), plain);
        }
        // An empty result is not remembered, so the next call asks the database again. Once
        // filled, the table is not rebuilt, and families added later are not found through it.
        built = !table.isEmpty();
    }
    // An unknown name gives an empty string, which callers read as "not installed".
    return table.value(squeeze(name));
}

// Expects a name that went through squeeze(). No style at all counts as regular too.
bool isRegularStyle(const QString& squeezedStyle)
{
    return squeezedStyle.isEmpty() || squeezedStyle == QLatin1String("regular")
        || squeezedStyle == QLatin1String("roman") || squeezedStyle == QLatin1String("book")
        || squeezedStyle == QLatin1String("normal") || squeezedStyle == QLatin1String("plain")
        || squeezedStyle == QLatin1String("medium");
}

// Looks for words inside the squeezed style, so "BoldOblique" gives bold and italic, and
// "SemiBold" counts as bold.
unsigned traitsFromStyle(const QString& style)
{
    const QString s = squeeze(style);
    unsigned t = 0;
    if (s.contains(QLatin1String("bold")) || s.contains(QLatin1String("black"))
        || s.contains(QLatin1String("heavy")) || s.contains(QLatin1String("demi")))
        t |= BoldFontMask;
    if (s.contains(QLatin1String("italic")) || s.contains(QLatin1String("oblique"))
        || s.contains(QLatin1String("slanted")))
        t |= ItalicFontMask;
    if (s.contains(QLatin1String("condensed")) || s.contains(QLatin1String("narrow")))
        t |= CondensedFontMask;
    return t;
}

// A part of a PostScript-style name ("DejaVuSans", "BoldOblique") holds no
// white space and no '-': a name read back from a file is trimmed and split
// into family and style at its last '-', so either would give another font on
// the next reading. The family is still found, as families are looked up by
// their squeezed names.
QString nameComponent(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (!c.isSpace() && c != QLatin1Char('-'))
            out.append(c);
    }
    return out;
}

// "Arial-BoldMT" and "TimesNewRomanPSMT" carry a vendor suffix that is no
// part of the family or style.
QString stripVendorSuffix(QString s)
{
    // The longest suffix is tried first; otherwise "TimesNewRomanPSMT" would lose only "MT" and
    // keep the "PS". The size checks leave a name that consists of just two such letters alone.
    if (s.endsWith(QLatin1String("PSMT")))
        s.chop(4);
    else if (s.endsWith(QLatin1String("MT")) && s.size() > 2)
        s.chop(2);
    else if (s.endsWith(QLatin1String("PS")) && s.size() > 2)
        s.chop(2);
    return s;
}

// The installed style of a family whose squeezed name matches, or empty.
QString matchingStyle(const QString& family, const QString& style)
{
    // "BoldOblique" finds "Bold Oblique". The database's own spelling is returned, as that is what
    // QFont::setStyleName() is given later.
    const QString want = squeeze(style);
    if (want.isEmpty())
        return {};
    for (const QString& s : QFontDatabase::styles(family)) {
        if (squeeze(s) == want)
            return s;
    }
    return {};
}

// Not-a-number, infinite, zero and negative sizes become 12, and larger ones are capped, so the
// metrics and the divisions by size-based scales work on a finite positive number.
double sanitizeSize(double size)
{
    if (!std::isfinite(size) || size <= 0)
        return kDefaultSize;
    return std::min(size, 16384.0);
}

} // namespace

// Filled in by makeData() and handed out as const. A change such as a new size therefore builds
// another record instead of altering one that other fonts may share.
struct Font::Data {
    QString name;         // fontName()
    QString family;       // familyName()
    QString style;        // the style part, human readable ("Bold Oblique"), empty for regular
    QString qtStyleName;  // an installed style chosen by name, if any
    unsigned traits = 0;
    double size = kDefaultSize;
    bool installed = false;
    QFont qfont;
    QRawFont raw;
    // Font-wide box from the 'head' table, in em units; empty when absent.
    bool hasHeadBox = false;
    double headXMin = 0, headYMin = 0, headXMax = 0, headYMax = 0, unitsPerEm = 0;
};

namespace {

std::shared_ptr<const Font::Data> makeData(QString name, QString family, QString style, unsigned traits,
                                           double size, bool installed, QString qtStyleName = {})
{
    auto d = std::make_shared<Font::Data>();
    d->name = std::move(name);
    d->family = std::move(family);
    d->style = std::move(style);
    d->qtStyleName = std::move(qtStyleName);
    d->traits = traits;
    d->size = sanitizeSize(size);
    d->installed = installed;

    QFont f(d->family);
    // A style found by name can say more than the bold and italic flags can, so it takes their
    // place when there is one.
    if (!d->qtStyleName.isEmpty()) {
        f.setStyleName(d->qtStyleName);
    } else {
        f.setBold(traits & BoldFontMask);
        f.setItalic(traits & ItalicFontMask);
    }
    f.setPointSizeF(d->size);
    f.setKerning(true);
    d->qfont = f;
    // Fixed pitch is read from the font Qt resolves, not asked for by the caller.
    if (QFontInfo(f).fixedPitch())
        d->traits |= FixedPitchFontMask;

    QRawFont raw = QRawFont::fromFont(f);
    if (raw.isValid()) {
        // One pixel stands for one point here, so a 12-point font is measured at 12 pixels per em
        // and the metrics come out in points whatever the screen resolution.
        raw.setPixelSize(d->size);
        d->raw = raw;
        const QByteArray head = raw.fontTable("head");
        // 54 bytes is the full length of an OpenType 'head' table, so the reads below stay inside
        // it. Its numbers are big-endian; the units per em are unsigned, while the box corners are
        // signed because they can lie left of or below the origin.
        if (head.size() >= 54) {
            const auto* p = reinterpret_cast<const uchar*>(head.constData());
            const double upem = qFromBigEndian<quint16>(p + 18);
            // The box is scaled by dividing by this value, so a zero leaves the box marked as
            // absent.
            if (upem > 0) {
                d->unitsPerEm = upem;
                d->headXMin = qFromBigEndian<qint16>(p + 36);
                d->headYMin = qFromBigEndian<qint16>(p + 38);
                d->headXMax = qFromBigEndian<qint16>(p + 40);
                d->headYMax = qFromBigEndian<qint16>(p + 42);
                d->hasHeadBox = true;
            }
        }
    }
    return d;
}

// The form without a space, for the part of a font name after the dash; humanStyle() gives the
// same styles as text to show.
QString styleSuffix(unsigned traits)
{
    if ((traits & BoldFontMask) && (traits & ItalicFontMask))
        return QStringLiteral("BoldItalic");
    if (traits & BoldFontMask)
        return QStringLiteral("Bold");
    if (traits & ItalicFontMask)
        return QStringLiteral("Italic");
    return {};
}

QString humanStyle(unsigned traits)
{
    if ((traits & BoldFontMask) && (traits & ItalicFontMask))
        return QStringLiteral("Bold Italic");
    if (traits & BoldFontMask)
        return QStringLiteral("Bold");
    if (traits & ItalicFontMask)
        return QStringLiteral("Italic");
    return {};
}

} // namespace

Font::Font() = default;

Font Font::fontWithName(const QString& rawName, double size)
{
    const QString name = rawName.trimmed();
    if (name.isEmpty())
        return userFontOfSize(size);

    // 1. A family name as the font database spells it ("DejaVu Sans").
    QString family = installedFamilyFor(name);
    // Only a name with a space is taken as a plain family here. "Helvetica" goes on to the next
    // step, which keeps the name as it was asked for.
    if (!family.isEmpty() && name.contains(QLatin1Char(' '))) {
        return fontWithFamily(family, 0, size);
    }

    // 2. A PostScript-style name: family part and style part at the last '-'.
    QString base = name;
    QString style;
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    // "Arial-BoldMT" splits into "Arial" and "BoldMT", and the style then shrinks to "Bold". A
    // dash in first place does not split, as it would leave no family.
    if (dash > 0) {
        base = name.left(dash);
        style = name.mid(dash + 1);
    }
    style = stripVendorSuffix(style);
    family = installedFamilyFor(base);
    // The full base is tried first, because a family's real name may end in the same letters. Only
    // then is "ArialMT" looked up as "Arial".
    if (family.isEmpty() && style.isEmpty())
        family = installedFamilyFor(stripVendorSuffix(base));
    const unsigned traits = traitsFromStyle(style);
    if (family.isEmpty() && dash < 0) {
        // "DejaVuSansBold" style run-ons are not split; the whole name may still be a family.
        family = installedFamilyFor(name);
    }
    if (!family.isEmpty()) {
        const QString installedStyle = matchingStyle(family, style);
        QString human = installedStyle;
        if (human.isEmpty())
            human = humanStyle(traits);
        // A regular style is dropped from the shown name, so that displayName() gives just the
        // family. The installed style is still passed on and selects the face.
        if (isRegularStyle(squeeze(human)))
            human.clear();
        return Font(makeData(name, family, human, traits, size, true, installedStyle));
    }

    // 3. Unknown: keep the name and draw with whatever the system substitutes
    //    for its family part (fontconfig answers a known family for any name).
    QString fallbackFamily = base;
    return Font(makeData(name, fallbackFamily, humanStyle(traits), traits, size, false));
}

Font Font::fontWithFamily(const QString& familyName, unsigned traits, double size)
{
    const QString installed = installedFamilyFor(familyName);
    // Only bold and italic can be asked for here; other bits are dropped.
    traits &= (BoldFontMask | ItalicFontMask);
    if (installed.isEmpty()) {
        const QString suffix = styleSuffix(traits);
        // A family of dashes alone keeps them, as nothing else would name it.
        QString name = nameComponent(familyName);
        if (name.isEmpty())
            name = familyName.trimmed();
        // "My Font" in bold becomes "MyFont-Bold", which fontWithName() can split again.
        if (!suffix.isEmpty())
            name += QLatin1Char('-') + suffix;
        return Font(makeData(name, familyName, humanStyle(traits), traits, size, false));
    }
    // Name the font after the style the database actually gives for these traits.
    QFont probe(installed);
    probe.setBold(traits & BoldFontMask);
    probe.setItalic(traits & ItalicFontMask);
    // The database may call its slanted face "Oblique" rather than "Italic". Using its word gives
    // a name such as "DejaVuSans-BoldOblique", which finds that same style when read back.
    QString style = QFontInfo(probe).styleName();
    if (style.isEmpty())
        style = humanStyle(traits);
    QString human = isRegularStyle(squeeze(style)) ? QString() : style;
    QString name = nameComponent(installed);
    if (!human.isEmpty())
        name += QLatin1Char('-') + nameComponent(human);
    return Font(makeData(name, installed, human, traits, size, true));
}

Font Font::userFontOfSize(double size)
{
    return fontWithName(kDefaultUserFontName, size);
}

Font Font::userFixedPitchFontOfSize(double size)
{
    return fontWithName(kDefaultFixedFontName, size);
}

Font Font::systemFontOfSize(double size)
{
    const QFont sys = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    return fontWithFamily(sys.family(), 0, size > 0 ? size : systemFontSize());
}

Font Font::boldSystemFontOfSize(double size)
{
    const QFont sys = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    return fontWithFamily(sys.family(), BoldFontMask, size > 0 ? size : systemFontSize());
}

Font Font::fromQFont(const QFont& font)
{
    unsigned traits = 0;
    if (font.bold())
        traits |= BoldFontMask;
    if (font.italic())
        traits |= ItalicFontMask;
    // A QFont sized in pixels reports a point size of -1, so its pixel size is then taken as the
    // number of points.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
    return fontWithFamily(font.family(), traits, size);
}

QString Font::fontName() const { return d_ ? d_->name : QString(); }
QString Font::familyName() const { return d_ ? d_->family : QString(); }

QString Font::displayName() const
{
    if (!d_)
        return {};
    return d_->style.isEmpty() ? d_->family : d_->family + QLatin1Char(' ') + d_->style;
}

double Font::pointSize() const { return d_ ? d_->size : 0.0; }
unsigned Font::traits() const { return d_ ? d_->traits : 0u; }
bool Font::isInstalled() const { return d_ && d_->installed; }

double Font::ascender() const { return d_ && d_->raw.isValid() ? d_->raw.ascent() : 0.0; }
// Qt gives the descent as a positive distance below the baseline; here it is a negative height.
double Font::descender() const { return d_ && d_->raw.isValid() ? -d_->raw.descent() : 0.0; }
double Font::capHeight() const { return d_ && d_->raw.isValid() ? d_->raw.capHeight() : 0.0; }
double Font::xHeight() const { return d_ && d_->raw.isValid() ? d_->raw.xHeight() : 0.0; }
double Font::leading() const { return d_ && d_->raw.isValid() ? d_->raw.leading() : 0.0; }

double Font::underlinePosition() const
{
    if (!d_ || !d_->raw.isValid())
        return 0.0;
    // Qt measures downwards from the baseline; this text system measures up.
    double pos = -d_->raw.underlinePosition();
    // A position on or above the baseline is replaced by one below it: -2 at size 24, and -1 for
    // sizes up to 12.
    if (pos >= 0)
        pos = -std::max(1.0, d_->size / 12.0);
    return pos;
}

double Font::underlineThickness() const
{
    if (!d_ || !d_->raw.isValid())
        return 0.0;
    const double t = d_->raw.lineThickness();
    // Without a thickness from the font, size 16 gives 1, and sizes below 8 stay at 0.5.
    return t > 0 ? t : std::max(0.5, d_->size / 16.0);
}

double Font::italicAngle() const
{
    if (!d_ || !(d_->traits & ItalicFontMask))
        return 0.0;
    // A fixed angle for italic fonts; it is not read from the font.
    return -12.0;
}

Rect Font::boundingRectForFont() const
{
    if (!d_)
        return {};
    if (d_->hasHeadBox) {
        // At size 12 with 1000 units per em the scale is 0.012, so a box from -100 to 1100 starts
        // at -1.2 and is 14.4 wide.
        const double k = d_->size / d_->unitsPerEm;
        return Rect(float(d_->headXMin * k), float(d_->headYMin * k), float((d_->headXMax - d_->headXMin) * k),
                    float((d_->headYMax - d_->headYMin) * k));
    }
    const double w = d_->raw.isValid() ? d_->raw.maxCharWidth() : d_->size;
    return Rect(0, float(descender()), float(w), float(ascender() - descender()));
}

double Font::defaultLineHeightForFont() const
{
    // The descender is negative, so subtracting it adds its depth: 9, -3 and 1 give 13.
    return ascender() - descender() + leading();
}

quint32 Font::glyphForCharacter(char32_t c) const
{
    if (!d_ || !d_->raw.isValid())
        return 0;
    // A character beyond the 16-bit range takes two QChars, which is why it is converted to a
    // string first. Glyph 0 is the font's missing-glyph entry.
    const QList<quint32> g = d_->raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
    return g.isEmpty() ? 0 : g.first();
}

Size Font::advancementForGlyph(quint32 glyph) const
{
    if (!d_ || !d_->raw.isValid())
        return {};
    const QList<QPointF> adv = d_->raw.advancesForGlyphIndexes(QList<quint32>{glyph});
    if (adv.isEmpty())
        return {};
    return Size(float(adv.first().x()), float(-adv.first().y()));
}

Rect Font::boundingRectForGlyph(quint32 glyph) const
{
    if (!d_ || !d_->raw.isValid())
        return {};
    const QRectF r = d_->raw.boundingRect(glyph);
    // Qt's rectangle starts at its top edge with y pointing down. A top of -9 and a height of 11
    // reach 2 below the baseline, so the flipped rectangle starts at y = -2.
    return Rect(float(r.x()), float(-(r.y() + r.height())), float(r.width()), float(r.height()));
}

double Font::widthOfString(const QString& s) const
{
    if (!d_ || !d_->raw.isValid() || s.isEmpty())
        return 0.0;
    // Adds up the plain advance of each glyph, without shaping or kerning, so laid-out text can
    // have another width.
    const QList<quint32> glyphs = d_->raw.glyphIndexesForString(s);
    const QList<QPointF> adv = d_->raw.advancesForGlyphIndexes(glyphs);
    double w = 0;
    for (const QPointF& a : adv)
        w += a.x();
    return w;
}

Font Font::fontWithSize(double size) const
{
    if (!d_)
        return {};
    // The fixed-pitch bit is taken out because makeData() works it out again. The chosen style
    // name goes along, so the new size keeps the same face.
    return Font(makeData(d_->name, d_->family, d_->style, d_->traits & ~unsigned(FixedPitchFontMask), size,
                         d_->installed, d_->qtStyleName));
}

QFont Font::toQFont() const
{
    return d_ ? d_->qfont : QFont();
}

QRawFont Font::rawFont() const
{
    return d_ ? d_->raw : QRawFont();
}

bool Font::operator==(const Font& other) const
{
    if (d_ == other.d_)
        return true;
    if (!d_ || !other.d_)
        return false;
    // Name and size decide equality, so two separately built records can be equal.
    return d_->size == other.d_->size && d_->name == other.d_->name;
}

size_t qHash(const Font& font, size_t seed)
{
    // Hashes the same two values that operator== compares; equal fonts must hash alike, so the two
    // have to change together.
    return qHashMulti(seed, font.fontName(), font.pointSize());
}

} // namespace kit
