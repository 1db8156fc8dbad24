/*
 * Builds music libraries in temporary folders, as tagged audio files, Rhythmbox XML or SQLite
 * databases, runs the track helper programs on them, and checks both the JSON replies and the
 * track lists the import controller makes of them. The tree has to be activated before a helper
 * runs, since the libraries are looked for under its home, config and data folders. The writers at
 * the top produce just enough audio to be tagged and measured. The last tests use megabyte covers
 * and thousands of songs to check sharing, limits and the number of helper runs.
 */
#include "import/WFImportController.h"
#include "import/helpers/TrackHelper.h"

#include "kit/foundation/ScriptHost.h"
#include "model/WFTracks.h"
#include "support/MusicLibrary.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

using kit::ScriptHost;

namespace {

// The build has to define the directory macro as a string literal, because it is joined to the
// file name by literal concatenation.
const QString kFolderHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-folder");
const QString kRhythmboxHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-rhythmbox");
const QString kStrawberryHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-strawberry");
const QString kClementineHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-clementine");
// The length is explicit so that the picture is taken as raw bytes: 8 of PNG signature, 7 of text
// and the literal's closing zero make 16.
const QByteArray kPicture("\x89PNG\r\n\x1a\n-cover-", 16);

// Silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz): about 1.6 s.
QByteArray mp3Frames()
{
    // A frame at this rate is 144 * 128000 / 44100 = 417.96 bytes, cut to 417 without a padding
    // byte. Sixty frames of 1152 samples last 69120 / 44100 = 1.57 s.
    QByteArray frame(417, '\0');
    frame[0] = '\xff';
    frame[1] = '\xfb';
    frame[2] = '\x90';
    return frame.repeated(60);
}

// A FLAC STREAMINFO of 245 s at 44.1 kHz, no audio frames.
QByteArray flacHeader()
{
    QByteArray b("fLaC");
    b += QByteArray("\x80\x00\x00\x22", 4); // last block, STREAMINFO, 34 bytes
    QByteArray info(34, '\0');
    info[0] = 0x10; info[1] = 0x00; info[2] = 0x10; info[3] = 0x00; // block sizes 4096
    const quint64 samples = 44100ull * 245;
    // 20 bits rate, 3 bits channels-1, 5 bits bps-1, 36 bits samples.
    const quint64 packed = (quint64(44100) << 44) | (quint64(1) << 41) | (quint64(15) << 36) | samples;
    // Writes the 64 bits with the highest byte first, as FLAC requires, into bytes 10 to 17,
    // behind the block and frame sizes. The last 16 bytes, the checksum of the audio, stay zero.
    // 44100 * 245 samples give the 4:05 that the tests expect.
    for (int i = 0; i < 8; ++i)
        info[10 + i] = char((packed >> (56 - 8 * i)) & 0xff);
    return b + info;
}

// One second of silence: 44100 mono samples of 2 bytes, 88200 in all. The RIFF size is 36 more,
// for "WAVE" (4), the format chunk (24) and the data chunk's header (8). The lambdas copy values
// as they lie in memory, so the fields come out right on a little-endian host.
QByteArray wavHeader()
{
    QByteArray b("RIFF");
    const quint32 dataSize = 44100 * 2;
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    b += le32(36 + dataSize) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(44100) + le32(88200) + le16(2) +
         le16(16) + "data" + le32(dataSize) + QByteArray(int(dataSize), '\0');
    return b;
}

// A picture of `bytes` bytes that no compressor would shrink: a JPEG's
// opening and noise.
QByteArray megabytePicture(int bytes, quint32 seed)
{
    QByteArray picture("\xFF\xD8\xFF\xE0", 4);
    picture.reserve(bytes);
    // A zero state would stay zero for ever in this generator, so the lowest bit is forced on.
    // Seeds that differ only in that bit, such as 2 and 3, therefore give the same picture.
    quint32 x = seed | 1u;
    while (picture.size() < bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        picture.append(char(x & 0xff));
    }
    return picture;
}

// Writes bare frames first and lets TagLib put the tag in front of them, since TagLib edits an
// existing file. A failed assertion leaves only this function, not the test that called it. An
// empty picture means that no picture frame is added at all.
void writeTaggedMp3(const QString& path, const QString& title, const QString& album, int track,
                    const QByteArray& picture)
{
    ASSERT_TRUE(qmtest::writeFile(path, mp3Frames()));
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle(TagLib::String(title.toUtf8().constData(), TagLib::String::UTF8));
    tag->setArtist("Ann");
    tag->setAlbum(TagLib::String(album.toUtf8().constData(), TagLib::String::UTF8));
    tag->setTrack(uint(track));
    if (!picture.isEmpty()) {
        // Not deleted here: addFrame() hands the frame over to the tag, which frees it.
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setMimeType("image/jpeg");
        frame->setPicture(TagLib::ByteVector(picture.constData(), uint(picture.size())));
        tag->addFrame(frame);
    }
    ASSERT_TRUE(file.save());
}

class FolderHelperTest : public ::testing::Test {
protected:
    // Points the helper at Music through the user's directory settings but does not create the
    // folder. The first test relies on that to see how a missing folder is reported.
    void SetUp() override
    {
        tree.activate();
        music = tree.home() + QStringLiteral("/Music");
        ASSERT_TRUE(qmtest::writeFile(tree.configHome() + QStringLiteral("/user-dirs.dirs"),
                                      "# made by a test\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"));
    }
    // Lays out two album folders and three playlist files. Ann's album has a track without a
    // picture and one with an embedded picture; Bob's has an untagged album name and a picture
    // file beside the track. The playlists refer to the same audio files, so their titles can be
    // checked against the albums.
    void makeLibrary()
    {
        const QString album = music + QStringLiteral("/Ann/Live Album");
        // Written out of order: the helper sorts by track number.
        const QString mp3 = album + QStringLiteral("/b.mp3");
        writeTaggedMp3(mp3, QStringLiteral("Zwei – «Live»"), QStringLiteral("Live Album"), 2, kPicture);
        const QString flac = album + QStringLiteral("/a.flac");
        ASSERT_TRUE(qmtest::writeFile(flac, flacHeader()));
        {
            // The inner block destroys the TagLib object, and so closes the file, before anything
            // else reads it.
            TagLib::FLAC::File file(QFile::encodeName(flac).constData());
            ASSERT_TRUE(file.isValid());
            TagLib::Ogg::XiphComment* tag = file.xiphComment(true);
            tag->setTitle("Eins");
            tag->setArtist("Ann");
            tag->setAlbum("Live Album");
            tag->setTrack(1);
            ASSERT_TRUE(file.save());
        }
        const QString wav = music + QStringLiteral("/Bob/Demo/take.wav");
        ASSERT_TRUE(qmtest::writeFile(wav, wavHeader()));
        {
            TagLib::RIFF::WAV::File file(QFile::encodeName(wav).constData());
            ASSERT_TRUE(file.isValid());
            file.ID3v2Tag()->setTitle("Take");
            file.ID3v2Tag()->setArtist("Bob");
            ASSERT_TRUE(file.save());
        }
        // The text is no real picture. The cover test expects these very bytes back, so the helper
        // has to pass a folder picture on without decoding it.
        ASSERT_TRUE(qmtest::writeFile(music + QStringLiteral("/Bob/Demo/cover.png"), "folder-cover"));
        // Playlists: relative and absolute entries, a missing file, a stream.
        ASSERT_TRUE(qmtest::writeFile(music + QStringLiteral("/lists/mix.m3u8"),
                                      "#EXTM3U\n#EXTINF:1,x\n../Bob/Demo/take.wav\n" +
                                          QFile::encodeName(mp3) + "\nmissing.mp3\nhttp://radio/x\n"));
        // File2 stands before File1, so the expected order, Take and then Eins, shows that entries
        // are sorted by number and not by line.
        ASSERT_TRUE(qmtest::writeFile(music + QStringLiteral("/lists/two.pls"),
                                      "[playlist]\nFile2=../Ann/Live Album/a.flac\nFile1=" + QFile::encodeName(wav) +
                                          "\nNumberOfEntries=2\n"));
        // The location is a file URL, so the space in "Live Album" is written as %20 while the
        // slashes stay. The helper has to decode it to find the file.
        ASSERT_TRUE(qmtest::writeFile(music + QStringLiteral("/lists/one.xspf"),
                                      "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
                                      "<trackList><track><location>file://" +
                                          QUrl::toPercentEncoding(QFile::encodeName(flac), "/") +
                                          "</location></track></trackList></playlist>"));
    }
    std::optional<QJsonValue> call(const QString& handler, const QStringList& args = {})
    {
        return ScriptHost::call(kFolderHelper, handler, args);
    }
    // Goes the whole way through the controller rather than reading the reply directly: the script
    // path is set first, then the tracks are fetched for a playlist known by name and source.
    QStringList titles(const QString& name, const QString& source)
    {
        controller.setScriptPath(kFolderHelper);
        const WFPlaylist playlist(name, source);
        const std::shared_ptr<WFTracks> tracks = controller.tracksFor(&playlist);
        QStringList list;
        for (const WFTrack& t : tracks->trackListFromScript())
            list.append(t->value(QStringLiteral("TIT2")).toString());
        return list;
    }

    qmtest::TempTree tree;
    QString music;
    WFImportController controller;
};

TEST_F(FolderHelperTest, DescribesItselfAndChecksTheFolder)
{
    const std::optional<QJsonValue> d = call(QStringLiteral("describe"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Music Folder"));
    EXPECT_EQ(d->toObject().value(QStringLiteral("role")).toString(), QStringLiteral("folder"));
    // Without the music folder the helper reports itself unusable and lists nothing. An empty
    // folder is already enough to turn the answer to true.
    EXPECT_EQ(call(QStringLiteral("checkversion")), QJsonValue(false));
    EXPECT_EQ(call(QStringLiteral("playlists")), QJsonValue(QJsonArray()));
    ASSERT_TRUE(QDir().mkpath(music));
    EXPECT_EQ(call(QStringLiteral("checkversion")), QJsonValue(true));
}

TEST_F(FolderHelperTest, AlbumsAndPlaylistFilesWithTheirTracks)
{
    makeLibrary();
    const std::optional<QJsonValue> reply = call(QStringLiteral("playlists"));
    ASSERT_TRUE(reply);
    QStringList rows;
    for (const QJsonValue& r : reply->toArray())
        rows.append(ScriptHost::stringArray(r.toArray()).join(QLatin1Char('|')));
    // Rows are joined as name|source. A row with an empty name is no playlist: its second field is
    // then empty, a heading such as Albums, or "-" between the groups.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("|"), QStringLiteral("|Albums"), QStringLiteral("Ann/Live Album|Albums"),
                                 QStringLiteral("Bob/Demo|Albums"), QStringLiteral("|-"), QStringLiteral("|Playlists"),
                                 QStringLiteral("lists/mix.m3u8|Playlists"), QStringLiteral("lists/one.xspf|Playlists"),
                                 QStringLiteral("lists/two.pls|Playlists")}));

    EXPECT_EQ(titles(QStringLiteral("Ann/Live Album"), QStringLiteral("Albums")),
              (QStringList{QStringLiteral("Eins"), QStringLiteral("Zwei – «Live»")}));
    // A playlist file keeps its own order instead of sorting by track number. The missing file and
    // the stream are left out, so two of the four entries remain.
    EXPECT_EQ(titles(QStringLiteral("lists/mix.m3u8"), QStringLiteral("Playlists")),
              (QStringList{QStringLiteral("Take"), QStringLiteral("Zwei – «Live»")}));
    EXPECT_EQ(titles(QStringLiteral("lists/two.pls"), QStringLiteral("Playlists")),
              (QStringList{QStringLiteral("Take"), QStringLiteral("Eins")}));
    EXPECT_EQ(titles(QStringLiteral("lists/one.xspf"), QStringLiteral("Playlists")), QStringList{QStringLiteral("Eins")});
    // Names that leave the music folder read as nothing.
    for (const QString& name : {QStringLiteral("../.."), QStringLiteral("/etc"), QStringLiteral("Ann/../../..")})
        EXPECT_EQ(call(QStringLiteral("countitems"), {name, QStringLiteral("Albums")}), QJsonValue(0)) << name.toStdString();
}

TEST_F(FolderHelperTest, TagsLengthsAndPictures)
{
    makeLibrary();
    controller.setScriptPath(kFolderHelper);
    const WFPlaylist album(QStringLiteral("Ann/Live Album"), QStringLiteral("Albums"));
    const std::shared_ptr<WFTracks> tracks = controller.tracksFor(&album);
    ASSERT_EQ(tracks->numberOfTracks(), 2);
    // The map is copied out, so it does not depend on the list returned here.
    const QVariantMap flac = *tracks->trackListFromScript().at(0);
    const QVariantMap mp3 = *tracks->trackListFromScript().at(1);
    EXPECT_EQ(flac.value(QStringLiteral("TLEN")).toString(), QStringLiteral("4:05"));
    EXPECT_EQ(flac.value(QStringLiteral("TRCK")).toString(), QStringLiteral("1"));
    EXPECT_EQ(mp3.value(QStringLiteral("TRCK")).toString(), QStringLiteral("2"));
    // The sixty frames last 1.57 s, and the fraction is cut off rather than rounded up to 0:02.
    EXPECT_EQ(mp3.value(QStringLiteral("TLEN")).toString(), QStringLiteral("0:01"));
    EXPECT_EQ(mp3.value(QStringLiteral("IMAG")).toByteArray(), kPicture);
    // A track without a picture has no such key at all, not an empty value. The same goes for the
    // composer below.
    EXPECT_FALSE(flac.contains(QStringLiteral("IMAG")));
    EXPECT_EQ(tracks->metaInfo().value(QStringLiteral("XMPE")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(tracks->metaInfo().value(QStringLiteral("XMAL")).toString(), QStringLiteral("Live Album"));
    // Matches the title that the helper gives in its "describe" reply.
    EXPECT_EQ(tracks->metaInfo().value(QStringLiteral("XSRC")).toString(), QStringLiteral("Music Folder"));
    EXPECT_FALSE(tracks->ID3Tags().contains(QStringLiteral("TCOM")));

    // The cover of the nth track: embedded, else the folder's picture.
    const std::optional<QJsonValue> embedded = call(QStringLiteral("coverart"),
                                                    {album.name(), album.source(), QStringLiteral("2"), QStringLiteral("2")});
    ASSERT_TRUE(embedded);
    // The reply is an array whose third element holds the picture data in encoded form; dataOf()
    // turns it back into bytes.
    EXPECT_EQ(ScriptHost::dataOf(embedded->toArray().at(2)), kPicture);
    const std::optional<QJsonValue> folder = call(QStringLiteral("coverart"),
                                                  {QStringLiteral("Bob/Demo"), QStringLiteral("Albums"), QStringLiteral("1"), QStringLiteral("1")});
    ASSERT_TRUE(folder);
    EXPECT_EQ(ScriptHost::dataOf(folder->toArray().at(2)), QByteArray("folder-cover"));
    // Helpers parse no options: a name may start with "-".
    EXPECT_EQ(call(QStringLiteral("countitems"), {QStringLiteral("--help"), QStringLiteral("Albums")}), QJsonValue(0));
}

// ---- library players

QStringList rowsOf(const std::optional<QJsonValue>& reply)
{
    QStringList rows;
    // value_or() keeps a call without a reply from being dereferenced, so it shows up as a failed
    // comparison instead of ending the run.
    for (const QJsonValue& r : ScriptHost::listOf(reply.value_or(QJsonValue())))
        rows.append(ScriptHost::stringArray(r.toArray()).join(QLatin1Char('|')));
    return rows;
}

// Uses a new controller per call, so nothing is carried over from a library that the test has
// since changed. A tag that a track lacks becomes an empty field, so the number of separators
// stays the same: "No Album||1:01|" has neither album nor year.
QStringList trackRows(const QString& helper, const QString& name, const QString& source, const QStringList& tags)
{
    WFImportController controller;
    controller.setScriptPath(helper);
    const WFPlaylist playlist(name, source);
    QStringList rows;
    for (const WFTrack& t : controller.tracksFor(&playlist)->trackListFromScript()) {
        QStringList values;
        for (const QString& tag : tags)
            values.append(t->value(tag).toString());
        rows.append(values.join(QLatin1Char('|')));
    }
    return rows;
}

TEST(RhythmboxHelper, StaticListsAndTheQueueJoinedByLocation)
{
    qmtest::TempTree tree;
    tree.activate();
    EXPECT_EQ(ScriptHost::call(kRhythmboxHelper, QStringLiteral("checkversion")), QJsonValue(false));
    const QString folder = tree.dataHome() + QStringLiteral("/rhythmbox/");
    // Julian day 730120 of GLib's calendar falls in 2000.
    ASSERT_TRUE(qmtest::writeFile(folder + QStringLiteral("rhythmdb.xml"), R"(<?xml version="1.0" standalone="yes"?>
<rhythmdb version="2.0">
  <entry type="song"><title>Caf&#233; Song</title><artist>Ann</artist><album>One</album>
    <track-number>1</track-number><duration>245</duration><date>730120</date>
    <location>file:///music/Ann/01%20Caf%C3%A9.mp3</location></entry>
  <entry type="song"><title>Hidden</title><hidden>1</hidden><location>file:///music/gone.mp3</location></entry>
  <entry type="song"><title>No Album</title><artist>Bob</artist><duration>61</duration><date>0</date>
    <location>file:///music/Bob/x.mp3</location></entry>
  <entry type="iradio"><title>Radio</title><location>http://radio/</location></entry>
  <entry type="ignore"><location>file:///music/cover.jpg</location></entry>
</rhythmdb>
)"));
    // Only two of the four Road Trip entries can be joined: missing.mp3 is not in the database and
    // gone.mp3 is hidden there. The rest keep the playlist's order, which is the reverse of the
    // database's.
    ASSERT_TRUE(qmtest::writeFile(folder + QStringLiteral("playlists.xml"), R"(<?xml version="1.0"?>
<rhythmdb-playlists>
  <playlist name="Road Trip" type="static">
    <location>file:///music/Bob/x.mp3</location>
    <location>file:///music/missing.mp3</location>
    <location>file:///music/gone.mp3</location>
    <location>file:///music/Ann/01%20Caf%C3%A9.mp3</location>
  </playlist>
  <playlist name="Recently Added" type="automatic"><conjunction/></playlist>
  <playlist name="Play Queue" type="queue"><location>file:///music/Bob/x.mp3</location></playlist>
</rhythmdb-playlists>
)"));
    EXPECT_EQ(ScriptHost::call(kRhythmboxHelper, QStringLiteral("checkversion")), QJsonValue(true));
    // The automatic playlist appears with an empty name and its title in the second field, like a
    // heading, because its contents are not a stored list. Asking for its tracks below gives none.
    EXPECT_EQ(rowsOf(ScriptHost::call(kRhythmboxHelper, QStringLiteral("playlists"))),
              (QStringList{QStringLiteral("|"), QStringLiteral("Road Trip|Library"), QStringLiteral("Play Queue|Library"),
                           QStringLiteral("|-"), QStringLiteral("|Recently Added")}));
    const QStringList tags{QStringLiteral("TIT2"), QStringLiteral("TALB"), QStringLiteral("TLEN"), QStringLiteral("TYER")};
    // Day 730120 is the first of January 2000, so counting one day too few would show as 1999. A
    // date of 0 leaves the year empty, and 61 seconds become 1:01.
    EXPECT_EQ(trackRows(kRhythmboxHelper, QStringLiteral("Road Trip"), QStringLiteral("Library"), tags),
              (QStringList{QStringLiteral("No Album||1:01|"), QStringLiteral("Café Song|One|4:05|2000")}));
    EXPECT_EQ(trackRows(kRhythmboxHelper, QStringLiteral("Play Queue"), QStringLiteral("Library"), tags).size(), 1);
    EXPECT_TRUE(trackRows(kRhythmboxHelper, QStringLiteral("Recently Added"), QStringLiteral("Library"), tags).isEmpty());
    // A document that declares entities is not read.
    ASSERT_TRUE(qmtest::writeFile(folder + QStringLiteral("rhythmdb.xml"),
                                  "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]><rhythmdb>&a;</rhythmdb>"));
    EXPECT_EQ(ScriptHost::call(kRhythmboxHelper, QStringLiteral("checkversion")), QJsonValue(false));
}

// The statement is added to the failure message, because the many similar calls below would be
// hard to tell apart by line alone.
void exec(sqlite3* db, const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

// A library trimmed to the columns the helper reads, in either dialect.
void makePlayerDatabase(const QString& path, bool clementine)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // The two dialects differ in two column names; the rest of the tables is shared, so one set of
    // rows serves both helpers.
    const QByteArray url = clementine ? "filename" : "url";
    const QByteArray key = clementine ? "library_id" : "collection_id";
    exec(db, "CREATE TABLE songs (title TEXT, album TEXT, artist TEXT, track INTEGER, disc INTEGER, year INTEGER, "
             "genre TEXT, composer TEXT, comment TEXT, length INTEGER, " + url + " TEXT)");
    // There is no id column: playlists are known by ROWID, which follows the order of insertion.
    // Hidden is 1, Second 2, Favourite 3 and First 4, and the items below refer to these numbers.
    // Changing the order of the inserts would attach the items to other lists.
    exec(db, "CREATE TABLE playlists (name TEXT, ui_order INTEGER, is_favorite INTEGER)");
    exec(db, "CREATE TABLE playlist_items (playlist INTEGER, type TEXT, " + key + " INTEGER, " + url +
                 " TEXT, title TEXT, artist TEXT, album TEXT, length INTEGER)");
    // Lengths are in nanoseconds: 245000000000 is 245 s, shown as 4:05. The -1 in disc, year or
    // length means that the value is not set, and it must come out as an empty field rather than
    // as a number.
    exec(db, "INSERT INTO songs VALUES ('Alpha', 'Disc', 'Ann', 1, -1, 1999, 'Pop', '', '', 245000000000, "
             "'file:///m/a.mp3')");
    exec(db, "INSERT INTO songs VALUES ('Beta', 'Disc', 'Ann', 2, 1, -1, '', '', '', -1, 'file:///m/b.mp3')");
    // An order of -1 hides a list unless it is a favourite. Sorting the visible ones by that
    // column gives Favourite (-1), First (1) and Second (2), which is the order the test expects.
    exec(db, "INSERT INTO playlists VALUES ('Hidden', -1, 0)");
    exec(db, "INSERT INTO playlists VALUES ('Second', 2, 0)");
    exec(db, "INSERT INTO playlists VALUES ('Favourite', -1, 1)");
    exec(db, "INSERT INTO playlists VALUES ('First', 1, 0)");
    // "Second": library song 2, a stream, library song 1 (ROWID order).
    exec(db, "INSERT INTO playlist_items VALUES (2, '2', 2, NULL, NULL, NULL, NULL, NULL)");
    // The stream has no library key, so its title, artist and length come from the item row
    // itself. The library items around it have NULL there and take theirs from songs.
    exec(db, "INSERT INTO playlist_items VALUES (2, '5', NULL, 'http://radio', 'Radio', 'DJ', NULL, 61000000000)");
    exec(db, "INSERT INTO playlist_items VALUES (2, '2', 1, NULL, NULL, NULL, NULL, NULL)");
    // Gives the hidden playlist a track of its own, so that an empty result for it comes from
    // hiding and not from having no items.
    exec(db, "INSERT INTO playlist_items VALUES (1, '2', 1, NULL, NULL, NULL, NULL, NULL)");
    sqlite3_close(db);
}

TEST(QtPlayerHelpers, VisiblePlaylistsAndTheirItemsInOrder)
{
    struct Case {
        QString helper;
        QString title;
        QString database;
        bool clementine;
    };
    qmtest::TempTree tree;
    tree.activate();
    const Case cases[] = {
        {kStrawberryHelper, QStringLiteral("Strawberry"),
         tree.dataHome() + QStringLiteral("/strawberry/strawberry/strawberry.db"), false},
        {kClementineHelper, QStringLiteral("Clementine"),
         tree.configHome() + QStringLiteral("/Clementine/clementine.db"), true},
    };
    const QStringList tags{QStringLiteral("TIT2"), QStringLiteral("TPE1"), QStringLiteral("TRCK"),
                           QStringLiteral("TPOS"), QStringLiteral("TYER"), QStringLiteral("TLEN")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Asked before the database exists, so the same helper is seen to go from unusable to
        // usable once the file is there.
        EXPECT_EQ(ScriptHost::call(c.helper, QStringLiteral("checkversion")), QJsonValue(false));
        makePlayerDatabase(c.database, c.clementine);
        const std::optional<QJsonValue> d = ScriptHost::call(c.helper, QStringLiteral("describe"));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->toObject().value(QStringLiteral("title")).toString(), c.title);
        EXPECT_EQ(ScriptHost::call(c.helper, QStringLiteral("checkversion")), QJsonValue(true));
        EXPECT_EQ(rowsOf(ScriptHost::call(c.helper, QStringLiteral("playlists"))),
                  (QStringList{QStringLiteral("|"), QStringLiteral("Favourite|") + c.title,
                               QStringLiteral("First|") + c.title, QStringLiteral("Second|") + c.title}));
        // Beta is track 2 of disc 1 with year and length unset, hence the two empty fields at its
        // end. Alpha has its disc unset, hence the gap after its track number.
        EXPECT_EQ(trackRows(c.helper, QStringLiteral("Second"), c.title, tags),
                  (QStringList{QStringLiteral("Beta|Ann|2|1||"), QStringLiteral("Radio|DJ||||1:01"),
                               QStringLiteral("Alpha|Ann|1||1999|4:05")}));
        EXPECT_TRUE(trackRows(c.helper, QStringLiteral("Hidden"), c.title, tags).isEmpty());
        // The library is opened read-only: nothing was written beside it.
        EXPECT_FALSE(QFileInfo::exists(c.database + QStringLiteral("-journal")));
    }
}

// ---- imports at real sizes

TEST_F(FolderHelperTest, AnAlbumWithMegabyteCoversComesWholeWithOneCoverShared)
{
    // Sixty tracks, each carrying the album's cover of 1 MiB: one batch of
    // fifty pictures would pass the reply cap.
    const QByteArray cover = megabytePicture(1 << 20, 7);
    const QString album = music + QStringLiteral("/Ann/Big Covers");
    // Numbers are padded to two digits, 01 to 60, and track tags are set to match, so file order
    // and track order agree. Each file carries its own copy of the cover, about 60 MiB together.
    for (int i = 1; i <= 60; ++i)
        writeTaggedMp3(album + QStringLiteral("/%1.mp3").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Song %1").arg(i),
                       QStringLiteral("Big Covers"), i, cover);
    controller.setScriptPath(kFolderHelper);
    const WFPlaylist playlist(QStringLiteral("Ann/Big Covers"), QStringLiteral("Albums"));
    const std::shared_ptr<WFTracks> tracks = controller.tracksFor(&playlist);
    ASSERT_EQ(tracks->numberOfTracks(), 60);
    const QList<WFTrack> list = tracks->trackListFromScript();
    EXPECT_EQ(list.last()->value(QStringLiteral("TIT2")).toString(), QStringLiteral("Song 60"));
    const QByteArray first = list.first()->value(QStringLiteral("IMAG")).toByteArray();
    EXPECT_EQ(first, cover);
    for (const WFTrack& t : list) {
        // The same bytes, held once.
        EXPECT_EQ(t->value(QStringLiteral("IMAG")).toByteArray().constData(), first.constData());
    }
    // Imports the same album a second time through the static entry point, which also reports a
    // status and a count, so a partly fetched album would be noticed.
    const WFTrackImport import = WFImportController::importPlaylist(kFolderHelper, playlist);
    EXPECT_EQ(import.status, WFTrackImport::Complete);
    EXPECT_EQ(import.imported, 60);
}

TEST(TrackHelperCoverStore, KeepsNoMoreThanTheApplicationDoes)
{
    trackhelper::CoverStore store;
    int named = 0;
    for (int i = 1; i <= 300; ++i) {
        trackhelper::Track track;
        // 2 * i + 1 is odd, so the generator's forced low bit changes nothing and all 300 covers
        // differ. With equal covers the store would never fill.
        track.insert(QStringLiteral("IMAG"), megabytePicture(1 << 20, quint32(2 * i + 1)));
        // Only a track with a file to read it from again keeps its cover
        // once the store is full.
        if (i % 2 == 0)
            track.insert(QStringLiteral("_path"), QStringLiteral("/music/%1.mp3").arg(i));
        store.intern(track);
        // intern() takes the picture out of the track in either case. What remains is the "_cover"
        // key, present only if the picture can still be supplied later.
        EXPECT_FALSE(track.contains(QStringLiteral("IMAG")));
        named += track.contains(QStringLiteral("_cover")) ? 1 : 0;
    }
    EXPECT_EQ(store.keptBytes(), trackhelper::kMaxStoredPictureBytes);
    // The first 256 covers of 1 MiB fill the store, whether or not their tracks have a path. Of
    // tracks 257 to 300 only the even ones, 258 to 300, have a file to read from again, and these
    // are 22.
    EXPECT_EQ(named, 256 + 22);
}

TEST_F(FolderHelperTest, RowsNameTheirCoverAndTheCoverComesOnce)
{
    const QByteArray one = megabytePicture(1 << 20, 1);
    // Seeds 1 and 2 become the states 1 and 3, so the two albums really have different covers.
    const QByteArray two = megabytePicture(1 << 20, 2);
    for (int i = 1; i <= 3; ++i) {
        writeTaggedMp3(music + QStringLiteral("/A/One/%1.mp3").arg(i), QStringLiteral("One %1").arg(i),
                       QStringLiteral("One"), i, one);
        writeTaggedMp3(music + QStringLiteral("/B/Two/%1.mp3").arg(i), QStringLiteral("Two %1").arg(i),
                       QStringLiteral("Two"), i, two);
    }
    // A title far longer than any label holds.
    writeTaggedMp3(music + QStringLiteral("/B/Two/4.mp3"), QString(1 << 20, QLatin1Char('t')), QStringLiteral("Two"), 4,
                   QByteArray());
    // The list alternates between the albums, so the first cover is needed again after the second.
    // Its last entry is the track with the long title and no picture.
    ASSERT_TRUE(qmtest::writeFile(music + QStringLiteral("/both.m3u"), "A/One/1.mp3\nB/Two/1.mp3\nA/One/2.mp3\nB/Two/4.mp3\n"));
    const QStringList list{QStringLiteral("both.m3u"), QStringLiteral("Playlists")};
    const std::optional<QJsonValue> rows =
        call(QStringLiteral("tracks"), list + QStringList{QStringLiteral("1"), QStringLiteral("4")});
    ASSERT_TRUE(rows);
    // The rows are plain arrays in the order of "itemtags", so the columns are looked up there
    // instead of being assumed.
    const QStringList tags = ScriptHost::stringArray(call(QStringLiteral("itemtags"))->toArray());
    const int image = int(tags.indexOf(QStringLiteral("IMAG")));
    const int title = int(tags.indexOf(QStringLiteral("TIT2")));
    ASSERT_GE(image, 0);
    const QJsonArray r = rows->toArray();
    ASSERT_EQ(r.size(), 4);
    // A cover is named by the SHA-256 of its bytes, in hex. Tracks with the same picture therefore
    // name the same cover, in whichever file it was found.
    const QString hashOne = QString::fromLatin1(QCryptographicHash::hash(one, QCryptographicHash::Sha256).toHex());
    const QString hashTwo = QString::fromLatin1(QCryptographicHash::hash(two, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(r.at(0).toArray().at(image), QJsonValue(QJsonObject{{QStringLiteral("cover"), hashOne}}));
    EXPECT_EQ(r.at(1).toArray().at(image), QJsonValue(QJsonObject{{QStringLiteral("cover"), hashTwo}}));
    EXPECT_EQ(r.at(2).toArray().at(image), QJsonValue(QJsonObject{{QStringLiteral("cover"), hashOne}}));
    EXPECT_EQ(r.at(3).toArray().at(image), QJsonValue(QString()));
    // The title of 1048576 characters is cut to 8192, which bounds the size of a row whatever the
    // file's tag says.
    EXPECT_EQ(r.at(3).toArray().at(title).toString(), QString(8192, QLatin1Char('t')));
    const std::optional<QJsonValue> bytes = call(QStringLiteral("cover"), list + QStringList{hashTwo});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(ScriptHost::dataOf(*bytes), two);
    // A name of the right length that belongs to no picture in the list gets an empty string as
    // its answer, not a failed call.
    EXPECT_EQ(call(QStringLiteral("cover"), list + QStringList{QString(64, QLatin1Char('0'))}), QJsonValue(QString()));

    // Imported, each track has its album's picture.
    controller.setScriptPath(kFolderHelper);
    const WFPlaylist playlist(list.at(0), list.at(1));
    const std::shared_ptr<WFTracks> tracks = controller.tracksFor(&playlist);
    ASSERT_EQ(tracks->numberOfTracks(), 4);
    const QList<WFTrack> imported = tracks->trackListFromScript();
    EXPECT_EQ(imported.at(0)->value(QStringLiteral("IMAG")).toByteArray(), one);
    EXPECT_EQ(imported.at(1)->value(QStringLiteral("IMAG")).toByteArray(), two);
    EXPECT_EQ(imported.at(2)->value(QStringLiteral("IMAG")).toByteArray(), one);
    // The row had an empty string for the missing picture; after the import the key is gone
    // altogether.
    EXPECT_FALSE(imported.at(3)->contains(QStringLiteral("IMAG")));
}

TEST(RhythmboxHelper, TwoThousandTracksOfATenThousandSongLibraryInOneRun)
{
    qmtest::TempTree tree;
    tree.activate();
    ASSERT_TRUE(qmtest::writeRhythmboxLibrary(tree.dataHome(), qmtest::rhythmboxLibrary(10000, 2000, "Big")));
    // Every run of the helper is counted by a wrapper.
    const QString runs = tree.path(QStringLiteral("runs.log"));
    const QString wrapper = tree.path(QStringLiteral("helpers/rhythmbox"));
    // The wrapper appends its first argument, the handler's name, to the log and then replaces
    // itself with the real helper. Because of exec, the helper keeps the same process, input and
    // output, so the importer notices no difference.
    ASSERT_TRUE(qmtest::writeFile(wrapper, "#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(runs) + "'\nexec '" +
                                               QFile::encodeName(kRhythmboxHelper) + "' \"$@\"\n"));
    // The script is started as a program, so it needs the execute permission besides read and
    // write.
    ASSERT_TRUE(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const WFTrackImport import =
        WFImportController::importPlaylist(wrapper, WFPlaylist(QStringLiteral("Big"), QStringLiteral("Library")));
    EXPECT_EQ(import.status, WFTrackImport::Complete);
    ASSERT_TRUE(import.tracks);
    ASSERT_EQ(import.tracks->numberOfTracks(), 2000);
    const QList<WFTrack> list = import.tracks->trackListFromScript();
    EXPECT_EQ(list.at(1)->value(QStringLiteral("TIT2")).toString(), QStringLiteral("Song 7"));
    // Entry i of the playlist is song i * 7 modulo 10000: entry 1 is song 7, and the last is 1999
    // * 7 = 13993, so song 3993. This checks that the playlist's order is kept and not the
    // library's.
    EXPECT_EQ(list.last()->value(QStringLiteral("TIT2")).toString(), QStringLiteral("Song %1").arg((1999 * 7) % 10000));
    EXPECT_EQ(import.tracks->metaInfo().value(QStringLiteral("XSRC")).toString(), QStringLiteral("Rhythmbox"));
    // The library was read by one run of the helper.
    EXPECT_EQ(qmtest::readFile(runs), QByteArray("session\n"));
}

} // namespace
