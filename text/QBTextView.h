// The text view of every text item: lays each line of its text along its own
// line path (a circle, a run inside a shape, a straight line) and draws every
// glyph alone, centred on the path and turned to its direction.
//
// Lines are told in the view's own space: y grows downward from the top of
// the bounds, x runs along the line. A line is identified by its y (the top
// of its line rectangle) and height; its line path is the flattener with that
// yLocation and yOffset. The list of line paths is built lazily while the
// layout manager asks the container for line widths.
#pragma once

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/ui/TextView.h"
#include "text/QBBezierPathFlattener.h"
#include "text/QBTextLineSource.h"

#include <memory>
#include <optional>

// Posted with the view as its object and the caret's direction in degrees (a
// float) under QBTextCursorAngleKey of its userInfo: notifications here carry
// only an identity as their object.
extern const char* const TEXTCURSORANGLENOTIFICATION;
inline constexpr char QBTextCursorAngleKey[] = "angle";

class QBTextView : public kit::TextView, public QBTextLineSource {
public:
    // Line height assumed before any line exists.
    static constexpr float kDefaultLineHeight = 20.0f;
    // Height of the container of the last box of a chain: all text left.
    static constexpr float kLastContainerHeight = 40000.0f;
    // Height of the scratch containers of the baseline computations.
    static constexpr float kScratchContainerHeight = 999.0f;

    QBTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container);
    ~QBTextView() override;

    // ---- line paths
    QBBezierPathFlattener* path() const { return path_.get(); }
    kit::Rect cacheRect() const { return cacheRect_; }
    // Drops the list when the frame changed since it was built.
    void initPaths();
    // Lays the whole text out again.
    void invalidateTextContainers();
    // Rebuilds the list from a first line of height h.
    void clearPaths(float h);
    // The line path of the line at y with height h, not yet linked: here a
    // straight line across the bounds.
    virtual std::unique_ptr<QBBezierPathFlattener> computePath(float y, float h);
    QBBezierPathFlattener* createPathFrom(QBBezierPathFlattener* prev, float y, float h);
    // Called with every new line path.
    virtual void postInitNewPath(QBBezierPathFlattener* newPath);
    float formatHeight() override;
    float lineWidthForLineAtY(float y, float h) override;
    float storedLineWidthForLineAtY(float y, float* h) override;
    bool trackingInside() const { return trackingInside_; }
    void setTrackingInside(bool on);
    virtual bool useAccurateBaseline() const { return true; }
    // Distance from a line's baseline to its bottom, from the real layout.
    float baselineForTopLineWidth(float w, float h);
    float baselineStartingLineAtY(float y, float w, float h);
    // Between these, nothing edits the text, so the baseline searches may
    // keep the lines they measured (the passes of one line's refinement).
    void beginBaselineSearches();
    void endBaselineSearches();

    // ---- hit testing
    // A window point in the superview's space with the view's rotation undone.
    kit::Point convertPointToLocal(kit::Point windowPoint) const;
    // The view itself when the point (superview space) lies on a line of text.
    kit::View* hitTest(kit::Point point) override;
    // The characters of the line whose band along its path holds p (view
    // space); (-1, -1) and inside false when none does.
    kit::Range rangeForLineAtPointOrNot(kit::Point p, bool* inside);
    qsizetype characterLocationAtPointOrNot(kit::Point p, float* distance) override;
    // The insertion index for a point, or -1 when it lies near no character.
    qsizetype characterLocationAtPoint(kit::Point p);
    bool rangeContainsPoint(kit::Range range, kit::Point point) override;
    kit::Range selectionRangeForProposedRange(kit::Range proposed, kit::SelectionGranularity g) override;
    // The word selection over text with tags in display form: a double click
    // inside a tag takes the whole tag, a word next to a tag none of its
    // delimiters. `platform` is the plain word range.
    static kit::Range tagAwareWordRange(const QString& text, kit::Range proposed, kit::Range platform);
    kit::Point rectLocationForGlyphRange(kit::Range range);
    kit::Point locationForGlyphRange(kit::Range range);
    qsizetype lastDisplayedIndexWithAttribute(const QString& attribute);
    bool isCircularTextView() const override { return false; }
    const kit::Event* currentEventForHitTesting() const override;
    kit::Point localPointOfEvent(const kit::Event& e) override;

    // ---- events and responder
    void mouseDown(const kit::Event& e) override;
    virtual void pseudoMouseDown(const kit::Event& e) {}
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    kit::UndoManager* undoManager() override;
    void scrollRangeToVisible(kit::Range range) override;
    void forceScrollRangeToVisible(kit::Range range);
    bool hasScrollingRange() const { return hasScrollingRange_; }
    kit::Range scrollingRange() const { return scrollingRange_; }
    bool validateMenuItem(kit::ValidatedItem& item) override;
    void increaseFontSize(const kit::Sender& s);
    void decreaseFontSize(const kit::Sender& s);
    QImage dragImageForSelectionWithEvent(const kit::Event& e, kit::Point* origin) override;
    void cleanUpAfterDragOperation() override;
    void updateDragInsertionIndicatorWith(const kit::DraggingInfo& info, qsizetype characterIndex) override;
    // The drop indicator for a point in the view's space.
    void updateDragInsertionIndicatorAt(kit::Point p);
    qsizetype drawInsertionPointOnDrag() const { return drawInsertionPointOnDrag_; }

    // ---- drawing along the paths
    // Draws what lies in `rect` (the dirty area, in this view's space) of a
    // window's paint.
    void drawRect(kit::Rect rect) override;
    // Draws every glyph: items and printing call it with the view's frame.
    void drawRect(kit::Rect rect, bool flipped);
    void performLayoutForDrawRect(kit::Rect rect);
    virtual void drawSelection(qsizetype glyphEnd);
    void colorRange(qsizetype glyphEnd, kit::Range range, const kit::Color& color);
    void drawUnderlineForGlyphRange(kit::Range glyphRange, int underlineType, float baselineOffset, float lineWidth);
    void drawBaselines(kit::Rect rect, bool flipped);
    std::optional<kit::BezierPath> computeSelectionPath();
    void drawInsertionPointInRect(kit::Rect rect, const kit::Color& color, bool turnedOn) override;
    void drawInsertionPointInRectInner(kit::Rect rect, const kit::Color& color) override;
    void broadcastCursorAngle(float degrees);
    float lastCursorAngle() const { return lastCursorAngle_; }
    double insertionPointLastDrawnTime() const { return insertionPointLastDrawnTime_; }
    void setInsertionPointLastDrawnTime(double t) { insertionPointLastDrawnTime_ = t; }
    void setNeedsDisplayInRect(kit::Rect rect, bool avoidAdditionalLayout) override;
    using kit::TextView::setNeedsDisplayInRect;

    // Seconds since the reference date, as the caret's time stamps count.
    static double now();

private:
    // Draws the glyphs, leaving out those wholly outside `within` when given.
    void drawGlyphs(const std::optional<kit::Rect>& within, bool flipped);
    // baselineStartingLineAtY measured on the layout manager's own glyphs;
    // none when only the full walk over a copy can answer.
    std::optional<float> measuredBaselineStartingLineAtY(float y, float w, float h, qsizetype cut);
    struct MeasuredLine {
        qsizetype start;
        qsizetype limit;
        float width;
        kit::LayoutManager::LineMeasurement line;
    };
    std::optional<kit::LayoutManager::LineMeasurement> measureLine(kit::LayoutManager* lm, qsizetype g,
                                                                   qsizetype limit, float width);
    int baselineSearches_ = 0;
    static constexpr size_t kMaxMeasuredLines = 4096;
    // Lines measured on the glyphs of one generation of the layout
    // manager's glyphs: every line path's search walks the same first lines.
    std::vector<MeasuredLine> measuredLines_;
    const kit::LayoutManager* measuredBy_ = nullptr;
    quint64 measuredGeneration_ = 0;
    // The first paragraph's end, for the text of one generation.
    const kit::LayoutManager* cutBy_ = nullptr;
    quint64 cutGeneration_ = 0;
    qsizetype cutLength_ = -1;
    qsizetype cut_ = -1;
    qsizetype glyphCount() const;
    QBBezierPathFlattener* linePathAt(float y);
    // The band along a line path between two distances, `below` and `above`
    // points off it; segments the path does not know are skipped with a log.
    kit::BezierPath bandAlong(QBBezierPathFlattener* line, float from, float to, float below, float above,
                              bool logMissing);
    // One glyph's box as it is drawn: straight, from `below` to `above`
    // points off the path, centred on it at the middle of the advance.
    kit::BezierPath glyphBoxAlong(QBBezierPathFlattener* line, float from, float width, float below, float above);

    std::unique_ptr<QBBezierPathFlattener> path_;
    kit::Rect cacheRect_;
    qsizetype drawInsertionPointOnDrag_ = -1;
    qsizetype lastDrawInsertionPointOnDrag_ = -1;
    bool hasScrollingRange_ = false;
    kit::Range scrollingRange_;
    bool trackingInside_ = false;
    double insertionPointLastDrawnTime_ = 0;
    float lastCursorAngle_ = 0;
};
