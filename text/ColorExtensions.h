// Colour transparency beside RTF, which keeps no alpha: the alpha string.
//
// An alpha string is a flat comma-separated list of triples "%d,%d,%.2f":
// the location and length of a foreground-colour run and the alpha of its
// colour, for every run whose colour (in calibrated RGB) is not opaque, in
// text order; for example "0,5,0.50,12,3,0.25". An empty string means that
// no colour is transparent.
#pragma once

#include "kit/textsystem/AttributedString.h"

#include <QString>

QString alphaString(const kit::AttributedString& text);

// Applies the alpha components of an alpha string (nothing for a null or
// empty string): each triple gives its range the colour found at its
// location, in calibrated RGB, with the triple's alpha, or calibrated black
// with that alpha where no colour is set. A triple that does not lie inside
// the text (past its end, or at a negative location or length) ends the
// reading: it and all later triples are ignored. A trailing incomplete triple
// is ignored; numbers that do not parse read as 0.
void applyAlphaString(kit::MutableAttributedString& text, const QString& alpha);
