// The text container of a text item's view: each line is as wide as the line
// path that the view builds for the line's y and height, so the layout
// follows circles and shapes.
//
// A line's path depends on the line's height, and the height on what fits on
// the path; that feedback can make the layout propose the same line over and
// over with two alternating heights. A six-entry history of the rectangles
// handed out spots that and settles on the narrower width.
#pragma once

#include "kit/textsystem/TextContainer.h"
#include "kit/graphics/Geometry.h"

#include <QString>
#include <array>

class QBTextLineSource;

class QBTextContainer : public kit::TextContainer {
public:
    // A line for which no line path has room: wide enough that the rest of
    // the text is laid out, invisibly, on few lines.
    static constexpr float kNoRoomLineWidth = 911.0f;
    // Height of a line when the view has no lines yet.
    static constexpr float kDefaultStoredLineHeight = 20.0f;

    struct HistoryEntry {
        float yy = 0;
        float hh = 0;
        float ww = 0;
    };
    static constexpr int kHistorySize = 6;

    explicit QBTextContainer(kit::Size size = kit::Size(1000, 1000));
    ~QBTextContainer() override;

    // The view whose line paths give the widths (not owned); none makes this a
    // plain rectangular container.
    QBTextLineSource* lineSource() const { return lineSource_; }
    void setLineSource(QBTextLineSource* source) { lineSource_ = source; }

    // False, so that the layout manager asks for every line.
    bool isSimpleRectangularTextContainer() const override;
    kit::Rect lineFragmentRectForProposedRect(kit::Rect proposed, kit::LineSweepDirection sweep,
                                              kit::LineMovementDirection movement,
                                              kit::Rect* remaining) override;

    // The characters (0, findEnd()): the text laid out within the format height.
    kit::Range drawnRange();
    // The glyph at which the visible text ends. Leaves the history as it was.
    qsizetype findEnd();

    // Bracket a measuring pass so that it leaves the history as it was; only
    // the outermost save holds a copy, inner ones only count.
    void saveHistory();
    void restoreHistory();
    // The history shows the same line proposed six times, alternating between
    // at most two heights.
    bool repeatingHistory(int i) const;

    bool doEnd() const { return doEnd_; }
    void doEnd(bool on) { doEnd_ = on; }

    int guardDepth() const { return guard_; }
    int historyIndex() const { return historyIndex_; }
    const std::array<HistoryEntry, kHistorySize>& history() const { return history_; }

    // The six history entries, one line each: "%.f %f %f\n".
    QString description() const;

private:
    // The answer for nested requests and when nothing path-aware applies.
    kit::Rect plainAnswer(kit::Rect proposed, kit::LineSweepDirection sweep,
                          kit::LineMovementDirection movement, kit::Rect* remaining);
    bool hasTextStorage() const;

    QBTextLineSource* lineSource_ = nullptr;
    int guard_ = 0;
    std::array<HistoryEntry, kHistorySize> history_;
    int historyIndex_ = 0;
    bool doEnd_ = true;
    std::array<HistoryEntry, kHistorySize> pushHistory_;
    int pushHistoryIndex_ = 0;
    int historyStackIndex_ = 0;
};
