// A text item read from a file keeps its text in the file's RTF until the
// text is first needed, and writes that RTF back as it was read for as long
// as the text has not changed.
#include "TextItemFixtures.h"

#include "kit/textsystem/RTFReader.h"
#include "model/QBItemRegistry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// RTF as the older platform wrote it, with control words our writer never
// emits: written back, it must come out exactly like this.
const QByteArray kStoredRTF = "{\\rtf1\\ansi\\ansicpg1252\\cocoartf949\\cocoasubrtf430\n"
                              "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                              "{\\colortbl;\\red255\\green0\\blue0;}\n"
                              "\\pard\\qc\\f0\\fs36 \\cf1 Caf\\'e9 au lait}";

std::shared_ptr<QBTextItem> readItem(const QString& className, const QByteArray& rtf, bool withAlpha = true,
                                     const std::vector<std::pair<QString, QString>>& more = {})
{
    QBTextModelHooks::install();
    QBGraphicsItem::Attributes a{{QStringLiteral("x"), QStringLiteral("1.00")},
                                 {QStringLiteral("y"), QStringLiteral("2.00")},
                                 {QStringLiteral("w"), QStringLiteral("100.00")},
                                 {QStringLiteral("h"), QStringLiteral("50.00")},
                                 {QStringLiteral("layer"), QStringLiteral("1")}};
    if (withAlpha)
        a.insert(QStringLiteral("alpha"), QStringLiteral("0,4,0.50"));
    for (const auto& [key, value] : more)
        a.insert(key, value);
    QBPackageFiles files;
    return std::dynamic_pointer_cast<QBTextItem>(QBItemRegistry::shared().makeItem(className, a, rtf, files));
}

QByteArray contentOf(QBTextItem& item)
{
    QBPackageFiles files;
    return item.contentStringRepresentation(files).value_or(QString()).toUtf8();
}

QString argumentsOf(QBTextItem& item)
{
    QBPackageFiles files;
    return item.argumentStringRepresentation(files).value_or(QString());
}

} // namespace

TEST(QBTextItemReadTextTest, UntouchedTextIsWrittenBackAsRead)
{
    for (const char* className : {"QBTextItem", "QBTextRectItem"}) {
        SCOPED_TRACE(className);
        auto item = readItem(QString::fromLatin1(className), kStoredRTF);
        ASSERT_TRUE(item);
        EXPECT_EQ(contentOf(*item), kStoredRTF);
        EXPECT_TRUE(argumentsOf(*item).contains(QStringLiteral(" alpha=\"0,4,0.50\""))) << argumentsOf(*item).toStdString();
    }
}

TEST(QBTextItemReadTextTest, TextIsMadeWhenFirstAskedForAndStaysAsReadUntilChanged)
{
    auto item = readItem(QStringLiteral("QBTextItem"), kStoredRTF);
    ASSERT_TRUE(item);
    // What the text is when asked for: the RTF's characters and colours with
    // the transparency of the alpha attribute.
    const std::shared_ptr<kit::TextStorage> text = item->textStorage();
    EXPECT_EQ(text->string(), QStringLiteral("Café au lait"));
    const auto colour = text->attributeAtIndex(kit::ForegroundColorAttributeName, 1).value<kit::Color>();
    EXPECT_FLOAT_EQ(colour.redComponent(), 1.0f);
    EXPECT_FLOAT_EQ(colour.alphaComponent(), 0.5f);
    EXPECT_FLOAT_EQ(text->attributeAtIndex(kit::ForegroundColorAttributeName, 6).value<kit::Color>().alphaComponent(),
                    1.0f);
    EXPECT_EQ(contentOf(*item), kStoredRTF);

    // Changed, the text is written anew, and what is written reads back as
    // the new text.
    text->replaceCharactersInRange(kit::Range(0, 4), QStringLiteral("Tea"));
    const QByteArray written = contentOf(*item);
    EXPECT_NE(written, kStoredRTF);
    const auto back = kit::RTFReader::read(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), QStringLiteral("Tea au lait"));
}

TEST(QBTextItemReadTextTest, StyleChangesAndNewTextsAreWrittenAnew)
{
    auto styled = readItem(QStringLiteral("QBTextRectItem"), kStoredRTF, false);
    ASSERT_TRUE(styled);
    styled->underline(true);
    EXPECT_NE(contentOf(*styled), kStoredRTF);
    EXPECT_TRUE(styled->underline());

    auto replaced = readItem(QStringLiteral("QBTextItem"), kStoredRTF);
    ASSERT_TRUE(replaced);
    replaced->setTextStorage(QStringLiteral("other"));
    const auto back = kit::RTFReader::read(contentOf(*replaced));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), QStringLiteral("other"));
    EXPECT_FALSE(argumentsOf(*replaced).contains(QStringLiteral("alpha")));
}

TEST(QBTextItemReadTextTest, TextThatIsNotRTFReadsEmptyAndIsKept)
{
    auto item = readItem(QStringLiteral("QBTextItem"), QByteArray("plain words, no RTF"), false);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->textStorage()->isEmpty());
    // Nothing the user did replaced it: the file's text goes back unchanged.
    EXPECT_EQ(contentOf(*item), QByteArray("plain words, no RTF"));
}

TEST(QBTextItemReadTextTest, CopiesCarryTheText)
{
    auto item = readItem(QStringLiteral("QBTextItem"), kStoredRTF);
    ASSERT_TRUE(item);
    auto copy = std::dynamic_pointer_cast<QBTextItem>(item->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->textStorage()->string(), QStringLiteral("Café au lait"));
    EXPECT_FLOAT_EQ(copy->textStorage()->attributeAtIndex(kit::ForegroundColorAttributeName, 1).value<kit::Color>().alphaComponent(),
                    0.5f);
}

TEST(QBTextItemReadTextTest, ElementBytesAreTheStringsUtf8ReadOrChanged)
{
    // The design writer appends each element as bytes; they must be what
    // the element's string gives, for text kept as read (ASCII RTF, RTF with
    // bytes beyond ASCII, RTF with characters to escape) and for text
    // written anew.
    const QByteArray rtfs[] = {kStoredRTF, "{\\rtf1\\ansi caf\xc3\xa9 <&> \"'\r}", "{\\rtf1 \x01 bad \xff}"};
    // The arguments beside the text: alpha or none, turned, locked, the
    // circle's tracking inside.
    struct Extra {
        bool alpha;
        std::vector<std::pair<QString, QString>> attributes;
    };
    const Extra extras[] = {
        {true, {}},
        {false, {}},
        {true, {{QStringLiteral("rotation"), QStringLiteral("30.00")}, {QStringLiteral("locked"), QStringLiteral("TRUE")}}},
        {false, {{QStringLiteral("trackinside"), QStringLiteral("true")}, {QStringLiteral("alpha"), QStringLiteral("<\"caf\u00e9\"\n>")}}},
    };
    for (const char* className : {"QBTextItem", "QBTextRectItem"}) {
        for (const QByteArray& rtf : rtfs) {
            for (const Extra& extra : extras) {
                SCOPED_TRACE(className + std::string(" ") + rtf.toStdString() + " " + std::to_string(extra.attributes.size()));
                auto item = readItem(QString::fromLatin1(className), rtf, extra.alpha, extra.attributes);
                ASSERT_TRUE(item);
                QBPackageFiles files;
                QByteArray out;
                item->appendStringRepresentation(out, files);
                QBPackageFiles again;
                EXPECT_EQ(out, item->stringRepresentation(again).toUtf8());
                EXPECT_TRUE(out.contains(">{\\rtf1")) << out.toStdString();
            }
        }
        auto changed = readItem(QString::fromLatin1(className), kStoredRTF);
        changed->setTextStorage(QStringLiteral("<&> changed"));
        QBPackageFiles files;
        QByteArray out;
        changed->appendStringRepresentation(out, files);
        QBPackageFiles again;
        EXPECT_EQ(out, changed->stringRepresentation(again).toUtf8());
        EXPECT_TRUE(out.contains("&lt;&amp;&gt;")) << out.toStdString();
    }
}
