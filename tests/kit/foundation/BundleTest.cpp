/*
 * Reads strings tables, information dictionaries and resource paths from bundle folders, without
 * loading any library. The parser is tested directly on bytes, while the fixture tests build a
 * small bundle in a temporary tree and query it through bundleWithPath. Files are written before
 * the lookups that need them, because a bundle object keeps a strings table once it has read it.
 * The main bundle is shared by the whole process, so the test that replaces it also puts it back.
 */
#include "kit/foundation/Bundle.h"

#include "kit/foundation/PropertyList.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QStringEncoder>
#include <gtest/gtest.h>

using kit::Bundle;

namespace {

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = tree_.path("Sample.bundle");
        // Creates Sample.bundle along with the language folder, so the folder exists before
        // Info.plist is written into it.
        ASSERT_TRUE(QDir().mkpath(root_ + "/English.lproj"));
        ASSERT_TRUE(kit::PropertyList::writeFile(root_ + "/Info.plist",
                                                 QVariantMap{{"CFBundleIdentifier", "org.example.Sample"},
                                                             {"CFBundleName", "Sample"},
                                                             {"Panes", QVariantList{"A", "B"}}}));
    }
    // A failed ASSERT returns from this helper only: the test is marked as failed but carries on
    // after the call.
    void write(const QString& relative, const QByteArray& bytes)
    {
        ASSERT_TRUE(qmtest::writeFile(root_ + "/" + relative, bytes));
    }

    qmtest::TempTree tree_;
    QString root_;
};

} // namespace

TEST(BundleStrings, ParsesTheTableFormat)
{
    // The expected entries are compared even when an error is due, since what was read before the
    // fault is still returned.
    struct Case {
        const char* label;
        QByteArray text;
        QHash<QString, QString> expected;
        bool error;
    };
    const std::vector<Case> cases = {
        {"plain", R"("a" = "b";)", {{"a", "b"}}, false},
        {"spacing and lines", "\n  \"a\"\t=\n\"b\" ;\n\"c\"=\"d\";", {{"a", "b"}, {"c", "d"}}, false},
        {"escapes", R"("k" = "q\" s\\ n\n t\t r\r";)", {{"k", "q\" s\\ n\n t\t r\r"}}, false},
        {"unicode escape", R"("k" = "\U00e9\u00E9";)", {{"k", "\u00e9\u00e9"}}, false},
        {"surrogate pair", R"("k" = "\UD83D\UDCBF";)", {{"k", "\U0001F4BF"}}, false},
        {"utf-8 text", "\"k\" = \"caf\xc3\xa9\";", {{"k", "caf\u00e9"}}, false},
        {"block comment", "/* a \"fake\" = \"x\"; */ \"a\" = /* inside */ \"b\";", {{"a", "b"}}, false},
        {"line comment", "// \"fake\" = \"x\";\n\"a\" = \"b\"; // after\n", {{"a", "b"}}, false},
        {"comment marks inside strings", R"("a" = "http://x /* y */";)", {{"a", "http://x /* y */"}}, false},
        {"key alone", R"("Solo";)", {{"Solo", "Solo"}}, false},
        {"bare tokens", "Key_1 = value.2;", {{"Key_1", "value.2"}}, false},
        {"empty value", R"("a" = "";)", {{"a", ""}}, false},
        {"later entry wins", R"("a" = "1"; "a" = "2";)", {{"a", "2"}}, false},
        {"empty file", "", {}, false},
        {"missing semicolon keeps earlier", "\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";", {{"a", "b"}}, true},
        {"unterminated string", R"("a" = "b";  "c" = "d)", {{"a", "b"}}, true},
        {"unterminated comment", "\"a\" = \"b\"; /* open", {{"a", "b"}}, true},
        {"bad escape", R"("a" = "\Uzz";)", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QString error;
        // In the missing semicolon case the parser meets "e" where it needs a semicolon after "d".
        // The entry for c is therefore dropped and e is not read, which leaves only a.
        EXPECT_EQ(Bundle::parseStringsTable(c.text, &error), c.expected);
        EXPECT_EQ(!error.isEmpty(), c.error) << error.toStdString();
    }

    QString error;
    Bundle::parseStringsTable("\"a\" = \"b\";\n\n\"c\" = ;", &error);
    EXPECT_TRUE(error.startsWith("line 3")) << error.toStdString();
}

TEST(BundleStrings, ReadsUtf16AndByteOrderMarks)
{
    // The text holds letters beyond ASCII and one character that takes two UTF-16 units, so a
    // wrong byte order or a split pair would show.
    const QString text = QStringLiteral("/* c */ \"key\" = \"Gr\u00fc\u00dfe \U0001F4BF\";");
    const QHash<QString, QString> expected{{"key", "Gr\u00fc\u00dfe \U0001F4BF"}};
    QStringEncoder le(QStringConverter::Utf16LE);
    QStringEncoder be(QStringConverter::Utf16BE);
    // The encoders write no byte order mark by default, so it is put in front by hand; the parser
    // has to tell the encoding from these bytes.
    const QByteArray utf16le = QByteArray("\xFF\xFE") + QByteArray(le.encode(text));
    const QByteArray utf16be = QByteArray("\xFE\xFF") + QByteArray(be.encode(text));
    const QByteArray utf8bom = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    for (const QByteArray& bytes : {utf16le, utf16be, utf8bom}) {
        QString error;
        EXPECT_EQ(Bundle::parseStringsTable(bytes, &error), expected);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

TEST_F(BundleTest, LocalizedStringLooksUpTablesOnce)
{
    // Hello is in both tables with different text, so the answer shows which table was used. Empty
    // has an entry without text, which must not be taken for a missing one.
    write("English.lproj/Localizable.strings", R"("Hello" = "Hello, world"; "Empty" = "";)");
    write("English.lproj/Other.strings", R"("Hello" = "From other";)");
    auto bundle = Bundle::bundleWithPath(root_);
    ASSERT_TRUE(bundle);

    // An entry that is found wins, even when its text is empty. Otherwise the given value is
    // returned, and if that is empty too, the key itself: Missing with "fallback" gives
    // "fallback", without it "Missing".
    struct Case {
        const char* key;
        const char* value;
        const char* table;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Hello", "", "", "Hello, world"},
        {"Hello", "fallback", "", "Hello, world"},
        {"Missing", "", "", "Missing"},
        {"Missing", "fallback", "", "fallback"},
        {"Empty", "fallback", "", ""},
        {"Hello", "", "Other", "From other"},
        {"Hello", "", "NoSuchTable", "Hello"},
        {"Hello", "", "../English.lproj/Other", "Hello"},
    };
    // The last case would reach Other.strings if the table name were used as a path, and would
    // answer "From other". Getting the key back shows that such a name finds nothing.
    for (const Case& c : cases)
        EXPECT_EQ(bundle->localizedString(c.key, c.value, c.table), QString(c.expected)) << c.key << " " << c.table;

    // The table was read once; a later change of the file is not seen.
    write("English.lproj/Localizable.strings", R"("Hello" = "Changed";)");
    EXPECT_EQ(bundle->localizedString("Hello"), "Hello, world");
    // A second bundle object for the same folder has read no table yet, so it sees the changed
    // file.
    EXPECT_EQ(Bundle::bundleWithPath(root_)->localizedString("Hello"), "Changed");
}

TEST_F(BundleTest, InfoDictionary)
{
    auto bundle = Bundle::bundleWithPath(root_);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "org.example.Sample");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Panes"), QVariant(QVariantList{"A", "B"}));
    EXPECT_FALSE(bundle->objectForInfoDictionaryKey("Absent").isValid());
    EXPECT_EQ(bundle->bundlePath(), root_);
    // In this flat layout the resources lie directly in the bundle folder, so both paths are the
    // same.
    EXPECT_EQ(bundle->resourcePath(), root_);

    // Without a folder there is no bundle at all, unlike a folder whose Info.plist cannot be read.
    EXPECT_EQ(Bundle::bundleWithPath(tree_.path("nothing-here")), nullptr);
    EXPECT_EQ(Bundle::bundleWithPath(QString()), nullptr);

    // A folder with a broken Info.plist is still a bundle, without information.
    ASSERT_TRUE(qmtest::writeFile(tree_.path("Broken.bundle/Info.plist"), "<plist><dict>"));
    auto broken = Bundle::bundleWithPath(tree_.path("Broken.bundle"));
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->infoDictionary().isEmpty());
    EXPECT_TRUE(broken->bundleIdentifier().isEmpty());
}

TEST_F(BundleTest, PathForResource)
{
    write("paper.xml", "<x/>");
    write("English.lproj/Help.html", "h");
    write("English.lproj/Both.txt", "localized");
    // Same name as the localized file above; the one at the top must win.
    write("Both.txt", "top");
    write("Images/TBEdit.png", "png");
    write("Templates/a.qmkt", "1");
    write("Templates/b.qmkt", "2");
    write("Templates/c.qmkx", "3");
    // Lies beside the bundle, so "../secret" names a file that does exist and an empty answer
    // cannot come from its absence.
    ASSERT_TRUE(qmtest::writeFile(tree_.path("secret.txt"), "s"));
    auto bundle = Bundle::bundleWithPath(root_);

    // The type may be given with or without its dot, or as part of the name. Subfolders are not
    // searched unless named: TBEdit is found with Images and not without.
    struct Case {
        const char* name;
        const char* type;
        const char* sub;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"paper", "xml", "", root_ + "/paper.xml"},
        {"paper", ".xml", "", root_ + "/paper.xml"},
        {"paper.xml", "", "", root_ + "/paper.xml"},
        {"Help", "html", "", root_ + "/English.lproj/Help.html"},
        {"Both", "txt", "", root_ + "/Both.txt"},
        {"TBEdit", "png", "Images", root_ + "/Images/TBEdit.png"},
        {"TBEdit", "png", "", QString()},
        {"paper", "txt", "", QString()},
        {"../secret", "txt", "", QString()},
        {"secret", "txt", "..", QString()},
        {"", "xml", "", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundle->pathForResource(c.name, c.type, c.sub), c.expected) << c.name << "." << c.type;

    EXPECT_EQ(bundle->pathsForResourcesOfType("qmkt", "Templates"),
              (QStringList{root_ + "/Templates/a.qmkt", root_ + "/Templates/b.qmkt"}));
    // The localized Both.txt has the same name as the top one and is not listed a second time.
    EXPECT_EQ(bundle->pathsForResourcesOfType("txt"), (QStringList{root_ + "/Both.txt"}));
    // Passes for an empty list too; what it rules out is secret.txt turning up through "..".
    for (const QString& path : bundle->pathsForResourcesOfType("txt", ".."))
        EXPECT_TRUE(path.startsWith(root_ + "/")) << path.toStdString();
}

TEST(BundleMain, IsTheApplicationsResourcesAndCanBeReplaced)
{
    auto main = Bundle::mainBundle();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->bundleIdentifier(), "org.quillmark.Quillmark");
    // Repeated calls answer the same object, not an equal one.
    EXPECT_EQ(Bundle::mainBundle(), main);

    qmtest::TempTree tree;
    ASSERT_TRUE(kit::PropertyList::writeFile(tree.path("Info.plist"), QVariantMap{{"CFBundleIdentifier", "org.test"}}));
    Bundle::setMainBundle(Bundle::bundleWithPath(tree.root()));
    EXPECT_EQ(Bundle::mainBundle()->bundleIdentifier(), "org.test");
    // Null brings the application's own bundle back. Without this, later users of the main bundle
    // in this process would see org.test.
    Bundle::setMainBundle(nullptr);
    EXPECT_EQ(Bundle::mainBundle()->bundleIdentifier(), "org.quillmark.Quillmark");
}
