/*
 * Checks that the packed attribute list answers lookups as a QMap with the same content does. One
 * test parses an element and compares both forms key by key, another builds lists by hand, and the
 * last feeds raw packed bytes, including ones that are cut short.
 */
#include "common/QBXMLAttributes.h"
#include "common/QBXMLParser.h"

#include <gtest/gtest.h>

namespace {

// The attributes of the document element of `xml`, both ways.
struct Read {
    // Owns the tree that root points into, so it has to live as long as root is used.
    std::unique_ptr<QBXMLParser> parser;
    QBXMLData* root = nullptr;
};

Read parse(const QByteArray& xml)
{
    Read r;
    r.parser = QBXMLParser::parse(xml);
    // A failed parse leaves root null, which the caller must check before using it.
    r.root = r.parser ? r.parser->root() : nullptr;
    return r;
}

} // namespace

TEST(QBXMLAttributesTest, PackedLookupsAnswerAsTheDictionary)
{
    // Empty values, entities, blanks kept, names beyond ASCII, values with
    // characters beyond the BMP, and names that only differ in case.
    const Read r = parse("<e x=\"1.50\" y =\"\" w=\" 7 \" n\xc3\xa9=\"caf&#233;\" Name=\"A\" name=\"b&amp;&lt;\" "
                         "emoji=\"&#x1F600;\" lf=\"a&#10;b\"/>");
    ASSERT_NE(r.root, nullptr);
    const QMap<QString, QString> map = r.root->attributes();
    const QBXMLAttributes packed = r.root->packedAttributes();
    EXPECT_EQ(packed.size(), map.size());
    EXPECT_EQ(packed.toMap(), map);
    // Besides the names present, this asks for a case variant that is absent, the empty name and a
    // name with a trailing blank, none of which may match.
    const QString keys[] = {"x", "y", "w", QString::fromUtf16(u"n\u00e9"), "Name", "name", "NAME", "emoji", "lf",
                            "missing", "", "x "};
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(packed.contains(key), map.contains(key));
        EXPECT_EQ(packed.value(key), map.value(key));
        // Compared separately because Qt treats a null and an empty string as equal. The present
        // but empty y must differ from a missing key.
        EXPECT_EQ(packed.value(key).isNull(), map.value(key).isNull());
        // The same through UTF-8 and Latin-1 keys.
        const QByteArray utf8 = key.toUtf8();
        EXPECT_EQ(packed.value(QUtf8StringView(utf8)), map.value(key));
        // Qt reads the byte array as UTF-8 here, so the name with the accent compares unequal and
        // is skipped. It gets its own Latin-1 lookup after the loop.
        if (key == key.toLatin1()) {
            const QByteArray latin1 = key.toLatin1();
            EXPECT_EQ(packed.value(QLatin1StringView(latin1)), map.value(key));
        }
    }
    const QByteArray latin1 = QString::fromUtf16(u"n\u00e9").toLatin1();
    EXPECT_EQ(packed.value(QLatin1StringView(latin1)), QString::fromUtf16(u"caf\u00e9"));
}

TEST(QBXMLAttributesTest, BuiltByHandLikeADictionary)
{
    // The second x replaces the first, so two entries remain and x is "3".
    QBXMLAttributes a{{"x", "1"}, {"y", "2"}, {"x", "3"}};
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(a.value("x"), "3");
    a.insert("y", "");
    EXPECT_TRUE(a.contains("y"));
    EXPECT_TRUE(a.value("y").isEmpty());
    EXPECT_FALSE(a.value("y").isNull());
    // Name and value are cut at an embedded NUL, since that byte ends a string in the packed form.
    a.insert(QString::fromUtf16(u"cut\u0000here", 8), QString::fromUtf16(u"va\u0000lue", 6));
    EXPECT_EQ(a.value("cut"), "va");
    const QMap<QString, QString> map{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(QBXMLAttributes(map).toMap(), map);
    EXPECT_TRUE(QBXMLAttributes().isEmpty());
    EXPECT_FALSE(QBXMLAttributes().contains("x"));
}

TEST(QBXMLAttributesTest, PackedBytesAreTakenOnlyWhole)
{
    // The layout is name, NUL, value, NUL. The length is given because a plain C string would end
    // at the first NUL, and the literals are split so that "\0" followed by "1" is not read as one
    // octal escape.
    const QByteArray whole("a\0" "1\0" "b\0" "2\0", 8);
    EXPECT_EQ(QBXMLAttributes::fromPacked(whole).toMap(), (QMap<QString, QString>{{"a", "1"}, {"b", "2"}}));
    // A name without its value, or a value without its end, is dropped.
    EXPECT_EQ(QBXMLAttributes::fromPacked(QByteArray("a\0" "1\0" "b\0", 6)).toMap(),
              (QMap<QString, QString>{{"a", "1"}}));
    EXPECT_EQ(QBXMLAttributes::fromPacked(QByteArray("a\0" "1\0" "b\0" "2", 7)).toMap(),
              (QMap<QString, QString>{{"a", "1"}}));
    EXPECT_TRUE(QBXMLAttributes::fromPacked(QByteArray("abc")).isEmpty());
}
