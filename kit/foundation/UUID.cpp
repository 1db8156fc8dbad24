#include "kit/foundation/UUID.h"

#include <QUuid>

namespace kit {

QString UUID::createString()
{
    // QUuid draws version 4 identifiers from the system's random source.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace kit
