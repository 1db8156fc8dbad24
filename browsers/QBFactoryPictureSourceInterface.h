// The picture import, as the Factory uses it: the image-library folders it
// knows, the picture import sheet, and the photo library's pictures. The
// import layer installs the controller; until then there are no library
// folders, no sheet and no photo-library pictures.
#pragma once

#include "model/services/QBServiceSlot.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kit {
class Image;
class Pasteboard;
class Window;
} // namespace kit

class QBFactoryPictureSourceInterface {
public:
    // Source kinds.
    static constexpr int kPhotoLibrarySource = 1;

    virtual ~QBFactoryPictureSourceInterface() = default;

    // The image-library folders recorded by the import.
    virtual QStringList libraryPaths() const = 0;
    // Opens the picture import sheet on the window; the chosen pictures come
    // back through `insert` (a pasteboard holding one file name).
    virtual void doImportImage(kit::Window* window,
                               std::function<bool(const std::shared_ptr<kit::Pasteboard>&)> insert) = 0;
    // The helper program that reads the current picture source, and the
    // source kind.
    virtual QString scriptPath() const = 0;
    virtual void setScriptPath(const QString& path) = 0;
    virtual int sourceKind() const = 0;
    virtual void setSourceKind(int kind) = 0;
    // The full picture at `index` of the album of that name in the current
    // source, or none.
    virtual std::shared_ptr<kit::Image> getImage(int index, const QString& album) = 0;

    static QBFactoryPictureSourceInterface* importImageController()
    {
        return QBServiceSlot<QBFactoryPictureSourceInterface>::get();
    }
    static void setImportImageController(QBFactoryPictureSourceInterface* controller)
    {
        QBServiceSlot<QBFactoryPictureSourceInterface>::set(controller);
    }
};
