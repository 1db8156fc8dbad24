// The style commands of the in-place editor on a circular item of about
// 2,000 characters whose repeat block shows one tag for each of 30 tracks.
// Underlining one tag value is a recorded root edit: copies of the root
// text, the undo step, the re-preview and the next layout. Its cost is a
// ratio against one layout of that text, measured in interleaved rounds
// whose order alternates (median, minimum and maximum printed).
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
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTracks = 30;
constexpr int kCharacters = 2000;
constexpr int kRounds = 31;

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
        text.appendAttributedString(tagged(QStringLiteral("‹TIT2›; ")));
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
    // Underlines the first repeated value, or takes the underline off again.
    void underline()
    {
        const QString shown = view()->textStorage()->string();
        const qsizetype at = shown.indexOf(QStringLiteral("Song 1;"));
        view()->setSelectedRange(kit::Range(at, 6));
        view()->underline(nullptr);
        layout();
    }
};

template <class Fn> double seconds(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Fixture f;
    // Warm the caches once.
    f.freshLayout();
    f.underline();
    f.underline();
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double layout = 0;
        double edit = 0;
        if (round % 2 == 0) {
            layout = seconds([&] { f.freshLayout(); });
            edit = seconds([&] { f.underline(); });
        } else {
            edit = seconds([&] { f.underline(); });
            layout = seconds([&] { f.freshLayout(); });
        }
        if (layout > 0)
            ratios.push_back(edit / layout);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("preview length %lld characters, undo steps %d\n",
                static_cast<long long>(f.view()->textStorage()->length()), int(f.undo.canUndo()));
    if (!ratios.empty())
        std::printf("underline of one tag value (recorded root edit, re-preview, layout) / one layout: "
                    "median %.2f, min %.2f, max %.2f (aim <= 3.0)\n",
                    ratios[ratios.size() / 2], ratios.front(), ratios.back());
    return 0;
}
