// The image information sheet: the fields for item sizes, pixels, units,
// scale to fit and the slider; the size estimate; crops drawn and moved with
// synthesized drags; and the resulting pictures.
#include "import/QBImageInfoEditView.h"
#include "import/QBImageInfoPanel.h"

#include "canvas/QBEditScrollFocusView.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/Event.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Sheet.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

// The size in units equals the pixel count, so crops given in image units can be read directly as
// pixels in the expectations.
std::shared_ptr<kit::ImageRep> bitmap(int w, int h, QColor fill = Qt::white, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(fill);
    return kit::ImageRep::imageRepWithBitmap(image, kit::Size(float(w), float(h)));
}

// Four quarters, y down in the image: top left red, top right green, bottom
// left blue, bottom right yellow.
std::shared_ptr<kit::ImageRep> quarters(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    // Subtracting the half from the whole, instead of halving again, leaves no unpainted column or
    // row when a side is odd.
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    p.end();
    return kit::ImageRep::imageRepWithBitmap(image, kit::Size(float(w), float(h)));
}

// Presses at `from` and releases at `to` (image units), dragging through the
// middle, with the modifiers held throughout.
void drag(QBImageInfoEditView& view, kit::Point from, kit::Point to, kit::ModifierFlags mods = 0)
{
    // Mouse events carry base coordinates, so a point passes from image units through the drawing
    // transform to the view and from there to the base. The transform is fetched for each point,
    // so a change of it during the drag is taken into account.
    const auto base = [&view](kit::Point image) {
        return view.convertPointToView(view.drawingTransform().transformPoint(image), nullptr);
    };
    view.mouseDown(kit::Event::mouseEvent(kit::EventType::LeftMouseDown, base(from), mods));
    // The stop halfway makes the view handle two movements in one drag. A handler that added the
    // whole distance since the press at each event would end up too far.
    const kit::Point middle((from.x + to.x) / 2, (from.y + to.y) / 2);
    view.mouseDragged(kit::Event::mouseEvent(kit::EventType::LeftMouseDragged, base(middle), mods));
    view.mouseDragged(kit::Event::mouseEvent(kit::EventType::LeftMouseDragged, base(to), mods));
    view.mouseUp(kit::Event::mouseEvent(kit::EventType::LeftMouseUp, base(to), mods));
}

// The tolerance allows for rounding, since the points have been converted from image units to
// event coordinates and back.
void expectRect(kit::Rect r, float x, float y, float w, float h)
{
    EXPECT_NEAR(r.origin.x, x, 0.05) << "x";
    EXPECT_NEAR(r.origin.y, y, 0.05) << "y";
    EXPECT_NEAR(r.size.width, w, 0.05) << "width";
    EXPECT_NEAR(r.size.height, h, 0.05) << "height";
}

struct FieldCase {
    const char* name;
    int pixelsWide, pixelsHigh;
    float itemWidth, itemHeight;
    int slider;
    bool scaleToFit;
    bool perCm;
    const char* width;
    const char* height;
    const char* resolution;
};

class ImageInfoFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ImageInfoFields, ShowSizeAndResolution)
{
    const FieldCase& c = GetParam();
    QBImageInfoPanel panel;
    panel.setSizeInPicas(kit::Size(c.itemWidth, c.itemHeight));
    panel.setImageRep(bitmap(c.pixelsWide, c.pixelsHigh));
    panel.setNoOfBytes(400 * 1024);
    if (c.perCm) {
        // The selection is set from code and the action is then called directly, standing in for a
        // user's choice from the menu.
        panel.dotsPerPopup()->selectItemAtIndex(1);
        panel.setDotsUnits();
    }
    if (c.scaleToFit) {
        // QCheckBox::setChecked() does not emit clicked(), so the panel's handler is called by
        // hand.
        panel.scaleCheckbox()->setChecked(true);
        panel.scaleCheck();
    }
    // QSlider emits valueChanged() just when the value differs. A row whose value the slider
    // already holds therefore checks the fields as the earlier calls left them.
    panel.kSlider()->setValue(c.slider);
    EXPECT_EQ(panel.widthField()->text(), QLatin1String(c.width));
    EXPECT_EQ(panel.heightField()->text(), QLatin1String(c.height));
    EXPECT_EQ(panel.resolutionField()->text(), QLatin1String(c.resolution));
    EXPECT_EQ(panel.editView()->kPercent(), c.slider);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageInfoFields,
    ::testing::Values(FieldCase{"PerInch", 1000, 500, 250, 125, 100, false, false, "1000", "500", "288"},
                      FieldCase{"PerCm", 1000, 500, 250, 125, 100, false, true, "1000", "500", "113"},
                      FieldCase{"HalfKeepsDensity", 1000, 500, 250, 125, 50, false, false, "500", "250", "288"},
                      FieldCase{"HalfScaled", 1000, 500, 250, 125, 50, true, false, "500", "250", "144"},
                      FieldCase{"HalfScaledPerCm", 1000, 500, 250, 125, 50, true, true, "500", "250", "56"},
                      FieldCase{"OddSizesRound", 333, 201, 100, 60, 100, false, false, "333", "201", "240"},
                      FieldCase{"SliderZeroStillOnePixel", 1000, 500, 250, 125, 0, true, false, "1", "1", "0"},
                      FieldCase{"ZeroItemWidth", 1000, 500, 0, 125, 100, false, false, "1000", "500", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct EstimateCase {
    const char* name;
    int64_t bytes;
    int slider;
    bool cropHalfWidth;
    const char* kilobytes;
};

class ImageInfoEstimates : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(ImageInfoEstimates, FollowCropAndSlider)
{
    const EstimateCase& c = GetParam();
    QBImageInfoPanel panel;
    panel.setSizeInPicas(kit::Size(250, 125));
    panel.setImageRep(bitmap(1000, 500));
    // The largest row, 104857600 bytes, still fits in 32 bits. Its product with 100 percent does
    // not, which is what that row is for.
    panel.setNoOfBytes(int32_t(c.bytes));
    if (c.cropHalfWidth)
        drag(*panel.editView(), kit::Point(0, 0), kit::Point(500, 500));
    panel.kSlider()->setValue(c.slider);
    EXPECT_EQ(panel.kField()->text(), QLatin1String(c.kilobytes));
}

// Half the width gives half the size, 400 to 200. Half on the slider gives an eighth, 400 to 50
// and 102400 to 12800: the area falls to a quarter and the percentage halves that once more.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageInfoEstimates,
    ::testing::Values(EstimateCase{"Whole", 400 * 1024, 100, false, "400"},
                      EstimateCase{"HalfWidthCrop", 400 * 1024, 100, true, "200"},
                      EstimateCase{"SliderHalf", 400 * 1024, 50, false, "50"},
                      // Bytes x percent beyond 32 bits.
                      EstimateCase{"LargePicture", 100 * 1024 * 1024, 100, false, "102400"},
                      EstimateCase{"LargePictureHalf", 100 * 1024 * 1024, 50, false, "12800"},
                      EstimateCase{"NoBytes", 0, 100, false, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageInfoEstimate, ZeroSizesShowNone)
{
    // A zero side in either size yields no value instead of a division by zero or an estimate of
    // nothing.
    EXPECT_FALSE(QBImageInfoPanel::estimatedKilobytes(kit::Size(10, 10), kit::Size(0, 0), 1000, 100));
    EXPECT_FALSE(QBImageInfoPanel::estimatedKilobytes(kit::Size(0, 10), kit::Size(10, 10), 1000, 100));
    QBImageInfoPanel panel;
    // Here the width alone would give a usable ratio of 4 pixels per unit. The zero height must
    // still leave both fields empty.
    panel.setSizeInPicas(kit::Size(250, 0));
    panel.setImageRep(bitmap(1000, 500));
    panel.setNoOfBytes(4096);
    EXPECT_TRUE(panel.kField()->text().isEmpty());
    EXPECT_TRUE(panel.resolutionField()->text().isEmpty());
}

TEST(ImageInfoPanel, InitialResolutionIsTakenAgainOnEachOpening)
{
    QBImageInfoPanel panel;
    panel.setSizeInPicas(kit::Size(250, 125));
    panel.setImageRep(bitmap(1000, 500));
    EXPECT_FLOAT_EQ(panel.initialPixelsPerPica(), 4.0f);
    panel.scaleCheckbox()->setChecked(true);
    panel.kSlider()->setValue(30);
    // The returned picture is not needed. The call ends the first use of the panel, so that the
    // same object can be opened again with another picture.
    panel.getAndReleaseImageRep();
    panel.setSizeInPicas(kit::Size(100, 100));
    panel.setImageRep(bitmap(100, 100));
    // The settings of the first use, scaling on and the slider at 30, must not carry over. With
    // 100 pixels on 100 units the ratio is 1, which shows as 72 per inch; a ratio kept from before
    // would show 288.
    EXPECT_FALSE(panel.scaleCheckbox()->isChecked());
    EXPECT_EQ(panel.kSlider()->value(), 100);
    EXPECT_EQ(panel.resolutionField()->text(), QLatin1String("72"));
    EXPECT_FLOAT_EQ(panel.resolution(), 1.0f);
}

// ---- crops drawn with the mouse on a 4:3 picture

class ImageInfoCrop : public ::testing::Test {
protected:
    void SetUp() override { view.setImageRep(bitmap(400, 300)); }
    // The view is smaller than the 400 x 300 picture, so view and image coordinates differ and
    // points have to go through the conversion in drag().
    QBImageInfoEditView view{kit::Rect(0, 0, 360, 270)};
};

TEST_F(ImageInfoCrop, FreeRectangleFollowsThePointer)
{
    drag(view, kit::Point(50, 50), kit::Point(250, 100));
    ASSERT_TRUE(view.hasSelection());
    expectRect(view.selectionRect(), 50, 50, 200, 50);
    EXPECT_FALSE(view.wasProportional());
    // Drawn backwards, the rectangle is the same.
    drag(view, kit::Point(250, 100), kit::Point(50, 50));
    // This drag starts on the far corner of the existing selection. That corner must count as
    // outside, so that a new rectangle begins; a move by (-200, -50) would have put the origin at
    // (-150, 0). The origin is the lower of the two ends on both axes.
    expectRect(view.selectionRect(), 50, 50, 200, 50);
}

struct ProportionalCase {
    const char* name;
    bool shift;
    bool setting;
    kit::Point to;
    kit::Rect expected;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from ImageInfoCrop.
class ImageInfoProportional : public ImageInfoCrop, public ::testing::WithParamInterface<ProportionalCase> {};

TEST_P(ImageInfoProportional, KeepsThePicturesRatio)
{
    const ProportionalCase& c = GetParam();
    // The setting and the Shift key are two ways to the same constraint, and the rows use one at a
    // time.
    view.cropProportionally(c.setting);
    drag(view, kit::Point(100, 100), c.to, c.shift ? kit::ShiftKeyMask : 0);
    expectRect(view.selectionRect(), c.expected.origin.x, c.expected.origin.y, c.expected.size.width,
               c.expected.size.height);
    EXPECT_TRUE(view.wasProportional());
}

// At 4:3, a movement of 200 by 60 is limited by its height: 60 * 4 / 3 = 80 wide. One of 40 by 190
// is limited by its width: 40 * 3 / 4 = 30 high. Going down and left, the pressed corner stays
// fixed, so the origin moves to (20, 40).
INSTANTIATE_TEST_SUITE_P(
    Table, ImageInfoProportional,
    ::testing::Values(
        // The movement that is smaller for the proportions decides.
        ProportionalCase{"ShiftWide", true, false, kit::Point(300, 160), kit::Rect(100, 100, 80, 60)},
        ProportionalCase{"ShiftTall", true, false, kit::Point(140, 290), kit::Rect(100, 100, 40, 30)},
        ProportionalCase{"ShiftDownLeft", true, false, kit::Point(20, 40), kit::Rect(20, 40, 80, 60)},
        ProportionalCase{"SettingWide", false, true, kit::Point(300, 160), kit::Rect(100, 100, 80, 60)},
        ProportionalCase{"SettingTall", false, true, kit::Point(140, 290), kit::Rect(100, 100, 40, 30)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageInfoCrop, ShiftPressedDuringTheDragTakesEffectAtOnce)
{
    const auto base = [this](kit::Point image) {
        return view.convertPointToView(view.drawingTransform().transformPoint(image), nullptr);
    };
    view.mouseDown(kit::Event::mouseEvent(kit::EventType::LeftMouseDown, base(kit::Point(0, 0))));
    view.mouseDragged(kit::Event::mouseEvent(kit::EventType::LeftMouseDragged, base(kit::Point(200, 60))));
    expectRect(view.selectionRect(), 0, 0, 200, 60);
    // The pointer has not moved, so the view has to work out the rectangle again from the press
    // and the last position when just the modifiers change.
    view.flagsChanged(kit::Event::mouseEvent(kit::EventType::FlagsChanged, base(kit::Point(200, 60)), kit::ShiftKeyMask));
    expectRect(view.selectionRect(), 0, 0, 80, 60);
    // Releasing Shift must bring back the full width of 200. This fails if the constrained 80 x 60
    // rectangle has replaced the pointer's position as the basis.
    view.flagsChanged(kit::Event::mouseEvent(kit::EventType::FlagsChanged, base(kit::Point(200, 60)), 0));
    expectRect(view.selectionRect(), 0, 0, 200, 60);
    view.mouseUp(kit::Event::mouseEvent(kit::EventType::LeftMouseUp, base(kit::Point(200, 60))));
}

TEST_F(ImageInfoCrop, MovingWithShiftKeepsOneAxis)
{
    drag(view, kit::Point(50, 50), kit::Point(150, 150));
    // The press lies inside the 100 x 100 selection and so moves it. Of the movement (30, 10) the
    // larger part wins: x goes from 50 to 80 and y stays.
    drag(view, kit::Point(100, 100), kit::Point(130, 110), kit::ShiftKeyMask);
    expectRect(view.selectionRect(), 80, 50, 100, 100);
    // Now (-5, 40) favours the vertical, so y goes from 50 to 90. The axis is chosen anew for each
    // drag, and without Shift, below, both parts apply.
    drag(view, kit::Point(100, 100), kit::Point(95, 140), kit::ShiftKeyMask);
    expectRect(view.selectionRect(), 80, 90, 100, 100);
    drag(view, kit::Point(100, 100), kit::Point(110, 90));
    expectRect(view.selectionRect(), 90, 80, 100, 100);
}

TEST_F(ImageInfoCrop, RectangleIsCutToThePicture)
{
    drag(view, kit::Point(300, 200), kit::Point(350, 250));
    drag(view, kit::Point(320, 220), kit::Point(400, 300));
    // The move by (80, 80) carries the selection past the 400 x 300 picture. The selection keeps
    // its 50 x 50 size, and the cut is made when the overlap is asked for: 400 - 380 and 300 - 280
    // leave 20 x 20.
    expectRect(view.selectionRect(), 380, 280, 50, 50);
    expectRect(view.selectedRectIntersect(), 380, 280, 20, 20);
    EXPECT_NEAR(view.getTrueSelectedSize().width, 20, 0.05);
}

TEST_F(ImageInfoCrop, CropBelowOnePixelIsNoCrop)
{
    const auto original = view.imageRep();
    drag(view, kit::Point(10, 10), kit::Point(10.4f, 80));
    // The selection exists but is 0.4 units wide. It is ignored when the size and the result are
    // determined, so the full width and the original object come back.
    EXPECT_TRUE(view.hasSelection());
    EXPECT_NEAR(view.getTrueSelectedSize().width, 400, 0.01);
    EXPECT_EQ(view.getImageRep(), original);
}

// The sheet begun on a window, its return codes recorded.
class ImageInfoSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(600, 400);
        panel.setSizeInPicas(kit::Size(100, 75));
        panel.setImageRep(bitmap(400, 300));
        ASSERT_TRUE(kit::Sheet::beginSheet(&panel, &window, [this](int code) { codes.push_back(code); }));
    }
    // Members are destroyed in reverse order, so the panel goes before the window. A QWidget
    // deletes the children it still has, which must not happen to a member object.
    QWidget window;
    QBImageInfoPanel panel;
    std::vector<int> codes;
};

TEST_F(ImageInfoSheet, FirstCancelRemovesTheCropSecondEndsTheSheet)
{
    drag(*panel.editView(), kit::Point(10, 10), kit::Point(110, 60));
    EXPECT_EQ(panel.widthField()->text(), QLatin1String("100"));
    // With a crop present, cancel() drops the crop and the sheet stays open without reporting a
    // code. The width field returns from 100 to the full 400.
    panel.cancel();
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(kit::Sheet::isSheet(&panel));
    EXPECT_FALSE(panel.editView()->hasSelection());
    EXPECT_EQ(panel.widthField()->text(), QLatin1String("400"));
    // With no crop left, the same call ends the sheet with code 0.
    panel.cancel();
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_FALSE(kit::Sheet::isSheet(&panel));
}

TEST_F(ImageInfoSheet, OkEndsWithOneUnlessASheetIsOnThePanel)
{
    QDialog alert;
    // While another sheet is attached to the panel, reduce() must do nothing. The alert's own
    // handler is empty, so the recorded codes can come from the panel's sheet alone.
    ASSERT_TRUE(kit::Sheet::beginSheet(&alert, &panel, [](int) {}));
    panel.reduce();
    EXPECT_TRUE(codes.empty());
    kit::Sheet::endSheet(&alert, 0);
    panel.reduce();
    EXPECT_EQ(codes, std::vector<int>{1});
}

// ---- results

TEST(ImageInfoResult, NothingChangedGivesTheSamePicture)
{
    QBImageInfoEditView view(kit::Rect(0, 0, 360, 270));
    const auto picture = bitmap(400, 300);
    view.setImageRep(picture);
    // Scaling to fit without a crop or reduction changes nothing, so the same object is expected,
    // not an equal copy. Taking it also empties the view.
    view.setScaleToFit(true);
    EXPECT_EQ(view.getAndReleaseImageRep(), picture);
    EXPECT_EQ(view.imageRep(), nullptr);
}

TEST(ImageInfoResult, CroppedBitmapKeepsTheChosenPixels)
{
    QBImageInfoEditView view(kit::Rect(0, 0, 360, 270));
    // Image units count y upwards while bitmap rows count downwards. The crop from y = 150 to 300
    // is therefore rows 0 to 149; without the flip the result would be yellow.
    view.setImageRep(quarters(400, 300));
    // The upper right quarter in y-up image units: green.
    drag(view, kit::Point(200, 150), kit::Point(400, 300));
    const auto result = view.getAndReleaseImageRep();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isBitmap());
    EXPECT_FALSE(result->data().isEmpty());
    EXPECT_EQ(result->pixelsWide(), 200);
    EXPECT_EQ(result->pixelsHigh(), 150);
    EXPECT_EQ(result->size(), kit::Size(200, 150));
    const QImage pixels = result->bitmap();
    EXPECT_EQ(pixels.pixelColor(0, 0), QColor(Qt::green));
    // The opposite corner is checked too, so a crop shifted by a pixel would show a neighbouring
    // quarter.
    EXPECT_EQ(pixels.pixelColor(199, 149), QColor(Qt::green));
    EXPECT_FALSE(result->hasAlpha());
}

TEST(ImageInfoResult, ScaleToFitGivesTheResultTheOldSize)
{
    QBImageInfoEditView view(kit::Rect(0, 0, 360, 270));
    view.setImageRep(quarters(400, 300));
    drag(view, kit::Point(0, 0), kit::Point(200, 150));
    view.setScaleToFit(true);
    const auto result = view.getAndReleaseImageRep();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixelsWide(), 200);
    // Pixels and size are separate: the crop keeps its 200 pixels but is stretched over the old
    // 400 units, at half the density.
    EXPECT_EQ(result->size(), kit::Size(400, 300));
    EXPECT_EQ(result->bitmap().pixelColor(10, 10), QColor(Qt::blue));
}

struct ReduceCase {
    const char* name;
    int percent;
    int wide, high;
};

class ImageInfoReduce : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(ImageInfoReduce, ReducedSizes)
{
    const ReduceCase& c = GetParam();
    QBImageInfoEditView view(kit::Rect(0, 0, 360, 270));
    view.setImageRep(bitmap(1000, 500, Qt::red));
    view.setKPercent(c.percent);
    const auto result = view.getAndReleaseImageRep();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixelsWide(), c.wide);
    EXPECT_EQ(result->pixelsHigh(), c.high);
    // Stored as compressed TIFF (LZW stands in for PackBits).
    EXPECT_EQ(qmtest::tiffCompression(result->data()), 5);
    EXPECT_EQ(result->bitmap().pixelColor(0, 0), QColor(Qt::red));
}

// The percentage applies to each side, so 10 percent of 1000 x 500 is 100 x 50. At zero both sides
// are held at one pixel, since an image without pixels would be null.
INSTANTIATE_TEST_SUITE_P(Table, ImageInfoReduce,
                         ::testing::Values(ReduceCase{"Half", 50, 500, 250}, ReduceCase{"Tenth", 10, 100, 50},
                                           ReduceCase{"One", 1, 10, 5}, ReduceCase{"ZeroIsOnePixel", 0, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageInfoResult, AlphaIsKept)
{
    for (bool translucent : {true, false}) {
        QBImageInfoEditView view(kit::Rect(0, 0, 360, 270));
        // The two sources differ in format: ARGB32 carries alpha and RGB32 does not. The result
        // must follow its source both ways, neither losing alpha nor gaining it.
        view.setImageRep(translucent ? bitmap(200, 100, QColor(255, 0, 0, 128), QImage::Format_ARGB32)
                                     : bitmap(200, 100, Qt::red));
        drag(view, kit::Point(0, 0), kit::Point(100, 100));
        view.setKPercent(50);
        const auto result = view.getAndReleaseImageRep();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->pixelsWide(), 50);
        EXPECT_EQ(result->hasAlpha(), translucent);
        // Scaling and conversion of translucent pixels may round, hence the margin of 2 around
        // 128.
        if (translucent)
            EXPECT_NEAR(result->bitmap().pixelColor(5, 5).alpha(), 128, 2);
    }
}

TEST(ImageInfoResult, PDFIsCroppedAndReducedAsPDF)
{
    // 400 x 300 points: the lower left quarter blue (y up), the rest red.
    const QByteArray pdf = qmtest::pdfPage(QSizeF(400, 300), [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 400, 300), Qt::red);
        // The painter counts y downwards, so y = 150 to 300 is the lower half of the page.
        p.fillRect(QRectF(0, 150, 200, 150), Qt::blue);
    });
    const auto picture = kit::ImageRep::imageRepWithData(pdf);
    ASSERT_TRUE(picture && picture->isPDF());
    QBImageInfoEditView view(kit::Rect(0, 0, 360, 270));
    view.setImageRep(picture);
    // The crop spans x = 100 to 300 and the blue ends at x = 200, so the left 100 points of the
    // result are blue. In height, 50 to 150 lies wholly within the blue quarter.
    drag(view, kit::Point(100, 50), kit::Point(300, 150));
    const auto cropped = view.getImageRep();
    ASSERT_TRUE(cropped && cropped->isPDF());
    expectRect(cropped->bounds(), 0, 0, 200, 100);
    const QImage pixels = cropped->rasterized(200, 100);
    EXPECT_EQ(pixels.pixelColor(50, 50).blue(), 255) << "left part blue";
    EXPECT_EQ(pixels.pixelColor(150, 50).red(), 255) << "right part red";

    // getImageRep() has left the picture and the crop in the view, so the reduction starts from
    // the 200 x 100 crop and gives 100 x 50. From the whole page it would have been 200 x 150.
    view.setKPercent(50);
    const auto reduced = view.getAndReleaseImageRep();
    ASSERT_TRUE(reduced && reduced->isPDF());
    expectRect(reduced->bounds(), 0, 0, 100, 50);
    // The source object is shared with the view, and neither result may have altered it.
    EXPECT_EQ(picture->size(), kit::Size(400, 300));
}

TEST(ImageInfoPanel, ScrollContainersMakeTheirOwnSheet)
{
    QBImageInfoPanel::install();
    QBEditScrollFocusView container(kit::Rect(0, 0, 400, 300));
    QBImageInfoPanelInterface* panel = container.imageInfoPanel();
    EXPECT_NE(dynamic_cast<QBImageInfoPanel*>(panel), nullptr);
    // A second request must return the panel already made, not another one.
    EXPECT_EQ(container.imageInfoPanel(), panel);
    // The maker is static and outlives the test, so it is cleared to keep it from affecting tests
    // that run later in the same process.
    QBImageInfoPanelInterface::setMaker(nullptr);
}

} // namespace
