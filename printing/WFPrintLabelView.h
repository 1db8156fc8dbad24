// One slot of the printed page: the slot, the design element placed in it
// and the geometry that element is printed with (label rectangle, quarter
// turn, bleed, centre hole, clip paths and the neighbouring slots the bleed
// must spare), worked out once when the view is made.
//
// Slot views are not in a view tree: the page view keeps them and draws each
// in page coordinates. The frame is the slot rectangle, the bounds the label
// rectangle. A slot holds its design strongly; slots of designs that were
// deleted are emptied before each print run and sheet draw.
#pragma once

#include "kit/graphics/BezierPath.h"
#include "kit/ui/View.h"
#include "model/QBDesignElement.h"
#include "printing/WFPrintLabel.h"
#include "printing/WFPrintLabelViewInterface.h"

#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kit {
class Pasteboard;
}
class QBiAppDocument;

// In-process pasteboard types. Each carries ObjectRegistry identifiers, never
// addresses: a list of design identifiers, one element identifier, one slot
// view identifier.
inline constexpr char QBDesignDocumentPboardType[] = "QBDesignDocumentPboardType";
inline constexpr char QBDesignElementPboardType[] = "QBDesignElementPboardType";
inline constexpr char WFPrintLabelViewPboardType[] = "WFPrintLabelViewPboardType";

class WFPrintLabelView : public kit::View,
                         public WFPrintLabelViewInterface,
                         public std::enable_shared_from_this<WFPrintLabelView> {
public:
    static std::shared_ptr<WFPrintLabelView> printLabelViewWithLabel(
        const std::shared_ptr<WFPrintLabel>& label, const std::vector<std::shared_ptr<WFPrintLabel>>& pageLabels);
    WFPrintLabelView(kit::Rect frame, const std::shared_ptr<WFPrintLabel>& label,
                     const std::vector<std::shared_ptr<WFPrintLabel>>& pageLabels);
    ~WFPrintLabelView() override;

    const std::shared_ptr<WFPrintLabel>& printLabel() const { return printLabel_; }
    void setPrintLabel(const std::shared_ptr<WFPrintLabel>& label) { printLabel_ = label; }

    // The slot's label type (the kind of element it takes).
    QString designElement() const;
    QBDesignElementPtr actualDesignElement() const { return element_; }
    // None clears the slot.
    void setActualDesignElement(const QBDesignElementPtr& element);
    std::shared_ptr<QBDesignDocument> designDocument() const override;
    // Fills the slot from a compatible design (its element of the slot's
    // type, else of the alternative type); none clears it.
    void setDesignDocument(const std::shared_ptr<QBDesignDocument>& document);
    // Empties the slot when its design is marked as being deleted or is
    // gone; answers whether it did.
    bool clearIfDesignDeleted();
    // The check before every sheet draw and print run: empties the slot when
    // its design is gone, or was marked as being deleted after it was placed
    // (a design never shown yet carries the mark from its creation).
    bool clearIfDesignRemoved();

    // "Disc" for a "CDCore" slot, otherwise the argument.
    QString altTypeForType(const QString& type) const;
    bool labelCompatibleWithDesign(QBDesignDocument& document) const;
    bool labelCompatibleWithDesignElement(const QBDesignElement& element) const;
    bool labelCompatibleWithElementType(const QString& type) const;

    // The user's bleed in points ("printbleed", 2 mm when absent).
    static float bleedInPoints();
    static kit::Rect computeFrameForLabel(const WFPrintLabel& label) { return label.frame(); }

    // ---- geometry
    kit::Rect labelRect() const { return bounds(); }
    bool rotate() const { return rotate_; }
    bool isCircle() const { return circle_; }
    float bleedAmount() const { return bleed_; }
    const kit::BezierPath& clipPath() const { return clipPath_; }
    const kit::BezierPath& bleedClip() const { return bleedClip_; }
    const std::vector<std::shared_ptr<WFPrintLabel>>& bleedOverlapLabels() const { return overlaps_; }
    bool hilite() const { return hilite_; }
    bool hasCutMarks() const;

    kit::View* hitTest(kit::Point point) override;

    // ---- drags: feedback and drops of the three private types
    // `source` is the slot view a slot drag comes from, when there is one.
    bool privateDraggingUpdated(kit::Pasteboard& pasteboard, kit::Point dragPoint, bool leave);
    bool performDrop(kit::Pasteboard& pasteboard);
    // Where the sheet view draws the remove box.
    kit::Point closeBoxTopLeft() const;

    // A PDF of `rect` (page coordinates) as the slot prints, unscaled.
    QByteArray dataWithPDFInsideRect(kit::Rect rect);

    // ---- scripting
    float xPosition() const override { return printLabel_->location().x; }
    float yPosition() const override { return printLabel_->location().y; }
    float width() const override { return printLabel_->size().width; }
    float height() const override { return printLabel_->size().height; }
    // The index among the application's print labels, or none.
    std::optional<int> objectSpecifierIndex(const std::vector<WFPrintLabelView*>& applicationPrintLabels) const;

    // ---- drawing (WFPrintLabelViewDrawing.cpp)
    void drawRect(kit::Rect rect) override;
    void drawRect(kit::Rect rect, bool outline, kit::View* view);
    // The cached screen image of the element; none for an empty slot.
    std::optional<QImage> labelImage();
    void drawCutMarks();
    // How many times the screen image was rendered (for tests).
    int labelImageRenders() const { return labelImageRenders_; }

private:
    void adjustOrigin(kit::Rect frame, const WFPrintLabel& label);
    void buildPaths(const std::vector<std::shared_ptr<WFPrintLabel>>& pageLabels);
    void setHilite(bool on);
    void postChanged();
    void drawElement(kit::View* view);
    void drawNamePlaceholder();
    static std::shared_ptr<QBDesignDocument> designFromIdentifier(const QString& identifier);

    std::shared_ptr<WFPrintLabel> printLabel_;
    QBDesignElementPtr element_;
    // Keeps the element's design alive while it sits in the slot.
    std::shared_ptr<QBiAppDocument> designHold_;
    bool designWasLive_ = false;
    kit::BezierPath clipPath_;
    kit::BezierPath bleedClip_;
    std::vector<std::shared_ptr<WFPrintLabel>> overlaps_;
    bool rotate_ = false;
    bool circle_ = false;
    bool hilite_ = false;
    float bleed_ = 0;
    float holeDiameter_ = 0;
    std::optional<QImage> labelImage_;
    kit::Size cachedLabelImageSize_;
    int labelImageRenders_ = 0;
};
