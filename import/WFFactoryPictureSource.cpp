/*
 * Connects the factory's picture source interface to the shared import controller. After install
 * registers one long-lived object, paths, script and source kind are forwarded straight to the
 * controller, which holds that state. Importing passes along a destination that carries the
 * caller's callback, and getImage turns an imported picture into a kit::Image.
 */
#include "import/WFFactoryPictureSource.h"

#include "import/WFImportImageController.h"
#include "import/WFImportedImage.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/ImageRep.h"

void WFFactoryPictureSource::install()
{
    // Static because its address is handed out and must outlive this call; installing again passes
    // the same object.
    static WFFactoryPictureSource source;
    QBFactoryPictureSourceInterface::setImportImageController(&source);
}

QStringList WFFactoryPictureSource::libraryPaths() const
{
    return WFImportImageController::imageImportController()->libraryPaths();
}

void WFFactoryPictureSource::doImportImage(kit::Window* window,
                                           std::function<bool(const std::shared_ptr<kit::Pasteboard>&)> insert)
{
    // Kept in a member so that the pointer passed next stays valid after this function returns. It
    // must be set first, and a later import replaces the callback.
    destination_.insert = std::move(insert);
    WFImportImageController::imageImportController()->doImportImage(window, &destination_);
}

QString WFFactoryPictureSource::scriptPath() const
{
    return WFImportImageController::imageImportController()->scriptPath();
}

void WFFactoryPictureSource::setScriptPath(const QString& path)
{
    WFImportImageController::imageImportController()->setScriptPath(path);
}

int WFFactoryPictureSource::sourceKind() const { return WFImportImageController::imageImportController()->importApp(); }

void WFFactoryPictureSource::setSourceKind(int kind)
{
    WFImportImageController::imageImportController()->setImportApp(kind);
}

// Returns null when there is no such picture, when it has no representation or when that yields no
// bitmap.
std::shared_ptr<kit::Image> WFFactoryPictureSource::getImage(int index, const QString& album)
{
    const std::shared_ptr<WFImportedImage> picture =
        WFImportImageController::imageImportController()->getImage(index, album);
    const std::shared_ptr<kit::ImageRep> rep = picture ? picture->image() : nullptr;
    if (!rep)
        return nullptr;
    const QImage bitmap = rep->bitmapRepresentation();
    if (bitmap.isNull())
        return nullptr;
    // The size comes from the representation, not from the bitmap, so a picture whose pixel count
    // differs from its nominal size keeps that size.
    return std::make_shared<kit::Image>(bitmap, rep->size());
}
