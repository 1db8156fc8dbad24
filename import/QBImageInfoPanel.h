// The image information sheet of an image item: the picture with its
// resulting pixel size, its resolution on the label and an estimate of its
// stored size; the user crops it, reduces it with the slider and chooses
// whether the result fills the item's frame (scale to fit) or keeps its
// pixel density. One sheet per scroll container, reused for every item.
#pragma once

#include "kit/graphics/Geometry.h"
#include "model/services/QBImageInfoPanelInterface.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QBImageInfoEditView;

namespace kit {
class PopUpButton;
class ViewHost;
} // namespace kit

class QBImageInfoPanel : public QDialog, public QBImageInfoPanelInterface {
    Q_OBJECT
public:
    static constexpr float kPointsPerInch = 72.0f;
    static constexpr float kPixelsPerCmFactor = 28.346f;

    explicit QBImageInfoPanel(QWidget* parent = nullptr);
    ~QBImageInfoPanel() override;

    // Installs the maker the scroll containers use.
    static void install();

    // ---- the item's calls
    void setSizeInPicas(kit::Size size) override;
    void setImageRep(const std::shared_ptr<kit::ImageRep>& rep) override;
    void setNoOfBytes(int32_t bytes) override;
    std::shared_ptr<kit::ImageRep> getAndReleaseImageRep() override;
    bool scaleToFit() const override;
    // Pixels per point read back from the resolution field.
    float resolution() const;

    // ---- actions
    void reduce();
    void cancel();
    void scaleCheck();
    void cropProportionallyCheck();
    void setDotsUnits();
    // `fromUser`: the slider moved (the picture follows).
    void changedKSlider(bool fromUser);

    // ---- from the edit view
    void setImageSize(kit::Size size);
    void setPixelsPerPica(float pixelsPerPica);
    void setWasProportional(bool flag);

    // ---- controls, for the road and tests
    QBImageInfoEditView* editView() const { return editView_; }
    kit::ViewHost* editViewHost() const { return editHost_; }
    QLineEdit* widthField() const { return widthField_; }
    QLineEdit* heightField() const { return heightField_; }
    QLineEdit* resolutionField() const { return resolutionField_; }
    QLineEdit* kField() const { return kField_; }
    QSlider* kSlider() const { return kSlider_; }
    kit::PopUpButton* dotsPerPopup() const { return dotsPerPopup_; }
    QCheckBox* scaleCheckbox() const { return scaleCheckbox_; }
    QCheckBox* cropProportionallyCheckbox() const { return cropProportionallyCheckbox_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    kit::Size sizeInPicas() const { return sizeInPicas_; }
    kit::Size lastImageSize() const { return lastImageSize_; }
    kit::Size originalImageSize() const { return originalImageSize_; }
    bool hasInitialPixelsPerPica() const { return hasInitialPixelsPerPica_; }
    float initialPixelsPerPica() const { return initialPixelsPerPica_; }
    int64_t noOfBytes() const { return noOfBytes_; }

    // The estimate in kilobytes for a result of `last` from a picture of
    // `original` stored in `bytes` at `percent`; none when a size is zero.
    static std::optional<int64_t> estimatedKilobytes(kit::Size last, kit::Size original, int64_t bytes, int percent);

    // Escape and the window's close box act as Cancel.
    void reject() override;

protected:
    // The slider takes the keyboard first: arrows and Page Down reduce.
    void showEvent(QShowEvent* event) override;

private:
    void endWithCode(int code);

    QCheckBox* cropProportionallyCheckbox_ = nullptr;
    kit::PopUpButton* dotsPerPopup_ = nullptr;
    QBImageInfoEditView* editView_ = nullptr;
    kit::ViewHost* editHost_ = nullptr;
    QLineEdit* heightField_ = nullptr;
    QLineEdit* kField_ = nullptr;
    QSlider* kSlider_ = nullptr;
    QLineEdit* resolutionField_ = nullptr;
    QCheckBox* scaleCheckbox_ = nullptr;
    QLineEdit* widthField_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    kit::Size sizeInPicas_;
    kit::Size lastImageSize_;
    kit::Size originalImageSize_;
    bool resolutionWins_ = false;
    bool hasInitialPixelsPerPica_ = false;
    float initialPixelsPerPica_ = 0;
    int64_t noOfBytes_ = 0;
};
