/*
 * Offers files that do not exist yet. The promise is declared on a pasteboard with a provider for
 * the file names; the first reader of those names triggers the provider, which makes a folder,
 * runs the writer and stores the resulting paths. A drag does the same on the drag pasteboard,
 * with a file icon as its image.
 */
#include "kit/ui/PromisedFiles.h"

#include "kit/foundation/Paths.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/View.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <cstdlib>

namespace kit {

const QString NSFilesPromisePboardType = QStringLiteral("NSFilesPromisePboardType");

QString makePromisedFilesFolder()
{
    const QString base = Paths::temporaryFolder();
    if (base.isEmpty())
        return {};
    // mkdtemp() replaces the X's in place, so the pattern needs a writable buffer, which
    // afterwards holds the real path.
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/promised.XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

bool declarePromisedFiles(Pasteboard& pb, const QStringList& fileTypes, PromisedFilesWriter writer)
{
    // Types must be declared before data or a provider can be set for them.
    pb.declareTypes({NSFilesPromisePboardType, NSFilenamesPboardType}, nullptr);
    if (!pb.setPropertyList(QVariant(fileTypes), NSFilesPromisePboardType))
        return false;
    return pb.setDataProvider(NSFilenamesPboardType, [writer = std::move(writer)](Pasteboard& board, const QString& type) {
        QVariantList paths;
        const QString folder = makePromisedFilesFolder();
        if (!folder.isEmpty() && writer) {
            for (const QString& name : writer(folder)) {
                // Only plain names the source really wrote inside the folder.
                if (!Paths::isValidName(name))
                    continue;
                const QString path = folder + QLatin1Char('/') + name;
                // If the writer names a.txt and b.txt but wrote only a.txt, only a.txt is listed.
                if (QFileInfo::exists(path))
                    paths << path;
            }
        }
        // Set even when empty, so a failed folder or missing writer gives the reader an empty
        // list.
        board.setPropertyList(paths, type);
    });
}

DragOperation dragPromisedFilesOfTypes(View* source, const QStringList& fileTypes, Rect rect,
                                       PromisedFilesWriter writer, const Event& e)
{
    if (!source)
        return DragOperationNone;
    auto pb = Pasteboard::dragPasteboard();
    if (!declarePromisedFiles(*pb, fileTypes, std::move(writer)))
        return DragOperationNone;
    // A QImage with a zero side is null and cannot be painted on, hence at least one pixel.
    const int w = qMax(1, int(rect.size.width));
    const int h = qMax(1, int(rect.size.height));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Styles need a QApplication; without one the image stays transparent.
    if (qApp && qobject_cast<QApplication*>(qApp)) {
        QPainter painter(&image);
        QApplication::style()->standardIcon(QStyle::SP_FileIcon).paint(&painter, image.rect());
    }
    return runDragFromView(source, image, rect.origin, e, pb);
}

} // namespace kit
