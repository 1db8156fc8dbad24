#pragma once

// Settings keys and notification names shared by the application and the
// preference-pane bundles. Plain character constants, so a bundle compiles its
// own copy and needs no symbol from the application.

#include <QString>

// Notifications.
inline constexpr char WFQuillmarkPrefsDotMacMyTemplatesChanged[] = "WFQuillmarkPrefsDotMacMyTemplatesChanged";
inline constexpr char WFQuillmarkPrefsDotMacPublishToggled[] = "WFQuillmarkPrefsDotMacPublishToggled";
inline constexpr char WFQuillmarkPrefsDotMacPublishersChanged[] = "WFQuillmarkPrefsDotMacPublishersChanged";
inline constexpr char WFQuillmarkPrefsDotMacSubscribeToggled[] = "WFQuillmarkPrefsDotMacSubscribeToggled";
inline constexpr char WFQuillmarkPrefsDotMacSubscribersChanged[] = "WFQuillmarkPrefsDotMacSubscribersChanged";

// Defaults keys.
inline constexpr char WFQuillmarkPrefsDotMacPublishers[] = "dotmacpublishers";   // array of names
inline constexpr char WFQuillmarkPrefsDotMacSubscribers[] = "dotmacsubscribers"; // array of names
inline constexpr char WFQuillmarkPrefsDotMacReceive[] = "dotmacreceive";         // boolean
inline constexpr char WFQuillmarkPrefsDotMacShare[] = "dotmacshare";             // boolean
inline constexpr char WFQuillmarkPrefsExternalTemplates[] = "externaltemplates"; // array of folder paths
inline constexpr char WFQuillmarkPrefsSharedName[] = "sharedname";               // string
inline constexpr char WFQuillmarkPrefsShareMyTemplates[] = "sharemytemplates";   // boolean
inline constexpr char WFQuillmarkPrefsLookForShared[] = "lookforshared";         // boolean
inline constexpr char QBQuillmarkPrefsGridlineEvery[] = "gridlineEvery";         // float, points
inline constexpr char QBQuillmarkPrefsConstrainAngle[] = "constrainAngle";       // float, degrees
inline constexpr char QBQuillmarkPrefsKeyboardIncrement[] = "keyboardIncrement"; // float, points
inline constexpr char WFQuillmarkPrefsPrintBleed[] = "printbleed";               // float, millimetres
inline constexpr char WFQuillmarkPrefsCheckFrequency[] = "checkfrequency";       // integer, days
inline constexpr char WFQuillmarkPrefsCheckForUpdates[] = "checkforupdates";     // boolean

// The shared defaults domain: the application's bundle identifier.
QString WFQuillmarkPreferences();

// The name of the defaults resource of the main bundle ("<name>.plist"): a
// dictionary whose entry under the domain name holds the default values.
inline constexpr char kWFQuillmarkPrefsDefaultsResource[] = "quillmarkPrefsDefaults";

// Seeds the shared domain: every key of the defaults resource's dictionary
// that the stored domain lacks is set to the resource's value; keys the user
// has are never changed. Then synchronises and makes the standard defaults
// read the domain again. A missing or unreadable resource seeds nothing.
void WFQuillmarkPrefsSetupDefaults();
