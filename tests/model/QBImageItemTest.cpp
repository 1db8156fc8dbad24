/*
 * Tests picture items through creation, saving, reading back and drawing. Saving puts the
 * picture's bytes into a QBPackageFiles and returns the attribute text that names the file;
 * initWithDictionary takes such attributes and a package to rebuild an item. Source bytes sit in a
 * cache shared by the items that hold the same ImageRep, which lets repeated saves write identical
 * files. Drawing goes to the current graphics context, so a canvas or a scope has to exist before
 * drawIn is called and the pixels are sampled.
 */
#include "model/QBImageItem.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/Application.h"
#include "model/QBItemRegistry.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include "support/ImageCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kit::ImageRep;

namespace {

// The default format has no alpha channel; a translucent colour needs an ARGB format, or the
// picture comes out opaque.
QImage solid(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB32)
{
    QImage image(w, h, f);
    image.fill(c);
    return image;
}

// A page of w x h points filled red.
QByteArray makePdf(qreal w, qreal h)
{
    return qmtest::pdfPage({w, h}, [w, h](QPainter& p) { p.fillRect(QRectF(0, 0, w, h), Qt::red); });
}

QByteArray makeEps()
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n0 0 1 setrgbcolor 0 0 10 10 "
           "rectfill\nshowpage\n";
}

// A failed decode is recorded but does not stop the test, so the item is still made, then with a
// null picture.
std::shared_ptr<QBImageItem> itemWith(const QByteArray& bytes, kit::Rect rect = kit::Rect(0, 0, 40, 30))
{
    std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(bytes);
    EXPECT_NE(rep, nullptr);
    return std::make_shared<QBImageItem>(rep, rect);
}

// The value of one attribute in an element's attribute text.
QString attribute(const QString& attributes, const QString& name)
{
    // The leading blank ties the match to a whole attribute name, so that "h" is not found at the
    // end of a longer one. The text gets the same blank in front so that its first attribute
    // matches too.
    const QString start = QLatin1Char(' ') + name + QStringLiteral("=\"");
    const int at = (QLatin1Char(' ') + attributes).indexOf(start);
    if (at < 0)
        return QStringLiteral("<absent>");
    // The index at counts in the text with the added blank, hence the minus one. For x="5" and the
    // name x, at is 0 and start has 4 characters, so from is 3, the index of the 5. The value runs
    // to the next quote, which works because quotes inside values are written in escaped form.
    const int from = at + start.size() - 1;
    return attributes.mid(from, attributes.indexOf(QLatin1Char('"'), from) - from);
}

// Reads the attributes written by `item` back as a new item of the same
// package.
std::shared_ptr<QBImageItem> readBack(const QString& attributes, QBPackageFiles& files)
{
    QBGraphicsItem::Attributes map;
    for (const char* key : {"x", "y", "w", "h", "rotation", "layer", "name", "color", "filter"}) {
        // An absent attribute is left out of the map instead of going in as empty text. Values are
        // passed on as written, without undoing escapes.
        const QString value = attribute(attributes, QString::fromLatin1(key));
        if (value != QStringLiteral("<absent>"))
            map.insert(QString::fromLatin1(key), value);
    }
    auto item = std::make_shared<QBImageItem>();
    EXPECT_TRUE(item->initWithDictionary(map, {}, files));
    return item;
}

// A white image with a y-up context over it; at() reads pixels y up.
struct Canvas : qmtest::ImageCanvas {
    Canvas(int w, int h) : ImageCanvas(w, h, Qt::white) {}
};

bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool isWhite(QColor c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }

} // namespace

TEST(QBImageItemTest, TwoItemsSharingOnePictureWriteOneFileWithTheOriginalBytes)
{
    const QByteArray jpeg = qmtest::encodeImage(solid(8, 6, Qt::red), "jpeg");
    std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(jpeg);
    ASSERT_NE(rep, nullptr);
    auto a = std::make_shared<QBImageItem>(rep, kit::Rect(0, 0, 40, 30));
    auto b = std::make_shared<QBImageItem>(rep, kit::Rect(50, 50, 20, 10));

    // Both items write into one package; the second finds the picture already stored and reuses
    // its name.
    QBPackageFiles out;
    const QString aText = *a->argumentStringRepresentation(out);
    const QString bText = *b->argumentStringRepresentation(out);
    ASSERT_EQ(out.files.size(), 1);
    EXPECT_EQ(attribute(aText, QStringLiteral("name")), QStringLiteral("1.jpg"));
    EXPECT_EQ(attribute(bText, QStringLiteral("name")), QStringLiteral("1.jpg"));
    EXPECT_EQ(out.files.value(QStringLiteral("1.jpg")), jpeg) << "not re-encoded";

    // Read back: both items share one picture, and saving again writes the
    // very same bytes once more.
    QBPackageFiles in;
    // The files alone are carried over, not the package's table of decoded pictures, so reading
    // decodes afresh and must yield an ImageRep other than rep. The second item then shares the
    // picture the first one decoded.
    in.files = out.files;
    auto a2 = readBack(aText, in);
    auto b2 = readBack(bText, in);
    ASSERT_NE(a2->imageRep(), nullptr);
    EXPECT_EQ(a2->imageRep(), b2->imageRep());
    EXPECT_NE(a2->imageRep(), rep);

    QBPackageFiles again;
    a2->argumentStringRepresentation(again);
    b2->argumentStringRepresentation(again);
    ASSERT_EQ(again.files.size(), 1);
    EXPECT_EQ(again.files.first(), jpeg);
}

TEST(QBImageItemTest, FileNamesFollowTheFirstFreeCounterAndTheKindOfTheBytes)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList existing;
        QString expected;
    };
    const QByteArray opaquePng = qmtest::encodeImage(solid(4, 4, Qt::red), "png");
    const QByteArray alphaPng = qmtest::encodeImage(solid(4, 4, QColor(0, 0, 255, 100), QImage::Format_ARGB32), "png");
    // The extension follows the kind of the bytes, and the counter runs for each extension apart:
    // 1.jpg and 2.jpg lead to 3.jpg, while a 1.tiff leaves 1.png free.
    const std::vector<Case> cases = {
        {"jpeg into an empty package", qmtest::encodeImage(solid(4, 4, Qt::red), "jpeg"), {}, "1.jpg"},
        {"jpeg after 1.jpg and 2.jpg", qmtest::encodeImage(solid(4, 4, Qt::red), "jpeg"), {"1.jpg", "2.jpg"}, "3.jpg"},
        {"other extensions do not take the counter", opaquePng, {"1.tiff"}, "1.png"},
        {"png with alpha is named as a png", alphaPng, {}, "1.png"},
        {"tiff", qmtest::encodeImage(solid(4, 4, QColor(0, 0, 255, 100), QImage::Format_ARGB32), "tiff"), {}, "1.tiff"},
        {"bmp", qmtest::encodeImage(solid(4, 4, Qt::red), "bmp"), {"1.png"}, "1.bmp"},
        {"pdf", makePdf(50, 40), {"1.jpg"}, "1.pdf"},
        {"eps", makeEps(), {}, "1.eps"},
    };
    for (const Case& c : cases) {
        auto item = itemWith(c.bytes);
        QBPackageFiles out;
        for (const QString& name : c.existing)
            out.files.insert(name, "taken");
        const QString text = *item->argumentStringRepresentation(out);
        EXPECT_EQ(attribute(text, QStringLiteral("name")), c.expected) << c.name;
        EXPECT_EQ(out.files.value(c.expected), c.bytes) << c.name << ": the source bytes, unchanged";
        for (const QString& name : c.existing)
            EXPECT_EQ(out.files.value(name), QByteArray("taken")) << c.name << ": nothing overwritten";

        // The bytes are read by content whatever the extension says.
        QBPackageFiles in;
        in.files = out.files;
        auto back = readBack(text, in);
        ASSERT_NE(back->imageRep(), nullptr) << c.name;
        EXPECT_EQ(back->imageRep()->data(), c.bytes) << c.name;
    }
}

TEST(QBImageItemTest, PictureMadeInMemoryIsEncodedOnceAndThenKept)
{
    std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithBitmap(solid(6, 6, Qt::red));
    ASSERT_NE(rep, nullptr);
    // Precondition of the test: a picture made from pixels has no source bytes, so the first save
    // has to produce them.
    ASSERT_TRUE(rep->data().isEmpty());
    auto item = std::make_shared<QBImageItem>(rep, kit::Rect(0, 0, 10, 10));
    QBPackageFiles first;
    const QString text = *item->argumentStringRepresentation(first);
    EXPECT_EQ(attribute(text, QStringLiteral("name")), QStringLiteral("1.jpg"));
    const QByteArray written = first.files.value(QStringLiteral("1.jpg"));
    EXPECT_EQ(ImageRep::kindForData(written), ImageRep::Kind::Bitmap);
    EXPECT_EQ(QBImageItem::cachedData(*rep), written);

    // In a fresh package the name 1.jpg is free again. The bytes have to come from the cache
    // filled by the first save, not from a second encoding.
    QBPackageFiles second;
    item->argumentStringRepresentation(second);
    EXPECT_EQ(second.files.value(QStringLiteral("1.jpg")), written) << "the second save writes the first bytes";
}

TEST(QBImageItemTest, OpacityAndFilterTextRoundTrip)
{
    struct Case {
        const char* name;
        float alpha;
        QString filter; // empty: no attribute
        QString expectedColor;
        QString expectedFilter;
    };
    // Of the colour, these cases vary just the opacity. Full opacity writes no color attribute;
    // the others are written with two decimals, so 0.5 and 0.25 come back exactly.
    const std::vector<Case> cases = {
        {"opaque, no filter", 1.0f, {}, "<absent>", "<absent>"},
        {"half transparent", 0.5f, {}, "0.00, 0.00, 0.00, 0.50", "<absent>"},
        {"mask and effects kept as written", 1.0f, "circle,soften,sepia", "<absent>", "circle,soften,sepia"},
        {"both", 0.25f, "heart,grayscale,CIBloom", "0.00, 0.00, 0.00, 0.25", "heart,grayscale,CIBloom"},
        {"quotes in the text stay inside the attribute", 1.0f, "star,\"x\"", "<absent>", "star,&quot;x&quot;"},
    };
    for (const Case& c : cases) {
        auto item = itemWith(qmtest::encodeImage(solid(4, 4, Qt::red), "png"));
        QBGraphicsItem::Attributes attrs{{"x", "0"}, {"y", "0"}, {"w", "40"}, {"h", "30"}};
        if (!c.filter.isEmpty())
            attrs.insert(QStringLiteral("filter"), c.filter);
        item->setAttributes(attrs);
        item->setColor(kit::Color::calibratedRGB(0, 0, 0, c.alpha));
        QBPackageFiles out;
        const QString text = *item->argumentStringRepresentation(out);
        EXPECT_EQ(attribute(text, QStringLiteral("color")), c.expectedColor) << c.name;
        EXPECT_EQ(attribute(text, QStringLiteral("filter")), c.expectedFilter) << c.name;

        QBPackageFiles in;
        in.files = out.files;
        QBGraphicsItem::Attributes map{{"name", attribute(text, QStringLiteral("name"))}};
        if (c.expectedColor != QStringLiteral("<absent>"))
            map.insert(QStringLiteral("color"), c.expectedColor);
        if (!c.filter.isEmpty())
            map.insert(QStringLiteral("filter"), c.filter); // as the reader unescapes it
        auto back = std::make_shared<QBImageItem>();
        ASSERT_TRUE(back->initWithDictionary(map, {}, in));
        EXPECT_FLOAT_EQ(back->color().alphaComponent(), c.alpha) << c.name;
        EXPECT_EQ(back->filterString().value_or(QString()), c.filter) << c.name;
    }
}

TEST(QBImageItemTest, MissingOrCorruptPictureFileGivesAnItemWithoutPicture)
{
    struct Case {
        const char* name;
        QMap<QString, QByteArray> files;
    };
    // The signature and header chunk of a PNG take 33 bytes, so the first 40 still announce a
    // picture but hold no pixel data. The empty file differs from the missing one: its entry
    // exists and is written back.
    const std::vector<Case> cases = {
        {"missing file", {}},
        {"not a picture", {{"1.jpg", "this is not a picture"}}},
        {"truncated png", {{"1.jpg", qmtest::encodeImage(solid(8, 8, Qt::red), "png").left(40)}}},
        {"empty file", {{"1.jpg", QByteArray()}}},
    };
    for (const Case& c : cases) {
        QBPackageFiles in;
        in.files = c.files;
        auto item = std::make_shared<QBImageItem>();
        const QBGraphicsItem::Attributes attrs{
            {"x", "10"}, {"y", "10"}, {"w", "40"}, {"h", "30"}, {"name", "1.jpg"}, {"color", "0, 0, 0, 0.5"}};
        // Reading reports success even without a picture, and the opacity and rectangle are still
        // taken from the attributes.
        ASSERT_TRUE(item->initWithDictionary(attrs, {}, in)) << c.name << ": the item keeps its place";
        EXPECT_EQ(item->imageRep(), nullptr) << c.name;
        EXPECT_TRUE(in.fileInfo.picturesByFileName.empty()) << c.name;
        EXPECT_FLOAT_EQ(item->color().alphaComponent(), 0.5f) << c.name;

        // A missing file is named by none, so a later read cannot pick up
        // another item's picture; bytes that are there but do not decode
        // are written back unchanged under their name.
        QBPackageFiles out;
        const QString text = *item->argumentStringRepresentation(out);
        if (c.files.isEmpty()) {
            EXPECT_TRUE(out.files.isEmpty()) << c.name;
            EXPECT_EQ(attribute(text, QStringLiteral("name")), QString()) << c.name;
        } else {
            EXPECT_EQ(out.files, c.files) << c.name;
            EXPECT_EQ(attribute(text, QStringLiteral("name")), QStringLiteral("1.jpg")) << c.name;
        }

        // It draws the placeholder cross.
        Canvas canvas(60, 60);
        // The rectangle at 10, 10 with 40 by 30 has its centre at 30, 25. At x = 20 the diagonals
        // pass y = 17.5 and y = 32.5, so the sample at y = 35 lies clear of both.
        item->drawIn(nullptr, nullptr);
        EXPECT_LT(canvas.at(30, 25).red(), 200) << c.name << ": the half-point diagonals cross at the centre";
        EXPECT_TRUE(isWhite(canvas.at(20, 35))) << c.name;
    }
}

TEST(QBImageItemTest, BitmapLandsOnTheItemRectangle)
{
    struct Case {
        const char* name;
        float rotation;
        QPoint inside;
        QPoint outside;
    };
    // The rectangle covers x 20 to 50 and y 20 to 40. A counterclockwise quarter turn about its
    // corner 20, 20 moves it to x 0 to 20 and y 20 to 50, so the two sample points swap roles. A
    // rotation of 360 stands for none.
    const std::vector<Case> cases = {
        {"unrotated", 360, {30, 30}, {15, 30}},
        {"turned a quarter about its origin", 90, {15, 30}, {30, 30}},
    };
    for (const Case& c : cases) {
        auto item = itemWith(qmtest::encodeImage(solid(10, 10, Qt::red), "png"), kit::Rect(20, 20, 30, 20));
        item->setRotation(c.rotation);
        Canvas canvas(80, 80);
        item->drawIn(nullptr, nullptr);
        EXPECT_TRUE(isRed(canvas.at(c.inside.x(), c.inside.y()))) << c.name;
        EXPECT_TRUE(isWhite(canvas.at(c.outside.x(), c.outside.y()))) << c.name;
    }

    // Half opacity blends with what lies below.
    auto faint = itemWith(qmtest::encodeImage(solid(10, 10, Qt::red), "png"), kit::Rect(20, 20, 30, 20));
    faint->setColor(kit::Color::calibratedRGB(0, 0, 0, 0.5f));
    Canvas canvas(80, 80);
    faint->drawIn(nullptr, nullptr);
    const QColor c = canvas.at(30, 30);
    // Red at half opacity over white keeps red at 255 and brings green to about 128; the limits
    // allow for rounding.
    EXPECT_GT(c.red(), 240);
    EXPECT_GT(c.green(), 100);
    EXPECT_LT(c.green(), 160);
}

TEST(QBImageItemTest, PictureShowsOnATransparentTarget)
{
    auto item = itemWith(qmtest::encodeImage(solid(10, 10, Qt::red), "png"), kit::Rect(0, 0, 20, 20));
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    // On a clear target, the alpha found later can come from nothing but the picture; an opaque
    // white canvas would hide a missing alpha.
    image.fill(Qt::transparent);
    {
        auto ctx = kit::GraphicsContext::forImage(&image);
        // drawIn receives no context and uses the current one, which the scope sets. The block
        // ends both before the pixels are read.
        kit::GraphicsContext::Scope scope(ctx.get());
        item->drawIn(nullptr, nullptr);
    }
    EXPECT_TRUE(isRed(image.pixelColor(10, 10)));
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 255);
}

TEST(QBImageItemTest, PdfPictureDrawnIntoPdfStaysVector)
{
    auto item = itemWith(makePdf(100, 50), kit::Rect(50, 50, 200, 100));
    QByteArray out;
    {
        // At the end of this block the scope, context, writer and buffer go in reverse order,
        // which finishes the PDF; out must not be examined before that.
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
        auto ctx = kit::GraphicsContext::forPdfWriter(&writer);
        ASSERT_NE(ctx, nullptr);
        kit::GraphicsContext::Scope scope(ctx.get());
        item->drawIn(nullptr, nullptr);
    }
    // A rasterised picture would appear in the file as an image object, whose key may be written
    // with or without a blank.
    EXPECT_FALSE(out.contains("/Subtype /Image") || out.contains("/Subtype/Image"))
        << "no image XObject: the picture went in as vectors";
    EXPECT_FALSE(item->hasDrawingCache());

    // It covers the item's rectangle and nothing more.
    std::shared_ptr<ImageRep> page = ImageRep::imageRepWithData(out);
    ASSERT_NE(page, nullptr);
    // One pixel per point, with at turning y upwards: y = 55 reads row 144. The item covers x 50
    // to 250 and y 50 to 150, so x = 45 and y = 155 lie just outside.
    const QImage pixels = page->rasterized(300, 200);
    auto at = [&](int x, int y) { return pixels.pixelColor(x, 199 - y); };
    EXPECT_TRUE(isRed(at(150, 100)));
    EXPECT_TRUE(isRed(at(55, 55)));
    EXPECT_FALSE(isRed(at(45, 100)));
    EXPECT_FALSE(isRed(at(150, 155)));
}

TEST(QBImageItemTest, BitmapsTakeOnePointPerPixel)
{
    QImage dense = solid(30, 15, Qt::red);
    // 300 pixels per inch are 300 / 0.0254 = 11811 per metre. At 72 points per inch, 30 such
    // pixels measure 7.2 points, which is why the size before must be below 30.
    dense.setDotsPerMeterX(11811); // 300 per inch
    dense.setDotsPerMeterY(11811);
    std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(qmtest::encodeImage(dense, "png"));
    ASSERT_NE(rep, nullptr);
    const kit::Size before = rep->size();
    ASSERT_LT(before.width, 30.0f);
    // Making the item changes the size of the ImageRep itself, so the former size has to be read
    // beforehand. The item's own width still comes from that former size.
    auto item = QBImageItem::imageItemWithImage(rep);
    EXPECT_EQ(rep->size(), kit::Size(30, 15));
    EXPECT_FLOAT_EQ(item->width(), before.width) << "the item starts at the picture's size as given";

    // A vector picture has no pixels and keeps its size in points.
    std::shared_ptr<ImageRep> pdf = ImageRep::imageRepWithData(makePdf(120, 80));
    ASSERT_NE(pdf, nullptr);
    QBImageItem vector(pdf);
    EXPECT_EQ(pdf->size(), kit::Size(120, 80));
}

TEST(QBImageItemTest, LastItemHoldingAPictureTakesItsSourceBytes)
{
    const QByteArray png = qmtest::encodeImage(solid(4, 4, Qt::red), "png");
    // The count is static and not tied to one item, so it is compared with its starting value and
    // not with zero.
    const int before = QBImageItem::cachedDataCount();
    {
        QBPackageFiles in;
        in.files.insert(QStringLiteral("1.jpg"), png);
        const QBGraphicsItem::Attributes attrs{{"name", "1.jpg"}, {"w", "10"}, {"h", "10"}};
        auto a = std::make_shared<QBImageItem>();
        ASSERT_TRUE(a->initWithDictionary(attrs, {}, in));
        auto b = std::make_shared<QBImageItem>();
        ASSERT_TRUE(b->initWithDictionary(attrs, {}, in));
        // The package's table also holds the decoded picture; clearing it leaves the items as its
        // holders.
        in.fileInfo = {};
        ASSERT_EQ(a->imageRep(), b->imageRep());
        EXPECT_EQ(QBImageItem::cachedData(*a->imageRep()), png);
        EXPECT_EQ(QBImageItem::cachedDataCount(), before + 1) << "one entry for the shared picture";

        QBGraphicsItemPtr copy = a->copy();
        // rep keeps the picture alive from outside while the items and the copy go away, so its
        // bytes must stay cached. The new item then takes over as the last holder, and its end at
        // the close of the block removes the entry.
        std::shared_ptr<ImageRep> rep = a->imageRep();
        a.reset();
        b.reset();
        copy.reset();
        EXPECT_EQ(QBImageItem::cachedData(*rep), png) << "still held outside the items";
        auto last = std::make_shared<QBImageItem>(rep, kit::Rect(0, 0, 4, 4));
        rep.reset(); // the item now holds the last reference
        EXPECT_EQ(QBImageItem::cachedData(*last->imageRep()), png);
    }
    EXPECT_EQ(QBImageItem::cachedDataCount(), before);

    // Replacing the picture of its only holder lets its bytes go as well.
    QBPackageFiles in;
    in.files.insert(QStringLiteral("1.jpg"), png);
    auto item = std::make_shared<QBImageItem>();
    ASSERT_TRUE(item->initWithDictionary({{"name", "1.jpg"}}, {}, in));
    in.fileInfo = {};
    EXPECT_EQ(QBImageItem::cachedDataCount(), before + 1);
    item->setImageRep(ImageRep::imageRepWithData(png));
    EXPECT_EQ(QBImageItem::cachedDataCount(), before);
}

TEST(QBImageItemTest, CopySharesPictureColourAndFilterText)
{
    auto item = itemWith(qmtest::encodeImage(solid(4, 4, Qt::red), "png"));
    item->setAttributes({{"w", "40"}, {"h", "30"}, {"filter", "oval,grayscale"}});
    item->setColor(kit::Color::calibratedRGB(0, 0, 0, 0.3f));
    auto copy = std::dynamic_pointer_cast<QBImageItem>(item->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->imageRep(), item->imageRep());
    EXPECT_FLOAT_EQ(copy->color().alphaComponent(), 0.3f);
    EXPECT_EQ(copy->filterString(), item->filterString());
    EXPECT_EQ(copy->boundsWithRotation(), item->boundsWithRotation());
}

TEST(QBImageItemTest, EpsPicturesCannotBeCroppedAndBeep)
{
    auto eps = itemWith(makeEps());
    auto png = itemWith(qmtest::encodeImage(solid(4, 4, Qt::red), "png"));
    EXPECT_FALSE(eps->isCroppable());
    EXPECT_TRUE(png->isCroppable());
    // The beep counter keeps running across calls, so the test compares against its value at this
    // point. With null views the beep is the sign that tells the picture that cannot be cropped
    // from the one that can.
    const int beeps = kit::beepCount();
    eps->assignViews(nullptr, nullptr);
    EXPECT_EQ(kit::beepCount(), beeps + 1);
    png->assignViews(nullptr, nullptr);
    EXPECT_EQ(kit::beepCount(), beeps + 1) << "no sheet to show, and no beep either";
}

TEST(QBImageItemTest, ScriptPathLoadsThePictureAtItsPixelSize)
{
    qmtest::TempTree tree;
    tree.activate();
    // The home directory is asked for after the temporary tree is active, as "~" in setPath has to
    // lead to the same place.
    const QString path = QDir::homePath() + QStringLiteral("/pic.png");
    ASSERT_TRUE(qmtest::writeFile(path, qmtest::encodeImage(solid(24, 12, Qt::red), "png")));
    QBImageItem item;
    EXPECT_FALSE(item.setPath(QStringLiteral("~/nothing-here.png")));
    EXPECT_EQ(item.imageRep(), nullptr);
    ASSERT_TRUE(item.setPath(QStringLiteral("~/pic.png")));
    ASSERT_NE(item.imageRep(), nullptr);
    EXPECT_FLOAT_EQ(item.width(), 24);
    EXPECT_FLOAT_EQ(item.height(), 12);
    EXPECT_FALSE(item.path().isEmpty());
}

TEST(QBImageItemTest, RegistryMakesImageItemsByElementName)
{
    // The class is registered first, so that the registry can map the element name to it.
    QBImageItem::registerItemClass();
    QBPackageFiles in;
    in.files.insert(QStringLiteral("1.png"), qmtest::encodeImage(solid(4, 4, Qt::red), "png"));
    QBGraphicsItemPtr item = QBItemRegistry::shared().makeItem(
        QStringLiteral("QBImageItem"), {{"name", "1.png"}, {"w", "10"}, {"h", "10"}}, {}, in);
    auto image = std::dynamic_pointer_cast<QBImageItem>(item);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->imageRep(), nullptr);
    EXPECT_EQ(image->className(), QStringLiteral("QBImageItem"));
}

TEST(QBImageItemTest, PhotoReadFromAPackageKeepsItsSizeAndBytesAcrossSaves)
{
    // A camera-sized JPEG: read, placed and saved again without its pixels
    // being needed, it keeps its pixel size and its very bytes.
    QImage photo(1200, 900, QImage::Format_RGB32);
    // A varied pattern makes the JPEG sensitive to being decoded and encoded again, so unchanged
    // bytes show that the source was kept.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
    const QByteArray bytes = qmtest::encodeImage(photo, "jpeg", 300);
    QBPackageFiles in;
    in.files.insert(QStringLiteral("photo.jpg"), bytes);
    auto item = readBack(QStringLiteral("x=\"0.00\" y=\"0.00\" w=\"288.00\" h=\"216.00\" layer=\"1\" name=\"photo.jpg\""),
                         in);
    ASSERT_NE(item->imageRep(), nullptr);
    EXPECT_EQ(item->imageRep()->pixelsWide(), 1200);
    EXPECT_EQ(item->imageRep()->pixelsHigh(), 900);

    QBPackageFiles out;
    // The test leaves open which name the save picks, so the name is read from the text and just
    // its extension is checked.
    const QString text = *item->argumentStringRepresentation(out);
    const QString name = attribute(text, QStringLiteral("name"));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".jpg"))) << name.toStdString();
    EXPECT_EQ(out.files.value(name), bytes);

    // Drawn once, then saved again: still the same bytes.
    EXPECT_EQ(item->imageRep()->bitmap().size(), QSize(1200, 900));
    // Asking for the bitmap above needs the decoded pixels; having them must not make the next
    // save encode the picture anew.
    QBPackageFiles again;
    const QString second = *item->argumentStringRepresentation(again);
    EXPECT_EQ(again.files.value(attribute(second, QStringLiteral("name"))), bytes);
}
