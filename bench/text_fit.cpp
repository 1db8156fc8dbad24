// Shrink to fit: a chain of three text boxes holding a repeated block over 40
// tracks is refitted the way the document does it on every drawing (preview
// each box, fit the root, draw the chain). The reference is one layout and
// drawing of the same preview without fitting. The two run in interleaved
// rounds; the median, minimum and maximum of the per-round ratios are
// printed with the layout passes the fit used.
#include "bench/RatioReporter.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "model/QBID3TagSubstitution.h"
#include "model/QBTagProcessor.h"
#include "model/WFTrackTag.h"
#include "model/WFTracks.h"
#include "text/QBTextModelHooks.h"
#include "text/QBTextRectItem.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

constexpr int kTracks = 40;

// The chain, its tags and one drawing context, shared by both benchmarks. The context draws into
// image and so is declared after it: members are destroyed in reverse order, and the image
// outlives the context.
struct Fixture {
    std::shared_ptr<QBDesignDocument> doc;
    std::vector<std::shared_ptr<QBTextRectItem>> boxes;
    std::shared_ptr<QBTagProcessor> processor;
    QImage image{600, 400, QImage::Format_ARGB32_Premultiplied};
    std::unique_ptr<kit::GraphicsContext> context;
    kit::View drawer{kit::Rect(0, 0, 600, 400)};

    Fixture()
    {
        QBTextModelHooks::install();
        doc = std::make_shared<QBDesignDocument>();
        doc->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
        auto tracks = WFTracks::tracksWithTrackCount(kTracks);
        tracks->setID3Tags({QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("TPE1")});
        // Track numbers start at 1, so the titles run from \"A song called number 1\" to \"A song
        // called number 40\".
        for (int i = 0; i < kTracks; ++i) {
            auto track = std::make_shared<QVariantMap>();
            track->insert(QStringLiteral("TRCK"), QString::number(i + 1));
            track->insert(QStringLiteral("TIT2"), QStringLiteral("A song called number %1").arg(i + 1));
            track->insert(QStringLiteral("TPE1"), QStringLiteral("The Performer"));
            tracks->addTrack(track);
        }
        processor = QBTagProcessor::tagProcessorWithTracks(tracks, tracks->ID3Tags());

        kit::Attributes a;
        a.insert(kit::FontAttributeName, QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 14)));
        // The newline belongs to the repeated line, so each track ends its own paragraph in the
        // preview.
        const QString stored = QStringLiteral("‹TRCK›. ‹TIT2› – ‹TPE1›\n");
        auto line = QBID3TagSubstitution::withLocalizedTagsFromID3(kit::AttributedString(stored, a));
        // The same toggle tag opens and closes the block. The storage holds the line once; the
        // preview repeats it for each of the 40 tracks.
        kit::MutableAttributedString text{kit::AttributedString(QBID3TagSubstitution::repeatToggleTag(), a)};
        text.appendAttributedString(*line->trackTag());
        text.appendAttributedString(kit::AttributedString(QBID3TagSubstitution::repeatToggleTag(), a));

        QBDesignElement& element = *doc->currentDesignElement();
        const kit::Rect rects[] = {kit::Rect(20, 250, 260, 120), kit::Rect(300, 250, 260, 120),
                                   kit::Rect(20, 20, 540, 200)};
        for (const kit::Rect& r : rects) {
            auto b = std::make_shared<QBTextRectItem>();
            // Only the first box is given text, since boxes is still empty then. The other two
            // start empty and receive what overflows through the links.
            b->initWithTextStorage(std::make_shared<kit::TextStorage>(boxes.empty() ? kit::AttributedString(text)
                                                                                   : kit::AttributedString()),
                                   r);
            b->setConstrainToEdge(false);
            b->setShrinkToFit(true);
            element.objectList().push_back(b);
            // Linked before the push_back, while back() is still the preceding box; afterwards it
            // would be b itself.
            if (!boxes.empty())
                boxes.back()->linkTo(b, &element);
            boxes.push_back(b);
        }
        image.fill(Qt::white);
        context = kit::GraphicsContext::forImage(&image);
        // Stays current for the fixture's lifetime, so draw() needs no context of its own. The
        // white fill above happens once and is not part of either timing.
        kit::GraphicsContext::setCurrentContext(context.get());
        doc->prepareForDrawing(&drawer);
    }
    ~Fixture()
    {
        // Runs while the view and the context still exist; the current context is cleared before
        // its owner destroys it.
        doc->noMoreDrawingIn(&drawer);
        kit::GraphicsContext::setCurrentContext(nullptr);
    }

    void preview()
    {
        // The whole chain gets the null processor before any box gets the real one. Both
        // benchmarks pay for the two passes, so they weigh on both sides of the ratio.
        for (const auto& b : boxes)
            b->tagPreview(nullptr);
        for (const auto& b : boxes)
            b->tagPreview(processor);
    }
    void draw()
    {
        for (const auto& b : boxes)
            b->drawIn(&drawer, doc->currentDesignElement().get());
    }
    // The document's refit, then the drawing.
    void refitAndDraw()
    {
        preview();
        // Comes after the preview, so that the fit works on the text of all 40 tracks, and before
        // the drawing, which then shows the fitted text.
        boxes.front()->reducePointSizeToFit(&drawer, doc->currentDesignElement().get());
        draw();
    }
    // The same preview laid out and drawn once, without fitting.
    void layoutAndDraw()
    {
        // The same calls as refitAndDraw without the fit, so the ratio between the two shows what
        // fitting adds.
        preview();
        draw();
    }
};

// A pointer, so that main can build the fixture after QApplication instead of during static
// initialisation.
Fixture* fixture = nullptr;

void BM_LayoutAndDrawPreview(benchmark::State& state)
{
    for (auto _ : state)
        fixture->layoutAndDraw();
}

void BM_RefitChain(benchmark::State& state)
{
    for (auto _ : state)
        fixture->refitAndDraw();
    // The passes of the last iteration's fit, not a sum over all iterations.
    state.counters["passes"] = fixture->boxes.front()->lastFitPasses();
}

BENCHMARK(BM_LayoutAndDrawPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefitChain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared after app and therefore destroyed before it.
    Fixture f;
    fixture = &f;
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_LayoutAndDrawPreview", "BM_RefitChain"});
    // The aim allows each pass the cost of one whole reference run, plus two more: 4 passes would
    // print an aim of 6.
    const int passes = f.boxes.front()->lastFitPasses();
    std::printf("layout passes of the fit %d (aim: ratio <= passes + 2 = %d); preview length %lld characters\n",
                passes, passes + 2,
                static_cast<long long>(f.boxes.front()->layoutManager()->textStorage()->length()));
    const std::string label = "refit of a 3-box chain, " + std::to_string(kTracks) + " tracks / one layout and draw";
    rounds.printRatio(label.c_str(), "BM_RefitChain", "BM_LayoutAndDrawPreview");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
