// One picture of a picture source: its file (empty for cover art, which
// comes as bytes), caption and comment. The picture itself is read on first
// use, under the decoder's limits.
#pragma once

#include "kit/graphics/ImageRep.h"

#include <QByteArray>
#include <QString>

#include <memory>

class WFImportedImage {
public:
    static std::shared_ptr<WFImportedImage> importedImageWithData(const QByteArray& data, const QString& path,
                                                                  const QString& title, const QString& comment);
    WFImportedImage(const QByteArray& data, const QString& path, const QString& title, const QString& comment);

    const QByteArray& imageData() const { return imageData_; }
    const QString& path() const { return path_; }
    const QString& title() const { return title_; }
    const QString& comment() const { return comment_; }
    void setPath(const QString& path) { path_ = path; }
    void setTitle(const QString& title) { title_ = title; }
    void setComment(const QString& comment) { comment_ = comment; }
    void setImage(const std::shared_ptr<kit::ImageRep>& image) { image_ = image; }
    // From the bytes when there are any, else from the file; none when
    // neither gives a picture.
    std::shared_ptr<kit::ImageRep> image();

private:
    QByteArray imageData_;
    std::shared_ptr<kit::ImageRep> image_;
    QString path_;
    QString title_;
    QString comment_;
};
