// The base of every item on a design element: rectangles, ovals, lines,
// pictures and the text items. It keeps the item's geometry as a short list
// of control points, its lock flag and its layer, and gives the canvas, the
// drawing of a design, the data.xml writer and reader and scripting what they
// need from any item. The base draws nothing; subclasses override the hooks.
//
// Coordinates are points in the element's space, y growing upwards.
//
// Control points:
//  - Rectangle-like items keep four points made from an unrotated rectangle
//    with origin corner O and opposite corner C as p0 = O, p1 = (O.x, C.y),
//    p2 = C, p3 = (C.x, O.y), then turned about p0. The width axis runs from
//    p0 to p3, the height axis from p0 to p1, so the order carries rotation
//    and mirroring: measured in the item's own frame the width is never
//    negative, and a mirrored item has a negative height.
//  - A line keeps two points, start and end.
//  - An item asked for points before any were set uses default points (four
//    zero points; two for a line).
//
// Rotation is the counter-clockwise angle in degrees of the width axis, in
// (0, 360]: an unrotated item answers 360, never 0.
//
// Every change of the points is followed by resized(), which items caching
// geometry (the text items) override.
#pragma once

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "common/QBXMLAttributes.h"
#include "model/QBUUID.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kit {
class Cursor;
class Event;
class ImageRep;
class View;
} // namespace kit

class QBCollector;
class QBDesignDocument;
class QBDesignElement;
class QBGraphicsItem;

using QBGraphicsItemPtr = std::shared_ptr<QBGraphicsItem>;
using QBGraphicsItemList = std::vector<QBGraphicsItemPtr>;

// What the data.xml reader and writer hand to the items: the package's files
// by file name, the picture side table kept under "FileInfoKey" (never
// written to disk), and, while writing, the element being written.
struct QBPackageFiles {
    // The package's files by name (pictures, track side files).
    QMap<QString, QByteArray> files;

    // The side table. While reading: file name to picture, so that items
    // naming the same file share one picture. While writing: picture to the
    // file name already written for it, so that a picture shown by several
    // items is stored once.
    struct FileInfo {
        std::map<QString, std::shared_ptr<kit::ImageRep>> picturesByFileName;
        std::map<QString, QString> fileNamesByPicture; // picture identity (decimal) -> file name
    } fileInfo;

    // The element being written ("@designElement"); none while reading.
    QBDesignElement* designElement = nullptr;
};

class QBGraphicsItem : public std::enable_shared_from_this<QBGraphicsItem> {
public:
    // An element's attributes: attribute name to value.
    // An element's attributes: attribute name to value, kept packed as the
    // XML reader has them.
    using Attributes = QBXMLAttributes;

    static constexpr char kClassName[] = "QBGraphicsItem";
    // The key of the picture side table in the package dictionary.
    static constexpr char kFileInfoKey[] = "FileInfoKey";
    static QString fileInfoKey() { return QString::fromLatin1(kFileInfoKey); }

    // No points, unlocked, layer 0.
    QBGraphicsItem();
    virtual ~QBGraphicsItem();
    QBGraphicsItem(const QBGraphicsItem&) = delete;
    QBGraphicsItem& operator=(const QBGraphicsItem&) = delete;

    // The class name, which is also the item's XML element name and its key
    // in QBItemRegistry.
    virtual QString className() const { return QString::fromLatin1(kClassName); }

    // ---- reading an item
    // The reader's entry: the element's attributes, its character data and
    // the package files. The base applies setAttributes(); subclasses that
    // read content or pictures override it. False when the item cannot be
    // made (the reader then skips it).
    virtual bool initWithDictionary(const Attributes& attributes, const QByteArray& content,
                                    QBPackageFiles& files);
    // Reads x, y, w, h and rotation, then the default attributes.
    virtual void setAttributes(const Attributes& attributes);
    // Reads "locked" ("TRUE" in any case) and "layer" (when present and not
    // empty; otherwise the layer stays).
    void setDefaultAttributes(const Attributes& attributes);

    // ---- control points
    // Sets the default points and answers them.
    virtual const std::vector<kit::Point>& makeDefaultControlPoints();
    // The points; the default points are set first when there are none.
    const std::vector<kit::Point>& controlPoints();
    // The number of points set: 0 before the first assignment.
    int nControlPoints() const { return int(points_.size()); }
    // Copies `count` points (none when `points` is null or count <= 0), then
    // resized().
    void setControlPoints(const kit::Point* points, int count);
    void setControlPoints(const std::vector<kit::Point>& points);
    // The points as geometry sees them: those set, else the default points.
    // Never changes the item.
    std::vector<kit::Point> points() const;

    // ---- identity (text boxes only)
    virtual std::optional<QBUUID> uuid() const { return std::nullopt; }
    virtual void replaceUUID(const QBUUID& oldId, const QBUUID& newId, const QBGraphicsItemList& items) {}
    // After a paste: every identifier of `items` that already exists in the
    // element is replaced by a fresh one throughout the list.
    static void renumberUUIDConflictsIn(const QBGraphicsItemList& items, const QBDesignElement& element);

    // Sent after every change of the points.
    virtual void resized() {}

    // ---- geometry
    // Rebuilds the corners from the axis-aligned bounds, unrotated.
    void normalizeRectangle();
    // (i + n/2) mod n: the opposite point, fixed while handle i is dragged.
    int indexOriginForControlPoint(int index) const;
    kit::Point originForControlPoint(int index) const;
    // Applies the transform to every point set, then resized().
    void transform(const kit::AffineTransform& t);
    // Scales the item along its own axes: every point goes through
    // `translation`, the item's rotation undone, `scale`, the rotation redone
    // and the inverse of `translation`. `translation` brings the fixed point
    // of the resize to the origin.
    void scaleAroundTranslation(const kit::AffineTransform& translation, const kit::AffineTransform& scale);
    // Moves point `index` by (dx, dy); with four points the neighbours that
    // share its x or y (exactly) follow, so an axis-aligned rectangle stays
    // rectangular. Then resized().
    void translateViaControlPoint(int index, float dx, float dy);
    // Scales the item to the target size plus the bleed on every side, about
    // its smallest point, and centres it on smallest point + size / 2. With
    // `linear` both axes take one factor (the larger with `fill`, else the
    // smaller); without it each axis its own. When the item would grow and
    // `expand` is off nothing changes and false is answered. An axis of zero
    // extent has no factor of its own: it takes the other axis's factor, and
    // an item without extent is left alone (false).
    bool scaleToFit(kit::Size size, bool linear, bool fill, bool expand, float bleed);
    // Component-wise minimum over all points.
    kit::Point smallestPoint() const;
    // The midpoint of p0 and p(n/2).
    kit::Point centerPoint() const;
    // The four corners from origin and opposite corner, turned by `rotation`
    // degrees about the origin; through setControlPoints, so resized()
    // follows.
    void setRectControlPointsOrigin(kit::Point origin, kit::Point corner, float rotation);
    void setRectControlPointsOrigin(kit::Point origin, kit::Point corner);
    // For four points: origin p0 and the signed size in the item's own frame,
    // with the rotation in (0, 360] through `rotation`. For any other count:
    // the bounds of boundsPath() and rotation 0. An item of zero width takes
    // its rotation from the height axis, so that it keeps a rotation at all.
    kit::Rect boundsWithRotation(float* rotation = nullptr) const;
    // The same for four given corners (for corners seen through a view's
    // transform).
    static kit::Rect boundsWithRotationOfCorners(const std::vector<kit::Point>& corners, float* rotation = nullptr);
    // Axis-aligned bounds of boundsPath().
    kit::Rect drawnBounds() const;
    // A path through the points, closed when there are three or more.
    virtual kit::BezierPath boundsPath() const;

    // ---- handles
    // The handle square of a point at zoom z: (p.x - 2z, p.y - 2z, 5.5z, 5.5z).
    static kit::Rect handleRect(kit::Point point, float zoom);
    // The first point whose handle square holds `point` (upper and right
    // edges excluded); -1 for none.
    int controlPointIndexAt(kit::Point point, float zoom) const;

    // The cursors over the handles: moving for two points or fewer,
    // otherwise the two diagonal resize cursors alternating from handle to
    // handle, the first chosen by the rotation.
    enum class HandleCursor { Move, ResizeNWSE, ResizeNESW };
    std::vector<HandleCursor> handleCursors() const;
    // Adds a cursor rectangle over every handle to the view.
    virtual void resetCursorRects(kit::View& view, float zoom);
    // The application's cursors live above this library; it installs them
    // here at start-up. Without a provider the handles show the cross-hair.
    using CursorProvider = std::function<kit::Cursor(HandleCursor)>;
    static void setCursorProvider(CursorProvider provider);
    static kit::Cursor cursorFor(HandleCursor which);

    // ---- drawing and editing hooks (the base does nothing)
    virtual void prepareForDrawing(kit::View* view, QBDesignElement* element, QBDesignDocument* document) {}
    virtual void noMoreDrawingIn(kit::View* view) {}
    // Draws into the current graphics context.
    virtual void drawIn(kit::View* view, QBDesignElement* element) {}
    // The outline drawn around a selected item; none for plain items.
    virtual std::optional<kit::BezierPath> selectionOutlinePath(QBDesignElement* element) const
    {
        return std::nullopt;
    }
    // Strokes selectionOutlinePath() 0.5 wide in `color`.
    virtual void drawSelectionOutline(QBDesignElement* element, const kit::Color& color, bool selected);
    // The outline in translucent blue, then a handle square at every point:
    // white inside (source-atop) and framed z wide in the colour current at
    // the call.
    virtual void drawSelection(QBDesignElement* element, float zoom);
    // A small cross at the centre of the bounds, in the current colour.
    void drawCenterCrossHair() const;
    virtual void clearSelection() {}
    virtual void resignViews(kit::View* view) {}
    virtual void assignViews(kit::View* view, const kit::Event* mouseDown) {}
    virtual bool hasEditingView(const kit::View* view) const { return false; }
    virtual bool highlightControl(bool flag, kit::Point point) { return false; }

    // ---- hit-testing through the collector
    // A click (a zero-size rectangle) or a rubber band: adds the item when it
    // is unlocked, on the collector's layer, and its outline shifted 2 points
    // down (and 2 left or right) holds the rectangle's origin with hitTest()
    // agreeing, or, for a rectangle of positive size, the outline's bounds
    // meet it.
    void addIfSelected(QBCollector& collector);
    // Adds the item when it is unlocked, on the layer and the collector's
    // point lies on one of its handles.
    void addIfControlPointSelected(QBCollector& collector);
    virtual void addIfControlSelected(QBCollector& collector) {}
    virtual bool hitTest(kit::Point point) const { return true; }

    // ---- lock and layer
    bool locked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
    void addIfLocked(QBGraphicsItemList& list);
    void addIfUnlocked(QBGraphicsItemList& list);
    // 0 background, 1 foreground.
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }

    // ---- XML
    // The whole element: "<" class name, a blank and the attributes when
    // there are any, then either ">" escaped content "</" class name ">\n"
    // or "/>\n".
    QString stringRepresentation(QBPackageFiles& context);
    // The same element appended to `out` as UTF-8, byte for byte what
    // stringRepresentation(context).toUtf8() gives (the design writer's path).
    void appendStringRepresentation(QByteArray& out, QBPackageFiles& context);
    // The same without a package (pictures then go nowhere).
    QString stringRepresentation();
    // Scripting sees the element text read-only.
    void setStringRepresentation(const QString&) {}
    // Geometry, rotation when the item is rotated, lock and layer; none for
    // an item without exactly four points.
    virtual std::optional<QString> argumentStringRepresentation(QBPackageFiles& context);
    // The element's character data; none for an empty element.
    virtual std::optional<QString> contentStringRepresentation(QBPackageFiles& context) { return std::nullopt; }
    // Appends the escaped content as UTF-8 and answers true, or answers false
    // for an empty element. The base escapes contentStringRepresentation().
    virtual bool appendEscapedContent(QByteArray& out, QBPackageFiles& context);
    // "locked=\"TRUE\" layer=\"%d\"" or "layer=\"%d\"".
    QString defaultArgumentStringRepresentation() const;

    // ---- copying
    // A new item of the same class with copies of the points, lock and layer;
    // subclasses add their own fields.
    virtual QBGraphicsItemPtr copy() const;

    // Asks the canvas of the main window to show a scripting change;
    // nothing when there is no main window or no canvas.
    void updateDisplay();

    // ---- scripting properties
    float xPosition() const;
    float yPosition() const;
    virtual float width() const;
    virtual float height() const;
    virtual float rotation() const;
    // Moves the item so that the origin of boundsWithRotation() lands on the
    // value.
    virtual void setXPosition(float x);
    virtual void setYPosition(float y);
    // Rebuild the corners from the origin and size with the value replaced.
    virtual void setRotation(float degrees);
    virtual void setWidth(float width);
    virtual void setHeight(float height);

    // An integer attribute: leading blanks skipped, then the decimal
    // number, saturated at the int range; no number reads as 0.
    static int intValue(const QString& string);
    static int intValue(QUtf8StringView utf8);

    // A number as the files hold it: finite and no larger than floatValue
    // reads back (the largest float), and 0 rather than a negative zero
    // once rounded to the two decimals it is written with.
    static double fileNumber(double value);

    // The largest distance from the origin, and the largest size, an item's
    // position and size may have: several times any sheet or label. Corners
    // are floats; far beyond this, their rounding alone changes the size and
    // rotation written at each save. Larger values are capped when set.
    static constexpr float kLargestCoordinate = 3000;

protected:
    // A new, initialised item of the receiver's class; every subclass
    // answers its own class here so that copy() keeps the class.
    virtual QBGraphicsItemPtr makeInstance() const;

    // For the design writer: appends a blank and the element's arguments as
    // UTF-8, byte for byte what argumentStringRepresentation() gives, and
    // answers true, or answers false having appended nothing when there are
    // none. The base goes through argumentStringRepresentation(); items
    // whose arguments are numbers and colours append them straight (a
    // subclass of such an item that changes its arguments must override
    // this too).
    virtual bool appendArgumentBytes(QByteArray& out, QBPackageFiles& context);
    // Whether points() has four points, the frame the base's arguments need.
    bool hasFourPoints() const;
    // The base's arguments (geometry, rotation, lock and layer) appended
    // without the leading blank; false, having appended nothing, for an
    // item without exactly four points.
    bool appendBaseArgumentBytes(QByteArray& out) const;
    // defaultArgumentStringRepresentation() appended.
    void appendDefaultArgumentBytes(QByteArray& out) const;
    // format() appended to `out`.
    static void appendFormatted(QByteArray& out, const char* fmt, ...);
    // A "%.2f" of format() appended, without reading a format: items write
    // several for each of them.
    static void appendTwoDecimals(QByteArray& out, double value);
    // Copies the base fields into `target` (points, lock, layer).
    void copyBaseTo(QBGraphicsItem& target) const;
    // The default points an item of this kind uses before any were set.
    virtual std::vector<kit::Point> defaultControlPoints() const;

    // Number fields of attributes, read as the file format always has been:
    // leading blanks skipped, then the longest decimal number ("1.5e2"
    // included); no number, and "inf" or "nan", read as 0 so that no
    // geometry ever becomes infinite or not a number.
    static float floatValue(const QString& string);
    static float floatValue(QUtf8StringView utf8);
    static float floatAttribute(const Attributes& attributes, QAnyStringView key, float missing = 0);
    // The scripting form of a colour: its colour string split at ", ".
    static QStringList colorComponentsForScript(const kit::Color& color);
    // A colour from scripting components: fewer than three give none, three
    // are taken as opaque; none as well when the parts do not read as a
    // colour.
    static std::optional<kit::Color> colorFromScriptComponents(const QStringList& components);
    // printf formatting (the C library's own rounding) that never follows
    // the locale: "%.2f" is always written with a point.
    static QString format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // A counter-clockwise rotation by `degrees` about the origin; quarter
    // turns (and whole turns) are exact, so unrotated and right-angled
    // items keep exact corners.
    static kit::AffineTransform rotationTransform(double degrees);

private:
    // The owning pointer to this item; null for an item nobody shares.
    QBGraphicsItemPtr self();

    std::vector<kit::Point> points_;
    bool locked_ = false;
    int layer_ = 0;
};
