// A button cell as a small widget: state, highlight, image or title, an
// optional menu, an action and target, and the platform's tracking hooks
// (start, continue, stop) and drawing split into the frame and the interior.
// Inside a matrix (a control view that follows the mouse for its cells) the
// cell gets no mouse events of its own; on its own it tracks a click itself.
// Coordinates are the widget's own, y down, as in the platform's flipped
// control views.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/graphics/Image.h"
#include "kit/ui/Menu.h"
#include "kit/ui/Responder.h"

#include <QWidget>

#include <memory>

class QPainter;

namespace kit {

// A matrix marks itself with this property (true) so that its cells leave
// the mouse to it and name it as their control view.
inline constexpr char CellMatrixProperty[] = "kitCellMatrix";

class ButtonCell : public QWidget, public Responder {
    Q_OBJECT
public:
    explicit ButtonCell(QWidget* parent = nullptr);
    // initImageCell / initTextCell
    explicit ButtonCell(const Image& image, QWidget* parent = nullptr);
    explicit ButtonCell(const QString& title, QWidget* parent = nullptr);
    ~ButtonCell() override;

    int state() const { return state_; }
    virtual void setState(int state);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool flag);

    Image image() const { return image_; }
    // The platform's setImage (an invalid image clears it); subclasses may
    // compose what they show.
    virtual void setImage(const Image& image);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);

    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }

    QString action() const { return action_; }
    void setAction(const QString& action) { action_ = action; }
    // Non-owning.
    Responder* target() const { return target_; }
    void setTarget(Responder* target) { target_ = target; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // The control the cell lives in: its matrix, else the cell itself.
    QWidget* controlView() const;
    // Whether a matrix holds the cell (it then tracks the mouse for it).
    bool isInMatrix() const;

    // Tracking. The defaults answer false (a button does not track
    // continuously) and do nothing.
    virtual bool startTrackingAt(Point p, QWidget* view);
    virtual bool continueTracking(Point last, Point current, QWidget* view);
    virtual void stopTracking(Point last, Point stop, QWidget* view, bool mouseIsUp);

    // Drawing into the painter, frame in the painter's space.
    virtual void drawWithFrame(QPainter& painter, const Rect& frame, QWidget* view);
    virtual void drawInteriorWithFrame(QPainter& painter, const Rect& frame, QWidget* view);

    // Sends the action to the target (or along the responder chain).
    bool sendAction();

    // Room for the image, else the title, inside the frame, so layouts do
    // not clip what the cell shows.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int state_ = OffState;
    bool highlighted_ = false;
    Image image_;
    QString title_;
    bool bordered_ = true;
    std::shared_ptr<Menu> menu_;
    QString action_;
    Responder* target_ = nullptr;
    int tag_ = 0;
    Point lastTrack_{};
};

// Draws the source part of an image's bitmap (source in image points, y up;
// the zero rectangle for all) into a destination in a y-down painter, with
// the opacity.
void drawImagePart(QPainter& painter, const Image& image, const QRectF& destination, const Rect& source,
                   float opacity = 1.0f);

} // namespace kit
