/*
 * Runs playlist imports against a fake helper program whose answers come from a JSON table, and
 * checks the resulting tracks, statuses and helper calls. A test builds a table, hands it to
 * useHelper(), which installs the helper and points the controller at it, and then imports either
 * through the controller or through the static importPlaylist(), which also reports how the import
 * ended. The helper writes its calls to a log in the temporary tree, and the tests read that log
 * back to see which ranges of tracks were asked for. useHelper() has to come before an import, and
 * calling it again starts a fresh log, so one test can run many tables in a loop.
 */
#include "import/WFImportController.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/ScriptHost.h"
#include "model/WFTracks.h"
#include "support/FakeHelper.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

QJsonArray strings(const QStringList& list) { return QJsonArray::fromStringList(list); }

// Holds the temporary tree, the controller and the builders for helper tables. The tables are
// plain JSON objects keyed by helper call, so a test can take a standard table and replace single
// entries before it installs it.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        controller.setDraftTracks(nullptr, false);
    }
    // A helper whose "tracks" rows follow the template, with `count` tracks.
    void useHelper(QJsonObject table)
    {
        // The log path goes into the table itself, because trackCalls() and sessions() read the
        // calls from that file.
        table.insert(QStringLiteral("log"), logPath());
        if (!table.contains(QStringLiteral("describe")))
            table.insert(QStringLiteral("describe"),
                         QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Fake Player")}}}});
        // Without an entry of its own a table answers "true", so meta information is wanted by
        // default. MetaInformation puts in its own entry to try other replies.
        if (!table.contains(QStringLiteral("metainfo")))
            table.insert(QStringLiteral("metainfo"), QJsonObject{{QStringLiteral("result"), strings({QStringLiteral("true")})}});
        const QString path = qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER),
                                                       tree.path(QStringLiteral("helpers")), QStringLiteral("fake"),
                                                       table);
        // A fatal assertion returns from the function it stands in, so useHelper() has to return
        // void.
        ASSERT_FALSE(path.isEmpty());
        // Tests that loop over cases install several helpers in one tree. Removing the log here
        // keeps the calls of the previous case out of the next comparison.
        QFile::remove(logPath());
        // The helper is installed under the same folder and name each time. Going through an empty
        // path makes the second call a change of path even when the new path equals the old one.
        controller.setScriptPath(QString());
        controller.setScriptPath(path);
    }
    // The count is a double so that a test can pass a number beyond the range of int, such as
    // 1e12. The row is a template in which {n} stands for the track number: "Song {n}" gives "Song
    // 51" for track 51. Tests that need exact rows overwrite the "tracks" entry with a fixed
    // "result".
    static QJsonObject tracksTable(double count, const QJsonArray& tags, const QJsonArray& row)
    {
        return QJsonObject{{QStringLiteral("countitems"), QJsonObject{{QStringLiteral("result"), count}}},
                           {QStringLiteral("itemtags"), QJsonObject{{QStringLiteral("result"), tags}}},
                           {QStringLiteral("tracks"), QJsonObject{{QStringLiteral("rows"), row}}}};
    }
    QString logPath() const { return tree.path(QStringLiteral("calls.log")); }
    // The "tracks" calls made, as "first-last".
    QStringList trackCalls() const
    {
        // The log has one call per line with fields separated by the byte 0x1f. A "tracks" line
        // counts only with five fields, the last two being the range, so fields ending in 51 and
        // 100 give "51-100". The empty piece after a final newline is harmless, since split()
        // returns at least one part and first() is valid.
        QStringList calls;
        for (const QByteArray& line : qmtest::readFile(logPath()).split('\n')) {
            const QList<QByteArray> parts = line.split('\x1f');
            if (parts.first() == "tracks" && parts.size() == 5)
                calls.append(QString::fromUtf8(parts[3] + "-" + parts[4]));
        }
        return calls;
    }
    // Goes through the controller object, whose tracksFor() gives only the tracks. Use importOf()
    // where the status or the cover counts matter. The playlist lives on the stack and lasts just
    // for this call.
    std::shared_ptr<WFTracks> import()
    {
        const WFPlaylist playlist(QStringLiteral("Road Trip"), QStringLiteral("Library"));
        return controller.tracksFor(&playlist);
    }
    // The same import, with how it ended.
    WFTrackImport importOf(const std::atomic<bool>* cancel = nullptr) const
    {
        // The static import takes only the script path from the controller, so it can run from a
        // const method.
        return WFImportController::importPlaylist(controller.scriptPath(),
                                                  WFPlaylist(QStringLiteral("Road Trip"), QStringLiteral("Library")),
                                                  cancel);
    }
    // The number of runs of the helper that opened a session.
    int sessions() const
    {
        // Counts the lines that consist of exactly the word "session"; a longer line containing it
        // is not counted.
        return int(qmtest::readFile(logPath()).split('\n').count("session"));
    }
    // Merges extra keys into the "tracks" entry and keeps the others, such as the row template. A
    // key present in both takes the value from extra.
    static QJsonObject withTracks(QJsonObject table, const QJsonObject& extra)
    {
        QJsonObject tracks = table.value(QStringLiteral("tracks")).toObject();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            tracks.insert(it.key(), it.value());
        // toObject() gave a copy, so the changed object has to be put back into the table.
        table.insert(QStringLiteral("tracks"), tracks);
        return table;
    }
    // Gives one entry per track in track order, with an empty string where a track lacks the tag,
    // so positions match the tracks. An import without tracks gives an empty list.
    static QStringList column(const WFTrackImport& import, const QString& tag)
    {
        QStringList list;
        if (import.tracks) {
            for (const WFTrack& t : import.tracks->trackListFromScript())
                list.append(t->value(tag).toString());
        }
        return list;
    }

    // Declared before the controller and therefore destroyed after it, so the folder with the
    // helper outlasts the controller that points to it.
    qmtest::TempTree tree;
    WFImportController controller;
};

TEST_F(ControllerTest, TracksAreFetchedInBatchesOfFifty)
{
    struct Case {
        int count;
        QStringList calls;
    };
    // The counts sit on both sides of the batch limit. 50 tracks need one call and no empty one
    // after it, 51 need a second call for a single track, and 0 need none.
    const Case cases[] = {
        {0, {}},
        {1, {QStringLiteral("1-1")}},
        {49, {QStringLiteral("1-49")}},
        {50, {QStringLiteral("1-50")}},
        {51, {QStringLiteral("1-50"), QStringLiteral("51-51")}},
        {120, {QStringLiteral("1-50"), QStringLiteral("51-100"), QStringLiteral("101-120")}},
    };
    for (const Case& c : cases) {
        useHelper(tracksTable(c.count, strings({QStringLiteral("TRCK"), QStringLiteral("TIT2")}),
                              strings({QStringLiteral("{n}"), QStringLiteral("Song {n}")})));
        // The title of the last track is compared as well as the count, which shows that the
        // numbering runs on across batches instead of starting again at 1.
        const std::shared_ptr<WFTracks> tracks = import();
        ASSERT_TRUE(tracks);
        EXPECT_EQ(tracks->numberOfTracks(), c.count);
        EXPECT_EQ(trackCalls(), c.calls) << c.count;
        if (c.count > 0)
            EXPECT_EQ(tracks->trackListFromScript().last()->value(QStringLiteral("TIT2")).toString(),
                      QStringLiteral("Song %1").arg(c.count));
    }
}

TEST_F(ControllerTest, AHugeCountStopsAtTheFirstEmptyBatch)
{
    QJsonObject table = tracksTable(1e12, strings({QStringLiteral("TIT2")}), strings({QStringLiteral("Song {n}")}));
    QJsonObject rows = table.value(QStringLiteral("tracks")).toObject();
    // With rows missing from 61 on, batch 1-50 gives 50 tracks, 51-100 gives the 10 up to track
    // 60, and 101-150 gives none and ends the import. A batch that is merely short does not end
    // it, hence the third call.
    rows.insert(QStringLiteral("emptyFrom"), 61);
    table.insert(QStringLiteral("tracks"), rows);
    useHelper(table);
    const std::shared_ptr<WFTracks> tracks = import();
    EXPECT_EQ(tracks->numberOfTracks(), 60);
    EXPECT_EQ(trackCalls(), (QStringList{QStringLiteral("1-50"), QStringLiteral("51-100"), QStringLiteral("101-150")}));
}

TEST_F(ControllerTest, ValuesAreShapedAndEmptyColumnsPruned)
{
    // Columns: TRCK TIT2 TCOM TLEN; no track has a composer.
    const QJsonArray tags = strings({QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("TCOM"),
                                     QStringLiteral("TLEN")});
    // The count and the rows given here are placeholders; both entries are replaced below once the
    // list of rows is complete.
    QJsonObject table = tracksTable(0, tags, QJsonArray());
    struct Row {
        QJsonArray values;
        QVariantMap expected;
    };
    const QString L = QStringLiteral("TLEN"), T = QStringLiteral("TIT2"), N = QStringLiteral("TRCK");
    // A title wholly inside « and » is looked up as a localized string, while a lone « stays as it
    // is. A fraction is dropped from a length only behind the colon: "4:05.5" becomes "4:05", but
    // "4.05" and "1.5:00" are kept. The JSON number 6 is expected as the text "6". Empty values
    // are missing from the expected maps, not held as empty strings, because the maps are compared
    // whole.
    const Row rows[] = {
        {{QStringLiteral("1"), QStringLiteral("«Live»"), QString(), QStringLiteral("245")},
         {{N, QStringLiteral("1")}, {T, QBLocalizedString(QStringLiteral("Live"))}, {L, QStringLiteral("245")}}},
        {{QStringLiteral("2"), QStringLiteral("«"), QString(), QStringLiteral("4:05")},
         {{N, QStringLiteral("2")}, {T, QStringLiteral("«")}, {L, QStringLiteral("4:05")}}},
        {{QStringLiteral("3"), QStringLiteral("Three"), QString(), QStringLiteral("4.05")},
         {{N, QStringLiteral("3")}, {T, QStringLiteral("Three")}, {L, QStringLiteral("4.05")}}},
        {{QStringLiteral("4"), QStringLiteral("Four"), QString(), QStringLiteral("4:05.5")},
         {{N, QStringLiteral("4")}, {T, QStringLiteral("Four")}, {L, QStringLiteral("4:05")}}},
        // Short: the missing columns stay empty. Long: extra values ignored.
        {{QStringLiteral("5")}, {{N, QStringLiteral("5")}}},
        {{6, QStringLiteral("Six"), QString(), QStringLiteral("1.5:00"), QStringLiteral("extra")},
         {{N, QStringLiteral("6")}, {T, QStringLiteral("Six")}, {L, QStringLiteral("1.5:00")}}},
    };
    QJsonArray all;
    for (const Row& r : rows)
        all.append(r.values);
    // Every batch answers the same rows; one batch covers them all.
    table.insert(QStringLiteral("countitems"), QJsonObject{{QStringLiteral("result"), int(all.size())}});
    table.insert(QStringLiteral("tracks"), QJsonObject{{QStringLiteral("result"), all}});
    useHelper(table);
    const std::shared_ptr<WFTracks> tracks = import();
    // This has to be fatal, since the loop below uses the position in the track list as an index
    // into rows.
    ASSERT_EQ(tracks->numberOfTracks(), int(std::size(rows)));
    const QList<WFTrack> list = tracks->trackListFromScript();
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ(*list.at(i), rows[i].expected) << i;
    // A tag leaves the list only if no track has a value for it. TLEN stays although the short row
    // 5 has none.
    EXPECT_FALSE(tracks->ID3Tags().contains(QStringLiteral("TCOM")));
    EXPECT_TRUE(tracks->ID3Tags().contains(QStringLiteral("TLEN")));
}

TEST_F(ControllerTest, PictureBytesStayBytes)
{
    QJsonObject table = tracksTable(1, strings({QStringLiteral("TIT2"), QStringLiteral("IMAG")}), QJsonArray());
    table.insert(QStringLiteral("tracks"),
                 QJsonObject{{QStringLiteral("result"),
                              QJsonArray{QJsonArray{QStringLiteral("Song"),
                                                    QJsonObject{{QStringLiteral("data"), QStringLiteral("AAEC")}}}}}});
    useHelper(table);
    const std::shared_ptr<WFTracks> tracks = import();
    ASSERT_EQ(tracks->numberOfTracks(), 1);
    // The helper sends binary data as an object with base64 text under "data". The expected array
    // needs its explicit length, because its first byte is zero and would otherwise end the string
    // at once.
    EXPECT_EQ(tracks->trackListFromScript().first()->value(QStringLiteral("IMAG")).toByteArray(),
              QByteArray("\x00\x01\x02", 3));
}

TEST_F(ControllerTest, CoversThatAreNoPicturesAreLeftOutAndCounted)
{
    // Two tracks name two covers: a picture (a PNG header) and a text.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const QByteArray text("just some words, not a picture");
    // A row does not carry the picture but names it by the SHA-256 of its bytes in hexadecimal.
    // The bytes come from a separate "cover" call, in base64.
    const auto hashOf = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    };
    // Each pass installs its own helper with one track, so the counts below belong to a single
    // cover.
    for (const auto& [bytes, kept] : {std::pair{png, true}, std::pair{text, false}}) {
        SCOPED_TRACE(kept);
        QJsonObject table = tracksTable(1, strings({QStringLiteral("TIT2"), QStringLiteral("IMAG")}), QJsonArray());
        table.insert(QStringLiteral("tracks"),
                     QJsonObject{{QStringLiteral("result"),
                                  QJsonArray{QJsonArray{QStringLiteral("Song"),
                                                        QJsonObject{{QStringLiteral("cover"), hashOf(bytes)}}}}}});
        table.insert(QStringLiteral("cover"),
                     QJsonObject{{QStringLiteral("result"),
                                  QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}}}});
        useHelper(table);
        const WFTrackImport result = importOf();
        // Leaving out a cover does not make the import partial; the track keeps its title and the
        // loss shows only in the counter.
        EXPECT_EQ(result.status, WFTrackImport::Complete);
        ASSERT_TRUE(result.tracks);
        ASSERT_EQ(result.tracks->numberOfTracks(), 1);
        const WFTrack track = result.tracks->trackListFromScript().first();
        EXPECT_EQ(track->value(QStringLiteral("TIT2")).toString(), QStringLiteral("Song"));
        EXPECT_EQ(track->value(QStringLiteral("IMAG")).toByteArray(), kept ? bytes : QByteArray());
        EXPECT_EQ(result.coversNotPictures, kept ? 0 : 1);
        // Covers refused for their content and covers refused for the size limit have separate
        // counters, and one cover must not raise both.
        EXPECT_EQ(result.coversOverCap, 0);
    }
}

TEST_F(ControllerTest, ThreeHundredMegabyteCoversKeepTheCapAndCountTheRest)
{
    // 300 tracks, each with a cover of its own of 1 MiB: the import keeps
    // 256 MiB of them and counts the 44 it left out; the tracks all come.
    const QJsonObject pictures{{QStringLiteral("count"), 300}, {QStringLiteral("bytes"), 1 << 20}};
    QJsonObject table = tracksTable(300, strings({QStringLiteral("TIT2"), QStringLiteral("IMAG")}),
                                    QJsonArray{QStringLiteral("Song {n}")});
    // The same description of the pictures goes to "tracks" and "cover", so that the names in the
    // rows and the bytes served for them belong together.
    table = withTracks(table, QJsonObject{{QStringLiteral("pictures"), pictures}});
    table.insert(QStringLiteral("cover"), QJsonObject{{QStringLiteral("pictures"), pictures}});
    table.insert(QStringLiteral("session"), true);
    useHelper(table);
    const WFTrackImport result = importOf();
    EXPECT_EQ(result.status, WFTrackImport::Complete);
    ASSERT_TRUE(result.tracks);
    ASSERT_EQ(result.imported, 300);
    int withCover = 0;
    qint64 kept = 0;
    for (const WFTrack& t : result.tracks->trackListFromScript()) {
        const QByteArray cover = t->value(QStringLiteral("IMAG")).toByteArray();
        if (!cover.isEmpty()) {
            ++withCover;
            kept += cover.size();
            // A cover is kept whole or not at all. One cut to fit the remaining space would fail
            // here.
            EXPECT_EQ(cover.size(), 1 << 20);
        }
    }
    EXPECT_EQ(withCover, 256);
    EXPECT_LE(kept, WFImportController::kMaxPictureBytes);
    EXPECT_EQ(result.coversOverCap, 44);
    EXPECT_EQ(result.coversNotPictures, 0);
    EXPECT_EQ(result.coversUnreadable, 0);
    // The last track arrives with its title, so reaching the picture limit stops the pictures and
    // not the tracks.
    EXPECT_EQ(column(result, QStringLiteral("TIT2")).last(), QStringLiteral("Song 300"));
}

TEST_F(ControllerTest, MetaInformation)
{
    const QString A = QStringLiteral("TPE1"), B = QStringLiteral("TALB");
    // An expected value of nullopt means that the tracks carry no meta information at all, which
    // differs from a map with empty names in it.
    struct Case {
        const char* name;
        QJsonArray rows;
        QJsonArray meta;
        std::optional<QVariantMap> expected;
    };
    const QString va = QBLocalizedString(QStringLiteral("Various Artists"));
    const QString val = QBLocalizedString(QStringLiteral("Various Albums"));
    // The title comes from the playlist name and the source from the title in the default
    // "describe" reply of useHelper().
    auto base = [](const QString& artist, const QString& album) {
        return QVariantMap{{QStringLiteral("XMTI"), QStringLiteral("Road Trip")},
                           {QStringLiteral("XSRC"), QStringLiteral("Fake Player")},
                           {QStringLiteral("XMPE"), artist},
                           {QStringLiteral("XMAL"), album}};
    };
    // The reply after "true" is a flat list of keys and values: A, a, XMTI, Mine, B. The last key
    // has no value and gets an empty string, and XMTI replaces the playlist name "Road Trip" with
    // "Mine".
    QVariantMap extra = base(QStringLiteral("Ann"), QStringLiteral("One"));
    extra.insert(QStringLiteral("A"), QStringLiteral("a"));
    extra.insert(QStringLiteral("B"), QString());
    extra.insert(QStringLiteral("XMTI"), QStringLiteral("Mine"));
    // Names that differ between tracks turn into the "Various" texts, separately for artist and
    // album. One track without an album empties both names, even though the artist is Ann on both
    // tracks.
    const Case cases[] = {
        {"one artist, one album",
         {strings({QStringLiteral("Ann"), QStringLiteral("One")}), strings({QStringLiteral("Ann"), QStringLiteral("One")})},
         strings({QStringLiteral("true")}),
         base(QStringLiteral("Ann"), QStringLiteral("One"))},
        {"various artists, one album",
         {strings({QStringLiteral("Ann"), QStringLiteral("One")}), strings({QStringLiteral("Bob"), QStringLiteral("One")})},
         strings({QStringLiteral("true")}),
         base(va, QStringLiteral("One"))},
        {"various both",
         {strings({QStringLiteral("Ann"), QStringLiteral("One")}), strings({QStringLiteral("Bob"), QStringLiteral("Two")})},
         strings({QStringLiteral("true")}),
         base(va, val)},
        {"artist but no album",
         {strings({QStringLiteral("Ann"), QString()}), strings({QStringLiteral("Ann"), QStringLiteral("Two")})},
         strings({QStringLiteral("true")}),
         base(QString(), QString())},
        {"extra pairs replace",
         {strings({QStringLiteral("Ann"), QStringLiteral("One")})},
         strings({QStringLiteral("true"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("XMTI"),
                  QStringLiteral("Mine"), QStringLiteral("B")}),
         extra},
        {"not wanted",
         {strings({QStringLiteral("Ann"), QStringLiteral("One")})},
         strings({QStringLiteral("false"), QStringLiteral("A"), QStringLiteral("a")}),
         std::nullopt},
        {"failed call", {strings({QStringLiteral("Ann"), QStringLiteral("One")})}, QJsonArray(), std::nullopt},
    };
    for (const Case& c : cases) {
        QJsonObject table = tracksTable(c.rows.size(), strings({A, B}), QJsonArray());
        table.insert(QStringLiteral("tracks"), QJsonObject{{QStringLiteral("result"), c.rows}});
        // An empty meta array in a case stands for a helper that exits with code 1 on this call,
        // not for an empty reply.
        table.insert(QStringLiteral("metainfo"), c.meta.isEmpty() ? QJsonObject{{QStringLiteral("exit"), 1}}
                                                                  : QJsonObject{{QStringLiteral("result"), c.meta}});
        useHelper(table);
        // Only the meta information fails or is declined in some cases, and tracksFor() still has
        // to return an object there, as the pointer is used unchecked below.
        const std::shared_ptr<WFTracks> tracks = import();
        if (c.expected)
            EXPECT_EQ(tracks->metaInfo(), *c.expected) << c.name;
        else
            EXPECT_TRUE(tracks->metaInfo().isEmpty()) << c.name;
    }
}

TEST_F(ControllerTest, NoPlaylistGivesAnEmptyListWithEveryTag)
{
    useHelper(tracksTable(3, strings({QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("TCOM")}),
                          strings({QStringLiteral("{n}")})));
    // The helper would count three tracks, but without a playlist no rows are asked for. Tags are
    // not pruned here, so all three remain although no track has a value for them.
    const std::shared_ptr<WFTracks> tracks = controller.tracksFor(nullptr);
    EXPECT_EQ(tracks->numberOfTracks(), 0);
    EXPECT_EQ(tracks->ID3Tags(), (QStringList{QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("TCOM")}));
    EXPECT_TRUE(trackCalls().isEmpty());
}

TEST_F(ControllerTest, AFailingHelperReadsEmpty)
{
    // "checkversion" answers with a text where only a true value should pass, and the count is
    // negative and has to read as 0. There is no "itemtags" entry, so the tag list is empty as
    // well.
    useHelper(QJsonObject{{QStringLiteral("playlists"), QJsonObject{{QStringLiteral("crash"), true}}},
                          {QStringLiteral("checkversion"), QJsonObject{{QStringLiteral("result"), QStringLiteral("yes")}}},
                          {QStringLiteral("countitems"), QJsonObject{{QStringLiteral("result"), -4}}}});
    EXPECT_TRUE(controller.playlists().isEmpty());
    EXPECT_FALSE(controller.checkVersion());
    EXPECT_EQ(controller.countTracks(WFPlaylist(QStringLiteral("x"), QStringLiteral("y"))), 0);
    EXPECT_TRUE(controller.trackTags().isEmpty());
    // tracksFor() gives an empty track list on failure and not a null pointer. The result of
    // importPlaylist() differs: its tracks are null when the import failed.
    const std::shared_ptr<WFTracks> tracks = import();
    EXPECT_EQ(tracks->numberOfTracks(), 0);
}

TEST_F(ControllerTest, PlaylistRepliesBecomeRecords)
{
    // Four items in the reply give four records, whatever their shape. A pair of empty names is a
    // section, a lone name gets an empty source, and an item that is no array becomes a section as
    // well, so list positions match the reply.
    useHelper(QJsonObject{{QStringLiteral("playlists"),
                           QJsonObject{{QStringLiteral("result"),
                                        QJsonArray{strings({QString(), QString()}),
                                                   strings({QStringLiteral("Mix"), QStringLiteral("Library")}),
                                                   QJsonArray{QStringLiteral("Solo")}, QStringLiteral("junk")}}}}});
    const QList<WFPlaylistPtr> list = controller.playlists();
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(list[0]->isSection());
    EXPECT_EQ(*list[1], WFPlaylist(QStringLiteral("Mix"), QStringLiteral("Library")));
    // Two playlists with the same name are different when their sources differ.
    EXPECT_FALSE(*list[1] == WFPlaylist(QStringLiteral("Mix"), QStringLiteral("Other")));
    EXPECT_EQ(*list[2], WFPlaylist(QStringLiteral("Solo"), QString()));
    EXPECT_TRUE(list[3]->isSection());
}

TEST_F(ControllerTest, DraftTrackEditsIgnoreBadIndices)
{
    auto tracks = WFTracks::tracksWithTrackCount(0);
    tracks->setID3Tags({QStringLiteral("TRCK"), QStringLiteral("TIT2")});
    for (int i = 0; i < 4; ++i)
        tracks->addTrack(std::make_shared<QVariantMap>(QVariantMap{{QStringLiteral("TRCK"), QString::number(i)}}));
    // The controller works on the same track list that the test holds, so the edits below can be
    // checked through tracks.
    controller.setDraftTracks(tracks, true);
    // Valid positions run from 0 up to and including the number of tracks. With four tracks, -1
    // and 5 are ignored, while 4 appends.
    controller.addTrackAtIndex(-1);
    controller.addTrackAtIndex(5);
    EXPECT_EQ(tracks->numberOfTracks(), 4);
    controller.addTrackAtIndex(4);
    ASSERT_EQ(tracks->numberOfTracks(), 5);
    // A new track holds each tag of the list with an empty string, unlike imported tracks, where
    // empty values are missing.
    EXPECT_EQ(*tracks->trackListFromScript().last(),
              (QVariantMap{{QStringLiteral("TRCK"), QString()}, {QStringLiteral("TIT2"), QString()}}));
    // Unsorted, repeated and outside: tracks 0 and 2 go, nothing else.
    controller.removeTracks({2, 0, 2, -1, 9});
    QStringList left;
    for (const WFTrack& t : tracks->trackListFromScript())
        left.append(t->value(QStringLiteral("TRCK")).toString());
    EXPECT_EQ(left, (QStringList{QStringLiteral("1"), QStringLiteral("3"), QString()}));
}

// ---- hostile helpers at real sizes

TEST_F(ControllerTest, ABatchOverTheReplyCapIsAskedForInHalves)
{
    // Fifty rows of 2 MiB each: about 100 MiB in one reply, over the cap.
    const QString big(2 << 20, QLatin1Char('a'));
    useHelper(tracksTable(50, strings({QStringLiteral("TRCK"), QStringLiteral("TIT2")}),
                          strings({QStringLiteral("{n}"), big})));
    const WFTrackImport result = importOf();
    EXPECT_EQ(result.status, WFTrackImport::Complete);
    EXPECT_EQ(result.imported, 50);
    // The refused call for 1-50 shows in the log too. Each half is about 50 MiB and fits, so
    // neither is divided further.
    EXPECT_EQ(trackCalls(), (QStringList{QStringLiteral("1-50"), QStringLiteral("1-25"), QStringLiteral("26-50")}));
    const QStringList numbers = column(result, QStringLiteral("TRCK"));
    ASSERT_EQ(numbers.size(), 50);
    EXPECT_EQ(numbers.last(), QStringLiteral("50"));
    // Each title is cut to the longest string a reply holds.
    EXPECT_EQ(column(result, QStringLiteral("TIT2")).first().size(), kit::ScriptHost::kMaxStringBytes);
}

TEST_F(ControllerTest, ASingleRowOverTheCapIsLeftOutAndTheRestImported)
{
    // Row 2 alone is 70 MiB, which is over the limit for one reply, so no division can make it
    // fit.
    const QJsonObject bloat{{QStringLiteral("row"), 2}, {QStringLiteral("bytes"), 70 << 20}};
    useHelper(withTracks(tracksTable(3, strings({QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("COMM")}),
                                     strings({QStringLiteral("{n}"), QStringLiteral("Song {n}")})),
                         {{QStringLiteral("bloat"), bloat}}));
    const WFTrackImport result = importOf();
    // The lost row makes the import partial, and expected and imported tell how many are missing.
    EXPECT_EQ(result.status, WFTrackImport::Partial);
    EXPECT_EQ(result.expected, 3);
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(column(result, QStringLiteral("TIT2")), (QStringList{QStringLiteral("Song 1"), QStringLiteral("Song 3")}));
    // The first half takes the odd row: 1-3 splits into 1-2 and 3-3, and 1-2 into 1-1 and 2-2. A
    // single row cannot be split, so 2-2 is given up and the import goes on with 3-3.
    EXPECT_EQ(trackCalls(), (QStringList{QStringLiteral("1-3"), QStringLiteral("1-2"), QStringLiteral("1-1"),
                                         QStringLiteral("2-2"), QStringLiteral("3-3")}));
}

TEST_F(ControllerTest, AThirtyMegabyteTitleIsCutNotThePlaylist)
{
    const QJsonObject bloat{{QStringLiteral("row"), 3}, {QStringLiteral("bytes"), 30 << 20}};
    // The template fills only the first of the two columns, so the long text of row 3 lands in its
    // title.
    useHelper(withTracks(tracksTable(5, strings({QStringLiteral("TRCK"), QStringLiteral("TIT2")}),
                                     strings({QStringLiteral("{n}")})),
                         {{QStringLiteral("bloat"), bloat}}));
    const WFTrackImport result = importOf();
    // At 30 MiB the reply still fits, so only the string is shortened. Cutting a value does not
    // count as a loss of tracks.
    EXPECT_EQ(result.status, WFTrackImport::Complete);
    EXPECT_EQ(column(result, QStringLiteral("TRCK")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5")}));
    EXPECT_EQ(column(result, QStringLiteral("TIT2")).at(2), QString(kit::ScriptHost::kMaxStringBytes, QLatin1Char('b')));
}

TEST_F(ControllerTest, HowAnImportEnded)
{
    // The field tracks is merged into the "tracks" entry and keeps the row template, whereas
    // replace exchanges whole entries of the table.
    struct Case {
        const char* name;
        double count;
        QJsonObject tracks;
        QJsonObject replace;
        WFTrackImport::Status status;
        int imported;
    };
    const QJsonObject crash{{QStringLiteral("crash"), true}};
    // At least one track makes an import that stops early partial; none out of an expected 20
    // makes it failed. A count of 0 is complete when the helper gave it, but failed when the count
    // call itself went wrong.
    const Case cases[] = {
        {"all of them", 120, {}, {}, WFTrackImport::Complete, 120},
        {"an empty playlist", 0, {}, {}, WFTrackImport::Complete, 0},
        {"stops answering after 60", 120, {{QStringLiteral("emptyFrom"), 61}}, {}, WFTrackImport::Partial, 60},
        {"crashes on the rows", 20, {}, {{QStringLiteral("tracks"), crash}}, WFTrackImport::Failed, 0},
        {"no rows at all", 20, {{QStringLiteral("emptyFrom"), 1}}, {}, WFTrackImport::Failed, 0},
        {"cannot count", 0, {}, {{QStringLiteral("countitems"), QJsonObject{{QStringLiteral("exit"), 1}}}},
         WFTrackImport::Failed, 0},
        {"no tags", 3, {}, {{QStringLiteral("itemtags"), crash}}, WFTrackImport::Failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject table = withTracks(tracksTable(c.count, strings({QStringLiteral("TRCK"), QStringLiteral("TIT2")}),
                                                   strings({QStringLiteral("{n}"), QStringLiteral("Song {n}")})),
                                       c.tracks);
        // Applied last, so an entry in replace wins over what tracksTable() and withTracks() put
        // there.
        for (auto it = c.replace.begin(); it != c.replace.end(); ++it)
            table.insert(it.key(), it.value());
        useHelper(table);
        const WFTrackImport result = importOf();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.imported, c.imported);
        // An empty playlist still gives a track list with nothing in it; in these cases the
        // pointer is null only after a failure.
        EXPECT_EQ(bool(result.tracks), c.status != WFTrackImport::Failed);
    }
}

TEST_F(ControllerTest, AHelperThatKeepsASessionRunsOnce)
{
    QJsonObject table = tracksTable(120, strings({QStringLiteral("TRCK"), QStringLiteral("TIT2")}),
                                    strings({QStringLiteral("{n}"), QStringLiteral("Song {n}")}));
    table.insert(QStringLiteral("session"), true);
    useHelper(table);
    const WFTrackImport result = importOf();
    EXPECT_EQ(result.status, WFTrackImport::Complete);
    EXPECT_EQ(result.imported, 120);
    // The count, the tags and the three batches all go through one run of the helper. The log
    // shows the same ranges as for a helper without a session.
    EXPECT_EQ(sessions(), 1);
    EXPECT_EQ(trackCalls(), (QStringList{QStringLiteral("1-50"), QStringLiteral("51-100"), QStringLiteral("101-120")}));
    EXPECT_EQ(result.tracks->metaInfo().value(QStringLiteral("XSRC")).toString(), QStringLiteral("Fake Player"));
}

TEST_F(ControllerTest, ACancelEndsAnImportAtOnce)
{
    QJsonObject table = tracksTable(10, strings({QStringLiteral("TIT2")}), QJsonArray());
    table.insert(QStringLiteral("tracks"), QJsonObject{{QStringLiteral("sleep"), 20000}});
    useHelper(table);
    std::atomic<bool> cancel{false};
    // The flag is set only once the log shows a "tracks" call, so the cancel arrives while the
    // import is waiting for rows and not before it has begun.
    std::thread canceller = qmtest::cancelOnceCalled(cancel, logPath(), "tracks");
    QElapsedTimer clock;
    clock.start();
    const WFTrackImport result = importOf(&cancel);
    // Joined before the checks, because the thread uses the local flag and destroying a thread
    // that is still joinable ends the program.
    canceller.join();
    EXPECT_EQ(result.status, WFTrackImport::Cancelled);
    EXPECT_FALSE(result.tracks);
    // The limit lies far below the 20000 in the table, so the test passes only if the import stops
    // without waiting for the sleeping call to finish.
    EXPECT_LT(clock.elapsed(), 5000);
}

// Needs no helper or controller, as the method is static. An invalid value is refused and leaves
// both the track and the tag list alone. Setting a tag twice keeps the later value, here "b", but
// lists the tag once.
TEST(ControllerStatics, SetInIgnoreNil)
{
    QVariantMap track;
    QStringList present;
    EXPECT_FALSE(WFImportController::setInIgnoreNil(track, present, QVariant(), QStringLiteral("TIT2")));
    EXPECT_TRUE(WFImportController::setInIgnoreNil(track, present, QStringLiteral("a"), QStringLiteral("TIT2")));
    EXPECT_TRUE(WFImportController::setInIgnoreNil(track, present, QStringLiteral("b"), QStringLiteral("TIT2")));
    EXPECT_EQ(present, QStringList{QStringLiteral("TIT2")});
    EXPECT_EQ(track.value(QStringLiteral("TIT2")).toString(), QStringLiteral("b"));
}

} // namespace
