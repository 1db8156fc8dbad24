// The in-place editor on a circular item of about 2,000 characters with named
// tags and a repeat block over 20 tracks. Two costs, each as a ratio against
// one layout of that text, measured in interleaved rounds (median, minimum
// and maximum printed):
//  - a keystroke: insertText near the start, its undo snapshots, and the
//    layout of the next drawing;
//  - a re-preview: rePreviewFromTextItem and the layout.
#include "bench/RatioReporter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBID3TagSubstitution.h"
#include "model/QBShellServices.h"
#include "model/WFTrackTag.h"
#include "model/WFTracks.h"
#include "text/QBEditTextView.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTracks = 20;
constexpr int kCharacters = 2000;

class Shell : public QBShellServices {
public:
    kit::Window* applicationWindow() override { return window; }
    std::shared_ptr<QBiAppDocument> documentHostDocument() override { return document; }
    kit::Window* window = nullptr;
    std::shared_ptr<QBiAppDocument> document;
};

struct Fixture {
    Shell shell;
    kit::UndoManager undo;
    kit::Window window{kit::Rect(0, 0, 800, 800)};
    kit::View* canvas = new kit::View(kit::Rect(0, 0, 800, 800));
    std::shared_ptr<QBDesignDocument> doc;
    std::shared_ptr<QBTextItem> item;

    Fixture()
    {
        QBTextModelHooks::install();
        QBShellServices::setShared(&shell);
        shell.window = &window;
        window.setUndoManagerProvider([this] { return &undo; });
        window.setContentView(canvas);
        doc = std::make_shared<QBDesignDocument>();
        shell.document = doc;
        doc->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
        auto tracks = WFTracks::tracksWithTrackCount(kTracks);
        tracks->setID3Tags({QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("TPE1")});
        for (int i = 0; i < kTracks; ++i) {
            auto track = std::make_shared<QVariantMap>();
            track->insert(QStringLiteral("TRCK"), QString::number(i + 1));
            track->insert(QStringLiteral("TIT2"), QStringLiteral("Song %1").arg(i + 1));
            track->insert(QStringLiteral("TPE1"), QStringLiteral("Band"));
            tracks->addTrack(track);
        }
        doc->setTracks(tracks);

        kit::Attributes a;
        a.insert(kit::FontAttributeName, QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 9)));
        auto tagged = [&a](const QString& stored) {
            return kit::AttributedString(
                *QBID3TagSubstitution::withLocalizedTagsFromID3(kit::AttributedString(stored, a))->trackTag());
        };
        kit::MutableAttributedString text(tagged(QStringLiteral("Artist ‹TPE1› presents: ")));
        text.appendAttributedString(kit::AttributedString(QBID3TagSubstitution::repeatToggleTag(), a));
        text.appendAttributedString(tagged(QStringLiteral("‹TRCK› ‹TIT2›; ")));
        text.appendAttributedString(kit::AttributedString(QBID3TagSubstitution::repeatToggleTag(), a));
        while (text.length() < kCharacters)
            text.appendAttributedString(tagged(QStringLiteral(" liner notes by ‹TPE1›, recorded live")));
        item = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(text));
        item->setRectControlPointsOrigin(kit::Point(0, 0), kit::Point(800, 800));
        doc->currentDesignElement()->objectList() = {item};
        doc->setTrackPreview(true, std::nullopt);
        doc->prepareForDrawing(canvas);
        doc->rePreviewAllRemoveFocus(false);
        item->assignViews(canvas, nullptr);
        window.makeFirstResponder(item->textView());
    }
    ~Fixture()
    {
        doc->noMoreDrawingIn(canvas);
        QBShellServices::setShared(nullptr);
    }

    QBEditTextView* view() { return item->textView(); }
    void layout() { view()->performLayoutForDrawRect(view()->frame()); }
    // One whole layout of the shown text: glyphs made again, every line laid.
    void freshLayout()
    {
        view()->layoutManager()->invalidateGlyphsForCharacterRange(kit::Range(0, view()->textStorage()->length()), 0);
        view()->initPaths();
        layout();
    }
    void keystroke()
    {
        view()->setSelectedRange(kit::Range(3, 0));
        view()->insertText(QStringLiteral("x"));
        layout();
    }
    void rePreview()
    {
        view()->rePreviewFromTextItem(item, false);
        layout();
    }
    // Keeps the text from growing without end between rounds.
    void reset()
    {
        view()->closeUndoGroupIfNeeded();
        view()->rePreviewFromTextItem(item, false);
    }
};

Fixture* fixture = nullptr;

void BM_Layout(benchmark::State& state)
{
    for (auto _ : state)
        fixture->freshLayout();
}

void BM_Keystroke(benchmark::State& state)
{
    for (auto _ : state)
        fixture->keystroke();
    fixture->reset();
}

void BM_RePreview(benchmark::State& state)
{
    for (auto _ : state)
        fixture->rePreview();
}

BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RePreview)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Fixture f;
    fixture = &f;
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_Layout", "BM_Keystroke", "BM_RePreview"});
    std::printf("preview length %lld characters\n", static_cast<long long>(f.view()->textStorage()->length()));
    rounds.printRatio("keystroke (insertText, undo snapshots, layout) / one layout (aim <= 1.5)", "BM_Keystroke",
                      "BM_Layout");
    rounds.printRatio("re-preview (rePreviewFromTextItem, layout) / one layout (aim <= 2.0)", "BM_RePreview",
                      "BM_Layout");
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
