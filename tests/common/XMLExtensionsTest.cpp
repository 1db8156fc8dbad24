#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"

#include <gtest/gtest.h>

TEST(XMLExtensionsTest, EscapeTable)
{
    struct Case {
        QString in;
        QString out;
    };
    const std::vector<Case> cases = {
        {"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;"},
        {"\"x\" > y", "&quot;x&quot; &gt; y"},
        {"", ""},
        {"tab\there\nline", "tab\there\nline"},
        {"cr\r\nlf", "cr&#13;\nlf"},
        {QString::fromUtf16(u"nul\u0000bell\u0007esc\u001B.", 14), "nulbellesc."},
        {QString::fromUtf16(u"vt\u000Bff\u000C"), "vtff"},
        {QString::fromUtf16(u"a\uFFFEb\uFFFFc"), "abc"},
        {QString::fromUtf16(u"caf\u00E9 \u20AC \U0001F600"), QString::fromUtf16(u"caf\u00E9 \u20AC \U0001F600")},
        {QString::fromUtf16(u"del\u007F c1\u0085"), QString::fromUtf16(u"del\u007F c1\u0085")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(escapeString(c.in), c.out);
        EXPECT_EQ(needsEscaping(c.in), c.in != c.out);
    }
}

TEST(XMLExtensionsTest, LoneSurrogatesAreDropped)
{
    const char16_t high = 0xD83D, low = 0xDE00;
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const std::vector<Case> cases = {
        {{u'a', high, u'b'}, u"ab"},
        {{u'a', low, u'b'}, u"ab"},
        {{u'a', high}, u"a"},
        {{low, high, low}, {high, low}},
        {{high, high, low}, {high, low}},
    };
    for (const Case& c : cases) {
        const QString in = QString::fromUtf16(c.in.data(), static_cast<qsizetype>(c.in.size()));
        EXPECT_TRUE(needsEscaping(in));
        EXPECT_EQ(escapeString(in), QString::fromUtf16(c.out.data(), static_cast<qsizetype>(c.out.size())));
    }
    EXPECT_FALSE(needsEscaping(QString::fromUtf16(u"\U0001F600")));
}

TEST(XMLExtensionsTest, UnchangedStringIsTheSameString)
{
    const QString plain = QString("plain"); // a heap string, not static data
    const QString escaped = escapeString(plain);
    EXPECT_EQ(escaped, plain);
    EXPECT_EQ(escaped.constData(), plain.constData());
}

TEST(XMLExtensionsTest, UnitHelpers)
{
    const std::vector<std::pair<char16_t, QString>> cases = {
        {u'&', "&amp;"}, {u'<', "&lt;"}, {u'>', "&gt;"}, {u'"', "&quot;"},
        {u'\'', "&apos;"}, {u'\r', "&#13;"}, {u'\0', ""}, {0xFFFF, ""},
    };
    for (const auto& [unit, entity] : cases) {
        EXPECT_TRUE(charNeedsEscaping(unit)) << int(unit);
        EXPECT_EQ(escapeStringFor(unit), entity) << int(unit);
    }
    for (char16_t unit : {u'a', u' ', u'\t', u'\n', char16_t(0xE9), char16_t(0xD83D)}) {
        EXPECT_FALSE(charNeedsEscaping(unit)) << int(unit);
        EXPECT_EQ(escapeStringFor(unit), QString()) << int(unit);
    }
}

TEST(XMLExtensionsTest, WhitespaceTests)
{
    EXPECT_TRUE(isWhitespace(QByteArray()));
    EXPECT_TRUE(isWhitespace(QByteArray(" \t\r\n")));
    EXPECT_FALSE(isWhitespace(QByteArray(" x ")));
    // Every byte counts, not only the first 128.
    EXPECT_FALSE(isWhitespace(QByteArray(128, ' ') + "x"));
    EXPECT_FALSE(isWhitespace(QByteArray(5000, '\n') + "\xC2\xA0"));
    EXPECT_TRUE(isWhitespace(QByteArray(5000, '\t')));

    EXPECT_TRUE(isWhitespace(QString()));
    EXPECT_TRUE(isWhitespace(QString(" \t\r\n")));
    EXPECT_FALSE(isWhitespace(QString::fromUtf16(u" \u00A0 ")));
    EXPECT_FALSE(isWhitespace(QString(200, QChar(' ')) + "x"));
}

TEST(XMLExtensionsTest, EveryEscapedStringReadsBack)
{
    // Whatever a value holds, once escaped it can be written into an element
    // and an attribute and read back without the dropped characters.
    std::u16string all;
    for (char32_t c = 0; c < 0x300; ++c)
        all.push_back(static_cast<char16_t>(c));
    for (char16_t c : {char16_t(0xD800), char16_t(0xFFFE), char16_t(0xFFFF), char16_t(0xD83D), char16_t(0xDE00),
                       char16_t(0xDFFF)})
        all.push_back(c);
    const QString value = QString::fromUtf16(all.data(), static_cast<qsizetype>(all.size()));
    const QString escaped = escapeString(value);

    QString expected;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (c == 0xD83D && i + 1 < value.size() && value.at(i + 1).unicode() == 0xDE00) {
            expected += value.mid(i, 2);
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF
            || QChar::isSurrogate(c))
            continue;
        expected += QChar(c);
    }

    const QByteArray xml = "<a v=\"" + escapeAttributeString(value).toUtf8() + "\">" + escaped.toUtf8() + "</a>";
    auto p = QBXMLParser::parse(xml);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->root()->textDataString(), expected);
    // Tabs and line feeds in the attribute come back as they were, not as
    // the spaces a literal one would read as.
    EXPECT_EQ(p->root()->objectForKey("v"), expected);
}

TEST(XMLExtensionsTest, AttributeEscapeKeepsLineFeedsAndTabs)
{
    EXPECT_EQ(escapeAttributeString("a\tb\nc\r\"&"), "a&#9;b&#10;c&#13;&quot;&amp;");
    EXPECT_EQ(escapeAttributeString("plain"), "plain");
    const QByteArray xml = "<a v=\"" + escapeAttributeString(" two\nlines\tand tab ").toUtf8() + "\"/>";
    auto p = QBXMLParser::parse(xml);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->root()->objectForKey("v"), QString(" two\nlines\tand tab "));
}

TEST(XMLExtensionsTest, EscapedUtf8IsTheStringPathsBytes)
{
    // ASCII (the usual RTF) takes the byte path; everything else, malformed
    // bytes and non-characters included, must come out as the string path's.
    const QByteArray cases[] = {
        "",
        "{\\rtf1\\ansi <Artist> & \"Album\" 'x'}",
        "cr\r\nlf\ttab",
        QByteArray("nul\0bell\x07" "esc\x1b.", 14),
        "\x7f del",
        "caf\xc3\xa9 \xe2\x82\xac & <",
        "bad \xff\xfe bytes <",
        "cut \xe2\x82",
        "nonchar \xef\xbf\xbe\xef\xbf\xbf <",
        "lone \xed\xa0\x80 surrogate",
    };
    for (const QByteArray& in : cases) {
        SCOPED_TRACE(in.toHex().toStdString());
        QByteArray out = "prefix:";
        appendEscapedUtf8(out, in);
        EXPECT_EQ(out, "prefix:" + escapeString(QString::fromUtf8(in)).toUtf8());
    }
}

// Long text is scanned many bytes at a time: whatever needs escaping, at any
// place in a run and at either end of it, comes out as the string path's,
// and a tab or line feed in a run does not hide what follows it.
TEST(XMLExtensionsTest, LongTextEscapedAtEveryPlaceAsTheStringPath)
{
    const QByteArray specials[] = {"&", "<", ">", "\"", "'", "\r", QByteArray("\0", 1), "\x01", "\x1f", "\t", "\n",
                                   "\t&", "\n<", "\xc3\xa9", "\xff"};
    for (const QByteArray& special : specials) {
        for (int length : {15, 16, 17, 31, 32, 33, 70}) {
            for (int at = 0; at < length; ++at) {
                QByteArray in(length, 'a');
                in.replace(at, special.size(), special);
                in.truncate(length);
                // A second one further on: the scan goes on after the first.
                if (at + 5 < length)
                    in[at + 5] = '>';
                QByteArray out = "prefix:";
                appendEscapedUtf8(out, in);
                ASSERT_EQ(out, "prefix:" + escapeString(QString::fromUtf8(in)).toUtf8())
                    << in.toHex().toStdString();
            }
        }
    }
}
