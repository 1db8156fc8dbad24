/*
 * Checks how a root text with tags in angle brackets is expanded into a preview built from a list
 * of tracks. The processor splits the root into runs, puts a spec on each, and replaces tags by
 * track values while blocks between two repeat tags run once per track. Each preview character
 * keeps the spec of its run, which leads back to a range in the root, and inside blocks also a
 * track mark. The fixture's processor and tests share one track list, so changed values must show
 * up in the next preview despite the cache. Further tests cover pictures, which are decoded from
 * bytes held in the tracks.
 */
#include "model/QBTagProcessor.h"

#include "QBTagTestBundle.h"
#include "kit/graphics/Image.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextAttachment.h"
#include "model/QBTagSpec.h"

#include <gtest/gtest.h>

namespace {

// Each call makes a map of its own, so changing one track never changes another.
WFTrack track(const QVariantMap& values)
{
    return std::make_shared<QVariantMap>(values);
}

// Three tracks whose artists are A, B and C; only the first has an album.
class QBTagProcessorTest : public qmtest::TagBundleTest {
protected:
    void SetUp() override
    {
        qmtest::TagBundleTest::SetUp();
        tracks_ = WFTracks::tracksWithTrackCount(3);
        tracks_->setID3Tags({"TPE1", "TALB"});
        tracks_->addTrack(track({{"TPE1", "A"}, {"TALB", "One"}}));
        tracks_->addTrack(track({{"TPE1", "B"}}));
        tracks_->addTrack(track({{"TPE1", "C"}}));
        // The processor keeps this same list object and not a copy, so a test that alters tracks_
        // later also alters what the processor shows.
        processor_ = QBTagProcessor::tagProcessorWithTracks(tracks_, tracks_->ID3Tags());
    }

    // Answers null where the character has no spec, as in text that went through without tags.
    static QBTagSpecPtr specAt(const kit::AttributedString& text, qsizetype i)
    {
        return QBTagSpec::fromValue(text.attributeAtIndex(QBTagSpec::om(), i));
    }

    // One character per preview character: the "TRACK" value, or "-".
    static QString trackMarks(const kit::AttributedString& text)
    {
        QString marks;
        for (qsizetype i = 0; i < text.length(); ++i) {
            // The mark is a track index counted from zero, while the Track tag shows numbers
            // counted from one. Characters outside a block have no mark at all. One digit per
            // character keeps the string aligned with the preview as long as there are at most ten
            // tracks.
            const QVariant value = text.attributeAtIndex(QBTagProcessor::trackNumberKey(), i);
            marks += value.isValid() ? QString::number(value.toInt()) : QStringLiteral("-");
        }
        return marks;
    }

    // Every preview character maps back to the root: its spec's root range
    // holds the tag it came from, or the literal text its span shows.
    static void expectMapsBackToRoot(const kit::AttributedString& preview, const QString& root)
    {
        for (qsizetype i = 0; i < preview.length(); ++i) {
            const QBTagSpecPtr spec = specAt(preview, i);
            // A fatal failure here leaves only this helper; the calling test goes on with its next
            // case.
            ASSERT_TRUE(spec) << "no spec at " << i;
            const QString rootText = root.mid(spec->range().location, spec->range().length);
            if (spec->isText()) {
                // A literal is compared by its whole span, because its spec covers the whole run.
                // Repetitions of a literal share a spec, so if nothing stood between them they
                // would merge into one span longer than the root text; a case needs something
                // visible in between.
                const kit::Range span = QBTagSpec::trueEffectiveRange(spec, preview, i);
                EXPECT_EQ(preview.string().mid(span.location, span.length), rootText) << "at " << i;
            } else {
                // The value shown differs from the root text, so the tag's own name, brackets
                // included, is compared instead of the span.
                ASSERT_TRUE(spec->tag()) << "at " << i;
                EXPECT_EQ(*spec->tag(), rootText) << "at " << i;
            }
        }
    }

    std::shared_ptr<WFTracks> tracks_;
    std::shared_ptr<QBTagProcessor> processor_;
};

} // namespace

TEST_F(QBTagProcessorTest, PreviewsOfRootTexts)
{
    struct Case {
        // Outside a block a number tag picks the track: <2> gives B and <4> is past the end, so
        // values vanish while literal text stays. Zero and a number too large to hold both fall
        // back to the first track. Inside a block, as in <*><2><Artist><*>, the number has no
        // effect.
        QString root;
        QString preview;
        // One mark holds for a whole repetition and is the last track it reached. In
        // <*><Artist><+><Artist> <*> the first pass shows A, moves on and shows B and a space, and
        // all three are marked 1. The second pass shows C, marked 2.
        QString tracks; // "TRACK" per preview character
    };
    // A finished block leaves the position past the last track. In <*><Track> <*><*><Artist><*>
    // the second block therefore shows nothing, while <1> placed between the blocks goes back to
    // the first track and yields ABC. A block that is never closed runs to the end of the text,
    // and a tag without its closing bracket is dropped.
    const std::vector<Case> cases = {
        {"<*><Artist><*>", "ABC", "012"},
        {"<*><Artist>, <*>end", "A, B, C, end", "000111222---"},
        // The next-track tag passes the end while the block is open: the
        // rest of that repetition is skipped; its characters came from the
        // last track.
        {"<*><Artist><+><Artist> <*>", "AB C", "1112"},
        {"<*><Artist><+><*>", "AC", "12"},
        {"<+><*><Artist><*>", "BC", "12"},
        {"<2><Artist>", "B", "-"},
        {"<*><2><Artist><*>", "ABC", "012"},
        {"<*><Artist>", "ABC", "012"},
        {"a<*>", "a", "-"},
        {"x<Artist", "x", "-"},
        {"<Artist>end<", "Aend", "----"},
        {"<Artist>", "A", "-"},
        {"<Track>. <Artist>", "1. A", "----"},
        {"<3><Track> <Artist>", "3 C", "---"},
        {"<4><Track><Artist>x", "x", "-"},
        {"<0><Artist>", "A", "-"},
        {"<99999999999><Artist>", "A", "-"},
        {"<Nope>x<>", "x", "-"},
        {"<Artist><+><Artist><+><Artist><+><Artist>|", "ABC|", "----"},
        {"<*><Track> <*><*><Artist><*>", "1 2 3 ", "001122"},
        {"<*><Track> <*><1><*><Artist><*>", "1 2 3 ABC", "001122012"},
        {"<Album>|<2><Album>", "One|", "----"},
        {"<TPE1>", "A", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        // One processor serves all the cases, so an answer must not depend on the texts processed
        // before it.
        const kit::AttributedString preview = processor_->processString(kit::AttributedString(c.root));
        EXPECT_EQ(preview.string(), c.preview);
        EXPECT_EQ(trackMarks(preview), c.tracks);
        expectMapsBackToRoot(preview, c.root);
    }
}

TEST_F(QBTagProcessorTest, TextWithoutTagsIsAnsweredAsItIs)
{
    const kit::AttributedString text(QStringLiteral("plain > text"), {{"custom", 7}});
    const kit::AttributedString preview = processor_->processString(text);
    // The comparison covers attributes as well as characters. A lone closing bracket doesn't count
    // as a tag, and no spec is added.
    EXPECT_EQ(preview, text);
    EXPECT_FALSE(specAt(preview, 0));
}

TEST_F(QBTagProcessorTest, RunsMapBackToTheRoot)
{
    tracks_->trackAtIndex(0, QString("Abba"), "TPE1");
    const kit::AttributedString preview = processor_->processString(kit::AttributedString("Hi <Artist>!"));
    ASSERT_EQ(preview.string(), "Hi Abba!");
    struct Run {
        qsizetype index;
        kit::Range root;
        bool text;
    };
    // Ranges are location and length in the root: "Hi " is {0, 3}, the tag {3, 8} and "!" {11, 1}.
    // In the preview the value Abba takes up indexes 3 to 6, so index 7 is already the exclamation
    // mark.
    for (const Run& run : std::vector<Run>{{0, {0, 3}, true}, {2, {0, 3}, true}, {3, {3, 8}, false},
                                           {6, {3, 8}, false}, {7, {11, 1}, true}}) {
        const QBTagSpecPtr spec = specAt(preview, run.index);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->range(), run.root) << run.index;
        EXPECT_EQ(spec->isText(), run.text) << run.index;
    }
    EXPECT_EQ(specAt(preview, 3), specAt(preview, 6));
    // The span is measured in the preview, where Abba has 4 characters, and not in the root, where
    // the tag has 8.
    EXPECT_EQ(QBTagSpec::trueEffectiveRange(specAt(preview, 4), preview, 4), kit::Range(3, 4));
}

TEST_F(QBTagProcessorTest, RepetitionsShareTheirSpecs)
{
    // Hovering a tag highlights all its repetitions: they carry one spec.
    const kit::AttributedString preview = processor_->processString(kit::AttributedString("<*><Artist>,<*>"));
    ASSERT_EQ(preview.string(), "A,B,C,");
    // Indexes 0 and 2 are A and B, 1 and 5 the first and last comma. Spec pointers are compared,
    // so equal contents in separate objects wouldn't pass.
    EXPECT_EQ(specAt(preview, 0), specAt(preview, 2));
    EXPECT_EQ(specAt(preview, 1), specAt(preview, 5));
    EXPECT_NE(specAt(preview, 0), specAt(preview, 1));
}

TEST_F(QBTagProcessorTest, SplitsTextIntoRuns)
{
    // The text is passed as mutable because the call also writes the specs into it, besides
    // returning the runs.
    kit::MutableAttributedString text(QStringLiteral("a<*>b<Artist><*><+><x"));
    const std::vector<kit::AttributedString> runs = processor_->attributeAndParseOutAllTagsIn(text);
    struct Expected {
        QString text;
        kit::Range range;
        bool isText, starts, ends;
    };
    // Both repeat tags read the same; only their order makes the first one start the block and the
    // second one end it. Lengths add up without gaps, from "a" at 0 to <+> ending at 19, where the
    // unclosed <x begins.
    const std::vector<Expected> expected = {
        {"a", {0, 1}, true, false, false},        {"<*>", {1, 3}, false, true, false},
        {"b", {4, 1}, true, false, false},        {"<Artist>", {5, 8}, false, false, false},
        {"<*>", {13, 3}, false, false, true},     {"<+>", {16, 3}, false, false, false},
    };
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(runs[k].string(), expected[k].text);
        const QBTagSpecPtr spec = specAt(runs[k], 0);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->range(), expected[k].range);
        EXPECT_EQ(spec->isText(), expected[k].isText);
        EXPECT_EQ(spec->repeatStarts(), expected[k].starts);
        EXPECT_EQ(spec->repeatEnds(), expected[k].ends);
        // The same spec lies on the run's characters in the text itself.
        EXPECT_EQ(specAt(text, expected[k].range.location), spec);
    }
    EXPECT_EQ(specAt(runs[3], 0)->tag(), QString("<Artist>"));
    EXPECT_EQ(specAt(runs[5], 0)->tag(), QString("<+>"));
    // The unclosed tag belongs to no run.
    EXPECT_FALSE(specAt(text, 19));
    EXPECT_FALSE(specAt(text, 20));
}

TEST_F(QBTagProcessorTest, ValuesTakeTheAttributesOfTheirTag)
{
    const kit::Font bold = kit::Font::fontWithName(QStringLiteral("DejaVuSans-Bold"), 20);
    kit::MutableAttributedString root(QStringLiteral("by "), {{"custom", 1}});
    // Font and custom attribute lie on different runs, so it can be seen which run a value gets
    // its attributes from.
    root.appendAttributedString(kit::AttributedString("<Artist>", {{kit::FontAttributeName, QVariant::fromValue(bold)}}));
    tracks_->trackAtIndex(0, QString("Abba"), "TPE1");
    const kit::AttributedString preview = processor_->processString(root);
    ASSERT_EQ(preview.string(), "by Abba");
    EXPECT_EQ(preview.attributeAtIndex("custom", 1).toInt(), 1);
    EXPECT_FALSE(preview.attributeAtIndex("custom", 3).isValid());
    // All four characters of Abba carry the font, although the tag they replaced had eight: the
    // attributes are spread over the length of the value.
    for (qsizetype i = 3; i < 7; ++i)
        EXPECT_EQ(preview.attributeAtIndex(kit::FontAttributeName, i).value<kit::Font>(), bold) << i;
}

TEST_F(QBTagProcessorTest, EmptyTagsShowPlaceholdersOnlyWhenAsked)
{
    // The second track has no album, no title and no extra value.
    const kit::AttributedString root("<2><Album>|<Extra>|<Album Title>|<Track>|<Nope>");
    EXPECT_EQ(processor_->processString(root).string(), "|||2|");
    // A known tag without a value gets a placeholder, Extra a question mark and the album and
    // title Untitled. The unknown tag <Nope> shows nothing even now, which is why the text ends in
    // a bar.
    EXPECT_EQ(processor_->processString(root, true).string(), "Untitled|?|Untitled|2|");
    // Past the last track nothing is shown, placeholders included.
    EXPECT_EQ(processor_->processString(kit::AttributedString("<7><Album>|<Track>"), true).string(), "|");
}

TEST_F(QBTagProcessorTest, WithoutTracksABlockIsShownOnce)
{
    auto empty = WFTracks::tracksWithTrackCount(0);
    QBTagProcessor processor(empty, {});
    const kit::AttributedString preview =
        processor.processString(kit::AttributedString("<*>[<Artist><Track>]<*>x"), true);
    // With no track to show, the literals of the block still appear once, marked 0, and
    // placeholders stay away although they were asked for.
    EXPECT_EQ(preview.string(), "[]x");
    EXPECT_EQ(trackMarks(preview), "00-");

    // A null list is accepted and behaves like an empty one.
    QBTagProcessor none(nullptr, {});
    EXPECT_EQ(none.processString(kit::AttributedString("<*>a<Artist><*>")).string(), "a");
}

TEST_F(QBTagProcessorTest, CacheTellsTheShowEmptyFlagApart)
{
    const kit::AttributedString root("<2><Album>");
    EXPECT_EQ(processor_->processString(root).string(), "");
    EXPECT_EQ(processor_->processString(root, true).string(), "Untitled");
    // Going back to the first setting makes sure that the answer with placeholders hasn't replaced
    // the one without.
    EXPECT_EQ(processor_->processString(root, false).string(), "");
}

TEST_F(QBTagProcessorTest, CacheFollowsTrackValues)
{
    const kit::AttributedString root("<Artist>");
    EXPECT_EQ(processor_->processString(root).string(), "A");
    // The same question again, with nothing changed, gives the cache a chance to answer before the
    // value is altered below.
    EXPECT_EQ(processor_->processString(root).string(), "A");
    tracks_->trackAtIndex(0, QString("Z"), "TPE1");
    EXPECT_EQ(processor_->processString(root).string(), "Z");
    // A value in the meta info wins over the track's own, so the artist is no longer Z. The cached
    // answer has to notice this change as well as one in a track.
    tracks_->setMetaInfo({{"TPE1", "Meta"}});
    EXPECT_EQ(processor_->processString(root).string(), "Meta");
}

TEST_F(QBTagProcessorTest, CacheComparesAttributesToo)
{
    const kit::AttributedString plainRoot("<Artist>");
    const kit::AttributedString styledRoot("<Artist>", {{"custom", 2}});
    // Both roots have the same characters. A cache that compared only the string would give the
    // second call an answer without the custom attribute.
    EXPECT_FALSE(processor_->processString(plainRoot).attributeAtIndex("custom", 0).isValid());
    EXPECT_EQ(processor_->processString(styledRoot).attributeAtIndex("custom", 0).toInt(), 2);
}

TEST_F(QBTagProcessorTest, EachAnswerHasSpecsOfItsOwn)
{
    // The editor shifts spec ranges in place; a later preview of the same
    // root text must still map to the root as it is.
    const kit::AttributedString root("Hi <Artist>!");
    const kit::AttributedString first = processor_->processString(root);
    // These are the ranges after typing one character into the leading literal: it grows from 3 to
    // 4 and the tag moves from 3 to 4.
    specAt(first, 0)->setRange({0, 4});
    specAt(first, 3)->setRange({4, 8});
    const kit::AttributedString second = processor_->processString(root);
    EXPECT_EQ(first.string(), second.string());
    // The specs are separate objects, so changing those of the first answer can't reach the
    // second, even if the text came from the cache.
    EXPECT_NE(specAt(first, 0), specAt(second, 0));
    EXPECT_EQ(specAt(second, 0)->range(), kit::Range(0, 3));
    EXPECT_EQ(specAt(second, 3)->range(), kit::Range(3, 8));
    EXPECT_EQ(specAt(second, 3)->tag(), QString("<Artist>"));
}

TEST_F(QBTagProcessorTest, PictureTagsBecomeInlinePictures)
{
    tracks_->trackAtIndex(0, qmtest::pngBytes(30, 20), "IMAG");
    const kit::AttributedString preview = processor_->processString(kit::AttributedString("<Picture>"));
    // A picture takes up three characters, the attachment character between two null characters.
    // Only the middle one carries the attachment.
    ASSERT_EQ(preview.string(), QString(QChar(0)) + kit::AttachmentCharacter + QChar(0));
    EXPECT_FALSE(kit::attachmentFromValue(preview.attributeAtIndex(kit::AttachmentAttributeName, 0)));
    EXPECT_FALSE(kit::attachmentFromValue(preview.attributeAtIndex(kit::AttachmentAttributeName, 2)));
    const kit::TextAttachmentPtr attachment =
        kit::attachmentFromValue(preview.attributeAtIndex(kit::AttachmentAttributeName, 1));
    ASSERT_TRUE(attachment);
    ASSERT_TRUE(attachment->image());
    EXPECT_NEAR(attachment->image()->size().width, 30, 0.1);
    EXPECT_NEAR(attachment->image()->size().height, 20, 0.1);
    EXPECT_EQ(attachment->image()->bitmap().pixelColor(5, 5), QColor(Qt::red));

    // The decoded picture stays in the stored track and is used again.
    EXPECT_TRUE(tracks_->trackListFromScript().at(0)->contains(WFTracks::kCachedImage));
    // The very same image object comes back, so nothing was decoded a second time. Track numbers
    // count from one here, whereas trackAtIndex counts from zero, so number 1 is index 0.
    EXPECT_EQ(QBTagProcessor::imageFromTrackNo(1, tracks_, false), attachment->image());

    // A track without a picture still shows the three characters, bare.
    const kit::AttributedString second = processor_->processString(kit::AttributedString("<2><Picture>"));
    // Code that works out positions can count on three characters whether or not there is a
    // picture.
    EXPECT_EQ(second.length(), 3);
    EXPECT_FALSE(kit::attachmentFromValue(second.attributeAtIndex(kit::AttachmentAttributeName, 1)));
}

TEST_F(QBTagProcessorTest, ChangedPictureBytesAreDecodedAgain)
{
    tracks_->trackAtIndex(0, qmtest::pngBytes(30, 20), "IMAG");
    const auto first = QBTagProcessor::imageFromTrackNo(1, tracks_, false);
    ASSERT_TRUE(first);
    // A picture recorded at 144 dots per inch is half as large in points.
    tracks_->trackAtIndex(0, qmtest::pngBytes(60, 10, Qt::green, 144), "IMAG");
    const auto second = QBTagProcessor::imageFromTrackNo(1, tracks_, false);
    ASSERT_TRUE(second);
    // The first image was cached in the track; new bytes must make that entry void, or the old
    // picture would come back.
    EXPECT_NE(first, second);
    // Points are pixels times 72 divided by the resolution: 60 × 72 / 144 = 30 wide and 10 × 72 /
    // 144 = 5 high. The bitmap keeps its full 60 pixels.
    EXPECT_NEAR(second->size().width, 30, 0.1);
    EXPECT_NEAR(second->size().height, 5, 0.1);
    EXPECT_EQ(second->bitmap().width(), 60);
}

TEST_F(QBTagProcessorTest, PicturePathsAreNeverRead)
{
    const QString path = tree_.path("secret.png");
    // The file exists and holds a valid picture, so the missing attachment below can't be put down
    // to a missing or broken file.
    ASSERT_TRUE(qmtest::writeFile(path, qmtest::pngBytes(10, 10)));
    // The path is tried bare and with a prefix, both as strings. Only byte data in the track may
    // become a picture.
    for (const QString& value : {path, QStringLiteral("FF:") + path}) {
        SCOPED_TRACE(value.toStdString());
        tracks_->trackAtIndex(0, value, "IMAG");
        const kit::AttributedString preview = processor_->processString(kit::AttributedString("<Picture>"), true);
        EXPECT_FALSE(kit::attachmentFromValue(preview.attributeAtIndex(kit::AttachmentAttributeName, 1)));
        // Even with empty tags shown, a string value yields no image at all, not the sample
        // either.
        EXPECT_FALSE(QBTagProcessor::imageFromTrackNo(1, tracks_, true));
        // The track still holds the path, not the file's bytes.
        EXPECT_EQ(tracks_->trackListFromScript().at(0)->value("IMAG"), QVariant(value));
    }
}

TEST_F(QBTagProcessorTest, SamplePictureStandsInOnlyWithEmptyTagsShown)
{
    // Replaces the sample picture with a blue one of 8 by 8, so it can be told from the red
    // pictures used elsewhere.
    useStrings(defaultStrings(), qmtest::pngBytes(8, 8, Qt::blue));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    for (const Case& c : std::vector<Case>{{"short", QByteArray("abc")}, {"undecodable", QByteArray("not a picture")}}) {
        SCOPED_TRACE(c.name);
        // Index 1 is track number 2, the number asked for below. The value is present but can't be
        // decoded, and that is the case in which the sample stands in.
        tracks_->trackAtIndex(1, c.bytes, "IMAG");
        const auto sample = QBTagProcessor::imageFromTrackNo(2, tracks_, true);
        ASSERT_TRUE(sample);
        EXPECT_NEAR(sample->size().width, 8, 0.1);
        EXPECT_EQ(sample->bitmap().pixelColor(1, 1), QColor(Qt::blue));
        EXPECT_FALSE(QBTagProcessor::imageFromTrackNo(2, tracks_, false));
    }
    EXPECT_FALSE(QBTagProcessor::imageFromTrackNo(3, tracks_, true)); // no picture value
    EXPECT_FALSE(QBTagProcessor::imageFromTrackNo(4, tracks_, true));
    // Numbers start at one and there are three tracks, so 0 and 4 lie outside the list and get no
    // sample.
    EXPECT_FALSE(QBTagProcessor::imageFromTrackNo(0, tracks_, true));
}

TEST_F(QBTagProcessorTest, FindsRepeatedPictures)
{
    auto tracks = WFTracks::tracksWithTrackCount(6);
    const QByteArray picture = qmtest::pngBytes(4, 4);
    tracks->addTrack(track({{"IMAG", picture}}));
    tracks->addTrack(track({}));
    // Pictures are compared by content, so an equal array in another track counts as a repeat.
    tracks->addTrack(track({{"IMAG", QByteArray(picture)}}));
    tracks->addTrack(track({{"IMAG", "/some/path"}}));
    tracks->addTrack(track({{"IMAG", "/some/path"}}));
    // The same picture as base64 text is a different value and doesn't count as a repeat.
    tracks->addTrack(track({{"IMAG", QString::fromLatin1(picture.toBase64())}}));
    // Only a later occurrence is a duplicate: track 3 repeats track 1 and track 5 repeats track 4,
    // while 1 and 4 themselves answer false. Track 2 has no picture, and 0 and 7 lie outside the
    // list.
    const std::vector<std::pair<int, bool>> cases = {{0, false}, {1, false}, {2, false}, {3, true},
                                                     {4, false}, {5, true},  {6, false}, {7, false}};
    for (const auto& [number, duplicate] : cases)
        EXPECT_EQ(QBTagProcessor::imageIsDuplicateFromTrackNo(number, tracks), duplicate) << number;
}

TEST_F(QBTagProcessorTest, AttachmentsStayOnTheAttachmentCharacter)
{
    const auto attachment = kit::TextAttachment::attachmentWithImage(std::make_shared<kit::Image>(kit::Size(4, 4)));
    // The attachment is put on an ordinary letter on purpose. The preview must drop it there and
    // keep it on the real attachment character that follows.
    kit::MutableAttributedString root(QStringLiteral("a"), {{kit::AttachmentAttributeName, kit::valueForAttachment(attachment)}});
    root.appendAttributedString(kit::attributedStringWithAttachment(attachment));
    root.appendAttributedString(kit::AttributedString("<Artist>"));
    const kit::AttributedString preview = processor_->processString(root);
    ASSERT_EQ(preview.string(), QStringLiteral("a") + kit::AttachmentCharacter + "A");
    EXPECT_FALSE(preview.attributeAtIndex(kit::AttachmentAttributeName, 0).isValid());
    EXPECT_EQ(kit::attachmentFromValue(preview.attributeAtIndex(kit::AttachmentAttributeName, 1)), attachment);
}

TEST_F(QBTagProcessorTest, KeepsWhatItWasMadeWith)
{
    EXPECT_EQ(processor_->tracks(), tracks_);
    EXPECT_EQ(processor_->trackTags(), QStringList({"TPE1", "TALB"}));
    EXPECT_EQ(QBTagProcessor::trackNumberKey(), "TRACK");
    // The blank is one null character, so its length is 1; it isn't an empty string.
    EXPECT_EQ(QBTagProcessor::blankString(), QString(QChar(0)));
}
