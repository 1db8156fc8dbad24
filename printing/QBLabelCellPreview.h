// The preview column's one cell: the page picture at its natural size in the
// top-left corner, on the control background.
#pragma once

#include <QImage>
#include <QWidget>

namespace kit {
class ColumnBrowser;
}

class QBLabelCellPreview : public QWidget {
public:
    static QBLabelCellPreview* cellForPreview(const QImage& image);
    explicit QBLabelCellPreview(const QImage& image, QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    // The picture's size for the browser's last column: its inside less the
    // scroller width plus 4 across, and less 4 (and the scroller width when
    // the browser has a horizontal scroller) down.
    static QSize computeCellSizeFromBrowser(const kit::ColumnBrowser& browser, int column);
    // The part of an image that a cell of `cell` size shows: all of it when
    // it fits, else its bottom-left part (image coordinates, y down).
    static QRect shownPartOfImage(QSize image, QSize cell);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
