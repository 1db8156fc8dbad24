// Icons of other applications and of file kinds, for menus: found by the
// application's desktop-file id (its "Icon=" key, looked up in the icon
// theme or as a picture file), by theme name, else a generic icon.
#pragma once

#include <QImage>
#include <QString>

namespace kit {

class DesktopIcon {
public:
    // The icon of the application whose desktop file is "<id>.desktop" in
    // the XDG data folders; the generic application icon when there is none.
    static QImage iconForDesktopId(const QString& desktopId, int size = 16);
    // A theme icon by name; the generic icon of its kind when the theme has
    // none ("text-x-generic" falls back to a document, others to an
    // application).
    static QImage themeIcon(const QString& name, int size = 16);
    static QImage genericApplicationIcon(int size = 16);
};

} // namespace kit
