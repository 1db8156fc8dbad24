// A horizontal text ruler over a scroll view: the paragraph style at the
// client text view's selection with its first-line indent, head indent,
// tail indent and tab stops along the rule, and an accessory strip with the
// four alignments and the line spacing. Markers are dragged; a click on the
// rule adds a left tab stop; a tab stop dragged off the ruler goes. Every
// edit is a user paragraph change of the client (with its undo), and the
// ruler follows the client's selection and text.
#pragma once

#include "kit/textsystem/ParagraphStyle.h"
#include "kit/ui/View.h"

#include <functional>
#include <optional>

namespace kit {

class ScrollView;
class TextView;
struct Notification;

class RulerView : public View {
public:
    // Heights of the rule (markers and ticks) and of the accessory above it.
    static constexpr float kRuleHeight = 22.0f;
    static constexpr float kAccessoryHeight = 20.0f;
    // A tab stop dragged this far off the rule is removed.
    static constexpr float kDragOffDistance = 12.0f;
    // Step of the line-spacing buttons, in points.
    static constexpr float kLineSpacingStep = 1.0f;

    explicit RulerView(ScrollView* scrollView = nullptr);
    ~RulerView() override;

    ScrollView* scrollView() const { return scrollView_; }
    void setScrollView(ScrollView* scrollView) { scrollView_ = scrollView; }
    float ruleThickness() const { return kRuleHeight + kAccessoryHeight; }

    // The text view whose paragraph style the ruler shows (not owned).
    TextView* clientView() const { return client_; }
    void setClientView(TextView* client);
    // Reads the client's style at its selection again.
    void refresh();
    const ParagraphStyle& shownStyle() const { return style_; }

    // The ruler's x for a location of the client's text container, and back.
    float xForLocation(float location) const;
    float locationForX(float x) const;

    // Edits, each one user paragraph change of the client.
    void setFirstLineHeadIndent(float location);
    void setHeadIndent(float location);
    void setTailIndent(float location);
    void addTabStop(float location);
    void moveTabStop(int index, float location);
    void removeTabStop(int index);
    void setAlignment(TextAlignment alignment);
    void setLineSpacing(float spacing);

    // The accessory's buttons, in view space: the four alignments (left,
    // right, centre, justified order), then spacing down and up.
    Rect alignmentButtonRect(int alignment) const;
    Rect spacingButtonRect(bool up) const;

    bool isFlipped() const override { return true; }
    void drawRect(Rect dirtyRect) override;
    void mouseDown(const Event& e) override;

private:
    enum class Marker { None, FirstLine, Head, Tail, Tab };
    void change(const std::function<void(ParagraphStyle&)>& fn);
    void observe(bool on);
    Marker markerAt(Point p, int* tabIndex) const;
    float tailX() const;
    float containerWidth() const;

    ScrollView* scrollView_ = nullptr;
    TextView* client_ = nullptr;
    ParagraphStyle style_;
    int selectionToken_ = 0;
    int textToken_ = 0;
    bool changing_ = false;
};

} // namespace kit
