/*
 * Wraps the bytes and the parsed picture of a PDF to measure and draw its pages, and keeps idle
 * imagers in one process-wide pool keyed by those bytes. A look-up takes a matching imager out of
 * the pool or parses a new one; returnToPool puts it back, which spares the next look-up the
 * parsing. The pool, its look-up counter and its clock share one mutex.
 */
#include "printing/QBPDFImager.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"

#include <QHash>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

struct Pool {
    std::mutex lock;
    // data -> (imager, when it was handed back)
    QHash<QByteArray, std::pair<std::shared_ptr<QBPDFImager>, double>> imagers;
    quint64 frequency = 0;
    QBPDFImager::Clock clock;
};

Pool& pool()
{
    static Pool p;
    return p;
}

double steadySeconds()
{
    using namespace std::chrono;
    // A steady clock, so a change of the system time does not alter the age of pooled imagers.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double nowLocked(Pool& p)
{
    // The caller holds the pool's lock, so an installed clock must not call back into the pool:
    // the mutex is not recursive.
    return p.clock ? p.clock() : steadySeconds();
}

} // namespace

QBPDFImager::QBPDFImager(const QByteArray& data, std::shared_ptr<kit::ImageRep> rep)
    : data_(data), imageRep_(std::move(rep))
{
}

std::shared_ptr<QBPDFImager> QBPDFImager::initWithData(const QByteArray& data)
{
    if (kit::ImageRep::kindForData(data) != kit::ImageRep::Kind::PDF)
        return nullptr;
    auto rep = kit::ImageRep::imageRepWithData(data, kit::ImageRep::Kind::PDF);
    if (!rep || !rep->isPDF())
        return nullptr;
    return std::shared_ptr<QBPDFImager>(new QBPDFImager(data, std::move(rep)));
}

std::shared_ptr<QBPDFImager> QBPDFImager::pooledPDFImagerForData(const QByteArray& data)
{
    Pool& p = pool();
    std::shared_ptr<QBPDFImager> found;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        auto it = p.imagers.find(data);
        if (it != p.imagers.end()) {
            found = it->first;
            // Taken out, not shared: another look-up for the same bytes before the return makes
            // its own imager.
            p.imagers.erase(it);
        }
        ++p.frequency;
        // The bit is set for look-ups 64 to 127, clear for 128 to 191, and so on; entries past the
        // limit are dropped while it is set. The imager just found is already out, so its age does
        // not matter.
        if (p.frequency & 64) {
            const double now = nowLocked(p);
            for (auto e = p.imagers.begin(); e != p.imagers.end();) {
                if (now - e->second > kPoolLimitSeconds)
                    e = p.imagers.erase(e);
                else
                    ++e;
            }
        }
    }
    // Made outside the lock: parsing a large PDF must not hold up the pool.
    return found ? found : initWithData(data);
}

void QBPDFImager::returnToPool()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    // The time starts anew on each return, and an entry with the same bytes is replaced.
    // shared_from_this needs a shared owner, which initWithData provides.
    p.imagers.insert(data_, {shared_from_this(), nowLocked(p)});
}

void QBPDFImager::setClock(Clock clock)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    p.clock = std::move(clock);
}

int QBPDFImager::pooledCount()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    return int(p.imagers.size());
}

int QBPDFImager::lookUpCount()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    return int(p.frequency);
}

void QBPDFImager::resetPool()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    p.imagers.clear();
    p.frequency = 0;
    p.clock = nullptr;
}

int QBPDFImager::pageCount() const
{
    return imageRep_->pageCount();
}

kit::Rect QBPDFImager::bounds() const
{
    const int count = pageCount();
    if (count <= 0)
        return kit::Rect();
    auto copy = imageRep_->copy();
    kit::Rect all;
    for (int i = 0; i < count; ++i) {
        copy->setCurrentPage(i);
        // The first page's box starts the union, so the empty initial rectangle never enters it.
        all = i == 0 ? copy->bounds() : all.unionWith(copy->bounds());
    }
    return all;
}

kit::Rect QBPDFImager::boundsOfPage(int page)
{
    if (page < 0 || page >= pageCount())
        return kit::Rect();
    // This turns the imager's own picture to the page, where the const methods turn a copy.
    imageRep_->setCurrentPage(page);
    return imageRep_->bounds();
}

std::shared_ptr<kit::ImageRep> QBPDFImager::pageCopy(int page) const
{
    if (page < 0 || page >= pageCount())
        return nullptr;
    auto copy = imageRep_->copy();
    copy->setCurrentPage(page);
    return copy;
}

bool QBPDFImager::drawPage(int page) const
{
    auto copy = pageCopy(page);
    return copy && copy->draw();
}

// The opacity must be passed as a float: an int as second argument picks the overload that turns
// the page.
bool QBPDFImager::drawPage(int page, float opacity) const
{
    auto copy = pageCopy(page);
    if (!copy)
        return false;
    const kit::Rect r = copy->bounds();
    return copy->drawInRect(r, kit::CompositingOperation::SourceOver, opacity);
}

bool QBPDFImager::drawPage(int page, int degrees) const
{
    auto copy = pageCopy(page);
    if (!copy)
        return false;
    if (degrees == 0)
        return copy->draw();
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    if (!ctx)
        return false;
    const kit::Size s = copy->bounds().size;
    const float pw = s.width, ph = s.height;
    // Applied to the page's points in this order: centre on the origin,
    // turn, then move the turned box's corner to the origin.
    kit::AffineTransform last, turn, first;
    // An odd number of quarter turns swaps the sides. A 200 x 100 page turned by 90 degrees fills
    // 100 x 200, so its centre moves to (50, 100). Angles are taken as multiples of 90: 45 / 90 is
    // 0 and counts as unswapped.
    if ((std::abs(degrees) / 90) % 2 == 1)
        last.translate(ph / 2, pw / 2);
    else
        last.translate(pw / 2, ph / 2);
    turn.rotateByDegrees(float(degrees));
    first.translate(-pw / 2, -ph / 2);
    ctx->save();
    // The transform concatenated last acts on the points first, hence the reverse order.
    ctx->concat(last);
    ctx->concat(turn);
    ctx->concat(first);
    const bool drawn = copy->draw();
    ctx->restore();
    return drawn;
}
