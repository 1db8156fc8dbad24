/*
 * Derives a three-way order from two less-than tests on modification dates, ignoring the paths.
 */
#include "model/QBPathWithAttributes.h"

int QBPathWithAttributes::sortByDateSelector(const QBPathWithAttributes& other) const
{
    const QDateTime a = fileModificationDate();
    const QDateTime b = other.fileModificationDate();
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}
