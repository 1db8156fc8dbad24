/*
 * Holds PropertyList to one promise: a value tree is written and read back unchanged in XML and
 * binary, or refused. Ordinary values go through toData and fromData in both formats and are
 * compared with what went in. For the refusals, broken lists are built or patched by hand; the
 * binary builders append the bplist00 magic, the objects, an offset table and a 32-byte trailer.
 * Table positions are taken from the bytes so far, so the parts must be appended in that order.
 * The last tests cover size limits and files.
 */
#include "kit/foundation/PropertyList.h"

#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QPointF>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

using kit::PlistFormat;
using kit::PropertyList;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

struct RoundTripCase {
    const char* label;
    QVariant value;
};

std::vector<RoundTripCase> roundTripCases()
{
    // Plain ints are used inside here, while reading gives qint64. QVariant compares numbers by
    // value, so the two still count as equal.
    QVariantMap nested{{QStringLiteral("inner"), QVariantList{1, QStringLiteral("two"), QVariantMap{{QStringLiteral("x"), 3.5}}}},
                       {QStringLiteral("empty list"), QVariantList{}},
                       {QStringLiteral("empty map"), QVariantMap{}}};
    // Values are picked where a format could lose something. 9007199254740993 is 2^53 + 1, which a
    // double would round down by one; 3.0 has to stay a real; a raw carriage return would become a
    // line feed in an XML parser unless escaped; and a date before 2001 is a negative count of
    // seconds in a binary list.
    return {
        {"string", QStringLiteral("plain")},
        {"empty string", QString()},
        {"unicode", QStringLiteral("Caf\u00e9 \u65e5\u672c \U0001F4BF & <tag> \"q\"")},
        {"whitespace kept", QStringLiteral("  lead\ttab\nline\r\nreturn  ")},
        {"integer", QVariant(qint64(42))},
        {"negative integer", QVariant(qint64(-7))},
        {"zero", QVariant(qint64(0))},
        {"large integer", QVariant(qint64(9007199254740993LL))},
        {"min integer", QVariant(std::numeric_limits<qint64>::min())},
        {"real", QVariant(0.1)},
        {"negative real", QVariant(-2.5e-8)},
        {"real that is whole", QVariant(3.0)},
        {"true", QVariant(true)},
        {"false", QVariant(false)},
        {"data", QVariant(QByteArray("\x00\x01\xfe\xff binary", 11))},
        {"empty data", QVariant(QByteArray(""))},
        {"date", QVariant(utc(2007, 3, 14, 15, 9, 26))},
        {"date before 2001", QVariant(utc(1990, 12, 31, 23, 59, 59))},
        {"nested", QVariant(nested)},
        {"bools and integers side by side",
         QVariant(QVariantList{true, qint64(1), false, qint64(0), 1.0})},
    };
}

} // namespace

TEST(PropertyListTest, RoundTripsEveryKindInBothFormats)
{
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        for (const RoundTripCase& c : roundTripCases()) {
            SCOPED_TRACE(std::string(c.label) + (format == PlistFormat::Xml ? " (xml)" : " (binary)"));
            // Wrapped in a dictionary, the usual root, and as the root itself.
            const QVariant wrapped = QVariantMap{{QStringLiteral("k"), c.value}};
            for (const QVariant& tree : {wrapped, c.value}) {
                QString error;
                const auto bytes = PropertyList::toData(tree, format, &error);
                ASSERT_TRUE(bytes.has_value()) << error.toStdString();
                const auto back = PropertyList::fromData(*bytes, &error);
                ASSERT_TRUE(back.has_value()) << error.toStdString();
                // Equality alone would accept a changed kind, since QVariant finds 3.0 equal to
                // the integer 3. This tells them apart when the value itself is the root; for the
                // wrapped tree it only sees the map.
                EXPECT_EQ(back->typeId(), tree.typeId());
                EXPECT_EQ(*back, tree) << bytes->toStdString();
            }
        }
    }
}

TEST(PropertyListTest, ReadsTypesAsTheTreeKinds)
{
    // The value 5 appears as integer and as real, so the element name and not the digits must
    // decide the type. AAEC is base64 for the bytes 0, 1, 2, and the date lies 10 seconds after
    // the start of 2001.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>b</key><true/><key>i</key><integer>5</integer><key>r</key><real>5</real>
<key>d</key><data>AAEC</data><key>t</key><date>2001-01-01T00:00:10Z</date>
<key>s</key><string>x</string><key>a</key><array/></dict></plist>)";
    const auto v = PropertyList::fromData(xml);
    ASSERT_TRUE(v.has_value());
    const QVariantMap m = v->toMap();
    EXPECT_EQ(m.value("b").typeId(), QMetaType::Bool);
    EXPECT_EQ(m.value("i").typeId(), QMetaType::LongLong);
    EXPECT_EQ(m.value("r").typeId(), QMetaType::Double);
    EXPECT_EQ(m.value("d").toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(m.value("t").toDateTime(), utc(2001, 1, 1, 0, 0, 10));
    EXPECT_EQ(m.value("t").toDateTime().timeSpec(), Qt::UTC);
    EXPECT_EQ(m.value("s").typeId(), QMetaType::QString);
    EXPECT_EQ(m.value("a").typeId(), QMetaType::QVariantList);
}

TEST(PropertyListTest, BinaryKeepsFractionsOfSecondsInDates)
{
    const QDateTime when = utc(2010, 6, 1, 12, 0, 0).addMSecs(250);
    const auto bytes = PropertyList::toData(QVariantList{when}, PlistFormat::Binary);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(PropertyList::fromData(*bytes)->toList().value(0).toDateTime(), when);
}

TEST(PropertyListTest, ControlCharactersGoOnlyIntoBinary)
{
    // XML 1.0 cannot carry them; dropping them silently would corrupt the text.
    const QString text = QStringLiteral("a") + QChar(1) + QStringLiteral("b");
    for (const QVariant& tree : {QVariant(QVariantList{text}), QVariant(QVariantMap{{text, 1}})}) {
        QString error;
        EXPECT_FALSE(PropertyList::toData(tree, PlistFormat::Xml, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
        const auto binary = PropertyList::toData(tree, PlistFormat::Binary);
        ASSERT_TRUE(binary);
        EXPECT_EQ(PropertyList::fromData(*binary), tree);
    }
}

TEST(PropertyListTest, WritingAcceptsQtConvenienceTypes)
{
    const QVariantHash hash{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QStringList{"x", "y"}}};
    const auto bytes = PropertyList::toData(QVariant(hash));
    ASSERT_TRUE(bytes);
    const QVariantMap back = PropertyList::fromData(*bytes)->toMap();
    EXPECT_EQ(back.value("b"), QVariant(qint64(1)));
    EXPECT_EQ(back.value("a"), QVariant(QVariantList{"x", "y"}));
}

TEST(PropertyListTest, RefusesValuesWithoutAPlistForm)
{
    struct Case {
        const char* label;
        QVariant value;
    };
    // The nested point shows that the check goes down into containers. 2^64 - 1 does not fit the
    // signed 64 bits that reading returns, and 2100 lies about 3.12e9 seconds after 2001, past the
    // range accepted for dates.
    const std::vector<Case> cases = {
        {"invalid", QVariant()},
        {"point", QVariant(QPointF(1, 2))},
        {"nested point", QVariant(QVariantMap{{"a", QVariantList{1, QPointF(1, 2)}}})},
        {"huge unsigned", QVariant(std::numeric_limits<quint64>::max())},
        {"date out of range", QVariant(utc(2100, 1, 1, 0, 0, 0))},
        {"invalid date", QVariant(QDateTime())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QString error;
        EXPECT_FALSE(PropertyList::toData(c.value, PlistFormat::Xml, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(PropertyList::isPropertyList(c.value));
    }
    EXPECT_TRUE(PropertyList::isPropertyList(QVariantMap{{"a", QVariantList{1, "x"}}}));
}

TEST(PropertyListTest, RefusesMalformedInput)
{
    const auto validBinary = *PropertyList::toData(QVariantMap{{"a", QVariantList{1, 2, "three"}}}, PlistFormat::Binary);
    // The trailer is the last 32 bytes, so cutting 10 leaves it incomplete.
    QByteArray truncatedBinary = validBinary.left(validBinary.size() - 10);
    QByteArray badOffsets = validBinary;
    // Point the offset table past the end of the file.
    badOffsets[badOffsets.size() - 1] = char(0x7f);
    // The last 8 bytes hold the table's position, most significant byte first. Both low bytes at
    // 0x7f make it at least 32639, while the list is far shorter.
    badOffsets[badOffsets.size() - 2] = char(0x7f);
    // A binary list whose array holds itself.
    QByteArray cyclic("bplist00");
    cyclic += char(0xA1); // array of one entry, at offset 8
    cyclic += char(0x00); // ref -> object 0 (itself)
    // The array takes offsets 8 and 9, so the table starts at 10, and its single entry says that
    // object 0 is at 8.
    const int tableOffset = cyclic.size();
    cyclic += char(8);
    // Counts and positions in the trailer are 8-byte big-endian fields, so a small number goes
    // into the last byte of each: 15 for the object count, 23 for the top object, 31 for the table
    // position.
    QByteArray trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // ref size
    trailer[15] = 1; // one object
    trailer[23] = 0; // top object
    trailer[31] = char(tableOffset);
    cyclic += trailer;

    // Text holding a NUL character, in both formats (the library underneath
    // would abort on it).
    QByteArray nulInBinary = *PropertyList::toData(QVariantMap{{"s", "abc"}, {"t", "d\u00e9f"}}, PlistFormat::Binary);
    QByteArray nulInUtf16 = nulInBinary;
    const qsizetype ascii = nulInBinary.indexOf("abc");
    ASSERT_GT(ascii, 0);
    nulInBinary[ascii + 1] = '\0';
    // The text with the é is stored as UTF-16 because it is not ASCII, so d and é are the bytes 00
    // 64 00 E9. Clearing the third and fourth turns the é into a NUL.
    const qsizetype utf16 = nulInUtf16.indexOf(QByteArray("\0d\0\xe9", 4));
    ASSERT_GT(utf16, 0);
    nulInUtf16[utf16 + 2] = '\0';
    nulInUtf16[utf16 + 3] = '\0';
    const QByteArray nulInXml("<plist><string>a\0b</string></plist>", 36);

    struct Case {
        const char* label;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"NUL in binary text", nulInBinary},
        {"NUL in binary UTF-16 text", nulInUtf16},
        {"NUL in XML text", nulInXml},
        {"not a plist", QByteArray("hello world")},
        {"unclosed dict", QByteArray("<plist><dict><key>a</key><string>x</string></plist>")},
        {"mismatched close", QByteArray("<plist><array><string>x</string></dict></plist>")},
        {"binary magic only", QByteArray("bplist00")},
        {"truncated binary", truncatedBinary},
        {"bad offsets", badOffsets},
        {"cyclic binary", cyclic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QString error;
        EXPECT_FALSE(PropertyList::fromData(c.bytes, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PropertyListTest, RefusesDeepNesting)
{
    QByteArray xml("<plist>");
    // A reader recursing once per level could exhaust the stack here. The error must name the
    // depth, so that this is not taken for some other parse failure.
    for (int i = 0; i < 100000; ++i)
        xml += "<array>";
    for (int i = 0; i < 100000; ++i)
        xml += "</array>";
    xml += "</plist>";
    QString error;
    EXPECT_FALSE(PropertyList::fromData(xml, &error).has_value());
    EXPECT_TRUE(error.contains("deep"));

    // A binary list of nested one-entry arrays, object i holding object i+1.
    auto nestedBinary = [](int levels) {
        // Each array but the last takes three bytes, a marker and a two-byte reference, so object
        // i starts at 8 + 3i. One-byte references would stop at 256 objects; 19999, the last index
        // used below, is 4E 1F.
        QByteArray b("bplist00");
        std::vector<quint32> offsets;
        for (int i = 0; i < levels; ++i) {
            offsets.push_back(quint32(b.size()));
            if (i + 1 < levels) {
                b += char(0xA1);
                b += char((i + 1) >> 8);
                b += char((i + 1) & 0xff);
            } else {
                b += char(0xA0);
            }
        }
        const quint32 table = quint32(b.size());
        for (quint32 o : offsets) {
            b += char(o >> 24);
            b += char((o >> 16) & 0xff);
            b += char((o >> 8) & 0xff);
            b += char(o & 0xff);
        }
        QByteArray trailer(32, '\0');
        trailer[6] = 4;
        trailer[7] = 2;
        // The count is written in two bytes, so levels must stay below 65536; 20000 becomes 4E 20.
        trailer[14] = char(levels >> 8);
        trailer[15] = char(levels & 0xff);
        trailer[28] = char(table >> 24);
        trailer[29] = char((table >> 16) & 0xff);
        trailer[30] = char((table >> 8) & 0xff);
        trailer[31] = char(table & 0xff);
        return b + trailer;
    };
    // A short list from the same builder has to read, which shows that the long one is refused for
    // its depth and not for a faulty layout.
    const auto shallow = PropertyList::fromData(nestedBinary(10), &error);
    ASSERT_TRUE(shallow.has_value()) << error.toStdString();
    EXPECT_EQ(shallow->typeId(), QMetaType::QVariantList);
    EXPECT_FALSE(PropertyList::fromData(nestedBinary(20000), &error).has_value());
    EXPECT_TRUE(error.contains("deep"));

    QVariant deep = QVariantList{};
    // The innermost list is a level too, so this makes kMaxDepth + 6 levels. The writer keeps a
    // limit as well, or it could produce lists that the reader refuses.
    for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i)
        deep = QVariantList{deep};
    EXPECT_FALSE(PropertyList::toData(deep, PlistFormat::Binary).has_value());

    QVariant fine = QVariantList{};
    for (int i = 0; i < 50; ++i)
        fine = QVariantList{fine};
    for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
        const auto bytes = PropertyList::toData(fine, f);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(PropertyList::fromData(*bytes), fine);
    }
}

TEST(PropertyListTest, DepthIsMeasuredOnTheStructureNotTheText)
{
    // Closing tags inside comments do not hide how deep the arrays go.
    QByteArray xml("<?xml version=\"1.0\"?><plist>");
    // A scan that counted tags in the raw bytes would see each array closed at once and never get
    // beyond depth 1.
    for (int i = 0; i < 200000; ++i)
        xml += "<array><!--</array>-->";
    for (int i = 0; i < 200000; ++i)
        xml += "</array>";
    xml += "</plist>";
    QString error;
    EXPECT_FALSE(PropertyList::fromData(xml, &error).has_value());
    EXPECT_TRUE(error.contains("deep")) << error.toStdString();

    // Text that merely looks like tags does not count.
    QByteArray text("<plist><array><string>");
    for (int i = 0; i < 1000; ++i)
        text += "&lt;array&gt;";
    text += "</string></array></plist>";
    const auto read = PropertyList::fromData(text, &error);
    ASSERT_TRUE(read) << error.toStdString();
    // Each repeat decodes to 7 characters, brackets included, so 1000 of them give 7000.
    EXPECT_EQ(read->toList().value(0).toString().size(), 7000);
}

namespace {

// A binary list holding one object, given as its marker and payload.
QByteArray oneObjectBinary(const QByteArray& object)
{
    QByteArray b("bplist00");
    b += object;
    // The object starts right after the 8-byte magic, so this is 8, the table's only entry. The
    // table's position is stored in one byte below, so the object may be at most 247 bytes long.
    const char table = char(b.size() - object.size());
    const int tableOffset = int(b.size());
    b += table;
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    trailer[31] = char(tableOffset);
    return b + trailer;
}

// Binary dates are a marker byte followed by a big-endian double counting seconds from the start
// of 2001. Copying the bits into an integer and shifting them out gives that order on any machine.
QByteArray binaryDate(double seconds)
{
    quint64 raw = 0;
    std::memcpy(&raw, &seconds, sizeof raw);
    QByteArray o(1, char(0x33));
    for (int i = 7; i >= 0; --i)
        o += char((raw >> (8 * i)) & 0xff);
    return oneObjectBinary(o);
}

} // namespace

TEST(PropertyListTest, ReadsEveryValueExactlyOrRefuses)
{
    QString error;
    // A container naming one object more often than twice the object count
    // is valid, and is what the writer makes of repeated values.
    const QVariant repeated = QVariantList{true, true, true, true, true};
    // The list and one shared true make 2 objects but 5 references, and 5 is more than twice 2.
    const auto bytes = PropertyList::toData(repeated, PlistFormat::Binary, &error);
    ASSERT_TRUE(bytes) << error.toStdString();
    EXPECT_EQ(PropertyList::fromData(*bytes, &error), repeated) << error.toStdString();

    // Dates a binary list holds but libplist cannot.
    EXPECT_TRUE(PropertyList::fromData(binaryDate(86400.5), &error).has_value()) << error.toStdString();
    // 3e9 seconds is about 95 years, so the two values of that size mean 2096 and 1905. Even such
    // plausible dates have to be refused, not wrapped around to another year.
    for (double seconds : {std::nan(""), 1e300, -1e300, 3e9, -3e9, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(seconds);
        EXPECT_FALSE(PropertyList::fromData(binaryDate(seconds), &error).has_value());
    }
    // Integers over 64 bits in binary: 16 bytes whose value does not fit.
    QByteArray big(1, char(0x14));
    // The upper 8 bytes hold 1 and the lower 8 hold 0, which is 2^64. A reader looking only at the
    // lower half would return 0 without an error.
    big += QByteArray(7, '\0') + char(1) + QByteArray(8, '\0');
    EXPECT_FALSE(PropertyList::fromData(oneObjectBinary(big), &error).has_value());
    QByteArray small(1, char(0x14));
    small += QByteArray(15, '\0') + char(5);
    const auto five = PropertyList::fromData(oneObjectBinary(small), &error);
    ASSERT_TRUE(five) << error.toStdString();
    EXPECT_EQ(five->toLongLong(), 5);

    struct Case {
        const char* name;
        QByteArray body;
        bool reads;
    };
    // 18446744073709551616 is 2^64, and the number below it fits only an unsigned type; neither
    // may wrap to a small or negative value. Whitespace inside base64 is allowed, so long data can
    // be broken into lines, but padding followed by more data is not.
    const std::vector<Case> cases = {
        {"largest integer", "<integer>9223372036854775807</integer>", true},
        {"smallest integer", "<integer>-9223372036854775808</integer>", true},
        {"integer over 64 bits", "<integer>18446744073709551616</integer>", false},
        {"unsigned over signed", "<integer>18446744073709551615</integer>", false},
        {"integer with junk", "<integer>12abc</integer>", false},
        {"date in range", "<date>2020-02-29T12:00:00Z</date>", true},
        {"date too late", "<date>2100-01-01T00:00:00Z</date>", false},
        {"date too early", "<date>1900-01-01T00:00:00Z</date>", false},
        {"date not a date", "<date>yesterday</date>", false},
        {"good base64", "<data>AAEC\n  Aw==</data>", true},
        {"bad base64", "<data>!!not base64!!</data>", false},
        {"bad padding", "<data>AAE=C</data>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>" + c.body + "</array></plist>";
        const auto value = PropertyList::fromData(xml, &error);
        EXPECT_EQ(value.has_value(), c.reads) << error.toStdString();
        if (value) {
            // What reads, writes and reads back equal.
            for (PlistFormat f : {PlistFormat::Xml, PlistFormat::Binary}) {
                const auto again = PropertyList::toData(*value, f, &error);
                ASSERT_TRUE(again) << error.toStdString();
                EXPECT_EQ(PropertyList::fromData(*again, &error), value);
            }
        }
    }
}

TEST(PropertyListTest, RefusesOversizedInput)
{
    const QByteArray bytes = *PropertyList::toData(QVariantMap{{"blob", QByteArray(4096, 'x')}});
    QString error;
    // The third argument is the limit in bytes. It is inclusive, as a limit of the exact size
    // still reads below.
    EXPECT_FALSE(PropertyList::fromData(bytes, &error, 1024).has_value());
    EXPECT_TRUE(error.contains("larger"));
    EXPECT_TRUE(PropertyList::fromData(bytes, &error, bytes.size()).has_value());

    qmtest::TempTree tree;
    const QString path = tree.path("big.plist");
    ASSERT_TRUE(qmtest::writeFile(path, bytes));
    // The same limit holds for files, and without the argument a default large enough for this
    // list applies.
    EXPECT_FALSE(PropertyList::readFile(path, &error, 1024).has_value());
    EXPECT_TRUE(PropertyList::readFile(path, &error).has_value());
}

TEST(PropertyListTest, WriteFileIsAtomicAndTakesTheMode)
{
    qmtest::TempTree tree;
    const QString path = tree.path("out.plist");
    const QVariantMap first{{"a", 1}};
    ASSERT_TRUE(PropertyList::writeFile(path, first, PlistFormat::Xml, 0600));
    EXPECT_EQ(PropertyList::readFile(path)->toMap().value("a"), QVariant(qint64(1)));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A failed write (a value without a plist form) leaves the old file.
    QString error;
    // The file must not be truncated before the value has been turned into bytes, or the old
    // content would be lost.
    EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{{"p", QPointF()}}, PlistFormat::Xml, 0600, &error));
    EXPECT_EQ(PropertyList::readFile(path)->toMap().value("a"), QVariant(qint64(1)));

    // Binary output is detected on reading; no temporary files are left.
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"b", true}}, PlistFormat::Binary));
    EXPECT_TRUE(qmtest::readFile(path).startsWith("bplist"));
    EXPECT_EQ(PropertyList::readFile(path)->toMap().value("b"), QVariant(true));
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files), QStringList{"out.plist"});

    // A missing folder is an error, not a crash.
    EXPECT_FALSE(PropertyList::writeFile(tree.path("missing/out.plist"), first, PlistFormat::Xml, 0644, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PropertyList::readFile(tree.path("missing/out.plist"), &error).has_value());
}
