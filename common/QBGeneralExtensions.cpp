/*
 * Counts lines and line breaks in one pass over the string, clipping positions that lie outside
 * it. The whole-string forms call the ranged ones with the full length.
 */
#include "common/QBGeneralExtensions.h"

#include <algorithm>

namespace {
inline bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}
} // namespace

int numberOfLinesToIndex(const QString& string, qsizetype index)
{
    const qsizetype end = std::clamp<qsizetype>(index, 0, string.size());
    int lines = 0;
    bool inLine = false;
    for (qsizetype i = 0; i < end; ++i) {
        if (isBreak(string.at(i))) {
            // The next line is counted at its first character, not at the break, so "a\n\nb" has 2
            // lines.
            inLine = false;
        } else if (!inLine) {
            inLine = true;
            ++lines;
        }
    }
    return lines;
}

int numberOfLines(const QString& string)
{
    return numberOfLinesToIndex(string, string.size());
}

qsizetype indexOfFirstLineBreakAfter(const QString& string, qsizetype index)
{
    // The search includes index itself, so finding the following break means passing the position
    // after the last one.
    for (qsizetype i = std::max<qsizetype>(index, 0); i < string.size(); ++i) {
        if (isBreak(string.at(i)))
            return i;
    }
    return -1;
}

int numberOfLineBreaksFrom(const QString& string, qsizetype from, qsizetype to)
{
    const qsizetype begin = std::clamp<qsizetype>(from, 0, string.size());
    const qsizetype end = std::clamp<qsizetype>(to, 0, string.size());
    int breaks = 0;
    // When from is not below to, the loop does not run and the answer is 0.
    for (qsizetype i = begin; i < end; ++i) {
        if (isBreak(string.at(i)))
            ++breaks;
    }
    return breaks;
}

int numberOfLineBreaks(const QString& string)
{
    return numberOfLineBreaksFrom(string, 0, string.size());
}
