// String operations shared by the application and its plug-ins.
#pragma once

#include <QString>

// True when both strings are equal without regard to case.
bool isEqualToStringIgnoreCase(const QString& string, const QString& other);

// True when the string holds a line feed or a carriage return.
bool containsCR(const QString& string);

// Every occurrence of `search` replaced by `replacement`, case-sensitively.
// The search resumes just behind each inserted replacement, so text produced
// by a replacement is never searched again ("a" -> "aa" in "banana" gives
// "baanaanaa"). An empty search string, or one that does not occur, answers
// the string unchanged.
QString stringByReplacing(const QString& string, const QString& search, const QString& replacement);
