/*
 * Reads the user's address and name from the account and joins them for display.
 */
#include "controls/JNSendReceiveCommon.h"

#include "kit/foundation/UserAccount.h"

namespace {
const char kNameAndAddressFormat[] = "%1 <%2>";   // "%@ <%@>"
}

QString JNSendReceiveCommonDefaultEmail()
{
    return kit::UserAccount::emailAddress();
}

QString JNSendReceiveCommonDefaultUserNameEmail()
{
    const QString address = kit::UserAccount::emailAddress();
    if (address.isEmpty())
        return QString();
    QString name = kit::UserAccount::fullName();
    if (name.isEmpty())
        name = kit::UserAccount::userName();
    // Both values go in with one arg() call, so a "%2" inside the name is not replaced.
    return QString::fromLatin1(kNameAndAddressFormat).arg(name, address);
}
