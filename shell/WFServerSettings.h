// Where the application's servers are: settings in the standard defaults,
// each with a built-in value under the reserved ".invalid" domain until real
// hosts exist, so that nothing reaches a stranger's server.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QUrl>

// Settings keys.
inline constexpr char kWFServerScriptsHostKey[] = "serverScriptsHost"; // base URL of the server scripts
inline constexpr char kWFWebHostKey[] = "webHost";                     // base URL of the web site
inline constexpr char kWFVersionFileURLKey[] = "versionFileURL";       // address of the version file

// Built-in values.
inline constexpr char kWFDefaultServerScriptsHost[] = "https://scripts.quillmark.invalid";
inline constexpr char kWFDefaultWebHost[] = "https://www.quillmark.invalid";

// The bundle text resource holding "URL=<address of the version file>".
inline constexpr char kWFVersionCheckResource[] = "VersionCheck";
inline constexpr char kWFVersionCheckResourceType[] = "txt";

class WFServerSettings {
public:
    // The setting when it is a non-empty string, else the built-in value.
    static QString serverScriptsHost();
    static QString webHost();
    // The setting when non-empty; else the text after the first "URL=" of
    // the bundle resource (the whole text when it holds none), trimmed.
    // Empty when neither gives one.
    static QString versionFileAddress();
    // Every built-in value, for registering with a defaults object.
    static void registerDefaults();
};
