// Printing a 2-up disc sheet to the PDF-file printer, and exporting one disc
// to PDF and to a 300-ppi TIFF, each against drawing the same two disc
// elements into a plain QPdfWriter through the design's drawing entry. Each
// disc holds a circular text item, a track list flowing through two linked
// text boxes and a JPEG picture.
// Prints the ratios (median, min, max of interleaved rounds) and the sizes
// of the files made.
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "kit/print/FakePrinterBackend.h"
#include "kit/print/PrintOperation.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/QBOvalItem.h"
#include "printing/WFExportController.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintLabelView.h"
#include "printing/WFPrintPaperView.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextStorage.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"
#include "text/QBTextRectItem.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {

// PDF points in a millimetre, 72 / 25.4. A 117 mm disc is thus about 331.65 points wide.
constexpr float kMM = 2.8346457f;

QByteArray jpegBytes()
{
    QImage image(600, 400, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 600, 400);
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(1, QColor(230, 180, 60));
    p.fillRect(image.rect(), g);
    // Forty bars at a pitch of 15 pixels span the width of 600, each with a hue of its own (steps
    // of 9 degrees, up to 351).
    for (int i = 0; i < 40; ++i)
        p.fillRect(QRect(i * 15, (i * 37) % 400, 12, 30), QColor::fromHsv(i * 9 % 360, 180, 220));
    // The painter must be finished before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Builds one design and leaves its first Disc element current, which reference() and exportDisc()
// rely on. The items are placed in a square of 336 points whose centre is (168, 168).
std::shared_ptr<QBDesignDocument> discDesign(const QString& title, const QByteArray& jpeg)
{
    auto doc = std::make_shared<QBDesignDocument>();
    doc->setBeingDeleted(false);
    doc->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
    auto element = doc->currentDesignElement();
    element->setBackgroundColor(kit::Color::calibratedRGB(0.95f, 0.95f, 0.9f));
    // 216 x 144 keeps the 3:2 shape of the 600 x 400 JPEG, and 60 + 216 / 2 = 168 centres it
    // across the disc.
    auto picture = std::make_shared<QBImageItem>(kit::ImageRep::imageRepWithData(jpeg), kit::Rect(60, 170, 216, 144));
    picture->setLayer(0);
    doc->currentObjectList().push_back(picture);
    auto ring = std::make_shared<QBOvalItem>(kit::Rect(20, 20, 296, 296));
    ring->setLayer(0);
    doc->currentObjectList().push_back(ring);
    // The title set round the disc, as a circular text item lays it out.
    kit::Attributes big;
    big.insert(kit::FontAttributeName, QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 16)));
    auto circle = QBTextItem::textItemWithTextStorage(
        std::make_shared<kit::TextStorage>(kit::AttributedString(title, big)));
    // The corners 14 and 322 have their middle at 168, as the ring does with 20 + 296 / 2, so the
    // title and the ring share one centre.
    circle->setRectControlPointsOrigin(kit::Point(14, 14), kit::Point(322, 322));
    circle->setLayer(1);
    doc->currentObjectList().push_back(circle);
    // The track list flowing through two linked text boxes.
    kit::Attributes small;
    small.insert(kit::FontAttributeName,
                 QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 10)));
    auto first = std::make_shared<QBTextRectItem>();
    first->initWithTextStorage(std::make_shared<kit::TextStorage>(kit::AttributedString(
                                   QStringLiteral("1. Opening\n2. Northern Lights\n3. Harbour\n4. The Long Road Home\n"
                                                  "5. Coda\n6. Reprise\n7. Night Train\n8. Lanterns"),
                                   small)),
                               kit::Rect(90, 80, 76, 60));
    first->setLayer(1);
    // Starts with no text of its own: what it shows is the part of the track list that the first
    // box cannot hold, once the two are linked.
    auto second = std::make_shared<QBTextRectItem>();
    second->initWithTextStorage(std::make_shared<kit::TextStorage>(kit::AttributedString()), kit::Rect(170, 80, 76, 60));
    second->setLayer(1);
    doc->currentObjectList().push_back(first);
    doc->currentObjectList().push_back(second);
    first->linkTo(second, element.get());
    return doc;
}

// The members are initialised in the order they are declared, so jpeg must stay above a and b,
// whose initialisers read it.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<kit::print::FakePrinterBackend> backend = std::make_shared<kit::print::FakePrinterBackend>();
    QByteArray jpeg = jpegBytes();
    std::shared_ptr<QBDesignDocument> a = discDesign(QStringLiteral("SUMMER SESSIONS LIVE 2026"), jpeg);
    std::shared_ptr<QBDesignDocument> b = discDesign(QStringLiteral("WINTER RECORDINGS VOL 2"), jpeg);
    std::unique_ptr<WFPrintPaperView> page;
    std::shared_ptr<WFPrintPaper> paper;
    QString sheetFile, referenceFile;

    Fixture()
    {
        sheetFile = dir.filePath("sheet.pdf");
        referenceFile = dir.filePath("reference.pdf");
        // The name given here is the one that setPrinter() and printSheet() select, so the three
        // must agree. The output always goes to sheetFile.
        backend->addPdfFilePrinter("PDF", sheetFile);
        kit::print::PrinterBackend::setCurrent(backend);
        WFPrintController* controller = WFPrintController::printController();
        controller->setPrinter("PDF");
        // The shipped 2-up sheet on A4: 117-mm discs with a 41-mm hole.
        paper = std::make_shared<WFPrintPaper>();
        paper->setUUID("bench");
        paper->setName("CD/DVD Labels 2-up (A4)");
        paper->setManufacturer("Quinvale/ZARVO");
        paper->setPaperSizeName("iso-a4");
        // Distances in millimetres from the top of the page. 21.5 + 117 = 138.5 leaves a gap of 20
        // before the second disc, which ends at 275.5 and so leaves 21.5 of the 297 below it.
        // Across, 46.5 + 117 + 46.5 = 210, the width of A4.
        for (float y : {21.5f, 158.5f}) {
            auto label = std::make_shared<WFPrintLabel>();
            label->setLabelType("Disc");
            label->setLocation(kit::Point(46.5f * kMM, y * kMM));
            label->setSize(kit::Size(117 * kMM, 117 * kMM));
            label->setProperty("41", "hole");
            paper->addPrintLabel(label);
        }
        page = std::make_unique<WFPrintPaperView>();
        controller->setPrintPaperView(page.get());
        // The label views are fetched by index only after the paper has been set, since the
        // paper's two labels are what they stand for.
        page->setPrintPaper(paper);
        page->labelViews()[0]->setDesignDocument(a);
        page->labelViews()[1]->setDesignDocument(b);
    }

    // The controller holds a plain pointer to the page and is not owned by the fixture. The
    // pointer is cleared here because the page is destroyed right after this body has run.
    ~Fixture()
    {
        WFPrintController::printController()->setPrintPaperView(nullptr);
    }

    // Runs the whole print operation for the sheet and returns its result. The panel is switched
    // off, as there is nobody to answer it.
    bool printSheet()
    {
        kit::print::PrintInfo info = WFPrintController::printController()->printInfo();
        info.setPrinterName("PDF");
        auto op = kit::print::PrintOperation::printOperationWithView(page.get(), info);
        op->setShowsPrintPanel(false);
        return op->runOperation();
    }

    // The two discs drawn into a plain QPdfWriter page at their slots.
    void reference()
    {
        QPdfWriter writer(referenceFile);
        // At 72 units to the inch one unit is one point, so lengths multiplied by kMM can be used
        // as they are.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        auto ctx = kit::GraphicsContext::forPdfWriter(&writer);
        // Makes the context current for calls that name none, such as t.concat() below, until the
        // function returns.
        kit::GraphicsContext::Scope scope(ctx.get());
        kit::View view(kit::Rect(0, 0, 336, 336));
        const float pageHeight = 297 * kMM;
        for (const auto& [doc, y] : {std::pair{a, 21.5f}, std::pair{b, 158.5f}}) {
            // Paired with restore() at the end of the pass, so that the shift and the clip of the
            // first disc do not carry over to the second.
            ctx->save();
            kit::AffineTransform t;
            // The slots are given from the top of the page, but the origin here is at the bottom,
            // hence the subtraction from pageHeight. The last term centres the 336-point design on
            // the 331.65-point slot, so it overhangs by about 2.17 on each side. The first disc
            // lands at about (129.6, 447.1), the second at (129.6, 58.8).
            t.translate(46.5f * kMM + (117 * kMM - 336) / 2, pageHeight - (y + 117) * kMM + (117 * kMM - 336) / 2);
            t.concat();
            doc->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
            if (auto spec = doc->currentDesignElement()->labelSpec())
                spec->addClip(std::nullopt, true);
            // Text items lay out through views made for their drawer.
            doc->prepareForDrawing(&view);
            doc->drawIn(&view, kQBDrawBothLayers);
            // Closes what prepareForDrawing() opened for this view, so the two calls must stay
            // paired.
            doc->noMoreDrawingIn(&view);
            ctx->restore();
        }
    }

    // Exports the current element of design a without going through the sheet. The 336 points at
    // 300 pixels to the inch give 336 * 300 / 72 = 1400 pixels a side for the TIFF, the size
    // main() prints.
    std::optional<QByteArray> exportDisc(int format)
    {
        auto element = a->currentDesignElement();
        return WFExportController::exportDesignElement(*a, *element, format, kit::Size(336, 336), 300, 5, 100);
    }
};

// Lets the benchmark functions, which receive only their state, reach the fixture. It does not own
// it: main() sets it before the rounds and clears it before the fixture goes out of scope.
Fixture* gFixture = nullptr;

void BM_Reference(benchmark::State& state)
{
    for (auto _ : state)
        gFixture->reference();
}
void BM_PrintSheet(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(gFixture->printSheet());
}
void BM_ExportPDF(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(gFixture->exportDisc(WFExportControllerInterface::kExportPDF));
}
void BM_ExportTIFF300(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(gFixture->exportDisc(WFExportControllerInterface::kExportTIFF));
}

BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPDF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTIFF300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Both registrations come before the fixture, whose constructor already makes picture and text
    // items.
    QBImageItem::registerItemClass();
    QBTextModelHooks::install();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    // Made after the application object, as it creates views and fonts, and therefore destroyed
    // before it.
    Fixture fixture;
    gFixture = &fixture;
    rounds.run({"BM_Reference", "BM_PrintSheet", "BM_ExportPDF", "BM_ExportTIFF300"});
    rounds.printRatio("print sheet / reference", "BM_PrintSheet", "BM_Reference");
    rounds.printRatio("export PDF / reference", "BM_ExportPDF", "BM_Reference");
    rounds.printRatio("export TIFF 300 / reference", "BM_ExportTIFF300", "BM_Reference");
    // Two more exports outside the timing, just to learn their sizes. The sheet and reference
    // files are those left on disk by the rounds.
    const auto pdf = fixture.exportDisc(WFExportControllerInterface::kExportPDF);
    const auto tiff = fixture.exportDisc(WFExportControllerInterface::kExportTIFF);
    std::printf("sizes: sheet %lld bytes, reference %lld bytes, export PDF %lld bytes, export TIFF (LZW, 1400 x 1400) "
                "%lld bytes\n",
                static_cast<long long>(QFileInfo(fixture.sheetFile).size()),
                static_cast<long long>(QFileInfo(fixture.referenceFile).size()),
                static_cast<long long>(pdf ? pdf->size() : 0), static_cast<long long>(tiff ? tiff->size() : 0));
    gFixture = nullptr;
    // The fixture still holds its own reference, so the backend itself lives until the fixture is
    // destroyed.
    kit::print::PrinterBackend::setCurrent(nullptr);
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
