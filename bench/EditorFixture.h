// The in-place editor of a circular item of about 2,000 characters on a
// CD cover: named tags before a repeat block over the design's tracks, then
// liner notes. Laid out as the canvas would, with the editor first responder.
#pragma once

#include "kit/foundation/UndoManager.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBID3TagSubstitution.h"
#include "model/services/QBShellServices.h"
#include "model/WFTrackTag.h"
#include "model/WFTracks.h"
#include "text/QBEditTextView.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"

// Builds a document holding one long text item, shows it in a window and puts its editor in focus,
// so that a benchmark can time layout without the application. The shell answers the model's
// requests for a window and a document from two plain fields, which the fixture's constructor
// fills in. The constructor builds from the outside in: shell and window, document and tracks,
// text, and finally the views. After that, a caller times either a layout of the current state or
// one that first discards the glyphs.
class EditorBenchShell : public QBShellServices {
public:
    kit::Window* applicationWindow() override { return window; }
    std::shared_ptr<QBiAppDocument> documentHostDocument() override { return document; }
    kit::Window* window = nullptr;
    std::shared_ptr<QBiAppDocument> document;
};

struct EditorFixture {
    static constexpr int kCharacters = 2000;

    // Members are destroyed in reverse order, so the shell and the undo manager outlive the window
    // that refers to them. The constructor hands out their addresses, so a fixture must stay where
    // it was built.
    EditorBenchShell shell;
    kit::UndoManager undo;
    kit::Window window{kit::Rect(0, 0, 800, 800)};
    kit::View* canvas = new kit::View(kit::Rect(0, 0, 800, 800));
    std::shared_ptr<QBDesignDocument> doc;
    std::shared_ptr<QBTextItem> item;

    // `trackCount` tracks; `repeated` is the stored text of the repeat block.
    EditorFixture(int trackCount, const QString& repeated)
    {
        QBTextModelHooks::install();
        QBShellServices::setShared(&shell);
        shell.window = &window;
        window.setUndoManagerProvider([this] { return &undo; });
        window.setContentView(canvas);
        doc = std::make_shared<QBDesignDocument>();
        shell.document = doc;
        doc->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
        auto tracks = WFTracks::tracksWithTrackCount(trackCount);
        tracks->setID3Tags({QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("TPE1")});
        for (int i = 0; i < trackCount; ++i) {
            auto track = std::make_shared<QVariantMap>();
            track->insert(QStringLiteral("TRCK"), QString::number(i + 1));
            track->insert(QStringLiteral("TIT2"), QStringLiteral("Song %1").arg(i + 1));
            track->insert(QStringLiteral("TPE1"), QStringLiteral("Band"));
            tracks->addTrack(track);
        }
        doc->setTracks(tracks);

        kit::Attributes a;
        a.insert(kit::FontAttributeName, QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 9)));
        // Turns stored text with its ‹…› tags into the form the editor holds, in the font set
        // above.
        auto tagged = [&a](const QString& stored) {
            return kit::AttributedString(
                *QBID3TagSubstitution::withLocalizedTagsFromID3(kit::AttributedString(stored, a))->trackTag());
        };
        kit::MutableAttributedString text(tagged(QStringLiteral("Artist ‹TPE1› presents: ")));
        // The same toggle tag opens and closes the repeat block, so the two must stay paired
        // around the repeated text.
        text.appendAttributedString(kit::AttributedString(QBID3TagSubstitution::repeatToggleTag(), a));
        text.appendAttributedString(tagged(repeated));
        text.appendAttributedString(kit::AttributedString(QBID3TagSubstitution::repeatToggleTag(), a));
        // Whole pieces are added, so the text ends at 2000 characters or less than one piece
        // beyond; a repeat block that is already long enough gets no notes.
        while (text.length() < kCharacters)
            text.appendAttributedString(tagged(QStringLiteral(" liner notes by ‹TPE1›, recorded live")));
        item = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(text));
        item->setRectControlPointsOrigin(kit::Point(0, 0), kit::Point(800, 800));
        // The assignment replaces the element's whole list, leaving this item as its only object.
        doc->currentDesignElement()->objectList() = {item};
        doc->setTrackPreview(true, std::nullopt);
        doc->prepareForDrawing(canvas);
        doc->rePreviewAllRemoveFocus(false);
        item->assignViews(canvas, nullptr);
        window.makeFirstResponder(item->textView());
    }
    ~EditorFixture()
    {
        // Runs before any member is destroyed, so document and window still exist here, and the
        // shared pointer is cleared before the shell goes.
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
};
