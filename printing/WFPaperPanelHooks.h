// What the Paper panel needs of parts of the application that are built
// elsewhere: the web host setting and the desktop's URL opener, the
// favourites editor, and the store view. Each has a default that works on
// its own (the web host from the settings, URLs through the desktop) or
// does nothing (no favourites editor yet); the owners install theirs.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// The settings key of the maker's web site (store, paper shop, download
// page) until the application's own server settings take it over.
inline constexpr char kWFWebHostPrefKey[] = "webhost";
// Until a real host is chosen it lies under the reserved ".invalid" domain.
inline constexpr char kWFDefaultWebHost[] = "https://www.quillmark.invalid";

class WFPaperPanelHooks {
public:
    using WebHost = std::function<QString()>;
    using OpenURL = std::function<bool(const QUrl&)>;
    // Opens the favourites editor on the window; afterwards (on OK) it calls
    // the given function (the panel's buildLabelMenu).
    using EditLabelList = std::function<void(QWidget* window, std::function<void()> changed)>;
    // Hands an address to the Store function's view; false when there is none.
    using ShowInStore = std::function<bool(const QUrl&)>;

    // The web host: scheme and host ("https://host"); a plain host is https.
    static QString webHost();
    // Opens http and https addresses in the desktop's browser; refuses
    // anything else.
    static bool openURL(const QUrl& url);
    static bool hasLabelListEditor() { return bool(editor()); }
    static void editLabelList(QWidget* window, std::function<void()> changed)
    {
        if (editor())
            editor()(window, std::move(changed));
    }
    static bool showInStore(const QUrl& url) { return store() ? store()(url) : false; }

    static void setWebHost(WebHost fn) { host() = std::move(fn); }
    static void setOpenURL(OpenURL fn) { opener() = std::move(fn); }
    static void setEditLabelList(EditLabelList fn) { editor() = std::move(fn); }
    static void setShowInStore(ShowInStore fn) { store() = std::move(fn); }

private:
    static WebHost& host()
    {
        static WebHost fn;
        return fn;
    }
    static OpenURL& opener()
    {
        static OpenURL fn;
        return fn;
    }
    static EditLabelList& editor()
    {
        static EditLabelList fn;
        return fn;
    }
    static ShowInStore& store()
    {
        static ShowInStore fn;
        return fn;
    }
};
