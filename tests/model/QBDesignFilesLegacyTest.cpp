// Older designs kept track text in up to eight fixed regions ("QBTextTrackItem")
// with the track tags beside them ("TrackTags"); the reader turns them into
// one chain of linked text boxes.
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"
#include "kit/graphics/Color.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/textsystem/TextStorage.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignFiles.h"
#include "model/QBGraphicsItem.h"
#include "model/QBItemRegistry.h"
#include "model/services/QBTextItemHooks.h"
#include "model/WFTrackTag.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

using kit::AttributedString;
using kit::Color;
using kit::ForegroundColorAttributeName;

// A text box that records what the reader asks of it.
class RecordingBox : public QBGraphicsItem, public QBTextItemHooks {
public:
    // Matches the name SetUp registers, so a box made through the registry and a box asked for its
    // class agree.
    QString className() const override { return QStringLiteral("QBTextRectItem"); }
    bool isTextBox() const override { return true; }
    // Appends instead of overwriting, so a test can tell one call from none or from several.
    void replaceTextStorage(const AttributedString& text) override { replaced.push_back(text); }
    bool shrinkToFit() const override { return shrink; }
    void setShrinkToFit(bool flag) override { shrink = flag; }
    bool opposeTextAlignment() const override { return oppose; }
    void setOpposeTextAlignment(bool flag) override { oppose = flag; }
    // Keeps raw pointers, because only identity is compared later; they are good only while the
    // document that owns the boxes and elements is alive. Entry i of `links` and entry i of
    // `linkElements` come from the same call.
    void linkTo(const QBGraphicsItemPtr& next, QBDesignElement* element) override
    {
        links.push_back(next.get());
        linkElements.push_back(element);
    }

    std::vector<AttributedString> replaced;
    std::vector<const QBGraphicsItem*> links;
    std::vector<QBDesignElement*> linkElements;
    // Both flags start out false, so a test that expects false accepts a flag that was never set
    // as well as one set to false. Only an expected true proves that the reader called the setter.
    bool shrink = false;
    bool oppose = false;
};

const QByteArray kPrologue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n";

// A "TrackTag" element holding `stored` (tags in stored form) as RTF in the
// given colour.
QByteArray trackTag(const QString& stored, const Color& color, const QByteArray& extra = {})
{
    // One attribute run covers the whole string, which lets a test tell later which tag a
    // character came from by its colour. The RTF is then XML-escaped, since it is pasted in as
    // element text. `extra` goes straight behind the tag name, so it has to begin with a space, as
    // in ` alpha="0,6,0.50"`.
    AttributedString text(stored, {{ForegroundColorAttributeName, QVariant::fromValue(color)}});
    const QString rtf = QString::fromUtf8(kit::RTFWriter::write(text));
    return "<TrackTag" + extra + ">" + escapeString(rtf).toUtf8() + "</TrackTag>\n";
}

QByteArray legacyItem(int region, float x)
{
    // The position doubles as the item's identity in the tests: legacyItem(7, 3) gives x="3.00"
    // and trackRegion="7", and the box read from it is recognised by xPosition() 3.
    return QStringLiteral("<QBTextTrackItem x=\"%1\" y =\"0.00\" w=\"50.00\" h=\"20.00\" layer=\"1\" "
                          "trackRegion=\"%2\"/>\n")
        .arg(x, 0, 'f', 2)
        .arg(region)
        .toUtf8();
}

class LegacyTrackItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        // The registry is shared by the whole process. From here on a text box the reader creates
        // under this name is a RecordingBox, and that includes the boxes made from legacy items.
        QBItemRegistry::shared().registerClass(QStringLiteral("QBTextRectItem"),
                                               [] { return std::make_shared<RecordingBox>(); });
    }

    static std::shared_ptr<QBDesignDocument> read(const QByteArray& elementBody)
    {
        // The caller has to keep the returned document: boxes() hands out raw pointers into its
        // item lists.
        auto doc = std::make_shared<QBDesignDocument>();
        const QByteArray xml = kPrologue + "<Design version=\"1.0\">\n<DesignElement type=\"CDCover\">\n" +
                               elementBody + "</DesignElement>\n</Design>\n";
        EXPECT_TRUE(doc->loadDataRepresentation(xml, QBDesignDocument::kDesignDocumentType).ok());
        return doc;
    }
    // The boxes of the current element, in list order.
    static std::vector<RecordingBox*> boxes(QBDesignDocument& doc)
    {
        // Items of other classes fail the cast and are passed over, so an index in the result
        // counts text boxes only, not places in the object list.
        std::vector<RecordingBox*> result;
        for (const auto& item : doc.currentDesignElement()->objectList())
            if (auto* box = dynamic_cast<RecordingBox*>(item.get()))
                result.push_back(box);
        return result;
    }

    qmtest::TempTree tree;
};

TEST_F(LegacyTrackItems, TrackTagsBecomeOneLinkedChain)
{
    // The body holds regions 0, 1 and 7 at x 1, 2 and 3, with an ordinary rectangle between the
    // first two. The rectangle has to stay in the list and stay out of the chain.
    const QByteArray body = "<TrackTags>\n" + trackTag(QStringLiteral("‹TIT2›"), Color::calibratedRGB(1, 0, 0)) +
                            trackTag(QStringLiteral("‹TPE1› live"), Color::calibratedRGB(0, 0, 1)) +
                            "</TrackTags>\n" + legacyItem(0, 1) +
                            "<QBRectItem x=\"9.00\" y =\"0.00\" w=\"5.00\" h=\"5.00\" layer=\"1\"/>\n" +
                            legacyItem(1, 2) + legacyItem(7, 3);
    auto doc = read(body);
    const QBObjectList& list = doc->currentDesignElement()->objectList();
    ASSERT_EQ(list.size(), 4u) << "the legacy items are read as text boxes beside the other items";
    const std::vector<RecordingBox*> b = boxes(*doc);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_FLOAT_EQ(b[0]->xPosition(), 1);
    EXPECT_FLOAT_EQ(b[2]->xPosition(), 3);

    // Only the first box gets the text: a repeated block of every tag, each
    // after the first moving on to the next track.
    ASSERT_EQ(b[0]->replaced.size(), 1u);
    EXPECT_TRUE(b[1]->replaced.empty());
    EXPECT_TRUE(b[2]->replaced.empty());
    const AttributedString& text = b[0]->replaced.front();
    EXPECT_EQ(text.string(), QStringLiteral("«*»«Title»«+»«Artist» live"));
    // The style is looked up at the start of each converted tag, because the text also holds the
    // markers «*» and «+», whose style is not what is being checked.
    const qsizetype title = text.string().indexOf(QStringLiteral("«Title»"));
    const qsizetype artist = text.string().indexOf(QStringLiteral("«Artist»"));
    EXPECT_EQ(text.attributeAtIndex(ForegroundColorAttributeName, title).value<Color>(),
              Color::calibratedRGB(1, 0, 0))
        << "each tag keeps its own style";
    EXPECT_EQ(text.attributeAtIndex(ForegroundColorAttributeName, artist).value<Color>(),
              Color::calibratedRGB(0, 0, 1));

    // Linked in file order within the element; the last box ends the chain.
    EXPECT_EQ(b[0]->links, (std::vector<const QBGraphicsItem*>{b[1]}));
    // Each list must hold exactly one entry. The rectangle that stands between the first two boxes
    // in the file therefore takes no part, and no box is linked twice.
    EXPECT_EQ(b[1]->links, (std::vector<const QBGraphicsItem*>{b[2]}));
    EXPECT_TRUE(b[2]->links.empty());
    EXPECT_EQ(b[0]->linkElements.front(), doc->currentDesignElement().get());

    for (RecordingBox* box : b)
        EXPECT_TRUE(box->shrink);
    EXPECT_FALSE(b[0]->oppose) << "region 0";
    EXPECT_TRUE(b[1]->oppose) << "region 1 with region 0 present";
    EXPECT_TRUE(b[2]->oppose) << "region 7 with region 0 present";
}

TEST_F(LegacyTrackItems, OpposingAlignmentByRegion)
{
    // Entry i of `oppose` belongs to the item with entry i of `regions`. In these rows only odd
    // regions are ever opposed, and only beside certain even ones: 7 beside 2 or 6, 1 beside 6, 3
    // beside 2 or 6. So {3, 2} sets the flag on the first box alone, while {3, 0} sets none.
    const struct {
        std::vector<int> regions;
        std::vector<bool> oppose;
    } cases[] = {
        {{7, 2}, {true, false}},
        {{7, 6}, {true, false}},
        {{7, 5, 4, 3, 1}, {false, false, false, false, false}},
        {{1, 6}, {true, false}},
        {{1, 2}, {false, false}},
        {{3, 2}, {true, false}},
        {{3, 0}, {false, false}},
        {{3, 6}, {true, false}},
        {{0, 2, 4, 5, 6}, {false, false, false, false, false}},
        {{7, 9}, {false, false}},     // 9 marks no region
        {{7, -1}, {false, false}},    // nor does a negative one
        // Only the first eight items remember their region: the ninth, in
        // region 7 beside region 0, stays as it is.
        {{0, 4, 4, 4, 4, 4, 4, 4, 7}, {false, false, false, false, false, false, false, false, false}},
        {{0, 4, 4, 4, 4, 4, 4, 7}, {false, false, false, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        QByteArray body = "<TrackTags>\n" + trackTag(QStringLiteral("‹TRCK›"), Color::blackColor()) + "</TrackTags>\n";
        float x = 0;
        // x is raised before use, so the items of a case stand at 1, 2, 3 and so on in file order,
        // whatever their regions are.
        for (int region : c.regions)
            body += legacyItem(region, ++x);
        auto doc = read(body);
        const std::vector<RecordingBox*> b = boxes(*doc);
        // Has to stop the test on a mismatch, since the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(b.size(), c.oppose.size());
        for (size_t i = 0; i < b.size(); ++i)
            EXPECT_EQ(b[i]->oppose, c.oppose[i]) << "case with " << c.regions.size() << " items starting at region "
                                                 << c.regions.front() << ", item " << i;
    }
}

TEST_F(LegacyTrackItems, NothingIsRebuiltWithoutBothParts)
{
    // Each case takes away one of the two things a rebuild needs: the tags, the content of the
    // tags, or the legacy items. Every body still yields two text boxes, so the same checks fit
    // all three.
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"legacy items without track tags", legacyItem(0, 1) + legacyItem(1, 2)},
        {"an empty TrackTags element", "<TrackTags>\n</TrackTags>\n" + legacyItem(0, 1) + legacyItem(1, 2)},
        {"track tags beside ordinary text boxes",
         "<TrackTags>\n" + trackTag(QStringLiteral("‹TIT2›"), Color::blackColor()) + "</TrackTags>\n" +
             "<QBTextRectItem x=\"1.00\" y =\"0.00\" w=\"5.00\" h=\"5.00\" layer=\"1\"/>\n" +
             "<QBTextRectItem x=\"2.00\" y =\"0.00\" w=\"5.00\" h=\"5.00\" layer=\"1\"/>\n"},
    };
    for (const auto& c : cases) {
        auto doc = read(c.body);
        const std::vector<RecordingBox*> b = boxes(*doc);
        ASSERT_EQ(b.size(), 2u) << c.name;
        for (RecordingBox* box : b) {
            EXPECT_TRUE(box->replaced.empty()) << c.name;
            EXPECT_TRUE(box->links.empty()) << c.name;
            EXPECT_FALSE(box->shrink) << c.name;
        }
    }
}

TEST_F(LegacyTrackItems, LaterTrackTagsReplaceEarlierOnes)
{
    // The second block stands behind the legacy item. Its tag can only reach the box if the text
    // is built after the whole element has been read, and the single replacement checked below
    // shows that it is built once, not once for each block.
    const QByteArray body = "<TrackTags>\n" + trackTag(QStringLiteral("‹TIT2›"), Color::blackColor()) +
                            "</TrackTags>\n" + legacyItem(0, 1) + "<TrackTags>\n" +
                            trackTag(QStringLiteral("‹TALB›"), Color::blackColor()) + "</TrackTags>\n";
    auto doc = read(body);
    const std::vector<RecordingBox*> b = boxes(*doc);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(b[0]->replaced.size(), 1u);
    // With one tag there is nothing to move on from, so the repeated block has its opening marker
    // but no «+».
    EXPECT_EQ(b[0]->replaced.front().string(), QStringLiteral("«*»«Album»"));
    EXPECT_TRUE(b[0]->links.empty()) << "a single box links to nothing";
    EXPECT_TRUE(b[0]->shrink);
}

TEST_F(LegacyTrackItems, TrackTagsElementIsReadInOrder)
{
    struct AlphaCall {
        QString text;
        QString alpha;
    };
    // The hook holds this vector through its own shared pointer, so the vector lives as long as
    // the hook stays installed, even if the test body has ended.
    auto calls = std::make_shared<std::vector<AlphaCall>>();
    // The hook is set on the class, not on a document, and would go on recording in later tests.
    // It is taken out right after the extraction, ahead of the first ASSERT that follows it.
    QBDesignFiles::setAlphaStringHook([calls](kit::MutableAttributedString& text, const QString& alpha) {
        calls->push_back({text.string(), alpha});
    });
    // Four children go in and three tags come out: `Other` is dropped, while the TrackTag that is
    // not RTF becomes an empty tag at index 1. That keeps the ‹TRCK› tag at index 2.
    const QByteArray xml = "<TrackTags>\n" + trackTag(QStringLiteral("‹TIT2› and ‹TPE1›"), Color::blackColor()) +
                           "<Other>x</Other>\n" + "<TrackTag>not rtf</TrackTag>\n" +
                           trackTag(QStringLiteral("‹TRCK›"), Color::blackColor(), " alpha=\"0,6,0.50\"") +
                           "</TrackTags>\n";
    const auto parser = QBXMLParser::parse(xml);
    ASSERT_TRUE(parser && parser->root());
    const auto tags = QBDesignDocument::extractTrackTags(*parser->root());
    QBDesignFiles::setAlphaStringHook(nullptr);

    ASSERT_EQ(tags.size(), 3u) << "a tag that is not RTF keeps its place";
    EXPECT_EQ(tags[0]->trackTag()->string(), QStringLiteral("«Title» and «Artist»"));
    EXPECT_EQ(tags[1]->trackTag()->string(), QString());
    EXPECT_EQ(tags[2]->trackTag()->string(), QStringLiteral("«Track»"));
    ASSERT_EQ(calls->size(), 1u) << "only a tag with an alpha attribute";
    EXPECT_EQ(calls->front().text, QStringLiteral("‹TRCK›")) << "alpha applied to the stored text, before conversion";
    EXPECT_EQ(calls->front().alpha, QStringLiteral("0,6,0.50"));
}

} // namespace
