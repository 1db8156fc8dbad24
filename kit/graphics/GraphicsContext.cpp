/*
 * Draws paths, bitmaps and text through a QPainter while keeping a stack of drawing state beside
 * the painter's own. Factories for images, PDF pages and existing painters choose a base
 * transform, and the user transform is always applied in front of it. The state stack and the
 * painter's saves grow and shrink together, so save and restore must go through this class. Fills,
 * strokes and bitmaps share one sequence: shadow first, then the compositing mode, the drawing
 * itself, and a return to source-over. Per-thread stacks track the current context, which the
 * rectangle functions at the end draw on.
 */
#include "kit/graphics/GraphicsContext.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPen>
#include <cmath>

namespace kit {

// One level of the state stack. The transform, antialiasing and interpolation are mirrored in the
// painter, whose own restore brings them back; the colours, shadow and compositing operation live
// only here, so restoring them is just a matter of dropping the top entry.
struct GraphicsContext::State {
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    AffineTransform ctm;
    std::optional<Shadow> shadow;
    CompositingOperation op = CompositingOperation::SourceOver;
    bool antialias = true;
    ImageInterpolation interpolation = ImageInterpolation::Default;
};

namespace {

// Neither list owns its contexts. The last entry of current is the context in use, and saved gets
// one entry per saveGraphicsState call. Entries may be null, either because nothing was current or
// because the context has since been destroyed.
struct ThreadStacks {
    std::vector<GraphicsContext*> current;
    std::vector<GraphicsContext*> saved;
};

ThreadStacks& stacks()
{
    // Each thread gets its own pair of stacks, so no locking is needed and a context made current
    // on one thread is not current on another.
    thread_local ThreadStacks s;
    return s;
}

// Highlight has no counterpart of its own here and is drawn as plain source-over, while PlusDarker
// uses Qt's Darken, which keeps the darker value per channel.
QPainter::CompositionMode qtMode(CompositingOperation op)
{
    switch (op) {
    case CompositingOperation::Clear: return QPainter::CompositionMode_Clear;
    case CompositingOperation::Copy: return QPainter::CompositionMode_Source;
    case CompositingOperation::SourceOver: return QPainter::CompositionMode_SourceOver;
    case CompositingOperation::SourceIn: return QPainter::CompositionMode_SourceIn;
    case CompositingOperation::SourceOut: return QPainter::CompositionMode_SourceOut;
    case CompositingOperation::SourceAtop: return QPainter::CompositionMode_SourceAtop;
    case CompositingOperation::DestinationOver: return QPainter::CompositionMode_DestinationOver;
    case CompositingOperation::DestinationIn: return QPainter::CompositionMode_DestinationIn;
    case CompositingOperation::DestinationOut: return QPainter::CompositionMode_DestinationOut;
    case CompositingOperation::DestinationAtop: return QPainter::CompositionMode_DestinationAtop;
    case CompositingOperation::XOR: return QPainter::CompositionMode_Xor;
    case CompositingOperation::PlusDarker: return QPainter::CompositionMode_Darken;
    case CompositingOperation::Highlight: return QPainter::CompositionMode_SourceOver;
    case CompositingOperation::PlusLighter: return QPainter::CompositionMode_Plus;
    }
    return QPainter::CompositionMode_SourceOver;
}

bool supportsPorterDuff(QPainter* p)
{
    // A false answer makes applyComposition fall back to source-over, and makes fills, strokes and
    // bitmaps skip Clear, which would otherwise paint instead of erase.
    return p->paintEngine() && p->paintEngine()->hasFeature(QPaintEngine::PorterDuff);
}

// One horizontal or vertical box-blur pass over premultiplied ARGB pixels.
void boxBlurPass(QImage& img, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    // The pixel itself plus radius neighbours on either side. With radius 1 the window is 3, and a
    // line of 0 0 90 0 0 becomes 0 30 30 30 0.
    const int window = 2 * radius + 1;
    // The pass writes back into the image, so each line is copied first; otherwise the running
    // sums would take in pixels that are already blurred.
    std::vector<QRgb> buf(static_cast<size_t>(len));
    for (int l = 0; l < lines; ++l) {
        auto px = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(img.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(img.scanLine(i))[l];
        };
        for (int i = 0; i < len; ++i)
            buf[size_t(i)] = px(i);
        long sa = 0, sr = 0, sg = 0, sb = 0;
        // Positions beyond the line add nothing, yet the divisor stays the full window, so they
        // act as transparent pixels and the blur fades out at the image border.
        auto addPx = [&](int i, int sign) {
            if (i < 0 || i >= len)
                return;
            const QRgb c = buf[size_t(i)];
            sa += sign * qAlpha(c);
            sr += sign * qRed(c);
            sg += sign * qGreen(c);
            sb += sign * qBlue(c);
        };
        for (int i = -radius; i <= radius; ++i)
            addPx(i, 1);
        // The sums cover i - radius to i + radius when pixel i is written. Dropping the leftmost
        // and adding the next one on the right moves the window on, so the cost per pixel does not
        // depend on the radius.
        for (int i = 0; i < len; ++i) {
            // All four channels are divided by the same window, so no colour channel can exceed
            // its alpha and the pixel stays validly premultiplied.
            px(i) = qRgba(int(sr / window), int(sg / window), int(sb / window), int(sa / window));
            addPx(i - radius, -1);
            addPx(i + radius + 1, 1);
        }
    }
}

} // namespace

// ---- construction

GraphicsContext::GraphicsContext(QPainter* painter, bool owns, const QTransform& base, bool screen)
    : painter_(painter), ownsPainter_(owns), base_(base), drawingToScreen_(screen)
{
    // The first state is never popped, which is why states_.back() can be used everywhere without
    // a check. The render hints set below match the defaults in State.
    states_.emplace_back();
    painter_->setWorldTransform(base_);
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

std::unique_ptr<GraphicsContext> GraphicsContext::forImage(QImage* image, float scale)
{
    return forImage(image, scale, scale);
}

std::unique_ptr<GraphicsContext> GraphicsContext::forImage(QImage* image, float scaleX, float scaleY)
{
    if (!image || image->isNull() || !(scaleX > 0) || !(scaleY > 0))
        return nullptr;
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(image))
        return nullptr;
    // QPainter already scales by the image's device pixel ratio, so the base divides it out and
    // the scale means pixels per user unit. For an image 200 pixels high with ratio 2 and scale 2,
    // the base scales by 1 and -1 and shifts by 100: user y 0 lands on the bottom edge and y 100
    // on the top.
    const double dpr = image->devicePixelRatio() > 0 ? image->devicePixelRatio() : 1.0;
    const QTransform base(scaleX / dpr, 0, 0, -scaleY / dpr, 0, image->height() / dpr);
    // Ownership of the painter passes to the context, which ends and deletes it. The image stays
    // the caller's and must outlive the context, since the painter draws into it until then.
    std::unique_ptr<GraphicsContext> ctx(new GraphicsContext(painter.release(), true, base, false));
    ctx->image_ = image;
    return ctx;
}

std::unique_ptr<GraphicsContext> GraphicsContext::forPdfWriter(QPdfWriter* writer)
{
    if (!writer)
        return nullptr;
    // With zero margins the writer's height spans the whole page, and the base transform below
    // relies on that to put user y 0 at the page's bottom edge.
    writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(writer))
        return nullptr;
    // Device dots per point: at 1200 dots per inch one user unit covers about 16.67 dots.
    const double s = writer->resolution() / 72.0;
    const QTransform base(s, 0, 0, -s, 0, writer->height());
    std::unique_ptr<GraphicsContext> ctx(new GraphicsContext(painter.release(), true, base, false));
    ctx->pdf_ = writer;
    return ctx;
}

std::unique_ptr<GraphicsContext> GraphicsContext::forPainter(QPainter* painter, const QTransform& base,
                                                             bool drawingToScreen)
{
    if (!painter || !painter->isActive())
        return nullptr;
    // The save must come before the constructor changes the transform, hints and mode, so that the
    // destructor can give the caller's painter back as it was.
    painter->save();
    std::unique_ptr<QPainterPath> clip;
    // The caller's clip is stored in device coordinates while the caller's transform is still in
    // place, because clipPath answers in the current logical coordinates. clipToPath uses it to
    // keep a replaced clip inside the caller's area.
    if (painter->hasClipping())
        clip = std::make_unique<QPainterPath>(painter->worldTransform().map(painter->clipPath()));
    std::unique_ptr<GraphicsContext> ctx(new GraphicsContext(painter, false, base, drawingToScreen));
    ctx->ownClip_ = std::move(clip);
    return ctx;
}

GraphicsContext::~GraphicsContext()
{
    ThreadStacks& s = stacks();
    // Entries are set to null and not removed, so the stack depth stays right for Scope objects
    // and saveGraphicsState calls that are still open. Only the stacks of the thread running the
    // destructor are swept.
    std::replace(s.current.begin(), s.current.end(), this, static_cast<GraphicsContext*>(nullptr));
    std::replace(s.saved.begin(), s.saved.end(), this, static_cast<GraphicsContext*>(nullptr));
    if (ownsPainter_) {
        painter_->end();
        delete painter_;
    } else {
        // Every state above the first stands for one painter save still open: three states mean
        // two restores here, followed by the one that matches forPainter.
        for (size_t i = 1; i < states_.size(); ++i)
            painter_->restore();
        painter_->restore(); // the save made in forPainter
    }
}

// ---- current context

GraphicsContext* GraphicsContext::currentContext()
{
    const ThreadStacks& s = stacks();
    return s.current.empty() ? nullptr : s.current.back();
}

void GraphicsContext::setCurrentContext(GraphicsContext* context)
{
    ThreadStacks& s = stacks();
    // Replaces the top entry only, so a change made inside a Scope vanishes when that Scope ends
    // and the outer context is current again.
    if (s.current.empty())
        s.current.push_back(context);
    else
        s.current.back() = context;
}

void GraphicsContext::saveGraphicsState()
{
    GraphicsContext* c = currentContext();
    // Null is recorded as well, so each save still pairs with one restore when no context is
    // current.
    stacks().saved.push_back(c);
    if (c)
        c->save();
}

void GraphicsContext::restoreGraphicsState()
{
    ThreadStacks& s = stacks();
    if (s.saved.empty())
        return;
    GraphicsContext* c = s.saved.back();
    s.saved.pop_back();
    // The state is restored on the context that was current at the save, even if another one has
    // become current since, and that context is then made current again.
    if (c)
        c->restore();
    setCurrentContext(c);
}

// Passing null hides the outer context for the lifetime of the scope. The destructor pops whatever
// is on top, so scopes must end in the reverse order of their creation.
GraphicsContext::Scope::Scope(GraphicsContext* context) { stacks().current.push_back(context); }

GraphicsContext::Scope::~Scope()
{
    ThreadStacks& s = stacks();
    if (!s.current.empty())
        s.current.pop_back();
}

// ---- state

void GraphicsContext::save()
{
    // Painter and state stack are pushed together; the destructor and restore count on their
    // depths matching.
    painter_->save();
    states_.push_back(states_.back());
}

void GraphicsContext::restore()
{
    // An unmatched restore is ignored, which keeps the first state in place and leaves the save
    // made in forPainter for the destructor.
    if (states_.size() <= 1)
        return;
    states_.pop_back();
    painter_->restore();
}

// A base that turns y upwards has a negative determinant, as in forImage and forPdfWriter, so a
// positive one means y runs downwards.
bool GraphicsContext::isFlipped() const { return base_.determinant() > 0; }

Color GraphicsContext::fillColor() const { return states_.back().fill; }
void GraphicsContext::setFillColor(const Color& c) { states_.back().fill = c; }
Color GraphicsContext::strokeColor() const { return states_.back().stroke; }
void GraphicsContext::setStrokeColor(const Color& c) { states_.back().stroke = c; }

AffineTransform GraphicsContext::currentTransform() const { return states_.back().ctm; }

void GraphicsContext::concat(const AffineTransform& t)
{
    AffineTransform m = t;
    m.append(states_.back().ctm);
    // Going through setTransform keeps the stored matrix and the painter's world transform in
    // step.
    setTransform(m);
}

void GraphicsContext::setTransform(const AffineTransform& t)
{
    states_.back().ctm = t;
    // Qt applies the left factor first, so points go through the user transform and then the base.
    // The base is left out of ctm, so currentTransform does not show the device scale or flip.
    painter_->setWorldTransform(t.toQTransform() * base_);
}

bool GraphicsContext::shouldAntialias() const { return states_.back().antialias; }

void GraphicsContext::setShouldAntialias(bool on)
{
    states_.back().antialias = on;
    painter_->setRenderHint(QPainter::Antialiasing, on);
}

CompositingOperation GraphicsContext::compositingOperation() const { return states_.back().op; }
// Only recorded here. The painter stays in source-over between drawings, and each drawing call
// sets its mode and resets it afterwards.
void GraphicsContext::setCompositingOperation(CompositingOperation op) { states_.back().op = op; }

ImageInterpolation GraphicsContext::imageInterpolation() const { return states_.back().interpolation; }

void GraphicsContext::setImageInterpolation(ImageInterpolation i)
{
    states_.back().interpolation = i;
    painter_->setRenderHint(QPainter::SmoothPixmapTransform,
                            i != ImageInterpolation::None && i != ImageInterpolation::Low);
}

const std::optional<Shadow>& GraphicsContext::shadow() const { return states_.back().shadow; }
void GraphicsContext::setShadow(const std::optional<Shadow>& s) { states_.back().shadow = s; }

void GraphicsContext::clipToPath(const QPainterPath& userPath, bool replace)
{
    if (!replace) {
        painter_->setClipPath(userPath, Qt::IntersectClip);
        return;
    }
    painter_->setClipPath(userPath, Qt::ReplaceClip);
    if (ownClip_) {
        // ownClip_ is already in device coordinates, so it has to be applied under an identity
        // transform; the user's transform is put back afterwards.
        const QTransform world = painter_->worldTransform();
        painter_->setWorldTransform(QTransform());
        painter_->setClipPath(*ownClip_, Qt::IntersectClip);
        painter_->setWorldTransform(world);
    }
}

std::optional<Rect> GraphicsContext::clipBoundingBox() const
{
    if (!painter_->hasClipping())
        return std::nullopt;
    // clipBoundingRect answers in logical coordinates, so the box is in the current user space.
    return Rect::fromQRectF(painter_->clipBoundingRect());
}

// ---- drawing

void GraphicsContext::applyComposition(CompositingOperation op)
{
    painter_->setCompositionMode(supportsPorterDuff(painter_) ? qtMode(op) : QPainter::CompositionMode_SourceOver);
}

void GraphicsContext::drawWithShadow(const QRectF& deviceBounds, const std::function<void(QPainter&)>& draw)
{
    // This reference points into states_, so nothing below may push or pop a state; the save
    // further down is the painter's own and leaves states_ alone.
    const std::optional<Shadow>& shadow = states_.back().shadow;
    if (!shadow || !(shadow->shadowColor().alphaComponent() > 0) || deviceBounds.isEmpty())
        return;
    // The square root of the determinant is the mean scale of the base: 2 for a base scaling by 2
    // both ways, and also 2 for one scaling by 1 and 4. The user transform is not included, so
    // scaling the drawing does not change its shadow's blur or offset.
    const double unit = std::sqrt(std::abs(base_.determinant()));
    const double blur = shadow->shadowBlurRadius() * unit;
    // Subtracting the mapped origin removes the base's translation and leaves a pure direction.
    // With a base that flips y and shifts it by 100, the offset (3, -3) maps to (3, 103) minus (0,
    // 100), which is (3, 3), down and to the right on the device.
    const QPointF offset = base_.map(QPointF(shadow->shadowOffset().width, shadow->shadowOffset().height))
                           - base_.map(QPointF(0, 0));
    const int margin = int(std::ceil(blur)) + 2;
    const QPaintDevice* dev = painter_->device();
    const QRect deviceRect(0, 0, dev->width(), dev->height());
    // Only the part of the shadow that can land on the device is rendered.
    const QRect shadowArea = deviceBounds.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    const QRect visible = shadowArea.translated(offset.toPoint()).intersected(deviceRect);
    if (visible.isEmpty())
        return;
    // The visible part is moved back to where the shape itself lies and widened again, so the blur
    // also sees the parts of the shape just outside it.
    const QRect area = visible.translated(-offset.toPoint()).adjusted(-margin, -margin, margin, margin);

    QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the mask before the blur
        // touches the pixels.
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing, states_.back().antialias);
        mp.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The drawing keeps its device position but shifts so that the corner of area becomes the
        // mask's origin: with area at (40, 30), device point (50, 35) lands at (10, 5).
        mp.setTransform(painter_->combinedTransform() * QTransform::fromTranslate(-area.x(), -area.y()));
        draw(mp);
        mp.resetTransform();
        // SourceIn keeps the coverage that was drawn and swaps its colour for the shadow's, so
        // only the alpha of the shape matters, not its colours.
        mp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        mp.fillRect(mask.rect(), shadow->shadowColor().toQColor());
    }
    // Repeated box blurs approach a Gaussian. A blur of 10 gives half 5 and a window of 11, while
    // a blur below 1 rounds to 0 and leaves the shadow sharp.
    const int half = int(std::lround(blur / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(mask, half, true);
        boxBlurPass(mask, half, false);
    }
    painter_->save();
    // The mask is in device pixels, so it is placed without any transform. It is drawn with
    // source-over whatever operation the shape uses, and the painter's clip still applies.
    painter_->resetTransform();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->drawImage(QPointF(area.topLeft()) + offset, mask);
    painter_->restore();
}

void GraphicsContext::fillPath(const QPainterPath& userPath, const Color& color)
{
    fillPath(userPath, color, states_.back().op);
}

void GraphicsContext::fillPath(const QPainterPath& userPath, const Color& color, CompositingOperation op)
{
    if (op == CompositingOperation::Clear && !supportsPorterDuff(painter_))
        return; // nothing can be cleared on paper
    const QColor qc = color.toQColor();
    // The same drawing runs on the shadow mask's painter and on the real one, so it must set its
    // own pen and brush and rely on nothing else already set on the painter.
    auto draw = [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(qc);
        p.drawPath(userPath);
    };
    // The shadow goes down first so that the shape covers it. The bounds are passed in device
    // coordinates, as drawWithShadow expects.
    if (states_.back().shadow)
        drawWithShadow(painter_->combinedTransform().mapRect(userPath.boundingRect()), draw);
    applyComposition(op);
    draw(*painter_);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GraphicsContext::strokePath(const QPainterPath& userPath, const QPen& pen)
{
    const CompositingOperation op = states_.back().op;
    if (op == CompositingOperation::Clear && !supportsPorterDuff(painter_))
        return;
    auto draw = [&](QPainter& p) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(userPath);
    };
    if (states_.back().shadow) {
        // Mitred corners can reach past the path by up to the width times the miter limit: a pen
        // of width 2 with limit 2 grows the bounds by 4. A cosmetic pen's width does not scale
        // with user units, so it adds nothing here.
        const double grow = pen.isCosmetic() ? 0 : pen.widthF() * std::max(1.0, pen.miterLimit());
        const QRectF b = userPath.boundingRect().adjusted(-grow, -grow, grow, grow);
        // The extra device unit on each side also keeps a horizontal or vertical line under a
        // cosmetic pen from having empty bounds, for which drawWithShadow would draw nothing.
        drawWithShadow(painter_->combinedTransform().mapRect(b).adjusted(-1, -1, 1, 1), draw);
    }
    applyComposition(op);
    draw(*painter_);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GraphicsContext::drawBitmap(const QImage& bitmap, const QRectF& sourcePixels, const Rect& destination,
                                 CompositingOperation op, float fraction)
{
    if (bitmap.isNull() || destination.isEmpty() || sourcePixels.isEmpty() || !(fraction > 0))
        return;
    if (op == CompositingOperation::Clear && !supportsPorterDuff(painter_))
        return;
    // Fractions above 1 draw as fully opaque.
    double opacity = std::min(1.0, double(fraction));
    QImage faded;
    QRectF source = sourcePixels;
    if (opacity < 1 && op != CompositingOperation::SourceOver) {
        // Qt's opacity blends the result with the destination, whereas the
        // fraction belongs to the source before the operation applies (Copy
        // at one half leaves a half-transparent source, not a mix).
        const QRect part = sourcePixels.toAlignedRect().intersected(bitmap.rect());
        if (part.isEmpty())
            return;
        // Only the needed part is copied, in a format with an alpha channel that the fade below
        // can scale.
        faded = bitmap.copy(part).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter fp(&faded);
        fp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        fp.fillRect(faded.rect(), QColor(0, 0, 0, qRound(opacity * 255)));
        fp.end();
        // The copy starts at its own origin, so the source moves with it: x 10.5 in a part
        // starting at 10 becomes 0.5. The opacity is then set to 1 because the fade is already in
        // the pixels.
        source.translate(-part.topLeft());
        opacity = 1;
    }
    const QImage& src = faded.isNull() ? bitmap : faded;
    // The bitmap's rows run downwards; in the y-up user space its top row
    // belongs at the destination's maxY.
    const QTransform local = QTransform(1, 0, 0, -1, destination.minX(), destination.maxY());
    const QRectF target(0, 0, destination.width(), destination.height());
    auto draw = [&](QPainter& p) {
        p.save();
        // The true argument puts this flip in front of the transform already on the painter, which
        // lets the same code serve both the shadow mask and the real painter.
        p.setTransform(local, true);
        p.setOpacity(p.opacity() * opacity);
        p.drawImage(target, src, source);
        p.restore();
    };
    if (states_.back().shadow)
        drawWithShadow(painter_->combinedTransform().mapRect(destination.toQRectF()), draw);
    applyComposition(op);
    draw(*painter_);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GraphicsContext::withUprightText(Point origin, const std::function<void(QPainter&)>& fn)
{
    if (!fn)
        return;
    painter_->save();
    painter_->translate(origin.x, origin.y);
    // The negative y scale cancels the flip of a y-up context, so glyphs stand upright. The
    // callback draws with y running down and origin at (0, 0), and its painter changes are undone
    // afterwards.
    painter_->scale(1, -1);
    fn(*painter_);
    painter_->restore();
}

bool GraphicsContext::newPage()
{
    if (!pdf_)
        return false;
    if (!pdf_->newPage())
        return false;
    // Open states are unwound before the defaults are set, since a later painter restore would
    // bring back the previous page's transform and clip. A restore that was still owed from before
    // the new page then finds only the first state and does nothing.
    while (states_.size() > 1)
        restore();
    states_.back() = State();
    painter_->setClipping(false);
    painter_->setWorldTransform(base_);
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    return true;
}

// ---- rectangle functions

void rectFill(const Rect& r) { rectFillUsingOperation(r, CompositingOperation::Copy); }

void rectFillUsingOperation(const Rect& r, CompositingOperation op)
{
    // rectFill arrives here with Copy, so a half-transparent fill colour replaces the pixels
    // beneath it and does not blend with them.
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || r.isEmpty())
        return;
    QPainterPath p;
    p.addRect(r.toQRectF());
    ctx->fillPath(p, ctx->fillColor(), op);
}

void frameRect(const Rect& r) { frameRectWithWidth(r, 1); }

void frameRectWithWidth(const Rect& r, float width)
{
    frameRectWithWidthUsingOperation(r, width, CompositingOperation::Copy);
}

void frameRectWithWidthUsingOperation(const Rect& r, float width, CompositingOperation op)
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || r.isEmpty() || !(width > 0))
        return;
    // Once the bands would meet or overlap, the frame is the whole rectangle: a 10 by 10 rectangle
    // with width 5 is simply filled.
    if (2 * width >= r.width() || 2 * width >= r.height()) {
        rectFillUsingOperation(r, op);
        return;
    }
    // Four bands that do not overlap, so translucent colours stay even.
    QPainterPath p;
    p.addRect(QRectF(r.minX(), r.minY(), r.width(), width));
    p.addRect(QRectF(r.minX(), r.maxY() - width, r.width(), width));
    // The side bands fit between the bottom and top ones: for a height of 50 and a width of 2 they
    // start 2 above the bottom and are 46 high.
    p.addRect(QRectF(r.minX(), r.minY() + width, width, r.height() - 2 * width));
    p.addRect(QRectF(r.maxX() - width, r.minY() + width, width, r.height() - 2 * width));
    ctx->fillPath(p, ctx->fillColor(), op);
}

void eraseRect(const Rect& r)
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || r.isEmpty())
        return;
    QPainterPath p;
    p.addRect(r.toQRectF());
    // Erasing paints opaque white and does not make pixels transparent. The colour is passed
    // directly, so the context's own fill colour stays as it was.
    ctx->fillPath(p, Color::whiteColor(), CompositingOperation::Copy);
}

} // namespace kit
