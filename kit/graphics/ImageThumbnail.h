// Small pictures for grids: a picture decoded at (at most) a given size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kit {

class ImageThumbnail {
public:
    // The picture as a bitmap no larger than maxSide pixels either way,
    // keeping its aspect: bitmaps decode at the reduced size (a JPEG decodes
    // only the pixels it needs), other kinds render at it. A null image when
    // the bytes are no picture or exceed the decoder's limits. Any thread.
    static QImage ofData(const QByteArray& bytes, int maxSide);
    // The same for a regular file (anything else gives a null image).
    static QImage ofFile(const QString& path, int maxSide);
};

} // namespace kit
