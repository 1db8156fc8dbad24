/*
 * Carries the transparency of text colours in a plain string, in both directions. Writing walks
 * the foreground-colour runs and appends three numbers for a run that is not opaque; reading
 * splits the string at its commas, takes the fields in threes and sets a new colour over the range
 * they name. The ranges are positions in the text, so the string has to be applied to text with
 * the same characters.
 */
#include "text/ColorExtensions.h"

#include "kit/graphics/Color.h"

#include <QStringList>
#include <cstdlib>
#include <limits>

using namespace kit;

namespace {

const QString kTripleFormat = QStringLiteral("%d,%d,%.2f");
const QString kSeparator = QStringLiteral(",");

std::optional<Color> colorOf(const QVariant& v)
{
    // The exact type is tested because value<Color>() on another type would convert it or answer a
    // default Color, and a missing attribute would pass for a set colour.
    if (v.isValid() && v.metaType() == QMetaType::fromType<Color>())
        return v.value<Color>();
    return std::nullopt;
}

// The leading integer of a field, as a C reader takes it ("12x" is 12, "x" is
// 0), saturating instead of overflowing.
qint64 leadingInteger(const QString& field)
{
    const QByteArray b = field.trimmed().toLatin1();
    qsizetype i = 0;
    bool negative = false;
    if (i < b.size() && (b[i] == '-' || b[i] == '+'))
        negative = b[i++] == '-';
    qint64 v = 0;
    for (; i < b.size() && b[i] >= '0' && b[i] <= '9'; ++i) {
        // Stops before v * 10 + 9 could pass the 64-bit maximum. As v stays at or below that
        // maximum, negating it on return cannot overflow either.
        if (v > (std::numeric_limits<qint64>::max() - 9) / 10) {
            v = std::numeric_limits<qint64>::max();
            break;
        }
        v = v * 10 + (b[i] - '0');
    }
    return negative ? -v : v;
}

// The leading decimal number of a field; 0 when there is none.
double leadingNumber(const QString& field)
{
    const QByteArray b = field.trimmed().toLatin1();
    qsizetype n = 0;
    if (n < b.size() && (b[n] == '-' || b[n] == '+'))
        ++n;
    // Exponents are not gathered, so "1e5" reads as 1.
    while (n < b.size() && ((b[n] >= '0' && b[n] <= '9') || b[n] == '.'))
        ++n;
    bool ok = false;
    // Trim back to the longest prefix that reads as a number ("0.5.3" is 0.5).
    for (qsizetype len = n; len > 0; --len) {
        const double d = QByteArray(b.constData(), len).toDouble(&ok);
        if (ok)
            return d;
    }
    return 0.0;
}

} // namespace

QString alphaString(const AttributedString& text)
{
    QString out;
    text.enumerateAttribute(ForegroundColorAttributeName, Range(0, text.length()),
                            [&](const QVariant& v, Range r, bool*) {
                                const auto c = colorOf(v);
                                if (!c || r.length == 0)
                                    return;
                                const float alpha = c->usingSpace(Color::Space::CalibratedRGB).alphaComponent();
                                if (!(alpha < 1.0f))
                                    return;
                                if (!out.isEmpty())
                                    out += kSeparator;
                                // The casts match the %d, %d and %.2f of the format. Two decimals
                                // remain: an alpha of 0.126 is stored as 0.13.
                                out += QString::asprintf(kTripleFormat.toLatin1().constData(), int(r.location),
                                                         int(r.length), double(alpha));
                            });
    return out;
}

void applyAlphaString(MutableAttributedString& text, const QString& alpha)
{
    if (alpha.isEmpty())
        return;
    const QStringList parts = alpha.split(kSeparator);
    // Seven fields give triples at 0 and 3; at 6 the test 8 < 7 fails and the odd field is
    // dropped.
    for (qsizetype i = 0; i + 2 < parts.size(); i += 3) {
        const qint64 location = leadingInteger(parts[i]);
        const qint64 length = leadingInteger(parts[i + 1]);
        const float a = float(leadingNumber(parts[i + 2]));
        // A triple outside the text ends the reading; negative numbers are
        // outside too, and the sum is tested without overflowing.
        if (location < 0 || length < 0 || location > text.length() || length > text.length() - location)
            break;
        const Range range(location, length);
        // Read inside the loop, so a triple that overlaps an earlier one starts from the colour
        // that one has set.
        const auto old = colorOf(text.attributeAtIndex(ForegroundColorAttributeName, location));
        Color c = Color::calibratedRGB(0, 0, 0, a);
        if (old) {
            const Color rgb = old->usingSpace(Color::Space::CalibratedRGB);
            c = Color::calibratedRGB(rgb.redComponent(), rgb.greenComponent(), rgb.blueComponent(), a);
        }
        text.addAttribute(ForegroundColorAttributeName, QVariant::fromValue(c), range);
    }
}
