// One design element in the element grid or the element strip: its
// thumbnail, a caption and up to three small buttons (go, add, remove). The
// cell does not own its element: when the design drops the element, the
// cell shows nothing for it.
#pragma once

#include "kit/graphics/Image.h"
#include "kit/ui/ActionCell.h"
#include "kit/ui/ImageButtonCell.h"
#include "kit/ui/TemporaryPushButton.h"

#include <memory>
#include <vector>

class QBDesignElement;

class QBElementCell : public kit::ActionCell {
public:
    // Bundle image names.
    static constexpr char kAddImage[] = "addbutton";
    static constexpr char kRemoveImage[] = "deletebutton";
    static constexpr char kRemoveImageGray[] = "deletebuttongray";
    static constexpr char kRemoveImageHighlighted[] = "deletebuttonhighlight";
    static constexpr char kGoImage[] = "rtarrowbutton";
    static constexpr char kGoToPageImage[] = "addtopage";
    static constexpr char kImageType[] = "tif";
    // The dimming of cells that can do nothing.
    static constexpr float kDimmed = 0.45f;

    static std::unique_ptr<QBElementCell> elementCellForElement(const std::shared_ptr<QBDesignElement>& element,
                                                                const QString& elementType);
    QBElementCell(const std::shared_ptr<QBDesignElement>& element, const QString& elementType);
    ~QBElementCell() override;

    std::shared_ptr<QBDesignElement> element() const { return element_.lock(); }
    QString elementType() const { return elementType_; }
    void setElement(const std::shared_ptr<QBDesignElement>& element);
    // Whether an element was given that has since gone.
    bool elementIsGone() const;

    void setAllowsGo(bool allow);
    bool allowsGo() const { return allowGo_; }
    void setAllowsCreate(bool create, bool remove);
    bool allowsCreate() const { return allowCreate_; }
    bool allowsDelete() const { return allowDelete_; }
    void setPrintSelector(bool strip);
    bool printSelector() const { return printSelector_; }

    bool canGo() const { return allowGo_ && element(); }
    bool canAdd() const { return allowCreate_; }
    bool canRemove() const { return allowDelete_ && element(); }

    static kit::Size cellSize() { return kit::Size(175, 175); }
    // A booklet label's caption with its two page numbers, left first, from
    // the string table's "<type> (pagenos)" format (two "%d" places); empty
    // for other kinds.
    static QString bookletCaption(const QString& elementType, int leftPage, int rightPage);
    kit::Size imageSizeForCellSize(kit::Size size) const;
    kit::Image makeEmptyElementImageInSize(kit::Size size) const;
    // The drawn button under the point (go, add, remove in that order), with
    // its frame; none when no drawn button is there.
    kit::ImageButtonCell* mouseLocationIsInButton(kit::Point p, kit::Rect* buttonRect = nullptr);
    kit::Image imageForDrag();
    // The picture drawn last (for the views and tests).
    kit::Image cachedImage() const { return image_; }
    QString caption() const { return descripCell_.stringValue(); }
    QFont captionFont() const { return descripCell_.font(); }
    kit::Rect goRect() const { return goRect_; }
    kit::Rect addRect() const { return addRect_; }
    kit::Rect removeRect() const { return removeRect_; }

    void drawInteriorWithFrame(const kit::Rect& frame, kit::View* view) override;
    void drawWithFrame(const kit::Rect& frame, kit::View* view) override { drawInteriorWithFrame(frame, view); }

    // Gives the thumbnail controller the picture size of the first cell at
    // that cell size, when it differs.
    static void matchThumbSize(const std::vector<QBElementCell*>& cells, kit::Size cellSize);
    // Lays a temporary push button over a drawn cell button in the view and
    // lets it track the click; the button is made once and kept in `parked`.
    static void trackButtonClick(kit::View* view, std::unique_ptr<kit::TemporaryPushButton>& parked,
                                 kit::ImageButtonCell* button, kit::Rect frame, const kit::Event& e);

    static kit::Image removeImage();
    static kit::Image removeImageGray();
    static kit::Image removeImageHighlighted();

private:
    void setCaption();
    kit::Image currentPicture(kit::Size wanted, bool compareSizes);
    void forward(const QString& action);

    std::weak_ptr<QBDesignElement> element_;
    bool hadElement_ = false;
    QString elementType_;
    kit::Image image_;
    bool allowGo_ = true;
    bool allowCreate_ = false;
    bool allowDelete_ = false;
    bool printSelector_ = false;
    kit::ActionCell descripCell_;
    kit::Size descripSize_{};
    kit::ImageButtonCell addCell_;
    kit::ImageButtonCell removeCell_;
    kit::ImageButtonCell goCell_;
    kit::Rect addRect_{};
    kit::Rect removeRect_{};
    kit::Rect goRect_{};
};
