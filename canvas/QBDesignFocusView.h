// The design canvas of the Edit function (view tag 104): shows the current
// element of one design at a zoom and edits its items. This file holds the
// view itself: binding a design, geometry and zoom, drawing, the settings and
// notifications it follows, and the undo glue every command shares. Its
// bounds are label coordinates (points, y up, origin at the label's
// bottom-left corner); its frame is in screen points.
#pragma once

#include "model/services/QBDesignFocusViewInterface.h"
#include "kit/foundation/Document.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/Font.h"

#include "kit/ui/Event.h"

#include <QImage>
#include <QPainter>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QBEditFunctionViewInterface;
class QBImageFilterInterface;
class WFTracks;

namespace kit {
class FontConversionSender;
struct Notification;
class Window;
} // namespace kit

class QBTextItem;
class QBDesignFocusView : public kit::View, public QBDesignFocusViewInterface, public kit::PasteboardOwner {
public:
    static constexpr int kTag = kQBDesignCanvasTag;
    // The label size used without a design.
    static constexpr float kNoDocumentLabelSize = 400.0f;
    // Surround around the label on every side, label points.
    static constexpr float kSurround = 8.0f;
    // Grid spacing when the setting is absent or unusable.
    static constexpr float kDefaultGridSpacing = 18.0f;
    // Longest side of the live-resize cache, device pixels.
    static constexpr int kMaxCachePixels = 4096;

    explicit QBDesignFocusView(kit::Rect frame = kit::Rect{});
    ~QBDesignFocusView() override;

    int tag() const override { return kTag; }

    // ---- class values
    static kit::Color selectedOutlineColor();
    // Rotates by `degrees` about `point`.
    static kit::AffineTransform rotateTransformWithAngleDegrees(float degrees, kit::Point point);
    // "gridlineEvery" when present, positive and finite; else 18.
    static float gridSpacingSetting();

    // ---- the editor calls of the document host
    std::shared_ptr<QBDesignDocument> document() const override { return document_; }
    void setDocument(const std::shared_ptr<QBDesignDocument>& document) override;
    void refreshDocHasChanged();
    void zoomToFit();
    void setFirstResponderHere();
    void removeInternalFocusAndSelection();
    void needsTrackRefreshAtStart() { trackStateNeedsRefreshing_ = true; }
    kit::UndoManager* undoManager() override;
    void releaseFocus();
    void parentDidMoveToSuperView(kit::View* superview);
    // Undoable replacement of the design's track list.
    void setTracks(const std::shared_ptr<WFTracks>& tracks);
    void setTracksNotification(const kit::Notification& notification);
    // The Edit container puts the canvas aside while the label grid shows
    // and removes its undo steps itself when it leaves the window; the
    // canvas then keeps them when it leaves the window alone.
    void setUndoKeptByContainer(bool kept) { undoKeptByContainer_ = kept; }

    // ---- geometry and display
    float zoomFactor() const { return zoomFactor_; }
    // Values that are not finite or not positive change nothing.
    void setZoom(float zoomFactor);
    // Sets the zoom as the Edit panel's slider does, the slider following.
    void showZoom(float zoomFactor);
    void centerInView();
    kit::Point specCenter() const;
    kit::Size labelSize() const;
    kit::AffineTransform currentTransform() const { return currentTransform_; }
    std::optional<kit::AffineTransform> iTransform() const { return iTransform_; }
    void setITransform(const std::optional<kit::AffineTransform>& inverse) { iTransform_ = inverse; }
    // A point from another view (none: the window), mapped through the
    // inverse display transform when the source is the window.
    kit::Point convertPointFromView(kit::Point point, const kit::View* view) const;
    bool foregroundVisible() const { return foregroundVisible_; }
    bool backgroundVisible() const { return backgroundVisible_; }
    void setForegroundVisible(bool visible);
    void setBackgroundVisible(bool visible);
    int layer() const { return layer_; }
    void setLayer(int layer);
    bool viewGrid() const { return viewGrid_; }
    void toggleShowGrid();
    float lastGridValue() const { return lastGridValue_; }
    void refreshIfDisplaysItem(const QBGraphicsItem* item) override;
    void bleedDidChange();
    void userDefaultsChanged();
    std::optional<kit::Color> color() const { return color_; }
    // The caret angle of the item edited in place; the view stays unrotated.
    void notifyCursorAngle(float angleDegrees) override;
    void setAngleDegreesRotation(float degrees) {}
    float displayAngleDegreesRotation() const { return displayAngleDegreesRotation_; }
    float destinationAngleDegreesRotation() const { return destinationAngleDegreesRotation_; }

    // ---- selection
    const QBObjectList& selection() const { return selection_; }
    bool hasSelection() const { return !selection_.empty(); }
    // Replaces the selection; with a design bound the Edit panel follows.
    void select(const QBObjectList& items);
    void changedSelection();
    int paletteItem() const { return paletteItem_; }
    bool paletteItemSelects() const { return paletteItem_ < 3; }
    bool paletteItemIsTool() const { return paletteItem_ > 2; }
    // The items the rubber band would select.
    QBObjectList itemsSelectedBySelectionRect() const;
    bool isResponder() const { return isResponder_; }
    QBGraphicsItemPtr itemWithFirstResponder() const;

    // ---- selection, tools and keys
    bool hasSingleCroppableImageSelected() const;
    bool hasSingleTextItemSelected() const;
    QBGraphicsItemPtr firstTextBox() const;
    bool selectionContainsPoint(kit::Point point) const;
    // The press on the selection; whether a drag of the selection may follow.
    bool selectItemAt(kit::Point point, bool toggle);
    // The frontmost unlocked item of the active layer under the point.
    QBGraphicsItemPtr frontmostItemAt(kit::Point point) const;
    kit::Point centerPointOfSelection() const;
    // The nearest point of the grid lattice through the label centre.
    kit::Point gridSnap(kit::Point point) const;
    void addItem(const QBGraphicsItemPtr& item);
    void addItems(const QBObjectList& items);
    void deleteItems(const QBObjectList& items);
    struct ItemSetRecord {
        QBObjectList items;
        QBObjectList install;
        QBObjectList restore;
    };
    void addRemoveItems(const ItemSetRecord& record);
    void assignTextViews(const QBGraphicsItemPtr& item, const kit::Event* event);
    void setPaletteItem(int tool);
    bool paletteItemRotatesAboutCenter() const { return paletteItem_ == 1; }
    bool paletteItemRotates() const { return paletteItem_ == 2; }
    bool paletteItemIsLine() const { return paletteItem_ == 6; }
    QBGraphicsItemPtr createFromPaletteItemInRect(kit::Rect rect, kit::Point origin, kit::Point corner) const;
    bool snapToGrid() const { return snapToGrid_; }
    void toggleSnapToGrid();
    void keyDown(const kit::Event& event) override;
    void genericMoveXBy(float dx, float dy, const QString& menuKey);
    static float keyboardIncrementSetting();
    static float constrainAngleSetting();
    // Read-outs of the selection for the panel push.
    std::optional<kit::Color> selectedColor() const;
    int blendedSelectedFill() const;
    float blendedSelectedStrokeWidth() const;
    void _setColor(const kit::Color& color) { color_ = color; }
    void _setFilled() { fillItem_ = true; }
    void _setNoFillStrokeWidth(float width)
    {
        fillItem_ = false;
        strokeWidthItem_ = width;
    }

    // ---- attribute commands (colour, fill and width, text options, masks,
    // text attributes, the hole); each change is one undoable step.
    enum class Attribute {
        Color,
        StrokeWidth,
        Fill,
        Mask,
        ConstrainText,
        ShrinkToFit,
        OpposeTextAlignment,
        OverrideTextColor,
        TrackingInside
    };
    struct AttributeValue {
        kit::Color color;
        float number = 0;
        bool flag = false;
        std::shared_ptr<QBImageFilterInterface> filter;
    };
    // The selection's items and one value for each of them that answers the
    // attribute, in selection order.
    struct ValueRecord {
        QBObjectList items;
        std::vector<AttributeValue> values;
    };
    // What each selected item that answers the attribute holds; others are
    // passed over, so a record's values always meet the items they came from.
    std::vector<AttributeValue> attributesOfSelection(Attribute attribute) const;
    static bool itemAnswers(const QBGraphicsItem& item, Attribute attribute);
    void setAttributesOfSelection(Attribute attribute, const ValueRecord& record);
    void setColor(const kit::Color& color);
    void setColorViaDrop(const kit::Color& color);
    void setColorOfSelection(const kit::Color& color);
    void setColorOfDesignElement(const std::optional<kit::Color>& color);
    void setFilled();
    void setNoFillStrokeWidth(float width);
    void setConstrainText(bool on);
    void setShrinkToFit(bool on);
    void setOpposeTextAlignment(bool on);
    void setOverrideTextColor(bool on);
    void setMask(const std::shared_ptr<QBImageFilterInterface>& filter);
    // The first filter among the selected pictures, or none.
    std::shared_ptr<QBImageFilterInterface> firstImageFilter() const;
    // Not undoable; an equal hole changes nothing.
    void setHoleSize(QBHoleSize holeSize);
    void doCrop();
    // Read-outs of the selected text items.
    int selectionAlignment() const;
    bool isSelectionUnderlined() const;
    bool isSelectionOutlined() const;
    // 1 all inside, 0 none, -1 mixed, -999 no circular text selected.
    int trackingInsideCurveOfSelection() const;
    // Text commands: alignment 0 left, 1 right, 2 centre, 3 justified;
    // underline and outline take the menu item's present state.
    void alignText(int alignment);
    void underline(int senderState, const QString& actionName);
    void outline(int senderState, const QString& actionName);
    void trackInsideCurve(int senderState, const QString& actionName);
    struct TextStorageRecord {
        QBObjectList items;
        std::vector<kit::AttributedString> storages;
    };
    void setTextTextStorage(const TextStorageRecord& record);
    // Applies `change` to every selected text item as one undoable step
    // (the caller names it); false when nothing is selected.
    bool changeSelectedTexts(const std::function<void(QBTextItem&)>& change);
    struct ConversionRecord {
        QBObjectList items;
        std::vector<kit::AttributedString> install;
        std::vector<kit::AttributedString> restore;
    };
    void convertToText();
    void setTextConversionOfSelection(const ConversionRecord& record);
    // A track format for the last selected text item.
    void setTagsOfSelectedText(const kit::AttributedString& text);
    void setTagsOfItem(const QBGraphicsItemPtr& item, const kit::AttributedString& text);
    // Fonts of the selected text items, each once, in selection order.
    std::vector<kit::Font> fontsOfSelection() const;
    // The font panel shows the selection's first font (several: multiple)
    // and is enabled exactly when text items are selected.
    void setFontManagerFont();
    // From the font manager and panel while no text is edited in place:
    // each selected text item converts its runs, as one undoable step.
    void changeFont(const kit::FontConversionSender& sender);
    void changeAttributes(const kit::FontConversionSender& sender);
    // Through the font manager, which sends changeFont back.
    void increaseFontSize();
    void decreaseFontSize();

    // ---- clipboard and drops
    // The private type of copied items: its presence on the general
    // pasteboard means the copy buffer is what was copied last.
    static const QString& itemPboardType();
    // Copies of the last copied or cut items, in stacking order; shared by
    // every canvas of the process.
    static QBObjectList& copyBuffer();
    // The types a drop may carry, in the order they are registered.
    static QStringList dragPasteboardTypes();
    void copy();
    void cut();
    void paste();
    void duplicate();
    void declareSelectedTypesForPasteboard();
    void provideDataForType(kit::Pasteboard& pb, const QString& type) override;
    std::optional<QByteArray> pasteboardDataForType(const QString& type) const;
    // False only without a design.
    bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pb);
    void addDataFromFiles(const QStringList& paths);
    void addItemImage(std::shared_ptr<kit::ImageRep> rep);
    kit::DragOperation draggingEntered(const kit::DraggingInfo& info) override;
    bool performDragOperation(const kit::DraggingInfo& info) override;
    // Dropped files larger than this are not read.
    static constexpr qint64 kMaxDroppedFileBytes = qint64(256) * 1024 * 1024;
    // PICT pictures larger than this are turned into bitmaps on insertion.
    static constexpr qsizetype kMaxKeptPICTBytes = 50000;

    // ---- arrange, lock, transform, align, distribute
    QBObjectList documentOrder(const QBObjectList& items) const;
    QBObjectList reverseDocumentOrder(const QBObjectList& items) const;
    enum class Arranger { ToFront, Forward, Backward, ToBack };
    void arrange(const QBObjectList& items, Arranger arranger);
    void moveItems(const QBObjectList& items, const QString& menuKey, Arranger arranger);
    struct ArrangementRecord {
        QBObjectList items;
        QBObjectList list;
    };
    void restoreArrangement(const ArrangementRecord& record);
    void moveToFront();
    void moveForward();
    void moveBackward();
    void moveToBack();
    void toggleLockItems(const QBObjectList& items);
    void lockSelection();
    void unlockAll();
    void deleteSelection();
    void clearAll();
    void selectAll();
    void transformSelection(const kit::AffineTransform& transform);
    // Applies the inverse to the items and registers the inverse of that.
    void transformObjectsWith(const kit::AffineTransform& transform, const QBObjectList& items);
    using Positions = std::vector<std::vector<kit::Point>>;
    Positions positionsOfSelection() const;
    void setPositionsOfSelection(const Positions& positions);
    struct RepositionRecord {
        QBObjectList items;
        Positions install;
        Positions restore;
    };
    void repositionObjectsWith(const RepositionRecord& record);
    kit::Rect regionBoundsForSelection() const;
    static kit::Rect alignmentBounds(const QBGraphicsItem& item);
    void alignLeft();
    void alignRight();
    void alignTop();
    void alignBottom();
    void alignHorizontal();
    void alignVertical();
    void distributeHorizontal();
    void distributeVertical();
    void equalCircle();
    void distributeCircle();
    // Whether the current event holds Option (read by distributeCircle).
    bool optionHeldInCurrentEvent() const;
    bool validateMenuItem(kit::ValidatedItem& item) override;

    // ---- gestures
    void mouseDragged(const kit::Event& event) override;
    void mouseUp(const kit::Event& event) override;
    void mouseMoved(const kit::Event& event) override;
    void flagsChanged(const kit::Event& event) override;
    void checkDraggingItem(kit::Point point, const kit::Event& event);
    void checkScale(kit::Point point, const kit::Event& event);
    void checkRotate(kit::Point point, const kit::Event& event);
    // The Shift constraints.
    static kit::Point constrainSquare(kit::Point p, kit::Point d);
    static kit::Point constrainLine(kit::Point p, kit::Point d);
    static kit::Point constrainMove(kit::Point p, kit::Point d);
    // The Shift rule for scale factors.
    static void constrainScale(float* sx, float* sy);
    // The Shift rule for angles with step s.
    static float constrainAngle(float angle, float step);
    bool hasSelectionRect() const { return hasSelectionRect_; }
    kit::Rect selectionRect() const { return selectionRect_; }
    bool mouseIsDown() const { return mouseIsDown_; }
    bool isDragging() const { return dragging_; }
    bool isOptionDragging() const { return optionDragging_; }
    bool selectMoreTextMode() const { return selectMoreTextMode_; }
    QBGraphicsItemPtr selectMoreTextItem() const { return selectMoreTextItem_; }
    QBGraphicsItemPtr controlItem() const { return controlItem_; }
    QBGraphicsItemPtr controlPointItem() const { return controlPointItem_; }
    struct LinkRecord {
        QBGraphicsItemPtr box;
        QBGraphicsItemPtr target;
        int flag = 0;
    };
    void undoRedoLink(const LinkRecord& record);

    // The Edit panel's circular text kind (0 to 2); 0 without a panel.
    int circularTextType() const;

    // ---- undo glue
    // The change mark of every undoable command: done, or undone while the
    // window's undo manager undoes.
    void markChanged(int thumbnailMode = kInvalCurrentElementThumb);
    // The typing bracket: text views inside the canvas register their own
    // typing; these only move the design's change count with it.
    void doNSChange();
    void undoNSChange();
    void textChange(const kit::Notification& notification);
    // [image item, picture, control points] as one undoable step.
    struct ImageRepSnapshot {
        QBGraphicsItemPtr item;
        std::shared_ptr<kit::ImageRep> rep;
        std::vector<kit::Point> points;
    };
    void changeImageRepFor(const ImageRepSnapshot& snapshot);
    void changeImageRepForItem(const QBGraphicsItemPtr& imageItem, const std::shared_ptr<kit::ImageRep>& rep,
                               bool scaleToFit) override;
    // Registers `action` on the window's undo manager with the canvas as
    // target; nothing outside a window. The step belongs to the label shown
    // now: run later, it shows that label again first, and it is dropped
    // when that label has left the design.
    void registerUndo(std::function<void()> action);
    // Makes the label current and shows it; false when it is no longer part
    // of the design.
    bool showElementOfStep(const QBDesignElementPtr& element);
    void setActionName(const QString& localizedKey);

    // ---- responder and view overrides
    bool acceptsFirstResponder() override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void mouseDown(const kit::Event& event) override;
    void drawRect(kit::Rect dirtyRect) override;
    void resizeSubviewsWithOldSize(kit::Size oldSize) override;
    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;
    void viewWillMoveToSuperview(kit::View* newSuperview) override;
    void viewDidMoveToSuperview() override;
    void viewWillMoveToWindow(kit::Window* newWindow) override;
    void resetCursorRects() override;

    // The grid lines of the current bounds as one path; none when the lines
    // would fall closer than a device pixel at `pixelsPerPoint`.
    std::optional<kit::BezierPath> gridPath(float spacing, float pixelsPerPoint) const;
    bool hasDisplayCache() const { return !displayCache_.isNull(); }
    const QImage& displayCache() const { return displayCache_; }
    // The Edit panel (view tag 109) of the main window, else of this
    // canvas's window.
    QBEditFunctionViewInterface* editFunctionView() const;
    // "Color" is written from the colour (at termination).
    void applicationWillTerminate();

protected:
    void drawSelection();
    void drawGrid(kit::Rect dirtyRect);
    // Drawing the label, items, outline and wash (steps 5 to 10).
    void drawLabelAndItems(bool fromCache);
    // Draws the bleed's wash (`wash` filled over `area`, clipped to
    // `outside` and `grown`) from an image kept for the screen; answers
    // false, drawing nothing, where it must be filled directly.
    bool drawWashFromImage(const kit::BezierPath& outside, const kit::BezierPath& grown, kit::Rect area,
                           const kit::Color& wash);

    // Gesture state shared with the gesture code.
    std::shared_ptr<QBDesignDocument> document_;
    bool undoKeptByContainer_ = false;
    std::optional<kit::Color> color_;
    QBObjectList selection_;
    QBGraphicsItemPtr controlPointItem_;
    int controlPointIndex_ = -1;
    QBGraphicsItemPtr controlItem_;
    kit::AffineTransform currentTransform_;
    std::optional<kit::AffineTransform> iTransform_;
    std::optional<kit::AffineTransform> editTransform_;
    bool dragging_ = false;
    bool potentiallyDragging_ = false;
    bool doToggle_ = false;
    bool hasSelectionRect_ = false;
    kit::Rect selectionRect_{};
    QBGraphicsItemPtr newCreateItem_;
    bool optionDragging_ = false;
    bool mouseIsDown_ = false;
    bool isResponder_ = false;
    float zoomFactor_ = 1.0f;
    int paletteItem_ = 0;
    bool fillItem_ = true;
    float strokeWidthItem_ = 0.2f;
    bool foregroundVisible_ = true;
    bool backgroundVisible_ = true;
    int layer_ = 1;
    bool needsCursorsUpdating_ = false;
    bool selectMoreTextMode_ = false;
    QBGraphicsItemPtr selectMoreTextItem_;
    bool trackStateNeedsRefreshing_ = true;
    bool viewGrid_ = false;
    bool snapToGrid_ = false;
    float lastGridValue_ = kDefaultGridSpacing;
    float displayAngleDegreesRotation_ = 0;
    float destinationAngleDegreesRotation_ = 0;
    bool skipNextClick_ = false;

    // Gesture state.
    kit::Point downMouse_{};
    kit::Point lastMouse_{};
    kit::Point lastMouseTrans_{};
    kit::Point lastDragLocation_{};
    QBObjectList previouslySelected_;
    std::optional<Positions> pastPositionsOfSelection_;
    kit::Point controlPointOrigin_{};
    kit::Point controlPointCorner_{};
    kit::Point controlPointCenter_{};
    bool lastControlWasDisplayed_ = false;
    bool initializedCreateItem_ = false;
    kit::Point selectionRectOrigin_{};
    bool assigningViews_ = false;
    bool handlingPress_ = false;

private:
    enum class Alignment { Left, Right, Top, Bottom, Horizontal, Vertical };
    void align(Alignment how);
    void distribute(bool horizontal);
    void finishAlignment(const Positions& before);
    static void turnHalfAround(QBGraphicsItem& item);
    void finishNewItem();
    QBObjectList textBoxes() const;
    QBGraphicsItemPtr nextInChain(const QBGraphicsItemPtr& box) const;
    void finishLinkPress(kit::Point point);
    void registerActions();
    void registerAttributeAndClipboardActions();
    void registerFontActions();
    // The menu rows of the font commands; none for others.
    std::optional<bool> validateFontItem(kit::ValidatedItem& item) const;
    // The menu rows of the attribute and clipboard commands; none for others.
    std::optional<bool> validateAttributeOrClipboardItem(kit::ValidatedItem& item);
    void observe();
    void bindCommonSteps();
    kit::Size contentSizeOfScrollView() const;
    QBLabelSpecPtr labelSpec() const;

    QImage displayCache_;
    // The grid as last stroked on screen, and what it was stroked for: the
    // grid's spacing, centre and extent, the device transform and the device
    // area it covers.
    struct GridCache {
        QImage image;
        float spacing = 0;
        kit::Point centre;
        kit::Rect bounds;
        QTransform toDevice;
        QRect area;   // in device-independent pixels of the painter's device
        qreal ratio = 0;
    };
    GridCache gridCache_;
    // The bleed's wash as last drawn on screen, and what it was drawn for.
    struct WashCache {
        QImage image;
        kit::BezierPath outside;
        kit::BezierPath grown;
        kit::Rect fillArea;
        kit::Color colour;
        QTransform toDevice;
        QRect pixels;   // in device-independent pixels of the painter's device
        qreal ratio = 0;
        QPainter::RenderHints hints;
    };
    WashCache washCache_;
    // Disconnects the termination hook when the canvas goes.
    std::unique_ptr<QObject> guard_;
};
