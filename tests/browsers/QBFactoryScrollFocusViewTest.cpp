// The Factory's container and canvas: what a drop or paste does, text
// commands over the whole design with undo, the bleed notification, the
// cached picture through a live resize, and the menu validation.
#include "FactoryFixture.h"

#include "browsers/QBElementThumbController.h"
#include "browsers/QBElementsFocusView.h"
#include "browsers/QBFittedLabelPicture.h"
#include "common/QBLocalizedString.h"
#include "controls/QBElementsViewHooks.h"
#include "import/WFImportController.h"
#include "model/WFTracks.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/FontManager.h"
#include "kit/ui/Application.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBLabelSpec.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

using namespace factorytest;

namespace {

// Encodes a 20 by 10 blue picture as TIFF, whatever the name says; the bytes go on the pasteboard
// under the TIFF type, so the two must agree.
QByteArray pngBytes()
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "TIFF");
    return bytes;
}

// A menu item without a menu: it carries an action name into validateMenuItem() and keeps the
// state and enabled flag the validation writes, so a test can read them afterwards.
struct Item : kit::ValidatedItem {
    QString name;
    int itemState = 0;
    bool enabled = true;
    explicit Item(const char* a) : name(QString::fromLatin1(a)) {}
    QString action() const override { return name; }
    int tag() const override { return 0; }
    int state() const override { return itemState; }
    void setState(int s) override { itemState = s; }
    void setEnabled(bool e) override { enabled = e; }
};

// Draws the canvas as the window would.
void draw(QBFactoryFocusView* canvas)
{
    // Drawing the full bounds runs the canvas's drawing code at once, without waiting for the
    // window system. Tests can therefore read displayCache() and cacheRenderCount() directly after
    // it.
    canvas->cacheDisplayInRect(canvas->bounds());
}

struct ContainerFixture : FactoryFixture {
    void SetUp() override
    {
        // The base comes first, as it makes the panel and container used here. The undo stack is
        // cleared last, so a test begins with a finished factory design and nothing to undo.
        FactoryFixture::SetUp();
        install();
        panel->setFunction(kQBFactoryFunction);
        step();
        undo.removeAllActions();
    }
    std::shared_ptr<kit::Pasteboard> board(const QStringList& types)
    {
        // Each board has a name of its own, so cases do not see each other's data or touch the
        // system clipboard. It only declares the types; the test has to put in the data for each.
        auto pb = kit::Pasteboard::pasteboardWithUniqueName();
        pb->declareTypes(types, nullptr);
        return pb;
    }
};

TEST_F(ContainerFixture, DropsAreTakenInOrder)
{
    const QString picture = pictures.filePath(QStringLiteral("p0.png"));
    struct Case {
        const char* what;
        QStringList types;
        bool result;
        bool colour;
        bool background;
    };
    // The last two columns say which part of the design may change. In the first row both a colour
    // and a picture are on the board, but just the colour is used and the background stays empty.
    const Case cases[] = {
        {"colour before picture", {kit::NSColorPboardType, kit::NSTIFFPboardType}, true, true, false},
        {"picture before files", {kit::NSTIFFPboardType, kit::NSFilenamesPboardType}, true, false, true},
        {"files", {kit::NSFilenamesPboardType}, true, false, true},
        {"text only", {kit::NSStringPboardType}, false, false, false},
    };
    for (const Case& c : cases) {
        auto pb = board(c.types);
        if (c.types.contains(kit::NSColorPboardType))
            pb->setColor(QColor(255, 0, 0));
        if (c.types.contains(kit::NSTIFFPboardType))
            pb->setData(pngBytes(), kit::NSTIFFPboardType);
        if (c.types.contains(kit::NSFilenamesPboardType))
            pb->setPropertyList(QVariantList{picture}, kit::NSFilenamesPboardType);
        if (c.types.contains(kit::NSStringPboardType))
            pb->setString(QStringLiteral("x"), kit::NSStringPboardType);
        // Takes away the background and turns the texts black before each case. Without this a
        // picture or the red from an earlier row would still be there and count as the result of
        // this one.
        container->applyBackgroundImage({});
        for (QBTextItem* t : texts())
            t->setColor(kit::Color::calibratedRGB(0, 0, 0, 1));
        EXPECT_EQ(container->insertFromPasteboard(pb), c.result) << c.what;
        // Black text has a red component of 0 and the dropped colour has 1, so anything above 0.9
        // can only come from the drop.
        EXPECT_EQ(texts().front()->color().redComponent() > 0.9f, c.colour) << c.what;
        EXPECT_EQ(backgroundPictures() > 0, c.background) << c.what;
        if (c.background) {
            // A dropped picture goes to every element of the design, not just to the one on the
            // canvas.
            EXPECT_EQ(backgroundPictures(), int(design()->enumerateDesignElements().size())) << c.what;
        }
    }
}

TEST_F(ContainerFixture, TwoFilesOfWhichTheFirstIsNoPicture)
{
    QFile text(pictures.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is plain text, so the file gets past a check of its
    // extension and fails only when it is read as a picture.
    text.write("not a picture");
    text.close();
    container->applyBackgroundImage({});
    auto pb = board({kit::NSFilenamesPboardType});
    pb->setPropertyList(QVariantList{text.fileName(), pictures.filePath(QStringLiteral("p2.png"))},
                        kit::NSFilenamesPboardType);
    EXPECT_TRUE(container->insertFromPasteboard(pb));
    const auto background = container->currentBackgroundImageDictionary();
    ASSERT_TRUE(background.imageRep);
    // The width tells which file was used: 42 pixels belong to p2.png, the second in the list. A
    // file that cannot be read is passed over instead of ending the drop.
    EXPECT_EQ(background.imageRep->pixelsWide(), 42);
    EXPECT_EQ(backgroundPictures(), int(design()->enumerateDesignElements().size()));
    auto none = board({kit::NSFilenamesPboardType});
    none->setPropertyList(QVariantList{text.fileName()}, kit::NSFilenamesPboardType);
    // With no readable file left the drop is refused, so the caller learns that nothing was
    // inserted.
    EXPECT_FALSE(container->insertFromPasteboard(none));
}

TEST_F(ContainerFixture, AColourDropIsOneUndoStep)
{
    const auto before = QBFactoryScrollFocusView::colorsOfAllTextItemsInDocument(design().get());
    const QByteArray xmlBefore = xml();
    auto pb = board({kit::NSColorPboardType});
    pb->setColor(QColor(0, 200, 0));
    ASSERT_TRUE(container->insertFromPasteboard(pb));
    step();
    // 200 of 255 is about 0.784; the tolerance of 0.001 covers the rounding between 8-bit and
    // float components.
    for (const kit::Color& c : QBFactoryScrollFocusView::colorsOfAllTextItemsInDocument(design().get()))
        EXPECT_NEAR(c.greenComponent(), 200 / 255.0, 1e-3);
    EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuSetColor")));
    undo.undo();
    // The drop recolours many texts, yet a single undo has to restore the whole design, down to
    // the same XML, and leave the stack empty.
    EXPECT_EQ(xml(), xmlBefore);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(ContainerFixture, UnderlineUndoAndRedoGiveTheExactText)
{
    std::vector<QString> before;
    for (QBTextItem* t : texts())
        before.push_back(t->textStorage()->string());
    const QByteArray xmlBefore = xml();
    container->underline(0);
    step();
    EXPECT_TRUE(container->isTextUnderlined());
    const QByteArray underlined = xml();
    undo.undo();
    // Compares the whole XML and not just the underline flag, so an undo that leaves any trace in
    // the text or its attributes is noticed. Redo is held to the same standard below.
    EXPECT_EQ(xml(), xmlBefore);
    EXPECT_FALSE(container->isTextUnderlined());
    undo.redo();
    EXPECT_EQ(xml(), underlined);
    EXPECT_TRUE(container->isTextUnderlined());
    Item item("underline:");
    // The font manager is shared, and its enabled flag decides whether font commands validate.
    // Another test turns it off, so it is set here explicitly.
    kit::FontManager::sharedFontManager().setEnabled(true);
    EXPECT_TRUE(container->validateMenuItem(item));
    // State 1 puts the check mark on the item, because the text is underlined after the redo
    // above.
    EXPECT_EQ(item.itemState, 1);
}

// The container shows a whole design and not a selection, so commands that edit, arrange or zoom
// single items are refused there, while paste stays available because a drop or paste acts on the
// design as a whole.
TEST_F(ContainerFixture, MenuValidationRefusesEditingCommands)
{
    for (const char* action :
         {"delete:", "cut:", "copy:", "duplicate:", "selectAll:", "clearAll:", "toggleShowGrid:", "toggleSnapToGrid:",
          "moveForward:", "moveToFront:", "moveBackward:", "moveToBack:", "unlockAll:", "lockSelection:",
          "convertToText:", "trackInsideCurve:", "zoomIn:", "zoomOut:", "fitInWindow:", "alignLeft:", "alignRight:",
          "alignJustified:", "alignCenter:"}) {
        Item item(action);
        EXPECT_FALSE(container->validateMenuItem(item)) << action;
    }
    Item paste("paste:");
    EXPECT_TRUE(container->validateMenuItem(paste));
    kit::FontManager::sharedFontManager().setEnabled(false);
    Item bigger("increaseFontSize:");
    // Font commands are a case apart: they are refused here only because the font manager was
    // switched off a moment ago.
    EXPECT_FALSE(container->validateMenuItem(bigger));
    Item canvasAsks("copy:");
    EXPECT_FALSE(container->factoryCanvas()->validateMenuItem(canvasAsks));
}

TEST_F(ContainerFixture, BleedNotificationRedrawsTheCanvas)
{
    QBFactoryFocusView* canvas = container->factoryCanvas();
    draw(canvas);
    const int rendered = canvas->cacheRenderCount();
    ASSERT_GT(rendered, 0);
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(QBFactoryScrollFocusView::kBleedDidChange), nullptr);
    // The notification drops the cached picture at once, but nothing is rendered until the next
    // draw. That draw then adds exactly one to the count.
    EXPECT_TRUE(canvas->displayCache().isNull());
    draw(canvas);
    EXPECT_EQ(canvas->cacheRenderCount(), rendered + 1);
}

TEST_F(ContainerFixture, TheCanvasFillsTheVisibleAreaAndAColourIsKeptAtQuit)
{
    QBFactoryFocusView* canvas = container->factoryCanvas();
    EXPECT_EQ(canvas->frame().size, container->contentView()->frame().size);
    container->setColor(kit::Color::calibratedRGB(0.25f, 0.5f, 0.75f, 1));
    // Posting the notification by hand runs the code for quitting while the test goes on.
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::ApplicationWillTerminateNotification), nullptr);
    // The components are written in the order red, green, blue, alpha with two decimals each, so
    // 0.5 becomes 0.50 and the opaque alpha 1.00.
    EXPECT_EQ(kit::Defaults::standard()->stringForKey(QStringLiteral("FactoryColor")),
              QStringLiteral("0.25, 0.50, 0.75, 1.00"));
}

// A montage inserted from the picture sheet is a PDF whose page clips each
// picture itself; on the canvas it is clipped to the disc as in Edit: the
// hole and the corners of the label's square stay clear.
TEST_F(ContainerFixture, APdfMontageIsClippedToTheDisc)
{
    design()->setCurrentNthDesignElementNamed(QBLabelSpec::disc(), 0);
    const QBLabelSpecPtr spec = design()->currentDesignElement()->labelSpec();
    ASSERT_TRUE(spec);
    const kit::Size label = spec->size();
    const QByteArray pdf = qmtest::pdfPage(QSizeF(label.width, label.height), [label](QPainter& p) {
        for (int i = 0; i < 4; ++i) {
            // Column i % 2 and row i / 2 give the four quarters. Each pass fills the full label
            // area but is cut to its quarter, so together they cover the page, and its corners and
            // centre, in green. Only a clip added by the canvas can keep those clear.
            const QRectF quarter((i % 2) * label.width / 2, (i / 2) * label.height / 2, label.width / 2,
                                 label.height / 2);
            p.save();
            // The page sets its own clip for each quarter. When it is drawn these must narrow the
            // disc's clip and not replace it, or the green would spill over the hole and the
            // corners.
            p.setClipRect(quarter);
            p.fillRect(QRectF(QPointF(0, 0), QSizeF(label.width, label.height)), Qt::green);
            p.restore();
        }
    });
    auto pb = board({kit::NSPDFPboardType});
    pb->setData(pdf, kit::NSPDFPboardType);
    ASSERT_TRUE(container->insertFromPasteboard(pb));
    QBFactoryFocusView* canvas = container->factoryCanvas();
    draw(canvas);
    const QImage shown = canvas->displayCache();
    ASSERT_FALSE(shown.isNull());
    const kit::Rect r = QBFittedLabelPicture::labelRectInBounds(label, canvas->bounds().size);
    const auto green = [&shown](float x, float y) {
        // The view counts y from the bottom and QImage counts rows from the top, so y is turned
        // over: in an image 100 pixels high, y = 25 is row 100 - 1 - 25 = 74.
        const QColor c = shown.pixelColor(int(x), shown.height() - 1 - int(y));
        return c.green() > 200 && c.red() < 80 && c.blue() < 80;
    };
    const float cx = r.midX(), cy = r.midY();
    // A point halfway between the bottom edge and the centre lies on the printable ring. It has to
    // be green, since an empty canvas would pass the three checks after it.
    EXPECT_TRUE(green(cx, r.minY() + r.size.height * 0.25f)) << "the montage is not drawn on the disc";
    EXPECT_FALSE(green(cx, cy)) << "the montage is drawn over the hole";
    EXPECT_FALSE(green(r.minX() + 3, r.minY() + 3)) << "the montage is drawn past the disc's edge";
    EXPECT_FALSE(green(r.maxX() - 3, r.maxY() - 3)) << "the montage is drawn past the disc's edge";
}

TEST(QBFactoryCanvasGeometry, ASpineFillsTheWidthWithFivePointsEachSide)
{
    // A label much wider than high: width-bound, centred vertically.
    const kit::Rect r = QBFittedLabelPicture::labelRectInBounds(kit::Size(400, 20), kit::Size(410, 300));
    // Five points on each side leave 410 - 10 = 400 of the width, exactly the label's own, so it
    // is shown at scale 1 from x = 5. In height it is centred on 300 / 2 = 150.
    EXPECT_NEAR(r.size.width, 400.0 * 410 / 410, 0.01);
    EXPECT_NEAR(r.origin.x, 5.0, 0.01);
    EXPECT_NEAR(r.origin.y + r.size.height / 2, 150.0, 0.01);
    // A square label in a wide canvas: height-bound, centred horizontally.
    const kit::Rect s = QBFittedLabelPicture::labelRectInBounds(kit::Size(100, 100), kit::Size(800, 110));
    // Now the height decides: 110 - 10 = 100 gives a square of 100 by 100, centred on 800 / 2 =
    // 400 across.
    EXPECT_NEAR(s.size.height, 100.0, 0.01);
    EXPECT_NEAR(s.origin.x + s.size.width / 2, 400.0, 0.01);
}

TEST_F(ContainerFixture, ALiveResizeRendersOnceAfterItEnds)
{
    QBFactoryFocusView* canvas = container->factoryCanvas();
    draw(canvas);
    const int rendered = canvas->cacheRenderCount();
    // The width of the old picture is kept for two comparisons: it must not change during the
    // resize and must be smaller once the new picture is rendered.
    const int before = canvas->displayCache().width();
    window->setLiveResizeForTesting(true);
    // Three sizes are drawn in turn, as when the user drags the window's edge. Rendering the
    // design for each one would make the drag slow, so the count has to stand still.
    for (int w : {660, 620, 580}) {
        editor->setFrame(kit::Rect(0, 0, w, 500));
        draw(canvas);
    }
    EXPECT_EQ(canvas->cacheRenderCount(), rendered) << "the old picture is scaled meanwhile";
    EXPECT_EQ(canvas->displayCache().width(), before);
    window->setLiveResizeForTesting(false);
    draw(canvas);
    // Ending the resize costs a single render for the last size, not one for each size passed
    // through.
    EXPECT_EQ(canvas->cacheRenderCount(), rendered + 1);
    EXPECT_EQ(canvas->displayCache().width(), int(canvas->bounds().size.width));
    EXPECT_LT(canvas->displayCache().width(), before);
    // Outside a live resize a new size renders at once.
    editor->setFrame(kit::Rect(0, 0, 640, 500));
    draw(canvas);
    EXPECT_EQ(canvas->cacheRenderCount(), rendered + 2);
}

TEST_F(ContainerFixture, ABadFactoryColorReadsAsBlack)
{
    // A fresh container reads the setting at its first binding.
    kit::Defaults::standard()->setObject(QStringLiteral("no colour here"), QStringLiteral("FactoryColor"));
    // Hands the panel's design over to Edit first, so the container made below starts without a
    // factory design.
    panel->designFromFactory(kit::Sender());
    auto* other = new QBFactoryScrollFocusView(kit::Rect(0, 0, 300, 200));
    other->setDocument(nullptr);
    ASSERT_TRUE(other->color());
    EXPECT_EQ(other->color()->redComponent(), 0.0f);
    // The fallback is opaque black, with alpha 1. If the components were merely left at zero, text
    // in this colour would be invisible.
    EXPECT_EQ(other->color()->alphaComponent(), 1.0f);
    delete other;
}

} // namespace

// ---- the element grid in the Factory

namespace {

struct GridFixture : ContainerFixture {
    QBElementsFocusView* grid = nullptr;
    void SetUp() override
    {
        ContainerFixture::SetUp();
        // The maker has to be in place before the view type is switched, because the switch uses
        // it to build the grid.
        QBElementsViewHooks::elementGridMaker() = [](kit::Rect frame) -> std::unique_ptr<kit::View> {
            return QBElementsFocusView::elementsFocusViewWithFrame(frame);
        };
        container->setViewType(1);
        // The document host binds the editor after a view type switch.
        container->setDocument(nullptr);
        grid = dynamic_cast<QBElementsFocusView*>(container->documentView());
        ASSERT_TRUE(grid);
    }
    void TearDown() override
    {
        // The maker is a global hook and the thumb controller is shared, so both would outlive
        // this test. They are put away before the base class takes down the window.
        QBElementsViewHooks::elementGridMaker() = {};
        QBElementThumbController::shutdownElementThumbController();
        ContainerFixture::TearDown();
    }
};

TEST_F(GridFixture, PasteAndDropGoThroughTheContainer)
{
    // Although SetUp() bound the container to a null document, it shows the factory design.
    EXPECT_EQ(container->document(), design());
    auto pb = board({kit::NSColorPboardType});
    pb->setColor(QColor(0, 0, 255));
    EXPECT_TRUE(grid->insertFromPasteboard(pb));
    for (const kit::Color& c : QBFactoryScrollFocusView::colorsOfAllTextItemsInDocument(design().get()))
        EXPECT_NEAR(c.blueComponent(), 1.0, 1e-3);
    auto text = board({kit::NSStringPboardType});
    text->setString(QStringLiteral("x"), kit::NSStringPboardType);
    EXPECT_FALSE(grid->insertFromPasteboard(text));
    // The board still holds the colour that was accepted above, so the refusal can only come from
    // the shell now reporting Edit.
    shell.function = kQBEditFunction;
    EXPECT_FALSE(grid->insertFromPasteboard(pb)) << "outside the Factory the grid takes no drops";
}

// The container observes imported tracks while its editor is in a window;
// a container that goes with its window (at quit, at the end of a case)
// takes its observer along, so a later import calls nothing freed.
TEST_F(FactoryFixture, TheTrackObserverGoesWithTheContainer)
{
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    const QString name = QString::fromLatin1(QBScrollFocusView::kImportTracksNotification);
    // Others may already observe this notification, so the test counts from what is there before
    // the container is installed and expects to come back to the same number.
    const int outside = center.observerCount(name);
    install();
    EXPECT_EQ(center.observerCount(name), outside + 1);
    // The editor and container go with the window. Their pointers are cleared right after it, so
    // that nothing later reaches views that no longer exist.
    window.reset();
    editor = nullptr;
    container = nullptr;
    EXPECT_EQ(center.observerCount(name), outside);
    auto tracks = std::make_shared<WFTracks>();
    center.postNotification(name, tracks.get());
}

// The grid gives the container's answers, so copy and paste behave the same in both views.
TEST_F(GridFixture, TheContainerValidatesForTheGrid)
{
    Item copy("copy:");
    EXPECT_FALSE(grid->validateMenuItem(copy));
    Item paste("paste:");
    EXPECT_TRUE(grid->validateMenuItem(paste));
}

TEST_F(GridFixture, ImportedTracksArePassedOnToTheDesign)
{
    auto tracks = std::make_shared<WFTracks>();
    tracks->setTrackList({std::make_shared<QVariantMap>(QVariantMap{{QStringLiteral("TITL"), QStringLiteral("One")}})});
    // The controller gets the tracks before the notification is posted, in the same order as in a
    // real import, so an observer that asks the controller finds them there.
    WFImportController::importController()->setDraftTracks(tracks, true);
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(QBScrollFocusView::kImportTracksNotification), tracks.get());
    // Comparing shared pointers compares addresses: the design has to hold the very object that
    // was imported, not a copy of it.
    EXPECT_EQ(design()->tracks(), tracks);
    step();
    undo.undo();
    EXPECT_NE(design()->tracks(), tracks);
    // The controller is shared, so the draft is taken back; otherwise a factory design made in a
    // later test could pick up these tracks.
    WFImportController::importController()->setDraftTracks(nullptr, false);
}

} // namespace
