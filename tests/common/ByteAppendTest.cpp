#include "common/ByteAppend.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An array with `room` bytes free after "abc", its own (not shared).
QByteArray withRoom(qsizetype room)
{
    QByteArray bytes;
    bytes.reserve(3 + room);
    bytes.append("abc");
    return bytes;
}

} // namespace

// Whether the bytes fit the room or not, and whatever the array shares,
// the result is append's, terminated, and no copy sharing the data changes.
TEST(ByteAppendTest, AppendsAsAppendDoesWithOrWithoutRoom)
{
    struct Case {
        const char* name;
        QByteArray start;
        bool share;
    };
    const Case cases[] = {
        {"plenty of room", withRoom(64), false},
        {"room for the bytes but not the terminator", withRoom(5), false},
        {"no room", withRoom(0), false},
        {"shared with a copy", withRoom(64), true},
        {"null", QByteArray(), false},
        {"raw data of a literal", QByteArrayLiteral("abc"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray out = c.start;
        const QByteArray before = out;
        const QByteArray copy = c.share ? out : QByteArray();
        appendBytes(out, "hello", 5);
        appendBytes(out, ' ');
        appendLiteral(out, "world");
        appendBytes(out, QByteArray("!"));
        appendBytes(out, "ignored", 0);
        EXPECT_EQ(out, before + "hello world!");
        EXPECT_EQ(out.constData()[out.size()], '\0');
        EXPECT_EQ(std::strlen(out.constData()), size_t(out.size()));
        if (c.share)
            EXPECT_EQ(copy, before);
    }
}

// The bytes may be the array's own.
TEST(ByteAppendTest, AppendsItsOwnBytes)
{
    for (const qsizetype room : {qsizetype(0), qsizetype(2), qsizetype(64)}) {
        SCOPED_TRACE(room);
        QByteArray out = withRoom(room);
        appendBytes(out, out.constData(), out.size());
        EXPECT_EQ(out, "abcabc");
    }
}

// What a writer puts into the room is kept as long as it says; a writer
// that declines leaves the array as it was.
TEST(ByteAppendTest, AppendWrittenKeepsWhatTheWriterAnswers)
{
    for (const qsizetype room : {qsizetype(0), qsizetype(4), qsizetype(64)}) {
        SCOPED_TRACE(room);
        QByteArray out = withRoom(room);
        EXPECT_EQ(appendWritten<8>(out, [](char* at) {
                      std::memcpy(at, "12345678", 8);
                      return qsizetype(3);
                  }),
                  3);
        EXPECT_EQ(out, "abc123");
        EXPECT_EQ(appendWritten<8>(out, [](char* at) {
                      std::memcpy(at, "zzzzzzzz", 8);
                      return qsizetype(-1);
                  }),
                  -1);
        EXPECT_EQ(out, "abc123");
        EXPECT_EQ(std::strlen(out.constData()), size_t(out.size()));
    }
}
