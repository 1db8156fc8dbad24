/*
 * Tests named pasteboards on their own, then the general and drag boards against Qt's clipboard
 * and MIME data. A board first declares types; data is then set at once or supplied on first read
 * by a provider or an owner, and CountingOwner counts those requests. The clipboard tests write
 * from either side and read on the other. They share the process's one clipboard and general
 * board, so each begins by declaring types or setting new clipboard content instead of relying on
 * an empty board.
 */
#include "kit/ui/ObjectRegistry.h"
#include "kit/ui/Pasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

using namespace kit;

namespace {

const QString kPrivateType = QStringLiteral("QBGraphicsItem");

// Stands for an owner that promises data and delivers on demand. The two counters tell a request
// for data from the notice that another declaration took the board over.
struct CountingOwner : PasteboardOwner {
    int asked = 0;
    int lost = 0;
    QString answer = QStringLiteral("provided");
    void provideDataForType(Pasteboard& pb, const QString& type) override
    {
        ++asked;
        // A null answer supplies nothing, which simulates an owner that cannot keep its promise.
        if (!answer.isNull())
            pb.setString(answer, type);
    }
    void pasteboardChangedOwner(Pasteboard&) override { ++lost; }
};

// One odd pixel off the centre and the diagonal: a flipped or transposed picture would no longer
// have it at (2, 3).
QImage testImage()
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    image.setPixelColor(2, 3, QColor(250, 5, 100));
    return image;
}

// Needs Qt's TIFF image plugin; the result of save() is not checked, so without the plugin the
// array stays empty.
QByteArray tiffOf(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "TIFF");
    return out;
}

} // namespace

TEST(Pasteboard, DeclaredTypesOnlyTakeData)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSStringPboardType, kPrivateType}, nullptr);
    EXPECT_TRUE(pb->setString(QStringLiteral("hello"), NSStringPboardType));
    // A type that was not declared is refused, and the attempt must not add it to types() either.
    EXPECT_FALSE(pb->setData("x", NSRTFPboardType));
    EXPECT_EQ(pb->types(), QStringList({NSStringPboardType, kPrivateType}));
    EXPECT_EQ(pb->stringForType(NSStringPboardType), QStringLiteral("hello"));
    EXPECT_FALSE(pb->dataForType(NSRTFPboardType).has_value());
    // Declared but never given data and no one to ask.
    EXPECT_FALSE(pb->dataForType(kPrivateType).has_value());
}

TEST(Pasteboard, AvailableTypeFollowsTheCallersOrder)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSStringPboardType, NSRTFPboardType}, nullptr);
    // The board holds string before RTF, so the first row passes only if the caller's order
    // decides. Types the board lacks are passed over, and no match gives a null string.
    struct Case { QStringList wanted; QString expected; };
    const std::vector<Case> cases = {
        {{NSRTFPboardType, NSStringPboardType}, NSRTFPboardType},
        {{NSStringPboardType, NSRTFPboardType}, NSStringPboardType},
        {{NSTIFFPboardType, NSStringPboardType}, NSStringPboardType},
        {{NSTIFFPboardType}, QString()},
        {{}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pb->availableTypeFromArray(c.wanted), c.expected) << c.wanted.join(',').toStdString();
}

TEST(Pasteboard, OwnerIsAskedOnceOnFirstRead)
{
    CountingOwner owner;
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSStringPboardType}, &owner);
    // Declaring alone must not fetch anything; the data is only promised.
    EXPECT_EQ(owner.asked, 0);
    EXPECT_EQ(pb->stringForType(NSStringPboardType), QStringLiteral("provided"));
    // The second read is served from what the owner stored during the first.
    EXPECT_EQ(pb->stringForType(NSStringPboardType), QStringLiteral("provided"));
    EXPECT_EQ(owner.asked, 1);
}

TEST(Pasteboard, OwnerThatGivesNothingIsNotAskedAgain)
{
    CountingOwner owner;
    // A null string makes the owner leave the type empty when asked.
    owner.answer = QString();
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({kPrivateType}, &owner);
    EXPECT_FALSE(pb->dataForType(kPrivateType).has_value());
    // The failed request is remembered, so repeated reads do not pester the owner.
    EXPECT_FALSE(pb->dataForType(kPrivateType).has_value());
    EXPECT_EQ(owner.asked, 1);
    // A new declaration asks again.
    pb->declareTypes({kPrivateType}, &owner);
    pb->dataForType(kPrivateType);
    EXPECT_EQ(owner.asked, 2);
}

TEST(Pasteboard, TypeProviderWinsOverOwnerAndRunsOnce)
{
    CountingOwner owner;
    int calls = 0;
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSRTFPboardType, NSStringPboardType}, &owner);
    // A provider serves one declared type and comes before the owner. It captures calls by
    // reference, so it may run only while this test does.
    ASSERT_TRUE(pb->setDataProvider(NSRTFPboardType, [&](Pasteboard& b, const QString& t) {
        ++calls;
        b.setData("{\\rtf1 x}", t);
    }));
    EXPECT_EQ(pb->dataForType(NSRTFPboardType), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(pb->dataForType(NSRTFPboardType), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(calls, 1);
    // The owner was declared for RTF as well, but the provider answered for it.
    EXPECT_EQ(owner.asked, 0);
    // TIFF was not declared, so there is nothing to attach a provider to.
    EXPECT_FALSE(pb->setDataProvider(NSTIFFPboardType, [](Pasteboard&, const QString&) {}));
}

TEST(Pasteboard, ChangeCountMovesWithDeclarationsOnly)
{
    CountingOwner first, second;
    auto pb = Pasteboard::pasteboardWithUniqueName();
    const int start = pb->changeCount();
    // declareTypes returns the new count, which moves by exactly one.
    EXPECT_EQ(pb->declareTypes({NSStringPboardType}, &first), start + 1);
    pb->setString(QStringLiteral("a"), NSStringPboardType);
    // Adding types and setting data leave the count alone, so a reader can use it to notice that
    // the board was taken over.
    EXPECT_EQ(pb->addTypes({NSRTFPboardType}, &first), start + 1);
    EXPECT_EQ(pb->changeCount(), start + 1);
    // addTypes keeps data already given.
    EXPECT_EQ(pb->stringForType(NSStringPboardType), QStringLiteral("a"));
    EXPECT_EQ(pb->declareTypes({NSStringPboardType}, &second), start + 2);
    // The first owner is told once that it lost the board. The new owner gets neither a notice nor
    // a request for data.
    EXPECT_EQ(first.lost, 1);
    EXPECT_EQ(second.lost, 0);
    EXPECT_EQ(second.asked, 0);
}

TEST(Pasteboard, DestroyedOwnerIsNeverCalled)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    {
        // The owner dies at the end of this block while the board still has its declaration and an
        // unfulfilled promise.
        CountingOwner owner;
        pb->declareTypes({NSStringPboardType}, &owner);
    }
    // The promise ends with the owner: the read yields no value instead of calling into a
    // destroyed object.
    EXPECT_FALSE(pb->stringForType(NSStringPboardType).has_value());
    pb->declareTypes({NSStringPboardType}, nullptr);   // must not notify the dead owner
}

TEST(Pasteboard, NamesAndRelease)
{
    auto a = Pasteboard::pasteboardWithName(QStringLiteral("test board"));
    auto b = Pasteboard::pasteboardWithName(QStringLiteral("test board"));
    // The same name gives the same board, not an equal copy.
    EXPECT_EQ(a, b);
    a->declareTypes({NSStringPboardType}, nullptr);
    a->releaseGlobally();
    auto c = Pasteboard::pasteboardWithName(QStringLiteral("test board"));
    // Releasing takes the name out of use. The old pointer a still exists, but the name now leads
    // to a fresh board without types.
    EXPECT_NE(a, c);
    EXPECT_TRUE(c->types().isEmpty());
    auto u1 = Pasteboard::pasteboardWithUniqueName();
    auto u2 = Pasteboard::pasteboardWithUniqueName();
    EXPECT_NE(u1->name(), u2->name());
    // A generated name can be looked up like any other, and finds the board it was made for.
    EXPECT_EQ(Pasteboard::pasteboardWithName(u1->name()), u1);
    EXPECT_EQ(Pasteboard::dragPasteboard()->name(), NSDragPboard);
    EXPECT_EQ(Pasteboard::generalPasteboard()->name(), NSGeneralPboard);
}

TEST(Pasteboard, TextDecodingOfStringData)
{
    struct Case { const char* what; QByteArray bytes; QString expected; };
    const QString text = QStringLiteral("Grüße ☺");
    QByteArray utf16le("\xFF\xFE", 2);
    // QString::size() counts UTF-16 units, so the byte length is twice that: 7 units make 14
    // bytes, or 16 with the mark. utf16() uses the machine's byte order, so the little-endian mark
    // fits a little-endian host.
    utf16le += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // The bytes carry no label, so the board must tell the encodings apart by content. Empty data
    // is still a value: it reads back as an empty string, not as no string.
    const std::vector<Case> cases = {
        {"utf-8", text.toUtf8(), text},
        {"utf-16 with byte order mark", utf16le, text},
        {"utf-16 without mark", QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), text},
        {"empty", QByteArray(""), QString("")},
    };
    for (const Case& c : cases) {
        auto pb = Pasteboard::pasteboardWithUniqueName();
        pb->declareTypes({NSStringPboardType}, nullptr);
        pb->setData(c.bytes, NSStringPboardType);
        EXPECT_EQ(pb->stringForType(NSStringPboardType), c.expected) << c.what;
    }
}

TEST(Pasteboard, PropertyListsTravelAsBytes)
{
    const QVariantList names = {QStringLiteral("/tmp/a b.qmkd"), QStringLiteral("/tmp/c.pdf")};
    auto source = Pasteboard::pasteboardWithUniqueName();
    source->declareTypes({NSFilenamesPboardType}, nullptr);
    // Goes in as a list but must also be readable as bytes, so that it can be handed to another
    // board.
    ASSERT_TRUE(source->setPropertyList(names, NSFilenamesPboardType));
    EXPECT_EQ(source->propertyListForType(NSFilenamesPboardType).toList(), names);
    auto bytes = source->dataForType(NSFilenamesPboardType);
    ASSERT_TRUE(bytes.has_value());
    auto copy = Pasteboard::pasteboardWithUniqueName();
    copy->declareTypes({NSFilenamesPboardType}, nullptr);
    // Only the bytes cross over, so the second board has to rebuild the list from them. One path
    // contains a space to show that entries are not split there.
    copy->setData(*bytes, NSFilenamesPboardType);
    EXPECT_EQ(copy->propertyListForType(NSFilenamesPboardType).toList(), names);
    copy->setData("not a property list", NSFilenamesPboardType);
    // Bytes that do not parse give an invalid QVariant, not an empty list.
    EXPECT_FALSE(copy->propertyListForType(NSFilenamesPboardType).isValid());
}

TEST(Pasteboard, ColourRoundTripAndBadColourText)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSColorPboardType}, nullptr);
    ASSERT_TRUE(pb->setColor(QColor::fromRgbF(0.25f, 0.5f, 1.0f, 0.75f)));
    auto c = pb->color();
    ASSERT_TRUE(c.has_value());
    // Compared with a tolerance because QColor keeps 16 bits per channel: 0.25 is stored as
    // 16384/65535, about 0.250004.
    EXPECT_NEAR(c->redF(), 0.25, 1e-4);
    EXPECT_NEAR(c->alphaF(), 0.75, 1e-4);
    // In turn: too few numbers, a part that is no number, a fourth value far above 1, and nothing
    // at all. Each must give no colour rather than a guessed or clamped one.
    for (const char* bad : {"1 2", "0.1 0.2 0.3 x", "0.5 0.5 0.5 7", ""}) {
        pb->setString(QString::fromLatin1(bad), NSColorPboardType);
        EXPECT_FALSE(pb->color().has_value()) << bad;
    }
}

// --- The general pasteboard and the system clipboard ---

TEST(GeneralPasteboard, WritingPutsTextOnTheClipboardLazily)
{
    CountingOwner owner;
    owner.answer = QStringLiteral("from the canvas");
    auto general = Pasteboard::generalPasteboard();
    general->declareTypes({NSStringPboardType, kPrivateType}, &owner);
    // The clipboard already offers the text, but the owner has not been asked to produce it.
    EXPECT_EQ(owner.asked, 0);
    QClipboard* cb = QGuiApplication::clipboard();
    // Reading the clipboard is what pulls the text from the owner, through the board.
    EXPECT_EQ(cb->text(), QStringLiteral("from the canvas"));
    EXPECT_EQ(owner.asked, 1);
    // Private types never reach the clipboard.
    for (const QString& f : cb->mimeData()->formats())
        EXPECT_FALSE(f.contains(kPrivateType)) << f.toStdString();
    // Our own clipboard content leaves the board as it was.
    EXPECT_EQ(general->types(), QStringList({NSStringPboardType, kPrivateType}));
}

TEST(GeneralPasteboard, AnotherApplicationsTextReplacesTheContents)
{
    CountingOwner owner;
    auto general = Pasteboard::generalPasteboard();
    // The private type comes first, so later checks can tell a replaced board from one that kept
    // its old order.
    general->declareTypes({kPrivateType, NSStringPboardType}, &owner);
    const int count = general->changeCount();

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted from elsewhere"));

    // Only growth is asked for, not a step of exactly one.
    EXPECT_GT(general->changeCount(), count);
    // Losing the clipboard to another application counts as losing the board, as a new declaration
    // would.
    EXPECT_EQ(owner.lost, 1);
    EXPECT_FALSE(general->types().contains(kPrivateType));
    EXPECT_EQ(general->availableTypeFromArray({kPrivateType, NSStringPboardType}), NSStringPboardType);
    EXPECT_EQ(general->stringForType(NSStringPboardType), QStringLiteral("pasted from elsewhere"));
    EXPECT_FALSE(general->dataForType(kPrivateType).has_value());
    // The private type is no longer declared, so the former owner's side cannot write into the
    // foreign contents.
    EXPECT_FALSE(general->setData("x", kPrivateType));

    // A second foreign change must be noticed too, although the board already mirrors the
    // clipboard by then.
    const int afterFirst = general->changeCount();
    QGuiApplication::clipboard()->setText(QStringLiteral("and again"));
    EXPECT_GT(general->changeCount(), afterFirst);
    EXPECT_EQ(general->stringForType(NSStringPboardType), QStringLiteral("and again"));

    // Declaring takes the clipboard back.
    general->declareTypes({NSStringPboardType}, nullptr);
    // Set after the declaration, yet the clipboard shows it, since it reads from the board on
    // demand.
    general->setString(QStringLiteral("ours"), NSStringPboardType);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ours"));
}

TEST(GeneralPasteboard, ImagesRoundTripThroughTheClipboard)
{
    const QImage image = testImage();
    auto general = Pasteboard::generalPasteboard();
    general->declareTypes({NSTIFFPboardType}, nullptr);
    general->setData(tiffOf(image), NSTIFFPboardType);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // The board was given TIFF only, so image/png must be offered as a conversion.
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
    QImage fromPng;
    // Naming the format makes the load fail if TIFF bytes were passed off as PNG.
    ASSERT_TRUE(fromPng.loadFromData(mime->data(QStringLiteral("image/png")), "PNG"));
    EXPECT_EQ(fromPng.pixelColor(2, 3), QColor(250, 5, 100));

    // Another application offers a PNG or a JPEG only: the picture type
    // holds those very bytes, never a larger uncompressed TIFF; a picture
    // offered without a file comes as a PNG.
    auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    struct Case {
        const char* mime;
        QByteArray bytes;
        QByteArray expectedStart;
    };
    // Filled bytes mean that this encoded file is offered and must come back unchanged. Empty
    // bytes mean that a bare picture is set instead; mime is then just a label, and only the PNG
    // signature is checked.
    const Case cases[] = {{"image/png", encoded("PNG"), {}},
                          {"image/jpeg", encoded("JPEG"), {}},
                          {"application/x-qt-image", {}, QByteArrayLiteral("\x89PNG")}};
    for (const Case& c : cases) {
        // The clipboard takes ownership in setMimeData, so it is not deleted here.
        auto* foreign = new QMimeData;
        if (c.bytes.isEmpty())
            foreign->setImageData(image);
        else
            foreign->setData(QString::fromLatin1(c.mime), c.bytes);
        QGuiApplication::clipboard()->setMimeData(foreign);
        // Whatever file format was offered, the board announces it under its one picture type; the
        // name does not promise TIFF bytes.
        ASSERT_EQ(general->availableTypeFromArray(imagePasteboardTypes()), NSTIFFPboardType) << c.mime;
        auto picture = general->dataForType(NSTIFFPboardType);
        ASSERT_TRUE(picture.has_value()) << c.mime;
        if (c.bytes.isEmpty())
            EXPECT_TRUE(picture->startsWith(c.expectedStart)) << c.mime;
        else
            EXPECT_EQ(*picture, c.bytes) << c.mime;
        QImage back;
        ASSERT_TRUE(back.loadFromData(*picture)) << c.mime;
        // Only the size is compared, as JPEG does not keep exact pixel values.
        EXPECT_EQ(back.size(), image.size()) << c.mime;
    }
}

TEST(GeneralPasteboard, FileUrlsBecomeFilenames)
{
    auto* foreign = new QMimeData;
    foreign->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/one.png")),
                      QUrl(QStringLiteral("https://example.org/x"))});
    QGuiApplication::clipboard()->setMimeData(foreign);
    auto general = Pasteboard::generalPasteboard();
    // The web address has no local path, so it is left out of the file names but still counts
    // among the two URLs below.
    EXPECT_EQ(general->propertyListForType(NSFilenamesPboardType).toList(),
              QVariantList({QStringLiteral("/tmp/one.png")}));
    EXPECT_EQ(general->propertyListForType(NSURLPboardType).toList().size(), 2);

    general->declareTypes({NSFilenamesPboardType}, nullptr);
    general->setPropertyList(QVariantList{QStringLiteral("/tmp/two words.pdf")}, NSFilenamesPboardType);
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 1);
    // The space survives the way from path to URL and back.
    EXPECT_EQ(urls[0].toLocalFile(), QStringLiteral("/tmp/two words.pdf"));
}

TEST(GeneralPasteboard, AFileManagersFilesAreNoText)
{
    // Qt answers a URL list as text as well; files stay files, while a web
    // link dragged from elsewhere is still text.
    struct Case {
        QList<QUrl> urls;
        bool text;
        bool files;
    } cases[] = {
        {{QUrl::fromLocalFile(QStringLiteral("/tmp/one.png"))}, false, true},
        {{QUrl(QStringLiteral("https://example.org/x"))}, true, false},
    };
    for (const Case& c : cases) {
        // Lives on the stack and never goes to the clipboard: a board can be made directly from
        // MIME data, as for a drop.
        QMimeData mime;
        mime.setUrls(c.urls);
        const QStringList types = Pasteboard::fromMimeData(&mime)->types();
        EXPECT_EQ(types.contains(NSStringPboardType), c.text) << types.join(',').toStdString();
        EXPECT_EQ(types.contains(NSFilenamesPboardType), c.files) << types.join(',').toStdString();
    }
}

TEST(GeneralPasteboard, EachPictureMimeTypeCarriesItsOwnKind)
{
    // A picture's own PNG bytes put on the picture type: image/png passes
    // them on as they are, image/tiff gets a TIFF of them.
    const QImage image = testImage();
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    auto general = Pasteboard::generalPasteboard();
    general->declareTypes({NSTIFFPboardType}, nullptr);
    general->setData(png, NSTIFFPboardType);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // Compared byte for byte, so decoding and encoding the picture again would not pass.
    EXPECT_EQ(mime->data(QStringLiteral("image/png")), png);
    const QByteArray tiff = mime->data(QStringLiteral("image/tiff"));
    // A TIFF starts with "II*" for little-endian or "MM" for big-endian data; the PNG handed
    // through unchanged would fail here.
    ASSERT_TRUE(tiff.startsWith("II*") || tiff.startsWith("MM"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(tiff, "TIFF"));
    EXPECT_EQ(back.pixelColor(2, 3), QColor(250, 5, 100));
}

TEST(GeneralPasteboard, PrivateTypesFromOutsideAreRefused)
{
    // What another process could put on the clipboard: a private type name and
    // an identifier in our format, both of which must be ignored.
    auto owned = std::make_shared<int>(7);
    // A genuine identifier of a living object, so the refusal below has to come from the type and
    // not from a failed lookup.
    const QString id = ObjectRegistry::identifierFor(owned);
    auto* foreign = new QMimeData;
    foreign->setData(kPrivateType, id.toUtf8());
    // The form in which Qt on Windows names a custom clipboard format, which gives the private
    // type a second way in.
    foreign->setData(QStringLiteral("application/x-qt-windows-mime;value=\"QBGraphicsItem\""), id.toUtf8());
    foreign->setText(QStringLiteral("plain"));
    QGuiApplication::clipboard()->setMimeData(foreign);

    auto general = Pasteboard::generalPasteboard();
    // Only the plain text gets through; neither private name may appear, not even as a type
    // without data.
    EXPECT_EQ(general->types(), QStringList({NSStringPboardType}));
    EXPECT_FALSE(general->dataForType(kPrivateType).has_value());

    // The same filter has to hold for dropped data. The clipboard owns foreign by now, so it may
    // be used here only while it remains the clipboard's content.
    auto dropped = Pasteboard::fromMimeData(foreign);
    EXPECT_EQ(dropped->types(), QStringList({NSStringPboardType}));
}

TEST(GeneralPasteboard, OwnMimeDataLeadsBackToTheBoard)
{
    auto drag = Pasteboard::dragPasteboard();
    drag->declareTypes({kPrivateType, NSStringPboardType}, nullptr);
    drag->setPropertyList(QVariantList{QStringLiteral("ref")}, kPrivateType);
    drag->setString(QStringLiteral("text"), NSStringPboardType);
    // createMimeData hands the object to the caller; with no drag to take it over, the test frees
    // it.
    std::unique_ptr<QMimeData> mime(drag->createMimeData());
    EXPECT_EQ(mime->text(), QStringLiteral("text"));
    // The same board, not a copy, so a drop inside the application can still reach the private
    // type that outside data may not carry.
    EXPECT_EQ(Pasteboard::fromMimeData(mime.get()), drag);
    // After the board changes, the old MIME object is stale and carries nothing.
    drag->declareTypes({NSStringPboardType}, nullptr);
    EXPECT_TRUE(mime->formats().isEmpty());
    // A stale object no longer leads to the board, or a late drop would read the newer contents.
    EXPECT_NE(Pasteboard::fromMimeData(mime.get()), drag);
}
