// The text box: a text item whose lines run horizontally inside its box,
// clipped by default to the label outline with its centre hole. Boxes link
// into chains through which one text flows, all boxes sharing the root box's
// text and one layout manager. A chain can shrink its preview text until it
// fits (reducePointSizeToFit) and a box can take the mirrored alignment of
// its chain (applyOpposingTextAlignment); a box can draw its part of the
// text in a colour of its own.
//
// Chain walks stop at a box already visited: files can hold cycles,
// self-links, or two boxes linking to one.
#pragma once

#include "kit/graphics/Color.h"
#include "model/QBHoleSize.h"
#include "model/QBUUID.h"
#include "text/QBTextItem.h"

#include <optional>

class QBPathTextView;

class QBTextRectItem : public QBTextItem {
public:
    static constexpr char kClassName[] = "QBTextRectItem";
    // Localized text of a box that leaves a chain.
    static constexpr char kPlaceholderTextKey[] = "QBTextItemText";
    // Fitting: at most this many evaluations (and reductions).
    static constexpr int kMaxFitIterations = 10;
    // Link control: square side, probe line spacing and count.
    static constexpr float kControlSize = 10.0f;
    static constexpr float kProbeSpacing = 5.0f;
    static constexpr int kMaxProbeLines = 21;

    // XML attribute names.
    static const QString kIdAttribute;                  // "id"
    static const QString kLinkAttribute;                // "link"
    static const QString kConstrainToEdgeAttribute;     // "constrainToEdge"
    static const QString kShrinkToFitAttribute;         // "shrinkToFit"
    static const QString kOpposeTextAlignmentAttribute; // "opposeTextAlignment"
    static const QString kTextColorOverrideAttribute;   // "textColorOverride"

    // A new box with a fresh identifier, constrained to the edge.
    QBTextRectItem();
    ~QBTextRectItem() override;

    QString className() const override { return QString::fromLatin1(kClassName); }
    bool isTextBox() const override { return true; }

    // ---- options
    bool constrainToEdge() const { return constrainToEdge_; }
    void setConstrainToEdge(bool on);
    bool shrinkToFit() const override { return shrinkToFit_; }
    void setShrinkToFit(bool on) override;
    bool opposeTextAlignment() const override { return opposeTextAlignment_; }
    void setOpposeTextAlignment(bool on) override;
    bool overrideTextColor() const { return overrideTextColor_; }
    void setOverrideTextColor(bool on);
    const kit::Color& textColorOverride() const { return textColorOverride_; }
    void setTextColorOverride(const kit::Color& color);

    // Colours the chain's text (through its root), or only this box's part
    // when it overrides the colour.
    void setColor(const kit::Color& color) override;

    // ---- identity and links
    std::optional<QBUUID> uuid() const override { return uuid_; }
    void setUUID(const std::optional<QBUUID>& uuid) { uuid_ = uuid; }
    const std::optional<QBUUID>& link() const { return link_; }
    void setLink(const std::optional<QBUUID>& link) { link_ = link; }
    void replaceUUID(const QBUUID& oldId, const QBUUID& newId, const QBGraphicsItemList& items) override;
    // Links this box to `next` (none unlinks). A box linked before leaves
    // the chain with the placeholder text.
    void linkTo(const QBGraphicsItemPtr& next, QBDesignElement* element) override;
    QBGraphicsItemPtr rootAmongObjects(const QBObjectList& boxes) const override;
    QBObjectList linkedItemsAmongObjects(const QBObjectList& boxes) const override;
    // Whether this candidate may not become the next box of `source`: it
    // reaches `source` by its links, or some box already links to it.
    bool islinkedIntoControlItem(const QBGraphicsItemPtr& source, const QBObjectList& boxes) const;
    // The document whose current element holds this box, and the root of
    // this box's chain there.
    QBDesignDocument* computeDocument() const;
    std::shared_ptr<QBTextRectItem> computeRoot() const;

    // ---- text area and drawing
    // The box outline, intersected with the label outline when constrained;
    // cached per geometry and hole size.
    kit::BezierPath intersectingPath(QBDesignElement* element);
    bool requiresDisplayComputation() const override { return !intersectingPath_.has_value(); }
    void needsRedisplayComputation() override;
    void resized() override;
    std::unique_ptr<QBEditTextView> createTextViewWithContainer(std::shared_ptr<QBTextContainer> container) override;
    QBPathTextView* pathTextView() const;
    std::optional<kit::BezierPath> selectionOutlinePath(QBDesignElement* element) const override;
    void prepareForDrawing(kit::View* view, QBDesignElement* element, QBDesignDocument* document) override;
    using QBTextItem::drawIn;
    void drawIn(kit::View* view, QBDesignElement* element, bool layoutOnly) override;

    // ---- link control
    const kit::Rect& textControlRect() const { return textControlRect_; }
    bool controlHighlighted() const { return controlHighlighted_; }
    void addIfControlSelected(QBCollector& collector) override;
    bool highlightControl(bool flag, kit::Point point) override;
    void drawSelectionOutline(QBDesignElement* element, const kit::Color& color, bool selected) override;
    void resetCursorRects(kit::View& view, float zoom) override;

    // ---- fitting
    void reducePointSizeToFit(kit::View* view, QBDesignElement* element) override;
    void applyOpposingTextAlignment(kit::View* view, QBDesignElement* element, int alignment) override;
    // Passes the last fit laid the chain out (for tests and the benchmark).
    int lastFitPasses() const { return lastFitPasses_; }
    // The factors the last fit scaled the text by, in order.
    const std::vector<float>& lastFitFactors() const { return lastFitFactors_; }
    // The reduction factors of the two tables (p: the share not shown).
    static float factorForLines(float p);
    static float factorForCharacters(float p);

    // ---- scripting
    bool constrainToEdgeFromScript() const { return constrainToEdge_; }
    void setConstrainToEdgeFromScript(bool on);
    bool shrinkToFitFromScript() const { return shrinkToFit_; }
    void setShrinkToFitFromScript(bool on);
    bool opposeTextAlignmentFromScript() const { return opposeTextAlignment_; }
    void setOpposeTextAlignmentFromScript(bool on);
    bool overrideTextColorFromScript() const { return overrideTextColor_; }
    void setOverrideTextColorFromScript(bool on);
    QStringList textColorOverrideFromScript() const;
    void setTextColorOverrideFromScript(const QStringList& components);

    // ---- XML
    void setAttributes(const Attributes& attributes) override;
    std::optional<QString> argumentStringRepresentation(QBPackageFiles& context) override;

    QBGraphicsItemPtr copy() const override;

protected:
    QBGraphicsItemPtr makeInstance() const override;
    // A box's arguments go through argumentStringRepresentation, as every
    // item's do, not the text item's straight path.
    bool appendArgumentBytes(QByteArray& out, QBPackageFiles& context) override;

private:
    std::shared_ptr<QBTextRectItem> selfBox() const;
    // The chain's boxes of `element`, or none without an element.
    static QBObjectList boxesOf(const QBDesignElement* element);

    std::optional<kit::BezierPath> intersectingPath_;
    QBHoleSize holeSize_ = NOHOLE;
    kit::Rect textControlRect_;
    bool controlHighlighted_ = false;
    std::optional<QBUUID> uuid_;
    std::optional<QBUUID> link_;
    bool constrainToEdge_ = true;
    bool shrinkToFit_ = false;
    bool opposeTextAlignment_ = false;
    bool overrideTextColor_ = false;
    kit::Color textColorOverride_ = kit::Color::blackColor();
    int lastFitPasses_ = 0;
    std::vector<float> lastFitFactors_;
};

using QBTextRectItemPtr = std::shared_ptr<QBTextRectItem>;
