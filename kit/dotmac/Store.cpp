/*
 * Decides which strings may name members and topics; backslashes are refused too.
 */
#include "kit/dotmac/Store.h"

#include "kit/foundation/Paths.h"

namespace kit::dotmac {

bool Store::isValidName(const QString& name)
{
    return !name.trimmed().isEmpty() && Paths::isValidName(name) && !name.contains(QLatin1Char('\\'));
}

} // namespace kit::dotmac
