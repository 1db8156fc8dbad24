// The files of a design package while the design is read or written, as the
// reader and writer hand them to the items: the package entries by file
// name, the side table of pictures that several items share ("FileInfoKey";
// it never reaches the disk) and, while writing, the element being written
// ("@designElement").
#pragma once

#include <QString>
#include <map>
#include <memory>

namespace kit {
class FileWrapper;
class ImageRep;
} // namespace kit

class QBDesignElement;

struct QBPackageFiles {
    // Package entries by file name ("data.xml", picture files, "trackdata%d").
    std::map<QString, std::shared_ptr<kit::FileWrapper>> files;
    // While reading: picture file name to the representation already made,
    // so a picture shown by several items is read once.
    std::map<QString, std::shared_ptr<kit::ImageRep>> imagesByFileName;
    // While writing: a representation's identity as a decimal string to the
    // file name already written, so a picture is stored once.
    std::map<QString, QString> fileNamesByImage;
    // While writing: the element whose items are being written.
    std::shared_ptr<QBDesignElement> designElement;
};
