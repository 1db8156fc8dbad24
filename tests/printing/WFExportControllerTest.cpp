/*
 * Exports one design element, mostly a red disc, as TIFF, JPEG, BMP or PDF and reads the returned
 * bytes back to judge them. The fixture builds a design with a disc and a cover, and its
 * exportDisc helper feeds the exporter; decode and recordedPPI then turn the bytes into pixels and
 * a resolution that tests compare with sizes worked out by hand. Tables of cases cover pixel
 * sizes, TIFF compression and refused input. Other tests check that an export restores the
 * design's state and that the exporter answers through the interface once installed.
 */
#include "SheetFixture.h"

#include "kit/foundation/Log.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "printing/WFExportController.h"
#include "printing/WFExportView.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <cmath>
#include <poppler-qt6.h>

namespace {

using qmtest::designWith;
using Format = WFExportControllerInterface::Format;

// Draws a word as text and records what the design's track preview was
// while it drew.
class WordItem : public QBRectItem {
public:
    explicit WordItem(kit::Rect r) : QBRectItem(r) {}
    void drawIn(kit::View*, QBDesignElement*) override
    {
        ++draws;
        // Without a document the flag keeps its last value, so a test that reads
        // previewWhileDrawing must set documentSeen before the export.
        if (auto* doc = documentSeen)
            previewWhileDrawing = doc->trackPreview();
        if (auto* ctx = kit::GraphicsContext::currentContext()) {
            ctx->withUprightText(kit::Point(100, 150), [](QPainter& p) {
                QFont f(QStringLiteral("DejaVu Sans"));
                f.setPixelSize(24);
                p.setFont(f);
                p.setPen(Qt::black);
                p.drawText(QPointF(0, 0), QStringLiteral("VECTORWORD"));
            });
        }
    }
    QBDesignDocument* documentSeen = nullptr;
    int draws = 0;
    bool previewWhileDrawing = false;
};

class WFExportControllerTest : public qmtest::PrintingTest {
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        design_ = designWith({"Disc", "CDCover"}, kit::Color::redColor());
        disc_ = elementOf("Disc");
        ASSERT_TRUE(disc_);
    }
    QBDesignElementPtr elementOf(const QString& type)
    {
        for (const auto& e : design_->enumerateDesignElements())
            if (e->name() == type)
                return e;
        return nullptr;
    }
    std::optional<QByteArray> exportDisc(int format, kit::Size size, int ppi, int compression = 0, int quality = 0)
    {
        return WFExportController::exportDesignElement(*design_, *disc_, format, size, ppi, compression, quality);
    }
    static QImage decode(const QByteArray& bytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        return reader.read();
    }
    // Pixels per inch that the file records, as kit reads it.
    static double recordedPPI(const QByteArray& bytes)
    {
        auto rep = kit::ImageRep::imageRepWithData(bytes);
        // The negated test also turns away a NaN width, which a check for width <= 0 would let
        // through. A result of 0 fails the size cases.
        if (!rep || !(rep->size().width > 0))
            return 0;
        // The size is in points, 72 to the inch: 1400 pixels across 336 points give 1400 * 72 /
        // 336 = 300.
        return rep->pixelsWide() * 72.0 / rep->size().width;
    }

    std::shared_ptr<QBDesignDocument> design_;
    QBDesignElementPtr disc_;
};

struct SizeCase {
    int format;
    float width, height;
    int ppi;
    // Expected pixels are points * ppi / 72 rounded up on each axis: 336 * 300 / 72 is exactly
    // 1400, while 100.1 points at 72 ppi need 101 pixels and 50.5 need 51.
    int pixelsWide, pixelsHigh;
};

class WFExportSizeTest : public WFExportControllerTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WFExportSizeTest, PixelSizeIsTheCeilingAndThePPIIsRecorded)
{
    const SizeCase c = GetParam();
    const std::optional<QByteArray> bytes = exportDisc(c.format, kit::Size(c.width, c.height), c.ppi);
    ASSERT_TRUE(bytes);
    const QImage image = decode(*bytes);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), c.pixelsWide);
    EXPECT_EQ(image.height(), c.pixelsHigh);
    // BMP, for one, stores whole pixels per metre, so an exact match can't be asked for; at 300
    // ppi the margin is 3 + 0.5 = 3.5.
    EXPECT_NEAR(recordedPPI(*bytes), c.ppi, c.ppi * 0.01 + 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WFExportSizeTest,
    ::testing::Values(SizeCase{Format::kExportTIFF, 336, 336, 300, 1400, 1400},
                      SizeCase{Format::kExportJPEG, 336, 336, 300, 1400, 1400},
                      SizeCase{Format::kExportBMP, 336, 336, 300, 1400, 1400},
                      SizeCase{Format::kExportTIFF, 100.1f, 50, 72, 101, 50},
                      SizeCase{Format::kExportBMP, 100.1f, 50.5f, 72, 101, 51},
                      SizeCase{Format::kExportJPEG, 336, 336, 150, 700, 700},
                      SizeCase{Format::kExportBMP, 72, 36, 96, 96, 48}));

TEST_F(WFExportControllerTest, WhiteOutsideTheDiscAndTheDesignInside)
{
    const std::optional<QByteArray> bytes = exportDisc(Format::kExportTIFF, kit::Size(336, 336), 300);
    ASSERT_TRUE(bytes);
    const QImage image = decode(*bytes);
    ASSERT_EQ(image.size(), QSize(1400, 1400));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    // The disc fills the square with a radius of about 700 pixels around (700, 700), so both
    // corners lie outside it, while the point at (700, 200) is 500 pixels above the centre and
    // inside.
    EXPECT_EQ(image.pixelColor(1394, 1394), QColor(Qt::white));
    const QColor inside = image.pixelColor(700, 200);
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
}

TEST_F(WFExportControllerTest, WideSizeCentresTheLabelBetweenWhiteBands)
{
    const std::optional<QByteArray> bytes = exportDisc(Format::kExportBMP, kit::Size(500, 336), 72);
    ASSERT_TRUE(bytes);
    const QImage image = decode(*bytes);
    ASSERT_EQ(image.size(), QSize(500, 336));
    // The disc spans x 82 to 418; its middle row is red across, the bands white.
    EXPECT_EQ(image.pixelColor(40, 168), QColor(Qt::white));
    // The spare width is 500 - 336 = 164 points, 82 on each side at 72 ppi; testing both bands
    // shows a label pushed to one side.
    EXPECT_EQ(image.pixelColor(460, 168), QColor(Qt::white));
    EXPECT_GT(image.pixelColor(100, 168).red(), 200);
    EXPECT_LT(image.pixelColor(100, 168).green(), 60);
    EXPECT_GT(image.pixelColor(400, 168).red(), 200);
    EXPECT_LT(image.pixelColor(400, 168).blue(), 60);
}

// The compression argument alone decides the tag in these cases: 5 gives 5 at quality 100 and at
// 50, while 0 and 1 both give 1, which TIFF defines as uncompressed.
struct TiffCase {
    int compression, quality;
    int tag; // the compression tag written
};

class WFExportTiffTest : public WFExportControllerTest, public ::testing::WithParamInterface<TiffCase> {};

TEST_P(WFExportTiffTest, CompressionTag)
{
    const TiffCase c = GetParam();
    const std::optional<QByteArray> bytes = exportDisc(Format::kExportTIFF, kit::Size(40, 40), 72, c.compression,
                                                       c.quality);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(qmtest::tiffCompression(*bytes), c.tag);
}

INSTANTIATE_TEST_SUITE_P(Compression, WFExportTiffTest,
                         ::testing::Values(TiffCase{0, 0, 1}, TiffCase{1, 0, 1}, TiffCase{5, 100, 5},
                                           TiffCase{5, 50, 5}));

TEST_F(WFExportControllerTest, JPEGUsesTheFactorOnlyWithCompression)
{
    const kit::Size size(120, 120);
    // The expected bytes take their own route: the view's PDF goes straight to makeBitmapFrom with
    // the factor set by hand. Byte equality needs both routes to render alike.
    const QByteArray pdf = [&] {
        WFExportView view(kit::Rect(0, 0, size.width, size.height));
        view.setDesignDocument(design_.get());
        view.setElement(disc_);
        return view.dataWithPDFInsideRect(kit::Rect(0, 0, size.width, size.height));
    }();
    auto withFactor = [&](std::optional<float> factor) {
        kit::ImageRep::Properties p;
        p.compressionFactor = factor;
        return WFExportController::makeBitmapFrom(pdf, size, 72, kit::ImageRep::FileType::JPEG, p);
    };
    const auto q75 = exportDisc(Format::kExportJPEG, size, 72, 1, 75);
    const auto q95 = exportDisc(Format::kExportJPEG, size, 72, 1, 95);
    // With compression 0 the quality of 10 has no effect: the result must equal a JPEG made with
    // no factor set. With compression 1, quality 75 becomes the factor 0.75.
    const auto plain = exportDisc(Format::kExportJPEG, size, 72, 0, 10);
    ASSERT_TRUE(q75 && q95 && plain);
    EXPECT_EQ(*q75, *withFactor(0.75f));
    EXPECT_EQ(*q95, *withFactor(0.95f));
    EXPECT_NE(*q75, *q95);
    EXPECT_EQ(*plain, *withFactor(std::nullopt));
}

TEST_F(WFExportControllerTest, PDFKeepsTextAsVectors)
{
    auto word = std::make_shared<WordItem>(kit::Rect(0, 0, 10, 10));
    word->documentSeen = design_.get();
    // currentObjectList belongs to the current element, so the disc has to be made current before
    // the word is added, or the word would land elsewhere.
    design_->setCurrentDesignElement(disc_);
    design_->currentObjectList().push_back(word);
    const std::optional<QByteArray> pdf = exportDisc(Format::kExportPDF, kit::Size(336, 336), 300);
    ASSERT_TRUE(pdf);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(*pdf);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 1);
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    // A PDF page is measured in points, so the 300 ppi doesn't scale it to 1400.
    EXPECT_EQ(page->pageSizeF(), QSizeF(336, 336));
    // An empty rectangle asks Poppler for the text of the whole page. Text turned into pixels
    // would not be found.
    EXPECT_TRUE(page->text(QRectF()).contains(QStringLiteral("VECTORWORD")));
    EXPECT_GE(word->draws, 1);
    EXPECT_TRUE(word->previewWhileDrawing);
}

TEST_F(WFExportControllerTest, CurrentElementAndPreviewArePutBack)
{
    const QBDesignElementPtr cover = elementOf("CDCover");
    ASSERT_TRUE(cover);
    design_->setCurrentDesignElement(cover);
    // The export turns preview on while it draws, so both the flag and the list name set here have
    // to come back afterwards.
    design_->setTrackPreview(false, QStringLiteral("draftTracks"));
    const std::optional<QByteArray> bytes = exportDisc(Format::kExportBMP, kit::Size(336, 336), 72);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(design_->currentDesignElement(), cover);
    std::optional<QString> list;
    EXPECT_FALSE(design_->trackPreviewWith(&list));
    EXPECT_EQ(list, std::optional<QString>(QStringLiteral("draftTracks")));
    // The disc was drawn, not the cover: white corners.
    const QImage image = decode(*bytes);
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::white));
}

TEST_F(WFExportControllerTest, UnsupportedFormatLogsItsNumber)
{
    for (int format : {0, 5, 7, -1}) {
        EXPECT_FALSE(exportDisc(format, kit::Size(100, 100), 72));
        EXPECT_TRUE(logged().contains(QString::asprintf("Attempt to export to unsupported image format: %d", format)))
            << format;
    }
}

// Cases cover a ppi outside 1 to 4800, sizes that are zero, negative, NaN or infinite, and too
// many pixels. PDF sizes are checked too, though a PDF page isn't made of pixels.
struct CapCase {
    int format;
    float width, height;
    int ppi;
};

class WFExportCapTest : public WFExportControllerTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(WFExportCapTest, RefusedWithAReason)
{
    const CapCase c = GetParam();
    EXPECT_FALSE(exportDisc(c.format, kit::Size(c.width, c.height), c.ppi));
    EXPECT_FALSE(WFExportController::lastFailureReason().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Caps, WFExportCapTest,
    ::testing::Values(CapCase{Format::kExportTIFF, 336, 336, 0}, CapCase{Format::kExportTIFF, 336, 336, 4801},
                      CapCase{Format::kExportJPEG, 336, 336, -300}, CapCase{Format::kExportBMP, 0, 336, 300},
                      CapCase{Format::kExportBMP, -5, 336, 300}, CapCase{Format::kExportBMP, NAN, 336, 300},
                      CapCase{Format::kExportTIFF, INFINITY, 336, 300},
                      // 14400 x 14400 pixels: over 200 million.
                      CapCase{Format::kExportTIFF, 3456, 3456, 300}, CapCase{Format::kExportBMP, 1e30f, 1, 72},
                      CapCase{Format::kExportPDF, 0, 336, 300}, CapCase{Format::kExportPDF, NAN, 336, 300}));

TEST_F(WFExportControllerTest, LimitsAreInclusive)
{
    EXPECT_TRUE(WFExportController::pixelSizeFor(kit::Size(72, 72), 1));
    EXPECT_EQ(WFExportController::pixelSizeFor(kit::Size(1, 1), 4800), QSize(67, 67));
    // Exactly at the cap: 10000 x 20000.
    EXPECT_TRUE(WFExportController::pixelSizeFor(kit::Size(720, 1440), 1000));
    // The extra 0.1 point gives 10001.4 pixels, rounded up to 10002; 10002 * 20000 is 200,040,000,
    // just over the cap.
    EXPECT_FALSE(WFExportController::pixelSizeFor(kit::Size(720.1f, 1440), 1000));
}

TEST_F(WFExportControllerTest, UnreadablePDFGivesAWhiteBitmap)
{
    // 144 ppi is two pixels a point, hence 20 by 40. Unreadable PDF data yields a blank page of
    // full size, not an empty optional, so the result doesn't reveal it.
    const auto bytes = WFExportController::makeBitmapFrom(QByteArray("junk"), kit::Size(10, 20), 144,
                                                          kit::ImageRep::FileType::BMP, {});
    ASSERT_TRUE(bytes);
    const QImage image = decode(*bytes);
    EXPECT_EQ(image.size(), QSize(20, 40));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
}

TEST_F(WFExportControllerTest, InstalledAsTheExportService)
{
    WFExportController::install();
    ASSERT_NE(WFExportControllerInterface::exportController(), nullptr);
    EXPECT_EQ(WFExportController::exportController(), WFExportControllerInterface::exportController());
    const auto bytes = WFExportControllerInterface::exportDocument(*design_, *disc_, Format::kExportPDF,
                                                                   kit::Size(100, 100), 72, 0, 0);
    EXPECT_TRUE(bytes);
    // 9999 ppi is over the limit of 4800, so the refusal and its reason have to pass through the
    // interface as well.
    EXPECT_FALSE(WFExportControllerInterface::exportDocument(*design_, *disc_, Format::kExportTIFF,
                                                             kit::Size(100, 100), 9999, 0, 0));
    EXPECT_FALSE(WFExportControllerInterface::exportFailureReason().isEmpty());
}

} // namespace
