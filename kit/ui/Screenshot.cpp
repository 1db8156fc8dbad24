#include "kit/ui/Screenshot.h"

#include "kit/ui/View.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>

namespace kit {

namespace {

bool writePng(const QImage& image, const QString& path)
{
    if (image.isNull() || path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
