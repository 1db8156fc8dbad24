// Booklet import of a 24-page PDF: the page list's one-page PDFs and the
// element previews, made unpaced as the import makes them, against Poppler
// rendering the same pages to QImages at the same sizes; and OK's element
// creation, timed on its own. Medians over interleaved rounds.
#include "import/QBBookletImportController.h"
#include "import/QBBookletPageImager.h"
#include "import/QBBookletPreviewCell.h"
#include "kit/graphics/ImageRep.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBLabelSpec.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <poppler-qt6.h>

#include <memory>
#include <vector>

namespace {

// Three benchmarks share one PDF that is drawn in memory, so no input file is needed. booklet()
// paints its bytes once and pdf() wraps them once as an image rep, from which the import and the
// element benchmarks cut single pages. The Poppler benchmark loads the same bytes itself. main
// runs the three by name in interleaved rounds, then prints one ratio and one absolute time.
constexpr int kPages = 24;
const kit::Size kPreviewSize(162, 79);
constexpr int kThumbSide = 86;

// A US-letter spread per page: shapes and a line of text.
const QByteArray& booklet()
{
    // Painted on the first call and kept for the life of the process. Drawing text needs the
    // application object, so the first call has to come after main has made it.
    static const QByteArray bytes = [] {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the 792 by 612 coordinates below
        // cover the page exactly.
        writer.setResolution(72);
        // ExactMatch keeps the landscape sheet as given instead of letting it snap to a similar
        // standard size.
        writer.setPageSize(QPageSize(QSizeF(792, 612), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        for (int page = 0; page < kPages; ++page) {
            // The writer starts with its first page open; calling newPage for page 0 too would
            // give 25 pages.
            if (page > 0)
                writer.newPage();
            // Hue steps of 15 degrees run from 0 to 345 over 24 pages, so no two pages share a
            // background.
            p.fillRect(QRectF(0, 0, 792, 612), QColor::fromHsv(page * 15 % 360, 90, 250));
            // The last ellipse starts at x = 20 + 39 * 18 = 722 and ends at 782, inside the 792
            // width; the lowest row ends at y = 520, above the text.
            for (int i = 0; i < 40; ++i)
                p.drawEllipse(QRectF(20 + i * 18, 40 + (i % 7) * 70, 60, 60));
            p.drawText(QPointF(60, 580), QStringLiteral("Page %1 of the booklet").arg(page + 1));
        }
        // Ending the painter makes the writer finish the file, so it must come before the bytes
        // are returned.
        p.end();
        return out;
    }();
    return bytes;
}

std::shared_ptr<kit::ImageRep> pdf()
{
    static const std::shared_ptr<kit::ImageRep> rep = kit::ImageRep::imageRepWithData(booklet());
    return rep;
}

// One page after another as the import makes them: the one-page PDF, its
// thumbnail in the page list, then the element's preview.
void BM_ImportPagesAndPreviews(benchmark::State& state)
{
    for (auto _ : state) {
        for (int page = 0; page < kPages; ++page) {
            const auto one = QBBookletPageImager::onePagePDF(pdf(), page);
            // A page that could not be cut out gives a null image here. The height is 86 * 612 /
            // 792 = 66.45, cut to 66.
            const QImage thumb = one ? one->rasterized(kThumbSide, int(kThumbSide * 612 / 792)) : QImage();
            benchmark::DoNotOptimize(thumb.constBits());
            QBBookletPreviewCell::PreviewJob job;
            job.elementType = QBLabelSpec::cdBooklet();
            job.page = one;
            job.size = kPreviewSize;
            const QImage preview = QBBookletPreviewCell::renderPreview(job);
            benchmark::DoNotOptimize(preview.constBits());
        }
    }
}

// Poppler alone, the same pages at the same two sizes.
void BM_PopplerReference(benchmark::State& state)
{
    // Loaded before the loop, so parsing the file is not part of the measured time.
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(booklet());
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    for (auto _ : state) {
        for (int page = 0; page < kPages; ++page) {
            std::unique_ptr<Poppler::Page> p = doc->page(page);
            // Poppler takes a resolution, not a pixel size: the page is 11 inches wide, so 72 * 86
            // / 792 = 7.8 dpi gives 86 pixels, and 14.7 dpi gives the preview's 162.
            const double thumbDpi = 72.0 * kThumbSide / 792;
            const double previewDpi = 72.0 * kPreviewSize.width / 792;
            const QImage thumb = p->renderToImage(thumbDpi, thumbDpi);
            const QImage preview = p->renderToImage(previewDpi, previewDpi);
            benchmark::DoNotOptimize(thumb.constBits());
            benchmark::DoNotOptimize(preview.constBits());
        }
    }
}

// OK: 23 spread elements of arrangement 0 from the 24 one-page PDFs.
void BM_OKElementCreation(benchmark::State& state)
{
    // The one-page PDFs and the filled cells are made before the loop, which leaves only the
    // creation of elements to be timed.
    std::vector<std::shared_ptr<kit::ImageRep>> pages;
    for (int page = 0; page < kPages; ++page)
        pages.push_back(QBBookletPageImager::onePagePDF(pdf(), page));
    const auto placements = QBBookletImportController::arrangePages(0, kPages);
    std::vector<std::unique_ptr<QBBookletPreviewCell>> cells;
    for (const auto& placement : placements) {
        auto cell = std::make_unique<QBBookletPreviewCell>();
        cell->setElementType(QBLabelSpec::cdBooklet());
        // A negative page marks a spread joined from two pages; left and right then index the
        // vector directly and must both lie in 0 to 23.
        if (placement.page >= 0)
            cell->setPageImageRep(pages[size_t(placement.page)]);
        else
            cell->setLeftHalfImageRep(pages[size_t(placement.left)], pages[size_t(placement.right)], placement.halve);
        cell->setLeftHalfPageNum(placement.leftNum, placement.rightNum);
        cells.push_back(std::move(cell));
    }
    for (auto _ : state) {
        // A new document each iteration keeps state from building up between them; making and
        // destroying it counts in the time.
        QBDesignDocument document;
        for (const auto& cell : cells) {
            auto element = cell->createRepresentedElementForDocument(&document);
            benchmark::DoNotOptimize(element.get());
        }
    }
}

BENCHMARK(BM_ImportPagesAndPreviews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopplerReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OKElementCreation)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object, which reads the variable as it is constructed; a platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    // These strings must match the function names registered above.
    rounds.run({"BM_ImportPagesAndPreviews", "BM_PopplerReference", "BM_OKElementCreation"});
    rounds.printRatio("pages and previews / Poppler to QImage", "BM_ImportPagesAndPreviews", "BM_PopplerReference");
    const Spread ok = rounds.secondsSpread("BM_OKElementCreation");
    std::printf("OK element creation, 23 elements: median %.1f ms (min %.1f, max %.1f)\n", ok.median * 1e3,
                ok.min * 1e3, ok.max * 1e3);
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
