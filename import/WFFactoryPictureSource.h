// The picture import as the Factory panel asks for it: the shared picture
// controller (its sheet, source and image libraries) behind the Factory's
// own small interface. Installed with the picture import.
#pragma once

#include "browsers/QBFactoryPictureSourceInterface.h"
#include "model/services/QBPictureDestinationInterface.h"

class WFFactoryPictureSource : public QBFactoryPictureSourceInterface {
public:
    static void install();

    QStringList libraryPaths() const override;
    void doImportImage(kit::Window* window,
                       std::function<bool(const std::shared_ptr<kit::Pasteboard>&)> insert) override;
    QString scriptPath() const override;
    void setScriptPath(const QString& path) override;
    int sourceKind() const override;
    void setSourceKind(int kind) override;
    std::shared_ptr<kit::Image> getImage(int index, const QString& album) override;

private:
    // The sheet hands its picture to a destination view; the Factory's is a
    // callback. One sheet runs at a time, so one destination serves.
    class Destination : public QBPictureDestinationInterface {
    public:
        std::function<bool(const std::shared_ptr<kit::Pasteboard>&)> insert;
        bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard) override
        {
            return insert && insert(pasteboard);
        }
    };
    Destination destination_;
};
