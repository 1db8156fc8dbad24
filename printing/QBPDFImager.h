// The PDF data of a picture with its PDF representation: page count and
// bounds, and single pages drawn into the current graphics context, turned
// or at an opacity. Drawing works on a copy of the representation, so the
// shared representation's current page never changes under another caller.
//
// The pool keeps imagers that callers hand back, keyed by their data; a
// look-up takes the imager out of the pool. Every look-up whose count has the
// bit of value 64 set sweeps the pool of imagers handed back more than 60
// seconds ago. The pool is guarded by its own lock; an imager itself is used
// by one thread at a time.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace kit {
class ImageRep;
}

class QBPDFImager : public std::enable_shared_from_this<QBPDFImager> {
public:
    // An imager of the data, or none when the data gives no PDF.
    static std::shared_ptr<QBPDFImager> initWithData(const QByteArray& data);
    // The pooled imager of the data (taken out of the pool), else a new one;
    // none for data that is no PDF.
    static std::shared_ptr<QBPDFImager> pooledPDFImagerForData(const QByteArray& data);
    // Puts the imager (back) into the pool, stamped with the time.
    void returnToPool();

    const QByteArray& data() const { return data_; }
    const std::shared_ptr<kit::ImageRep>& imageRep() const { return imageRep_; }
    int pageCount() const;
    // The union of every page's bounds; the zero rectangle without pages.
    kit::Rect bounds() const;
    // The page's bounds (zero for an index out of range); makes it the
    // representation's current page.
    kit::Rect boundsOfPage(int page);

    // Each draws a copy set to the page at its natural position in the
    // current user space; an index out of range draws nothing. Answers
    // whether anything was drawn.
    bool drawPage(int page) const;
    // Turned by `degrees` about the page's centre; for multiples of 90 the
    // turned box starts at the origin.
    bool drawPage(int page, int degrees) const;
    // At an opacity from 0 to 1.
    bool drawPage(int page, float opacity) const;

    // ---- the pool, for tests
    // Seconds on a monotonic clock; tests install their own (none puts the
    // steady clock back).
    using Clock = std::function<double()>;
    static void setClock(Clock clock);
    static int pooledCount();
    static int lookUpCount();
    static void resetPool();
    // The age beyond which a sweep drops a pooled imager.
    static constexpr double kPoolLimitSeconds = 60;

private:
    QBPDFImager(const QByteArray& data, std::shared_ptr<kit::ImageRep> rep);
    std::shared_ptr<kit::ImageRep> pageCopy(int page) const;

    QByteArray data_;
    std::shared_ptr<kit::ImageRep> imageRep_;
};
