/*
 * Finds a picture by trying sources from the most specific to the most general, moving on whenever
 * one renders to a null image. For a desktop id these are the Icon key of its desktop file, the id
 * itself as a theme name, and the generic icon. The result can still be null when the theme has
 * nothing and there is no application object to supply a style.
 */
#include "kit/ui/DesktopIcon.h"

#include "kit/foundation/Paths.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>
#include <QStyle>

namespace kit {

namespace {

// Both limits are checked against the file's size before its contents are read.
constexpr qint64 kMaxDesktopFileBytes = 256 * 1024;
constexpr qint64 kMaxIconFileBytes = 4 * 1024 * 1024;

QImage render(const QIcon& icon, int size)
{
    if (icon.isNull())
        return {};
    // QIcon does not enlarge pictures, so the image can be smaller than the size asked for.
    return icon.pixmap(QSize(size, size)).toImage();
}

// The "Icon=" value of the [Desktop Entry] group of a desktop file.
QString iconKey(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxDesktopFileBytes || !file.open(QIODevice::ReadOnly))
        return {};
    // Other groups, such as those for actions, may carry an Icon key of their own, so keys count
    // only while this is true. The first match wins.
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Icon=")))
            return line.mid(5).trimmed();
    }
    return {};
}

} // namespace

QImage DesktopIcon::genericApplicationIcon(int size)
{
    QImage image = render(QIcon::fromTheme(QStringLiteral("application-x-executable")), size);
    if (image.isNull() && qApp)
        image = render(QApplication::style()->standardIcon(QStyle::SP_DesktopIcon), size);
    return image;
}

QImage DesktopIcon::themeIcon(const QString& name, int size)
{
    QImage image = render(QIcon::fromTheme(name), size);
    if (!image.isNull())
        return image;
    if (name.startsWith(QLatin1String("text-")) && qApp)
        return render(QApplication::style()->standardIcon(QStyle::SP_FileIcon), size);
    return genericApplicationIcon(size);
}

QImage DesktopIcon::iconForDesktopId(const QString& desktopId, int size)
{
    // The id comes from another program: a plain file name only.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    // "org.example.App" passes; "../x" fails on its first character and goes straight to the
    // generic icon.
    if (!desktopId.isEmpty() && valid.match(desktopId).hasMatch() && Paths::isValidName(desktopId)) {
        // The user's own folder comes first, so a desktop file there wins over one of the same
        // name in the shared folders.
        QStringList folders{Paths::dataHome()};
        folders += Paths::dataDirs();
        for (const QString& folder : folders) {
            const QString key = iconKey(folder + QStringLiteral("/applications/") + desktopId +
                                        QStringLiteral(".desktop"));
            if (key.isEmpty())
                continue;
            QImage image;
            // The key holds either a full path to a picture or a theme icon name.
            if (QFileInfo(key).isAbsolute()) {
                const QFileInfo info(key);
                if (info.isFile() && info.size() <= kMaxIconFileBytes)
                    image = render(QIcon(key), size);
            } else {
                image = render(QIcon::fromTheme(key), size);
            }
            if (!image.isNull())
                return image;
            // The first desktop file with an Icon key decides. If its icon cannot be rendered,
            // later folders are not tried and the id is looked up in the theme.
            break;
        }
        QImage image = render(QIcon::fromTheme(desktopId), size);
        if (!image.isNull())
            return image;
    }
    return genericApplicationIcon(size);
}

} // namespace kit
