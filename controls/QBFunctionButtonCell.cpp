/*
 * Draws buttons whose background is pieced together from cap images, so that neighbours look like
 * one bar with rounded outer ends. drawWithFrame asks for the cell's place in the row, picks the
 * plain, pressed or locked image for it, paints that once or extends it with repeated middle
 * pieces, and then draws the button's picture on top. The image set is shared by the cells and
 * made at first use, unless one was set before. The lock flag that chooses between the two pressed
 * looks is renewed at each state change.
 */
#include "controls/QBFunctionButtonCell.h"

#include "kit/foundation/Log.h"
#include "controls/QBButtonMenuCell.h"
#include "controls/QBMatrix.h"

#include <QPainter>
#include <QPainterPath>

#include <mutex>
#include <optional>

namespace {

const char kInitializeLogLine[] = "QBFunctionButtonCell initialize called why?";

// The cap images of our own drawing: 22 points high, ends 10 wide with a
// rounded outer edge, the middle 8 wide.
constexpr int kCapHeight = 22;
constexpr int kEndWidth = 10;
constexpr int kMiddleWidth = 8;

QImage drawCap(int width, bool roundLeft, bool roundRight, const QColor& top, const QColor& bottom)
{
    QImage image(width, kCapHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = 5;
    QPainterPath path;
    // A side that is not rounded is pushed beyond the image, so that its corners and outline are
    // clipped away and the pieces join without a seam. A left end 10 wide gets a box from 0.5 to
    // 16.5, whose right corners begin at 11.5, outside the image.
    const QRectF box(roundLeft ? 0.5 : -r - 1, 0.5, width + (roundLeft ? 0 : r + 1) + (roundRight ? -1 : r + 1),
                     kCapHeight - 1);
    path.addRoundedRect(box, r, r);
    QLinearGradient g(0, 0, 0, kCapHeight);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setClipRect(QRectF(0, 0, width, kCapHeight));
    p.fillPath(path, g);
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.drawPath(path);
    return image;
}

QBFunctionButtonCell::CapImages makeCaps()
{
    QBFunctionButtonCell::CapImages c;
    const QColor plainTop(250, 250, 250), plainBottom(215, 215, 215);
    const QColor downTop(190, 200, 215), downBottom(150, 165, 190);
    const QColor lockTop(150, 175, 220), lockBottom(90, 120, 185);
    c.leftCell = drawCap(kEndWidth, true, false, plainTop, plainBottom);
    c.centerCell = drawCap(kMiddleWidth, false, false, plainTop, plainBottom);
    c.rightCell = drawCap(kEndWidth, false, true, plainTop, plainBottom);
    c.leftCellm = drawCap(kEndWidth, true, false, downTop, downBottom);
    c.centerCellm = drawCap(kMiddleWidth, false, false, downTop, downBottom);
    c.rightCellm = drawCap(kEndWidth, false, true, downTop, downBottom);
    c.leftCellml = drawCap(kEndWidth, true, false, lockTop, lockBottom);
    c.centerCellml = drawCap(kMiddleWidth, false, false, lockTop, lockBottom);
    c.rightCellml = drawCap(kEndWidth, false, true, lockTop, lockBottom);
    return c;
}

std::optional<QBFunctionButtonCell::CapImages>& capStore()
{
    static std::optional<QBFunctionButtonCell::CapImages> caps;
    return caps;
}

void drawAt(QPainter& painter, const QImage& image, float x, float y, const QRectF& source)
{
    // The target takes the source's size, so images are cut to length but not stretched.
    if (image.isNull() || source.width() <= 0)
        return;
    painter.drawImage(QRectF(x, y, source.width(), source.height()), image, source);
}

} // namespace

void QBFunctionButtonCell::classInitialize()
{
    static std::once_flag once;
    std::call_once(once, [] { kit::log(QString::fromLatin1(kInitializeLogLine)); });
}

const QBFunctionButtonCell::CapImages& QBFunctionButtonCell::capImages()
{
    auto& caps = capStore();
    if (!caps)
        caps = makeCaps();
    return *caps;
}

void QBFunctionButtonCell::setCapImages(const CapImages& images)
{
    // The new set applies to all cells, but nothing is repainted here; it shows at each button's
    // next draw.
    capStore() = images;
}

QBFunctionButtonCell::QBFunctionButtonCell(const kit::Image& image, QWidget* parent) : kit::ButtonCell(image, parent)
{
    classInitialize();
    isPresent_ = true;
    allowsLocking_ = lastClickLocked_ = wideButton_ = false;
}

QBFunctionButtonCell::QBFunctionButtonCell(const QString& title, QWidget* parent) : kit::ButtonCell(title, parent)
{
    classInitialize();
    isPresent_ = true;
}

QBFunctionButtonCell::~QBFunctionButtonCell() = default;

void QBFunctionButtonCell::setState(int state)
{
    kit::ButtonCell::setState(state);
    lastClickLocked_ = lockedAfterSetState(controlView(), state, allowsLocking_, lastClickLocked_);
}

bool QBFunctionButtonCell::startTrackingAt(kit::Point p, QWidget* view)
{
    const bool answer = kit::ButtonCell::startTrackingAt(p, view);
    if (view && view->parentWidget())
        view->parentWidget()->update();
    return answer;
}

bool QBFunctionButtonCell::displayHighlight() const
{
    // The locked images are used only while this holds, so the lock flag alone does not change how
    // a button looks.
    return state() == kit::OnState || isHighlighted();
}

int QBFunctionButtonCell::centerLeftRight(bool* single, QWidget* view) const
{
    if (single)
        *single = true;
    auto* matrix = qobject_cast<QBMatrix*>(view);
    if (!matrix)
        return Middle;
    if (matrix->numberOfColumns() >= 2) {
        // The last cell is tested first, so a lone cell in a matrix of several columns counts as
        // the right end.
        const auto cells = matrix->cells();
        if (!cells.empty() && cells.back() == this)
            return RightEnd;
        if (!cells.empty() && cells.front() == this)
            return LeftEnd;
        return Middle;
    }
    // One button per matrix, the matrices side by side.
    if (single)
        *single = false;
    QWidget* super = matrix->parentWidget();
    if (!super)
        return Middle;
    // The siblings are read from right to left: the first child is the right end and the last one
    // the left end. Other child widgets count too, so adding one before or after the matrices, or
    // raising one, changes which button gets the rounded edge.
    std::vector<QWidget*> subviews;
    for (QObject* o : super->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            subviews.push_back(w);
    if (!subviews.empty() && subviews.front() == matrix)
        return RightEnd;
    if (!subviews.empty() && subviews.back() == matrix)
        return LeftEnd;
    return Middle;
}

// Covers the width with copies of the middle image and answers how many were drawn. Pieces after
// the first leave out the image's first two columns, and the last is cut to what remains. With an
// image 8 wide and a width of 20, a whole first piece gives 8, 6 and 6; otherwise the pieces are
// 6, 6, 6 and 2.
int QBFunctionButtonCell::fillMiddle(QPainter& painter, const QImage& middle, float x, float y, float width,
                                     bool firstWhole)
{
    // A middle image of 2 points or less would never advance the fill.
    if (middle.isNull() || middle.width() <= 2 || !(width > 0))
        return 0;
    const float h = float(middle.height());
    float remaining = width;
    bool first = true;
    int pieces = 0;
    while (remaining > 0) {
        const bool whole = first && firstWhole;
        const float sourceX = whole ? 0.0f : 2.0f;
        const float pieceWidth = float(middle.width()) - sourceX;
        const float p = std::min(remaining, pieceWidth);
        drawAt(painter, middle, x, y, QRectF(sourceX, 0, p, h));
        x += p;
        remaining -= p;
        first = false;
        ++pieces;
    }
    return pieces;
}

void QBFunctionButtonCell::drawWithFrame(QPainter& painter, const kit::Rect& F, QWidget* view)
{
    const CapImages& caps = capImages();
    bool single = true;
    const int place = centerLeftRight(&single, view);
    // A wide button is always pieced together, even where a single image would otherwise be drawn.
    if (wideButton_)
        single = false;
    const bool pressed = displayHighlight();
    const QImage& plain = place == LeftEnd ? caps.leftCell : place == RightEnd ? caps.rightCell : caps.centerCell;
    const QImage& down = lastClickLocked_
                             ? (place == LeftEnd ? caps.leftCellml : place == RightEnd ? caps.rightCellml : caps.centerCellml)
                             : (place == LeftEnd ? caps.leftCellm : place == RightEnd ? caps.rightCellm : caps.centerCellm);
    const QImage& image = pressed ? down : plain;
    // Sizes come from the plain image even when another is drawn, so the images for one place must
    // have the same size in all three looks.
    const float w = float(plain.width());
    const float h = float(plain.height());

    if (single) {
        // An image wider than the frame is cut, a narrower one is centred. At 60 wide in a frame
        // of 50, the crop is 10: a right end loses its left part, shifted by the offset fix, and
        // the other places lose their right part. In a frame of 70 nothing is cut and the image
        // starts 5 in.
        const float crop = std::max(0.0f, w - F.width());
        const float x0 = place == RightEnd ? crop + rightOffsetFix() : 0.0f;
        drawAt(painter, image, (F.width() - (w - crop)) / 2 + F.minX(), (F.height() - h) / 2 + F.minY(),
               QRectF(x0, 0, w - crop, h));
    } else {
        const QImage& middle = pressed ? (lastClickLocked_ ? caps.centerCellml : caps.centerCellm) : caps.centerCell;
        if (place == LeftEnd) {
            drawAt(painter, image, F.minX(), F.minY(), QRectF(0, 0, image.width(), image.height()));
            fillMiddle(painter, middle, F.minX() + w, F.minY(), F.width() - w, false);
        } else if (place == RightEnd) {
            drawAt(painter, image, F.minX() + F.width() - w, F.minY(), QRectF(0, 0, image.width(), image.height()));
            // The fill runs 2 points under the end's area and is drawn after it, so it covers the
            // end image's first two columns. With an end 10 wide in a frame of 40, the end starts
            // at 30 and the fill reaches 32.
            fillMiddle(painter, middle, F.minX(), F.minY(), F.width() - (w - 2), true);
        } else {
            fillMiddle(painter, middle, F.minX(), F.minY(), F.width(), true);
        }
    }
    drawInteriorWithFrame(painter, F, view);
}

void QBFunctionButtonCell::drawInteriorWithFrame(QPainter& painter, const kit::Rect& F, QWidget* view)
{
    const kit::Image img = image();
    // Only the off state is shown this way; once switched on, the button takes the ordinary
    // drawing below.
    if (!isPresent_ && state() == kit::OffState && img.isValid()) {
        // A function that is not present: its picture upside down at half opacity.
        const kit::Size s = img.size();
        const QRectF dest(F.minX() + (F.width() - s.width) / 2, F.minY() + (F.height() - s.height) / 2, s.width,
                          s.height);
        painter.save();
        // Mirroring about the picture's own centre line keeps it in place: with the centre at 11,
        // a point at 3 lands on 19. Scaling without the two moves would flip it about the
        // painter's origin, out of the frame.
        painter.translate(0, dest.center().y());
        painter.scale(1, -1);
        painter.translate(0, -dest.center().y());
        kit::drawImagePart(painter, img, dest, kit::Rect(), 0.5f);
        painter.restore();
        return;
    }
    kit::ButtonCell::drawInteriorWithFrame(painter, F, view);
}
