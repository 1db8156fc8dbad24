// Random identifiers in the platform's text form.
#pragma once

#include <QString>

namespace kit {

class UUID {
public:
    // A new random (version 4) UUID as 36 characters, 8-4-4-4-12 hexadecimal
    // digits with hyphens, letters in upper case, without braces:
    // "1B4E28BA-2FA1-41D2-883F-0016D3CCA427".
    static QString createString();
};

} // namespace kit
