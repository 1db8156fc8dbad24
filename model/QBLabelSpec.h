// The geometry of one label kind (disc, covers, inserts, spines, booklets):
// its type string, size, disc shape, spindle hole and fold lines, and the
// class-wide table of the twenty kinds the application knows, in label-kind
// order. Every view that draws a label takes its outline, clip, folds, centre
// cross-hairs and bleed from here.
//
// Lengths are points with the origin at the label's bottom-left corner.
// Label kinds are never changed once the table is built, and callers share
// them freely.
#pragma once

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "model/QBHoleSize.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QBLabelSpec;
using QBLabelSpecPtr = std::shared_ptr<const QBLabelSpec>;

class QBLabelSpec {
public:
    // Type strings with names of their own.
    static constexpr char discString[] = "Disc";
    static constexpr char cdSpineString[] = "CDSpine";
    static constexpr char cdBookletString[] = "CDDoubleCover";
    static constexpr char dvdBookletString[] = "DVDDoubleInsert";
    static constexpr char superJewelDVDBookletString[] = "SuperJewelBoxDVDBooklet";
    static constexpr char SUPERJEWELCDTRAYOUT[] = "SuperJewelBoxCDTrayInsertOutside";
    static constexpr char SUPERJEWELCDTRAYIN[] = "SuperJewelBoxCDTrayInsertInside";
    static constexpr char SUPERJEWELDVDTRAYOUT[] = "SuperJewelBoxDVDTrayInsertOutside";
    static constexpr char SUPERJEWELDVDTRAYIN[] = "SuperJewelBoxDVDTrayInsertInside";

    // What indexOfSpecType answers for an unknown type string.
    static constexpr int32_t notFound = 2147483647;

    // ---- the table of label kinds
    static QString disc();
    static QString cdSpine();
    static QString cdBooklet();
    static QString dvdBooklet();
    static QString superJewelDVDBooklet();

    // The canvas's default inset of a text region from the label edge.
    static float defaultTextRegionInset();
    // The largest width and, independently, the largest height of all kinds.
    static kit::Size maxElementDimensions();

    static int getNumberOfSpecs();
    // The kind at an index of label-kind order; none outside the table.
    static QBLabelSpecPtr getSpec(int index);
    // The kind with exactly this type string (case-sensitive); none when absent.
    static QBLabelSpecPtr getSpecType(const QString& type);
    // The label-kind index of a type string; notFound when absent.
    static int32_t indexOfSpecType(const QString& type);

    // The print bleed in points: the "printbleed" setting (millimetres) of
    // the standard defaults, else 2 mm. A negative or unreadable setting
    // gives no bleed or the default respectively.
    static float bleed();

    // The outline of a super-jewel tray kind grown outwards by `bleed` on
    // every side; the Inside kinds are the Outside outlines mirrored.
    static kit::BezierPath superJewelBoxOutsidePathWithBleed(float bleed);
    static kit::BezierPath superJewelBoxInsidePathWithBleed(float bleed);
    static kit::BezierPath superDVDTrayOutsidePathWithBleed(float bleed);
    static kit::BezierPath superDVDTrayInsidePathWithBleed(float bleed);
    // A corner of a tray outline (in points) grown by `bleed`: it moves left
    // when x lies below the horizontal threshold, else right, and down when
    // y lies below the vertical one, else up. The thresholds are those of
    // the DVD tray kinds when `dvd`, else of the CD tray kinds.
    static kit::Point trayCornerWithBleed(kit::Point corner, bool dvd, float bleed);

    // ---- making kinds (the table keeps its own)
    static std::shared_ptr<QBLabelSpec> newWithType(const QString& type, float width, float height);
    // A full disc (height = width).
    static std::shared_ptr<QBLabelSpec> newDiscWithType(const QString& type, float width, float centerDiameter);
    // A disc chopped to `height` when that differs from the width.
    static std::shared_ptr<QBLabelSpec> newDiscWithType(const QString& type, float width, float height,
                                                        float centerDiameter);

    // Adds a vertical fold line at x (or, for vFoldAt, a horizontal one at y);
    // answers the kind so that calls chain. A disc's first fold is the
    // diameter of its large hole.
    QBLabelSpec& foldAt(float x);
    QBLabelSpec& vFoldAt(float y);

    // ---- queries
    QString getType() const { return type_; }
    bool isCircular() const { return isCircular_; }
    kit::Size size() const { return size_; }
    float getCenterDiameter() const { return centerDiameter_; }
    int getNumberOfFolds() const { return int(folds_.size()); }
    // -1 for an index outside the list.
    float getFold(int index) const;
    int getNumberOfVerticalFolds() const { return int(vFolds_.size()); }
    float getVerticalFold(int index) const;

    // ---- outlines
    // The label's shape grown by bleedOffset. Discs: the outer edge (moved in
    // by the hole size's outer inset) minus the hole, whose diameter is the
    // centre diameter, or the first fold when `core` is false, grown by twice
    // the hole size's inner inset. Tray kinds: their outline. Others: the
    // rectangle of `section` (-1 the whole label, k the part between fold
    // k - 1 and fold k). With inverseAreaRect the path covers that rectangle
    // outside the label (even-odd), for painting around it.
    kit::BezierPath pathViaRect(const std::optional<kit::Rect>& inverseAreaRect, float bleedOffset, bool core,
                                int section, const std::optional<QBHoleSize>& holeSize) const;
    // The shape for a hole size, without bleed: the large hole's ring counts
    // as the hole for _LARGEHOLE, the spindle hole otherwise.
    kit::BezierPath pathFromHoleSize(QBHoleSize holeSize, int section) const;

    // ---- drawing into the current graphics context
    // Intersects the clip with the whole label (spindle hole cut out), grown
    // by the class bleed when `bleed` is true.
    void addClip(const std::optional<kit::Rect>& inverseAreaRect, bool bleed) const;
    // The same; a given colour is set and the shape filled first.
    void addClip(const std::optional<kit::Rect>& inverseAreaRect, bool bleed,
                 const std::optional<kit::Color>& background) const;
    // Like addClip, with the large hole as the inner edge.
    void addClipForFold(const std::optional<kit::Rect>& inverseAreaRect, bool bleed) const;

    // Strokes the outline, dashed folds (5 on, 2 off) and hole guides in the
    // current colour with 0.25-point lines, or mainStrokeWidth.
    void draw(const std::optional<QBHoleSize>& holeSize) const;
    void draw(const std::optional<QBHoleSize>& holeSize, float mainStrokeWidth) const;
    // Unless clipOnly, draws the outline in black; then clips to the label
    // grown by the bleed.
    void drawOrClipOnly(bool clipOnly) const;
    // A small cross at the centre of every part between folds.
    void drawCenterCrossHairs() const;

private:
    QBLabelSpec(const QString& type, float width, float height, bool circular, float centerDiameter);

    // The part of the label between two folds (the whole label for -1).
    kit::Rect sectionRect(int section) const;
    // The square of a centred hole of diameter d (a quarter point right of
    // and above the exact centre).
    kit::Rect holeSquare(float d) const;
    // The disc outline in a rectangle: an oval for square kinds, else chopped.
    void appendDiscOutline(kit::BezierPath& path, const kit::Rect& r) const;
    bool isSuperJewelTray() const;
    kit::BezierPath superJewelOutline(float bleed) const;

    QString type_;
    kit::Size size_;
    bool isCircular_ = false;
    float centerDiameter_ = 0;
    std::vector<float> folds_;
    std::vector<float> vFolds_;
};
