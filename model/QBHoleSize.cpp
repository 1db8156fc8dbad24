/*
 * Compares hole sizes by type first, and by exact insets only for _OTHERHOLE.
 */
#include "model/QBHoleSize.h"

bool QBEqualHoleSize(QBHoleSize a, QBHoleSize b)
{
    if (a.holeType != b.holeType)
        return false;
    if (a.holeType != _OTHERHOLE)
        return true;
    return a.innerInset == b.innerInset && a.outerInset == b.outerInset;
}
