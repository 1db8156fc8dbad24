/*
 * Starts a fake helper program that behaves as a JSON table tells it, and checks what ScriptHost
 * makes of its output. Each command name is a key of the table, and its entry says whether the
 * helper echoes its arguments, sleeps, floods, crashes, or prints a given result or raw text. A
 * one-off call returns the result value or nothing, with a ScriptFailure for the reason, while a
 * ScriptSession keeps one run open for many calls. Other cases start no process and hand text or
 * values straight to parseReply and the readers.
 */
#include "kit/foundation/ScriptHost.h"

#include "support/FakeHelper.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using kit::ScriptHost;

namespace {

// GoogleTest builds a new fixture object for each case, so every case has its own tree for its
// helper and log.
class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override { tree.activate(); }
    QString helper(const QJsonObject& table)
    {
        const QString path = qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER),
                                                       tree.path(QStringLiteral("helpers")), QStringLiteral("fake"),
                                                       table);
        // A failed install marks the case as failed but still returns the empty path, because an
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_FALSE(path.isEmpty());
        return path;
    }
    qmtest::TempTree tree;
};

TEST_F(ScriptHostTest, ArgumentsArriveAsTheyWereGiven)
{
    const QString program = helper(QJsonObject{{QStringLiteral("echo"), QJsonObject{{QStringLiteral("echo"), true}}}});
    // The empty argument has to keep its place, or the list would come back one shorter. The last
    // list holds shell syntax that must arrive as plain text.
    const QStringList cases[] = {
        {QStringLiteral("two words"), QStringLiteral("  padded  ")},
        {QStringLiteral("-n"), QStringLiteral("--help")},
        {QStringLiteral("Für Elise – «Live»"), QStringLiteral("日本")},
        {QString(), QStringLiteral("after empty")},
        {QStringLiteral("$(touch x); `id` | *")},
    };
    for (const QStringList& args : cases) {
        const std::optional<QJsonValue> reply = ScriptHost::call(program, QStringLiteral("echo"), args);
        ASSERT_TRUE(reply) << args.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ScriptHost::stringArray(reply->toArray()), args);
    }
}

TEST_F(ScriptHostTest, EveryFaultReadsAsNoResult)
{
    struct Case {
        // Serves as the key in the helper's table, as the command to call and as the label of a
        // failure, so it must be unique among the cases.
        const char* name;
        QJsonObject entry;
    };
    const QJsonValue ok = QJsonArray{1, 2};
    // The sleep, crash and exit3 entries also carry a good result, so what fails them is the
    // timeout, the crash or the exit code and not the lack of a result. The raw entries reach the
    // parser and fail there: cut-off JSON, another version, no result, no object at the top, or
    // too many levels.
    const Case cases[] = {
        {"sleep", {{QStringLiteral("sleep"), 10000}, {QStringLiteral("result"), ok}}},
        {"flood", {{QStringLiteral("flood"), 4 << 20}}},
        {"crash", {{QStringLiteral("crash"), true}, {QStringLiteral("result"), ok}}},
        {"exit3", {{QStringLiteral("exit"), 3}, {QStringLiteral("result"), ok}}},
        {"badjson", {{QStringLiteral("raw"), QStringLiteral("{\"v\":1,\"result\":[1,")}}},
        {"version", {{QStringLiteral("raw"), QStringLiteral("{\"v\":2,\"result\":[1]}")}}},
        {"noresult", {{QStringLiteral("raw"), QStringLiteral("{\"v\":1}")}}},
        {"notobject", {{QStringLiteral("raw"), QStringLiteral("[1,2]")}}},
        {"deep", {{QStringLiteral("raw"), QStringLiteral("{\"v\":1,\"result\":[[[[[[[[[1]]]]]]]]]}")}}},
    };
    QJsonObject table;
    for (const Case& c : cases)
        table.insert(QString::fromLatin1(c.name), c.entry);
    const QString program = helper(table);
    kit::ScriptCallOptions options;
    options.timeoutMs = 1500;
    // The flood entry asks for 4 << 20, four times this cap, just as the sleep of 10000 ms is well
    // past the timeout of 1500 ms.
    options.maxOutputBytes = 1 << 20;
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(ScriptHost::call(program, QString::fromLatin1(c.name), {}, options)) << c.name;
        // The bound lies between the 1500 ms timeout and the 10000 ms sleep: a slow machine has
        // room, but a call that waits for the helper to wake fails.
        EXPECT_LT(clock.elapsed(), 8000) << c.name;
    }
    // A program that cannot be started, or an empty program path, also reads as no result.
    EXPECT_FALSE(ScriptHost::call(tree.path(QStringLiteral("helpers/missing")), QStringLiteral("x")));
    EXPECT_FALSE(ScriptHost::call(QString(), QStringLiteral("x")));
}

TEST_F(ScriptHostTest, AReplyWithinTheLimitsIsRead)
{
    // In deep8 the reply object and seven arrays make eight levels, which are still accepted. The
    // data holds a zero byte and 0xff, so its length of 6 is given: without it the array would end
    // at the zero.
    const QString program = helper(QJsonObject{
        {QStringLiteral("deep8"), QJsonObject{{QStringLiteral("raw"),
                                                QStringLiteral("{\"v\":1,\"result\":[[[[[[[1]]]]]]]}")}}},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("result"), ScriptHost::dataValue(QByteArray("\x00\xff pic", 6))}}},
        {QStringLiteral("bool"), QJsonObject{{QStringLiteral("result"), true}}}});
    EXPECT_TRUE(ScriptHost::call(program, QStringLiteral("deep8")));
    const std::optional<QJsonValue> data = ScriptHost::call(program, QStringLiteral("data"));
    ASSERT_TRUE(data);
    EXPECT_TRUE(ScriptHost::isData(*data));
    EXPECT_EQ(ScriptHost::dataOf(*data), QByteArray("\x00\xff pic", 6));
    const std::optional<QJsonValue> yes = ScriptHost::call(program, QStringLiteral("bool"));
    // Tests that there is a reply at all; the boolean inside it is read on the next line.
    ASSERT_TRUE(yes);
    EXPECT_TRUE(yes->isBool() && yes->toBool());
}

TEST(ScriptHostReplies, AnOversizedValueCostsThatValueNotTheReply)
{
    // ASCII letters take one byte each, so this string is exactly at the limit and one more letter
    // would be cut.
    const QString longest(ScriptHost::kMaxStringBytes, QLatin1Char('a'));
    // A pair of one character in two units is not split by the cut.
    const QString pairs = QString(ScriptHost::kMaxStringBytes - 1, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9D\x84\x9E");
    // The smallest multiple of three above the limit: a limit of 10 would give (10 / 3 + 1) * 3 =
    // 12.
    const QJsonValue bigData = ScriptHost::dataValue(QByteArray((ScriptHost::kMaxDataBytes / 3 + 1) * 3, 'x'));
    const QJsonObject reply{
        {QStringLiteral("v"), 1},
        {QStringLiteral("result"),
         QJsonArray{QStringLiteral("before"), longest + QStringLiteral("over"), pairs,
                    QJsonArray{QJsonObject{{QStringLiteral("k"), longest + longest}}}, bigData,
                    ScriptHost::dataValue("small"), QStringLiteral("after")}}};
    // Starts at a value that is no count, so the 4 below must have been written by parseReply.
    int cut = -1;
    const std::optional<QJsonValue> result =
        ScriptHost::parseReply(QJsonDocument(reply).toJson(QJsonDocument::Compact), &cut);
    ASSERT_TRUE(result);
    // Items 1, 2 and 4 of the list and the string nested in item 3 are over their limits. Nested
    // values are counted like those at the top.
    EXPECT_EQ(cut, 4);
    const QJsonArray list = result->toArray();
    // An oversized value still holds its place, so the items after it keep their index.
    ASSERT_EQ(list.size(), 7);
    EXPECT_EQ(list.at(0).toString(), QStringLiteral("before"));
    EXPECT_EQ(list.at(1).toString(), longest);
    // The last character takes two UTF-16 units, which makes the string one unit too long. A cut
    // at the limit would fall between them, so the whole character goes and the text ends one
    // short of the limit.
    EXPECT_EQ(list.at(2).toString(), QString(ScriptHost::kMaxStringBytes - 1, QLatin1Char('b')));
    EXPECT_EQ(list.at(3).toArray().at(0).toObject().value(QStringLiteral("k")).toString(), longest);
    EXPECT_EQ(list.at(4).toString(), QString());
    EXPECT_EQ(ScriptHost::dataOf(list.at(5)), QByteArray("small"));
    EXPECT_EQ(list.at(6).toString(), QStringLiteral("after"));
}

TEST_F(ScriptHostTest, AThirtyMegabyteTitleIsCutAndTheRestRead)
{
    const QString title(30 << 20, QLatin1Char('t'));
    const QString program =
        helper(QJsonObject{{QStringLiteral("tracks"),
                            QJsonObject{{QStringLiteral("result"),
                                         QJsonArray{QJsonArray{QStringLiteral("1"), title},
                                                    QJsonArray{QStringLiteral("2"), QStringLiteral("Second")}}}}}});
    // Starts as a failure, so the None below shows that a successful call sets it too.
    kit::ScriptFailure failure = kit::ScriptFailure::Unreadable;
    // The empty options leave the default output cap in force, which therefore has to let a reply
    // of more than 30 MiB through. The title is shortened only after the reply has been read.
    const std::optional<QJsonValue> reply = ScriptHost::call(program, QStringLiteral("tracks"), {}, {}, &failure);
    ASSERT_TRUE(reply);
    EXPECT_EQ(failure, kit::ScriptFailure::None);
    const QJsonArray rows = reply->toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toArray().at(1).toString().size(), ScriptHost::kMaxStringBytes);
    EXPECT_EQ(rows.at(1).toArray().at(1).toString(), QStringLiteral("Second"));
}

TEST_F(ScriptHostTest, ACancelledCallEndsAtOnce)
{
    const QString log = tree.path(QStringLiteral("calls.log"));
    const QString program = helper(QJsonObject{
        {QStringLiteral("log"), log},
        {QStringLiteral("slow"), QJsonObject{{QStringLiteral("sleep"), 20000}, {QStringLiteral("result"), 1}}}});
    std::atomic<bool> cancel{false};
    kit::ScriptCallOptions options;
    // The options hold the address of the flag, so the flag has to outlive the call.
    options.cancel = &cancel;
    // The helper logs its calls, and the log lets this thread set the flag while the slow call is
    // under way and not before it.
    std::thread canceller = qmtest::cancelOnceCalled(cancel, log, "slow");
    QElapsedTimer clock;
    clock.start();
    kit::ScriptFailure failure = kit::ScriptFailure::None;
    EXPECT_FALSE(ScriptHost::call(program, QStringLiteral("slow"), {}, options, &failure));
    // The thread uses the flag, so it is joined before the case ends. The call above is checked
    // with EXPECT for the same reason: an ASSERT would return early, and destroying a thread that
    // is not joined ends the program.
    canceller.join();
    EXPECT_EQ(failure, kit::ScriptFailure::Cancelled);
    EXPECT_LT(clock.elapsed(), 5000);
}

// A session: one run answers many calls; a reply over the cap fails that
// call alone; a helper without sessions opens none.
TEST_F(ScriptHostTest, ASessionAnswersManyCallsInOneRun)
{
    const QString log = tree.path(QStringLiteral("calls.log"));
    // The session entry is what lets this helper serve a session; the helper installed at the end
    // of the case lacks it.
    const QString program = helper(QJsonObject{
        {QStringLiteral("session"), true},
        {QStringLiteral("log"), log},
        {QStringLiteral("echo"), QJsonObject{{QStringLiteral("echo"), true}}},
        {QStringLiteral("flood"), QJsonObject{{QStringLiteral("flood"), 3 << 20}}},
        {QStringLiteral("broken"), QJsonObject{{QStringLiteral("raw"), QStringLiteral("{\"v\":1,")}}}});
    kit::ScriptCallOptions options;
    options.maxOutputBytes = 1 << 20;
    {
        // Lives in a block of its own, so the session is over before its log is read.
        kit::ScriptSession session(program, options);
        ASSERT_TRUE(session.isOpen());
        for (int i = 0; i < 40; ++i) {
            const QStringList args{QString::number(i), QStringLiteral("two words"), QStringLiteral("«Live»")};
            const std::optional<QJsonValue> reply = session.call(QStringLiteral("echo"), args);
            ASSERT_TRUE(reply) << i;
            EXPECT_EQ(ScriptHost::stringArray(reply->toArray()), args);
        }
        kit::ScriptFailure failure = kit::ScriptFailure::None;
        // The flood of 3 << 20 is three times the cap. What is left of it must not be taken for
        // the answer to the next call.
        EXPECT_FALSE(session.call(QStringLiteral("flood"), {}, &failure));
        EXPECT_EQ(failure, kit::ScriptFailure::TooLarge);
        EXPECT_FALSE(session.call(QStringLiteral("broken"), {}, &failure));
        EXPECT_EQ(failure, kit::ScriptFailure::Unreadable);
        // Neither an oversized nor an unreadable reply closes the session, and the echo that
        // follows shows that replies still match their calls.
        EXPECT_TRUE(session.isOpen());
        EXPECT_TRUE(session.call(QStringLiteral("echo"), {QStringLiteral("still")}));
    }
    const QList<QByteArray> lines = qmtest::readFile(log).trimmed().split('\n');
    // One line for the session, 40 echoes, the flood, the broken reply and the last echo: 1 + 40 +
    // 1 + 1 + 1 = 44.
    EXPECT_EQ(lines.size(), 44);
    EXPECT_EQ(lines.count("session"), 1);

    // Takes the same folder and name as the first helper, so it is installed only once that
    // session has ended.
    const QString plain = helper(QJsonObject{{QStringLiteral("echo"), QJsonObject{{QStringLiteral("echo"), true}}}});
    kit::ScriptSession none(plain);
    EXPECT_FALSE(none.isOpen());
    // The helper does know echo, yet a session that did not open answers nothing. A caller has to
    // test isOpen and use ScriptHost::call instead.
    EXPECT_FALSE(none.call(QStringLiteral("echo")));
}

TEST_F(ScriptHostTest, ACancelEndsASessionCall)
{
    const QString log = tree.path(QStringLiteral("calls.log"));
    const QString program = helper(QJsonObject{
        {QStringLiteral("session"), true},
        {QStringLiteral("log"), log},
        {QStringLiteral("slow"), QJsonObject{{QStringLiteral("sleep"), 20000}, {QStringLiteral("result"), 1}}}});
    std::atomic<bool> cancel{false};
    kit::ScriptCallOptions options;
    options.cancel = &cancel;
    // Declared after the flag and the options, so it is destroyed before the flag it may still
    // look at.
    kit::ScriptSession session(program, options);
    ASSERT_TRUE(session.isOpen());
    std::thread canceller = qmtest::cancelOnceCalled(cancel, log, "slow");
    QElapsedTimer clock;
    clock.start();
    kit::ScriptFailure failure = kit::ScriptFailure::None;
    EXPECT_FALSE(session.call(QStringLiteral("slow"), {}, &failure));
    canceller.join();
    EXPECT_EQ(failure, kit::ScriptFailure::Cancelled);
    // Unlike an oversized or broken reply, a cancel closes the session, so further calls need a
    // new one.
    EXPECT_FALSE(session.isOpen());
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(ScriptHostReaders, WrongTypesReadAsEmpty)
{
    EXPECT_TRUE(ScriptHost::listOf(QJsonValue(QStringLiteral("list?"))).isEmpty());
    EXPECT_TRUE(ScriptHost::dataOf(QJsonObject{{QStringLiteral("data"), QStringLiteral("***")}}).isEmpty());
    // A bare string is not data, whatever its text: the reader wants an object with a data member.
    EXPECT_TRUE(ScriptHost::dataOf(QJsonValue(QStringLiteral("aGk="))).isEmpty());
    const QJsonArray list{QStringLiteral("a"), 7, 2.5, true, QJsonValue(), QJsonArray{1}};
    // Numbers and booleans turn into text, while null and a nested array become empty strings. Six
    // items in give six out, so positions still match.
    EXPECT_EQ(ScriptHost::stringArray(list),
              (QStringList{QStringLiteral("a"), QStringLiteral("7"), QStringLiteral("2.5"), QStringLiteral("true"),
                           QString(), QString()}));
    // An index past either end reads as empty, so a row that is too short needs no check of its
    // size first.
    EXPECT_EQ(ScriptHost::stringItem(list, 10), QString());
    EXPECT_EQ(ScriptHost::stringItem(list, -1), QString());
}

// The edges of the whole range, evaluated by the compiler: a conversion of a
// number outside it is undefined, which a constant evaluation refuses, so
// without the range check this program does not build. At run time the
// unchecked conversion happens to give the right text on this hardware and
// only the sanitizer build would see it.
static_assert(ScriptHost::wholeNumberOf(7) == 7);
static_assert(ScriptHost::wholeNumberOf(-0.0) == 0);
static_assert(!ScriptHost::wholeNumberOf(2.5));
// Doubles just below 2^63 are 1024 apart, hence the value 9223372036854775808 - 1024.
static_assert(ScriptHost::wholeNumberOf(9223372036854774784.0) == 9223372036854774784); // the last double below 2^63
// The largest qint64, 2^63 - 1, rounds up to 2^63 as a double, so a check against it with <= would
// let this value in. The upper bound has to exclude 2^63 itself.
static_assert(!ScriptHost::wholeNumberOf(9223372036854775808.0));                       // 2^63
// The lower bound is included, because -2^63 is a qint64.
static_assert(ScriptHost::wholeNumberOf(-9223372036854775808.0) == std::numeric_limits<qint64>::min());
static_assert(!ScriptHost::wholeNumberOf(-9223372036854777856.0)); // the next double below -2^63
static_assert(!ScriptHost::wholeNumberOf(1e300));
static_assert(!ScriptHost::wholeNumberOf(-1e300));
static_assert(!ScriptHost::wholeNumberOf(std::numeric_limits<double>::infinity()));
// Every ordered comparison with NaN is false, so a check that only rejects what is too small or
// too large would let it pass.
static_assert(!ScriptHost::wholeNumberOf(std::numeric_limits<double>::quiet_NaN()));

// A helper's numbers read as text: whole ones in the 64-bit range in full,
// the rest in their short form. Numbers at and past 2^63 once went through an
// undefined conversion (the sanitizer build reports it).
TEST(ScriptHostReaders, NumbersAtTheEdgesOfTheWholeRange)
{
    // Numbers outside the range keep 15 significant digits. Infinity can only come from a value
    // built here, as JSON has no way to write it.
    const struct {
        double number;
        const char* text;
    } cases[] = {
        {7, "7"},
        {-2, "-2"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {9223372036854774784.0, "9223372036854774784"},   // the last double below 2^63
        {9223372036854775808.0, "9.22337203685478e+18"},  // 2^63
        {-9223372036854775808.0, "-9223372036854775808"}, // -2^63
        {-9223372036854777856.0, "-9.22337203685478e+18"},
        {1e300, "1e+300"},
        {-1e300, "-1e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ScriptHost::textOf(QJsonValue(c.number)).value_or(QString()), QString::fromLatin1(c.text));
    }
    // As a helper sends them.
    const std::optional<QJsonValue> reply =
        ScriptHost::parseReply(R"({"v":1,"result":[18446744073709551616,-1e19,12]})");
    ASSERT_TRUE(reply);
    // The first number is 2^64 and the second lies below -2^63, so both take the short form, while
    // 12 is written in full.
    EXPECT_EQ(ScriptHost::stringArray(ScriptHost::listOf(*reply)),
              (QStringList{QStringLiteral("1.84467440737096e+19"), QStringLiteral("-1e+19"), QStringLiteral("12")}));
}

} // namespace
