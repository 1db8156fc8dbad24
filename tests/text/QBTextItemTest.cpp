// The text item and the text box as the model sees them: XML attributes and
// content, pictures in the package, whole-item style commands, copying.
#include "kit/textsystem/LayoutManager.h"
#include "TextItemFixtures.h"

#include "common/QBNSColorExtensions.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/TextAttachment.h"
#include "kit/textsystem/RTFWriter.h"
#include "model/QBItemRegistry.h"
#include "model/QBTagProcessor.h"
#include "text/FontExtensions.h"
#include "text/AttachmentExtensions.h"
#include "text/ColorExtensions.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

using kit::AttributedString;
using kit::Color;
using kit::MutableAttributedString;
using kit::Range;
using kit::Rect;
using qmtest::storage;

namespace {

// Rebuilds the map the item registry takes from a written attribute string. Values are taken as
// they stand, with no entities decoded, which is enough for the strings used here.
QBGraphicsItem::Attributes attributesOf(const QString& element)
{
    // Parses ` name="value"` pairs of an attribute string.
    QBGraphicsItem::Attributes a;
    qsizetype i = 0;
    while (true) {
        const qsizetype eq = element.indexOf(QStringLiteral("=\""), i);
        if (eq < 0)
            break;
        // The name begins after the nearest space before the equals sign, so spaces inside an
        // earlier value, as in a colour's "1.00, 0.00", do no harm. With no space before it, the
        // name begins at 0.
        qsizetype start = element.lastIndexOf(QLatin1Char(' '), eq);
        start = start < 0 ? 0 : start + 1;
        const qsizetype end = element.indexOf(QLatin1Char('"'), eq + 2);
        a.insert(element.mid(start, eq - start), element.mid(eq + 2, end - eq - 2));
        // Continues after the closing quote. For ` x="0"` the equals sign is at 2 and the closing
        // quote at 5, giving name x, value 0 and a next search from 6.
        i = end + 1;
    }
    return a;
}

// The caller supplies the package because writing the arguments also uses it: pictures are put
// into its files, and a box finds its id through its design element.
QString attributesString(QBGraphicsItem& item, QBPackageFiles& files)
{
    return item.argumentStringRepresentation(files).value_or(QString());
}

// Installs the model hooks first, so a test can read items without depending on another test
// having run. The result is null when the registry's item is not a text item, which is why callers
// assert on it.
std::shared_ptr<QBTextItem> readItem(const QString& className, const QString& attributes, const QByteArray& content,
                                     QBPackageFiles& files)
{
    QBTextModelHooks::install();
    return std::dynamic_pointer_cast<QBTextItem>(
        QBItemRegistry::shared().makeItem(className, attributesOf(attributes), content, files));
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// Gives null for bytes that no image representation can be made from, so callers can check their
// test pictures before using them.
std::shared_ptr<kit::Image> pictureOf(const QByteArray& bytes)
{
    auto rep = kit::ImageRep::imageRepWithData(bytes);
    return rep ? std::make_shared<kit::Image>(rep->bitmapRepresentation(), rep->size()) : nullptr;
}

} // namespace

TEST(QBTextItemTest, NewItemsAndTheirClasses)
{
    QBTextItem item;
    EXPECT_EQ(item.layer(), 1);
    EXPECT_TRUE(item.textStorage()->isEmpty());
    EXPECT_FALSE(item.previewStorageOrNil());
    EXPECT_FALSE(item.textView());
    EXPECT_TRUE(item.isCircularText());
    QBTextRectItem box;
    EXPECT_FALSE(box.isCircularText());
    ASSERT_TRUE(box.uuid());
    // A new box has a generated identifier in the usual 36 character form, 32 hex digits and 4
    // hyphens. One read from a file has its id attribute instead, which can be as short as "0".
    EXPECT_EQ(box.uuid()->uuidString().size(), 36);
    QBPackageFiles files;
    EXPECT_TRUE(attributesString(item, files).contains(QStringLiteral("layer=\"1\"")));

    QBTextModelHooks::install();
    for (const char* name : {"QBTextItem", "QBTextRectItem"})
        EXPECT_TRUE(QBItemRegistry::shared().isRegistered(QString::fromLatin1(name))) << name;
}

// The item works on the storage it is given and not on a copy, so the change shows in the test's
// own text. Index 3 is the f of "fl", away from the start, to show that the attribute reaches
// further than the first characters.
TEST(QBTextItemTest, CircularTextTurnsOffLigaturesBoxesDoNot)
{
    auto text = storage(QStringLiteral("fi fl"));
    auto circular = QBTextItem::textItemWithTextStorage(text);
    EXPECT_EQ(text->attributeAtIndex(kit::LigatureAttributeName, 3).toInt(), 0);
    // A missing attribute also converts to 0, so the check above needs this one to show that 0 was
    // really stored.
    EXPECT_TRUE(text->attributeAtIndex(kit::LigatureAttributeName, 3).isValid());
    auto other = storage(QStringLiteral("fi fl"));
    auto b = qmtest::box(Rect(0, 0, 100, 50), other);
    EXPECT_FALSE(other->attributeAtIndex(kit::LigatureAttributeName, 3).isValid());
}

TEST(QBTextItemTest, CircularTrackingInsideWithAndWithout)
{
    struct Case {
        bool inside;
        bool written;
    };
    // An item without the flag writes no attribute at all, and a missing attribute reads as false,
    // so both states survive the round trip.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        auto item = QBTextItem::textItemWithTextStorage(storage(QStringLiteral("x")));
        item->setTrackingInside(c.inside);
        QBPackageFiles files;
        const QString attrs = attributesString(*item, files);
        EXPECT_EQ(attrs.contains(QStringLiteral(" trackinside=\"true\"")), c.written) << attrs.toStdString();
        QBPackageFiles in;
        auto back = readItem(QStringLiteral("QBTextItem"), attrs, {}, in);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->trackingInside(), c.inside);
    }
    // Any case reads as true; a text box neither writes nor reads the flag.
    QBPackageFiles in;
    auto mixed = readItem(QStringLiteral("QBTextItem"), QStringLiteral("x=\"0\" trackinside=\"TrUe\""), {}, in);
    EXPECT_TRUE(mixed->trackingInside());
    auto b = readItem(QStringLiteral("QBTextRectItem"), QStringLiteral("x=\"0\" trackinside=\"true\""), {}, in);
    EXPECT_FALSE(b->trackingInside());
    // Even with the flag set in memory, a box leaves it out of its attributes.
    b->setTrackingInside(true);
    QBPackageFiles out;
    EXPECT_FALSE(attributesString(*b, out).contains(QStringLiteral("trackinside")));
}

TEST(QBTextItemTest, ContentIsRTFWithStoredTagsAndReadsBack)
{
    auto item = QBTextItem::textItemWithTextStorage(storage(QStringLiteral("Hello «Title»")));
    QBPackageFiles files;
    const QString content = item->contentStringRepresentation(files).value_or(QString());
    EXPECT_TRUE(content.startsWith(QStringLiteral("{\\rtf"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("TIT2"))) << "tags are stored by identifier";
    QBPackageFiles in;
    auto back = readItem(QStringLiteral("QBTextItem"), QStringLiteral("x=\"0\""), content.toUtf8(), in);
    EXPECT_EQ(back->textStorage()->string(), QStringLiteral("Hello «Title»"));
    // Content that cannot be read as RTF gives an item with empty text; the read itself does not
    // fail.
    auto empty = readItem(QStringLiteral("QBTextItem"), QStringLiteral("x=\"0\""), QByteArray("not rtf"), in);
    EXPECT_TRUE(empty->textStorage()->isEmpty());
}

TEST(QBTextItemTest, TransparencyTravelsInTheAlphaAttribute)
{
    auto text = storage(QStringLiteral("abcdef"));
    text->addAttribute(kit::ForegroundColorAttributeName, QVariant::fromValue(Color::calibratedRGB(1, 0, 0, 0.5f)),
                       Range(0, 3));
    auto item = QBTextItem::textItemWithTextStorage(text);
    QBPackageFiles files;
    const QString attrs = attributesString(*item, files);
    // The entry holds location, length and opacity: 3 characters from 0 at 0.50. The opaque
    // characters 3 to 5 get no entry.
    EXPECT_TRUE(attrs.contains(QStringLiteral(" alpha=\"0,3,0.50\""))) << attrs.toStdString();
    QBPackageFiles in;
    // Both parts are needed to read the text back: the content gives characters and colours, the
    // attribute gives the opacity.
    auto back = readItem(QStringLiteral("QBTextItem"), attrs,
                         item->contentStringRepresentation(files).value_or(QString()).toUtf8(), in);
    EXPECT_FLOAT_EQ(back->textStorage()->attributeAtIndex(kit::ForegroundColorAttributeName, 1).value<Color>().alphaComponent(),
                    0.5f);
}

TEST(QBTextItemTest, BoxOptionsWriteOnlyWhatIsNotDefault)
{
    struct Case {
        const char* name;
        std::function<void(QBTextRectItem&)> set;
        const char* expected; // appended after the id
    };
    const std::vector<Case> cases = {
        {"defaults", [](QBTextRectItem&) {}, ""},
        {"not constrained", [](QBTextRectItem& b) { b.setConstrainToEdge(false); }, " constrainToEdge=\"FALSE\""},
        {"shrink", [](QBTextRectItem& b) { b.setShrinkToFit(true); }, " shrinkToFit=\"TRUE\""},
        {"oppose", [](QBTextRectItem& b) { b.setOpposeTextAlignment(true); }, " opposeTextAlignment=\"TRUE\""},
        {"override colour",
         [](QBTextRectItem& b) {
             // One attribute carries both settings: when it is present the override is on after
             // reading, and its value is the colour with the opacity last.
             b.setOverrideTextColor(true);
             b.setTextColorOverride(Color::calibratedRGB(1, 0, 0));
         },
         " textColorOverride=\"1.00, 0.00, 0.00, 1.00\""},
        {"all but colour",
         [](QBTextRectItem& b) {
             b.setConstrainToEdge(false);
             b.setShrinkToFit(true);
             b.setOpposeTextAlignment(true);
         },
         " constrainToEdge=\"FALSE\" shrinkToFit=\"TRUE\" opposeTextAlignment=\"TRUE\""},
    };
    for (const Case& c : cases) {
        auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
        auto b = qmtest::box(Rect(0, 0, 100, 50));
        // The id is the box's position in this list, so the box has to be in it before the
        // attributes are written. As the first entry it gets id 0.
        doc->currentDesignElement()->objectList().push_back(b);
        c.set(*b);
        QBPackageFiles files;
        files.designElement = doc->currentDesignElement().get();
        const QString attrs = attributesString(*b, files);
        const QString expectedTail = QStringLiteral(" id=\"0\"") + QString::fromLatin1(c.expected);
        // Comparing the end of the string also catches options written when they should not be:
        // with the defaults, nothing may follow the id.
        EXPECT_TRUE(attrs.endsWith(expectedTail)) << c.name << ": " << attrs.toStdString();

        QBPackageFiles in;
        auto back = std::dynamic_pointer_cast<QBTextRectItem>(readItem(QStringLiteral("QBTextRectItem"), attrs, {}, in));
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->constrainToEdge(), b->constrainToEdge()) << c.name;
        EXPECT_EQ(back->shrinkToFit(), b->shrinkToFit()) << c.name;
        EXPECT_EQ(back->opposeTextAlignment(), b->opposeTextAlignment()) << c.name;
        EXPECT_EQ(back->overrideTextColor(), b->overrideTextColor()) << c.name;
        EXPECT_EQ(colorString(back->textColorOverride()), colorString(b->textColorOverride())) << c.name;
        // The id from the file takes the place of the identifier a new box would have.
        EXPECT_EQ(back->uuid()->uuidString(), QStringLiteral("0")) << c.name;
    }
}

// constrainToEdge differs from the other two in being on when its attribute is missing. Once
// present it follows the same rule, so an empty value or "yes" turns it off.
TEST(QBTextItemTest, BoxOptionTruthIgnoresCase)
{
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case c : {Case{"TRUE", true}, Case{"true", true}, Case{"tRuE", true}, Case{"yes", false},
                         Case{"", false}, Case{"1", false}}) {
        const QString v = QString::fromLatin1(c.value);
        QBPackageFiles in;
        // A single arg() call replaces each %1 in the string, so the three options get the same
        // value.
        auto b = std::dynamic_pointer_cast<QBTextRectItem>(readItem(
            QStringLiteral("QBTextRectItem"),
            QStringLiteral("x=\"0\" shrinkToFit=\"%1\" opposeTextAlignment=\"%1\" constrainToEdge=\"%1\"").arg(v), {},
            in));
        EXPECT_EQ(b->shrinkToFit(), c.on) << c.value;
        EXPECT_EQ(b->opposeTextAlignment(), c.on) << c.value;
        EXPECT_EQ(b->constrainToEdge(), c.on) << c.value;
    }
}

TEST(QBTextItemTest, IdAndLinkAreListPositions)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    QBDesignElement& element = *doc->currentDesignElement();
    auto a = qmtest::box(Rect(0, 0, 50, 50));
    // This item is no box, but it still takes position 1 in the list, which makes b number 2 and
    // shows that ids count objects and not boxes.
    auto rect = std::make_shared<QBTextItem>();
    auto b = qmtest::box(Rect(60, 0, 50, 50));
    auto gone = qmtest::box(Rect(0, 60, 50, 50));
    element.objectList() = {a, rect, b};
    a->linkTo(b, &element);
    b->linkTo(gone, &element); // a box that is not in the element
    QBPackageFiles files;
    files.designElement = &element;
    const QString aAttrs = attributesString(*a, files);
    const QString bAttrs = attributesString(*b, files);
    EXPECT_TRUE(aAttrs.endsWith(QStringLiteral(" id=\"0\" link=\"2\""))) << aAttrs.toStdString();
    EXPECT_TRUE(bAttrs.endsWith(QStringLiteral(" id=\"2\""))) << "a link to a missing box writes none: "
                                                                 << bAttrs.toStdString();
    QBPackageFiles in;
    auto back = std::dynamic_pointer_cast<QBTextRectItem>(readItem(QStringLiteral("QBTextRectItem"), aAttrs, {}, in));
    // The link comes back as the written position "2", even though no other box has been read that
    // it could refer to.
    ASSERT_TRUE(back->link());
    EXPECT_EQ(back->link()->uuidString(), QStringLiteral("2"));
}

TEST(QBTextItemTest, PicturesGoIntoThePackageOnceEach)
{
    // RGB32 has no transparency and ARGB32 does. The opaque JPEG is stored as .jpg, while the
    // transparent picture, encoded as PNG here, ends up as .tiff.
    QImage opaque(8, 8, QImage::Format_RGB32);
    opaque.fill(Qt::red);
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(QColor(0, 0, 255, 100));
    const auto jpeg = pictureOf(encoded(opaque, "jpeg"));
    const auto png = pictureOf(encoded(clear, "png"));
    ASSERT_TRUE(jpeg && png);

    MutableAttributedString text(QStringLiteral("abcdefgh"), qmtest::textAttributes(20));
    // The keys are places in the finished text, pictures included. Inserting at 3 moves "defgh"
    // one place on, so the second picture at 7 lands between f and g.
    ImageAttachmentsByLocation pictures{{3, jpeg}, {7, png}};
    setImageAttachmentsIndexedByLocation(text, pictures);
    ASSERT_EQ(text.string().count(kit::AttachmentCharacter), 2);
    auto item = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(text));
    // The same picture in a second item is stored once.
    MutableAttributedString again(QStringLiteral("xy"), qmtest::textAttributes(20));
    setImageAttachmentsIndexedByLocation(again, {{1, jpeg}});
    auto second = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(again));

    QBPackageFiles files;
    const QString attrs = attributesString(*item, files);
    // Each entry pairs a location with a file name, and the files are numbered in the order in
    // which they are added to the package.
    EXPECT_TRUE(attrs.contains(QStringLiteral(" attachments=\"3=1.jpg,7=2.tiff\""))) << attrs.toStdString();
    // Both items write into the same package. The second finds its picture there already and
    // refers to 1.jpg again, so the package still holds two files.
    const QString secondAttrs = attributesString(*second, files);
    EXPECT_TRUE(secondAttrs.contains(QStringLiteral(" attachments=\"1=1.jpg\""))) << secondAttrs.toStdString();
    EXPECT_EQ(files.files.keys(), (QStringList{QStringLiteral("1.jpg"), QStringLiteral("2.tiff")}));

    const QByteArray content = item->contentStringRepresentation(files).value_or(QString()).toUtf8();
    QBPackageFiles in;
    // Only the file contents are carried over to a new package, so the reader has to find its
    // pictures by the names in the attribute.
    in.files = files.files;
    auto back = readItem(QStringLiteral("QBTextItem"), attrs, content, in);
    const ImageAttachmentsByLocation read = imageAttachmentsIndexedByLocation(*back->textStorage());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read.count(3) && read.count(7));
    EXPECT_EQ(back->textStorage()->string().count(kit::AttachmentCharacter), 2);
    // Sized to their line: as high as the font's ascender.
    const auto attachment =
        kit::attachmentFromValue(back->textStorage()->attributeAtIndex(kit::AttachmentAttributeName, 3));
    ASSERT_TRUE(attachment);
    // The 8 by 8 picture is scaled to the ascender of the 20 point font it was written with, so
    // the size does not come from the picture file alone.
    EXPECT_NEAR(attachment->cellSize().height, kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 20).ascender(),
                0.01);
    // One file read twice gives one picture.
    auto secondBack = readItem(QStringLiteral("QBTextItem"), secondAttrs,
                               second->contentStringRepresentation(files).value_or(QString()).toUtf8(), in);
    // This compares picture objects and not their contents: the second read from the same package
    // must reuse the picture made by the first.
    EXPECT_EQ(imageAttachmentsIndexedByLocation(*secondBack->textStorage()).at(1), read.at(3));
}

// Goes through the ways an entry can fail: no equals sign, a negative location, one past the end,
// a file that is not in the package, data that is no picture, and a name with a directory part.
// None of them may stop the good entry that comes last.
TEST(QBTextItemTest, BadPictureEntriesAreSkipped)
{
    QImage opaque(4, 4, QImage::Format_RGB32);
    opaque.fill(Qt::green);
    QBPackageFiles in;
    in.files.insert(QStringLiteral("1.jpg"), encoded(opaque, "jpeg"));
    in.files.insert(QStringLiteral("junk.tiff"), QByteArray("not a picture"));
    const QString attrs = QStringLiteral(
        "x=\"0\" attachments=\"nothing,-1=1.jpg,99=1.jpg,1=missing.png,1=junk.tiff,1=../1.jpg,2=1.jpg\"");
    auto item = readItem(QStringLiteral("QBTextItem"), attrs, kit::RTFWriter::write(AttributedString(QStringLiteral("abc"))), in);
    ASSERT_TRUE(item);
    // One attachment character, between b and c, means the earlier entries inserted nothing; any
    // that had would show up here or shift the picture.
    EXPECT_EQ(item->textStorage()->string(), QStringLiteral("ab") + kit::AttachmentCharacter + QStringLiteral("c"));
}

// The two questions are answered differently. Underlined is true when the whole text is
// underlined, whatever the styles of its runs; outlined is true only when one value covers the
// whole text.
TEST(QBTextItemTest, StyleCommandsFollowTheirRunRules)
{
    struct Case {
        const char* name;
        std::function<void(MutableAttributedString&)> prepare;
        bool underline;
        bool outline;
    };
    const std::vector<Case> cases = {
        {"plain", [](MutableAttributedString&) {}, false, false},
        {"half underlined",
         [](MutableAttributedString& t) { t.addAttribute(kit::UnderlineStyleAttributeName, 1, Range(0, 3)); }, false,
         false},
        {"underlined in two runs",
         [](MutableAttributedString& t) {
             t.addAttribute(kit::UnderlineStyleAttributeName, 1, Range(0, 3));
             // Styles 1 and 2 make two runs, but no character is without an underline, so the
             // answer is true.
             t.addAttribute(kit::UnderlineStyleAttributeName, 2, Range(3, 3));
         },
         true, false},
        {"outlined in one run",
         [](MutableAttributedString& t) { t.addAttribute(kit::StrokeWidthAttributeName, 3.0, Range(0, 6)); }, false,
         true},
        {"outlined in two runs",
         [](MutableAttributedString& t) {
             t.addAttribute(kit::StrokeWidthAttributeName, 3.0, Range(0, 3));
             // The widths 3 and 2 split the text into two runs, so the answer is false although
             // each character has an outline.
             t.addAttribute(kit::StrokeWidthAttributeName, 2.0, Range(3, 3));
         },
         false, false},
    };
    for (const Case& c : cases) {
        auto text = storage(QStringLiteral("abcdef"));
        c.prepare(*text);
        auto item = QBTextItem::textItemWithTextStorage(text);
        EXPECT_EQ(item->underline(), c.underline) << c.name;
        EXPECT_EQ(item->outline(), c.outline) << c.name;
    }
    // An empty text has no run that carries the attribute, so the answer is false and not true for
    // want of a counterexample.
    EXPECT_FALSE(QBTextItem::testIntAttribute(AttributedString(), kit::UnderlineStyleAttributeName));

    // Commands: on gives the whole text the value where it had none, off
    // removes it; root and preview alike.
    auto text = storage(QStringLiteral("abcdef"));
    text->addAttribute(kit::UnderlineStyleAttributeName, 2, Range(0, 2));
    auto item = QBTextItem::textItemWithTextStorage(text);
    auto processor = QBTagProcessor::tagProcessorWithTracks(nullptr, {});
    // The preview has to exist before the commands run, since the checks below look at both texts.
    // A processor without tracks is enough to make one.
    item->tagPreview(processor);
    ASSERT_TRUE(item->previewStorageOrNil());
    item->underline(true);
    for (auto* t : {item->textStorage().get(), item->previewStorageOrNil().get()}) {
        // Character 0 already had style 2 and keeps it, while character 4 had none and gets 1.
        // Switching on fills gaps and does not level the text.
        EXPECT_EQ(t->attributeAtIndex(kit::UnderlineStyleAttributeName, 0).toInt(), 2) << "kept";
        EXPECT_EQ(t->attributeAtIndex(kit::UnderlineStyleAttributeName, 4).toInt(), 1);
    }
    EXPECT_TRUE(item->underline());
    item->outline(true);
    EXPECT_TRUE(item->outline());
    EXPECT_DOUBLE_EQ(item->previewStorageOrNil()->attributeAtIndex(kit::StrokeWidthAttributeName, 5).toDouble(), 3.0);
    item->underline(false);
    item->outline(false);
    for (auto* t : {item->textStorage().get(), item->previewStorageOrNil().get()}) {
        // Off removes the attribute, the style 2 that was there before included. Checking for
        // validity tells this from a stored 0.
        EXPECT_FALSE(t->attributeAtIndex(kit::UnderlineStyleAttributeName, 0).isValid());
        EXPECT_FALSE(t->attributeAtIndex(kit::StrokeWidthAttributeName, 5).isValid());
    }

    // Colour: black is stored as no colour.
    item->setColor(Color::calibratedRGB(0, 0.5f, 0));
    EXPECT_EQ(item->color(), Color::calibratedRGB(0, 0.5f, 0));
    EXPECT_EQ(item->previewStorageOrNil()->attributeAtIndex(kit::ForegroundColorAttributeName, 3).value<Color>(),
              Color::calibratedRGB(0, 0.5f, 0));
    item->setColor(Color::blackColor());
    EXPECT_FALSE(item->textStorage()->attributeAtIndex(kit::ForegroundColorAttributeName, 0).isValid());
    // Text without a colour reports black, so leaving black out of the storage does not change
    // what color() answers.
    EXPECT_EQ(item->color(), Color::blackColor());

    // Alignment: whole text, both texts.
    item->align(kit::RightTextAlignment);
    EXPECT_EQ(item->alignment(), kit::RightTextAlignment);
    EXPECT_EQ(alignment(*item->previewStorageOrNil()), kit::RightTextAlignment);
}

TEST(QBTextItemTest, FontCommandsConvertEveryRun)
{
    // Doubles the size so that the result depends on each run's own font: 10 becomes 20 and 14
    // becomes 28, where a single font set on the whole text would make them equal.
    struct Bigger : kit::FontConversionSender {
        kit::Font convertFont(const kit::Font& font) const override { return font.fontWithSize(font.pointSize() * 2); }
        kit::Attributes convertAttributes(const kit::Attributes& a) const override
        {
            kit::Attributes out = a;
            out.insert(kit::StrikethroughStyleAttributeName, 1);
            return out;
        }
    };
    auto text = storage(QStringLiteral("abcd"), qmtest::textAttributes(10));
    text->addAttribute(kit::FontAttributeName, QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 14)),
                       Range(2, 2));
    auto item = QBTextItem::textItemWithTextStorage(text);
    std::vector<kit::Font> fonts;
    item->fontAttributesInto(fonts);
    // The second call adds nothing to the list: fonts already in it are not added again, so one
    // list can collect from several items.
    item->fontAttributesInto(fonts);
    EXPECT_EQ(fonts.size(), 2u);
    Bigger bigger;
    item->convertFontWithSender(bigger);
    EXPECT_FLOAT_EQ(text->attributeAtIndex(kit::FontAttributeName, 0).value<kit::Font>().pointSize(), 20);
    EXPECT_FLOAT_EQ(text->attributeAtIndex(kit::FontAttributeName, 3).value<kit::Font>().pointSize(), 28);
    item->convertAttributesWithSender(bigger);
    EXPECT_EQ(text->attributeAtIndex(kit::StrikethroughStyleAttributeName, 3).toInt(), 1);

    // Typed text may carry no font: it is in the default font and grows from it.
    auto plain = storage(QStringLiteral("typed"), {});
    auto typed = QBTextItem::textItemWithTextStorage(plain);
    typed->convertFontWithSender(bigger);
    const QVariant grown = plain->attributeAtIndex(kit::FontAttributeName, 0);
    // Checks the type first, because value() on a variant of another type returns a default font
    // and would hide a missing attribute.
    ASSERT_EQ(grown.metaType(), QMetaType::fromType<kit::Font>());
    EXPECT_FLOAT_EQ(grown.value<kit::Font>().pointSize(), kit::LayoutManager::defaultFont().pointSize() * 2);
}

TEST(QBTextItemTest, CopiesKeepPicturesTrackingAndAlphaButNotThePreview)
{
    QImage opaque(8, 8, QImage::Format_RGB32);
    opaque.fill(Qt::red);
    const auto jpeg = pictureOf(encoded(opaque, "jpeg"));
    MutableAttributedString text(QStringLiteral("abcdef"), qmtest::textAttributes(14));
    text.addAttribute(kit::ForegroundColorAttributeName, QVariant::fromValue(Color::calibratedRGB(0, 0, 1, 0.25f)),
                      Range(4, 2));
    setImageAttachmentsIndexedByLocation(text, {{2, jpeg}});
    auto item = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(text));
    item->setTrackingInside(true);
    // Gives the original a preview, so that finding none on the copy shows it was left behind.
    item->tagPreview(QBTagProcessor::tagProcessorWithTracks(nullptr, {}));

    auto copy = std::dynamic_pointer_cast<QBTextItem>(item->copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isCircularText());
    EXPECT_NE(copy->textStorage(), item->textStorage());
    EXPECT_EQ(copy->textStorage()->string(), item->textStorage()->string());
    EXPECT_EQ(copy->textStorage()->string().count(kit::AttachmentCharacter), 1) << "no doubled picture";
    // The text is a separate storage, but the picture in it is the same object as in the original.
    EXPECT_EQ(imageAttachmentsIndexedByLocation(*copy->textStorage()).at(2), jpeg);
    EXPECT_TRUE(copy->trackingInside());
    // The two strings are compared with each other because inserting the picture at 2 has moved
    // the transparent characters from 4 and 5 to 5 and 6.
    EXPECT_EQ(alphaString(*copy->textStorage()), alphaString(*item->textStorage()));
    EXPECT_FALSE(copy->previewStorageOrNil());
    EXPECT_FALSE(copy->preview());

    auto b = qmtest::box(Rect(0, 0, 10, 10), storage(QStringLiteral("x")));
    b->setShrinkToFit(true);
    b->setOverrideTextColor(true);
    b->setTextColorOverride(Color::calibratedRGB(1, 0, 0));
    // A link is just an identifier, so it can be set and copied without a box of that name
    // existing.
    b->setLink(QBUUID(QStringLiteral("next")));
    auto boxCopy = std::dynamic_pointer_cast<QBTextRectItem>(b->copy());
    ASSERT_TRUE(boxCopy);
    // The copy keeps the identifier of its original, so the identifier alone does not tell the two
    // boxes apart.
    EXPECT_EQ(*boxCopy->uuid(), *b->uuid());
    EXPECT_EQ(*boxCopy->link(), QBUUID(QStringLiteral("next")));
    EXPECT_TRUE(boxCopy->shrinkToFit());
    EXPECT_TRUE(boxCopy->overrideTextColor());
    EXPECT_EQ(boxCopy->textColorOverride(), Color::calibratedRGB(1, 0, 0));
}

TEST(QBTextItemTest, ScriptingColourAndTracking)
{
    auto item = QBTextItem::textItemWithTextStorage(storage(QStringLiteral("abc")));
    // Two parts do not make a colour. The call leaves the text as it was, and it still reports
    // black.
    item->setColorFromScript({QStringLiteral("1"), QStringLiteral("0")});
    EXPECT_EQ(item->color(), Color::blackColor()) << "fewer than three parts are ignored";
    item->setColorFromScript({QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")});
    // Three parts are enough to set a colour, but reading it back gives four.
    EXPECT_EQ(item->colorFromScript().size(), 4);
    EXPECT_FLOAT_EQ(item->color().redComponent(), 1);
    item->setTrackingInsideFromScript(true);
    EXPECT_TRUE(item->trackingInsideFromScript());
}
