/*
 * Draws one design element as a picture with a caption below and a column of go, add and remove
 * buttons beside it. Drawing also places the button rectangles, and hit testing reads those same
 * rectangles, so a button can be hit only after the cell has been drawn. A click is tracked by a
 * temporary real button whose action comes back to the cell, which passes it to its own target.
 * The element is held weakly: a cell that never had one shows an empty outline, while one whose
 * element has died draws neither picture, caption nor buttons.
 */
#include "browsers/QBElementCell.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Bundle.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "model/QBDesignElement.h"
#include "model/QBElementThumbImage.h"
#include "browsers/QBElementThumbController.h"
#include "model/QBHoleSize.h"
#include "model/QBLabelSpec.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Measured in the constructor to fix the caption's height; setCaption replaces it before the
// constructor ends.
constexpr char kCaptionPlaceholder[] = "Humpty Dumpty";
constexpr float kMargin = 4;
constexpr float kPictureGap = 3;
// Far enough to put a button's rectangle outside any click; hidden buttons keep their size and
// only move.
constexpr float kHiddenShift = 32000;
constexpr int kLongCaption = 25;
constexpr float kCaptionWidth = 167;
constexpr float kCaptionHeight = 16;

// A bundle image, or a small drawn stand-in when the bundle has none.
kit::Image buttonImage(const char* name, int kind)
{
    const QString path = kit::Bundle::mainBundle()
                             ? kit::Bundle::mainBundle()->pathForResource(QLatin1String(name),
                                                                          QLatin1String(QBElementCell::kImageType))
                             : QString();
    QImage bitmap(path);
    if (bitmap.isNull()) {
        bitmap = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(Qt::transparent);
        // The painter lives only within this block, so painting has ended before the bitmap is
        // handed on.
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Kind 3 is grey and 4 red; the rest are blue, including 5, which takes the default minus
        // sign below.
        const QColor face = kind == 3 ? QColor(150, 150, 150) : kind == 4 ? QColor(200, 40, 40) : QColor(60, 110, 200);
        p.setBrush(face);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setPen(QPen(Qt::white, 2));
        switch (kind) {
        case 0: // add
            p.drawLine(QPointF(4, 8), QPointF(12, 8));
            p.drawLine(QPointF(8, 4), QPointF(8, 12));
            break;
        case 1: // go
            p.drawLine(QPointF(4, 8), QPointF(12, 8));
            p.drawLine(QPointF(9, 5), QPointF(12, 8));
            p.drawLine(QPointF(9, 11), QPointF(12, 8));
            break;
        case 2: // go to the page
            p.drawRect(QRectF(4, 4, 8, 8));
            p.drawLine(QPointF(8, 6), QPointF(8, 10));
            p.drawLine(QPointF(6, 8), QPointF(10, 8));
            break;
        default: // remove, greyed, highlighted
            p.drawLine(QPointF(4, 8), QPointF(12, 8));
            break;
        }
    }
    return kit::Image(bitmap);
}

struct ButtonImages {
    kit::Image add = buttonImage(QBElementCell::kAddImage, 0);
    kit::Image remove = buttonImage(QBElementCell::kRemoveImage, 5);
    kit::Image removeGray = buttonImage(QBElementCell::kRemoveImageGray, 3);
    kit::Image removeHighlighted = buttonImage(QBElementCell::kRemoveImageHighlighted, 4);
    kit::Image go = buttonImage(QBElementCell::kGoImage, 1);
    kit::Image goToPage = buttonImage(QBElementCell::kGoToPageImage, 2);
};

// Loaded on first use, not at program start, and shared from then on.
const ButtonImages& images()
{
    static const ButtonImages loaded;
    return loaded;
}

QFont makeCaptionFont(float points)
{
    QFont font;
    font.setPointSizeF(points);
    return font;
}

} // namespace

kit::Image QBElementCell::removeImage() { return images().remove; }
kit::Image QBElementCell::removeImageGray() { return images().removeGray; }
kit::Image QBElementCell::removeImageHighlighted() { return images().removeHighlighted; }

std::unique_ptr<QBElementCell> QBElementCell::elementCellForElement(const std::shared_ptr<QBDesignElement>& element,
                                                                    const QString& elementType)
{
    return std::make_unique<QBElementCell>(element, elementType);
}

// A null element is allowed and makes a cell that shows the empty outline of elementType.
QBElementCell::QBElementCell(const std::shared_ptr<QBDesignElement>& element, const QString& elementType)
    : element_(element), hadElement_(element != nullptr), elementType_(elementType),
      descripCell_(QString::fromLatin1(kCaptionPlaceholder))
{
    descripCell_.setFont(makeCaptionFont(10));
    descripCell_.setAlignment(Qt::AlignHCenter);
    const QFontMetricsF metrics(descripCell_.font());
    // The height is measured once, at 10 points, and kept: a later caption in the 9-point font
    // does not change the layout. If the cell reports no height, the font's metrics supply it.
    descripSize_ = descripCell_.cellSizeForBounds(kit::Rect(0, 0, kCaptionWidth, kCaptionHeight));
    if (descripSize_.height <= 0)
        descripSize_.height = float(metrics.ascent() + metrics.descent() + metrics.leading());
    // The cell is each button's target and registers the action on itself, so a press ends up in
    // forward(). The lambda keeps only the pointer to the name, so action must be a string literal
    // or live as long as the cell.
    const auto setUp = [this](kit::ImageButtonCell& button, const kit::Image& image, const char* action) {
        button.setImage(image);
        button.setButtonType(kit::ButtonType::MomentaryPushIn);
        button.setBordered(false);
        button.setTarget(this);
        button.setAction(QLatin1String(action));
        registerAction(QLatin1String(action), [this, action](const kit::Sender&) { forward(QLatin1String(action)); });
    };
    setUp(addCell_, images().add, "doAdd:");
    setUp(removeCell_, images().remove, "doRemove:");
    setUp(goCell_, images().go, "doGo:");
    const kit::Rect limit(0, 0, 100, 100);
    // Until drawn, the buttons lie far outside, where no click finds them.
    const kit::Point away(-kHiddenShift, 0);
    addRect_ = kit::Rect(away, addCell_.cellSizeForBounds(limit));
    removeRect_ = kit::Rect(away, removeCell_.cellSizeForBounds(limit));
    goRect_ = kit::Rect(away, goCell_.cellSizeForBounds(limit));
    setCaption();
}

QBElementCell::~QBElementCell() = default;

void QBElementCell::forward(const QString& action)
{
    // The sender is the cell, not the button, so the receiver can tell which cell was used.
    // Without a target the action is dropped.
    if (Responder* t = target())
        t->tryToPerform(action, kit::Sender(this));
}

void QBElementCell::setElement(const std::shared_ptr<QBDesignElement>& element)
{
    element_ = element;
    hadElement_ = element != nullptr;
    // Forgets the old element's picture so that the next draw fetches a new one. With a null
    // element the caption stays as it was.
    image_ = kit::Image();
    if (element)
        setCaption();
}

// Tells an element that has been destroyed from one that was never set; the weak pointer alone is
// empty in both cases.
bool QBElementCell::elementIsGone() const { return hadElement_ && element_.expired(); }

void QBElementCell::setCaption()
{
    QString text = QBLocalizedString(elementType_);
    if (const std::shared_ptr<QBDesignElement> e = element(); e && e->hasPageNumbers()) {
        // An empty result means the type has no booklet caption, and the localized type name
        // stays.
        const QString caption = bookletCaption(e->name(), e->leftHalfPageNum(), e->rightHalfPageNum());
        if (!caption.isEmpty())
            text = caption;
    }
    descripCell_.setStringValue(text);
    // 25 characters still get 10 points, 26 get 9.
    descripCell_.setFont(makeCaptionFont(text.size() > kLongCaption ? 9 : 10));
}

QString QBElementCell::bookletCaption(const QString& elementType, int leftPage, int rightPage)
{
    if (elementType != QBLabelSpec::cdBooklet() && elementType != QBLabelSpec::dvdBooklet()
        && elementType != QBLabelSpec::superJewelDVDBooklet())
        return QString();
    // The table's formats are printf-style: each "%d" in turn.
    QString format = QBLocalizedString(elementType + QStringLiteral(" (pagenos)"));
    // Each pass replaces the first "%d" left: "Pages %d-%d" with 2 and 7 becomes "Pages 2-%d",
    // then "Pages 2-7". A format with a single "%d" shows only the left page.
    for (int n : {leftPage, rightPage}) {
        const int at = format.indexOf(QLatin1String("%d"));
        if (at < 0)
            break;
        format.replace(at, 2, QString::number(n));
    }
    return format;
}

void QBElementCell::setAllowsGo(bool allow)
{
    allowGo_ = allow;
    // Both setters recompute this from the two flags, so they may be called in any order. A
    // disabled caption is drawn at half strength.
    descripCell_.setEnabled(allowGo_ || allowCreate_);
}

void QBElementCell::setAllowsCreate(bool create, bool remove)
{
    allowCreate_ = create;
    allowDelete_ = remove;
    descripCell_.setEnabled(allowGo_ || allowCreate_);
}

void QBElementCell::setPrintSelector(bool strip)
{
    printSelector_ = strip;
    goCell_.setImage(strip ? images().goToPage : images().go);
    // The two images may differ in size, and this rectangle's width and height set the picture's
    // width and the button spacing, so it is measured again. Its position is kept.
    goRect_.size = goCell_.cellSizeForBounds(kit::Rect(0, 0, 100, 100));
}

kit::Size QBElementCell::imageSizeForCellSize(kit::Size size) const
{
    // What is left after the button column and the caption. A cell 150 by 150 with a 16-point
    // button and a 13-point caption leaves 123 by 126. A very small cell can give zero or less,
    // which makeEmptyElementImageInSize has to cope with.
    return kit::Size(size.width - goRect_.width() - 2 * kMargin - kPictureGap,
                     size.height - descripSize_.height - 2 * kMargin - kPictureGap);
}

kit::Image QBElementCell::makeEmptyElementImageInSize(kit::Size size) const
{
    kit::Image picture(size);
    const QBLabelSpecPtr spec = QBLabelSpec::getSpecType(elementType_);
    // An unknown type or a size of 1 or less leaves the picture blank. The negated comparisons
    // also catch a size that is not a number.
    if (!spec || !(size.width > 1) || !(size.height > 1))
        return picture;
    const kit::Size max = QBLabelSpec::maxElementDimensions();
    const float sw = spec->size().width;
    const float sh = spec->size().height;
    // Scaling by the largest element instead of this one keeps types in proportion to each other;
    // the subtracted 1 leaves room for the outline.
    float scale = std::min((size.width - 1) / max.width, (size.height - 1) / max.height);
    // An element whose longer side is under half the maximum would come out tiny, so it is scaled
    // against 70% of the maximum. With a 201-point picture and a 400-point maximum the scale rises
    // from 0.5 to about 0.71, and a 150-wide element is drawn 107 wide instead of 75.
    const bool small = sw > sh ? sw < max.width / 2 : sh < max.height / 2;
    if (small)
        scale = std::min((size.width - 1) / (max.width * 0.7f), (size.height - 1) / (max.height * 0.7f));
    picture.lockFocus();
    kit::GraphicsContext::saveGraphicsState();
    kit::AffineTransform t;
    t.scaleBy(scale);
    // The shift is in element units, hence the division by scale: 201 points at 0.5 are 402 units,
    // so a 300-wide element moves 51 units to be centred.
    t.translate((size.width / scale - sw) / 2, (size.height / scale - sh) / 2);
    t.concat();
    // The inner save confines the clip to the fill. If the clip were still on, it would cut away
    // the outer half of the outline drawn afterwards.
    kit::GraphicsContext::saveGraphicsState();
    spec->addClip(std::nullopt, false);
    (element() ? kit::Color::whiteColor() : kit::Color::calibratedWhite(0.95f)).setFill();
    kit::BezierPath::fillRect(kit::Rect(0, 0, sw, sh));
    kit::GraphicsContext::restoreGraphicsState();
    kit::Color::blackColor().set();
    // Dividing by the scale undoes the transform for the line: at 0.5, 1.5 units come out 0.75
    // wide.
    spec->draw(SMALLHOLE, 0.75f / scale);
    kit::GraphicsContext::restoreGraphicsState();
    picture.unlockFocus();
    return picture;
}

kit::Image QBElementCell::currentPicture(kit::Size wanted, bool compareSizes)
{
    const std::shared_ptr<QBDesignElement> e = element();
    if (e) {
        if (const std::shared_ptr<QBElementThumbImage> holder = e->thumbnail()) {
            const kit::Image shown = holder->getThumbImage();
            // The holder's picture may have been replaced since the last call; a different cache
            // key or size shows that.
            if (shown.bitmap().cacheKey() != image_.bitmap().cacheKey() || shown.size() != image_.size())
                image_ = shown;
            // The old picture is still returned for now, and the holder is told that its size no
            // longer fits.
            if (compareSizes && image_.size() != wanted)
                holder->markWrongSize();
        } else if (!image_.isValid()) {
            // The element has no thumbnail yet, so it gets the drawn outline as one. It is marked
            // as not up to date after being filled, so that it does not pass for a finished
            // thumbnail.
            auto placeholder = QBElementThumbImage::elementThumbImage();
            placeholder->updateThumbImage(makeEmptyElementImageInSize(wanted));
            placeholder->markNotUpToDate();
            e->setThumbnail(placeholder);
            image_ = placeholder->getThumbImage();
        }
        return image_;
    }
    if (elementIsGone())
        return kit::Image();
    // A cell without an element keeps its outline and redraws it only when the wanted size
    // changes.
    if (!image_.isValid() || image_.size() != wanted)
        image_ = makeEmptyElementImageInSize(wanted);
    return image_;
}

kit::Image QBElementCell::imageForDrag()
{
    // Passing false keeps a drag from marking the thumbnail as wrongly sized.
    return currentPicture(imageSizeForCellSize(cellSize()), false);
}

kit::ImageButtonCell* QBElementCell::mouseLocationIsInButton(kit::Point p, kit::Rect* buttonRect)
{
    // The rectangles are those of the last draw, tested in the order go, add, remove. On a miss
    // buttonRect is left untouched.
    const std::tuple<kit::ImageButtonCell*, kit::Rect*, bool> order[] = {
        {&goCell_, &goRect_, canGo()}, {&addCell_, &addRect_, canAdd()}, {&removeCell_, &removeRect_, canRemove()}};
    for (const auto& [cell, rect, shown] : order) {
        if (shown && rect->containsPoint(p)) {
            if (buttonRect)
                *buttonRect = *rect;
            return cell;
        }
    }
    return nullptr;
}

void QBElementCell::drawInteriorWithFrame(const kit::Rect& frame, kit::View* view)
{
    const bool flipped = view && view->isFlipped();
    // The selection background is left out in a print selector. It takes the selection colour only
    // while the view is its window's first responder, otherwise grey.
    if (state() != 0 && !printSelector_) {
        kit::Window* w = view ? view->window() : nullptr;
        const bool responder = w && w->firstResponder() == view;
        (responder ? kit::Color::selectedControlColor() : kit::Color::calibratedWhite(0.83f)).setFill();
        kit::BezierPath::fillRect(frame);
    }
    const kit::Size wanted = imageSizeForCellSize(frame.size);
    const float pw = wanted.width;
    const float ph = wanted.height;
    const float px = frame.minX() + kMargin;
    // The picture sits at the visual top of the frame, which is minY in a flipped view and maxY
    // otherwise.
    const float py = flipped ? frame.minY() + kMargin : frame.maxY() - ph - kMargin;
    const kit::Image picture = currentPicture(wanted, true);
    const bool gone = elementIsGone();
    if (picture.isValid())
        kit::ImageButtonCell::drawImageUpright(picture, kit::Rect(px, py, pw, ph), canGo() || canAdd() ? 1.0f : kDimmed);

    const float captionY = flipped ? py + ph + kPictureGap : frame.minY();
    if (!gone)
        drawTextInFrame(descripCell_.stringValue(), descripCell_.font(), Qt::AlignHCenter,
                        kit::Rect(frame.minX() + kMargin, captionY, frame.width() - 2 * kMargin, descripSize_.height),
                        descripCell_.isEnabled() ? 1.0f : 0.5f);

    // The button column: go, add, remove, one slot each.
    const float gw = goRect_.width();
    const float gh = goRect_.height();
    const float bx = frame.maxX() - kMargin - gw;
    const float step = std::floor(1.5f * gh);
    // With a picture height of 126 and 16-point buttons, the slots start 23, 47 and 71 points
    // below the picture's top. A print selector starts at 55, which centres its go button.
    const float extentStart = printSelector_ ? (ph - gh) / 2 : (ph - 5 * gh) / 2;
    const std::tuple<kit::ImageButtonCell*, kit::Rect*, bool> buttons[] = {
        {&goCell_, &goRect_, canGo() && !gone}, {&addCell_, &addRect_, canAdd() && !gone},
        {&removeCell_, &removeRect_, canRemove() && !gone}};
    int slot = 0;
    for (const auto& [cell, rect, shown] : buttons) {
        float y;
        if (flipped)
            y = py + extentStart + float(slot) * step;
        else
            y = py + ph - extentStart - gh - float(slot) * step;
        // Hidden buttons use up their slot too, so each button keeps its place whichever of the
        // others are shown.
        ++slot;
        if (shown) {
            *rect = kit::Rect(bx, y, rect->width(), rect->height());
            cell->drawWithFrame(*rect, view);
        } else if (rect->minX() > -20000) {
            // Moved only once: a button at 100 goes to -31900, and the test above then stops
            // further redraws from pushing it farther out.
            rect->origin.x -= kHiddenShift;
        }
    }
}

void QBElementCell::matchThumbSize(const std::vector<QBElementCell*>& cells, kit::Size cellSize)
{
    if (cells.empty())
        return;
    // The first cell stands for the others, which assumes that they share its button width and
    // caption height. The controller is touched only when the size really changes.
    const kit::Size wanted = cells.front()->imageSizeForCellSize(cellSize);
    QBElementThumbController* controller = QBElementThumbController::elementThumbController();
    if (controller->thumbSize() != wanted)
        controller->setThumbSize(wanted);
}

void QBElementCell::trackButtonClick(kit::View* view, std::unique_ptr<kit::TemporaryPushButton>& parked,
                                     kit::ImageButtonCell* button, kit::Rect frame, const kit::Event& e)
{
    // Parked is empty on the first click, and again after a click whose action destroyed the
    // button; a new one is then made.
    if (!parked)
        parked = std::make_unique<kit::TemporaryPushButton>();
    kit::TemporaryPushButton* pressed = parked.get();
    pressed->setFrame(frame);
    pressed->setImage(button->image());
    pressed->setBordered(button->isBordered());
    pressed->setBezelStyle(button->bezelStyle());
    // The target is the cell itself, as set in the constructor, so the action still passes through
    // forward().
    pressed->setTarget(button->target());
    pressed->setAction(button->action());
    // Ownership moves to the view here, so parked stays empty while the mouse is tracked and only
    // the raw pointer is left to reach the button. It must be checked with isLive before it is
    // used again.
    view->addSubview(parked.release());
    pressed->trackMouseFrom(e);
    // The action may have taken the view out of the window; the button goes
    // back into keeping either way.
    if (kit::View::isLive(pressed) && pressed->superview())
        parked.reset(static_cast<kit::TemporaryPushButton*>(pressed->removeFromSuperview().release()));
}
