// The text form of colours kept in design files, the settings and scripting:
// four numbers "red, green, blue, alpha" in calibrated RGB.
#pragma once

#include "kit/graphics/Color.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The colour in calibrated RGB as "%.2f, %.2f, %.2f, %.2f" (red, green, blue,
// alpha), always with a decimal point whatever the locale. Opaque white is
// "1.00, 1.00, 1.00, 1.00".
QString colorString(const kit::Color& color);
// The same text appended to `out` (Latin-1, so also UTF-8).
void appendColorString(QByteArray& out, const kit::Color& color);

// Reads the text form back: the string is split at ", " (a comma and one
// blank) and exactly four parts give a calibrated RGB colour; any other count
// gives none. Each part is read like a number field: leading blanks skipped,
// then as long a decimal number as can be read (more decimals than the writer
// produces are fine); a part that holds no number reads as 0. Components are
// clamped to [0, 1].
std::optional<kit::Color> colorWithString(const QString& string);
