/*
 * Exercises ImageRep from end to end: bytes go in, then the tests check the recognised kind, the
 * size in points, the pixels drawn and the bytes written out again. Sample files are built in
 * memory by small helpers, partly byte by byte, so a test can damage one known field. Drawing
 * tests make a context current through a Scope, call drawInRect and read pixels back; PDF output
 * is rendered again with Poppler for the same purpose. EPS rendering runs a small shell script
 * named gs found through PATH. PATH and the Ghostscript timeout belong to the whole process, so
 * tests that change them put them back.
 */
#include "kit/graphics/ImageRep.h"
#include "kit/graphics/ImageThumbnail.h"

#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <gtest/gtest.h>
#include <poppler/qt6/poppler-qt6.h>
#include <algorithm>
#include <cmath>
#include <future>
#include <thread>
#include <sys/stat.h>

using kit::GraphicsContext;
using kit::ImageRep;
using kit::Rect;
using kit::Size;
using Kind = ImageRep::Kind;

namespace {

// ---- fixtures made by the tests

QImage solid(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB32)
{
    QImage image(w, h, f);
    image.fill(c);
    return image;
}

// A picture with a different colour in each quarter, to catch flips.
QImage quarters(int w, int h)
{
    // A new QImage holds undefined pixels, so the four rectangles must cover it completely. The
    // right and bottom parts take what integer division leaves over: for a width of 5 the left
    // part is 2 wide and the right part 3.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return image;
}

// One-pixel red GIF (GIF records no resolution).
QByteArray redGif()
{
    return QByteArray::fromHex("4749463839610100010080000" "0ff00000000002c000000000100010000020244010" "03b");
}

// Pages of `sizes` points; page 0 has red over its top-left 50 x 50 points
// and blue over its bottom-right 50 x 50 (page coordinates, y down).
QByteArray makePdf(const std::vector<QSizeF>& sizes)
{
    return qmtest::pdfPages(sizes, [](QPainter& p, size_t page, QSizeF s) {
        // Later pages get just a small black mark. The colour checks look at page 0, and the tests
        // with a second page use its size alone.
        if (page > 0) {
            p.fillRect(QRectF(0, 0, 10, 10), Qt::black);
            return;
        }
        p.fillRect(QRectF(0, 0, 50, 50), Qt::red);
        p.fillRect(QRectF(s.width() - 50, s.height() - 50, 50, 50), Qt::blue);
    });
}

// `boundingBox` is pasted in as text, so a test can pass four numbers, fractions or "(atend)" with
// the real box in `trailer`, which lands after showpage. The blue rectangle drawn stays the same
// whatever box is announced.
QByteArray makeEps(const QByteArray& boundingBox, const QByteArray& trailer = QByteArray())
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + boundingBox
           + "\n%%EndComments\n0 0 1 setrgbcolor 10 20 100 50 rectfill\nshowpage\n" + trailer;
}

// Least significant byte first, whatever the byte order of the machine: le32(30) gives 1e 00 00
// 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// The DOS EPS binary form: a 30-byte header, then the PostScript section.
QByteArray makeDosEps(const QByteArray& postscript, quint32 offset = 30)
{
    QByteArray b = QByteArray::fromHex("c5d0d3c6");
    // Four signature bytes, six 32-bit fields and two closing bytes make 4 + 24 + 2 = 30, the
    // default offset. `offset` changes only the number recorded; the PostScript still follows at
    // byte 30, so another value makes a header that contradicts the file.
    b += le32(offset) + le32(quint32(postscript.size())) + le32(0) + le32(0) + le32(0) + le32(0);
    // In this format ffff in the checksum field tells the reader that there is no checksum to
    // compare.
    b += QByteArray::fromHex("ffff");
    return b + postscript;
}

// A version-2 PICT of the given frame, with or without the 512-byte file
// header.
QByteArray makePict(int w, int h, bool fileHeader)
{
    QByteArray b;
    if (fileHeader)
        b = QByteArray(512, '\0');
    // PICT numbers are stored with the high byte first, the reverse of le32().
    auto be16 = [&](int v) {
        b += char((v >> 8) & 0xff);
        b += char(v & 0xff);
    };
    be16(0);                                   // picture size (unused)
    // The frame starts at 5, 7 rather than at zero, so a reader must subtract. For 20 x 10 the
    // fields are 5, 7, 15, 27; taking right and bottom as the size would give 27 x 15.
    be16(5), be16(7), be16(5 + h), be16(7 + w); // frame: top, left, bottom, right
    b += QByteArray::fromHex("001102ff0c00");
    b += QByteArray(24, '\0');
    b += QByteArray::fromHex("00ff");
    return b;
}

using qmtest::tiffCompression;

// The tolerance is inclusive and applies to each colour channel by itself. Alpha is not compared,
// so a test that cares about transparency has to look at alpha() separately.
bool near(QColor c, int r, int g, int b, int tol = 8)
{
    return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol && std::abs(c.blue() - b) <= tol;
}

// Text for failure messages. It includes alpha, which near() leaves out, so a colour that is right
// but transparent can be told apart in the output.
std::string str(QColor c)
{
    return QString::asprintf("(%d, %d, %d, %d)", c.red(), c.green(), c.blue(), c.alpha()).toStdString();
}

// The first page of PDF bytes rendered at 72 dpi; a null image when they do
// not read.
QImage firstPageOf(const QByteArray& pdf)
{
    // Poppler hands back a null document for bytes it cannot open. The null image returned then
    // makes the callers' size assertion fail instead of crashing on a missing page.
    const auto doc = Poppler::Document::loadFromData(pdf);
    if (!doc)
        return QImage();
    const std::unique_ptr<Poppler::Page> page(doc->page(0));
    // A PDF point is 1/72 inch, so 72 dpi gives one pixel per point: a 400 x 200 point page
    // becomes a 400 x 200 image, and pixel positions can be read as page positions with y down.
    return page ? page->renderToImage(72, 72) : QImage();
}

// A white image with a y-up context over it; at() reads pixels y up.
struct Canvas {
    Canvas(int w, int h, bool screen = false) : image(w, h, QImage::Format_ARGB32_Premultiplied)
    {
        // Must come before the painter is made and before anything is drawn: the new image holds
        // undefined pixels, and the tests take white to mean that nothing was painted there.
        image.fill(Qt::white);
        if (screen) {
            painter = std::make_unique<QPainter>(&image);
            // The transform maps y to h - y, which turns the painter's y-down system into a y-up
            // one: with h = 200, y = 50 lands on row 150. The last argument selects the screen way
            // of drawing, as against the vector way that forImage() gives.
            ctx = GraphicsContext::forPainter(painter.get(), QTransform(1, 0, 0, -1, 0, h), true);
        } else {
            ctx = GraphicsContext::forImage(&image);
        }
        // The tests call drawInRect() without naming a context, so this scope is what directs
        // their drawing into the canvas. It lasts as long as the canvas does.
        scope = std::make_unique<GraphicsContext::Scope>(ctx.get());
    }
    // Row 0 of a QImage is the top, so y is turned over: in a canvas 40 high, at(25, 15) reads row
    // 40 - 1 - 15 = 24.
    QColor at(int x, int y) const { return image.pixelColor(x, image.height() - 1 - y); }
    // The order of these members matters, since they are destroyed from last to first: the scope
    // ends before its context, the context before the painter it uses, and the painter before the
    // image it paints on. Reordering them would leave a painter on a destroyed image.
    QImage image;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<GraphicsContext> ctx;
    std::unique_ptr<GraphicsContext::Scope> scope;
};

// Sets PATH for the test and puts it back afterwards.
class PathGuard {
public:
    // The environment is shared by the whole process, so a guard has to stay alive across the
    // draws that look for gs, not just while the representation is made.
    explicit PathGuard(const QString& path) : saved_(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathGuard() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

} // namespace

// ---- kinds

TEST(ImageRepTest, KindFromBytes)
{
    // `kind` is nullopt for bytes that should not be recognised; for those, no representation may
    // come out either.
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<Kind> kind;
    };
    // The two PICT entries differ only in the 512 leading bytes: with them the kind is found,
    // without them it is not, and the caller has to name it. "BM text" shows that the two letters
    // that open a BMP are not enough by themselves.
    const std::vector<Case> cases = {
        {"png", qmtest::encodeImage(solid(3, 2, Qt::red), "png"), Kind::Bitmap},
        {"jpeg", qmtest::encodeImage(solid(3, 2, Qt::red), "jpeg"), Kind::Bitmap},
        {"tiff", qmtest::encodeImage(solid(3, 2, Qt::red), "tiff"), Kind::Bitmap},
        {"gif", redGif(), Kind::Bitmap},
        {"bmp", qmtest::encodeImage(solid(3, 2, Qt::red), "bmp"), Kind::Bitmap},
        {"pdf", makePdf({{100, 100}}), Kind::PDF},
        {"pdf after junk", "junk\n" + makePdf({{100, 100}}), Kind::PDF},
        {"eps", makeEps("0 0 10 10"), Kind::EPS},
        {"dos eps", makeDosEps(makeEps("0 0 10 10")), Kind::EPS},
        {"pict with file header", makePict(20, 10, true), Kind::PICT},
        {"pict without file header", makePict(20, 10, false), std::nullopt},
        {"text", "hello, world", std::nullopt},
        {"BM text", "BM is not a bitmap by itself", std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageRep::kindForData(c.bytes), c.kind) << c.name;
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(c.bytes);
        // Recognition and creation have to agree: a representation exists exactly when a kind was
        // found.
        EXPECT_EQ(rep != nullptr, c.kind.has_value()) << c.name;
        if (rep) {
            EXPECT_EQ(rep->kind(), *c.kind) << c.name;
            EXPECT_EQ(rep->data(), c.bytes) << c.name << ": the original bytes are kept";
        }
    }
}

TEST(ImageRepTest, RefusesBytesThatAnnounceAKindButDoNotDecode)
{
    const QByteArray png = qmtest::encodeImage(solid(3, 2, Qt::red), "png");
    // The first bytes of each entry are right and a later part fails. The box "10 10 10 40" has
    // width 10 - 10 = 0. The cut DOS file keeps 30 header bytes and 30 of PostScript while its
    // header still records the full length. An offset of 4 points back into the 30-byte header.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"truncated png", png.left(30)},
        {"pdf header only", "%PDF-1.4\n% nothing follows\n"},
        {"eps without bounding box", "%!PS-Adobe-3.0 EPSF-3.0\n0 0 moveto\n"},
        {"eps with empty bounding box", makeEps("10 10 10 40")},
        {"dos eps section past the end", makeDosEps(makeEps("0 0 10 10")).left(60)},
        {"dos eps section inside the header", makeDosEps(makeEps("0 0 10 10"), 4)},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(ImageRep::imageRepWithData(bytes), nullptr) << name;
}

TEST(ImageRepTest, CallerMaySayBytesArePICT)
{
    // The size comes from the frame in the picture: 27 - 7 = 20 wide and 15 - 5 = 10 high. These
    // bytes have no file header, so without the stated kind they are refused.
    const std::shared_ptr<ImageRep> bare = ImageRep::imageRepWithData(makePict(20, 10, false), Kind::PICT);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->size(), Size(20, 10));
    EXPECT_EQ(bare->pixelsWide(), 20);
    EXPECT_EQ(bare->pixelsHigh(), 10);
    EXPECT_FALSE(bare->hasAlpha());
    EXPECT_EQ(bare->PICTRepresentation(), makePict(20, 10, false));
    // Naming the kind skips the recognition but not the parsing: bytes without a usable frame
    // still give null.
    EXPECT_EQ(ImageRep::imageRepWithData("not a picture", Kind::PICT), nullptr);
}

// ---- sizes

TEST(ImageRepTest, PointSizeFollowsRecordedResolution)
{
    QByteArray bmpWithout = qmtest::encodeImage(solid(300, 150, Qt::red), "bmp", 300);
    // The two 4-byte resolution fields sit 24 bytes into the info header, which follows the
    // 14-byte file header: 14 + 24 = 38. Overwriting them in place keeps the file's length and its
    // other offsets valid.
    bmpWithout.replace(38, 8, QByteArray(8, '\0')); // no pixels per metre recorded

    // `points` is pixels * 72 / ppi: 300 pixels at 300 ppi give 72 points, at 150 ppi 144. With no
    // resolution recorded, one pixel counts as one point.
    struct Case {
        const char* name;
        QByteArray bytes;
        Size points;
    };
    const std::vector<Case> cases = {
        {"png 300 ppi", qmtest::encodeImage(solid(300, 150, Qt::red), "png", 300), {72, 36}},
        {"png 150 ppi", qmtest::encodeImage(solid(300, 150, Qt::red), "png", 150), {144, 72}},
        {"jpeg 300 ppi", qmtest::encodeImage(solid(300, 150, Qt::red), "jpeg", 300), {72, 36}},
        {"tiff 300 ppi", qmtest::encodeImage(solid(300, 150, Qt::red), "tiff", 300), {72, 36}},
        {"bmp 300 ppi", qmtest::encodeImage(solid(300, 150, Qt::red), "bmp", 300), {72, 36}},
        {"bmp without resolution", bmpWithout, {300, 150}},
        {"gif (never records one)", redGif(), {1, 1}},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(c.bytes);
        // ASSERT rather than EXPECT, because the next lines use the pointer; a failure here leaves
        // the whole test, so the remaining cases do not run.
        ASSERT_NE(rep, nullptr) << c.name;
        EXPECT_NEAR(rep->size().width, c.points.width, 0.1) << c.name;
        EXPECT_NEAR(rep->size().height, c.points.height, 0.1) << c.name;
    }
}

TEST(ImageRepTest, JpegResolutionFromExifWhenJfifHasNone)
{
    // Encoded at 96 so that a reader which trusts the density numbers although their unit is gone
    // would be caught: it would get 300 * 72 / 96 = 225 points instead of 72.
    QByteArray jpeg = qmtest::encodeImage(solid(300, 300, Qt::red), "jpeg", 96);
    // The start marker, the APP0 marker and the length take two bytes each, so the identifier
    // begins at 6. It is 5 bytes long and a 2-byte version follows, which puts the units byte at
    // 13. The assertion guards the fixed positions used below.
    ASSERT_EQ(jpeg.mid(6, 5), QByteArray("JFIF\0", 5));
    jpeg[13] = 0; // JFIF units 0: aspect ratio only
    // An Exif segment with X and Y resolution 300 per inch.
    QByteArray tiff = QByteArray("II*\0", 4) + le32(8);
    // Builds one 12-byte directory entry: tag, type, count, then the value or its offset, low byte
    // first. Tag 282 is 0x011a and is written as 1a 01. The type's high byte is fixed at zero, so
    // types above 255 do not fit.
    auto entry = [](int tag, int type, quint32 count, quint32 value) {
        QByteArray e;
        e += char(tag & 0xff), e += char(tag >> 8), e += char(type), e += '\0';
        return e + le32(count) + le32(value);
    };
    tiff += char(3), tiff += '\0';
    // Both resolution entries point to offset 50, where the fraction 300/1 is appended next: 8
    // header bytes + 2 for the count + 3 * 12 for the entries + 4 for the next-directory link.
    // Adding or removing an entry moves that fraction, and the offset must follow. Tag 296 with
    // value 2 sets the unit to inches.
    tiff += entry(282, 5, 1, 50) + entry(283, 5, 1, 50) + entry(296, 3, 1, 2) + le32(0);
    tiff += le32(300) + le32(1);
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 58 + 2 = 66 here.
    const int length = app1.size() + 2;
    // Prepending works backwards, so the bytes end up as ff, e1, high length byte, low length
    // byte.
    app1.prepend(char(length & 0xff)).prepend(char(length >> 8)).prepend('\xe1').prepend('\xff');
    // The APP0 length field is at offset 4 and counts itself, so the segment ends at 4 + length; a
    // length of 16 gives 20. The Exif segment goes exactly between two segments, leaving both
    // whole.
    const int afterApp0 = 4 + ((quint8(jpeg[4]) << 8) | quint8(jpeg[5]));
    jpeg.insert(afterApp0, app1);

    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(jpeg);
    ASSERT_NE(rep, nullptr);
    EXPECT_NEAR(rep->size().width, 72, 0.1);
    EXPECT_NEAR(rep->size().height, 72, 0.1);
}

TEST(ImageRepTest, SetSizeChangesPointsOnly)
{
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(qmtest::encodeImage(quarters(300, 300), "png", 300));
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->pixelsWide(), 300);
    EXPECT_EQ(rep->pixelsHigh(), 300);
    EXPECT_NEAR(rep->size().width, 72, 0.01);
    // From here a point equals a pixel instead of 72/300 of an inch. The pixel counts and the
    // bitmap checked below must not follow, or a change of size would resample the picture.
    rep->setSize(Size(300, 300));
    EXPECT_EQ(rep->size(), Size(300, 300));
    EXPECT_EQ(rep->pixelsWide(), 300);
    EXPECT_EQ(rep->bitmapRepresentation().size(), QSize(300, 300));
}

TEST(ImageRepTest, PixelLimitsRefuseAbsurdBitmaps)
{
    // A height of 1 crosses the width limit without a huge image. The limit itself is still
    // accepted; one pixel more is refused.
    const QByteArray atLimit = qmtest::encodeImage(solid(ImageRep::kMaxPixelDimension, 1, Qt::red), "bmp");
    const QByteArray beyond = qmtest::encodeImage(solid(ImageRep::kMaxPixelDimension + 1, 1, Qt::red), "bmp");
    EXPECT_NE(ImageRep::imageRepWithData(atLimit), nullptr);
    EXPECT_EQ(ImageRep::imageRepWithData(beyond), nullptr);
    // A bitmap handed over ready-made goes past the decoder, so the limit has to hold on this way
    // in as well.
    EXPECT_EQ(ImageRep::imageRepWithBitmap(solid(ImageRep::kMaxPixelDimension + 1, 1, Qt::red)), nullptr);
}

TEST(ImageRepTest, AlphaAndPixelsByKind)
{
    // `pixelsWide` is 0 for PDF and EPS, which have no pixel grid of their own, so callers must
    // not divide by it without looking at the kind.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool alpha;
        int pixelsWide;
    };
    const std::vector<Case> cases = {
        {"png with alpha", qmtest::encodeImage(solid(4, 4, QColor(0, 0, 255, 100), QImage::Format_ARGB32), "png"), true, 4},
        {"opaque png", qmtest::encodeImage(solid(4, 4, Qt::blue), "png"), false, 4},
        {"jpeg", qmtest::encodeImage(solid(4, 4, Qt::blue), "jpeg"), false, 4},
        {"pdf", makePdf({{100, 80}}), true, 0},
        {"eps", makeEps("0 0 10 10"), true, 0},
        {"pict", makePict(30, 20, true), false, 30},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(c.bytes);
        ASSERT_NE(rep, nullptr) << c.name;
        EXPECT_EQ(rep->hasAlpha(), c.alpha) << c.name;
        EXPECT_EQ(rep->pixelsWide(), c.pixelsWide) << c.name;
    }
}

// ---- identity and copies

TEST(ImageRepTest, EveryRepresentationHasItsOwnIdentity)
{
    const QByteArray png = qmtest::encodeImage(solid(4, 4, Qt::blue), "png");
    const std::shared_ptr<ImageRep> a = ImageRep::imageRepWithData(png);
    const std::shared_ptr<ImageRep> b = ImageRep::imageRepWithData(png);
    ASSERT_TRUE(a && b);
    // A size unlike the natural 4 x 4 shows that copy() takes the current size and does not read
    // it from the bytes again.
    a->setSize(Size(8, 9));
    const std::shared_ptr<ImageRep> c = a->copy();
    EXPECT_NE(a->identity(), b->identity());
    EXPECT_NE(a->identity(), c->identity());
    EXPECT_EQ(c->size(), Size(8, 9));
    EXPECT_EQ(c->data(), png);
    // constBits() returns the address without detaching, so equal addresses mean one shared
    // buffer. With bits() QImage would first make a private copy and the comparison would fail.
    EXPECT_EQ(c->bitmap().constBits(), a->bitmap().constBits()) << "a copy shares the pixels";
    // The description carries the identity in upper-case hexadecimal without a prefix; 26 would
    // appear as 1A.
    EXPECT_TRUE(a->description().contains(QString::number(a->identity(), 16).toUpper()));
}

TEST(ImageRepTest, ReadsFiles)
{
    const QString path = QDir::home().filePath(QStringLiteral("picture.png"));
    const QByteArray png = qmtest::encodeImage(solid(4, 4, Qt::blue), "png");
    ASSERT_TRUE(qmtest::writeFile(path, png));
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithContentsOfFile(path);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->data(), png);
    EXPECT_EQ(ImageRep::imageRepWithContentsOfFile(path + QStringLiteral(".missing")), nullptr);
}

// A FIFO, a folder or a device named where a picture was expected is
// refused at once: opening a FIFO for reading would wait for a writer.
TEST(ImageRepTest, ReadsRegularFilesOnly)
{
    const QString fifo = QDir::home().filePath(QStringLiteral("dropped.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
    };
    // Each entry fails in its own way if it is opened blindly: the FIFO waits for a writer, the
    // folder has no bytes to read, and /dev/zero has no end, so reading it whole would not finish.
    const Case cases[] = {{"a FIFO", fifo}, {"a folder", QDir::homePath()}, {"a device", QStringLiteral("/dev/zero")}};
    for (const Case& c : cases) {
        // launch::async forces a separate thread. With the default policy the task might be
        // deferred, and wait_for() would then report that instead of timing the read. The path is
        // captured by value, so the task holds nothing of the loop's.
        auto read = std::async(std::launch::async, [path = c.path] {
            return ImageRep::imageRepWithContentsOfFile(path) == nullptr
                   && kit::ImageThumbnail::ofFile(path, 64).isNull();
        });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << " blocked the read";
            // A writer lets the blocked open go on.
            QFile writer(fifo);
            // Opening the other end releases a reader stuck in open(), and closing it when the
            // block ends gives that reader an end of file.
            writer.open(QIODevice::WriteOnly);
        }
        // get() waits for the task without a limit, so it has to come after the writer has had its
        // chance; the other way round a blocked FIFO would hang the run instead of failing the
        // test.
        EXPECT_TRUE(read.get()) << c.what;
    }
    QFile::remove(fifo);
}

struct ExtensionCase {
    const char* name;
    QByteArray bytes;
    const char* extension; // null: none
};

TEST(ImageRepTest, FileExtensionFollowsTheBytes)
{
    const QImage pixels = solid(4, 4, Qt::blue, QImage::Format_ARGB32);
    // The expected names are file extensions, not Qt's format names: the format written as "jpeg"
    // gives "jpg", while "tiff" keeps its four letters.
    const ExtensionCase cases[] = {
        {"png", qmtest::encodeImage(pixels, "png"), "png"},
        {"jpeg", qmtest::encodeImage(solid(4, 4, Qt::blue), "jpeg"), "jpg"},
        {"tiff", qmtest::encodeImage(pixels, "tiff"), "tiff"},
        {"bmp", qmtest::encodeImage(pixels, "bmp"), "bmp"},
        {"gif", redGif(), "gif"},
        {"pdf", makePdf({{20, 10}}), "pdf"},
        {"eps", makeEps("0 0 10 10"), "eps"},
        {"text", QByteArray("just text"), nullptr},
    };
    for (const ExtensionCase& c : cases) {
        // A missing extension becomes an empty string in the comparison below, so it shows up as a
        // mismatch and an empty optional is not dereferenced.
        const std::optional<QString> ext = ImageRep::fileExtensionForData(c.bytes);
        if (c.extension)
            EXPECT_EQ(ext.value_or(QString()), QString::fromLatin1(c.extension)) << c.name;
        else
            EXPECT_FALSE(ext) << c.name;
    }
}

// ---- encoding

TEST(ImageRepTest, EncodesBitmapsWithTheAskedCompression)
{
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithBitmap(quarters(40, 30));
    ASSERT_NE(rep, nullptr);
    EXPECT_TRUE(rep->data().isEmpty()) << "a bitmap made in memory has no encoded bytes";

    // `tag` is the value of the TIFF compression field: 1 means uncompressed and 5 LZW. It is read
    // from the file itself, because the decoded pixels look the same either way.
    struct Case {
        const char* name;
        ImageRep::TIFFCompression compression;
        int tag;
    };
    const std::vector<Case> cases = {
        {"none", ImageRep::TIFFCompression::None, 1},
        {"lzw", ImageRep::TIFFCompression::LZW, 5},
        {"packbits falls back to lzw", ImageRep::TIFFCompression::PackBits, 5},
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> tiff = rep->TIFFRepresentationUsingCompression(c.compression, 1);
        ASSERT_TRUE(tiff) << c.name;
        EXPECT_EQ(tiffCompression(*tiff), c.tag) << c.name;
        const std::shared_ptr<ImageRep> back = ImageRep::imageRepWithData(*tiff);
        ASSERT_NE(back, nullptr) << c.name;
        // QImage's comparison also takes the format into account, and a decoder may choose another
        // one than the source had, so both sides are brought to RGB32. The compressions are
        // lossless, hence exact equality.
        EXPECT_EQ(back->bitmap().convertToFormat(QImage::Format_RGB32), quarters(40, 30)) << c.name;
    }
    // Without arguments the TIFF comes out uncompressed.
    EXPECT_EQ(tiffCompression(*rep->TIFFRepresentation()), 1);

    // PNG and BMP keep pixels exactly, so the round trip can ask for equality. JPEG loses detail
    // and gets a test of its own, by file size.
    for (ImageRep::FileType type : {ImageRep::FileType::PNG, ImageRep::FileType::BMP}) {
        const std::optional<QByteArray> bytes = rep->representationUsingType(type, {});
        ASSERT_TRUE(bytes);
        const std::shared_ptr<ImageRep> back = ImageRep::imageRepWithData(*bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->bitmap().convertToFormat(QImage::Format_RGB32), quarters(40, 30));
    }
}

TEST(ImageRepTest, JpegQualityFollowsTheCompressionFactor)
{
    // An uneven pattern gives the quality setting something to discard; a flat colour would encode
    // to nearly the same size at both factors. The pixel (1, 1) becomes (48, 8, 13).
    QImage noise(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * x + y * 7) % 256, (x * y * 13) % 256));
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithBitmap(noise);
    ImageRep::Properties low, high;
    low.compressionFactor = 0.2f;
    high.compressionFactor = 0.95f;
    const std::optional<QByteArray> small = rep->representationUsingType(ImageRep::FileType::JPEG, low);
    const std::optional<QByteArray> large = rep->representationUsingType(ImageRep::FileType::JPEG, high);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(ImageRep::kindForData(*small), Kind::Bitmap);
    EXPECT_LT(small->size(), large->size());
}

TEST(ImageRepTest, OnlyBitmapsEncode)
{
    const std::shared_ptr<ImageRep> pdf = ImageRep::imageRepWithData(makePdf({{100, 80}}));
    ASSERT_NE(pdf, nullptr);
    // A PDF gives back its own bytes as PDF and nullopt for TIFF, PNG, EPS and PICT; nothing is
    // rasterized to satisfy an encoding request.
    EXPECT_FALSE(pdf->TIFFRepresentation());
    EXPECT_FALSE(pdf->representationUsingType(ImageRep::FileType::PNG, {}));
    EXPECT_EQ(pdf->PDFRepresentation(), pdf->data());
    EXPECT_FALSE(pdf->EPSRepresentation());
    EXPECT_FALSE(pdf->PICTRepresentation());
}

// ---- bitmaps drawn

TEST(ImageRepTest, BitmapDrawsUprightIntoItsRect)
{
    Canvas c(40, 40);
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithBitmap(quarters(2, 2));
    // A 2 x 2 picture is enlarged ten times here. With smoothing, the colours would run into each
    // other and the samples would miss the pure ones.
    c.ctx->setImageInterpolation(kit::ImageInterpolation::None);
    // Each source pixel covers 10 x 10 points. Red is the top-left one, so with y up it fills x 20
    // to 30 and y 10 to 20, with its middle at (25, 15); yellow fills x 30 to 40 and y 0 to 10. An
    // upside-down draw would swap red with blue.
    ASSERT_TRUE(rep->drawInRect(Rect(20, 0, 20, 20)));
    EXPECT_TRUE(near(c.at(25, 15), 255, 0, 0)) << str(c.at(25, 15)) << ": top-left quarter";
    EXPECT_TRUE(near(c.at(35, 5), 255, 255, 0)) << str(c.at(35, 5));
    EXPECT_TRUE(near(c.at(10, 10), 255, 255, 255)) << "nothing outside the rectangle";
    // A rectangle without width is reported as not drawn.
    EXPECT_FALSE(rep->drawInRect(Rect(0, 0, 0, 10)));
}

TEST(ImageRepTest, RasterizedScalesTheWholePicture)
{
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithBitmap(quarters(2, 2));
    // The result is a QImage with y down, so (2, 2) is near the top-left corner. Samples stay
    // close to the corners, where the colours are pure even if the enlargement blends them towards
    // the middle.
    const QImage big = rep->rasterized(40, 20);
    ASSERT_EQ(big.size(), QSize(40, 20));
    EXPECT_TRUE(near(big.pixelColor(2, 2), 255, 0, 0));
    EXPECT_TRUE(near(big.pixelColor(37, 17), 255, 255, 0));
    // Asking for a size beyond the pixel limit gives a null image, which callers have to check
    // for.
    EXPECT_TRUE(rep->rasterized(ImageRep::kMaxPixelDimension + 1, 1).isNull());
}

// ---- PDF

TEST(ImageRepTest, PdfPagesAndBounds)
{
    // Two pages of different sizes separate bounds(), which follows the current page, from size(),
    // which was taken from page 0 and stays until it is set.
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makePdf({{200, 100}, {300, 400}}));
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->pageCount(), 2);
    EXPECT_EQ(rep->size(), Size(200, 100));
    EXPECT_EQ(rep->bounds(), Rect(0, 0, 200, 100));
    rep->setCurrentPage(1);
    EXPECT_EQ(rep->currentPage(), 1);
    EXPECT_EQ(rep->bounds(), Rect(0, 0, 300, 400));
    EXPECT_EQ(rep->size(), Size(200, 100)) << "the size stays when the page changes";
    rep->setCurrentPage(2);
    EXPECT_EQ(rep->currentPage(), 1) << "a page out of range is ignored";
    // The copy starts on the page the source is showing, here 1, and not on the first page again.
    const std::shared_ptr<ImageRep> copy = rep->copy();
    EXPECT_EQ(copy->currentPage(), 1);
    copy->setCurrentPage(0);
    EXPECT_EQ(rep->currentPage(), 1) << "copies turn pages on their own";
}

// The page (200 x 100) holds red at its top-left and blue at its bottom-right
// corner; drawn into (x, y, 200 * k, 100 * k) y up.
struct PdfPlacement {
    const char* name;
    bool screen;
    Rect rect;
    // Sample points with y up. For the rectangle (100, 50, 200, 100) red covers x 100 to 150 and y
    // 100 to 150, middle (125, 125), and blue is centred on (275, 75). At double size the squares
    // are 100 wide, which gives (50, 150) and (350, 50). `empty` is the middle of the page, where
    // nothing is painted.
    std::pair<int, int> red, blue, empty;
};

// The fixture holds no state; a placement carries what one run needs. The same two rectangles run
// through the vector and the screen way, so both must land on the same points.
class PdfDrawing : public ::testing::TestWithParam<PdfPlacement> {};

TEST_P(PdfDrawing, LandsWhereExpected)
{
    const PdfPlacement& c = GetParam();
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makePdf({{200, 100}}));
    ASSERT_NE(rep, nullptr);
    Canvas canvas(400, 200, c.screen);
    ASSERT_TRUE(rep->drawInRect(c.rect));
    const QColor red = canvas.at(c.red.first, c.red.second);
    const QColor blue = canvas.at(c.blue.first, c.blue.second);
    const QColor empty = canvas.at(c.empty.first, c.empty.second);
    EXPECT_TRUE(near(red, 255, 0, 0)) << str(red);
    EXPECT_TRUE(near(blue, 0, 0, 255)) << str(blue);
    EXPECT_TRUE(near(empty, 255, 255, 255)) << str(empty) << ": the page itself is transparent";
}

INSTANTIATE_TEST_SUITE_P(
    ImageRepTest, PdfDrawing,
    ::testing::Values(PdfPlacement{"vectors at natural size", false, {100, 50, 200, 100}, {125, 125}, {275, 75}, {200, 100}},
                      PdfPlacement{"vectors stretched", false, {0, 0, 400, 200}, {50, 150}, {350, 50}, {200, 100}},
                      PdfPlacement{"screen raster", true, {100, 50, 200, 100}, {125, 125}, {275, 75}, {200, 100}},
                      PdfPlacement{"screen raster stretched", true, {0, 0, 400, 200}, {50, 150}, {350, 50}, {200, 100}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so spaces are
        // replaced: "screen raster" becomes "screen_raster".
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST(ImageRepTest, PdfDrawnIntoPdfStaysVector)
{
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makePdf({{200, 100}}));
    ASSERT_NE(rep, nullptr);
    QByteArray out;
    {
        // The inner block matters: when it ends, the scope, the context, the writer and the buffer
        // go in that order, which finishes the PDF. Before that `out` would hold an incomplete
        // file.
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(400, 200), QPageSize::Point));
        auto ctx = GraphicsContext::forPdfWriter(&writer);
        ASSERT_NE(ctx, nullptr);
        GraphicsContext::Scope scope(ctx.get());
        ASSERT_TRUE(rep->drawInRect(Rect(100, 50, 200, 100)));
    }
    // An object's dictionary may be written with or without the space, so both spellings are
    // looked for. An image object here would mean that the page had been turned into pixels on its
    // way.
    EXPECT_FALSE(out.contains("/Subtype /Image") || out.contains("/Subtype/Image"))
        << "no image XObject: the page went in as vectors";

    // Where it landed, by rendering the output.
    const QImage shown = firstPageOf(out);
    ASSERT_EQ(shown.size(), QSize(400, 200));
    // The rendered page has y down, so the y-up points are turned over in a height of 200: red at
    // (125, 125) is found at row 75 and blue at (275, 75) at row 125. The point (50, 50) lies
    // outside the target rectangle.
    EXPECT_TRUE(near(shown.pixelColor(125, 75), 255, 0, 0)) << str(shown.pixelColor(125, 75));
    EXPECT_TRUE(near(shown.pixelColor(275, 125), 0, 0, 255)) << str(shown.pixelColor(275, 125));
    EXPECT_TRUE(near(shown.pixelColor(50, 50), 255, 255, 255));
}

TEST(ImageRepTest, PdfVectorsHonourOpacityAndTheCurrentClip)
{
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makePdf({{200, 100}}));
    Canvas c(200, 100);
    QPainterPath clip;
    clip.addRect(0, 0, 200, 75); // cuts the top 25 points
    c.ctx->clipToPath(clip, false);
    // Half-opaque red over white gives 255, 128, 128. The red square covers y 50 to 100, so (25,
    // 60) shows it while (25, 90), also inside the square, lies above the clip's edge at 75 and
    // must stay white.
    ASSERT_TRUE(rep->drawInRect(Rect(0, 0, 200, 100), kit::CompositingOperation::SourceOver, 0.5f));
    EXPECT_TRUE(near(c.at(25, 60), 255, 128, 128)) << str(c.at(25, 60));
    EXPECT_TRUE(near(c.at(25, 90), 255, 255, 255)) << str(c.at(25, 90)) << ": clipped away";
}

// A page that clips its own drawing (as a montage's page does around each
// picture) is still drawn only inside the context's clip: its clips narrow
// the context's, they never replace it, on an image and into a PDF alike.
// A disc label's clip keeps such a picture off the hole and the paper
// around the disc.
TEST(ImageRepTest, PdfVectorsWithClipsOfTheirOwnStayInsideTheContextsClip)
{
    // 200 x 200 points of green, each quarter clipped on its own.
    const QByteArray pdf = qmtest::pdfPage(QSizeF(200, 200), [](QPainter& p) {
        for (const QRectF& quarter : {QRectF(0, 0, 100, 100), QRectF(100, 0, 100, 100), QRectF(0, 100, 100, 100),
                                      QRectF(100, 100, 100, 100)}) {
            // save() and restore() let each quarter start without the previous clip. The fill
            // covers the whole page, so it is the clip alone that keeps the green to its quarter.
            p.save();
            p.setClipRect(quarter);
            p.fillRect(QRectF(0, 0, 200, 200), Qt::green);
            p.restore();
        }
        // Red only where two clips of the page's own meet: 10 x 10 points.
        p.setClipRect(QRectF(90, 40, 20, 20));
        // The two squares share x 90 to 100 and y 40 to 50 counted from the top, which is y 150 to
        // 160 on the canvas. So (95, 155) is red, while (105, 155) and (95, 145) lie in the first
        // square but not in the second and stay green.
        p.setClipRect(QRectF(80, 30, 20, 20), Qt::IntersectClip);
        p.fillRect(QRectF(0, 0, 200, 200), Qt::red);
    });
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(pdf);
    ASSERT_NE(rep, nullptr);
    // A ring: the disc of radius 90 less the hole of radius 20.
    QPainterPath ring;
    ring.addEllipse(QPointF(100, 100), 90, 90);
    ring.addEllipse(QPointF(100, 100), 20, 20);
    // With the odd-even rule a point inside both ellipses counts as outside, which turns the inner
    // one into a hole.
    ring.setFillRule(Qt::OddEvenFill);

    Canvas c(200, 200);
    c.ctx->clipToPath(ring, false);
    ASSERT_TRUE(rep->drawInRect(Rect(0, 0, 200, 200)));
    // Points inside the ring have to show the page: (100, 150) is 50 from the centre and (150, 60)
    // about 64, both between the radii 20 and 90. The page itself is green right to its edges, so
    // the white expected further down can come only from the context's clip.
    EXPECT_TRUE(near(c.at(100, 150), 0, 255, 0)) << str(c.at(100, 150));
    EXPECT_TRUE(near(c.at(150, 60), 0, 255, 0)) << str(c.at(150, 60));
    EXPECT_TRUE(near(c.at(95, 155), 255, 0, 0)) << str(c.at(95, 155));
    EXPECT_TRUE(near(c.at(105, 155), 0, 255, 0)) << str(c.at(105, 155)) << ": past the page's own clip";
    EXPECT_TRUE(near(c.at(95, 145), 0, 255, 0)) << str(c.at(95, 145)) << ": past the page's own clip";
    EXPECT_TRUE(near(c.at(100, 100), 255, 255, 255)) << str(c.at(100, 100)) << ": drawn over the hole";
    EXPECT_TRUE(near(c.at(5, 5), 255, 255, 255)) << str(c.at(5, 5)) << ": drawn past the edge";
    EXPECT_TRUE(near(c.at(195, 195), 255, 255, 255)) << str(c.at(195, 195)) << ": drawn past the edge";

    QByteArray out;
    {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(200, 200), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        auto ctx = GraphicsContext::forPdfWriter(&writer);
        ASSERT_NE(ctx, nullptr);
        GraphicsContext::Scope scope(ctx.get());
        ctx->clipToPath(ring, false);
        ASSERT_TRUE(rep->drawInRect(Rect(0, 0, 200, 200)));
    }
    // The same ring read from the written PDF, with y down now: row 50 here corresponds to y = 150
    // on the canvas.
    const QImage shown = firstPageOf(out);
    ASSERT_EQ(shown.size(), QSize(200, 200));
    EXPECT_TRUE(near(shown.pixelColor(100, 50), 0, 255, 0)) << str(shown.pixelColor(100, 50));
    EXPECT_TRUE(near(shown.pixelColor(100, 100), 255, 255, 255)) << str(shown.pixelColor(100, 100));
    EXPECT_TRUE(near(shown.pixelColor(5, 5), 255, 255, 255)) << str(shown.pixelColor(5, 5));
    EXPECT_TRUE(near(shown.pixelColor(195, 195), 255, 255, 255)) << str(shown.pixelColor(195, 195));
}

TEST(ImageRepTest, PdfBitmapRepresentationAtOnePixelPerPoint)
{
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makePdf({{200, 100}}));
    const QImage px = rep->bitmapRepresentation();
    ASSERT_EQ(px.size(), QSize(200, 100));
    EXPECT_TRUE(near(px.pixelColor(10, 10), 255, 0, 0)) << "QImage rows run down from the page's top";
    // The page background is left unpainted. Alpha is tested directly because near() would not
    // notice whether it is 0 or 255.
    EXPECT_EQ(px.pixelColor(100, 50).alpha(), 0);
}

TEST(ImageRepTest, CopiesOfOnePdfDrawFromSeveralThreads)
{
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makePdf({{200, 100}}));
    ASSERT_NE(rep, nullptr);
    // Sized before the threads start, so the vector does not reallocate and each worker writes to
    // an element of its own; that is why no lock is needed.
    std::vector<QImage> results(4);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < results.size(); ++i) {
        // The copy is made here, on the starting thread, as the capture is evaluated. `i` is
        // captured by value because the loop goes on changing it; `results` is used by reference
        // and has to outlive the workers, which the joins below ensure.
        workers.emplace_back([&, i, copy = rep->copy()] {
            // Each thread draws into its own image, half as vectors, half
            // from the shared raster cache.
            QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
            // Scope, context and painter end with each round, so the next fill() starts on an
            // image that nobody is painting on. Repeating the draw gives the threads more chances
            // to meet in the shared data.
            for (int round = 0; round < 5; ++round) {
                image.fill(Qt::white);
                QPainter painter(&image);
                // Even workers draw the screen way and odd ones as vectors, so both ways run side
                // by side on copies of one document.
                auto ctx = GraphicsContext::forPainter(&painter, QTransform(1, 0, 0, -1, 0, 100), i % 2 == 0);
                GraphicsContext::Scope scope(ctx.get());
                copy->drawInRect(Rect(0, 0, 200, 100));
            }
            results[i] = image;
        });
    }
    // Results may be read only after the joins, which also make the workers' writes visible to
    // this thread.
    for (std::thread& t : workers)
        t.join();
    for (const QImage& image : results) {
        EXPECT_TRUE(near(image.pixelColor(25, 25), 255, 0, 0)) << str(image.pixelColor(25, 25));
        EXPECT_TRUE(near(image.pixelColor(175, 75), 0, 0, 255)) << str(image.pixelColor(175, 75));
        EXPECT_TRUE(near(image.pixelColor(100, 50), 255, 255, 255));
    }
}

// ---- EPS

TEST(ImageRepTest, EpsBoundingBox)
{
    // `box` is an origin and a size, while the file gives two corners: "10 20 110 70" becomes
    // origin (10, 20) and size 110 - 10 = 100 by 70 - 20 = 50. With "(atend)" the numbers come
    // from the comment in the trailer.
    struct Case {
        const char* name;
        QByteArray bytes;
        Rect box;
    };
    const std::vector<Case> cases = {
        {"plain", makeEps("10 20 110 70"), {10, 20, 100, 50}},
        {"fractions", makeEps("0 0 72.5 36.25"), {0, 0, 72.5f, 36.25f}},
        {"at end", makeEps("(atend)", "%%Trailer\n%%BoundingBox: 0 0 30 40\n"), {0, 0, 30, 40}},
        {"dos binary header", makeDosEps(makeEps("5 5 55 25")), {5, 5, 50, 20}},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(c.bytes);
        ASSERT_NE(rep, nullptr) << c.name;
        EXPECT_EQ(rep->bounds(), c.box) << c.name;
        EXPECT_EQ(rep->size(), c.box.size) << c.name;
        EXPECT_EQ(rep->pixelsWide(), 0) << c.name;
        EXPECT_EQ(rep->EPSRepresentation(), c.bytes) << c.name << ": the whole file, header included";
    }
}

// Placeholder: light grey with a darker cross from corner to corner.
void expectPlaceholder(const Canvas& c, const char* what)
{
    // The sample points assume that the caller drew into (0, 0, 80, 80) on a canvas of at least 91
    // x 91. There (20, 20) lies on a diagonal, (50, 20) on neither, since the falling one passes y
    // = 30 at x = 50, and (90, 90) lies outside.
    EXPECT_TRUE(near(c.at(50, 20), 217, 217, 217)) << what << " " << str(c.at(50, 20));
    const QColor onCross = c.at(20, 20);
    EXPECT_LT(onCross.red(), 200) << what << ": the cross is darker " << str(onCross);
    // The other channels are compared with the colour's own red, so this asks for a grey without
    // fixing its shade.
    EXPECT_TRUE(near(onCross, onCross.red(), onCross.red(), onCross.red(), 2)) << what << ": and grey";
    EXPECT_TRUE(near(c.at(90, 90), 255, 255, 255)) << what << ": nothing outside";
}

TEST(ImageRepTest, EpsWithoutGhostscriptAndPictDrawPlaceholders)
{
    qmtest::TempTree tree;
    // PATH names just this one folder, where the test puts no gs, so a Ghostscript installed on
    // the machine is not picked up and cannot change the result.
    PathGuard path(tree.path(QStringLiteral("no-tools")));
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, QByteArray>>{
             {"eps", makeEps("0 0 100 50")}, {"pict", makePict(100, 50, true)}}) {
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(bytes);
        ASSERT_NE(rep, nullptr) << what;
        Canvas c(100, 100);
        ASSERT_TRUE(rep->drawInRect(Rect(0, 0, 80, 80))) << what;
        expectPlaceholder(c, what);
    }
}

// Replaces gs by a shell script that logs how it was called. installGs() writes the script into
// `bin`, but a test still has to put `bin` on PATH itself with a PathGuard; calls() then reads the
// log back.
class GhostscriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        bin = tree.path(QStringLiteral("bin"));
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on
        // the folder and the picture being there.
        ASSERT_TRUE(QDir().mkpath(bin));
        green = tree.path(QStringLiteral("green.png"));
        // makeEps() paints blue, so a green result proves that the pixels came from the file this
        // script delivers.
        ASSERT_TRUE(qmtest::writeFile(green, qmtest::encodeImage(solid(10, 10, Qt::green), "png")));
        log = tree.path(QStringLiteral("gs.log"));
    }

    // A stand-in gs: records its arguments and its input, then runs `body`.
    void installGs(const QString& body)
    {
        // arg(log) binds to the quoted text before `body` is added, so a %1 in `body` is not
        // filled in here and callers substitute their own. The script takes the last argument as
        // the input file and finds `out` in -sOutputFile=. Programs are called by full path,
        // because PATH holds nothing but `bin` during the tests.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "for a in \"$@\"; do echo \"$a\" >> '%1'; last=\"$a\"; done\n"
                                              "/bin/cp \"$last\" '%1.input'\n"
                                              "out=''\n"
                                              "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n")
                                   .arg(log)
                               + body;
        const QString gs = bin + QStringLiteral("/gs");
        ASSERT_TRUE(qmtest::writeFile(gs, script.toUtf8()));
        // The file must be executable by its owner, or it could not be started and the placeholder
        // would be drawn for the wrong reason.
        QFile::setPermissions(gs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QStringList calls() const
    {
        // The log has one line per argument, not per run. To count runs, a caller counts an
        // argument that is passed once each time, such as -dSAFER.
        return QString::fromUtf8(qmtest::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    qmtest::TempTree tree;
    QString bin, green, log;
};

TEST_F(GhostscriptTest, RendersEpsThroughGhostscriptSafely)
{
    installGs(QStringLiteral("/bin/cp '%1' \"$out\"\n").arg(green));
    PathGuard path(bin);
    const QByteArray postscript = makeEps("0 0 100 50");
    // The DOS header is there on purpose: the copy of the input checked below must equal the bare
    // PostScript, so the header has to be cut off before gs reads it.
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makeDosEps(postscript));
    ASSERT_NE(rep, nullptr);
    Canvas c(100, 100);
    ASSERT_TRUE(rep->drawInRect(Rect(0, 0, 80, 80)));
    // Both points lie where the placeholder would show something else: plain grey at (50, 20), and
    // the middle of its cross at (40, 40).
    EXPECT_TRUE(near(c.at(50, 20), 0, 255, 0)) << str(c.at(50, 20));
    EXPECT_TRUE(near(c.at(40, 40), 0, 255, 0)) << "no placeholder cross";

    const QStringList args = calls();
    // -dBATCH and -dNOPAUSE keep gs from stopping at a prompt that nobody would answer, -dEPSCrop
    // fits the page to the bounding box, and pngalpha leaves unpainted areas transparent.
    for (const char* needed : {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pngalpha", "-dEPSCrop"})
        EXPECT_TRUE(args.contains(QLatin1String(needed))) << needed;
    EXPECT_EQ(qmtest::readFile(log + QStringLiteral(".input")), postscript)
        << "gs reads the PostScript section only";

    // The same size again comes from the cache.
    const int before = int(calls().size());
    ASSERT_TRUE(rep->drawInRect(Rect(0, 0, 80, 80)));
    // Another run would add its arguments to the log, so an unchanged number of lines means that
    // gs was not started again.
    EXPECT_EQ(int(calls().size()), before);
}

TEST_F(GhostscriptTest, FailingOrHangingGhostscriptGivesThePlaceholder)
{
    // `body` runs after the script has logged its arguments, so failing runs are counted too. In
    // the hanging case exec puts sleep in the shell's place, so that stopping the started process
    // stops the sleep as well.
    struct Case {
        const char* name;
        QString body;
    };
    const std::vector<Case> cases = {
        {"exit status 1", QStringLiteral("exit 1\n")},
        {"no output", QStringLiteral("exit 0\n")},
        {"output not a png", QStringLiteral("echo garbage > \"$out\"\n")},
        {"hangs", QStringLiteral("exec /bin/sleep 30\n")},
    };
    // The limit is a static setting shared by the whole program, so the old value is kept for the
    // end of the test. Half a second is far below the 30 seconds of the hanging case and keeps the
    // test short.
    const int timeout = ImageRep::ghostscriptTimeoutMs();
    ImageRep::setGhostscriptTimeoutMs(500);
    PathGuard path(bin);
    for (const Case& c : cases) {
        // The log is appended to, so it has to go before each case; otherwise `runs` would include
        // the earlier ones.
        QFile::remove(log);
        installGs(c.body);
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makeEps("0 0 100 50"));
        ASSERT_NE(rep, nullptr);
        Canvas canvas(100, 100);
        ASSERT_TRUE(rep->drawInRect(Rect(0, 0, 80, 80))) << c.name;
        expectPlaceholder(canvas, c.name);
        const int runs = int(calls().count(QStringLiteral("-dSAFER")));
        // A different size from the first draw, so a picture cached by size could not answer it.
        // The unchanged count therefore shows that the failure itself is remembered for this
        // representation.
        ASSERT_TRUE(rep->drawInRect(Rect(0, 0, 60, 60))) << c.name;
        EXPECT_EQ(calls().count(QStringLiteral("-dSAFER")), runs) << c.name << ": not run again after a failure";
    }
    ImageRep::setGhostscriptTimeoutMs(timeout);
}

// ---- encoding with a resolution

struct ResolutionCase {
    // The expected ppi is pixels * 72 / points on each axis: 200 pixels over 144 points give 100,
    // and 100 pixels over 36 points give 200. That uneven case catches swapped axes, which the
    // square ones would let pass.
    ImageRep::FileType type;
    int pixelsWide, pixelsHigh;
    float pointsWide, pointsHigh;
    double ppiX, ppiY;
};

class ImageRepResolutionTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ImageRepResolutionTest, EncodedFilesRecordTheirResolution)
{
    const ResolutionCase c = GetParam();
    QImage pixels(c.pixelsWide, c.pixelsHigh, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::white);
    const auto bytes = ImageRep::encodeBitmap(pixels, kit::Size(c.pointsWide, c.pointsHigh), c.type, {});
    ASSERT_TRUE(bytes);
    const auto rep = ImageRep::imageRepWithData(*bytes);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->pixelsWide(), c.pixelsWide);
    // The resolution is worked back from the point size after a full round trip. The tolerance
    // covers formats that store whole dots per metre: 96 ppi is 3779.5 per metre, stored as 3780,
    // which reads back as 96.01.
    EXPECT_NEAR(rep->pixelsWide() * 72.0 / rep->size().width, c.ppiX, 0.5);
    EXPECT_NEAR(rep->pixelsHigh() * 72.0 / rep->size().height, c.ppiY, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ImageRepResolutionTest,
    ::testing::Values(ResolutionCase{ImageRep::FileType::TIFF, 300, 150, 72, 36, 300, 300},
                      ResolutionCase{ImageRep::FileType::JPEG, 300, 150, 72, 36, 300, 300},
                      ResolutionCase{ImageRep::FileType::BMP, 300, 150, 72, 36, 300, 300},
                      ResolutionCase{ImageRep::FileType::PNG, 150, 150, 72, 72, 150, 150},
                      ResolutionCase{ImageRep::FileType::TIFF, 200, 100, 144, 36, 100, 200},
                      ResolutionCase{ImageRep::FileType::BMP, 96, 96, 72, 72, 96, 96}));

TEST(ImageRepTest, EncodingRefusesSizesThatAreNoSizes)
{
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::black);
    EXPECT_FALSE(ImageRep::encodeBitmap(pixels, kit::Size(0, 4), ImageRep::FileType::BMP, {}));
    // NaN compares false with everything, so a check such as width <= 0 would let it through; it
    // has to be refused explicitly.
    EXPECT_FALSE(ImageRep::encodeBitmap(pixels, kit::Size(NAN, 4), ImageRep::FileType::BMP, {}));
    EXPECT_FALSE(ImageRep::encodeBitmap(QImage(), kit::Size(4, 4), ImageRep::FileType::BMP, {}));
    // The static function honours the asked compression just as the method on a representation
    // does; 5 is LZW.
    EXPECT_EQ(tiffCompression(*ImageRep::encodeBitmap(
                  pixels, kit::Size(4, 4), ImageRep::FileType::TIFF,
                  ImageRep::Properties{ImageRep::TIFFCompression::LZW, std::nullopt})),
              5);
}

namespace {

// The PNG's chunks as (offset of the length field, type).
std::vector<std::pair<int, QByteArray>> pngChunks(const QByteArray& png)
{
    std::vector<std::pair<int, QByteArray>> chunks;
    // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data (length, type,
    // checksum), so the condition guarantees that the length and type read below lie inside the
    // file.
    for (int pos = 8; pos + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + pos);
        const int length = int((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]);
        chunks.emplace_back(pos, png.mid(pos + 4, 4));
        // Steps over the data and the 12 fixed bytes: a first chunk with 13 data bytes starts at
        // 8, and the next one at 8 + 12 + 13 = 33.
        pos += 12 + length;
    }
    return chunks;
}

// The CRC-32 that PNG uses, worked out bit by bit. It runs over a chunk's type and data but not
// its length field, so callers start 4 bytes into the chunk and take 4 + length bytes.
quint32 crcOf(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

} // namespace

TEST(ImageRepTest, WholePNGIsDecodedWhenItsPixelsAreFirstNeeded)
{
    QImage image = solid(5, 3, Qt::blue, QImage::Format_ARGB32);
    // One half-transparent pixel in the far corner: the alpha of 128 checked further down can come
    // only from a complete decode.
    image.setPixelColor(4, 2, QColor(255, 0, 0, 128));
    const QByteArray png = qmtest::encodeImage(image, "png");
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(png);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->pixelsWide(), 5);
    EXPECT_EQ(rep->pixelsHigh(), 3);
    EXPECT_EQ(rep->data(), png);
    EXPECT_TRUE(rep->hasAlpha());
    EXPECT_EQ(rep->bitmap().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(rep->bitmap().pixelColor(4, 2).alpha(), 128);
    // Copies share the pixels, decoded once, from any thread.
    const std::shared_ptr<ImageRep> copy = ImageRep::imageRepWithData(png)->copy();
    // Two threads ask for pixels that have not been used yet, so both may arrive at the first
    // decode together. The join has to come before `copy` goes out of scope, since the thread
    // refers to it.
    std::thread other([&] { EXPECT_EQ(copy->bitmap().size(), QSize(5, 3)); });
    EXPECT_EQ(copy->bitmapRepresentation().size(), QSize(5, 3));
    other.join();
}

TEST(ImageRepTest, PNGWhoseChunksAreNotWholeIsDecodedAtOnce)
{
    const QByteArray png = qmtest::encodeImage(solid(6, 4, Qt::green), "png");
    const auto chunks = pngChunks(png);
    // The chunk holding the compressed pixels. Its data starts at first + 8 and its checksum at
    // first + 8 + length, the offsets used for the damage below.
    const auto idat = std::find_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.second == "IDAT"; });
    ASSERT_NE(idat, chunks.end());

    // A flipped byte inside the compressed pixels with the checksum left as
    // it was: refused at once, as before.
    QByteArray flipped = png;
    // Exclusive or with a nonzero value is certain to change the byte, so the old checksum cannot
    // match any longer.
    flipped[idat->first + 9] = char(flipped[idat->first + 9] ^ 0x55);
    EXPECT_EQ(ImageRep::imageRepWithData(flipped), nullptr);

    // The same with a checksum that matches: the chunks look whole, so the
    // picture is accepted with its bytes and decoding waits; when the pixels
    // turn out not to decode, there are none (nothing is drawn) while the
    // bytes stay to be written back.
    QByteArray garbled = png;
    // The last byte of the big-endian length field is enough here, because a 6 x 4 picture in one
    // colour compresses to fewer than 256 bytes. The test with larger pictures reads the four
    // bytes.
    const int length = int(quint8(garbled[idat->first + 3]));
    // A run of 0xFF is not a valid zlib stream, so decoding must fail although the chunk's
    // structure is intact.
    for (int i = 0; i < length; ++i)
        garbled[idat->first + 8 + i] = char(0xFF);
    // Has to be computed after the data is replaced. The checksum is stored high byte first, hence
    // the shifts 24, 16, 8, 0.
    const quint32 crc = crcOf(garbled.mid(idat->first + 4, 4 + length));
    for (int i = 0; i < 4; ++i)
        garbled[idat->first + 8 + length + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(garbled);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->pixelsWide(), 6);
    // The width is still known from the header while the pixels are missing, so code that draws
    // must test the bitmap for null and not rely on pixelsWide().
    EXPECT_TRUE(rep->bitmap().isNull());
    EXPECT_EQ(rep->data(), garbled);
    EXPECT_FALSE(rep->TIFFRepresentation().has_value());
}

TEST(ImageRepTest, LargePNGChunksAreCheckedEveryByte)
{
    // Long chunks, whose checksum is taken eight bytes at a time, with a
    // tail of each length: their compressed pixels replaced by noise under
    // a checksum that matches (the chunks look whole: accepted, decoding
    // waits and finds nothing to draw), then with one bit flipped at each
    // place of an eight-byte step (not whole: decoded at once, refused).
    for (const int side : {97, 98, 99, 100, 101, 102, 103, 104}) {
        // Noise hardly compresses, so the chunk stays long. Seeding with `side` makes the picture
        // the same in each run, and eight neighbouring sides vary the length of the chunk.
        QImage image(side, side, QImage::Format_RGB32);
        quint32 state = quint32(side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The upper
                // bits are used because the lowest ones of such a generator repeat after very few
                // steps.
                state = state * 1664525u + 1013904223u;
                image.setPixel(x, y, state >> 8);
            }
        const QByteArray png = qmtest::encodeImage(image, "png");
        const auto chunks = pngChunks(png);
        const auto idat = std::find_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.second == "IDAT"; });
        ASSERT_NE(idat, chunks.end()) << side;
        ASSERT_NE(ImageRep::imageRepWithData(png), nullptr) << side;
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + idat->first);
        const int length = int((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]);
        // Confirms that the chunk is long enough for the stepwise checksum to matter and for the
        // positions flipped below to exist.
        ASSERT_GT(length, 1000) << side;
        QByteArray garbled = png;
        for (int i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            garbled[idat->first + 8 + i] = char(state >> 24);
        }
        const quint32 crc = crcOf(garbled.mid(idat->first + 4, 4 + length));
        for (int i = 0; i < 4; ++i)
            garbled[idat->first + 8 + length + i] = char((crc >> (24 - 8 * i)) & 0xFF);
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(garbled);
        ASSERT_NE(rep, nullptr) << side;
        EXPECT_EQ(rep->pixelsWide(), side);
        EXPECT_TRUE(rep->bitmap().isNull()) << side;
        // Places 0 to 7 cover each byte of one eight-byte step, the middle ones fall inside a long
        // run, and the last two are where leftover bytes after the final full step would be.
        for (const int at : {0, 1, 2, 3, 4, 5, 6, 7, length / 2, length / 2 + 3, length - 2, length - 1}) {
            QByteArray flipped = garbled;
            // CRC-32 detects every single-bit change, so the stored checksum is wrong now. The
            // file is then decoded at once, and the noise in it makes that fail, hence null
            // instead of a representation whose bitmap is missing.
            flipped[idat->first + 8 + at] = char(flipped[idat->first + 8 + at] ^ 0x10);
            EXPECT_EQ(ImageRep::imageRepWithData(flipped), nullptr) << side << " at " << at;
        }
    }
}

namespace {

// A JPEG of a picture whose halves differ (left red, right blue), so a
// turned decode would show; optionally progressive, grey, or carrying an
// Exif orientation (6: turned a quarter) right after its start marker.
QByteArray halvesJpeg(bool progressive, bool grey, int exifOrientation, double dpi)
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 20; ++y)
        for (int x = 15; x < 30; ++x)
            image.setPixelColor(x, y, Qt::blue);
    if (grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    // Dots per inch are turned into whole dots per metre: 144 / 0.0254 is 5669.3, stored as 5669.
    // This has to follow the grey conversion, so that it applies to the image that is written.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    // EXPECT and not ASSERT, because GoogleTest's fatal checks return without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(writer.write(image));
    if (exifOrientation) {
        // "Exif\0\0", a big-endian TIFF header, one IFD entry: Orientation.
        QByteArray exif("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 32);
        // Byte 25 is the low half of the 2-byte orientation: 6 bytes of "Exif", 8 of TIFF header,
        // 2 for the count and 8 for tag, type and item count put the value at 24, high byte first.
        // The explicit length of 32 is needed since the literal contains zero bytes.
        exif[25] = char(exifOrientation);
        QByteArray segment("\xff\xe1", 2);
        // The length is 32 + 2 = 34, counting itself but not the marker, and is written high byte
        // first.
        segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff)).append(exif);
        bytes.insert(2, segment);
    }
    return bytes;
}

// Decodes with Qt's reader directly, as the reference for what ImageRep delivers. The automatic
// transform is off, so an orientation of 6 leaves the picture 30 x 20 instead of turning it to 20
// x 30.
QImage readerDecode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

TEST(ImageRepTest, WholeJPEGKeepsItsSizeOrientationAndBytesWhenDecodedLater)
{
    struct Case {
        const char* name;
        bool progressive;
        bool grey;
        int orientation;
    };
    const Case cases[] = {
        {"baseline", false, false, 0},
        {"progressive", true, false, 0},
        {"grey", false, true, 0},
        {"with an Exif orientation", false, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = halvesJpeg(c.progressive, c.grey, c.orientation, 144);
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(jpeg);
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->pixelsWide(), 30);
        EXPECT_EQ(rep->pixelsHigh(), 20);
        // 30 * 72 / 144 = 15 and 20 * 72 / 144 = 10. A JPEG stores whole dots per inch, so 144
        // comes back exactly and the comparison needs no wide tolerance.
        EXPECT_FLOAT_EQ(rep->size().width, 15.0f);
        EXPECT_FLOAT_EQ(rep->size().height, 10.0f);
        EXPECT_FALSE(rep->hasAlpha());
        EXPECT_EQ(rep->data(), jpeg);
        // The pixels, when they come, are the decoder's own, as stored: the
        // red half stays on the left.
        const QImage expected = readerDecode(jpeg);
        ASSERT_EQ(rep->bitmap().size(), QSize(30, 20));
        // The grey picture decodes to an 8-bit format, so both sides are converted before they are
        // compared.
        EXPECT_EQ(rep->bitmap().convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
        // One measure for colour and grey: pure red scores 255 + 87 = 342 and pure blue 0 + 39. In
        // the grey picture both terms are the grey level, which is still lighter for red, so the
        // left side wins as long as the picture is not mirrored.
        EXPECT_GT(qRed(rep->bitmap().pixel(2, 10)) + qGray(rep->bitmap().pixel(2, 10)),
                  qRed(rep->bitmap().pixel(27, 10)) + qGray(rep->bitmap().pixel(27, 10)));
        EXPECT_EQ(rep->data(), jpeg) << "decoding leaves the bytes as read";
    }
}

TEST(ImageRepTest, JPEGThatIsNotWholeIsDecodedAtOnceAndRefusedWhenBroken)
{
    const QByteArray jpeg = halvesJpeg(false, false, 0, 72);
    const int scan = jpeg.indexOf(QByteArray("\xff\xda", 2));
    ASSERT_GT(scan, 0);
    // ff c0 marks a baseline frame; a progressive file uses another marker, so this search depends
    // on the first argument of halvesJpeg() being false.
    const int frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    QByteArray noScan = jpeg.left(scan);
    QByteArray badFrame = jpeg;
    // The component count follows the marker (2), the length (2), the precision (1), the height
    // (2) and the width (2), so it is at offset 9.
    badFrame[frame + 9] = char(2); // two components: no decoder takes that
    QByteArray badSegment = jpeg;
    // The high byte of the length becomes 0x7f, which announces at least 32512 bytes, far more
    // than this small file has.
    badSegment[frame + 2] = char(0x7f); // the frame header runs past the file
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case refused[] = {
        {"cut before the scan", noScan},
        {"a frame of two components", badFrame},
        {"a segment longer than the file", badSegment},
    };
    for (const Case& c : refused)
        EXPECT_EQ(ImageRep::imageRepWithData(c.bytes), nullptr) << c.name;

    // Cut short inside the scan: not whole, so decoded at once, as before;
    // what the decoder makes of it has the frame's size.
    const std::shared_ptr<ImageRep> cut = ImageRep::imageRepWithData(jpeg.left(jpeg.size() - 40));
    // Both outcomes are allowed, since a decoder may refuse a cut scan or fill in what is missing.
    // If there is a picture, it must have the full size of the frame and keep the shortened bytes
    // as they were given.
    if (cut) {
        EXPECT_EQ(cut->bitmap().size(), QSize(30, 20));
        EXPECT_EQ(cut->data(), jpeg.left(jpeg.size() - 40));
    }
}
