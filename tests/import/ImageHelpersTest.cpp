// The picture helper programs run for real against fixture libraries: a
// pictures folder with cached thumbnails, and a trimmed Shotwell database.
#include "import/WFImportImageController.h"
#include "kit/foundation/ScriptHost.h"
#include "kit/graphics/ImageRep.h"
#include "kit/graphics/ImageThumbnail.h"
#include "kit/ui/Pasteboard.h"
#include "model/services/QBPictureDestinationInterface.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>
#include <gtest/gtest.h>
#include <sqlite3.h>

using kit::ScriptHost;

namespace {

// The helper's name is joined to the folder by the compiler, so QUILLMARK_IMAGE_HELPER_DIR has to
// expand to a string literal; a path known only at run time would not build here.
const QString kPicturesHelper = QStringLiteral(QUILLMARK_IMAGE_HELPER_DIR "/quillmark-images-pictures");
const QString kShotwellHelper = QStringLiteral(QUILLMARK_IMAGE_HELPER_DIR "/quillmark-images-shotwell");

// One flat colour is enough, since the tests tell pictures apart by path or by pixel width.
QByteArray jpeg(int w, int h, QColor colour = Qt::darkGreen)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return qmtest::encodeImage(image, "jpeg");
}

// No reply and an empty list both come out as an empty QStringList. A test that must tell them
// apart checks the optional itself before calling this.
QStringList strings(const std::optional<QJsonValue>& v)
{
    return v ? ScriptHost::stringArray(ScriptHost::listOf(*v)) : QStringList();
}

// Each entry of the reply is an array of title and source; the source is the text that the later
// calls pass back to name the album. A failed call gives an empty list, as a reply without albums
// does.
QList<QStringList> albumsOf(const QString& helper)
{
    QList<QStringList> list;
    const std::optional<QJsonValue> v = ScriptHost::call(helper, QStringLiteral("albums"));
    if (v) {
        for (const QJsonValue& entry : ScriptHost::listOf(*v))
            list.append(ScriptHost::stringArray(entry.toArray()));
    }
    return list;
}

quint32 crc32(const QByteArray& bytes)
{
    // CRC-32 as PNG chunks use it, least significant bit first: start from all ones, fold in a
    // byte, shift eight times, and complement at the end. The mask 0u - (crc & 1u) is all ones
    // when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
    // Empty input gives ~0xffffffff, which is 0.
    quint32 crc = 0xffffffffu;
    for (char ch : bytes) {
        // Where char is signed, a byte from 0x80 up would be widened with ones in its upper 24
        // bits and spoil the sum, hence the cast.
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray be32(quint32 v)
{
    // PNG stores numbers with the highest byte first whatever the machine's order: 258 becomes 00
    // 00 01 02. The length 4 is passed on below because zero bytes would otherwise end the array
    // early.
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A PNG with "tEXt" chunks of these keys after its header, written by hand:
// Qt's writer turns "Thumb::MTime" into another key.
QByteArray pngWithText(const QImage& image, const QList<std::pair<QByteArray, QByteArray>>& texts)
{
    const QByteArray png = qmtest::encodeImage(image, "png");
    QByteArray chunks;
    for (const auto& [key, value] : texts) {
        // The checksum covers the chunk's type and data, but the length counts the data alone, so
        // four bytes come off. "Thumb::MTime" with a ten-digit time makes a body of 4 + 12 + 1 +
        // 10 = 27 bytes and a length of 23. The separator is built as a one-byte array because a
        // "\0" literal would append nothing.
        const QByteArray body = "tEXt" + key + QByteArray(1, '\0') + value;
        chunks += be32(quint32(body.size() - 4)) + body + be32(crc32(body));
    }
    // IHDR takes 4 bytes of length, 4 of type, 13 of data and 4 of checksum, 25 in all. PNG
    // requires it to be the first chunk, so the text goes in at offset 33 and not before.
    const qsizetype afterHeader = 8 + 25; // signature, IHDR
    return png.left(afterHeader) + chunks + png.mid(afterHeader);
}

// ---- pictures folder

class PicturesHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        pictures = tree.path(QStringLiteral("home/Bilder"));
        // The folder has a name other than the usual one, so the tests hold only if the helper
        // reads user-dirs.dirs and expands $HOME.
        ASSERT_TRUE(qmtest::writeFile(tree.path(QStringLiteral("config/user-dirs.dirs")),
                                      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
        // The tree covers the listing's limits: two pictures beside a text file, a hidden folder,
        // a folder two levels down that holds a picture, and folders three and four levels down
        // that must not become albums.
        ASSERT_TRUE(qmtest::writeFile(pictures + QStringLiteral("/b.jpg"), jpeg(40, 30)));
        ASSERT_TRUE(qmtest::writeFile(pictures + QStringLiteral("/A.png"), qmtest::encodeImage(QImage(8, 8, QImage::Format_RGB32), "png")));
        ASSERT_TRUE(qmtest::writeFile(pictures + QStringLiteral("/notes.txt"), "not a picture"));
        ASSERT_TRUE(qmtest::writeFile(pictures + QStringLiteral("/zoo/x.jpg"), jpeg(10, 10)));
        ASSERT_TRUE(qmtest::writeFile(pictures + QStringLiteral("/Holidays/2024/y.jpg"), jpeg(10, 10)));
        ASSERT_TRUE(qmtest::writeFile(pictures + QStringLiteral("/Holidays/2024/deep/too-deep/z.jpg"), jpeg(10, 10)));
        ASSERT_TRUE(qmtest::writeFile(pictures + QStringLiteral("/.hidden/h.jpg"), jpeg(10, 10)));
    }

    // A cached thumbnail of a file, recording the given modification time.
    QString cacheThumbnail(const QString& file, const char* size, qint64 mtime)
    {
        // The desktop thumbnail cache names a file by the MD5 of its URI in hexadecimal. The
        // encoded form has to be hashed, since a percent-escaped character changes the digest, and
        // the same bytes are recorded under Thumb::URI.
        const QByteArray uri = QUrl::fromLocalFile(file).toEncoded();
        const QString path = tree.path(QStringLiteral("cache/thumbnails/%1/%2.png")
                                           .arg(QLatin1String(size),
                                                QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex())));
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a function that returns a QString.
        EXPECT_TRUE(qmtest::writeFile(path, pngWithText(image, {{"Thumb::URI", uri},
                                                                {"Thumb::MTime", QByteArray::number(mtime)}})));
        return path;
    }

    qmtest::TempTree tree;
    QString pictures;
};

TEST_F(PicturesHelper, DescribesItselfAsAFolderSource)
{
    const std::optional<QJsonValue> v = ScriptHost::call(kPicturesHelper, QStringLiteral("describe"));
    // A call without a reply gives an empty optional, so that is tested before the value is looked
    // into.
    ASSERT_TRUE(v && v->isObject());
    EXPECT_EQ(v->toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Pictures Folder"));
    EXPECT_EQ(v->toObject().value(QStringLiteral("role")).toString(), QStringLiteral("folder"));
}

TEST_F(PicturesHelper, AlbumsAreTheFolderAndItsSubfoldersTwoDownSortedWithoutCase)
{
    const QList<QStringList> albums = albumsOf(kPicturesHelper);
    // The first row repeats an album of the list that follows. Sources are relative to the
    // pictures folder, with "." for the folder itself. "Holidays" is listed although it holds no
    // picture directly, while "Holidays/2024/deep" lies one level too far down.
    const QList<QStringList> expected{{"Bilder", "."},      {"Bilder", "."},
                                      {"Holidays", "Holidays"}, {"Holidays/2024", "Holidays/2024"},
                                      {"zoo", "zoo"}};
    EXPECT_EQ(albums, expected);
}

TEST_F(PicturesHelper, ThumbnailsComeFromTheCacheOnlyWhenCurrent)
{
    const QString b = pictures + QStringLiteral("/b.jpg");
    const QString a = pictures + QStringLiteral("/A.png");
    const qint64 mtime = QFileInfo(b).lastModified().toSecsSinceEpoch();
    const QString current = cacheThumbnail(b, "large", mtime);
    // A.png is written after b.jpg in SetUp, so its own time cannot be 100 seconds before b.jpg's,
    // and the recorded time never matches.
    cacheThumbnail(a, "normal", mtime - 100); // stale
    const QStringList thumbs = strings(
        ScriptHost::call(kPicturesHelper, QStringLiteral("thumbnails"), {QStringLiteral("Bilder"), QStringLiteral(".")}));
    // The stale thumbnail is passed over and the picture's own path takes its place, so the list
    // still has one entry for each picture, in the order that "image" numbers them.
    EXPECT_EQ(thumbs, (QStringList{a, current}));
    EXPECT_EQ(ScriptHost::call(kPicturesHelper, QStringLiteral("countitems"), {QStringLiteral("Bilder"), QStringLiteral(".")})
                  ->toInteger(),
              2);
    // Items are numbered from 1 and sent as text: "2" is b.jpg, after A.png. The answer holds an
    // empty first field, then path, title and comment. Qt treats a null and an empty string as
    // equal, so QString() matches an empty field.
    const QStringList image = strings(ScriptHost::call(
        kPicturesHelper, QStringLiteral("image"), {QStringLiteral("Bilder"), QStringLiteral("."), QStringLiteral("2")}));
    EXPECT_EQ(image, (QStringList{QString(), b, QStringLiteral("b.jpg"), QString()}));
}

// One listing answers what "thumbnails" and "image" answer one by one: the
// sheet lists an album once and answers clicks from it.
TEST_F(PicturesHelper, OneListingHoldsEveryPicturesPathThumbnailAndTitle)
{
    const QString b = pictures + QStringLiteral("/b.jpg");
    const QString a = pictures + QStringLiteral("/A.png");
    const QString current = cacheThumbnail(b, "large", QFileInfo(b).lastModified().toSecsSinceEpoch());
    const std::optional<QJsonValue> reply =
        ScriptHost::call(kPicturesHelper, QStringLiteral("pictures"), {QStringLiteral("Bilder"), QStringLiteral(".")});
    ASSERT_TRUE(reply);
    QList<QStringList> rows;
    // Each row is an array of its own; strings() takes it because a QJsonValue converts to the
    // optional it expects.
    for (const QJsonValue& row : ScriptHost::listOf(*reply))
        rows.append(strings(row));
    // The fields are path, thumbnail, title and comment. A.png has no cached thumbnail in this
    // test, so its path appears twice.
    const QList<QStringList> expected{{a, a, QStringLiteral("A.png"), QString()},
                                      {b, current, QStringLiteral("b.jpg"), QString()}};
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(ScriptHost::listOf(*ScriptHost::call(kPicturesHelper, QStringLiteral("pictures"),
                                                     {QStringLiteral("x"), QStringLiteral("..")}))
                    .isEmpty());
}

// "@" in a source stands for the home folder, whose absolute path is known only once the fixture
// has made its tree.
struct OutsideCase {
    const char* source;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class PicturesOutside : public PicturesHelper, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(PicturesOutside, NamesOutsideThePicturesFolderGiveNothing)
{
    // This puts a picture into the home folder. Without it the names that lead there would give
    // empty lists even if the helper followed them, and the test would prove nothing.
    ASSERT_TRUE(qmtest::writeFile(tree.path(QStringLiteral("home/secret.jpg")), jpeg(5, 5)));
    const QString source = QString::fromUtf8(GetParam().source).replace(QStringLiteral("@"), tree.home());
    EXPECT_TRUE(strings(ScriptHost::call(kPicturesHelper, QStringLiteral("thumbnails"), {QStringLiteral("x"), source}))
                    .isEmpty())
        << GetParam().source;
    EXPECT_TRUE(strings(ScriptHost::call(kPicturesHelper, QStringLiteral("image"),
                                         {QStringLiteral("x"), source, QStringLiteral("1")}))
                    .isEmpty());
}

// The cases reach out in different ways: a parent step, an absolute path, and a path that starts
// in a real album and then climbs out of it. A folder that does not exist gets the same empty
// answer.
INSTANTIATE_TEST_SUITE_P(Pictures, PicturesOutside,
                         ::testing::Values(OutsideCase{".."}, OutsideCase{"@"}, OutsideCase{"zoo/../.."},
                                           OutsideCase{""}, OutsideCase{"missing"}));

TEST_F(PicturesHelper, MissingFolderGivesNoAlbums)
{
    // user-dirs.dirs still names the folder, so this is the case of a configured folder that is
    // gone. The helper still has to answer "checkversion", with false, and must not fail.
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    EXPECT_FALSE(ScriptHost::call(kPicturesHelper, QStringLiteral("checkversion"))->toBool());
    EXPECT_TRUE(albumsOf(kPicturesHelper).isEmpty());
}

// ---- Shotwell

void exec(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    // ASSERT_EQ returns from exec() alone, so after a failed statement the caller goes on with its
    // next one. SQLite sets the message only on failure, which is also the only time it is
    // printed.
    ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << sql.constData() << error;
}

class ShotwellHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        const QString photos = tree.path(QStringLiteral("home/Photos"));
        for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg", "hidden.jpg", "trash.jpg", "offline.jpg", "p7.jpg"})
            ASSERT_TRUE(qmtest::writeFile(photos + QLatin1Char('/') + QLatin1String(name), jpeg(30, 20)));
        const QString dbPath = tree.path(QStringLiteral("data/shotwell/data/photo.db"));
        // sqlite3_open creates the database file but not the folders above it.
        QDir().mkpath(QFileInfo(dbPath).path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
        exec(db, "CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, width INTEGER, "
                 "height INTEGER, exposure_time INTEGER, event_id INTEGER, flags INTEGER DEFAULT 0, title TEXT, "
                 "comment TEXT)");
        exec(db, "CREATE TABLE EventTable (id INTEGER PRIMARY KEY, name TEXT, primary_photo_id INTEGER, "
                 "time_created INTEGER, primary_source_id TEXT, comment TEXT)");
        exec(db, "CREATE TABLE TagTable (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, photo_id_list TEXT, "
                 "time_created INTEGER)");
        exec(db, "CREATE TABLE VideoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, event_id INTEGER, "
                 "flags INTEGER DEFAULT 0)");
        const QByteArray dir = photos.toUtf8();
        // Event 2 has no name, so a title has to be found for it elsewhere; the album test expects
        // a date.
        exec(db, "INSERT INTO EventTable VALUES (1, 'Summer', 0, 100, NULL, NULL), (2, NULL, 0, 200, NULL, NULL)");
        // Event 1 is older (exposures in 2020); event 2 unnamed, in 2023.
        exec(db, "INSERT INTO PhotoTable VALUES "
                 "(1, '" + dir + "/p1.jpg', 30, 20, 1590000000, 1, 0, 'First', 'a comment'),"
                 "(2, '" + dir + "/p2.jpg', 30, 20, 1590000100, 1, 2, NULL, NULL),"
                 "(3, '" + dir + "/p3.jpg', 30, 20, 1690000000, 2, 0, NULL, NULL),"
                 "(4, '" + dir + "/hidden.jpg', 30, 20, 1590000200, 1, 1, NULL, NULL),"
                 "(5, '" + dir + "/trash.jpg', 30, 20, 1590000300, 1, 4, NULL, NULL),"
                 "(6, '" + dir + "/offline.jpg', 30, 20, 1590000400, 1, 8, NULL, NULL),"
                 "(26, '" + dir + "/p7.jpg', 30, 20, 1690000100, 2, 0, NULL, NULL)");
        // The video belongs to event 1, yet the tests expect two items there: only rows of
        // PhotoTable count.
        exec(db, "INSERT INTO VideoTable VALUES (1, '" + dir + "/clip.mp4', 1, 0)");
        // The tag keeps its photos as one comma-separated text with a trailing comma. Each id is
        // written as 16 hexadecimal digits after "thumb", so 1a is 26, the row of p7.jpg; that id
        // shows whether the digits are read as hexadecimal. The list also names a video and photo
        // 4, which is hidden.
        exec(db, "INSERT INTO TagTable VALUES (1, 'people', "
                 "'thumb000000000000001a,video-0000000000000001,thumb0000000000000004,thumb0000000000000001,', 0),"
                 "(2, 'Animals', '', 0)");
        // The connection is closed before a helper opens the same file from its own process.
        sqlite3_close(db);
        // Shotwell's own thumbnail of photo 1 (and none of the others).
        cachedThumb = tree.path(QStringLiteral("cache/shotwell/thumbs/thumbs128/thumb0000000000000001.jpg"));
        ASSERT_TRUE(qmtest::writeFile(cachedThumb, jpeg(12, 8)));
        photosDir = photos;
    }

    qmtest::TempTree tree;
    QString photosDir;
    QString cachedThumb;
};

TEST_F(ShotwellHelper, EventsNewestFirstUnnamedByDateThenTags)
{
    // The expected title is formatted here and not written out, because it depends on the
    // machine's locale and time zone: 1690000000 is 22 July 2023 at 04:26:40 UTC, but still 21
    // July in New York.
    const QString date =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(1690000000).date(), QLocale::LongFormat);
    const QList<QStringList> albums = albumsOf(kShotwellHelper);
    // Rows without a title are no albums: "Events" and "Tags" stand before their groups and "-"
    // between them. The newest event comes first and is also repeated as the first row. Tags go by
    // name and not by id, so tag 2 precedes tag 1.
    const QList<QStringList> expected{{date, "event:2"}, {"", "Events"},         {date, "event:2"},
                                      {"Summer", "event:1"}, {"", "-"},           {"", "Tags"},
                                      {"Animals", "tag:2"},  {"people", "tag:1"}};
    EXPECT_EQ(albums, expected);
    const std::optional<QJsonValue> d = ScriptHost::call(kShotwellHelper, QStringLiteral("describe"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->toObject().value(QStringLiteral("role")).toString(), QStringLiteral("photo-library"));
}

TEST_F(ShotwellHelper, HiddenTrashedAndOfflinePhotosAreLeftOut)
{
    // Photos 1, 2, 4, 5 and 6 belong to event 1. Flags 1, 4 and 8 take out photos 4, 5 and 6,
    // which leaves photos 1 and 2.
    const QStringList thumbs = strings(
        ScriptHost::call(kShotwellHelper, QStringLiteral("thumbnails"), {QStringLiteral("Summer"), QStringLiteral("event:1")}));
    // The favourite flag (2) does not hide a photo; the cached thumbnail
    // stands in for photo 1.
    EXPECT_EQ(thumbs, (QStringList{cachedThumb, photosDir + QStringLiteral("/p2.jpg")}));
    EXPECT_EQ(ScriptHost::call(kShotwellHelper, QStringLiteral("countitems"),
                               {QStringLiteral("Summer"), QStringLiteral("event:1")})
                  ->toInteger(),
              2);
}

TEST_F(ShotwellHelper, TagsListPhotosInOrderSkippingVideos)
{
    const QStringList thumbs = strings(
        ScriptHost::call(kShotwellHelper, QStringLiteral("thumbnails"), {QStringLiteral("people"), QStringLiteral("tag:1")}));
    // The tag names photo 26, a video, photo 4 and photo 1, in that order. The video and the
    // hidden photo drop out, and the rest keep the tag's order and are not sorted by id or time.
    EXPECT_EQ(thumbs, (QStringList{photosDir + QStringLiteral("/p7.jpg"), cachedThumb}));
    EXPECT_TRUE(strings(ScriptHost::call(kShotwellHelper, QStringLiteral("thumbnails"),
                                         {QStringLiteral("Animals"), QStringLiteral("tag:2")}))
                    .isEmpty());
}

TEST_F(ShotwellHelper, OneListingHoldsEveryPicturesPathThumbnailTitleAndComment)
{
    const std::optional<QJsonValue> reply = ScriptHost::call(kShotwellHelper, QStringLiteral("pictures"),
                                                             {QStringLiteral("Summer"), QStringLiteral("event:1")});
    ASSERT_TRUE(reply);
    QList<QStringList> rows;
    for (const QJsonValue& row : ScriptHost::listOf(*reply))
        rows.append(strings(row));
    const QString p1 = photosDir + QStringLiteral("/p1.jpg"), p2 = photosDir + QStringLiteral("/p2.jpg");
    // Photo 2 has neither title nor comment in the database: its file name serves as title and the
    // comment comes back empty. It has no cached thumbnail either, so its path stands in both
    // places.
    const QList<QStringList> expected{{p1, cachedThumb, QStringLiteral("First"), QStringLiteral("a comment")},
                                      {p2, p2, QStringLiteral("p2.jpg"), QString()}};
    EXPECT_EQ(rows, expected);
}

// An event and a tag of one name are two albums: the sheet shows, previews,
// imports and montages the chosen one's pictures, and keeps that one chosen
// when it opens again.
TEST_F(ShotwellHelper, TheSheetKeepsAlbumsOfOneTitleApart)
{
    // SetUp closed its own connection, so the extra tag goes in through a new one, which is closed
    // again before the sheet starts the helper.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(tree.path(QStringLiteral("data/shotwell/data/photo.db")).toUtf8().constData(), &db), SQLITE_OK);
    exec(db, "INSERT INTO TagTable VALUES (3, 'Summer', 'thumb000000000000001a,', 0)");
    sqlite3_close(db);
    // The tag's one photo is larger than the event's.
    ASSERT_TRUE(qmtest::writeFile(photosDir + QStringLiteral("/p7.jpg"), jpeg(300, 200, Qt::red)));

    // Records the file names handed over by an import. It is declared before the controller and so
    // outlives it, which matters because the controller is given its address.
    struct Destination : QBPictureDestinationInterface {
        bool insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pb) override
        {
            handed += pb->propertyListForType(kit::NSFilenamesPboardType).toStringList();
            return true;
        }
        QStringList handed;
    } destination;
    WFImportImageController controller;
    controller.setImportApp(WFImportImageController::PhotoLibrary);
    controller.setScriptPath(kShotwellHelper);
    // The sheet gets its lists in the background, so each step that starts a load is followed by a
    // wait of up to 20 seconds. Reading the cells earlier could show the previous album or none.
    const auto loaded = [&controller] { return qmtest::waitUntil([&] { return !controller.isLoading(); }, 20000); };
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(loaded());
    int tag = -1;
    // Name and source are both compared, since the name alone would also match event 1.
    for (int i = 0; i < controller.albumEntries().size(); ++i) {
        const WFPlaylistPtr& entry = controller.albumEntries().at(i);
        if (entry->name() == QLatin1String("Summer") && entry->source() == QLatin1String("tag:3"))
            tag = i;
    }
    ASSERT_GE(tag, 0);
    // Chosen in the pop-up, as the user does.
    auto* popUp = controller.panel()->findChild<QComboBox*>(QStringLiteral("albumPopUpButton"));
    // findChild gives null when no combo box in the panel bears that object name, so renaming the
    // widget stops the test here.
    ASSERT_TRUE(popUp);
    // The index found among the album entries is used for the pop-up, so the two must list the
    // same things in the same order.
    popUp->setCurrentIndex(tag);
    ASSERT_TRUE(loaded());
    // The tag has one photo and the event two visible ones, so the count already tells which album
    // was loaded.
    ASSERT_EQ(controller.cells().size(), 1);
    controller.setSelection({0});
    ASSERT_TRUE(controller.preview());
    // The width serves as the mark: p7.jpg is now 300 pixels wide, while the event's pictures are
    // 30 and the cached thumbnail is 12. The database still says 30 for p7.jpg, so 300 can come
    // only from the file.
    EXPECT_EQ(controller.preview()->pixelsWide(), 300) << "the preview shows the event's picture";
    controller.makeMontage();
    ASSERT_TRUE(controller.montage());
    EXPECT_EQ(controller.montage()->images().first()->pixelsWide(), 300) << "the montage took the event's picture";
    controller.makeMontage();
    controller.setSelection({0});
    controller.import();
    EXPECT_EQ(destination.handed, QStringList{photosDir + QStringLiteral("/p7.jpg")});

    // The same controller is opened again, and it must find the album by its source; by title it
    // could land on the event.
    controller.doImportImage(nullptr, &destination);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(controller.selectedAlbum());
    EXPECT_EQ(controller.selectedAlbum()->source(), QStringLiteral("tag:3"));
}

// The number is kept as text because the helper takes text arguments. An empty expected list means
// that the helper answers with no fields at all.
struct ImageCase {
    const char* source;
    const char* n;
    QStringList expected; // "@" stands for the photos folder
};

class ShotwellImage : public ShotwellHelper, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ShotwellImage, AnswersPathTitleAndComment)
{
    // A copy is needed: the parameters are built before the fixture has a folder, so "@" can be
    // replaced only here.
    const ImageCase c = GetParam();
    QStringList expected = c.expected;
    for (QString& s : expected)
        s.replace(QStringLiteral("@"), photosDir);
    // The title sent is a mere "x", which shows that the source alone picks the album.
    EXPECT_EQ(strings(ScriptHost::call(kShotwellHelper, QStringLiteral("image"),
                                       {QStringLiteral("x"), QString::fromLatin1(c.source), QString::fromLatin1(c.n)})),
              expected)
        << c.source << " " << c.n;
}

// Event 1 has two visible photos, so item 3 lies past its end, and event 9 does not exist. The
// source with SQL after the number must give nothing, not photo 1: what follows "event:" has to be
// a number as a whole. "Summer" is a title and lacks the prefix that a source needs.
INSTANTIATE_TEST_SUITE_P(
    Shotwell, ShotwellImage,
    ::testing::Values(ImageCase{"event:1", "1", {"", "@/p1.jpg", "First", "a comment"}},
                      ImageCase{"event:1", "2", {"", "@/p2.jpg", "p2.jpg", ""}},
                      ImageCase{"event:1", "3", {}}, ImageCase{"tag:1", "1", {"", "@/p7.jpg", "p7.jpg", ""}},
                      ImageCase{"event:9", "1", {}}, ImageCase{"event:1; DROP TABLE PhotoTable", "1", {}},
                      ImageCase{"Summer", "1", {}}));

TEST_F(ShotwellHelper, NoDatabaseNoAlbums)
{
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("data/shotwell/data/photo.db"))));
    EXPECT_FALSE(ScriptHost::call(kShotwellHelper, QStringLiteral("checkversion"))->toBool());
    EXPECT_TRUE(albumsOf(kShotwellHelper).isEmpty());
}

TEST(ImageHelpersInstalled, MusicHelpersAreLinkedForCoverArt)
{
    // isSymLink looks at the link itself, while isExecutable follows it to its target, so a link
    // that leads nowhere passes the first check and fails the second.
    for (const char* name : {"quillmark-tracks-rhythmbox", "quillmark-tracks-strawberry", "quillmark-tracks-clementine"}) {
        const QFileInfo link(QStringLiteral(QUILLMARK_IMAGE_HELPER_DIR "/") + QLatin1String(name));
        EXPECT_TRUE(link.isSymLink()) << name;
        EXPECT_TRUE(link.isExecutable()) << name;
    }
}

// ---- decoding for the grid

TEST(ImageThumbnails, DecodeScaledKeepingTheAspect)
{
    // The longer side is brought to the limit: 128 / 1600 is 0.08, and 1200 * 0.08 is 96. A
    // picture already within the limit keeps its size and is not enlarged.
    const QImage big = kit::ImageThumbnail::ofData(jpeg(1600, 1200), 128);
    EXPECT_EQ(big.size(), QSize(128, 96));
    const QImage small = kit::ImageThumbnail::ofData(jpeg(40, 30), 128);
    EXPECT_EQ(small.size(), QSize(40, 30));
    const QByteArray pdf = qmtest::pdfPage(QSizeF(200, 400), [](QPainter&) {});
    // Here the height is the longer side: 100 / 400 is 0.25, so the page of 200 x 400 becomes 50 x
    // 100.
    EXPECT_EQ(kit::ImageThumbnail::ofData(pdf, 100).size(), QSize(50, 100));
    EXPECT_TRUE(kit::ImageThumbnail::ofData("not a picture", 100).isNull());
}

TEST(ImageThumbnails, WebPIsKnownByItsSignature)
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QByteArray webp = qmtest::encodeImage(image, "webp");
    EXPECT_EQ(kit::ImageRep::kindForData(webp), kit::ImageRep::Kind::Bitmap);
    const auto rep = kit::ImageRep::imageRepWithData(webp);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->pixelsWide(), 20);
    // WebP and WAVE files both begin with "RIFF" and differ only in the name at bytes 8 to 11, so
    // the first four bytes do not decide the kind. The length 12 is given because the text would
    // otherwise end at its first zero byte.
    EXPECT_FALSE(kit::ImageRep::kindForData(QByteArray("RIFF\0\0\0\0WAVE", 12)).has_value());
}

} // namespace
