// Where Quillmark keeps its files on Linux, and the checks every path built
// from a name must pass.
//
// Every folder is derived from the environment (HOME, the XDG variables and
// QUILLMARK_SYSTEM_DIR) at the moment it is asked for, never cached, so a test
// can point the whole application at a temporary tree. The one exception is the
// private temporary folder, which belongs to the process.
#pragma once

#include <QString>
#include <QStringList>

namespace kit {

class Paths {
public:
    // The user's home folder: $HOME, else the account's home directory.
    static QString homeFolder();
    // $XDG_CONFIG_HOME when set to an absolute path, else ~/.config.
    static QString configHome();
    // $XDG_DATA_HOME when set to an absolute path, else ~/.local/share.
    static QString dataHome();
    // $XDG_CACHE_HOME when set to an absolute path, else ~/.cache.
    static QString cacheHome();
    // The XDG data folders, in order: the absolute entries of $XDG_DATA_DIRS,
    // else /usr/local/share and /usr/share.
    static QStringList dataDirs();

    // The user's application folder (designs, My Folders, docsfolders.plist,
    // My Templates, Scripts): <dataHome>/quillmark. Not created here.
    static QString userApplicationFolder();

    // The user's own cache (what the user fetched and can fetch again):
    // <cacheHome>/quillmark. Not created here.
    static QString userCacheFolder();

    // The mode of the user's own folders (the application folder, the cache
    // and, when missing, the settings folder): writable and readable by the
    // user alone, whatever the file-creation mask, so that nobody else can
    // put a file or a link where the program reads and writes. Folders
    // below them keep the mask's modes; they cannot be reached by others.
    static constexpr int kOwnFolderMode = 0700;
    // Makes those folders (and missing parents) with kOwnFolderMode; an
    // existing application or cache folder of the user's that is group- or
    // world-writable loses those bits. Run at start-up, before anything
    // else makes them. False when one could not be made or changed.
    static bool makeUserFolders();

    // The folder shared by all users (paper.xml, Templates, Rendezvous, image
    // libraries): $QUILLMARK_SYSTEM_DIR when set; else /var/lib/quillmark when
    // that folder exists and this user may write into it; else
    // <userApplicationFolder>/Shared. Not created here. Everything read from it
    // is untrusted input.
    static QString sharedFolder();

    // The system-wide and network Scripts folders: quillmark/Scripts under each
    // of dataDirs(), in that order. They need not exist.
    static QStringList systemScriptsFolders();

    // The settings file of a defaults domain: <configHome>/<identifier>.plist.
    // Answers an empty string when the identifier is not a valid file name
    // (see isValidName), so a domain name can never point outside configHome.
    static QString settingsFile(const QString& bundleIdentifier);

    // The process's private temporary folder: made on first use under the
    // system temporary folder ($TMPDIR, else /tmp) with mode 0700, made again
    // when something removed it, and removed with its contents when the
    // process exits. Stands in for every fixed name under /tmp. Answers an
    // empty string when it cannot be made.
    static QString temporaryFolder();

    // A path inside temporaryFolder() for `name`. When the name ends in at
    // least three X's (a template such as "tempSave.XXX"), those X's are
    // replaced by random letters and digits so that nothing exists at the
    // answered path yet; any other name is used as it stands. Nothing is
    // created. Answers an empty string for an invalid name (see isValidName),
    // when the folder cannot be made, or when no free name was found.
    static QString temporaryPath(const QString& name);

    // The installation prefix: the parent of the folder holding the running
    // executable (build/ for the build tree, /usr for an installed copy).
    static QString applicationPrefix();
    // The application's resources: <prefix>/share/quillmark.
    static QString resourcesFolder();
    // The built-in plug-ins: <prefix>/lib/quillmark/PlugIns.
    static QString builtInPlugInsFolder();
    // The helper programs that read other applications' libraries, by kind
    // ("Tracks", "Images"): <prefix>/lib/quillmark/Scripts/<kind>. Programs
    // live under lib/, never share/. Empty for an invalid kind.
    static QString helperScriptsFolder(const QString& kind);

    // The one validator for names that become path components (design and
    // folder names, template identifiers, names read from files or peers).
    // Refuses the empty name, "/", ":", NUL, a leading "." (so "." and ".."
    // too), and names longer than 255 bytes of UTF-8 in their given or their
    // canonical (NFD) form.
    static bool isValidName(const QString& name);

    // True when `path` lies strictly inside `root` (or is `root` itself when
    // allowRoot is true), judged after making both absolute, resolving "." and
    // "..", and following symbolic links of every part that exists. Compares
    // whole components, so /a/bc is not under /a/b. A link that leads out of
    // the root makes the answer false.
    static bool isUnder(const QString& path, const QString& root, bool allowRoot = false);

    // The same path made absolute, with "." and ".." resolved and every
    // existing part's symbolic links followed; the parts that do not exist are
    // kept as written. Empty for an empty path.
    static QString resolvedPath(const QString& path);

    // Library names are stored canonically decomposed (NFD).
    static QString canonicalName(const QString& name);
    // Compares two names after NFD, without regard to case (<0, 0, >0).
    static int compareNames(const QString& a, const QString& b);
    // True when compareNames answers 0.
    static bool namesEqual(const QString& a, const QString& b);
};

} // namespace kit
