/*
 * Feeds small paper descriptions in XML through the reader and checks the paper and label objects
 * that come out, then tests the helpers for numbers, dates, copies and page sizes directly. Labels
 * are given in millimetres from the top of the page and stored in points from the bottom, so the
 * page height known at the moment a label is read decides its position. The fake printing backend
 * counts size requests, which lets the tests tell a fixed or remembered size from one that was
 * asked for again.
 */
#include "PrintingFixture.h"

#include <cmath>

using qmtest::PrintingTest;

namespace {

constexpr float k = kWFPointsPerMillimetre;

class WFPrintPaperTest : public PrintingTest {};

} // namespace

TEST_F(WFPrintPaperTest, LaterElementsWinAndPropertiesReplace)
{
    // Repeated single-valued elements overwrite one another, pseudonyms accumulate in order, and
    // properties replace by id, so three property elements leave two entries. Element names are
    // case-sensitive: Name does not touch the name.
    const auto paper = readPaper("<papers><paper>"
                                 "<uuid>U1</uuid><uuid>U2</uuid>"
                                 "<name>First</name><name>Second</name>"
                                 "<manufacturer>M1</manufacturer><manufacturer>M2</manufacturer>"
                                 "<date>2006-01-01 10:00:00 +0000</date><date>2007-02-03 04:05:06 +0100</date>"
                                 "<size>na-letter</size><size>iso-a4</size>"
                                 "<pseudonym>p1</pseudonym><pseudonym>p2</pseudonym><pseudonym>p3</pseudonym>"
                                 "<property id=\"buymore\">A:1</property><property id=\"buymore\">B:2</property>"
                                 "<property id=\"other\">x</property>"
                                 "<Name>ignored</Name><unknown>ignored</unknown>"
                                 "</paper></papers>");
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->UUID(), "U2");
    EXPECT_EQ(paper->name(), "Second");
    EXPECT_EQ(paper->manufacturer(), "M2");
    ASSERT_TRUE(paper->date());
    // Compared in UTC because the text carries an offset: 04:05:06 at +0100 is 03:05:06 UTC.
    EXPECT_EQ(paper->date()->toUTC(), QDateTime(QDate(2007, 2, 3), QTime(3, 5, 6), Qt::UTC));
    EXPECT_EQ(paper->paperSizeName(), "iso-a4");
    EXPECT_EQ(paper->pseudonyms(), QStringList({"p1", "p2", "p3"}));
    EXPECT_EQ(paper->properties().value("buymore"), "B:2");
    EXPECT_EQ(paper->properties().size(), 2);
    // Reading a description does not give the paper any print info of its own.
    EXPECT_FALSE(paper->printInfo());
}

TEST_F(WFPrintPaperTest, ManufacturerDefaultsToOther)
{
    const auto paper = readPaper("<papers><paper><uuid>U</uuid><name>N</name></paper></papers>");
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->manufacturer(), "Other");
}

TEST_F(WFPrintPaperTest, LabelsConvertMillimetresAndFlipY)
{
    struct Case {
        const char* size;
        float pageHeight;
    };
    // Each page height gives a different y for the same label. On na-letter it is 792 - 28.35 -
    // 141.73 = 621.92.
    for (const Case& c : {Case{"iso-a4", 841.8f}, Case{"na-letter", 792.f}, Case{"iso-a5", 420.9f},
                          Case{"LightScribe", 340.157f}}) {
        SCOPED_TRACE(c.size);
        // The size comes before the label because the flip uses the height known by then. The
        // repeated hole property shows that the later value wins, and the unknown junk element
        // must not disturb the label.
        const auto paper = readPaper(QByteArray("<papers><paper><size>") + c.size
                                     + "</size><label type=\"Disc\" x=\"5\" y=\"10\" width=\"40\" height=\"50\">"
                                       "<property id=\"hole\">15</property><property id=\"hole\">41</property>"
                                       "<property id=\"bleed\">false</property><junk/></label></paper></papers>");
        ASSERT_TRUE(paper);
        ASSERT_EQ(paper->printLabels().size(), 1u);
        const WFPrintLabel& label = *paper->printLabels().front();
        EXPECT_EQ(label.labelType(), "Disc");
        EXPECT_FLOAT_EQ(label.size().width, 40 * k);
        EXPECT_FLOAT_EQ(label.size().height, 50 * k);
        EXPECT_FLOAT_EQ(label.location().x, 5 * k);
        // The y in the file measures down to the label's top edge, while the stored location is
        // its lower corner; hence both the offset and the label's height are subtracted.
        EXPECT_FLOAT_EQ(label.location().y, c.pageHeight - 10 * k - 50 * k);
        EXPECT_EQ(label.propertyForKey("hole"), QString("41"));
        EXPECT_EQ(label.propertyForKey("bleed"), QString("false"));
        EXPECT_EQ(label.properties().size(), 2);
    }
}

TEST_F(WFPrintPaperTest, TheSpecifiedA4Example)
{
    const auto paper = readPaper("<papers><paper><size>iso-a4</size>"
                                 "<label type=\"CDCover\" x=\"0\" y=\"10\" width=\"20\" height=\"50\"/></paper></papers>");
    ASSERT_TRUE(paper);
    // Written in plain figures rather than with the conversion constant, so a wrong constant
    // cannot cancel itself out: 10 mm is 28.346457 points, 50 mm is 141.732285, and y is about
    // 671.72.
    EXPECT_FLOAT_EQ(paper->printLabels()[0]->location().y, 841.8f - 28.346457f - 141.732285f);
}

TEST_F(WFPrintPaperTest, ALabelUsesThePageHeightKnownWhenItIsRead)
{
    // Taken before the paper is read, so the comparison at the end covers whatever the reader asks
    // of the backend.
    const int asked = backend_->paperSizeCalls();
    // Before any size the print info's paper (A4 from the fake) is used and
    // nothing is cached; a later size changes only later labels.
    const auto paper = readPaper("<papers><paper>"
                                 "<label type=\"Disc\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>"
                                 "<size>na-letter</size>"
                                 "<label type=\"Disc\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>"
                                 "</paper></papers>");
    ASSERT_TRUE(paper);
    ASSERT_EQ(paper->printLabels().size(), 2u);
    const float a4Height = kit::print::PrinterBackend::standardPaperSize("A4")->height;
    // The label read before the size element keeps its A4 position; the later na-letter does not
    // move it. The second label gets 792 - 28.35 = 763.65.
    EXPECT_FLOAT_EQ(paper->printLabels()[0]->location().y, a4Height - 10 * k);
    EXPECT_FLOAT_EQ(paper->printLabels()[1]->location().y, 792 - 10 * k);
    EXPECT_EQ(backend_->paperSizeCalls(), asked); // the fixed table and the print info's own size
}

TEST_F(WFPrintPaperTest, BadNumbersReadZero)
{
    struct Case {
        const char* text;
        float value;
    };
    // The whole text has to be a finite number that fits a float. Surrounding spaces are allowed,
    // but a trailing word, a decimal comma, hexadecimal, nan, infinity or 1e39 gives 0 instead of
    // a partial value.
    for (const Case& c : {Case{"12.5", 12.5f}, Case{" 7 ", 7.f}, Case{"-3", -3.f}, Case{"abc", 0.f}, Case{"", 0.f},
                          Case{"1,5", 0.f}, Case{"12abc", 0.f}, Case{"nan", 0.f}, Case{"inf", 0.f},
                          Case{"-inf", 0.f}, Case{"1e39", 0.f}, Case{"1e300", 0.f}, Case{"0x10", 0.f}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WFPrintReadNumber(QString::fromLatin1(c.text)), c.value);
    }
    // A missing attribute and a product that overflows both read 0.
    const auto paper = readPaper("<papers><paper><size>na-letter</size>"
                                 "<label type=\"Disc\" x=\"3e38\" width=\"3e38\"/></paper></papers>");
    ASSERT_TRUE(paper);
    const WFPrintLabel& label = *paper->printLabels()[0];
    EXPECT_EQ(label.size().width, 0);
    EXPECT_EQ(label.size().height, 0);
    EXPECT_EQ(label.location().x, 0);
    EXPECT_FLOAT_EQ(label.location().y, 792);
}

TEST_F(WFPrintPaperTest, SlotsOfNegativeSizeAreSkippedWithALogLine)
{
    struct Case {
        const char* width;
        const char* height;
        bool kept;
    };
    // Only sizes below zero are dropped: zero and negative zero stay, while even -0.001 goes. Two
    // negative sides still make one skipped label and one log line.
    const std::vector<Case> cases = {
        {"-10", "20", false}, {"10", "-20", false}, {"-10", "-20", false}, {"-0.001", "20", false},
        {"-0", "20", true},   {"0", "0", true},     {"10", "20", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        const int before = logged().size();
        const auto paper = readPaper(QByteArray("<papers><paper><size>na-letter</size>"
                                                "<label type=\"Disc\" x=\"1\" y=\"1\" width=\"")
                                     + c.width + "\" height=\"" + c.height
                                     + "\"/><label type=\"CDCover\" width=\"5\" height=\"5\"/></paper></papers>");
        ASSERT_TRUE(paper);
        ASSERT_EQ(paper->printLabels().size(), c.kept ? 2u : 1u);
        // The valid label after the tested one must survive each time, which shows that a skipped
        // slot does not end the reading of the paper.
        EXPECT_EQ(paper->printLabels().back()->labelType(), "CDCover");
        EXPECT_EQ(logged().size() - before, c.kept ? 0 : 1);
    }
}

TEST_F(WFPrintPaperTest, DatesAreReadStrictly)
{
    struct Case {
        const char* text;
        bool valid;
        QDateTime utc;
    };
    // The format is exact: four-digit year, a space before the offset, no colon in it and nothing
    // after it. Impossible days and hours are refused, not rolled over. A negative offset is added
    // to reach UTC: 04:05:06 at -0530 is 09:35:06.
    const Case cases[] = {
        {"2007-02-03 04:05:06 +0100", true, QDateTime(QDate(2007, 2, 3), QTime(3, 5, 6), Qt::UTC)},
        {"2007-02-03 04:05:06 -0530", true, QDateTime(QDate(2007, 2, 3), QTime(9, 35, 6), Qt::UTC)},
        {"2007-02-03 04:05:06 +0000", true, QDateTime(QDate(2007, 2, 3), QTime(4, 5, 6), Qt::UTC)},
        {"2007-02-03 04:05:06", false, {}},
        {"2007-02-03T04:05:06 +0100", false, {}},
        {"2007-02-30 04:05:06 +0100", false, {}},
        {"2007-02-03 25:05:06 +0100", false, {}},
        {"2007-02-03 04:05:06 +01:00", false, {}},
        {"2007-02-03 04:05:06 +0100 ", false, {}},
        {"07-02-03 04:05:06 +0100", false, {}},
        {"yesterday", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = WFPrintPaper::parseDate(QString::fromLatin1(c.text));
        ASSERT_EQ(date.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(date->toUTC(), c.utc);
            // The text must come back unchanged, so the parsed date has to keep its own offset; a
            // value turned into UTC or local time would pass the check above and fail here.
            EXPECT_EQ(WFPrintPaper::formatDate(*date), QString::fromLatin1(c.text));
        }
    }
    // A bad later date clears an earlier good one.
    const auto paper = readPaper("<papers><paper><date>2007-02-03 04:05:06 +0100</date><date>bad</date>"
                                 "</paper></papers>");
    EXPECT_FALSE(paper->date());
}

TEST_F(WFPrintPaperTest, EqualityIsByUUIDOnly)
{
    WFPrintPaper a, b, none1, none2;
    a.setUUID("X");
    a.setName("A");
    b.setUUID("X");
    b.setName("B");
    EXPECT_TRUE(a.isEqual(b));
    // Differing names did not matter above, but the case of the UUID does.
    b.setUUID("x");
    EXPECT_FALSE(a.isEqual(b));
    // Two papers without a UUID are not equal, so papers lacking an identifier are not taken for
    // one another.
    EXPECT_FALSE(none1.isEqual(none2));
    EXPECT_FALSE(a.isEqual(none1));
}

TEST_F(WFPrintPaperTest, SlotCopiesHaveTheirOwnProperties)
{
    WFPrintLabel label;
    label.setLabelType("Disc");
    label.setSize(kit::Size(10, 20));
    label.setLocation(kit::Point(1, 2));
    label.setProperty("41", "hole");
    const auto copy = label.copy();
    // One new key and one changed key: if the copy shared its properties with the source, either
    // would show up in the original label.
    copy->setProperty("false", "bleed");
    copy->setProperty("17", "hole");
    EXPECT_EQ(copy->labelType(), "Disc");
    EXPECT_EQ(copy->size(), kit::Size(10, 20));
    EXPECT_EQ(copy->location(), kit::Point(1, 2));
    EXPECT_EQ(label.propertyForKey("hole"), QString("41"));
    EXPECT_FALSE(label.propertyForKey("bleed"));
}

TEST_F(WFPrintPaperTest, Descriptions)
{
    // The name holds a literal %1, which must appear unchanged. Filling a template in successive
    // steps could take it for a placeholder and put a later value there.
    const auto paper = readPaper("<papers><paper><uuid>U</uuid><name>N %1</name><date>2007-02-03 04:05:06 +0100</date>"
                                 "<pseudonym>P</pseudonym><size>na-letter</size><property id=\"a\">b</property>"
                                 "<label type=\"Disc\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/></paper></papers>");
    ASSERT_TRUE(paper);
    const QString label = paper->printLabels()[0]->description();
    SCOPED_TRACE(label.toStdString());
    // The position is the converted one, 792 - 28.346457, and the last digits are those of float
    // precision. An empty property set prints as {} on one line, whereas the paper's filled one
    // below spreads over several.
    EXPECT_EQ(label, "WFPrintLabel: Disc (0.000000, 763.653564) 28.346458W x 28.346458H\n\tproperties: {}");
    EXPECT_EQ(paper->description(), "WFPrintPaper: N %1 (na-letter)\n\tUUID: U\n\tupdated: 2007-02-03 04:05:06 +0100"
                                    "\n\tpseudonyms: (\n    P\n)\n\tproperties: {\n    a = b;\n}\n\tlabels: (\n    "
                                        + label + "\n)");
}

TEST_F(WFPrintPaperTest, PageSizeTableAndOtherNamesAskedOnce)
{
    struct Case {
        const char* name;
        kit::Size size;
    };
    // These four come from a fixed table, so the backend's count must not move. The iso-a5 entry
    // is half an A4 sheet lying wide: the full 595.2 width and 841.8 / 2 = 420.9 high. Only
    // LightScribe has its size fixed by the medium.
    for (const Case& c : {Case{"na-letter", {612, 792}}, Case{"iso-a4", {595.2f, 841.8f}},
                          Case{"iso-a5", {595.2f, 420.9f}}, Case{"LightScribe", {340.157f, 340.157f}}}) {
        const int asked = backend_->paperSizeCalls();
        EXPECT_EQ(WFPrintLabel::getPageSize(c.name), c.size) << c.name;
        EXPECT_EQ(WFPrintLabel::paperSizeFixedByMediumFor(c.name), QString(c.name) == "LightScribe");
        EXPECT_EQ(backend_->paperSizeCalls(), asked);
    }

    // The size is registered before the first lookup because the answer is remembered: the second
    // call below must give the same size without another request.
    backend_->setPaperSize("Tabloid Extra", kit::Size(864, 1296));
    EXPECT_EQ(WFPrintLabel::getPageSize("Tabloid Extra"), kit::Size(864, 1296));
    EXPECT_EQ(WFPrintLabel::getPageSize("Tabloid Extra"), kit::Size(864, 1296));
    EXPECT_EQ(backend_->paperSizeCalls("Tabloid Extra"), 1);

    // A name the printing system does not know keeps the print info's paper
    // size, and is not asked again either.
    const kit::Size current = WFPrintLabel::currentPrintInfoPaperSize();
    EXPECT_EQ(WFPrintLabel::getPageSize("no-such-paper"), current);
    EXPECT_EQ(WFPrintLabel::getPageSize("no-such-paper"), current);
    EXPECT_EQ(backend_->paperSizeCalls("no-such-paper"), 1);
}
