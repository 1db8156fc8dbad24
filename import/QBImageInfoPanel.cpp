/*
 * Fits a picture's crop and size reduction to the space it has on a label, and shows the
 * resolution and storage that result. The caller gives the extent, the picture and the byte count;
 * setSizeInPicas only stores its value, so it belongs before setImageRep. Pixel sizes arrive
 * through setImageSize, which keeps the last one and passes it on to setPixelsPerPica and
 * changedKSlider. The slider and check boxes go the other way, into the edit view. OK ends the
 * sheet with 1 and Cancel with 0; the caller then reads the result through getAndReleaseImageRep,
 * scaleToFit and resolution.
 */
#include "import/QBImageInfoPanel.h"

#include "common/QBLocalizedString.h"
#include "import/QBImageInfoEditView.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/ViewHost.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr char kPixelsPerInchKey[] = "PixelsPerInch";
constexpr char kPixelsPerCmKey[] = "PixelsPerCm";

// A field for output only: read-only, and skipped by Tab and mouse focus so that the keyboard
// stays with the working controls.
QLineEdit* displayField(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

} // namespace

QBImageInfoPanel::QBImageInfoPanel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("imageInfoPanel"));
    setWindowTitle(QBLocalizedString(QStringLiteral("Image Info")));
    auto* column = new QVBoxLayout(this);

    editView_ = new QBImageInfoEditView(kit::Rect(0, 0, 360, 270));
    editHost_ = new kit::ViewHost(editView_, this);
    editHost_->setObjectName(QStringLiteral("imageInfoEditView"));
    editHost_->setFixedSize(360, 270);
    column->addWidget(editHost_, 0, Qt::AlignHCenter);

    auto* form = new QFormLayout;
    auto* sizeRow = new QHBoxLayout;
    widthField_ = displayField(this, "imageInfoWidth");
    heightField_ = displayField(this, "imageInfoHeight");
    sizeRow->addWidget(widthField_);
    sizeRow->addWidget(new QLabel(QStringLiteral("×"), this));
    sizeRow->addWidget(heightField_);
    form->addRow(QBLocalizedString(QStringLiteral("Pixels:")), sizeRow);

    auto* resolutionRow = new QHBoxLayout;
    // Not made by displayField: it is read-only too but can take the focus, so its text can be
    // selected and copied.
    resolutionField_ = new QLineEdit(this);
    resolutionField_->setObjectName(QStringLiteral("imageInfoResolution"));
    resolutionField_->setReadOnly(true);
    dotsPerPopup_ = new kit::PopUpButton(false, this);
    dotsPerPopup_->setObjectName(QStringLiteral("imageInfoDotsPer"));
    resolutionRow->addWidget(resolutionField_);
    resolutionRow->addWidget(dotsPerPopup_);
    form->addRow(QBLocalizedString(QStringLiteral("Resolution:")), resolutionRow);

    auto* reduceRow = new QHBoxLayout;
    kSlider_ = new QSlider(Qt::Horizontal, this);
    kSlider_->setObjectName(QStringLiteral("imageInfoSlider"));
    kField_ = displayField(this, "imageInfoKilobytes");
    kField_->setMaximumWidth(90);
    reduceRow->addWidget(kSlider_, 1);
    reduceRow->addWidget(kField_);
    reduceRow->addWidget(new QLabel(QStringLiteral("KB"), this));
    form->addRow(QBLocalizedString(QStringLiteral("Reduce:")), reduceRow);
    column->addLayout(form);

    scaleCheckbox_ = new QCheckBox(QBLocalizedString(QStringLiteral("Scale to fit")), this);
    scaleCheckbox_->setObjectName(QStringLiteral("imageInfoScaleToFit"));
    cropProportionallyCheckbox_ = new QCheckBox(QBLocalizedString(QStringLiteral("Crop proportionally")), this);
    cropProportionallyCheckbox_->setObjectName(QStringLiteral("imageInfoCropProportionally"));
    column->addWidget(scaleCheckbox_);
    column->addWidget(cropProportionallyCheckbox_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QBLocalizedString(QStringLiteral("Cancel")), this);
    cancelButton_->setObjectName(QStringLiteral("imageInfoCancel"));
    okButton_ = new QPushButton(QBLocalizedString(QStringLiteral("OK")), this);
    okButton_->setObjectName(QStringLiteral("imageInfoOK"));
    okButton_->setDefault(true);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    column->addLayout(buttons);

    // What the interface file would set up.
    dotsPerPopup_->setPullsDown(false);
    dotsPerPopup_->removeAllItems();
    // The order matters: resolution() and setPixelsPerPica() take index 1 as centimetres and any
    // other index as inches.
    dotsPerPopup_->addItemWithTitle(QBLocalizedString(QString::fromLatin1(kPixelsPerInchKey)));
    dotsPerPopup_->addItemWithTitle(QBLocalizedString(QString::fromLatin1(kPixelsPerCmKey)));
    // Set before valueChanged is connected below, so these calls don't reach changedKSlider as if
    // the user had moved the slider.
    kSlider_->setRange(0, 100);
    kSlider_->setValue(100);

    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(okButton_, &QPushButton::clicked, this, [this] { reduce(); });
    // The boxes use clicked, which setChecked does not emit. setImageRep and setWasProportional
    // can therefore change them without calling back into the edit view.
    connect(scaleCheckbox_, &QCheckBox::clicked, this, [this] { scaleCheck(); });
    connect(cropProportionallyCheckbox_, &QCheckBox::clicked, this, [this] { cropProportionallyCheck(); });
    connect(dotsPerPopup_, &kit::PopUpButton::itemChosen, this, [this](int) { setDotsUnits(); });
    // The sheet sets the slider with its signals blocked: a change seen
    // here is the user's.
    connect(kSlider_, &QSlider::valueChanged, this, [this](int) { changedKSlider(true); });
    editView_->setImageInfoPanel(this);
    hide();
}

QBImageInfoPanel::~QBImageInfoPanel()
{
    // A panel destroyed while still attached ends its sheet with 0, the same code as Cancel.
    if (kit::Sheet::isSheet(this))
        kit::Sheet::endSheet(this, 0);
}

void QBImageInfoPanel::install()
{
    QBImageInfoPanelInterface::setMaker(
        []() -> std::unique_ptr<QBImageInfoPanelInterface> { return std::make_unique<QBImageInfoPanel>(); });
}

// ---- inputs

void QBImageInfoPanel::setSizeInPicas(kit::Size size)
{
    sizeInPicas_ = size;
}

// Starts a new picture on the reused sheet. Clearing the flag lets the next finite density become
// the reference for this picture instead of the previous one's. A null rep leaves the original
// size at zero, and estimatedKilobytes then gives no figure.
void QBImageInfoPanel::setImageRep(const std::shared_ptr<kit::ImageRep>& rep)
{
    hasInitialPixelsPerPica_ = false;
    scaleCheckbox_->setChecked(false);
    cropProportionallyCheckbox_->setChecked(false);
    originalImageSize_ = kit::Size();
    if (rep) {
        // Bitmaps are measured in pixels. PDF and EPS pictures, and reps without a pixel count,
        // use their nominal size instead.
        if (rep->pixelsWide() > 0 && rep->pixelsHigh() > 0 && !rep->isPDF() && !rep->isEPS())
            originalImageSize_ = kit::Size(float(rep->pixelsWide()), float(rep->pixelsHigh()));
        else
            originalImageSize_ = rep->size();
    }
    // The unit and the slider are reset before the picture reports its size,
    // so the first resolution shown is in the unit the sheet shows.
    dotsPerPopup_->selectItemAtIndex(0);
    {
        // Unblocked, the reset would run changedKSlider(true) and push 100 percent to the edit
        // view while it still holds the previous picture.
        const QSignalBlocker block(kSlider_);
        kSlider_->setValue(100);
    }
    editView_->setImageRep(rep);
    editView_->setImageInfoPanel(this);
}

void QBImageInfoPanel::setNoOfBytes(int32_t bytes)
{
    // A negative count becomes 0. The value is kept in 64 bits for the multiplication in
    // estimatedKilobytes.
    noOfBytes_ = std::max<int64_t>(0, bytes);
    changedKSlider(false);
}

std::shared_ptr<kit::ImageRep> QBImageInfoPanel::getAndReleaseImageRep()
{
    return editView_->getAndReleaseImageRep();
}

bool QBImageInfoPanel::scaleToFit() const
{
    return scaleCheckbox_->isChecked();
}

float QBImageInfoPanel::resolution() const
{
    // The field holds a whole number, so the fraction cut off when it was shown is lost here: 2.9
    // pixels per point shows as 208 per inch and reads back as about 2.889. An empty field gives
    // 0.
    const float value = float(resolutionField_->text().toInt());
    return dotsPerPopup_->indexOfSelectedItem() == 1 ? value / kPixelsPerCmFactor : value / kPointsPerInch;
}

// ---- shown values

void QBImageInfoPanel::setImageSize(kit::Size size)
{
    // Stored first, because changedKSlider below computes the estimate from it and setDotsUnits
    // replays it later.
    lastImageSize_ = size;
    // Rounds to the nearest whole pixel: 299.5 shows as 300.
    widthField_->setText(QString::number(int64_t(std::trunc(double(size.width) + 0.5))));
    heightField_->setText(QString::number(int64_t(std::trunc(double(size.height) + 0.5))));
    if (sizeInPicas_.width != 0 && sizeInPicas_.height != 0) {
        // One figure for both directions, the geometric mean of the two densities: 400 by 100
        // pixels on an extent of 100 by 100 gives 4 and 1, so p is 2, shown as 144 per inch.
        const float p = std::sqrt((size.width / sizeInPicas_.width) * (size.height / sizeInPicas_.height));
        setPixelsPerPica(p);
        changedKSlider(false);
    } else {
        // No extent on the label: no resolution and no estimate.
        resolutionField_->clear();
        kField_->clear();
    }
}

// Shows a density given in pixels per point. The first finite one after setImageRep is remembered,
// and while scale to fit is off each later call shows that one instead of its argument.
void QBImageInfoPanel::setPixelsPerPica(float p)
{
    // Cropping without scaling keeps the picture's density.
    if (!scaleCheckbox_->isChecked() && hasInitialPixelsPerPica_)
        p = initialPixelsPerPica_;
    const float shown = dotsPerPopup_->indexOfSelectedItem() == 1 ? p * kPixelsPerCmFactor : p * kPointsPerInch;
    // Infinity and NaN leave the field empty; converting them to an integer would be undefined.
    resolutionField_->setText(std::isfinite(shown) ? QString::number(int64_t(std::trunc(shown))) : QString());
    if (!hasInitialPixelsPerPica_ && std::isfinite(p)) {
        initialPixelsPerPica_ = p;
        hasInitialPixelsPerPica_ = true;
    }
}

void QBImageInfoPanel::setWasProportional(bool flag)
{
    // Only shows the state; the edit view is not asked to crop again.
    cropProportionallyCheckbox_->setChecked(flag);
}

std::optional<int64_t> QBImageInfoPanel::estimatedKilobytes(kit::Size last, kit::Size original, int64_t bytes,
                                                            int percent)
{
    const double area = double(original.width) * double(original.height);
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // sizes.
    if (!(area > 0) || !(last.width > 0) || !(last.height > 0))
        return std::nullopt;
    // Bytes x percent in 64 bits: 32 would overflow above some 42 MB.
    const int64_t reducedBytes = bytes * int64_t(percent) / 100;
    // Scales the bytes by the share of the area kept and rounds up to whole kilobytes. For
    // 1,000,000 bytes at 50 percent, cropped from 2000 by 1000 to 1000 by 500, a quarter of
    // 500,000 is 125,000 bytes, shown as 123. Zero bytes give 0.
    const double kilobytes = ((double(last.width) * double(last.height)) / area * double(reducedBytes) + 1023) / 1024;
    return int64_t(std::trunc(kilobytes));
}

void QBImageInfoPanel::changedKSlider(bool fromUser)
{
    const int k = kSlider_->value();
    if (sizeInPicas_.width != 0 && sizeInPicas_.height != 0) {
        const std::optional<int64_t> kb = estimatedKilobytes(lastImageSize_, originalImageSize_, noOfBytes_, k);
        kField_->setText(kb ? QString::number(*kb) : QString());
    } else {
        kField_->clear();
    }
    // Only a user's move reaches the edit view, and only when the percentage differs; refreshes
    // from setImageSize and setNoOfBytes stop at the text, which keeps them from looping back
    // through the view.
    if (fromUser && editView_->kPercent() != k)
        editView_->setKPercent(k);
}

// ---- actions

void QBImageInfoPanel::scaleCheck()
{
    editView_->setScaleToFit(scaleCheckbox_->isChecked());
}

void QBImageInfoPanel::cropProportionallyCheck()
{
    editView_->cropProportionally(cropProportionallyCheckbox_->isChecked());
}

void QBImageInfoPanel::setDotsUnits()
{
    // The pixel size is unchanged; replaying it rewrites the resolution in the newly chosen unit.
    setImageSize(lastImageSize_);
}

void QBImageInfoPanel::reduce()
{
    // A sheet of this sheet (an alert) keeps it open.
    if (kit::Sheet::attachedSheet(this))
        return;
    setFocus();
    endWithCode(1);
}

void QBImageInfoPanel::cancel()
{
    resolutionWins_ = false;
    // The first Cancel only takes the crop away.
    if (editView_->clearSelection())
        return;
    endWithCode(0);
}

void QBImageInfoPanel::reject()
{
    // QDialog's own reject is not called, so Escape follows the two steps of cancel(): with a crop
    // drawn, the first press clears it and the sheet stays open.
    cancel();
}

void QBImageInfoPanel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    kSlider_->setFocus(Qt::OtherFocusReason);
}

void QBImageInfoPanel::endWithCode(int code)
{
    // Outside a sheet the panel is just hidden and the code reaches nobody.
    if (kit::Sheet::isSheet(this))
        kit::Sheet::endSheet(this, code);
    else
        hide();
}
