// Random All with every gate on, over a text template of five kinds and ten
// 2000 x 1500 JPEG candidates, with the repaint of the window the click
// causes, against one repaint of the factory canvas at 800 x 600 (its cache
// rendered afresh), both painted by the shown window as its paint event
// does. Also reports how many trait masks a random font change draws on
// average when only the DejaVu faces exist.
#include "browsers/QBFactoryFocusView.h"
#include "browsers/QBFactoryFunctionView.h"
#include "browsers/QBFactoryScrollFocusView.h"
#include "canvas/QBPassThroughView.h"
#include "canvas/QBTextTemplatesInterface.h"
#include "kit/foundation/Random.h"
#include "kit/foundation/UndoManager.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "text/QBTextRectItem.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {

class FiveKinds : public QBTextTemplatesInterface {
public:
    std::shared_ptr<QBDesignDocument> design_ = std::make_shared<QBDesignDocument>();
    FiveKinds()
    {
        for (const char* kind : {"Disc", "CDCover", "CDTrayInsert", "CDSlimInsert", "DVDCover"}) {
            design_->setCurrentNthDesignElementNamed(QString::fromLatin1(kind), 0);
            auto storage = std::make_shared<kit::TextStorage>(QStringLiteral("Random Factory Title"));
            auto box = std::make_shared<QBTextRectItem>();
            box->initWithTextStorage(storage, kit::Rect(20, 20, 200, 60));
            box->setLayer(1);
            design_->currentObjectList().push_back(box);
        }
    }
    int count() const override { return 1; }
    QImage previewImageForDisplay(int) const override { return QImage(8, 8, QImage::Format_RGB32); }
    std::shared_ptr<QBDesignDocument> design(int) override { return design_; }
};

struct Fixture {
    QTemporaryDir pictures;
    FiveKinds templates;
    kit::UndoManager undo;
    std::unique_ptr<kit::Window> window;
    std::unique_ptr<QBFactoryFunctionView> panel;
    QBFactoryScrollFocusView* container = nullptr;

    Fixture()
    {
        for (int i = 0; i < 10; ++i) {
            QImage image(2000, 1500, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 36, 180, 220));
            QPainter p(&image);
            p.setPen(QPen(Qt::black, 9));
            for (int r = 100; r < 1500; r += 120)
                p.drawEllipse(QPoint(1000, 750), r, r * 3 / 4);
            p.end();
            if (!image.save(pictures.filePath(QStringLiteral("c%1.jpg").arg(i)), "JPEG", 85))
                std::abort();
        }
        QBTextTemplatesInterface::setTextTemplates(&templates);
        QBFactoryFunctionView::setPictureFoldersForTesting(QStringList{pictures.path()});
        QBFactoryFunctionView::setFilterNameSource([] { return QStringList{QStringLiteral("Sepia Tone")}; });
        window = std::make_unique<kit::Window>(kit::Rect(0, 0, 940, 600));
        auto* root = new kit::View(kit::Rect(0, 0, 940, 600));
        window->setContentView(root);
        window->setUndoManagerProvider([this] { return &undo; });
        panel = std::make_unique<QBFactoryFunctionView>();
        container = new QBFactoryScrollFocusView(kit::Rect(0, 0, 800, 600));
        root->addSubview(new QBPassThroughView(kit::Rect(0, 0, 940, 600), container));
        kit::Random::seed(4242);
        panel->setFunction(1);
        container->factoryCanvas()->setFrame(kit::Rect(0, 0, 800, 600));
        // The window paints only once it is shown at its size.
        window->makeKeyAndOrderFront();
        QElapsedTimer shown;
        shown.start();
        while (window->contentHost()->size() != QSize(940, 600) && shown.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        window->displayIfNeeded();
    }

    // The window's repaint of what was marked; false when nothing was marked
    // or something was left unpainted.
    bool repaint()
    {
        kit::ViewHost* host = window->contentHost();
        if (!host || !host->hasPendingPaint())
            return false;
        window->displayIfNeeded();
        return !host->hasPendingPaint();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_CanvasRender(benchmark::State& state)
{
    Fixture& f = fixture();
    QBFactoryFocusView* canvas = f.container->factoryCanvas();
    for (auto _ : state) {
        canvas->refreshDocHasChanged();
        if (!f.repaint())
            state.SkipWithError("the canvas was not repainted");
    }
}

void BM_RandomAll(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.panel->randomizeAll();
        if (!f.repaint())
            state.SkipWithError("Random All repainted nothing");
        f.undo.endEventGroupingNow();
        // Keep the undo stack from growing over the rounds.
        f.undo.removeAllActions();
    }
}

BENCHMARK(BM_CanvasRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomAll)->Unit(benchmark::kMillisecond);

// Trait masks per random font change over the installed DejaVu faces.
double meanTraitDraws()
{
    Fixture& f = fixture();
    QBFactoryFunctionView::setFontNameSource([](unsigned traits) {
        QStringList dejavu;
        for (const QString& name : kit::FontManager::sharedFontManager().availableFontNamesWithTraits(traits))
            if (name.startsWith(QLatin1String("DejaVu")))
                dejavu << name;
        return dejavu;
    });
    constexpr int kChanges = 400;
    long draws = 0;
    for (int i = 0; i < kChanges; ++i) {
        f.panel->randomizeFont();
        draws += f.panel->lastTraitDraws();
    }
    f.undo.removeAllActions();
    QBFactoryFunctionView::setFontNameSource({});
    return double(draws) / kChanges;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    (void)fixture();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    rounds.run({"BM_CanvasRender", "BM_RandomAll"});
    rounds.printRatio("Random All, every gate on, with its repaint / one factory-canvas repaint at 800 x 600 (goal <= 3)",
                      "BM_RandomAll", "BM_CanvasRender");
    std::printf("Random All with its repaint %.1f ms, a repaint %.1f ms (medians)\n",
                rounds.secondsSpread("BM_RandomAll").median * 1e3, rounds.secondsSpread("BM_CanvasRender").median * 1e3);
    std::printf("mean trait masks drawn per font change with only the DejaVu faces: %.2f\n", meanTraitDraws());
    // The shown window goes while the application is still there.
    fixture().panel.reset();
    fixture().window.reset();
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
