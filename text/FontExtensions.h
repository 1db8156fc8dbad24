// Whole-text styling on attributed strings: alignment, single attributes,
// the height of unwrapped lines, scaling fonts, removing an attribute.
// Every operation walks attribute runs from index 0 to the end of the text.
#pragma once

#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/ParagraphStyle.h"

#include <QString>
#include <QVariant>

// The alignment of text without a paragraph style: from the base writing
// direction of the default paragraph style, and for a natural direction from
// the language named by the localized "ISOLangCode"; right (1) for a
// right-to-left direction, else left (0).
kit::TextAlignment defaultAlignment();
// The decision of defaultAlignment() for a natural direction, for a given language.
kit::TextAlignment defaultAlignmentForLanguage(const QString& isoLanguage);

// The alignment of the first run that has a paragraph style; defaultAlignment()
// when none has one (and for an empty text).
kit::TextAlignment alignment(const kit::AttributedString& text);

// The attribute's value when the text is not empty and the attribute's first
// run covers the whole text; an invalid QVariant otherwise.
QVariant singleAttributeOrNil(const kit::AttributedString& text, const QString& name);

// The height in points that the text's lines need when none of them wraps,
// from the fonts' line heights (ascender - descender) and the line breaks;
// 12 when that comes to 0, except for one-font and empty texts (see the
// definition).
float perceivedHeightWithoutWrapping(const kit::AttributedString& text);

// Sets the alignment over a range: every paragraph-style run in the range
// gets a copy of its style with that alignment (and, for right alignment, a
// head indent of 0); a run without a style gets a copy of the default style
// set up the same way, over that run only.
void applyAlignment(kit::MutableAttributedString& text, kit::TextAlignment alignment, kit::Range range);
// The same over the whole text, with a head indent of 0 for every alignment.
void applyAlignment(kit::MutableAttributedString& text, kit::TextAlignment alignment);

// Scales every font above 1 point by factor (never below 1 point), and the
// line heights of paragraph styles that set one (the larger of the minimum
// and maximum becomes the minimum, scaled; no maximum); in one editing bracket.
void reduceSizeOfText(kit::MutableAttributedString& text, float factor);

// Removes the attribute from every run.
void removeAttribute(kit::MutableAttributedString& text, const QString& name);
