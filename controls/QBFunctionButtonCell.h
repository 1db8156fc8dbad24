// A button drawn from cap images (left end, middle, right end) chosen by its
// place in a row of buttons, with a pressed and a locked look, and a dimmed,
// mirrored picture for a function that is not present.
#pragma once

#include "kit/ui/ButtonCell.h"

#include <QImage>

class QBFunctionButtonCell : public kit::ButtonCell {
    Q_OBJECT
public:
    // The nine cap images: plain, highlighted ("m") and highlighted and
    // locked ("ml").
    struct CapImages {
        QImage leftCell, centerCell, rightCell;
        QImage leftCellm, centerCellm, rightCellm;
        QImage leftCellml, centerCellml, rightCellml;
    };
    // Made on first use; tests put their own.
    static const CapImages& capImages();
    static void setCapImages(const CapImages& images);

    enum Place { LeftEnd = 0, RightEnd = 1, Middle = 2 };

    explicit QBFunctionButtonCell(const kit::Image& image, QWidget* parent = nullptr);   // initImageCell
    explicit QBFunctionButtonCell(const QString& title, QWidget* parent = nullptr);      // initTextCell
    ~QBFunctionButtonCell() override;

    void setWideButton(bool wide) { wideButton_ = wide; update(); }
    bool wideButton() const { return wideButton_; }
    void setIsPresent(bool present) { isPresent_ = present; update(); }
    bool isPresent() const { return isPresent_; }
    void setAllowsLocking(bool allows) { allowsLocking_ = allows; }
    bool allowsLocking() const { return allowsLocking_; }
    bool isLocked() const { return allowsLocking_ && lastClickLocked_; }
    bool lastClickLocked() const { return lastClickLocked_; }

    void setState(int state) override;
    bool startTrackingAt(kit::Point p, QWidget* view) override;
    bool displayHighlight() const;
    // A hook: the source offset of a right end's image.
    virtual float rightOffsetFix() const { return 0.0f; }
    // The place in the row; sets *single.
    int centerLeftRight(bool* single, QWidget* view) const;

    void drawWithFrame(QPainter& painter, const kit::Rect& frame, QWidget* view) override;
    void drawInteriorWithFrame(QPainter& painter, const kit::Rect& frame, QWidget* view) override;

    // The middle fill between x and x + width: pieces of the middle image,
    // the first whole (from source x 0) when firstWhole, the others without
    // their first 2 columns. Draws nothing for a middle image of 2 points or
    // less, which could not advance. Answers the number of pieces drawn.
    static int fillMiddle(QPainter& painter, const QImage& middle, float x, float y, float width, bool firstWhole);

private:
    static void classInitialize();

    bool isPresent_ = true;
    bool allowsLocking_ = false;
    bool lastClickLocked_ = false;
    bool wideButton_ = false;
};
