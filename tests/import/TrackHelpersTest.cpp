#include "import/WFImportController.h"

#include "kit/foundation/ScriptHost.h"
#include "model/WFTracks.h"
#include "support/TestEnv.h"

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

const QString kFolderHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-folder");
const QString kRhythmboxHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-rhythmbox");
const QString kStrawberryHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-strawberry");
const QString kClementineHelper = QStringLiteral(QUILLMARK_TRACK_HELPER_DIR "/quillmark-tracks-clementine");
const QByteArray kPicture("\x89PNG\r\n\x1a\n-cover-", 16);

// Silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz): about 1.6 s.
QByteArray mp3Frames()
{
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
    for (int i = 0; i < 8; ++i)
        info[10 + i] = char((packed >> (56 - 8 * i)) & 0xff);
    return b + info;
}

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

class FolderHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        music = tree.home() + QStringLiteral("/Music");
        ASSERT_TRUE(qmtest::writeFile(tree.configHome() + QStringLiteral("/user-dirs.dirs"),
                                      "# made by a test\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"));
    }
    void makeLibrary()
    {
        const QString album = music + QStringLiteral("/Ann/Live Album");
        // Written out of order: the helper sorts by track number.
        const QString mp3 = album + QStringLiteral("/b.mp3");
        ASSERT_TRUE(qmtest::writeFile(mp3, mp3Frames()));
        {
            TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
            TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
            tag->setTitle(TagLib::String("Zwei – «Live»", TagLib::String::UTF8));
            tag->setArtist("Ann");
            tag->setAlbum("Live Album");
            tag->setTrack(2);
            auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
            picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            picture->setMimeType("image/png");
            picture->setPicture(TagLib::ByteVector(kPicture.constData(), uint(kPicture.size())));
            tag->addFrame(picture);
            ASSERT_TRUE(file.save());
        }
        const QString flac = album + QStringLiteral("/a.flac");
        ASSERT_TRUE(qmtest::writeFile(flac, flacHeader()));
        {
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
        ASSERT_TRUE(qmtest::writeFile(music + QStringLiteral("/Bob/Demo/cover.png"), "folder-cover"));
        // Playlists: relative and absolute entries, a missing file, a stream.
        ASSERT_TRUE(qmtest::writeFile(music + QStringLiteral("/lists/mix.m3u8"),
                                      "#EXTM3U\n#EXTINF:1,x\n../Bob/Demo/take.wav\n" +
                                          QFile::encodeName(mp3) + "\nmissing.mp3\nhttp://radio/x\n"));
        ASSERT_TRUE(qmtest::writeFile(music + QStringLiteral("/lists/two.pls"),
                                      "[playlist]\nFile2=../Ann/Live Album/a.flac\nFile1=" + QFile::encodeName(wav) +
                                          "\nNumberOfEntries=2\n"));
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
    EXPECT_EQ(rows, (QStringList{QStringLiteral("|"), QStringLiteral("|Albums"), QStringLiteral("Ann/Live Album|Albums"),
                                 QStringLiteral("Bob/Demo|Albums"), QStringLiteral("|-"), QStringLiteral("|Playlists"),
                                 QStringLiteral("lists/mix.m3u8|Playlists"), QStringLiteral("lists/one.xspf|Playlists"),
                                 QStringLiteral("lists/two.pls|Playlists")}));

    EXPECT_EQ(titles(QStringLiteral("Ann/Live Album"), QStringLiteral("Albums")),
              (QStringList{QStringLiteral("Eins"), QStringLiteral("Zwei – «Live»")}));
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
    const QVariantMap flac = *tracks->trackListFromScript().at(0);
    const QVariantMap mp3 = *tracks->trackListFromScript().at(1);
    EXPECT_EQ(flac.value(QStringLiteral("TLEN")).toString(), QStringLiteral("4:05"));
    EXPECT_EQ(flac.value(QStringLiteral("TRCK")).toString(), QStringLiteral("1"));
    EXPECT_EQ(mp3.value(QStringLiteral("TRCK")).toString(), QStringLiteral("2"));
    EXPECT_EQ(mp3.value(QStringLiteral("TLEN")).toString(), QStringLiteral("0:01"));
    EXPECT_EQ(mp3.value(QStringLiteral("IMAG")).toByteArray(), kPicture);
    EXPECT_FALSE(flac.contains(QStringLiteral("IMAG")));
    EXPECT_EQ(tracks->metaInfo().value(QStringLiteral("XMPE")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(tracks->metaInfo().value(QStringLiteral("XMAL")).toString(), QStringLiteral("Live Album"));
    EXPECT_EQ(tracks->metaInfo().value(QStringLiteral("XSRC")).toString(), QStringLiteral("Music Folder"));
    EXPECT_FALSE(tracks->ID3Tags().contains(QStringLiteral("TCOM")));

    // The cover of the nth track: embedded, else the folder's picture.
    const std::optional<QJsonValue> embedded = call(QStringLiteral("coverart"),
                                                    {album.name(), album.source(), QStringLiteral("2"), QStringLiteral("2")});
    ASSERT_TRUE(embedded);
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
    for (const QJsonValue& r : ScriptHost::listOf(reply.value_or(QJsonValue())))
        rows.append(ScriptHost::stringArray(r.toArray()).join(QLatin1Char('|')));
    return rows;
}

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
    EXPECT_EQ(rowsOf(ScriptHost::call(kRhythmboxHelper, QStringLiteral("playlists"))),
              (QStringList{QStringLiteral("|"), QStringLiteral("Road Trip|Library"), QStringLiteral("Play Queue|Library"),
                           QStringLiteral("|-"), QStringLiteral("|Recently Added")}));
    const QStringList tags{QStringLiteral("TIT2"), QStringLiteral("TALB"), QStringLiteral("TLEN"), QStringLiteral("TYER")};
    EXPECT_EQ(trackRows(kRhythmboxHelper, QStringLiteral("Road Trip"), QStringLiteral("Library"), tags),
              (QStringList{QStringLiteral("No Album||1:01|"), QStringLiteral("Café Song|One|4:05|2000")}));
    EXPECT_EQ(trackRows(kRhythmboxHelper, QStringLiteral("Play Queue"), QStringLiteral("Library"), tags).size(), 1);
    EXPECT_TRUE(trackRows(kRhythmboxHelper, QStringLiteral("Recently Added"), QStringLiteral("Library"), tags).isEmpty());
    // A document that declares entities is not read.
    ASSERT_TRUE(qmtest::writeFile(folder + QStringLiteral("rhythmdb.xml"),
                                  "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]><rhythmdb>&a;</rhythmdb>"));
    EXPECT_EQ(ScriptHost::call(kRhythmboxHelper, QStringLiteral("checkversion")), QJsonValue(false));
}

void exec(sqlite3* db, const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

// A library trimmed to the columns the helper reads, in either dialect.
void makePlayerDatabase(const QString& path, bool clementine)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray url = clementine ? "filename" : "url";
    const QByteArray key = clementine ? "library_id" : "collection_id";
    exec(db, "CREATE TABLE songs (title TEXT, album TEXT, artist TEXT, track INTEGER, disc INTEGER, year INTEGER, "
             "genre TEXT, composer TEXT, comment TEXT, length INTEGER, " + url + " TEXT)");
    exec(db, "CREATE TABLE playlists (name TEXT, ui_order INTEGER, is_favorite INTEGER)");
    exec(db, "CREATE TABLE playlist_items (playlist INTEGER, type TEXT, " + key + " INTEGER, " + url +
                 " TEXT, title TEXT, artist TEXT, album TEXT, length INTEGER)");
    exec(db, "INSERT INTO songs VALUES ('Alpha', 'Disc', 'Ann', 1, -1, 1999, 'Pop', '', '', 245000000000, "
             "'file:///m/a.mp3')");
    exec(db, "INSERT INTO songs VALUES ('Beta', 'Disc', 'Ann', 2, 1, -1, '', '', '', -1, 'file:///m/b.mp3')");
    exec(db, "INSERT INTO playlists VALUES ('Hidden', -1, 0)");
    exec(db, "INSERT INTO playlists VALUES ('Second', 2, 0)");
    exec(db, "INSERT INTO playlists VALUES ('Favourite', -1, 1)");
    exec(db, "INSERT INTO playlists VALUES ('First', 1, 0)");
    // "Second": library song 2, a stream, library song 1 (ROWID order).
    exec(db, "INSERT INTO playlist_items VALUES (2, '2', 2, NULL, NULL, NULL, NULL, NULL)");
    exec(db, "INSERT INTO playlist_items VALUES (2, '5', NULL, 'http://radio', 'Radio', 'DJ', NULL, 61000000000)");
    exec(db, "INSERT INTO playlist_items VALUES (2, '2', 1, NULL, NULL, NULL, NULL, NULL)");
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
        EXPECT_EQ(ScriptHost::call(c.helper, QStringLiteral("checkversion")), QJsonValue(false));
        makePlayerDatabase(c.database, c.clementine);
        const std::optional<QJsonValue> d = ScriptHost::call(c.helper, QStringLiteral("describe"));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->toObject().value(QStringLiteral("title")).toString(), c.title);
        EXPECT_EQ(ScriptHost::call(c.helper, QStringLiteral("checkversion")), QJsonValue(true));
        EXPECT_EQ(rowsOf(ScriptHost::call(c.helper, QStringLiteral("playlists"))),
                  (QStringList{QStringLiteral("|"), QStringLiteral("Favourite|") + c.title,
                               QStringLiteral("First|") + c.title, QStringLiteral("Second|") + c.title}));
        EXPECT_EQ(trackRows(c.helper, QStringLiteral("Second"), c.title, tags),
                  (QStringList{QStringLiteral("Beta|Ann|2|1||"), QStringLiteral("Radio|DJ||||1:01"),
                               QStringLiteral("Alpha|Ann|1||1999|4:05")}));
        EXPECT_TRUE(trackRows(c.helper, QStringLiteral("Hidden"), c.title, tags).isEmpty());
        // The library is opened read-only: nothing was written beside it.
        EXPECT_FALSE(QFileInfo::exists(c.database + QStringLiteral("-journal")));
    }
}

} // namespace
