// Numbers in the fixed notation of printf's "%.Nf" without the C library: a
// finite value below 1e15 with up to nine decimals, its exact binary value
// rounded (halves to even) in integer arithmetic. The library's exact
// conversion was most of the time of writing a design's numbers.
#pragma once

#include <QByteArray>

// The longest text written: a sign, 15 whole digits, the point, 9 decimals,
// with room to spare.
constexpr int kFixedDecimalMaxLength = 48;

// Writes the text to `buffer` (kFixedDecimalMaxLength characters at least)
// and answers its length, or -1, writing nothing of use, for a value
// appendFixedDecimal does not take.
int writeFixedDecimal(char* buffer, double value, int precision);

// Appends the text and answers true; answers false, appending nothing, for a
// value it does not take (1e15 and more, below 2^-40 but not zero, not
// finite) or more than nine decimals.
bool appendFixedDecimal(QByteArray& out, double value, int precision);
