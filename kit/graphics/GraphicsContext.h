// The current-context drawing model over QPainter.
//
// Each thread has a stack of current contexts. Drawing code never receives a
// painter; it draws into GraphicsContext::currentContext() (BezierPath::fill,
// Color::set, AffineTransform::concat, Image::drawInRect, rectFill, ...).
//
// Spaces:
//  - device space: the painter's device (pixels of a QImage, the PDF page's
//    device units, a widget), y down as Qt has it;
//  - base space: what the context was made with. Image and PDF contexts have
//    a y-up base in which (0, 0) is the bottom-left corner of the image or
//    page and one unit is one pixel times 1/scale (images) or one point
//    (PDF). A context over an existing painter takes a base transform from
//    its creator (a view host maps a view's y-up or flipped space);
//  - user space: the base space under the current transform (concat/set),
//    which starts as the identity.
//
// Graphics state (saved and restored together): the current transform, the
// clip, the fill and stroke colours (both black at first), the shadow, the
// compositing operation (source-over at first), antialiasing (on at first)
// and the image interpolation.
//
// Text: glyphs drawn with a QPainter in a y-up space come out upside down.
// withUprightText() gives the text code a painter whose origin is a point of
// the current user space and whose y axis points down there, so that text
// drawn at (x, 0) sits upright on the baseline through that point.
//
// Threads: contexts belong to the thread that made them. A worker thread
// draws only into QImage contexts of its own.
#pragma once

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/graphics/Shadow.h"

#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QImage;
class QPainter;
class QPainterPath;
class QPdfWriter;
class QPen;

namespace kit {

// The platform's compositing operations (Porter-Duff with destination-first
// names), mapped onto QPainter's composition modes. PlusDarker has no Qt
// equivalent and draws as Darken; Highlight draws as SourceOver, as it does
// on the platform today. Devices without Porter-Duff support (PDF, printers)
// draw every operation as SourceOver, and Clear draws nothing there.
enum class CompositingOperation {
    Clear,
    Copy,
    SourceOver,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    XOR,
    PlusDarker,
    Highlight,
    PlusLighter,
};

enum class ImageInterpolation { Default, None, Low, High };

class GraphicsContext {
public:
    // Draws into `image` (which must outlive the context). The base space is
    // y up with (0, 0) at the image's bottom-left corner; one base unit is
    // `scale` pixels. A null or unpaintable image gives none.
    static std::unique_ptr<GraphicsContext> forImage(QImage* image, float scale = 1);
    // The same with different scales along x and y (an image whose size in
    // points has another aspect ratio than its pixels).
    static std::unique_ptr<GraphicsContext> forImage(QImage* image, float scaleX, float scaleY);

    // Draws into the current page of `writer` (which must outlive the
    // context). The writer's margins are set to zero so that the base space
    // is the whole page: y up, (0, 0) at the bottom-left corner, one unit one
    // point. newPage() moves to the next page with a fresh graphics state.
    static std::unique_ptr<GraphicsContext> forPdfWriter(QPdfWriter* writer);

    // Draws with an existing active painter (a view's, a printer's). `base`
    // is the painter's world transform for the identity user transform; the
    // painter's clip at this moment stays in force even through setClip. The
    // painter's state is saved here and restored when the context goes.
    static std::unique_ptr<GraphicsContext> forPainter(QPainter* painter, const QTransform& base,
                                                       bool drawingToScreen);

    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // ---- the per-thread current context
    // The top of this thread's stack, or none.
    static GraphicsContext* currentContext();
    // Replaces the top of the stack (pushes when it is empty); none clears
    // it.
    static void setCurrentContext(GraphicsContext* context);
    // Saves the current context together with its graphics state; restore
    // brings back both (the saved context becomes current again). Unbalanced
    // restores are ignored.
    static void saveGraphicsState();
    static void restoreGraphicsState();

    // Makes a context current for its lifetime and puts the previous one
    // back afterwards.
    class Scope {
    public:
        explicit Scope(GraphicsContext* context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // ---- this context's graphics state
    void save();
    // Restores the last save(); ignored when there is none.
    void restore();

    bool isDrawingToScreen() const { return drawingToScreen_; }
    void setDrawingToScreen(bool s) { drawingToScreen_ = s; }
    // Whether the base space is y down (a flipped view's space).
    bool isFlipped() const;

    Color fillColor() const;
    void setFillColor(const Color& c);
    Color strokeColor() const;
    void setStrokeColor(const Color& c);

    // The user transform relative to the base space.
    AffineTransform currentTransform() const;
    // This transform first, then the current one.
    void concat(const AffineTransform& t);
    void setTransform(const AffineTransform& t);

    bool shouldAntialias() const;
    void setShouldAntialias(bool on);
    CompositingOperation compositingOperation() const;
    void setCompositingOperation(CompositingOperation op);
    ImageInterpolation imageInterpolation() const;
    void setImageInterpolation(ImageInterpolation i);
    const std::optional<Shadow>& shadow() const;
    void setShadow(const std::optional<Shadow>& s);

    // Intersects the clip with (or, with `replace`, sets it to the context's
    // own clip intersected with) a path in current user coordinates.
    void clipToPath(const QPainterPath& userPath, bool replace);
    // The clip's bounding box in user space; none when nothing clips.
    std::optional<Rect> clipBoundingBox() const;

    // ---- drawing primitives (used by BezierPath, Image and the helpers)
    // Fills a user-space path with a colour under the current state.
    void fillPath(const QPainterPath& userPath, const Color& color);
    void fillPath(const QPainterPath& userPath, const Color& color, CompositingOperation op);
    // Strokes with a pen whose width and dashes are in user units.
    void strokePath(const QPainterPath& userPath, const QPen& pen);
    // Draws the source rectangle of a bitmap (pixels, y down as QImage has
    // them) into a user-space rectangle, with the operation and an opacity.
    void drawBitmap(const QImage& bitmap, const QRectF& sourcePixels, const Rect& destination,
                    CompositingOperation op, float fraction);

    // Runs fn with the painter translated to `origin` (user space) and y
    // mirrored there; the painter's state is put back afterwards.
    void withUprightText(Point origin, const std::function<void(QPainter&)>& fn);

    // The painter, for the text system and picture renderers. Changes made
    // to it directly are not part of the saved graphics state.
    QPainter* painter() const { return painter_; }
    QTransform baseTransform() const { return base_; }
    // The image being drawn into, or none for other targets.
    QImage* image() const { return image_; }

    // PDF contexts only: starts the next page; answers false elsewhere or on
    // a writer failure.
    bool newPage();

private:
    struct State;
    GraphicsContext(QPainter* painter, bool owns, const QTransform& base, bool screen);
    void applyComposition(CompositingOperation op);
    void drawWithShadow(const QRectF& deviceBounds, const std::function<void(QPainter&)>& draw);

    QPainter* painter_ = nullptr;
    bool ownsPainter_ = false;
    QTransform base_;
    bool drawingToScreen_ = false;
    QImage* image_ = nullptr;
    QPdfWriter* pdf_ = nullptr;
    std::unique_ptr<QPainterPath> ownClip_; // the creator's clip, in device space
    std::vector<State> states_;              // states_.back() is the current one
};

// ---- the platform's rectangle drawing functions, into the current context
// Fills with the fill colour using the Copy operation, as the platform does
// (a translucent colour replaces what is below; use rectFillUsingOperation
// with SourceOver to blend).
void rectFill(const Rect& r);
void rectFillUsingOperation(const Rect& r, CompositingOperation op);
// Fills a one-unit (or `width`) band along the inside of the rectangle with
// the fill colour, using Copy.
void frameRect(const Rect& r);
void frameRectWithWidth(const Rect& r, float width);
void frameRectWithWidthUsingOperation(const Rect& r, float width, CompositingOperation op);
// Fills with white using Copy.
void eraseRect(const Rect& r);

} // namespace kit
