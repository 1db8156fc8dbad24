// Where the direct-to-disc library lies: the environment variable
// QUILLMARK_LIGHTSCRIBE_LIBRARY, else the setting "lightscribelibrary", else
// the vendor's usual install path. Read by the application (whether the
// feature is offered at all) and by the plug-in (what it loads).
#pragma once

#include <QString>

inline constexpr char kLSLibraryEnvironmentVariable[] = "QUILLMARK_LIGHTSCRIBE_LIBRARY";
inline constexpr char kLSLibraryPrefKey[] = "lightscribelibrary";
inline constexpr char kLSLibraryDefaultPath[] = "/usr/lib/liblightscribe.so.1";

class LSLibraryLocation {
public:
    // The library's path as set; never empty.
    static QString path();
    // Whether a regular file lies there.
    static bool exists();
};
