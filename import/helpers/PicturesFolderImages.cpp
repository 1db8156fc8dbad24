// quillmark-images-pictures ("Pictures Folder"): the user's pictures folder
// and its subfolders (two levels down) as albums. Thumbnails come from the
// desktop's shared thumbnail cache when it is current, else the picture
// itself is shown.
#include "ImageHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace trackhelper;

namespace {

constexpr int kMaxDepth = 2;
constexpr int kMaxFolders = 5000;
// Stands for the pictures folder itself. No subfolder can have this source, as entriesOf() leaves
// out the "." entry.
const QString kRootSource = QStringLiteral(".");

// Falls back to comparing with case when the names differ in nothing else, so "IMG.jpg" comes
// before "img.jpg". Without that the two would count as equal, and std::sort could leave them in
// either order.
bool lessWithoutCase(const QString& a, const QString& b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

QFileInfoList entriesOf(const QString& folder, QDir::Filters filters)
{
    QFileInfoList entries = QDir(folder).entryInfoList(filters | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return lessWithoutCase(a.fileName(), b.fileName()); });
    return entries;
}

// Lists each folder just before its own subfolders. albums() starts it at depth 1, so "a" and
// "a/b" are listed and "a/b/c" is not. Once the list has reached the limit, no further folder is
// opened.
void scan(const QString& root, const QString& relative, int depth, QStringList& folders)
{
    if (depth > kMaxDepth || folders.size() >= kMaxFolders)
        return;
    for (const QFileInfo& entry : entriesOf(relative.isEmpty() ? root : root + QLatin1Char('/') + relative, QDir::Dirs)) {
        const QString path = relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName();
        folders.append(path);
        scan(root, path, depth + 1, folders);
    }
}

class PicturesFolderImages : public ImageSource {
public:
    QString title() const override { return QStringLiteral("Pictures Folder"); }
    QString role() const override { return QStringLiteral("folder"); }
    QString desktopId() const override { return QStringLiteral("org.gnome.Nautilus"); }
    bool checkVersion() override { return QFileInfo(root_).isDir(); }

    QList<Playlist> albums() override
    {
        // The folder itself first, preselected; the source names the folder
        // relative to the pictures folder.
        const QString rootName = QFileInfo(root_).fileName();
        // The same entry appears twice on purpose: the first is the preselection, the second is
        // the folder's own place in the list.
        QList<Playlist> list{{rootName, kRootSource}, {rootName, kRootSource}};
        QStringList folders;
        scan(root_, QString(), 1, folders);
        for (const QString& folder : folders)
            list.append({folder, folder});
        return list;
    }

    // Goes by the source alone; the name is ignored. An album holds the pictures lying directly in
    // its folder, since subfolders are albums of their own.
    std::optional<QList<Picture>> pictures(const QString&, const QString& source) override
    {
        // The source comes from the caller: it must name a folder inside.
        if (source.isEmpty() || QDir::isAbsolutePath(source))
            return std::nullopt;
        const QString root = QFileInfo(root_).canonicalFilePath();
        const QString folder =
            source == kRootSource ? root : QFileInfo(QDir(root_).filePath(source)).canonicalFilePath();
        // The canonical paths have links and ".." resolved. The folder must be the root or start
        // with the root and a slash, so that Pictures2 does not pass as part of Pictures.
        if (root.isEmpty() || folder.isEmpty() || (folder != root && !folder.startsWith(root + QLatin1Char('/'))) ||
            !QFileInfo(folder).isDir())
            return std::nullopt;
        QList<Picture> list;
        for (const QFileInfo& file : entriesOf(folder, QDir::Files)) {
            if (list.size() >= kMaxPictures)
                break;
            if (!isPictureFile(file.fileName()))
                continue;
            const QString path = file.absoluteFilePath();
            // The thumbnail lookup hashes the path and may read cache files for each picture, so
            // this is the costly step of a large album.
            list.append({path, freedesktopThumbnail(path), file.fileName(), QString()});
        }
        return list;
    }

private:
    QString root_ = userDirectory("XDG_PICTURES_DIR", "Pictures");
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PicturesFolderImages source;
    return runImageHelper(source, argc, argv);
}
