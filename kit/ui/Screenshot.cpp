/*
 * Grabs a widget or draws a view into an image and hands it to one shared helper that encodes it
 * as PNG and stores the file.
 */
#include "kit/ui/Screenshot.h"

#include "kit/ui/View.h"

#include "kit/foundation/FileManager.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace kit {

namespace {

bool writePng(const QImage& image, const QString& path)
{
    if (image.isNull() || path.isEmpty())
        return false;
    // Encoding goes to memory first, so a failed encode returns before the file at the path is
    // touched.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    // The one writer: a link at the path is replaced, never written through.
    return FileManager::defaultManager().createFileAtPath(path, png).ok();
}

} // namespace

bool renderWidgetToPng(QWidget* widget, const QString& path)
{
    if (!widget)
        return false;
    return writePng(widget->grab().toImage(), path);
}

bool renderViewToPng(View* view, const QString& path, float scale)
{
    if (!view)
        return false;
    return writePng(view->imageOfRect(view->bounds(), scale, false), path);
}

} // namespace kit
