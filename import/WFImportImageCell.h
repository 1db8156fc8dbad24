// A cell of the picture import sheet's grid: one thumbnail, scaled to fit 2
// points inside the frame and centred, on the selection colour while
// selected, else on white. A cell whose thumbnail could not be read is
// empty but still takes its place in the grid.
#pragma once

#include "import/QBImageRepCell.h"

#include <QImage>

class WFImportImageCell : public QBImageRepCell {
public:
    explicit WFImportImageCell(const QImage& thumbnail = QImage());

    const QImage& image() const { return thumbnail_; }
    void setImage(const QImage& thumbnail);

private:
    QImage thumbnail_;
};
