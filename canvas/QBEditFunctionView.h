// The Edit panel (view tag 109): the tool panel of the Edit function. Its
// controls forward to the design canvas (view tag 104 in the same window),
// and the canvas pushes the selection's state back through
// QBEditFunctionViewInterface. It keeps almost no state of its own: the tool,
// the colour last shown, the view type and the circular text kind.
#pragma once

#include "model/services/QBEditFunctionViewInterface.h"
#include "model/services/QBMaskImageButtonInterface.h"
#include "model/services/QBImportTracksButtonInterface.h"
#include "kit/graphics/Color.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/ui/Responder.h"
#include "controls/QBDocEditorView.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QSlider;
class QBButtonMenuCell;
class QBDesignFocusView;
class QBMatrix;
class QBOtherHoleSizePanel;

namespace kit {
class ButtonCell;
class ColorWell;
class MenuItem;
class PopUpButton;
} // namespace kit

class QBEditFunctionView : public QWidget,
                           public kit::Responder,
                           public QBEditFunctionViewInterface,
                           public QBDocumentReceiver,
                           public QBViewTypeReceiver,
                           public QBFunctionReceiver,
                           public QBMaskTargetInterface {
    Q_OBJECT
public:
    static constexpr int kTag = kQBEditPanelTag;
    // The slider's range: the value v shows the magnification v - 0.5, and
    // the lower end stays above 0.5 so that the zoom never divides by zero.
    static constexpr double kZoomSliderMinimum = 0.6;
    static constexpr double kZoomSliderMaximum = 4.0;
    static constexpr double kWideScreenZoomSliderMaximum = 6.0;
    static constexpr int kWideScreenWidth = 1600;

    explicit QBEditFunctionView(QWidget* parent = nullptr);
    ~QBEditFunctionView() override;

    // Registers the panel as the Edit function's panel of the main window.
    static void registerPanel();

    int tag() const { return kTag; }
    // The canvas in the panel's window, or none.
    QBDesignFocusView* focusView() const;
    // Tests: a canvas used when the window holds none.
    void setFocusViewForTesting(QBDesignFocusView* canvas) { testCanvas_ = canvas; }

    // ---- binding
    void setDocument(const std::shared_ptr<QBDesignDocument>& document) override;
    // From the function holder: a design (anything else counts as none).
    void setDocument(const QBiAppDocumentPtr& document) override;
    std::shared_ptr<QBDesignDocument> document() const { return document_; }
    void setFunction(int function) override;
    void setViewType(int viewType) override;
    int currentViewType() const { return currentViewType_; }
    void postFocusViewDidMoveToSuperview(kit::View* superview) override;
    // Live: a document with a name, shown on the canvas (view type 0).
    void enableButtonsFor(const std::shared_ptr<QBDesignDocument>& document);

    // ---- state pushed by the canvas
    void setColor(const kit::Color& color) override;
    void setPaletteItem(int tool) override;
    void setFilled() override;
    void setStrokeWidth(float width) override;
    void setUnknownFillAndStrokeWidth() override;
    void setHoleSize(QBHoleSize holeSize, bool enabled) override;
    void setLayer(int layer) override;
    void changedLayer() override;
    void setNumberOfItemsSelected(int count) override;
    void setCropButtonEnabled(bool enabled) override;
    void setMaskButtonEnabled(const std::shared_ptr<QBImageFilterInterface>& filter) override;
    void setEnableChangeFormatChoice(bool enabled) override;
    void setShrinkToFitEnabled(bool enabled) override;
    void setOpposeTextAlignmentEnabled(bool enabled) override;
    void setConstrainTextEnabled(bool enabled) override;
    void setOverrideTextColorEnabled(bool enabled) override;
    void setShrinkToFit(bool on) override;
    void setOpposeTextAlignment(bool on) override;
    void setConstrainText(bool on) override;
    void setOverrideTextColor(bool on) override;
    void setZoom(float zoomFactor) override;
    int circularTextType() const override { return circularTextType_; }

    // ---- actions of the controls
    void changedTool(QBMatrix* matrix);
    void color();
    void changedFillStroke(int tag);
    void changedHoleSize(int tag);
    void setOtherHoleSize(float inner, float outer);
    void setCircularText(const kit::MenuItem& item);
    void insertTag(const QString& title);
    void changedFormatChoice(const kit::MenuItem& item);
    void changedTextOptions(int tag);
    void crop();
    // The mask button's choice: the selected pictures take the filter.
    void setMask(const std::shared_ptr<QBImageFilterInterface>& filter) override;
    void clickedFontButton();
    void foregroundVisible(bool on);
    void backgroundVisible(bool on);
    void zoom();
    void zoomIn(const kit::Sender& sender) override;
    void zoomOut(const kit::Sender& sender) override;
    void zoomToFit(const kit::Sender& sender) override;
    bool validateMenuItem(kit::ValidatedItem& item) override;

    // ---- the tag a stroke width is shown by, and back
    static int tagForStrokeWidth(float width);
    static float strokeWidthForTag(int tag);

    // ---- parts, for tests and the pictures of the panel
    kit::ColorWell* colorWell() const { return colorWell_; }
    QBMatrix* selectionMatrix() const { return selectionMatrix_; }
    QBMatrix* toolMatrix() const { return toolMatrix_; }
    kit::PopUpButton* fillStrokePopUp() const { return fillStrokePopUp_; }
    kit::PopUpButton* holeSizePopUp() const { return holeSizePopUp_; }
    kit::PopUpButton* insertTagPopUp() const { return insertTagPopUp_; }
    kit::PopUpButton* textOptionsButton() const { return textOptionsButton_; }
    kit::PopUpButton* chooseFormatButton() const { return chooseFormatButton_; }
    QSlider* zoomSlider() const { return zoomSlider_; }
    QBOtherHoleSizePanel* otherHoleSizePanel() const { return otherHoleSizePanel_; }
    QPushButton* alignButton(int index) const;
    kit::ButtonCell* insertImageButton() const;
    kit::ButtonCell* cropButton() const;
    QWidget* maskButton() const { return maskButton_; }
    // The mask and filter button, or none while the image treatment has
    // installed none (a plain disabled button stands in).
    QBMaskImageButtonInterface* maskImageButton() const { return maskImageButton_; }
    // The track-source button, or none while the track import has installed
    // none (a plain disabled button stands in).
    QBImportTracksButtonInterface* importTracksButton() const { return importTracksButton_; }
    QCheckBox* foregroundVisibleButton() const { return foregroundVisibleButton_; }
    QCheckBox* backgroundVisibleButton() const { return backgroundVisibleButton_; }
    QBMatrix* layerMatrix() const { return layerMatrix_; }
    int paletteItem() const { return paletteItem_; }
    std::optional<kit::Color> currentColor() const { return currentColor_; }
    // The tag of the ticked fill/stroke item, or none.
    std::optional<int> tickedFillStrokeTag() const;
    QImage fillStrokeTitleIcon() const;
    QImage holeTitleIcon() const;
    // The slider value in the slider's own units.
    double zoomSliderValue() const;
    double zoomSliderMaximum() const;
    double zoomSliderMinimum() const;

private:
    void makeControls();
    void makeFillStrokeMenu();
    void makeHoleMenu();
    void makeCircularTextMenu();
    void makeTagMenus();
    void selectFillStrokeMenuIcon();
    void tickFillStrokeTag(std::optional<int> tag);
    void setZoomSliderValue(double value);
    void enableControls(QWidget* container, bool on);

    kit::ColorWell* colorWell_ = nullptr;
    QBButtonMenuCell* insertImageButton_ = nullptr;
    QBButtonMenuCell* cropButton_ = nullptr;
    QWidget* maskButton_ = nullptr;
    QBMaskImageButtonInterface* maskImageButton_ = nullptr;
    QBImportTracksButtonInterface* importTracksButton_ = nullptr;
    QPushButton* importTracksPlaceholder_ = nullptr;
    QCheckBox* foregroundVisibleButton_ = nullptr;
    QCheckBox* backgroundVisibleButton_ = nullptr;
    QBMatrix* layerMatrix_ = nullptr;
    kit::PopUpButton* fillStrokePopUp_ = nullptr;
    kit::PopUpButton* holeSizePopUp_ = nullptr;
    kit::PopUpButton* insertTagPopUp_ = nullptr;
    QBMatrix* selectionMatrix_ = nullptr;
    QBMatrix* toolMatrix_ = nullptr;
    QBButtonMenuCell* circularTextCell_ = nullptr;
    QSlider* zoomSlider_ = nullptr;
    QBButtonMenuCell* fontButton_ = nullptr;
    kit::PopUpButton* textOptionsButton_ = nullptr;
    kit::PopUpButton* chooseFormatButton_ = nullptr;
    QBOtherHoleSizePanel* otherHoleSizePanel_ = nullptr;
    std::vector<QPushButton*> alignButtons_;
    QStringList tags_;
    QStringList tagNames_;
    std::vector<kit::AttributedString> formats_;
    std::shared_ptr<QBDesignDocument> document_;
    int paletteItem_ = 0;
    std::optional<kit::Color> currentColor_;
    int currentViewType_ = 0;
    int circularTextType_ = 0;
    double sliderMaximum_ = kZoomSliderMaximum;
    QImage noHoleImage_;
    QBDesignFocusView* testCanvas_ = nullptr;
};
