// The numeric application version and the User-Agent of every request the
// application sends to the maker's server.
#pragma once

#include <QString>

class WFProductInfo {
public:
    // The longest leading run of "0123456789." of the main bundle's
    // "CFBundleShortVersionString", computed on first use and kept.
    static QString version();
    // "quillmark/" followed by version().
    static QString userAgent();

    // The leading run of digits and points of a short version string.
    static QString numericVersion(const QString& shortVersion);
    // Forgets the kept version (tests change the main bundle).
    static void resetForTesting();
};
