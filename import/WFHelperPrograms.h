// The helper programs of one kind ("Tracks", "Images"): every executable of
// the folder with a valid name that answers "describe" with a title.
//
// Helpers are never run on the main thread. What they answered is kept in
// the user's cache, by folder and program file (size, times, inode), so the
// menus are built at once from what is known; refresh() describes the
// helpers not known yet on a worker, keeps their answers and posts
// kDidChangeNotification, and the menus are built again.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct WFHelperProgram {
    QString path;
    QString title;
    QString role;
    QString desktopId;
    // Whether the helper's library is there ("checkversion"), as the last
    // refresh that asked found it; none when it was not asked.
    std::optional<bool> present;
};

class WFHelperPrograms {
public:
    // Posted on the main thread once a refresh has kept new answers; the
    // user information's "folder" names the folder.
    static constexpr char kDidChangeNotification[] = "WFHelperProgramsDidChange";
    static constexpr char kFolderKey[] = "folder";
    // The cache file under $XDG_CACHE_HOME/quillmark.
    static constexpr char kCacheFileName[] = "helpers.json";

    using Rank = std::function<int(const QString& role)>;

    // The described helpers of the folder as far as they are known without
    // running any, in the order of `rank` (lower first), then by title.
    static QList<WFHelperProgram> known(const QString& folder, const Rank& rank);

    // Describes on a worker the helpers of the folder that are not known
    // yet and, when `probeRole` is given, asks those of that role whether
    // their library is there. Nothing runs when all is known and nothing is
    // to be asked, or while a refresh of the folder runs. Main thread.
    static void refresh(const QString& folder, const QString& probeRole = QString());
    // Whether a refresh of the folder is running.
    static bool refreshing(const QString& folder);
    // The icon of a helper's desktop id (kit::DesktopIcon): as looked up
    // before in this run, else a null image. The look-ups asked for are
    // made once the event loop turns (searching the icon themes takes a
    // while), and kDidChangeNotification then names the folder.
    static QImage icon(const QString& folder, const QString& desktopId, int size);
    // Waits, turning the main thread, until no refresh runs.
    static bool waitForRefreshes(int timeoutMs);
};
