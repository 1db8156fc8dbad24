// A region that text is laid into: its size, the padding at both ends of each
// line, and the line rectangles it grants.
//
// Coordinates are the container's own: origin at the top-left corner, y
// growing downward, as the layout manager sees them. A layout manager asks
// lineFragmentRectForProposedRect for every line of a container whose
// isSimpleRectangularTextContainer answers false; subclasses shape the text
// by answering with other widths (a line along a circle, a run inside a shape).
#pragma once

#include "kit/graphics/Geometry.h"

#include <limits>
#include <memory>

namespace kit {

class LayoutManager;
class TextView;

// Which way characters advance within a line, and which way lines follow one
// another; only left-to-right lines moving down are laid out.
enum class LineSweepDirection { Left, Right, Down, Up };
enum class LineMovementDirection { DoesntMove, MovesLeft, MovesRight, MovesDown, MovesUp };

// Containers are held by shared_ptr: the layout manager keeps the ones it
// fills, and a text view keeps its own.
class TextContainer : public std::enable_shared_from_this<TextContainer> {
public:
    // A container is practically unbounded unless given a size.
    static constexpr float LargeDimension = 10000000.0f;

    explicit TextContainer(Size size = Size(LargeDimension, LargeDimension));
    virtual ~TextContainer();

    TextContainer(const TextContainer&) = delete;
    TextContainer& operator=(const TextContainer&) = delete;

    Size containerSize() const { return size_; }
    // A new size tells the layout manager that the geometry changed.
    void setContainerSize(Size size);

    // Space left free at each end of every line (5 points by default).
    float lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(float padding);

    // Whether the container follows its text view's width or height. Kept
    // for the view, which resizes the container; the container itself does
    // nothing with them.
    bool widthTracksTextView() const { return widthTracks_; }
    void setWidthTracksTextView(bool on) { widthTracks_ = on; }
    bool heightTracksTextView() const { return heightTracks_; }
    void setHeightTracksTextView(bool on) { heightTracks_ = on; }

    // The view showing this container; not owned.
    TextView* textView() const { return textView_; }
    void setTextView(TextView* view) { textView_ = view; }

    // The layout manager this container belongs to; set by the layout
    // manager when it adds or removes the container. Not owned.
    LayoutManager* layoutManager() const { return layoutManager_; }
    void setLayoutManager(LayoutManager* manager) { layoutManager_ = manager; }
    // Moves every container of this container's layout manager (this one
    // included, in their order) to `manager`; a container that belongs to no
    // manager joins it. When `manager` lays out no text yet, it takes over the
    // old manager's text storage.
    void replaceLayoutManager(LayoutManager* manager);

    // True here: every line is the proposed rectangle clipped to the
    // container. Answer false to be asked for every line.
    virtual bool isSimpleRectangularTextContainer() const;

    // The rectangle a line may use: the proposal clipped to the container,
    // or the zero rectangle when nothing of it lies inside. `remaining`, when
    // given, receives the part of the proposal beyond the answer on the same
    // line; the layout manager lays out one rectangle per line and does not
    // use it.
    virtual Rect lineFragmentRectForProposedRect(Rect proposed, LineSweepDirection sweep,
                                                 LineMovementDirection movement, Rect* remaining);

    // Whether a point lies inside the container's rectangle.
    virtual bool containsPoint(Point p) const;

private:
    Size size_;
    float padding_ = 5.0f;
    bool widthTracks_ = false;
    bool heightTracks_ = false;
    TextView* textView_ = nullptr;
    LayoutManager* layoutManager_ = nullptr;
};

} // namespace kit
