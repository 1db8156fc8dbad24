// A cell of the booklet preview list: one element of the result, with its
// kind, its pictures (one over the whole element, or one per half, each
// possibly only the matching half of a two-page spread), whether pictures
// fill their area, and the booklet page numbers of its halves. It draws a
// preview rendered by the import's worker and makes the element on OK.
//
// The preview picture is rendered from a snapshot (renderPreview), so the
// worker never reads the cell while it draws.
#pragma once

#include "kit/foundation/ConditionLock.h"
#include "kit/graphics/Geometry.h"
#include "kit/ui/ActionCell.h"

#include <QImage>
#include <QString>
#include <memory>

namespace kit {
class ImageRep;
}
class QBDesignDocument;
class QBDesignElement;
class QBElementThumbImage;

class QBBookletPreviewCell : public kit::ActionCell {
public:
    QBBookletPreviewCell();
    ~QBBookletPreviewCell() override;

    // What a preview is rendered from.
    struct PreviewJob {
        QString elementType;
        bool fill = false;
        std::shared_ptr<kit::ImageRep> page;
        std::shared_ptr<kit::ImageRep> left;
        std::shared_ptr<kit::ImageRep> right;
        bool halve = false;
        kit::Size size;
    };

    static kit::Size cellSize() { return kit::Size(170, 120); }
    // The lock's condition for work pending, which a cell drawn at a new size
    // sets.
    static constexpr int kPreviewWorkPending = 2;

    QString elementType() const { return elementType_; }
    void setElementType(const QString& type);
    bool fillElementWithImage() const { return fill_; }
    void setFillElementWithImage(bool fill);
    void setPageImageRep(const std::shared_ptr<kit::ImageRep>& rep);
    void setLeftHalfImageRep(const std::shared_ptr<kit::ImageRep>& left, const std::shared_ptr<kit::ImageRep>& right,
                             bool halve);
    void setLeftHalfPageNum(int left, int right);
    int leftHalfPageNum() const { return leftHalfPageNum_; }
    int rightHalfPageNum() const { return rightHalfPageNum_; }
    const std::shared_ptr<kit::ImageRep>& pageImageRep() const { return pageImageRep_; }
    const std::shared_ptr<kit::ImageRep>& leftHalfImageRep() const { return leftHalfImageRep_; }
    const std::shared_ptr<kit::ImageRep>& rightHalfImageRep() const { return rightHalfImageRep_; }
    bool halveHalfImages() const { return halveHalfImages_; }

    // The controller's lock and its last preview size (guarded by the lock);
    // neither is owned.
    void useLock(kit::ConditionLock* lock, kit::Size* lastImageSize);
    // With the lock held: whether the preview exists and is up to date.
    bool isUpToDate() const;
    // With the lock held: what the worker renders from, at the last size.
    PreviewJob previewJob() const;
    // With the lock held: keeps a rendered preview.
    void storePreview(const QImage& image);
    const std::shared_ptr<QBElementThumbImage>& previewThumb() const { return previewThumb_; }

    static kit::Size imageSizeForCellSize(kit::Size cell, float descripHeight);
    kit::Size imageSizeForCellSize(kit::Size cell) const { return imageSizeForCellSize(cell, descripSize_.height); }
    QString computeDescripString() const;
    kit::Size descripSize() const { return descripSize_; }

    // The preview: the label's white shape, the pictures and the outlines.
    static QImage renderPreview(const PreviewJob& job);
    // The same without pictures.
    static QImage makeEmptyElementImageInSize(const QString& elementType, kit::Size size);

    void drawInteriorWithFrame(const kit::Rect& frame, kit::View* view) override;
    void drawWithFrame(const kit::Rect& frame, kit::View* view) override { drawInteriorWithFrame(frame, view); }

    // A new element of the kind showing the pictures, with the page numbers.
    std::shared_ptr<QBDesignElement> createRepresentedElementForDocument(QBDesignDocument* document) const;

    // Lets go of every picture and of the preview.
    void releasePictures();

private:
    void markNotUpToDate();
    // One picture over the whole element.
    bool showsOnePicture() const;

    QString elementType_;
    bool fill_ = false;
    std::shared_ptr<QBElementThumbImage> previewThumb_;
    kit::ConditionLock* lock_ = nullptr;
    kit::Size* lastImageSize_ = nullptr;
    std::shared_ptr<kit::ImageRep> pageImageRep_;
    std::shared_ptr<kit::ImageRep> leftHalfImageRep_;
    std::shared_ptr<kit::ImageRep> rightHalfImageRep_;
    bool halveHalfImages_ = false;
    int leftHalfPageNum_ = 0;
    int rightHalfPageNum_ = 0;
    kit::Size descripSize_;
};
