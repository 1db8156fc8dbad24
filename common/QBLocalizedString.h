// The lookup of every text the user sees.
#pragma once

#include <QString>

// Looks `key` up in the main bundle's default string table (a missing key
// answers the key itself). Unless the bundle's name ("CFBundleName") begins
// with the lower-case product word, every occurrence of that word in the text
// is replaced by the bundle's name, so that a renamed edition shows its own
// name. Plug-ins share the application's main bundle, and so its table and
// name.
QString QBLocalizedString(const QString& key);
