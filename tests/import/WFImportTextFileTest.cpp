/*
 * Tests the way from a text file to draft tracks, first through the static functions that decode
 * bytes, cut lines, split fields and match them to tags, then through processImportFiles() with
 * files in a temporary tree. The draft held by the controller carries over from call to call: row
 * -1 replaces it, another row inserts into it, and a file that cannot be used leaves it alone. In
 * the fixture write() makes a file and column() reads one tag back from the resulting tracks.
 */
#include "import/WFImportController.h"

#include "model/WFTracks.h"
#include "support/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using C = WFImportController;

TEST(TrackTextLines, FieldsOfOneLine)
{
    // An empty list means no field at all and differs from a list with one empty string: a lone
    // quote gives one empty field, a line of blanks gives none.
    struct Case {
        QString line;
        QStringList fields;
    };
    // The forms treat empty ends differently: "1\tIntro\t" has three fields, "a,b," only two,
    // while the gap inside "a,,c" stays. In comma form blanks before a field go and blanks after
    // an unquoted one stay, so "  a  " becomes "a  ".
    const Case cases[] = {
        // Tab form: the untrimmed line is split, empty fields stay.
        {QStringLiteral("1\tIntro\t"), {QStringLiteral("1"), QStringLiteral("Intro"), QString()}},
        {QStringLiteral("x\t a \t"), {QStringLiteral("x"), QStringLiteral(" a "), QString()}},
        // Tabs only at the ends are trimmed away first: comma form.
        {QStringLiteral("\t a \t"), {QStringLiteral("a")}},
        // Comma form.
        {QStringLiteral("1,Intro,Ann"), {QStringLiteral("1"), QStringLiteral("Intro"), QStringLiteral("Ann")}},
        {QStringLiteral("1,\"Say \\\"Hi\\\", then go\",Ann"),
         {QStringLiteral("1"), QStringLiteral("Say \"Hi\", then go"), QStringLiteral("Ann")}},
        {QStringLiteral("a,b,"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a,,c"), {QStringLiteral("a"), QString(), QStringLiteral("c")}},
        {QStringLiteral("  a  ,  b c ,d"), {QStringLiteral("a  "), QStringLiteral("b c "), QStringLiteral("d")}},
        {QStringLiteral("\"a\" , b"), {QStringLiteral("a"), QStringLiteral("b")}},
        // An unclosed quote runs to the line's end.
        {QStringLiteral("1,\"open, still"), {QStringLiteral("1"), QStringLiteral("open, still")}},
        {QStringLiteral("\""), {QString()}},
        {QStringLiteral("x,\"ends \\"), {QStringLiteral("x"), QStringLiteral("ends \\")}},
        {QString(), {}},
        {QStringLiteral("   "), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(C::processDropLine(c.line), c.fields) << c.line.toStdString();
}

TEST(TrackTextLines, HeaderNamesTags)
{
    // The unknown name in the middle becomes an empty string instead of being dropped, so that
    // "TPE1" stays at index 2, where the rows have its value.
    EXPECT_EQ(C::processTagLine(QStringLiteral("TRCK\tNothing\tTPE1")),
              (QStringList{QStringLiteral("TRCK"), QString(), QStringLiteral("TPE1")}));
    // A header without a known tag gives no value, which is how a file without usable columns is
    // told apart.
    EXPECT_FALSE(C::processTagLine(QStringLiteral("a,b,c")));
    EXPECT_FALSE(C::processTagLine(QString()));
    // Drops the placeholders for unknown columns. The result no longer lines up with the fields of
    // a row.
    EXPECT_EQ(C::realTagsOnly({QString(), QStringLiteral("TALB"), QString()}), QStringList{QStringLiteral("TALB")});
    // Fields and tags are paired by index, and a field under an empty tag is left out: "x" at
    // index 1 does not appear.
    EXPECT_EQ(C::trackDictionaryForLine({QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("Ann")},
                                        {QStringLiteral("TRCK"), QString(), QStringLiteral("TPE1")}),
              (QVariantMap{{QStringLiteral("TRCK"), QStringLiteral("1")}, {QStringLiteral("TPE1"), QStringLiteral("Ann")}}));
}

TEST(TrackTextLines, LineEndsAndEncodings)
{
    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(C::linesOf(QStringLiteral("a\rb\rc")), three);
    EXPECT_EQ(C::linesOf(QStringLiteral("a\nb\nc")), three);
    // CRLF counts as one line end, not two: three entries, and none of them empty or with a
    // leftover character.
    EXPECT_EQ(C::linesOf(QStringLiteral("a\r\nb\r\nc")), three);

    // The name only labels a failed case.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // Has characters beyond ASCII that also exist in Windows-1252, so the same text can be written
    // in each encoding below.
    const QString word = QStringLiteral("Café – “x”");
    // The UTF-16 case copies the string's own units, two bytes each, and so expects a
    // little-endian machine. In the Windows-1252 case E9 is followed by a blank, which is not
    // valid UTF-8, so the other encoding must be taken. Byte 81 has no character there and comes
    // out as U+0081.
    const Case cases[] = {
        {"utf-8", word.toUtf8(), word},
        {"utf-8 bom", QByteArray("\xEF\xBB\xBF") + word.toUtf8(), word},
        {"utf-16le bom", QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(word.utf16()), word.size() * 2), word},
        {"windows-1252", QByteArray("Caf\xE9 \x96 \x93x\x94"), word},
        {"undefined byte", QByteArray("a\x81z"), QStringLiteral("a\u0081z")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(C::decodeText(c.bytes), c.text) << c.name;
}

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        // Each test starts without a draft.
        controller.setDraftTracks(nullptr, false);
    }
    // Uses EXPECT because a method that returns a value cannot contain ASSERT.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = tree.path(name);
        EXPECT_TRUE(qmtest::writeFile(path, bytes));
        return path;
    }
    // Collects one tag over all tracks in their order. Without a draft the list is empty, so a
    // test fails on the comparison instead of on a null pointer.
    QStringList column(const QString& tag) const
    {
        QStringList values;
        if (controller.draftTracks()) {
            for (const WFTrack& t : controller.draftTracks()->trackListFromScript())
                values.append(t->value(tag).toString());
        }
        return values;
    }
    qmtest::TempTree tree;
    WFImportController controller;
};

TEST_F(TextFileTest, LinesWithTheHeadersFieldCountBecomeTracks)
{
    // The header has three columns. "1" and "4" have three fields and become tracks, the latter
    // with an empty middle one; "2" has two, the blank line none and "3" four because of its final
    // tab, so these are skipped.
    const QString tab = write(QStringLiteral("t.txt"), "TRCK\tNo tag\tTIT2\n1\tx\tIntro\n2\tOnly two\n\n3\ty\tEnd\t\n4\t\tLast\n");
    controller.processImportFiles({tab}, -1);
    ASSERT_TRUE(controller.draftTracks());
    // Reading a file this way does not by itself mark the draft as imported.
    EXPECT_FALSE(controller.draftTracksFromImport());
    EXPECT_EQ(controller.draftTracks()->ID3Tags(), (QStringList{QStringLiteral("TRCK"), QStringLiteral("TIT2")}));
    EXPECT_EQ(column(QStringLiteral("TIT2")), (QStringList{QStringLiteral("Intro"), QStringLiteral("Last")}));
    // The "No tag" column must not be stored under an empty key.
    EXPECT_FALSE(controller.draftTracks()->trackListFromScript().first()->contains(QString()));

    // The same file name is written each time and row -1 replaces the draft, so two values per
    // round are right, not four or six.
    for (const char* eol : {"\r", "\n", "\r\n"}) {
        const QByteArray e(eol);
        const QString csv = write(QStringLiteral("c.csv"), "TRCK,TIT2" + e + "1,\"A, b\"" + e + "2,C" + e);
        controller.processImportFiles({csv}, -1);
        EXPECT_EQ(column(QStringLiteral("TIT2")), (QStringList{QStringLiteral("A, b"), QStringLiteral("C")})) << eol;
        EXPECT_EQ(column(QStringLiteral("TRCK")), (QStringList{QStringLiteral("1"), QStringLiteral("2")})) << eol;
    }
    // Tab form with CRLF: the first value keeps no line feed.
    const QString crlfTab = write(QStringLiteral("ct.txt"), "TRCK\tTIT2\r\n7\tSeven\r\n");
    controller.processImportFiles({crlfTab}, -1);
    EXPECT_EQ(column(QStringLiteral("TRCK")), QStringList{QStringLiteral("7")});
}

TEST_F(TextFileTest, RowsInsertIntoTheDraftTracks)
{
    // The base gives a, b, c. Row 2 puts the new tracks before the third one, row 3 is the end,
    // and 99 lies beyond it and appends as well.
    const QString base = write(QStringLiteral("base.csv"), "TIT2\na\nb\nc\n");
    const QString more = write(QStringLiteral("more.csv"), "TIT2\nX\nY\n");
    struct Case {
        int row;
        QStringList titles;
    };
    const Case cases[] = {
        {-1, {QStringLiteral("X"), QStringLiteral("Y")}},
        {0, {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {2, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("c")}},
        {3, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("X"), QStringLiteral("Y")}},
        {99, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("X"), QStringLiteral("Y")}},
    };
    for (const Case& c : cases) {
        // Reloading the base with -1 undoes the insertion of the case before.
        controller.processImportFiles({base}, -1);
        controller.processImportFiles({more}, c.row);
        EXPECT_EQ(column(QStringLiteral("TIT2")), c.titles) << c.row;
    }
    // Without draft tracks a row starts a new list.
    controller.setDraftTracks(nullptr, false);
    controller.processImportFiles({more}, 5);
    EXPECT_EQ(column(QStringLiteral("TIT2")), (QStringList{QStringLiteral("X"), QStringLiteral("Y")}));
}

TEST_F(TextFileTest, UnreadableFilesLeaveTheDraftAsItIs)
{
    controller.processImportFiles({write(QStringLiteral("keep.csv"), "TIT2\nkept\n")}, -1);
    // Later checks compare pointers. Holding this one also keeps the address from being used again
    // for a new draft.
    const std::shared_ptr<WFTracks> kept = controller.draftTracks();

    const QByteArray head("TIT2\nx\n");
    // Fills up to exactly kMaxTextFileBytes: a file of that size is already refused, and the
    // largest one accepted is a byte shorter.
    QByteArray justOver = head + QByteArray(int(C::kMaxTextFileBytes) - head.size(), 'y');
    const QString fifo = tree.path(QStringLiteral("fifo"));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here; the file
    // type has to be noticed before that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // In order: too large, a header without rows, no known tag, not there, a folder, a pipe, and a
    // device whose data never ends.
    const QString skipped[] = {
        write(QStringLiteral("big.csv"), justOver),
        write(QStringLiteral("one.csv"), "TIT2"),
        write(QStringLiteral("notags.csv"), "a,b\n1,2\n"),
        tree.path(QStringLiteral("missing.csv")),
        tree.root(),
        fifo,
        QStringLiteral("/dev/zero"),
    };
    for (const QString& path : skipped) {
        controller.processImportFiles({path}, -1);
        EXPECT_EQ(controller.draftTracks(), kept) << path.toStdString();
    }
    // One byte less is read.
    justOver.chop(1);
    controller.processImportFiles({write(QStringLiteral("fits.csv"), justOver)}, -1);
    EXPECT_NE(controller.draftTracks(), kept);
    // The tracks are "x" and the one very long line of "y".
    EXPECT_EQ(controller.draftTracks()->numberOfTracks(), 2);
}

} // namespace
