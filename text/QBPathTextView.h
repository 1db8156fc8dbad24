// The view of a text box: each line is the widest horizontal run inside the
// item's clip shape at the height of that line, its baseline refined until it
// agrees with the tallest glyph that lands on the line.
#pragma once

#include "text/QBEditTextView.h"
#include "text/QBPathBezierPathFlattener.h"

#include <memory>
#include <optional>

class QBPathTextView : public QBEditTextView {
public:
    // Passes of the baseline refinement of one line.
    static constexpr int kMaxBaselinePasses = 10;

    QBPathTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container);
    ~QBPathTextView() override;

    bool useAccurateBaseline() const override { return useAccurateBaseline_; }
    void setUseAccurateBaseline(bool on) { useAccurateBaseline_ = on; }

    kit::Rect standardFrame() const { return standardFrame_; }
    float standardRotation() const { return standardRotation_; }
    // The item's unrotated frame (its coordinates) and rotation in degrees;
    // sent before the shape.
    void setStandardFrame(kit::Rect frame, float rotation);
    // Keeps a copy of the item's shape turned back by the rotation about the
    // frame's origin; none clears it. Existing lines keep their shape until
    // they are rebuilt.
    void setIntersectingPath(const std::optional<kit::BezierPath>& shape);
    const std::optional<kit::BezierPath>& intersectingPath() const { return intersectingPath_; }

    // Gives every new line the shape and frame, so that it can compute the
    // next line inside the same shape.
    void postInitNewPath(QBBezierPathFlattener* newPath) override;
    std::unique_ptr<QBBezierPathFlattener> computePath(float y, float h) override;
    // The height of the shape's bounds (0 without a shape).
    float formatHeight() override;

    // Passes the last computePath took (for tests and diagnostics).
    int lastBaselinePasses() const { return lastPasses_; }

private:
    std::optional<kit::BezierPath> intersectingPath_;
    // The shape flattened for the crossings of every line, made at the
    // first line after the shape is set.
    std::unique_ptr<QBPathBezierPathFlattener::PreparedShape> preparedShape_;
    bool useAccurateBaseline_ = true;
    kit::Rect standardFrame_;
    float standardRotation_ = 0;
    int lastPasses_ = 0;
};
