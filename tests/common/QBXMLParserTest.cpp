/*
 * Runs XML texts through the parser and checks the resulting tree, the log lines and the refusals.
 * Most tests call the static parse, which gives back a parser owning the tree, or null after an
 * error or a passed limit. A few build the parser by hand, set its data and call start, to look at
 * the state it keeps after a run. LogCapture diverts the log while it lives, and RecordingParser
 * overrides the handlers of the base class to show which events a mask lets through and in what
 * order.
 */
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"
#include "kit/foundation/Log.h"

#include <gtest/gtest.h>

namespace {

// Collects log lines for the life of the object.
class LogCapture {
public:
    LogCapture()
    {
        // The sink holds a pointer to this object, so it must stay installed no longer than the
        // object lives. The destructor puts the earlier sink back.
        previous_ = kit::setLogSink([this](const QString& line) { lines.append(line); });
    }
    ~LogCapture() { kit::setLogSink(previous_); }
    QStringList lines;

private:
    kit::LogSink previous_;
};

std::unique_ptr<QBXMLParser> parse(const char* xml)
{
    return QBXMLParser::parse(QByteArray(xml));
}

} // namespace

TEST(QBXMLParserTest, TextOfElementIsLastRunAfterChildren)
{
    // The run "text" ends at the child b, and the later run "more" takes its place instead of
    // being appended.
    auto p = parse("<a>text<b/>more</a>");
    ASSERT_TRUE(p);
    QBXMLData* a = p->root();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->nodeString(), "a");
    EXPECT_EQ(a->textData(), QByteArray("more"));
    ASSERT_EQ(a->childCount(), 1);
    QBXMLData* b = a->childAtIndex(0);
    EXPECT_EQ(b->nodeString(), "b");
    // No text is reported as null, not as an empty array.
    EXPECT_TRUE(b->textData().isNull());
    EXPECT_TRUE(b->textDataString().isNull());
    EXPECT_EQ(b->parentData(), a);
    EXPECT_EQ(a->parentData(), nullptr);
}

TEST(QBXMLParserTest, TextTable)
{
    struct Case {
        const char* xml;
        const char* rootText; // nullptr: none
    };
    // Text comes out as UTF-8 whatever the input encoding: the single Latin-1 byte E9 becomes C3
    // A9. Entities and CDATA sections do not end a run, so "one", "<two>" and "three" join into
    // one text.
    const std::vector<Case> cases = {
        {"<a>  </a>", nullptr},
        {"<a>\n\t\r </a>", nullptr},
        {"<a></a>", nullptr},
        {"<a>text<b/>  \n</a>", "text"}, // a blank run does not replace earlier text
        {"<a>x<b>inner</b></a>", "x"},
        {"<a>&lt;&amp;&gt;&quot;&apos;</a>", "<&>\"'"},
        {"<a>one<![CDATA[<two>]]>three</a>", "one<two>three"},
        {"<a>caf&#xE9;&#233;</a>", "caf\xC3\xA9\xC3\xA9"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        auto p = parse(c.xml);
        ASSERT_TRUE(p);
        if (c.rootText)
            EXPECT_EQ(p->root()->textData(), QByteArray(c.rootText));
        else
            EXPECT_TRUE(p->root()->textData().isNull());
    }
}

TEST(QBXMLParserTest, BlankTextLongerThanOneHundredTwentyEightBytesIsKept)
{
    // Text that only begins with a long run of blanks is still text.
    const QByteArray text = QByteArray(200, ' ') + "x";
    // 200 blanks followed by a letter: a blank test that looked at just the first 128 bytes would
    // drop this text.
    auto p = QBXMLParser::parse("<a>" + text + "</a>");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->root()->textData(), text);

    auto blank = QBXMLParser::parse("<a>" + QByteArray(300, '\n') + "</a>");
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->root()->textData().isNull());
}

TEST(QBXMLParserTest, TextSpanningChunksIsCollected)
{
    QByteArray text;
    // 30000 bytes need four reads of 8192, so the run has to be gathered across reads before it is
    // stored.
    for (int i = 0; i < 3000; ++i)
        text += "abcdefghij";
    auto p = QBXMLParser::parse("<a><b/>" + text + "</a>");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->root()->textData(), text);
}

TEST(QBXMLParserTest, Attributes)
{
    auto p = parse("<a x=\"1\" name=\"Caf&#xE9;\" empty=\"\" q='&quot;&lt;'/>");
    ASSERT_TRUE(p);
    QBXMLData* a = p->root();
    EXPECT_EQ(a->objectForKey("x"), QString("1"));
    const std::optional<QString> name = a->objectForKey("name");
    ASSERT_TRUE(name);
    // Counts UTF-16 units after decoding, so the accented letter is one, not the two bytes it has
    // in UTF-8.
    EXPECT_EQ(name->size(), 4);
    EXPECT_EQ(*name, QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_EQ(a->objectForKey("empty"), QString(""));
    EXPECT_EQ(a->objectForKey("q"), QString("\"<"));
    // A missing attribute gives no value at all, whereas the one written as empty="" gives an
    // empty string.
    EXPECT_FALSE(a->objectForKey("missing").has_value());
    EXPECT_EQ(a->attributes().size(), 4);
    EXPECT_EQ(a->attributeCount(), 4);
    // Attributes are listed by sorted name, not in document order, and their values are printed
    // without escaping, which is why q shows a bare quote inside its quotes.
    EXPECT_EQ(a->description(),
              "QBXMLData a; #0 children; attributes: {empty = \"\"; name = \"Caf\u00e9\"; q = \"\"<\"; x = \"1\";}");
}

TEST(QBXMLParserTest, BuildersReplaceAttributes)
{
    QBXMLData node;
    node.setNodeString("n", nullptr);
    // The value comes first and the name second. The third call uses the name "a" again, so it
    // replaces "1" and the count stays at two.
    node.setObject("1", "a");
    node.setObject(QString::fromUtf8("\xC3\xA9"), "b");
    node.setObject("3", "a");
    EXPECT_EQ(node.attributeCount(), 2);
    EXPECT_EQ(node.objectForKey("a"), QString("3"));
    EXPECT_EQ(node.objectForKey("b"), QString::fromUtf8("\xC3\xA9"));
    EXPECT_FALSE(node.objectForKey("c"));
    EXPECT_EQ(node.attributes(), (QMap<QString, QString>{{"a", "3"}, {"b", QString::fromUtf8("\xC3\xA9")}}));
}

TEST(QBXMLParserTest, ChildrenInDocumentOrder)
{
    auto p = parse("<r><c1/><c2><g/></c2><c3/></r>");
    ASSERT_TRUE(p);
    QBXMLData* r = p->root();
    ASSERT_EQ(r->childCount(), 3);
    EXPECT_EQ(r->childAtIndex(0)->nodeString(), "c1");
    EXPECT_EQ(r->childAtIndex(1)->nodeString(), "c2");
    EXPECT_EQ(r->childAtIndex(2)->nodeString(), "c3");
    EXPECT_EQ(r->childAtIndex(1)->childAtIndex(0)->nodeString(), "g");
    EXPECT_EQ(r->childAtIndex(1)->childAtIndex(0)->parentData(), r->childAtIndex(1));
    // An index outside the range, on either side, answers null instead of failing.
    EXPECT_EQ(r->childAtIndex(3), nullptr);
    EXPECT_EQ(r->childAtIndex(-1), nullptr);
    EXPECT_EQ(r->childAtIndex(0)->childCount(), 0);
    EXPECT_EQ(r->childAtIndex(0)->childAtIndex(0), nullptr);
}

TEST(QBXMLParserTest, NamespacedNamesCarryTheirUri)
{
    // A name in a namespace is stored as URI, bar, local name, so lookups must use that form and
    // not the prefix. The default namespace reaches the element plain but not the unprefixed
    // attribute k.
    auto p = parse("<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:c p:k=\"v\" k=\"w\"/><plain/></r>");
    ASSERT_TRUE(p);
    QBXMLData* r = p->root();
    EXPECT_EQ(r->nodeString(), "urn:d|r");
    EXPECT_TRUE(r->attributes().isEmpty()); // declarations are not attributes
    QBXMLData* c = r->childAtIndex(0);
    EXPECT_EQ(c->nodeString(), "urn:p|c");
    EXPECT_EQ(c->objectForKey("urn:p|k"), QString("v"));
    EXPECT_EQ(c->objectForKey("k"), QString("w")); // unprefixed attributes have no namespace
    EXPECT_EQ(r->childAtIndex(1)->nodeString(), "urn:d|plain");
}

TEST(QBXMLParserTest, OwnDocumentTypeLineIsAccepted)
{
    // The document type names QuillmarkDoc while the root element is Design. The parser does not
    // validate, so this mismatch is no error.
    auto p = parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n"
                   "<Design version=\"2.0\">\n</Design>\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->root()->nodeString(), "Design");
}

TEST(QBXMLParserTest, ParseErrorsAreLoggedAndAnswerNothing)
{
    struct Case {
        QByteArray xml;
        int code;
        const char* text;
    };
    // Codes and wording are those of Expat.
    const std::vector<Case> cases = {
        {QByteArray(), 3, "no element found"},
        {"<a>", 3, "no element found"},
        {"<a></b>", 7, "mismatched tag"},
        {"<a x=\"1\" x=\"2\"/>", 8, "duplicate attribute"},
        {"<a>&undefined;</a>", 11, "undefined entity"},
        {"<a>\x01</a>", 4, "not well-formed (invalid token)"},
        {"<a/><b/>", 9, "junk after document element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml.constData());
        LogCapture log;
        EXPECT_EQ(QBXMLParser::parse(c.xml), nullptr);
        // Reported for the chunk that failed and again for the end of input.
        ASSERT_FALSE(log.lines.isEmpty());
        // These inputs fit into one chunk. "<a></b>" fails there and again at the end of input,
        // giving two lines, while "<a>" could still be continued and fails only at the end, giving
        // one.
        EXPECT_LE(log.lines.size(), 2);
        const QString line = QStringLiteral("XML Parse Error %1 %2").arg(c.code).arg(c.text);
        // Each logged line must contain the expected text, so the filtered count has to equal the
        // full count.
        EXPECT_EQ(log.lines.filter(line).size(), log.lines.size()) << log.lines.join('\n').toStdString();
    }
}

TEST(QBXMLParserTest, ErrorIsReportedForEveryLaterChunk)
{
    // The error lies in the first chunk; each of the two later chunks and the
    // final empty one report it again.
    QByteArray xml = "<a></b>";
    // Together 16391 bytes, read as 8192, 8192 and 7, and then the empty final read: four reports
    // of the same error.
    xml += QByteArray(8192 * 2, ' ');
    LogCapture log;
    EXPECT_EQ(QBXMLParser::parse(xml), nullptr);
    EXPECT_EQ(log.lines.size(), 4);
    EXPECT_EQ(log.lines.filter("XML Parse Error 7 mismatched tag").size(), log.lines.size());
}

TEST(QBXMLParserTest, ExternalEntitiesAreRefused)
{
    const char* cases[] = {
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a x=\"1\">&e;</a>",
    };
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        LogCapture log;
        EXPECT_EQ(parse(xml), nullptr);
        ASSERT_FALSE(log.lines.isEmpty());
        // Compares the first line alone, as the same failure may be logged again for the end of
        // input.
        EXPECT_EQ(log.lines.at(0), "XML Parse Error 21 error in processing external entity reference");
    }
    // Parameter entities are never read, so an external one cannot inject
    // declarations either.
    LogCapture log;
    auto p = parse("<!DOCTYPE a [<!ENTITY % p SYSTEM \"/etc/passwd\"> %p;]><a>x</a>");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->root()->textData(), QByteArray("x"));
}

TEST(QBXMLParserTest, InternalEntitiesExpandWithinLimits)
{
    // The &amp; inside the entity's value is resolved when the entity is used, and the literal "!"
    // after the reference belongs to the same text run.
    auto p = parse("<!DOCTYPE a [<!ENTITY n \"Name &amp; more\">]><a v=\"&n;\">&n;!</a>");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->root()->textData(), QByteArray("Name & more!"));
    EXPECT_EQ(p->root()->objectForKey("v"), QString("Name & more"));
}

TEST(QBXMLParserTest, EntityExpansionBombIsRefused)
{
    // The document type is left open here; the strings in the loop below close it and refer to the
    // last entity.
    QByteArray xml = "<!DOCTYPE a [<!ENTITY e0 \"0123456789abcdef0123456789abcdef\">";
    for (int i = 1; i <= 12; ++i) {
        xml += QStringLiteral("<!ENTITY e%1 \"").arg(i).toUtf8();
        // Each entity refers eight times to the one before it, so e1 stands for 256 bytes, e2 for
        // 2048 and e12 for about two tebibytes, from an input of small size.
        for (int k = 0; k < 8; ++k)
            xml += QStringLiteral("&e%1;").arg(i - 1).toUtf8();
        xml += "\">";
    }
    // 32 * 8^12 bytes if expanded, in text and in an attribute value.
    for (const char* use : {"]><a>&e12;</a>", "]><a v=\"&e12;\"/>"}) {
        SCOPED_TRACE(use);
        LogCapture log;
        EXPECT_EQ(QBXMLParser::parse(xml + use), nullptr);
        ASSERT_FALSE(log.lines.isEmpty());
        // Only the start with the code is compared, which keeps the test free of the library's
        // wording for this error.
        EXPECT_TRUE(log.lines.at(0).startsWith("XML Parse Error 43 ")) << log.lines.at(0).toStdString();
    }
}

TEST(QBXMLParserTest, LimitsRefuseTheInput)
{
    struct Case {
        const char* what;
        QByteArray xml;
        QBXMLParser::Limits limits;
        const char* line;
    };
    // Each of these objects changes one limit and leaves the others at their defaults, so a row
    // can be refused for just one reason.
    QBXMLParser::Limits size;
    size.maxInputBytes = 10;
    QBXMLParser::Limits depth;
    depth.maxDepth = 3;
    QBXMLParser::Limits elements;
    elements.maxElements = 3;
    QBXMLParser::Limits text;
    text.maxCharacterBytes = 20;
    // The root counts as a level and as an element: d is the fourth level, and three b make four
    // elements. Character data is counted after expansion, so three uses of a ten-byte entity make
    // 30 bytes against a limit of 20.
    const std::vector<Case> cases = {
        {"size", "<a>01234567</a>", size, "XML input refused: 15 bytes exceed the limit of 10"},
        {"depth", "<a><b><c><d/></c></b></a>", depth, "XML input refused: elements nest deeper than 3 levels"},
        {"elements", "<a><b/><b/><b/></a>", elements, "XML input refused: more than 3 elements"},
        {"text", "<!DOCTYPE a [<!ENTITY e \"0123456789\">]><a>&e;&e;&e;</a>", text,
         "XML input refused: more than 20 bytes of character data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(QBXMLParser::parse(c.xml, c.limits), nullptr);
        // Exactly one line: a refusal by limit must not be followed by a parse error for the same
        // input.
        EXPECT_EQ(log.lines, QStringList{c.line});
    }
    // At the limits themselves the inputs still read.
    EXPECT_TRUE(QBXMLParser::parse("<a>012</a>", size));
    // Three levels against a limit of three; the next line likewise has three elements against
    // three. Limits are inclusive.
    EXPECT_TRUE(QBXMLParser::parse("<a><b><c/></b></a>", depth));
    EXPECT_TRUE(QBXMLParser::parse("<a><b/><b/></a>", elements));
}

TEST(QBXMLParserTest, DeepNestingIsReleasedWithoutRecursion)
{
    // An unclosed nest far deeper than any stack could recurse through.
    const int levels = 300000;
    QByteArray xml;
    xml.reserve(levels * 3);
    for (int i = 0; i < levels; ++i)
        xml += "<a>";
    QBXMLParser::Limits limits;
    // Lets the whole nest through, so that the depth limit does not stop the input before the tree
    // is deep.
    limits.maxDepth = levels + 1;
    LogCapture log;
    // Built by hand because the static parse answers null for an unclosed input. This way the
    // failed parser still holds its tree, and its release can be tested.
    auto parser = std::make_unique<QBXMLParser>(QByteArray(), '|', 0, 7);
    parser->setLimits(limits);
    parser->setData(xml);
    parser->start();
    EXPECT_TRUE(parser->hasError());
    ASSERT_TRUE(parser->root());
    parser.reset(); // must not overflow the stack
    SUCCEED();
}

TEST(QBXMLParserTest, ParserReadsOneInputAtATime)
{
    auto parser = std::make_unique<QBXMLParser>(QByteArray(), '|', 0, 7);
    EXPECT_EQ(parser->bufsize(), 8192);
    parser->setData("<x a=\"1\"><y/></x>");
    parser->start();
    EXPECT_FALSE(parser->hasError());
    ASSERT_TRUE(parser->root());
    EXPECT_EQ(parser->root()->childCount(), 1);
}

// A parser over the base class that records the events it receives.
class RecordingParser : public XMLParser {
public:
    RecordingParser(int mask, QByteArray input)
        : XMLParser(QByteArray(), '|', 5, mask)
        , input_(std::move(input))
    {
    }
    // Hands out the input in pieces of at most capacity bytes and moves the position on. Once the
    // input is used up it returns 0, which marks the end.
    int dataRead(char* buffer, int capacity) override
    {
        const int n = std::min<int>(capacity, static_cast<int>(input_.size() - pos_));
        memcpy(buffer, input_.constData() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    void startElement(const char* name, const char** atts) override
    {
        XMLParser::startElement(name, atts);
        events << QStringLiteral("start %1").arg(QString::fromUtf8(name));
    }
    void endElement(const char* name) override
    {
        XMLParser::endElement(name);
        events << QStringLiteral("end %1").arg(QString::fromUtf8(name));
    }
    void data(const QByteArray& bytes) override { events << QStringLiteral("data %1").arg(QString::fromUtf8(bytes)); }
    void comment(const char* text) override { events << QStringLiteral("comment %1").arg(QString::fromUtf8(text)); }
    void processingInstruction(const char* target, const char*) override
    {
        events << QStringLiteral("pi %1").arg(QString::fromUtf8(target));
    }
    void startCdata() override { events << "cdata"; }
    void endCdata() override { events << "/cdata"; }
    void startPrefixMapping(const char* prefix, const char* uri) override
    {
        // Expat passes a null prefix for a default namespace, so it is recorded as an empty one.
        events << QStringLiteral("ns %1=%2").arg(QString::fromUtf8(prefix ? prefix : ""), QString::fromUtf8(uri));
    }
    QStringList events;

private:
    QByteArray input_;
    int pos_ = 0;
};

TEST(QBXMLParserTest, BaseDeliversOnlyMaskedEvents)
{
    const QByteArray xml = "<?pi x?><r xmlns:p=\"urn:p\"><!--c--><p:e>te<![CDATA[xt]]></p:e></r>";
    LogCapture log;
    RecordingParser all(1 | 2 | 4 | 8 | 16 | 32 | 256, xml);
    all.start();
    EXPECT_TRUE(log.lines.isEmpty());
    // The text "te" and the CDATA content "xt" arrive as one data event, delivered just before the
    // end tag and therefore after both CDATA marks. The namespace mapping comes before the start
    // of the element that declares it.
    EXPECT_EQ(all.events, (QStringList{"pi pi", "ns p=urn:p", "start r", "comment c", "start urn:p|e", "cdata",
                                       "/cdata", "data text", "end urn:p|e", "end r"}));

    // With this mask names stay as written, p:e instead of the URI form, and nothing but start and
    // end events arrives.
    RecordingParser some(1 | 2 | 0x8000, xml);
    some.start();
    EXPECT_EQ(some.events, (QStringList{"start r", "start p:e", "end p:e", "end r"}));
}

TEST(QBXMLParserTest, BaseErrorHandlerLogsCodeAndText)
{
    LogCapture log;
    RecordingParser p(1 | 2, "<a>");
    p.start();
    // The base class logs the code and the text as two lines, unlike the single line of
    // QBXMLParser.
    EXPECT_EQ(log.lines, (QStringList{"XMLParser: errorcode = 3", "XMLParser: Error string = no element found"}));
}
