// Line counting over strings, used by the text code to relate character
// positions to lines. Line feeds and carriage returns both break lines.
#pragma once

#include <QString>

// The number of runs of characters other than line feed and carriage return
// that begin before index (clipped to the length); empty lines do not count.
int numberOfLinesToIndex(const QString& string, qsizetype index);
int numberOfLines(const QString& string);

// The first position at or after index holding a line feed or a carriage
// return; -1 when there is none.
qsizetype indexOfFirstLineBreakAfter(const QString& string, qsizetype index);

// The number of line feeds and carriage returns from the smaller of from and
// the length up to the smaller of to and the length (CR LF counts 2).
int numberOfLineBreaksFrom(const QString& string, qsizetype from, qsizetype to);
int numberOfLineBreaks(const QString& string);
