// An in-place editor over a design with a track list, in a window whose
// undo manager is the application's: the set-up of the editor tests.
#pragma once

#include "TextItemFixtures.h"

#include "kit/foundation/UndoManager.h"
#include "kit/ui/Window.h"
#include "model/services/QBShellServices.h"
#include "model/QBTagSpec.h"
#include "model/WFTracks.h"
#include "text/QBEditTextView.h"

namespace {

// The shell the editor asks for the application window and the shown design.
class Shell : public QBShellServices {
public:
    Shell() { QBShellServices::setShared(this); }
    ~Shell() override { QBShellServices::setShared(nullptr); }
    kit::Window* applicationWindow() override { return window; }
    std::shared_ptr<QBiAppDocument> documentHostDocument() override { return document; }
    kit::Window* window = nullptr;
    std::shared_ptr<QBiAppDocument> document;
};

// A design whose one circular text item shows a preview over tracks whose
// artists are given, edited in a window.
struct Editor {
    Shell shell;
    kit::UndoManager appUndo;
    kit::Window window{kit::Rect(0, 0, 400, 400)};
    kit::View* canvas = new kit::View(kit::Rect(0, 0, 400, 400));
    std::shared_ptr<QBDesignDocument> doc = qmtest::documentOf(QStringLiteral("CDCover"));
    std::shared_ptr<QBTextItem> item;

    Editor(const QString& root, const QStringList& artists = {QStringLiteral("Abba")}, bool box = false)
    {
        shell.window = &window;
        shell.document = doc;
        window.setUndoManagerProvider([this] { return &appUndo; });
        window.setContentView(canvas);
        auto tracks = WFTracks::tracksWithTrackCount(int(artists.size()));
        tracks->setID3Tags({QStringLiteral("TPE1")});
        for (const QString& artist : artists) {
            auto track = std::make_shared<QVariantMap>();
            track->insert(QStringLiteral("TPE1"), artist);
            tracks->addTrack(track);
        }
        doc->setTracks(tracks);
        if (box)
            item = qmtest::box(kit::Rect(10, 10, 380, 200), qmtest::storage(root));
        else
            item = QBTextItem::textItemWithTextStorage(qmtest::storage(root));
        item->setRectControlPointsOrigin(kit::Point(10, 10), kit::Point(390, 390));
        doc->currentDesignElement()->objectList() = {item};
        doc->setTrackPreview(true, std::nullopt);
        doc->prepareForDrawing(canvas);
        doc->rePreviewAllRemoveFocus(false);
        item->assignViews(canvas, nullptr);
        window.makeKeyAndOrderFront();
        window.makeFirstResponder(view());
    }
    ~Editor() { doc->noMoreDrawingIn(canvas); }

    QBEditTextView* view() { return item->textView(); }
    QString root() { return item->textStorage()->string(); }
    QString preview() { return view()->textStorage()->string(); }
    kit::UndoManager& undo() { return appUndo; }
    QBTagSpecPtr specAt(qsizetype i)
    {
        return QBTagSpec::fromValue(view()->textStorage()->attributeAtIndex(QBTagSpec::om(), i));
    }
    // The root ranges of the preview's runs, in order.
    std::vector<kit::Range> specs()
    {
        std::vector<kit::Range> out;
        QBTagSpecPtr last;
        for (qsizetype i = 0; i < view()->textStorage()->length(); ++i) {
            const QBTagSpecPtr s = specAt(i);
            if (s && s != last)
                out.push_back(s->range());
            last = s;
        }
        return out;
    }
};

} // namespace
