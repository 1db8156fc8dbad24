// The user's identity as the system knows it: the e-mail address (from
// $EMAIL, else the settings key "Email"), the full name (the GECOS field of
// the password database) and the login name. Each answers "" when unknown.
#pragma once

#include <QString>

namespace kit {

class UserAccount {
public:
    // The settings key read when $EMAIL is unset or empty.
    static const QString kEmailDefaultsKey;   // "Email"

    static QString emailAddress();
    static QString fullName();
    static QString userName();

    // The full name part of a GECOS field: the text before the first ",",
    // with "&" standing for the login name capitalised.
    static QString fullNameFromGecos(const QByteArray& gecos, const QString& login);
};

} // namespace kit
