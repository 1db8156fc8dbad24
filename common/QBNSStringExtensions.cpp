/*
 * Compares, scans and rewrites QString values. The three functions are independent of each other
 * and keep no state between calls.
 */
#include "common/QBNSStringExtensions.h"

bool isEqualToStringIgnoreCase(const QString& string, const QString& other)
{
    return string.compare(other, Qt::CaseInsensitive) == 0;
}

bool containsCR(const QString& string)
{
    return string.contains(QLatin1Char('\n')) || string.contains(QLatin1Char('\r'));
}

QString stringByReplacing(const QString& string, const QString& search, const QString& replacement)
{
    // An empty search string would match everywhere and never advance.
    if (search.isEmpty())
        return string;
    qsizetype found = string.indexOf(search, 0, Qt::CaseSensitive);
    if (found < 0)
        return string;

    QString result;
    result.reserve(string.size() + replacement.size());
    qsizetype from = 0;
    while (found >= 0) {
        result.append(QStringView(string).mid(from, found - from));
        result.append(replacement);
        from = found + search.size();
        found = string.indexOf(search, from, Qt::CaseSensitive);
    }
    // Adds the text behind the last match. With "a" to "aa" in "banana", from ends at 6, the
    // string's length, so nothing is added here.
    result.append(QStringView(string).mid(from));
    return result;
}
