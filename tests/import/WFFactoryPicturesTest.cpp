// The Factory with the picture import installed: its track pictures become
// real montages of several pictures, and its picture-source button is the
// import's, enabled with the factory design and putting a chosen file on the
// factory canvas.
#include "browsers/FactoryFixture.h"

#include "browsers/WFImportImagesButtonInterface.h"
#include "browsers/WFMontageInterface.h"
#include "canvas/QBDesignFocusView.h"
#include "import/WFHelperPrograms.h"
#include "import/WFImportImageController.h"
#include "import/WFImportImagesButton.h"
#include "import/WFPictureDestination.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/ViewHost.h"
#include "model/QBLabelSpec.h"
#include "model/WFTracks.h"

#include <QBuffer>
#include <set>

using namespace factorytest;

namespace {

QByteArray pngBytes(QColor colour)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each track a picture of its own, one of a few plain colours.
std::shared_ptr<WFTracks> tracksWithPictures(int count)
{
    static const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    auto tracks = std::make_shared<WFTracks>();
    QList<WFTrack> list;
    for (int i = 0; i < count; ++i) {
        // A distinct hue keeps every picture apart from the others.
        QColor c = colours[i % 4];
        c.setRed(std::clamp(c.red() - i, 0, 255));
        list.push_back(std::make_shared<QVariantMap>(QVariantMap{{QStringLiteral("TITL"), QStringLiteral("Track %1").arg(i)},
                                                                 {QStringLiteral("IMAG"), pngBytes(c)}}));
    }
    tracks->setTrackList(list);
    return tracks;
}

// The plain colours among a bitmap's pixels, sampled on a coarse grid.
std::set<QRgb> coloursIn(const QImage& image)
{
    std::set<QRgb> found;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += std::max(1, rgb.height() / 64))
        for (int x = 0; x < rgb.width(); x += std::max(1, rgb.width() / 64))
            found.insert(rgb.pixel(x, y) & 0xffc0c0c0u);
    return found;
}

struct FactoryWithImport : FactoryFixture {
    void SetUp() override
    {
        FactoryFixture::SetUp();
        WFImportImagesButton::setHelpersFolderForTesting(tree.path(QStringLiteral("helpers")));
        WFImportImagesButton::install();
        // The panel of the fixture was made before the button maker.
        panel = std::make_unique<QBFactoryFunctionView>();
    }
    void TearDown() override
    {
        EXPECT_TRUE(WFHelperPrograms::waitForRefreshes(20000));
        FactoryFixture::TearDown();
        // The panel's picture button made the shared controller; it goes
        // with the case, and so does install()'s helper observer.
        WFImportImagesButton::resetForTesting();
        WFImportImagesButtonInterface::setMaker({});
        WFMontageInterface::setMaker({});
        WFImportImagesButton::setHelpersFolderForTesting(QString());
    }
    WFImportImagesButton* button() const { return panel->findChild<WFImportImagesButton*>(); }

    // Made before install(), this is the import's controller for the test and
    // goes with it, so that later tests start without one.
    WFImportImageController controller;
};

TEST_F(FactoryWithImport, TrackPicturesBecomeMontagesOfSeveralPictures)
{
    ASSERT_TRUE(WFMontageInterface::available());
    panel->setFunction(kQBFactoryFunction);
    design()->setTracks(tracksWithPictures(8));
    const kit::Size largest = QBLabelSpec::maxElementDimensions();
    const float side = std::max(largest.width, largest.height);
    int montages = 0;
    int singles = 0;
    for (int i = 0; i < 14; ++i) {
        const std::shared_ptr<kit::ImageRep> picture = panel->getRandomImageFromTracks();
        ASSERT_TRUE(picture);
        if (picture->size() != kit::Size(side, side)) {
            ++singles;
            continue;
        }
        ++montages;
        // All four colours of the eight pictures show in one picture.
        const std::set<QRgb> colours = coloursIn(picture->bitmapRepresentation());
        int plain = 0;
        for (QRgb c : {0xffc00000u, 0xff00c000u, 0xff0000c0u, 0xffc0c000u})
            plain += colours.count(c) ? 1 : 0;
        EXPECT_EQ(plain, 4);
    }
    EXPECT_GT(montages, 7);
    EXPECT_EQ(montages + singles, 14);
}

TEST_F(FactoryWithImport, MontageMakerRefusesEmptyRequests)
{
    WFMontageInterface::Request request;
    request.size = kit::Size(100, 100);
    EXPECT_FALSE(WFMontageInterface::montage(request));
    QImage bitmap(10, 10, QImage::Format_RGB32);
    bitmap.fill(Qt::red);
    request.images.push_back(std::make_shared<kit::Image>(bitmap));
    request.size = kit::Size(0, 100);
    EXPECT_FALSE(WFMontageInterface::montage(request));
    request.size = kit::Size(50, 30);
    const std::shared_ptr<kit::Image> made = WFMontageInterface::montage(request);
    ASSERT_TRUE(made && made->isValid());
    EXPECT_EQ(made->size(), kit::Size(50, 30));
    EXPECT_EQ(made->bitmap().size(), QSize(100, 60));
}

TEST_F(FactoryWithImport, PictureSourceButtonFollowsTheFactoryDesign)
{
    ASSERT_TRUE(button());
    EXPECT_EQ(button()->objectName(), QStringLiteral("importImagesButton"));
    EXPECT_TRUE(button()->skipBorder());
    panel->setDocument(std::shared_ptr<QBDesignDocument>());
    EXPECT_FALSE(button()->isEnabled());
    install();
    panel->setFunction(kQBFactoryFunction);
    ASSERT_TRUE(design());
    EXPECT_TRUE(button()->isEnabled());
}

TEST_F(FactoryWithImport, FileChosenWithTheButtonCoversTheFactoryDesign)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    const int before = backgroundPictures();
    const QString file = tree.path(QStringLiteral("chosen.png"));
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    ASSERT_TRUE(image.save(file));
    ASSERT_TRUE(button());
    button()->openDidEnd(kit::NSOKButton, {file});
    const int elements = int(design()->enumerateDesignElements().size());
    EXPECT_EQ(backgroundPictures(), elements);
    EXPECT_GE(backgroundPictures(), before);
    // Every element's background is the chosen picture.
    int chosen = 0;
    for (const QBDesignElementPtr& element : design()->enumerateDesignElements())
        for (const QBGraphicsItemPtr& item : element->objectList())
            if (auto* picture = dynamic_cast<QBImageItem*>(item.get()); picture && item->layer() == 0)
                chosen += picture->imageRep() && picture->imageRep()->pixelsWide() == 60 ? 1 : 0;
    EXPECT_EQ(chosen, elements);
    // A cancelled panel changes nothing.
    const QByteArray after = xml();
    button()->openDidEnd(kit::NSCancelButton, {file});
    EXPECT_EQ(xml(), after);
}

TEST_F(FactoryWithImport, PicturesGoToTheDestinationOnScreen)
{
    install();
    panel->setFunction(kQBFactoryFunction);
    // The design canvas of another function, put aside in the window.
    auto* aside = new QWidget(window->widget());
    aside->hide();
    auto* canvas = new QBDesignFocusView(kit::Rect(0, 0, 200, 200));
    auto* host = new kit::ViewHost(canvas, aside);
    host->resize(200, 200);
    const std::unique_ptr<WFPictureDestination> factory = WFPictureDestination::forWindow(window.get());
    ASSERT_TRUE(factory);
    EXPECT_FALSE(factory->canvas());
    EXPECT_EQ(factory->destinationDocument(), design());
    // On screen, the design canvas comes first.
    aside->show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return host->isVisible(); }));
    const std::unique_ptr<WFPictureDestination> shown = WFPictureDestination::forWindow(window.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->canvas(), canvas);
    // Hidden canvas and factory alike: nothing takes the picture.
    aside->hide();
    editor->setHidden(true);
    EXPECT_FALSE(WFPictureDestination::forWindow(window.get()));
}

} // namespace
