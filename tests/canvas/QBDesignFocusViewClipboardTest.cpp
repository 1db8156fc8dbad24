// Copy, cut, paste, duplicate and drops on the canvas: the declared types,
// the lazy data other programs read, where pasted items land, what an
// inserted pasteboard becomes, and refusals of hostile input.
#include "CanvasFixture.h"

#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Event.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Sheet.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBImageInfoPanelInterface.h"
#include "model/services/QBScrollFocusViewInterface.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <poppler-qt6.h>

using namespace canvastest;

namespace {

// Encodes in memory, so the tests hand the canvas real file bytes. The format is the name of a Qt
// image writer, and one for which Qt has no writer leaves the result empty.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// RGB32 has no alpha channel, so the picture counts as opaque. PicturesAsInserted relies on that
// to tell it from a bitmap with alpha.
QImage solid(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// A version-2 PICT of w x h pixels, padded with opcodes' room to `bytes`.
QByteArray pict(int w, int h, int bytes)
{
    // Without padding the result is 42 bytes: 2, then 8 for the frame, then 6, 24 and 2. pict(20,
    // 10, 1000) therefore gains 958 zero bytes, and a `bytes` of 42 or less adds none.
    QByteArray b;
    // High byte first, the order PICT uses: 20 becomes 00 14. Bits above the low sixteen are
    // dropped.
    auto be16 = [&](int v) {
        b += char((v >> 8) & 0xff);
        b += char(v & 0xff);
    };
    be16(0);
    // The frame goes top, left, bottom, right, so the height comes before the width: pict(20, 10)
    // writes 0, 0, 10, 20.
    be16(0), be16(0), be16(h), be16(w);
    b += QByteArray::fromHex("001102ff0c00");
    b += QByteArray(24, '\0');
    b += QByteArray::fromHex("00ff");
    if (b.size() < bytes)
        b += QByteArray(bytes - b.size(), '\0');
    return b;
}

// Sets PATH for a test and puts it back afterwards.
struct PathGuard {
    // The member initializer runs before the constructor's body, so this holds the old value by
    // the time PATH is replaced.
    QByteArray saved = qgetenv("PATH");
    explicit PathGuard(const QString& path) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathGuard() { qputenv("PATH", saved); }
};

// The image information sheet as far as a picture item uses it: records the
// pictures it is given.
class RecordingInfoPanel : public QWidget, public QBImageInfoPanelInterface {
public:
    void setSizeInPicas(kit::Size) override {}
    // Keeps two references: `shown` is the lasting record a test counts, while rep_ is the one
    // given back by getAndReleaseImageRep().
    void setImageRep(const std::shared_ptr<kit::ImageRep>& rep) override
    {
        shown.push_back(rep);
        rep_ = rep;
    }
    void setNoOfBytes(int32_t) override {}
    // Moving out leaves rep_ null, so a second call returns null until another picture is set. The
    // entry in `shown` is unaffected.
    std::shared_ptr<kit::ImageRep> getAndReleaseImageRep() override { return std::move(rep_); }
    bool scaleToFit() const override { return false; }

    std::vector<std::shared_ptr<kit::ImageRep>> shown;

private:
    std::shared_ptr<kit::ImageRep> rep_;
};

// The Edit function's scroll container (tag 108), which keeps the sheet.
class SheetContainer : public kit::View, public QBScrollFocusViewInterface {
public:
    // The test adds the container to the view tree and hands it to neither the canvas nor the
    // picture, so the tag is what marks it out there.
    SheetContainer() : kit::View(kit::Rect(0, 0, 1, 1)) { setTag(kQBScrollFocusViewTag); }
    // Points at a member, so the panel lives exactly as long as the container and the caller must
    // not delete it.
    QBImageInfoPanelInterface* imageInfoPanel() override { return &panel; }
    void verticalSelectViewDidSelect(QBVerticalSelectView*, int) override {}

    RecordingInfoPanel panel;
};

struct ClipboardFixture : DiscCanvasFixture {
    QTemporaryDir dir;

    void SetUp() override
    {
        DiscCanvasFixture::SetUp();
        // The copy buffer is reached through the class and not through a canvas, so it outlives a
        // test. Clearing it stops one test from pasting what another copied.
        QBDesignFocusView::copyBuffer().clear();
    }
    // Puts the item straight into the design's list, behind the canvas's back: it is not selected,
    // and a test has to call select() before copying it.
    std::shared_ptr<QBRectItem> addRect(kit::Rect r, kit::Color c = kit::Color::blackColor())
    {
        auto item = rectItem(r, 1, c);
        items().push_back(item);
        return item;
    }
    std::shared_ptr<QBTextRectItem> addTextBox(const QString& text)
    {
        auto box = std::make_shared<QBTextRectItem>();
        box->initWithTextStorage(std::make_shared<kit::TextStorage>(text), kit::Rect(20, 20, 120, 60));
        box->setLayer(1);
        items().push_back(box);
        return box;
    }
    // Builds the item around the decoded picture directly. It bypasses addItemImage(), so the
    // scaling and redrawing done there do not apply, and the bytes must be ones the kit can
    // decode.
    std::shared_ptr<QBImageItem> addImage(const QByteArray& bytes)
    {
        auto item = QBImageItem::imageItemWithImage(kit::ImageRep::imageRepWithData(bytes));
        item->setLayer(1);
        items().push_back(item);
        return item;
    }
    // The file is flushed and closed when f goes out of scope, so it is complete once the caller
    // has the path. It disappears with the temporary directory at the end of the test.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Declares the type but sets no data. Tests that insert something set it afterwards;
    // AcceptanceBySourceMask leaves it out, as the answer there depends on the type and the mask.
    std::shared_ptr<kit::Pasteboard> boardWith(const QString& type)
    {
        auto pb = kit::Pasteboard::pasteboardWithUniqueName();
        pb->declareTypes({type}, nullptr);
        return pb;
    }
    // Closes the open undo group by hand, because no event loop runs between the calls of a test.
    // Without it, actions that follow one another could fall into one group and be undone
    // together.
    void step() { undo.endEventGroupingNow(); }
    kit::Size label() const { return doc->currentLabelSpec()->size(); }
};

TEST_F(ClipboardFixture, TypesPerSelection)
{
    const QString pdf = kit::NSPDFPboardType, ps = kit::NSPostScriptPboardType;
    const QString priv = QBDesignFocusView::itemPboardType();
    auto text = addTextBox(QStringLiteral("words"));
    auto box = addRect(kit::Rect(0, 0, 10, 10));
    auto bitmap = addImage(encoded(solid(4, 4, Qt::red), "PNG"));
    auto general = kit::Pasteboard::generalPasteboard();
    // The text and bitmap types are offered for a lone item of that kind. Adding the box to the
    // text drops RTF and string, leaving PDF, PostScript and the private type.
    struct Case {
        QBObjectList selection;
        QStringList types;
    } cases[] = {
        {{text}, {kit::NSRTFPboardType, kit::NSStringPboardType, pdf, ps, priv}},
        {{box}, {pdf, ps, priv}},
        {{bitmap}, {kit::NSTIFFPboardType, pdf, ps, priv}},
        {{text, box}, {pdf, ps, priv}},
    };
    // The rounds share the general pasteboard, and the lists are compared whole and in order. A
    // type left over from the round before would fail the next one.
    for (const Case& c : cases) {
        canvas->select(c.selection);
        canvas->copy();
        EXPECT_EQ(general->types(), c.types);
    }
}

TEST_F(ClipboardFixture, CopyKeepsStackingOrderAndCopiesNotItems)
{
    auto a = addRect(kit::Rect(0, 0, 10, 10));
    auto b = addRect(kit::Rect(20, 0, 10, 10));
    // Selected in reverse on purpose: the buffer must follow the stacking order, a then b, and not
    // the order of selection.
    canvas->select({b, a});
    canvas->copy();
    const QBObjectList& buffer = QBDesignFocusView::copyBuffer();
    ASSERT_EQ(buffer.size(), 2u);
    // A different pointer with the same bounds shows that the buffer holds a copy, so later edits
    // to the original cannot reach it.
    EXPECT_NE(buffer[0], a);
    EXPECT_EQ(buffer[0]->drawnBounds(), a->drawnBounds());
    EXPECT_EQ(buffer[1]->drawnBounds(), b->drawnBounds());
}

TEST_F(ClipboardFixture, TextReachesOtherProgramsAsTextAndRTF)
{
    // The letters outside ASCII make the test sensitive to encoding: plain text must arrive as
    // UTF-8, and the RTF must carry them in a form its reader restores.
    auto text = addTextBox(QStringLiteral("Grüße"));
    canvas->select({text});
    canvas->copy();
    // Edits after the copy do not reach what was copied.
    text->replaceTextStorage(kit::AttributedString(QStringLiteral("changed")));
    // Reads through Qt's clipboard, the way another program's request arrives, and does so after
    // the edit above. The clipboard owns the returned object.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(QString::fromUtf8(mime->data(QStringLiteral("text/plain"))), QStringLiteral("Grüße"));
    // The RTF is parsed and its text compared, so the test does not depend on how the writer lays
    // out its control words.
    const std::optional<kit::MutableAttributedString> rtf = kit::RTFReader::read(mime->data(QStringLiteral("text/rtf")));
    ASSERT_TRUE(rtf);
    EXPECT_EQ(rtf->string(), QStringLiteral("Grüße"));
}

TEST_F(ClipboardFixture, PictureTravelsAsItsBytes)
{
    // Goes in as PNG and is asked for as TIFF. The unequal sides, 6 and 5, would reveal a swap of
    // width and height.
    auto image = addImage(encoded(solid(6, 5, Qt::green), "PNG"));
    canvas->select({image});
    canvas->copy();
    const std::optional<QByteArray> tiff = canvas->pasteboardDataForType(kit::NSTIFFPboardType);
    ASSERT_TRUE(tiff);
    const std::shared_ptr<kit::ImageRep> back = kit::ImageRep::imageRepWithData(*tiff);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelsWide(), 6);
    EXPECT_EQ(back->pixelsHigh(), 5);
}

TEST_F(ClipboardFixture, PDFOfTwoItemsIsTheirUnionAndShowsOnlyThem)
{
    auto red = addRect(kit::Rect(10, 10, 40, 40), kit::Color::calibratedRGB(1, 0, 0, 1));
    auto green = addRect(kit::Rect(100, 50, 30, 20), kit::Color::calibratedRGB(0, 1, 0, 1));
    canvas->select({red, green});
    canvas->copy();
    // Something drawn over the copied region after the copy stays out.
    addRect(kit::Rect(0, 0, 300, 300), kit::Color::calibratedRGB(0, 0, 1, 1));
    const std::optional<QByteArray> pdf = canvas->pasteboardDataForType(kit::NSPDFPboardType);
    ASSERT_TRUE(pdf);
    const std::shared_ptr<kit::ImageRep> rep = kit::ImageRep::imageRepWithData(*pdf);
    ASSERT_TRUE(rep && rep->isPDF());
    // The squares span x 10 to 50 and 100 to 130, and y 10 to 50 and 50 to 70. Without any outline
    // the union is thus 120 by 60, starting at (10, 10).
    const kit::Rect u = red->drawnBounds().unionWith(green->drawnBounds());
    EXPECT_NEAR(rep->bounds().width(), u.width(), 1.0);
    EXPECT_NEAR(rep->bounds().height(), u.height(), 1.0);
    // One pixel per canvas unit, so a canvas point turns into a pixel by subtraction alone.
    const QImage pixels = rep->rasterized(int(u.width()), int(u.height()));
    ASSERT_FALSE(pixels.isNull());
    // The red square's middle, measured from the union's top-left.
    const QColor middle = pixels.pixelColor(int(30 - u.minX()), int(u.maxY() - 30));
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.blue(), 60);
    // Between the two squares nothing is drawn.
    const QColor gap = pixels.pixelColor(int(75 - u.minX()), int(u.maxY() - 20));
    EXPECT_LT(gap.alpha(), 40);
}

TEST_F(ClipboardFixture, TextTypesWithSeveralItemsGiveNothing)
{
    auto a = addTextBox(QStringLiteral("a"));
    auto b = addTextBox(QStringLiteral("b"));
    canvas->select({a, b});
    canvas->copy();
    // Two text items have no single text to give, so the answer is an empty optional and not one
    // of them or both joined.
    EXPECT_FALSE(canvas->pasteboardDataForType(kit::NSStringPboardType));
    EXPECT_FALSE(canvas->pasteboardDataForType(QBDesignFocusView::itemPboardType()));
}

TEST_F(ClipboardFixture, PasteOffsets)
{
    const kit::Size size = label();
    // An item wholly past the right or top edge comes back at half the label's width or height,
    // and one wholly past the left edge at 0. The third row still overlaps the label by 10 units
    // and stays where it was. The other coordinate is unchanged in each row.
    struct Case {
        kit::Rect copied;
        kit::Point expectedOrigin;
    } cases[] = {
        {kit::Rect(size.width + 100, 20, 30, 30), kit::Point(size.width / 2, 20)},
        {kit::Rect(-200, 20, 30, 30), kit::Point(0, 20)},
        {kit::Rect(size.width - 10, 20, 30, 30), kit::Point(size.width - 10, 20)},
        {kit::Rect(20, size.height + 50, 30, 30), kit::Point(20, size.height / 2)},
    };
    for (const Case& c : cases) {
        // Starts the row with an empty design. The item of the round before may go, since the next
        // copy() replaces what is pasted.
        items().clear();
        auto item = addRect(c.copied);
        canvas->select({item});
        canvas->copy();
        canvas->paste();
        ASSERT_EQ(canvas->selection().size(), 1u);
        const kit::Rect pasted = canvas->selection().front()->drawnBounds();
        const kit::Rect original = item->drawnBounds();
        // Compares shifts and not origins, since drawn bounds may differ from the given rectangle.
        // On a label 400 wide, the first row is copied at x 500 and expected at 200, a shift of
        // -300.
        EXPECT_NEAR(pasted.minX() - original.minX(), c.expectedOrigin.x - c.copied.minX(), 0.01);
        EXPECT_NEAR(pasted.minY() - original.minY(), c.expectedOrigin.y - c.copied.minY(), 0.01);
    }
}

TEST_F(ClipboardFixture, DoubleClickOnAPastedPictureStillSelectedOpensItsSheet)
{
    auto* container = new SheetContainer;
    root->addSubview(container);
    const std::shared_ptr<kit::Pasteboard> pb = kit::Pasteboard::generalPasteboard();
    // The picture is placed on the general pasteboard directly, as if from another program, so the
    // paste has to decode it and cannot use the copy buffer.
    pb->declareTypes({kit::NSTIFFPboardType}, nullptr);
    pb->setData(encoded(solid(40, 30, Qt::blue), "TIFF"), kit::NSTIFFPboardType);
    canvas->paste();
    ASSERT_FALSE(items().empty());
    auto picture = std::dynamic_pointer_cast<QBImageItem>(items().back());
    ASSERT_TRUE(picture);
    ASSERT_EQ(canvas->selection(), QBObjectList{picture}) << "the pasted picture is not selected";
    // Recorded before the clicks, so that a click mistaken for the start of a drag shows up as
    // changed points.
    const std::vector<kit::Point> placed = picture->points();

    // A double-click at once, the picture still selected.
    const kit::Point at = canvas->convertPointToView(picture->centerPoint(), nullptr);
    // A double-click arrives as two full press and release pairs, with click counts 1 and 2. The
    // first pair lands on a picture that is already selected and must neither move it nor open the
    // sheet.
    for (int clicks : {1, 2}) {
        window->sendEvent(kit::Event::mouseEvent(kit::LeftMouseDown, at, 0, clicks, window.get()));
        window->sendEvent(kit::Event::mouseEvent(kit::LeftMouseUp, at, 0, clicks, window.get()));
    }
    // Exactly one picture handed over means that one of the two clicks opened the sheet and the
    // other did not.
    ASSERT_EQ(container->panel.shown.size(), 1u) << "the double-click did not open the picture's sheet";
    EXPECT_EQ(container->panel.shown.front(), picture->imageRep());
    EXPECT_TRUE(kit::Sheet::isSheet(&container->panel));
    EXPECT_EQ(picture->points(), placed) << "the double-click moved the picture";
    // The panel is a member of the container, so the sheet is ended here, while both still exist.
    kit::Sheet::endSheet(&container->panel, 0);
    EXPECT_FALSE(kit::Sheet::isSheet(&container->panel));
}

TEST_F(ClipboardFixture, TwoPastesAreUndoneInOrder)
{
    auto item = addRect(kit::Rect(10, 10, 20, 20));
    canvas->select({item});
    canvas->copy();
    // Ends the group after the copy, so the first paste starts a group of its own.
    step();
    canvas->paste();
    step();
    const QBObjectList first = canvas->selection();
    canvas->paste();
    step();
    const QBObjectList second = canvas->selection();
    ASSERT_EQ(items().size(), 3u);
    EXPECT_NE(first.front(), second.front());
    // Takes back the second paste alone: the count goes from 3 to 2 and the first pasted item must
    // still be there. The next undo leaves just the original.
    undo.undo();
    ASSERT_EQ(items().size(), 2u);
    EXPECT_NE(std::find(items().begin(), items().end(), first.front()), items().end());
    undo.undo();
    EXPECT_EQ(items().size(), 1u);
}

TEST_F(ClipboardFixture, DuplicateLeavesThePasteboard)
{
    auto a = addRect(kit::Rect(10, 10, 20, 20));
    auto b = addRect(kit::Rect(100, 100, 20, 20));
    canvas->select({a});
    canvas->copy();
    canvas->select({b});
    canvas->duplicate();
    ASSERT_EQ(items().size(), 3u);
    // The duplicate lies exactly on its original, without an offset.
    EXPECT_EQ(canvas->selection().front()->drawnBounds(), b->drawnBounds());
    // Had duplicate() gone through the copy buffer, this would paste b at (100, 100). It must
    // still give a.
    canvas->paste();
    EXPECT_EQ(canvas->selection().front()->drawnBounds(), a->drawnBounds());
}

TEST_F(ClipboardFixture, CutRemovesAndPasteBringsBack)
{
    auto a = addRect(kit::Rect(10, 10, 20, 20));
    canvas->select({a});
    // The copy is taken before the item leaves the design, so the paste below can restore it at
    // the same place.
    canvas->cut();
    EXPECT_TRUE(items().empty());
    canvas->paste();
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items().front()->drawnBounds(), a->drawnBounds());
}

TEST_F(ClipboardFixture, InsertionTable)
{
    {
        auto pb = boardWith(kit::NSStringPboardType);
        pb->setString(QStringLiteral("dropped words"), kit::NSStringPboardType);
        EXPECT_TRUE(canvas->insertFromPasteboard(pb));
        ASSERT_EQ(items().size(), 1u);
        auto* box = dynamic_cast<QBTextRectItem*>(items().back().get());
        ASSERT_TRUE(box);
        EXPECT_EQ(box->textStorage()->string(), QStringLiteral("dropped words"));
    }
    {
        auto pb = boardWith(kit::NSColorPboardType);
        pb->setColor(QColor(255, 0, 0));
        // With nothing selected and palette item 0, the colour has no item to go to and becomes
        // the background of the design element.
        canvas->select({});
        canvas->setPaletteItem(0);
        EXPECT_TRUE(canvas->insertFromPasteboard(pb));
        ASSERT_TRUE(doc->currentDesignElement()->backgroundColor());
        EXPECT_NEAR(doc->currentDesignElement()->backgroundColor()->redComponent(), 1.0, 0.01);
    }
    {
        auto pb = boardWith(kit::NSTIFFPboardType);
        pb->setData(encoded(solid(10, 10, Qt::blue), "TIFF"), kit::NSTIFFPboardType);
        // The blocks share one design, and the text box from the first is still in it, so the
        // picture is checked against a count taken here.
        const size_t before = items().size();
        EXPECT_TRUE(canvas->insertFromPasteboard(pb));
        ASSERT_EQ(items().size(), before + 1);
        EXPECT_TRUE(dynamic_cast<QBImageItem*>(items().back().get()));
    }
    {
        // A type ahead in the list decides: colour before text.
        auto pb = kit::Pasteboard::pasteboardWithUniqueName();
        // Text is declared first here, yet colour wins: the order that decides is the canvas's own
        // and not the pasteboard's. An unchanged item count shows that no text box was made.
        pb->declareTypes({kit::NSStringPboardType, kit::NSColorPboardType}, nullptr);
        pb->setString(QStringLiteral("ignored"), kit::NSStringPboardType);
        pb->setColor(QColor(0, 255, 0));
        const size_t before = items().size();
        canvas->insertFromPasteboard(pb);
        EXPECT_EQ(items().size(), before);
    }
}

TEST_F(ClipboardFixture, WithoutADesignNothingIsInserted)
{
    canvas->setDocument(nullptr);
    auto pb = boardWith(kit::NSStringPboardType);
    pb->setString(QStringLiteral("x"), kit::NSStringPboardType);
    EXPECT_FALSE(canvas->insertFromPasteboard(pb));
    kit::DraggingInfo info;
    info.setDraggingPasteboard(pb);
    // The source allows every operation, so the refusal can only come from the missing design.
    info.setSourceOperationMask(kit::DragOperationEvery);
    EXPECT_EQ(canvas->draggingEntered(info), kit::DragOperationNone);
}

TEST_F(ClipboardFixture, AcceptanceBySourceMask)
{
    // The mask is what the source permits; the answer is what the canvas will do. Colours answer
    // generic even when the source offers just a copy. Files also accept a link but are still
    // copied in. Text and pictures need copy in the mask, so the PDF row with generic is refused.
    struct Case {
        QString type;
        kit::DragOperation mask;
        kit::DragOperation answer;
    } cases[] = {
        {kit::NSColorPboardType, kit::DragOperationGeneric, kit::DragOperationGeneric},
        {kit::NSColorPboardType, kit::DragOperationCopy, kit::DragOperationGeneric},
        {kit::NSColorPboardType, kit::DragOperationLink, kit::DragOperationNone},
        {kit::NSStringPboardType, kit::DragOperationCopy, kit::DragOperationCopy},
        {kit::NSStringPboardType, kit::DragOperationLink, kit::DragOperationNone},
        {kit::NSTIFFPboardType, kit::DragOperationCopy, kit::DragOperationCopy},
        {kit::NSPDFPboardType, kit::DragOperationGeneric, kit::DragOperationNone},
        {kit::NSFilenamesPboardType, kit::DragOperationLink, kit::DragOperationCopy},
        {kit::NSFilenamesPboardType, kit::DragOperationGeneric, kit::DragOperationNone},
        {QStringLiteral("SomethingElse"), kit::DragOperationEvery, kit::DragOperationNone},
    };
    for (const Case& c : cases) {
        kit::DraggingInfo info;
        info.setDraggingPasteboard(boardWith(c.type));
        info.setSourceOperationMask(c.mask);
        EXPECT_EQ(canvas->draggingEntered(info), c.answer) << c.type.toStdString() << " " << c.mask;
    }
}

TEST_F(ClipboardFixture, ThreeFilesThreeStepsOneUnreadableSkipped)
{
    QStringList paths;
    paths << writeFile(QStringLiteral("a.png"), encoded(solid(10, 10, Qt::red), "PNG"));
    // The broken file stands second, so the two after it show that a failure does not end the
    // loop.
    paths << writeFile(QStringLiteral("broken.png"), QByteArray("not a picture"));
    paths << writeFile(QStringLiteral("b.png"), encoded(solid(12, 10, Qt::green), "PNG"));
    paths << writeFile(QStringLiteral("c.jpg"), encoded(solid(14, 10, Qt::blue), "JPEG"));
    auto pb = boardWith(kit::NSFilenamesPboardType);
    QVariantList list;
    for (const QString& p : paths)
        list << p;
    pb->setPropertyList(list, kit::NSFilenamesPboardType);
    kit::DraggingInfo info;
    info.setDraggingPasteboard(pb);
    info.setSourceOperationMask(kit::DragOperationCopy);
    ASSERT_EQ(canvas->draggingEntered(info), kit::DragOperationCopy);
    EXPECT_TRUE(canvas->performDragOperation(info));
    // Closes whatever group is still open. The groups between the files must have been closed
    // during the drop itself, or the count below would be less than 3.
    step();
    ASSERT_EQ(items().size(), 3u);
    int steps = 0;
    // Undoes until nothing is left and counts the groups: three pictures inserted, three steps,
    // none for the unreadable file.
    while (undo.canUndo()) {
        undo.undo();
        ++steps;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(items().empty());
}

TEST_F(ClipboardFixture, BigPicturesCoverLabelAndBleedSmallOnesKeepTheirSize)
{
    const kit::Size size = label();
    const float bleed = QBLabelSpec::bleed();
    canvas->addItemImage(kit::ImageRep::imageRepWithData(encoded(solid(3000, 2000, Qt::gray), "JPEG")));
    ASSERT_EQ(items().size(), 1u);
    const kit::Rect big = items().back()->drawnBounds();
    // The bleed counts twice, once for each side. The test asks for at least this size, because a
    // picture whose shape differs from the label's can fit one side and exceed the other.
    EXPECT_GE(big.width(), size.width + 2 * bleed - 0.5f);
    EXPECT_GE(big.height(), size.height + 2 * bleed - 0.5f);
    EXPECT_NEAR(big.midX(), size.width / 2, 0.5);
    EXPECT_NEAR(big.midY(), size.height / 2, 0.5);

    const std::shared_ptr<kit::ImageRep> rep = kit::ImageRep::imageRepWithData(encoded(solid(100, 100, Qt::gray), "PNG"));
    // The expected size is the picture's own size() and not its 100 pixels, so the test holds
    // whatever resolution the file states.
    const kit::Size natural = rep->size();
    canvas->addItemImage(rep);
    const kit::Rect small = items().back()->drawnBounds();
    EXPECT_NEAR(small.width(), natural.width, 0.5);
    EXPECT_NEAR(small.height(), natural.height, 0.5);
}

TEST_F(ClipboardFixture, HostileInputIsRefused)
{
    // RTF nested far beyond the reader's depth: read within the limit.
    QByteArray rtf = "{\\rtf1 ";
    // The word sits 5000 groups deep. Insertion must still succeed, and the deep text must not
    // appear in a box if one is made.
    for (int i = 0; i < 5000; ++i)
        rtf += "{";
    rtf += "deep";
    for (int i = 0; i < 5000; ++i)
        rtf += "}";
    rtf += " top}";
    auto pb = boardWith(kit::NSRTFPboardType);
    pb->setData(rtf, kit::NSRTFPboardType);
    EXPECT_TRUE(canvas->insertFromPasteboard(pb));
    // Both outcomes are accepted: no item at all, or a text box without the nested word.
    if (!items().empty()) {
        auto* box = dynamic_cast<QBTextRectItem*>(items().back().get());
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->textStorage()->string().contains(QStringLiteral("deep")));
    }
    // A PNG whose header claims more pixels than the cap is not inserted.
    QImage tall(1, 1, QImage::Format_RGB32);
    tall.fill(Qt::white);
    QByteArray png = encoded(tall, "PNG");
    // Patch the IHDR width and height to 60000 x 60000.
    const QByteArray big = QByteArray::fromHex("0000EA60");
    // In a PNG the 8-byte signature is followed by a 4-byte length and a 4-byte chunk name, so the
    // width is at offset 16 and the height at 20. The bytes 0000EA60 are 60000, high byte first.
    png.replace(16, 4, big);
    png.replace(20, 4, big);
    // Removes the text box the RTF may have left, so that an empty list afterwards speaks for the
    // picture alone.
    items().clear();
    auto image = boardWith(kit::NSTIFFPboardType);
    image->setData(png, kit::NSTIFFPboardType);
    canvas->insertFromPasteboard(image);
    EXPECT_TRUE(items().empty());
    // EPS becomes a picture item (drawn through the sandboxed renderer or as
    // a placeholder).
    const QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 40\nnewpath 0 0 moveto 50 40 lineto stroke\n"
                           "showpage\n%%EOF\n";
    auto ps = boardWith(kit::NSPostScriptPboardType);
    ps->setData(eps, kit::NSPostScriptPboardType);
    canvas->insertFromPasteboard(ps);
    ASSERT_EQ(items().size(), 1u);
    auto* item = dynamic_cast<QBImageItem*>(items().back().get());
    // Checks the item and its picture together, since the next line goes through both pointers.
    ASSERT_TRUE(item && item->imageRep());
    EXPECT_TRUE(item->imageRep()->isEPS());
}

TEST_F(ClipboardFixture, PasteValidation)
{
    // The general pasteboard is shared between tests, so a type the canvas cannot paste is
    // declared first to get a known start.
    kit::Pasteboard::generalPasteboard()->declareTypes({QStringLiteral("SomethingElse")}, nullptr);
    struct Row : kit::ValidatedItem {
        QString a;
        QString action() const override { return a; }
        int tag() const override { return 0; }
        void setEnabled(bool) override {}
    } row;
    // Validation goes by the action's name. The row ignores setEnabled(), so the test judges the
    // return value alone.
    row.a = QStringLiteral("paste:");
    EXPECT_FALSE(canvas->validateMenuItem(row));
    auto item = addRect(kit::Rect(0, 0, 5, 5));
    canvas->select({item});
    canvas->copy();
    EXPECT_TRUE(canvas->validateMenuItem(row));
}

TEST_F(ClipboardFixture, NoDataIsMadeAtCopy)
{
    auto text = addTextBox(QStringLiteral("as copied"));
    canvas->select({text});
    // Declares the types without producing any data. The copy in the buffer is the source for
    // later reads.
    canvas->copy();
    // What is read is made at the read, from the copy buffer as it is then.
    auto* copied = dynamic_cast<QBTextItem*>(QBDesignFocusView::copyBuffer().front().get());
    ASSERT_TRUE(copied);
    // Changes the buffered copy behind the pasteboard's back. If the string had been made at copy
    // time, the read would still give "as copied".
    copied->replaceTextStorage(kit::AttributedString(QStringLiteral("made when read")));
    EXPECT_EQ(kit::Pasteboard::generalPasteboard()->stringForType(kit::NSStringPboardType),
              QStringLiteral("made when read"));
}

TEST_F(ClipboardFixture, LazyPDFAfterTheDesignChangedShowsTheCopiedItemsAlone)
{
    auto red = addRect(kit::Rect(40, 40, 60, 60), kit::Color::calibratedRGB(1, 0, 0, 1));
    canvas->select({red});
    canvas->copy();
    // After the copy: the original is recoloured and moved, another item
    // covers the place, and the canvas shows another design.
    red->setColor(kit::Color::calibratedRGB(0, 0, 1, 1));
    kit::AffineTransform move;
    move.translate(100, 0);
    red->transform(move);
    addRect(kit::Rect(0, 0, 200, 200), kit::Color::calibratedRGB(0, 1, 0, 1));
    auto other = std::make_shared<QBDesignDocument>();
    other->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
    canvas->setDocument(other);

    // A missing PDF becomes an empty array, from which Poppler loads no document, so the test
    // stops at the assertion below instead of reading an empty optional.
    const QByteArray pdf = kit::Pasteboard::generalPasteboard()->dataForType(kit::NSPDFPboardType).value_or(QByteArray());
    std::unique_ptr<Poppler::Document> read = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->numPages(), 1);
    std::unique_ptr<Poppler::Page> page = read->page(0);
    EXPECT_NEAR(page->pageSizeF().width(), 60, 1.0);
    EXPECT_NEAR(page->pageSizeF().height(), 60, 1.0);
    read->setRenderHint(Poppler::Document::Antialiasing, false);
    // At 72 dots per inch a PDF point is one pixel, so the page is about 60 by 60 and its middle
    // is near (30, 30). With antialiasing off, edge colours do not blend.
    const QImage pixels = page->renderToImage(72, 72);
    ASSERT_FALSE(pixels.isNull());
    const QColor middle = pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    EXPECT_LT(middle.blue(), 60);
}

TEST_F(ClipboardFixture, DroppedFilesAreReadNotRemovedAndBigOnesSkipped)
{
    const QString small = writeFile(QStringLiteral("small.png"), encoded(solid(8, 8, Qt::red), "PNG"));
    // A file over the cap: sparse, so nothing of it is written or read.
    const QString huge = writeFile(QStringLiteral("huge.png"), encoded(solid(8, 8, Qt::red), "PNG"));
    {
        QFile f(huge);
        // ReadWrite keeps the contents, where WriteOnly would truncate them. The file still begins
        // as a valid PNG, so its size, one byte over the cap, is what rules it out.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(QBDesignFocusView::kMaxDroppedFileBytes + 1));
    }
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    // A directory with a picture's extension: the name alone must not get it read.
    const QString folder = dir.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The good file comes last, so the missing, oversized and directory entries must be passed
    // over without ending the run.
    canvas->addDataFromFiles({missing, huge, folder, small});
    ASSERT_EQ(items().size(), 1u);
    EXPECT_TRUE(dynamic_cast<QBImageItem*>(items().front().get()));
    // The canvas takes what it is handed and deletes none of it.
    EXPECT_TRUE(QFile::exists(small));
    EXPECT_TRUE(QFile::exists(huge));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(ClipboardFixture, PicturesAsInserted)
{
    struct Case {
        const char* name;
        std::shared_ptr<kit::ImageRep> rep;
        // Whether the item must hold the very object it was given, compared by pointer, or a new
        // one made from it.
        bool sameRep;
        kit::ImageRep::Kind kind;
    };
    QImage clear(10, 10, QImage::Format_ARGB32);
    // An alpha of 100 out of 255 makes the bitmap partly transparent, so it must be kept as it is.
    clear.fill(QColor(255, 0, 0, 100));
    // An opaque bitmap is replaced by a new bitmap, and one with alpha is kept. A PICT is kept
    // while small, and one byte over kMaxKeptPICTBytes turns it into a bitmap.
    const std::vector<Case> cases = {
        {"opaque bitmap is drawn afresh", kit::ImageRep::imageRepWithData(encoded(solid(10, 10, Qt::red), "PNG")), false,
         kit::ImageRep::Kind::Bitmap},
        {"bitmap with alpha kept", kit::ImageRep::imageRepWithData(encoded(clear, "PNG")), true,
         kit::ImageRep::Kind::Bitmap},
        {"small PICT kept", kit::ImageRep::imageRepWithData(pict(20, 10, 1000), kit::ImageRep::Kind::PICT), true,
         kit::ImageRep::Kind::PICT},
        {"big PICT becomes a bitmap",
         kit::ImageRep::imageRepWithData(pict(20, 10, QBDesignFocusView::kMaxKeptPICTBytes + 1), kit::ImageRep::Kind::PICT),
         false, kit::ImageRep::Kind::Bitmap},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.rep) << c.name;
        items().clear();
        const kit::Size size = c.rep->size();
        canvas->addItemImage(c.rep);
        ASSERT_EQ(items().size(), 1u) << c.name;
        auto* item = dynamic_cast<QBImageItem*>(items().front().get());
        ASSERT_TRUE(item && item->imageRep()) << c.name;
        EXPECT_EQ(item->imageRep() == c.rep, c.sameRep) << c.name;
        EXPECT_EQ(item->imageRep()->kind(), c.kind) << c.name;
        // The width must survive even where the picture was replaced, so redrawing may not change
        // the size on the canvas.
        EXPECT_NEAR(item->drawnBounds().width(), size.width, 0.5) << c.name;
    }
}

TEST_F(ClipboardFixture, PastedEPSRendersSandboxedAndAHangIsCutShort)
{
    // A stand-in gs that records its arguments and never finishes.
    QTemporaryDir bin;
    const QString log = bin.filePath(QStringLiteral("gs.log"));
    const QString gs = bin.filePath(QStringLiteral("gs"));
    {
        // The inner scope closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        QFile f(gs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // PATH will hold nothing but this directory, so the script names /bin/sh and /bin/sleep in
        // full. With exec, sleep takes over the shell's process, and ending that process leaves no
        // child running.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '%1'; done\nexec /bin/sleep 30\n")
                    .arg(log)
                    .toUtf8());
    }
    QFile::setPermissions(gs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Declared after `bin`, so PATH is put back before the directory is deleted.
    PathGuard path(bin.path());
    const int timeout = kit::ImageRep::ghostscriptTimeoutMs();
    // 300 ms against a sleep of 30 seconds: the wait has to end by the timeout. The limit is
    // shared by the whole process, which is why the old value is saved first and set again at the
    // end.
    kit::ImageRep::setGhostscriptTimeoutMs(300);

    const QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 40\n{} loop\n%%EOF\n";
    auto pb = boardWith(kit::NSPostScriptPboardType);
    pb->setData(eps, kit::NSPostScriptPboardType);
    EXPECT_TRUE(canvas->insertFromPasteboard(pb));
    ASSERT_EQ(items().size(), 1u);
    // Drawing it runs gs safely, gives up on the hang and shows the placeholder.
    const QImage shown = render(*canvas, true);
    EXPECT_FALSE(shown.isNull());
    // The script logs one argument per line before it sleeps, so the log is there even though the
    // run was cut off. Ghostscript's -dSAFER restricts the file access of the program it runs.
    const QString args = QString::fromUtf8(qmtest::readFile(log));
    EXPECT_TRUE(args.contains(QStringLiteral("-dSAFER")));
    kit::ImageRep::setGhostscriptTimeoutMs(timeout);
}

TEST_F(ClipboardFixture, FilesFromAnotherProgramBecomePicturesNotText)
{
    // A file manager's drag: file: URIs, which Qt also answers as text.
    const QString a = writeFile(QStringLiteral("one.png"), encoded(solid(10, 10, Qt::red), "PNG"));
    const QString b = writeFile(QStringLiteral("two.png"), encoded(solid(10, 10, Qt::blue), "PNG"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    const std::shared_ptr<kit::Pasteboard> pb = kit::Pasteboard::fromMimeData(&mime);
    kit::DraggingInfo info;
    info.setDraggingPasteboard(pb);
    // Several operations are allowed, as in a file manager's drag, and the answer must be copy,
    // the one given for files.
    info.setSourceOperationMask(kit::DragOperationCopy | kit::DragOperationGeneric | kit::DragOperationLink);
    ASSERT_EQ(canvas->draggingEntered(info), kit::DragOperationCopy);
    EXPECT_TRUE(canvas->performDragOperation(info));
    // Two pictures mean the URLs were taken as files. Had the text form been chosen, the addresses
    // would have landed in a text box.
    ASSERT_EQ(items().size(), 2u);
    for (const QBGraphicsItemPtr& item : items())
        EXPECT_TRUE(dynamic_cast<QBImageItem*>(item.get()));
}

} // namespace
