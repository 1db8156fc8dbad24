// An image view that acts on a click: a mouse press emits clicked(), which
// stands for the platform's action sent to a target, without an argument.
#pragma once

#include <QFrame>
#include <QImage>
#include <memory>

class QBClickableImage : public QFrame {
    Q_OBJECT
public:
    // How the image fits the view.
    enum class ImageScaling {
        ProportionallyDown,     // shrinks to fit, keeping its proportions; never grows
        AxesIndependently,      // fills the view
        None,                   // drawn at its own size
        ProportionallyUpOrDown, // fits the view either way, keeping its proportions
    };

    explicit QBClickableImage(QWidget* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    Qt::Alignment imageAlignment() const { return alignment_; }
    void setImageAlignment(Qt::Alignment alignment);
    ImageScaling imageScaling() const { return scaling_; }
    void setImageScaling(ImageScaling scaling);
    // An editable view takes a picture dropped on it.
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // A new view with the same image, image alignment, image scaling, frame
    // style and editable flag (connections are not copied).
    std::unique_ptr<QBClickableImage> copy(QWidget* parent = nullptr) const;

    // Where the image is drawn inside the frame, in widget pixels.
    QRectF imageRect() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage imageFromDrop(const class QMimeData* data) const;

    QImage image_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    ImageScaling scaling_ = ImageScaling::ProportionallyDown;
    bool editable_ = false;
};
