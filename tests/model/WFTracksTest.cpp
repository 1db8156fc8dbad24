/*
 * Checks a track list in memory, on its way out to XML and on its way back in. Writing yields two
 * outputs, the element text and a map of side files that holds byte values, and reading needs
 * both, so the round-trip helper hands the same map to each end. The tests also pin down the two
 * views of a track: the stored maps, shared with the caller, and the merged answers, where meta
 * information is laid over a copy. Texts, sample tracks and the sample picture come from the main
 * bundle, so every test runs against a temporary one and the static caches are cleared before and
 * after it.
 */
#include "model/WFTracks.h"

#include "common/QBXMLParser.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Returns a shared map, so a test that keeps the pointer sees edits made through the list, and the
// list sees edits made through the pointer.
WFTrack track(const QVariantMap& values)
{
    return std::make_shared<QVariantMap>(values);
}

// A main bundle of the test's own, with the texts and resources the track
// list reads.
class WFTracksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.activate();
        root_ = tree_.path("bundle");
        qmtest::writeFile(root_ + "/Info.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>CFBundleName</key><string>quillmark</string></dict></plist>\n");
        // ID3TAGS supplies eleven identifiers in order, and each has a matching Column text. The
        // format-track test repeats this order literally, so the two must change together.
        qmtest::writeFile(root_ + "/English.lproj/Localizable.strings",
                          "\"ID3TAGS\" = \"TRCK,TIT2,TLEN,TPOS,TYER,TDOR,XDIM,XMTI,XMAL,XMPE,IMAG\";\n"
                          "\"ColumnTRCK\" = \"Track\";\n\"ColumnTIT2\" = \"Title\";\n\"ColumnTLEN\" = \"Time\";\n"
                          "\"ColumnTPOS\" = \"Disc\";\n\"ColumnTYER\" = \"Year\";\n\"ColumnTDOR\" = \"Released\";\n"
                          "\"ColumnXDIM\" = \"Extra\";\n\"ColumnXMTI\" = \"Playlist\";\n\"ColumnXMAL\" = \"Album Title\";\n"
                          "\"ColumnXMPE\" = \"Album Artist\";\n\"ColumnIMAG\" = \"Picture\";\n"
                          "\"Untitled\" = \"Untitled\";\n");
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(root_));
        // The caches are static and would otherwise carry sample tracks from an earlier test's
        // bundle into this one.
        WFTracks::resetInstructionalCaches();
    }
    void TearDown() override
    {
        WFTracks::resetInstructionalCaches();
        // The main bundle is process-wide state, so it is let go here rather than left pointing at
        // this test's tree.
        kit::Bundle::setMainBundle(nullptr);
    }

    // Writes the list and reads it back through the XML reader.
    static std::shared_ptr<WFTracks> roundTrip(const WFTracks& tracks, QByteArray* xml = nullptr,
                                               WFSideFiles* files = nullptr)
    {
        QByteArray data;
        WFSideFiles sideFiles;
        // Fills both outputs: the XML text, and the bytes that the XML mentions by name only.
        tracks.writeData(data, sideFiles);
        if (xml)
            *xml = data;
        // Both outputs are handed over before parsing, so a caller can still examine them when the
        // result is null.
        if (files)
            *files = sideFiles;
        auto parser = QBXMLParser::parse(data);
        if (!parser)
            return nullptr;
        // A root without a types attribute is read as if the attribute were empty. The side files
        // must be those of the same writeData call, since data items are found by name.
        return WFTracks::extractTracks(parser->root(), parser->root()->objectForKey("types").value_or(QString()),
                                       sideFiles);
    }

    // Reads hand-written XML, for input that the writer would not produce. Without a files
    // argument, data items find no bytes.
    static std::shared_ptr<WFTracks> read(const QByteArray& xml, const WFSideFiles& files = {})
    {
        auto parser = QBXMLParser::parse(xml);
        if (!parser)
            return nullptr;
        return WFTracks::extractTracks(parser->root(), parser->root()->objectForKey("types").value_or(QString()),
                                       files);
    }

    qmtest::TempTree tree_;
    QString root_;
};

} // namespace

TEST_F(WFTracksTest, WritesTheElementExactly)
{
    WFTracks tracks;
    tracks.setID3Tags({"TRCK", "TIT2", "IMAG"});
    tracks.addTrack(track({{"TRCK", "1"}, {"TIT2", "Rock & <Roll>"}, {"IMAG", QByteArray("GIF89a-one")}}));
    // Two gaps are tested here: a listed identifier the track lacks (TIT2) gives no item, and a
    // value under an unlisted key (XXXX) is left out of the output.
    tracks.addTrack(track({{"TRCK", "2"}, {"IMAG", QByteArray("GIF89a-two")}, {"XXXX", "not listed"}}));
    // Set after the identifiers, so XMAL is not appended to them and is written in TrackMeta
    // alone. With the two calls swapped, it would join the types attribute as well.
    tracks.setMetaInfo({{"XMAL", "Best \"of\""}});

    QByteArray xml;
    WFSideFiles files;
    auto back = roundTrip(tracks, &xml, &files);
    EXPECT_EQ(xml, "<Tracks types=\"TRCK,TIT2,IMAG\">\n"
                   "<Track>\n"
                   "<TrackItem type=\"TRCK\">1</TrackItem>\n"
                   "<TrackItem type=\"TIT2\">Rock &amp; &lt;Roll&gt;</TrackItem>\n"
                   "<TrackItem type=\"IMAG\" data=\"TRUE\">trackdata1</TrackItem>\n"
                   "</Track>\n"
                   "<Track>\n"
                   "<TrackItem type=\"TRCK\">2</TrackItem>\n"
                   "<TrackItem type=\"IMAG\" data=\"TRUE\">trackdata2</TrackItem>\n"
                   "</Track>\n"
                   "<TrackMeta>\n"
                   "<TrackMetaItem type=\"XMAL\">Best &quot;of&quot;</TrackMetaItem>\n"
                   "</TrackMeta>\n"
                   "</Tracks>\n");
    // The number runs on across tracks: the second track's picture is trackdata2, not a second
    // trackdata1, which would collide in the map.
    EXPECT_EQ(files, (WFSideFiles{{"trackdata1", "GIF89a-one"}, {"trackdata2", "GIF89a-two"}}));

    ASSERT_TRUE(back);
    EXPECT_EQ(back->ID3Tags(), (QStringList{"TRCK", "TIT2", "IMAG"}));
    ASSERT_EQ(back->numberOfTracks(), 2);
    // trackListFromScript gives the stored maps without the meta values, so XMAL is absent here
    // although metaInfo has it.
    EXPECT_EQ(*back->trackListFromScript().at(0),
              (QVariantMap{{"TRCK", "1"}, {"TIT2", "Rock & <Roll>"}, {"IMAG", QByteArray("GIF89a-one")}}));
    EXPECT_EQ(*back->trackListFromScript().at(1), (QVariantMap{{"TRCK", "2"}, {"IMAG", QByteArray("GIF89a-two")}}));
    EXPECT_EQ(back->metaInfo(), (QVariantMap{{"XMAL", "Best \"of\""}}));
}

TEST_F(WFTracksTest, SideFilesAreAddedBesideExistingEntries)
{
    WFTracks tracks;
    tracks.setID3Tags({"IMAG", "XPIC"});
    tracks.addTrack(track({{"XPIC", QByteArray("b")}, {"IMAG", QByteArray("a")}}));
    tracks.addTrack(track({{"IMAG", QByteArray("c")}}));
    QByteArray xml;
    // Starts with an entry to show that writing adds to the map instead of clearing it, and that
    // the entry does not shift the numbering.
    WFSideFiles files{{"picture.tiff", "P"}};
    tracks.writeData(xml, files);
    // Tracks first, then identifiers within a track, counted from 1.
    EXPECT_EQ(files, (WFSideFiles{{"picture.tiff", "P"}, {"trackdata1", "a"}, {"trackdata2", "b"}, {"trackdata3", "c"}}));
}

TEST_F(WFTracksTest, ValuesThatAreNotTextOrBytes)
{
    WFTracks tracks;
    tracks.setID3Tags({"TRCK", "TLEN", "XLST", "XBOO"});
    // The list value has neither a text form nor bytes, so its item is dropped without affecting
    // its neighbours. The others come back as strings: the integer 7 returns as "7".
    tracks.addTrack(track({{"TRCK", 7}, {"TLEN", 3.5}, {"XLST", QVariantList{1, 2}}, {"XBOO", true}}));
    QByteArray xml;
    WFSideFiles files;
    auto back = roundTrip(tracks, &xml, &files);
    EXPECT_TRUE(files.isEmpty());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->trackListFromScript().at(0), (QVariantMap{{"TRCK", "7"}, {"TLEN", "3.5"}, {"XBOO", "true"}}));
}

TEST_F(WFTracksTest, TextOfValues)
{
    const struct {
        const char* name;
        QVariant value;
        // Separates an empty text from no text: an empty string yields an engaged optional, while
        // bytes, lists and an invalid variant yield nullopt.
        std::optional<QString> text;
    } cases[] = {
        {"string", QStringLiteral("Tide"), QStringLiteral("Tide")},
        {"empty string", QString(), QString()},
        {"integer", 7, QStringLiteral("7")},
        {"64-bit", qint64(1) << 40, QStringLiteral("1099511627776")},
        {"double", 3.5, QStringLiteral("3.5")},
        {"float", 0.25f, QStringLiteral("0.25")},
        {"truth value", true, QStringLiteral("true")},
        {"picture bytes", QByteArray("\x89PNG"), std::nullopt},
        {"list", QVariantList{1, 2}, std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WFTracks::textOfValue(c.value), c.text) << c.name;
}

TEST_F(WFTracksTest, EveryWrittenValueReadsBack)
{
    // Characters XML cannot hold are dropped; everything else survives,
    // carriage returns included. The types themselves are escaped too.
    WFTracks tracks;
    tracks.setID3Tags({"TIT2", "A\"B"});
    // The length counts ten UTF-16 units. U+0001 and U+FFFF are dropped on writing, which leaves
    // eight.
    tracks.addTrack(track({{"TIT2", QString::fromUtf16(u"a\u0001b\r\nc\uFFFF'd'", 10)}, {"A\"B", "x"}}));
    // The length must be given, because fromUtf16 would otherwise stop at the embedded zero and
    // the test would never see the "n".
    tracks.setMetaInfo({{"X<Y", QString::fromUtf16(u"m\u0000n", 3)}});
    auto back = roundTrip(tracks);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ID3Tags(), (QStringList{"TIT2", "A\"B"}));
    // XML line-end handling turns a raw CR LF into a single LF, so this comparison holds the
    // writer to a form that keeps the carriage return.
    EXPECT_EQ(*back->trackListFromScript().at(0), (QVariantMap{{"TIT2", "ab\r\nc'd'"}, {"A\"B", "x"}}));
    EXPECT_EQ(back->metaInfo(), (QVariantMap{{"X<Y", "mn"}}));
}

TEST_F(WFTracksTest, NothingIsWrittenWithoutTracks)
{
    WFTracks tracks;
    tracks.setID3Tags({"TRCK"});
    tracks.setMetaInfo({{"XMAL", "A"}});
    // A non-empty start value tells "left alone" apart from "cleared". Identifiers and meta
    // information are set, yet neither causes output without a track.
    QByteArray xml = "before";
    WFSideFiles files;
    tracks.writeData(xml, files);
    EXPECT_EQ(xml, "before");
}

TEST_F(WFTracksTest, EmptyTagListWritesEmptyTracks)
{
    WFTracks tracks;
    tracks.addTrack(track({{"TRCK", "1"}}));
    tracks.addTrack(track({{"TRCK", "2"}}));
    QByteArray xml;
    auto back = roundTrip(tracks, &xml);
    // Values without a listed identifier are not written, but each track keeps its element so that
    // the count survives. TrackMeta is opened even though no meta information was set.
    EXPECT_TRUE(xml.startsWith("<Tracks types=\"\">\n<Track>\n</Track>\n<Track>\n</Track>\n<TrackMeta>\n"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->ID3Tags().isEmpty());
    ASSERT_EQ(back->numberOfTracks(), 2);
    EXPECT_TRUE(back->trackAtIndex(0).isEmpty());
    EXPECT_TRUE(back->trackAtIndex(1).isEmpty());
}

TEST_F(WFTracksTest, ReadingTable)
{
    // The tracks column holds the merged view, so meta values that apply to a track must be listed
    // there as well as in the meta column.
    struct Case {
        const char* what;
        QByteArray xml;
        QList<QVariantMap> tracks;
        QVariantMap meta;
    };
    // Side files are looked up by their exact key. Hence "../trackdata1" finds nothing although
    // "trackdata1" is present.
    const WFSideFiles files{{"trackdata1", "BYTES"}, {"data.xml", "<Design/>"}};
    const std::vector<Case> cases = {
        {"unlisted type dropped",
         "<Tracks types=\"TRCK\"><Track><TrackItem type=\"TRCK\">1</TrackItem>"
         "<TrackItem type=\"TALB\">A</TrackItem><TrackItem>untyped</TrackItem></Track></Tracks>",
         {{{"TRCK", "1"}}}, {}},
        {"data attribute whatever its value",
         "<Tracks types=\"IMAG\"><Track><TrackItem type=\"IMAG\" data=\"no\">trackdata1</TrackItem></Track></Tracks>",
         {{{"IMAG", QByteArray("BYTES")}}}, {}},
        {"missing side file and empty items left out",
         "<Tracks types=\"IMAG,TIT2\"><Track><TrackItem type=\"IMAG\" data=\"TRUE\">trackdata9</TrackItem>"
         "<TrackItem type=\"TIT2\"></TrackItem></Track></Tracks>",
         {{}}, {}},
        {"names inside the file are never paths",
         "<Tracks types=\"IMAG\"><Track><TrackItem type=\"IMAG\" data=\"TRUE\">/etc/passwd</TrackItem></Track>"
         "<Track><TrackItem type=\"IMAG\" data=\"TRUE\">../trackdata1</TrackItem></Track></Tracks>",
         {{}, {}}, {}},
        {"later meta replaces earlier, other children ignored",
         "<Tracks types=\"TRCK\"><TrackMeta><TrackMetaItem type=\"XMAL\">A</TrackMetaItem></TrackMeta>"
         "<Other><Track/></Other><Track><TrackItem type=\"TRCK\">5</TrackItem></Track>"
         "<TrackMeta><TrackMetaItem type=\"XMPE\">P</TrackMetaItem><TrackMetaItem>x</TrackMetaItem>"
         "<Junk type=\"XSRC\">j</Junk></TrackMeta></Tracks>",
         {{{"TRCK", "5"}, {"XMPE", "P"}}}, {{"XMPE", "P"}}},
        {"older form: meta keys listed as types, no meta element",
         "<Tracks types=\"TRCK,TALB,XMAL\">\n<Track>\n<TrackItem type=\"TRCK\">1</TrackItem>\n"
         "<TrackItem type=\"XMAL\">Album</TrackItem>\n</Track>\n<Track>\n<TrackItem type=\"TRCK\">2</TrackItem>\n"
         "<TrackItem type=\"XMAL\">Album</TrackItem>\n</Track>\n</Tracks>\n",
         {{{"TRCK", "1"}, {"XMAL", "Album"}}, {{"TRCK", "2"}, {"XMAL", "Album"}}}, {}},
        {"empty types and stray commas",
         "<Tracks types=\",TRCK,,\"><Track><TrackItem type=\"\">e</TrackItem>"
         "<TrackItem type=\"TRCK\">3</TrackItem></Track></Tracks>",
         {{{"TRCK", "3"}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tracks = read(c.xml, files);
        ASSERT_TRUE(tracks);
        // In the row with two TrackMeta elements, the second replaces the whole first set: the
        // track shows TRCK 5 and XMPE P, and XMAL A is gone. In the older form XMAL stays an
        // ordinary track value and the meta map is empty.
        EXPECT_EQ(tracks->trackList(), c.tracks);
        EXPECT_EQ(tracks->metaInfo(), c.meta);
    }
}

TEST_F(WFTracksTest, MetaKeysListedAfterMetaAreWrittenPerTrack)
{
    WFTracks tracks;
    // The order of these two calls is the point: setID3Tags appends the keys of meta information
    // already present, so the list becomes TRCK, XMAL.
    tracks.setMetaInfo({{"XMAL", "Album"}});
    tracks.setID3Tags({"TRCK"});
    EXPECT_EQ(tracks.ID3Tags(), (QStringList{"TRCK", "XMAL"}));
    tracks.addTrack(track({{"TRCK", "1"}}));
    tracks.addTrack(track({{"TRCK", "2"}, {"XMAL", "own"}}));
    QByteArray xml;
    auto back = roundTrip(tracks, &xml);
    EXPECT_TRUE(xml.contains("<Tracks types=\"TRCK,XMAL\">"));
    // Meta information wins on writing too: the second track's "own" is replaced, which gives two
    // items. The copy in TrackMeta does not match this text, as its element name differs.
    EXPECT_EQ(xml.count("<TrackItem type=\"XMAL\">Album</TrackItem>"), 2);
    ASSERT_TRUE(back);
    // The meta values read back as ordinary values of every track, and as
    // meta information.
    EXPECT_EQ(*back->trackListFromScript().at(0), (QVariantMap{{"TRCK", "1"}, {"XMAL", "Album"}}));
    EXPECT_EQ(*back->trackListFromScript().at(1), (QVariantMap{{"TRCK", "2"}, {"XMAL", "Album"}}));
    EXPECT_EQ(back->metaInfo(), (QVariantMap{{"XMAL", "Album"}}));
}

TEST_F(WFTracksTest, MetaInformationOverridesTrackValues)
{
    WFTracks tracks;
    WFTrack stored = track({{"TALB", "A"}, {"TPE1", "P"}});
    tracks.addTrack(stored);
    tracks.setMetaInfo({{"TALB", "B"}, {"XMTI", "List"}});
    // TALB is in both maps and takes the meta value B, TPE1 exists in the track alone and stays,
    // and XMTI is added from the meta information.
    EXPECT_EQ(tracks.trackAtIndex(0), (QVariantMap{{"TALB", "B"}, {"TPE1", "P"}, {"XMTI", "List"}}));
    EXPECT_EQ(tracks.trackList(), (QList<QVariantMap>{tracks.trackAtIndex(0)}));
    // The stored track itself is untouched, and the answer is a copy.
    EXPECT_EQ(stored->value("TALB"), "A");
    QVariantMap merged = tracks.trackAtIndex(0);
    merged.insert("TPE1", "changed");
    EXPECT_EQ(stored->value("TPE1"), "P");
    // An index outside the list, past the end or negative, answers with an empty map.
    EXPECT_TRUE(tracks.trackAtIndex(1).isEmpty());
    EXPECT_TRUE(tracks.trackAtIndex(-1).isEmpty());
}

TEST_F(WFTracksTest, StoredTracksAreSharedAndEdited)
{
    // The argument adds no tracks: after two successful additions the count is 2.
    WFTracks tracks(4);
    WFTrack first = track({{"TRCK", "1"}});
    WFTrack second = track({{"TRCK", "2"}});
    tracks.addTrack(first);
    // Inserting at 0 moves the first track to index 1, which the lookups below rely on.
    tracks.insertTrack(second, 0);
    tracks.insertTrack(track({}), 5); // outside: ignored
    ASSERT_EQ(tracks.numberOfTracks(), 2);
    first->insert("TPE1", "later");
    EXPECT_EQ(tracks.trackAtIndex(1).value("TPE1"), "later");
    // With three arguments trackAtIndex is a setter that takes the value before the key. It writes
    // into the stored map, so the caller's pointer sees the change.
    tracks.trackAtIndex(0, "set", "TIT2");
    EXPECT_EQ(second->value("TIT2"), "set");
    tracks.trackAtIndex(7, "ignored", "TIT2");
    tracks.removeTrackAtIndex(0);
    // Only one track is left by now, so index 3 is out of range and nothing is removed.
    tracks.removeTrackAtIndex(3);
    ASSERT_EQ(tracks.numberOfTracks(), 1);
    // Compares pointers, not contents: the list must hold the very map that was added.
    EXPECT_EQ(tracks.trackListFromScript().at(0), first);

    WFTracks other;
    // The new list takes over the pointers, so an edit through it reaches the map that the first
    // list and the test also hold.
    other.setTrackList(tracks.trackListFromScript());
    other.trackAtIndex(0, "shared", "TIT2");
    EXPECT_EQ(first->value("TIT2"), "shared");
}

TEST_F(WFTracksTest, CopyMergesMetaIntoItsTracks)
{
    WFTracks tracks;
    tracks.setMetaInfo({{"XMAL", "Album"}});
    tracks.setID3Tags({"TRCK"});
    tracks.addTrack(track({{"TRCK", "1"}}));
    auto copy = tracks.copy();
    EXPECT_EQ(copy->ID3Tags(), (QStringList{"TRCK", "XMAL"})); // nothing appended twice
    // In the copy, XMAL is part of the stored map itself, whereas the original adds it only when
    // asked for a merged track.
    EXPECT_EQ(*copy->trackListFromScript().at(0), (QVariantMap{{"TRCK", "1"}, {"XMAL", "Album"}}));
    EXPECT_EQ(copy->metaInfo(), tracks.metaInfo());
    // The copy has maps of its own, so this edit must not reach the original.
    copy->trackAtIndex(0, "2", "TRCK");
    EXPECT_EQ(tracks.trackAtIndex(0).value("TRCK"), "1");
}

TEST_F(WFTracksTest, FromData)
{
    // The log sink is global, so the previous one is kept and put back at the end of the test.
    const kit::LogSink previous = kit::setLogSink([](const QString&) {}); // parse errors expected
    auto tracks = WFTracks::fromData("<?xml version=\"1.0\"?><Tracks types=\"TRCK\"><Track>"
                                     "<TrackItem type=\"TRCK\">9</TrackItem></Track></Tracks>");
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->trackList(), (QList<QVariantMap>{{{"TRCK", "9"}}}));
    EXPECT_EQ(tracks->ID3Tags(), QStringList{"TRCK"});

    // The root itself must be the Tracks element; one nested deeper is not searched for. Unclosed
    // and empty input also give null.
    EXPECT_FALSE(WFTracks::fromData("<Design><Tracks types=\"TRCK\"/></Design>"));
    EXPECT_FALSE(WFTracks::fromData("<Tracks types=\"TRCK\">"));
    EXPECT_FALSE(WFTracks::fromData(QByteArray()));
    // A data item has no side file to come from here.
    auto noFiles = WFTracks::fromData("<Tracks types=\"IMAG\"><Track><TrackItem type=\"IMAG\" data=\"TRUE\">"
                                      "trackdata1</TrackItem></Track></Tracks>");
    // The missing bytes cost the item but not the track, so the result is a list whose one track
    // is empty.
    ASSERT_TRUE(noFiles);
    EXPECT_TRUE(noFiles->trackAtIndex(0).isEmpty());
    kit::setLogSink(previous);
}

TEST_F(WFTracksTest, UntitledTrack)
{
    const QVariantMap placeholder = WFTracks::newUntitledTrackNumber(12);
    const QString date = placeholder.value("TDOR").toString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$").match(date).hasMatch())
        << date.toStdString();
    EXPECT_EQ(date.left(10), QDate::currentDate().toString("yyyy-MM-dd"));
    QVariantMap rest = placeholder;
    // TDOR depends on the clock, so it is checked by pattern and day above and removed here, which
    // lets the remaining values be compared exactly.
    rest.remove("TDOR");
    EXPECT_EQ(rest, (QVariantMap{{"TRCK", "12"}, {"TIT2", "Untitled"}, {"TLEN", "0:00"}, {"TPOS", "1"},
                                 {"TYER", "0000"}, {"XDIM", "?"}}));
}

TEST_F(WFTracksTest, FormatTracksShowColumnTitles)
{
    auto tracks = WFTracks::localizedFormatTracks();
    EXPECT_EQ(tracks->ID3Tags(), QString("TRCK,TIT2,TLEN,TPOS,TYER,TDOR,XDIM,XMTI,XMAL,XMPE,IMAG").split(','));
    ASSERT_EQ(tracks->numberOfTracks(), 1);
    const QVariantMap t = tracks->trackAtIndex(0);
    // One value for each of the eleven identifiers. TRCK holds the number "1" instead of its
    // column title, and IMAG holds text here, not bytes.
    EXPECT_EQ(t.size(), 11);
    EXPECT_EQ(t.value("TRCK"), "1");
    EXPECT_EQ(t.value("TIT2"), "Title");
    EXPECT_EQ(t.value("XMAL"), "Album Title");
    EXPECT_EQ(t.value("IMAG"), "Picture");
}

TEST_F(WFTracksTest, InstructionalTracksFromResources)
{
    // The null answer must not be cached, because the same call has to succeed once the resource
    // has been written.
    EXPECT_FALSE(WFTracks::templateInstructionalTracks());
    EXPECT_TRUE(WFTracks::dataForInstructionalTrackImage().isNull());

    // Found once they exist: the sample list is read and kept.
    qmtest::writeFile(root_ + "/templateTracks.xml",
                      "<Tracks types=\"TRCK,TIT2\"><Track><TrackItem type=\"TRCK\">1</TrackItem></Track>"
                      "<Track><TrackItem type=\"TRCK\">2</TrackItem></Track></Tracks>");
    auto sample = WFTracks::templateInstructionalTracks();
    ASSERT_TRUE(sample);
    ASSERT_EQ(sample->numberOfTracks(), 2);
    EXPECT_FALSE(sample->trackAtIndex(0).contains("IMAG"));
    // The resource gives no TDOR, so the value is filled in on loading, beginning with the current
    // year.
    EXPECT_EQ(sample->trackAtIndex(1).value("TDOR").toString().left(4), QString::number(QDate::currentDate().year()));

    qmtest::writeFile(root_ + "/vrelpreview.gif", "GIF89a");
    auto again = WFTracks::templateInstructionalTracks();
    // The same object comes back, so the list was kept, yet the picture that has appeared since is
    // now in both of its tracks. The picture is therefore looked for again on a later call.
    EXPECT_EQ(again, sample);
    EXPECT_EQ(again->trackAtIndex(0).value("IMAG"), QByteArray("GIF89a"));
    EXPECT_EQ(again->trackAtIndex(1).value("IMAG"), QByteArray("GIF89a"));
    EXPECT_EQ(WFTracks::dataForInstructionalTrackImage(), QByteArray("GIF89a"));
}

TEST_F(WFTracksTest, ScriptReplacementNotifiesObservers)
{
    QList<const WFTracks*> heard;
    const int token = WFTracks::addScriptUpdateObserver([&](const WFTracks* t) { heard.append(t); });
    WFTracks tracks;
    WFTrack t = track({{"TRCK", "1"}});
    // The null entry is dropped, and the observer is called once with the address of the changed
    // list.
    tracks.setTrackListFromScript({t, nullptr});
    EXPECT_EQ(heard, QList<const WFTracks*>{&tracks});
    EXPECT_EQ(tracks.trackListFromScript(), QList<WFTrack>{t});
    // The token returned on registration ends the subscription. The replacement below then goes
    // unheard and the count stays at 1.
    WFTracks::removeScriptUpdateObserver(token);
    tracks.setTrackListFromScript({});
    EXPECT_EQ(heard.size(), 1);
    EXPECT_EQ(tracks.numberOfTracks(), 0);
}
