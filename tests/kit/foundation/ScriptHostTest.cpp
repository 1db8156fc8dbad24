#include "kit/foundation/ScriptHost.h"

#include "support/FakeHelper.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <limits>

using kit::ScriptHost;

namespace {

class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override { tree.activate(); }
    QString helper(const QJsonObject& table)
    {
        const QString path = qmtest::installFakeHelper(QStringLiteral(QUILLMARK_FAKE_TRACK_HELPER),
                                                       tree.path(QStringLiteral("helpers")), QStringLiteral("fake"),
                                                       table);
        EXPECT_FALSE(path.isEmpty());
        return path;
    }
    qmtest::TempTree tree;
};

TEST_F(ScriptHostTest, ArgumentsArriveAsTheyWereGiven)
{
    const QString program = helper(QJsonObject{{QStringLiteral("echo"), QJsonObject{{QStringLiteral("echo"), true}}}});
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
        const char* name;
        QJsonObject entry;
    };
    const QJsonValue ok = QJsonArray{1, 2};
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
        {"longstring", {{QStringLiteral("result"), QString(ScriptHost::kMaxStringBytes + 1, QLatin1Char('a'))}}},
    };
    QJsonObject table;
    for (const Case& c : cases)
        table.insert(QString::fromLatin1(c.name), c.entry);
    const QString program = helper(table);
    kit::ScriptCallOptions options;
    options.timeoutMs = 1500;
    options.maxOutputBytes = 1 << 20;
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(ScriptHost::call(program, QString::fromLatin1(c.name), {}, options)) << c.name;
        EXPECT_LT(clock.elapsed(), 8000) << c.name;
    }
    EXPECT_FALSE(ScriptHost::call(tree.path(QStringLiteral("helpers/missing")), QStringLiteral("x")));
    EXPECT_FALSE(ScriptHost::call(QString(), QStringLiteral("x")));
}

TEST_F(ScriptHostTest, AReplyWithinTheLimitsIsRead)
{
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
    ASSERT_TRUE(yes);
    EXPECT_TRUE(yes->isBool() && yes->toBool());
}

TEST(ScriptHostReaders, WrongTypesReadAsEmpty)
{
    EXPECT_TRUE(ScriptHost::listOf(QJsonValue(QStringLiteral("list?"))).isEmpty());
    EXPECT_TRUE(ScriptHost::dataOf(QJsonObject{{QStringLiteral("data"), QStringLiteral("***")}}).isEmpty());
    EXPECT_TRUE(ScriptHost::dataOf(QJsonValue(QStringLiteral("aGk="))).isEmpty());
    const QJsonArray list{QStringLiteral("a"), 7, 2.5, true, QJsonValue(), QJsonArray{1}};
    EXPECT_EQ(ScriptHost::stringArray(list),
              (QStringList{QStringLiteral("a"), QStringLiteral("7"), QStringLiteral("2.5"), QStringLiteral("true"),
                           QString(), QString()}));
    EXPECT_EQ(ScriptHost::stringItem(list, 10), QString());
    EXPECT_EQ(ScriptHost::stringItem(list, -1), QString());
}

// A helper's numbers read as text: whole ones in the 64-bit range in full,
// the rest in their short form. Numbers at and past 2^63 once went through an
// undefined conversion (the sanitizer build reports it).
TEST(ScriptHostReaders, NumbersAtTheEdgesOfTheWholeRange)
{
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
    EXPECT_EQ(ScriptHost::stringArray(ScriptHost::listOf(*reply)),
              (QStringList{QStringLiteral("1.84467440737096e+19"), QStringLiteral("-1e+19"), QStringLiteral("12")}));
}

} // namespace
