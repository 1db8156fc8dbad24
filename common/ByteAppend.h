// Appending to a QByteArray a few bytes at a time, as the writers of a
// design's data.xml do tens of thousands of times a save.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstring>

// Appends `n` bytes as QByteArray::append does. When the array is its own
// and has the room already, the bytes are copied in place: append's general
// path (aliasing checks, the growth policy, a call into Qt) cost more than
// the copy of a short fragment. The bytes may lie in `out` itself.
inline void appendBytes(QByteArray& out, const char* bytes, qsizetype n)
{
    QByteArray::DataPointer& d = out.data_ptr();
    // Room for the bytes and the terminating zero.
    if (n > 0 && !d.needsDetach() && d.freeSpaceAtEnd() > n) {
        char* end = d.data() + d.size;
        std::memcpy(end, bytes, size_t(n));
        d.size += n;
        end[n] = '\0';
    } else if (n > 0) {
        out.append(bytes, n);
    }
}

inline void appendBytes(QByteArray& out, const QByteArray& bytes) { appendBytes(out, bytes.constData(), bytes.size()); }

inline void appendBytes(QByteArray& out, char c) { appendBytes(out, &c, 1); }

// A string literal, without its terminating zero.
template <std::size_t N>
inline void appendLiteral(QByteArray& out, const char (&text)[N])
{
    appendBytes(out, text, qsizetype(N - 1));
}

// Appends what `write(char* at)` puts at `at` (at most N bytes; it answers
// how many, or a negative number for none), written straight into `out`'s
// room when it has enough. Answers what `write` answered.
template <std::size_t N, class Write>
inline qsizetype appendWritten(QByteArray& out, Write&& write)
{
    QByteArray::DataPointer& d = out.data_ptr();
    if (!d.needsDetach() && d.freeSpaceAtEnd() > qsizetype(N)) {
        char* end = d.data() + d.size;
        const qsizetype length = write(end);
        if (length > 0) {
            d.size += length;
            end[length] = '\0';
        } else {
            // Whatever was put there lies beyond the end; the end stays
            // terminated.
            end[0] = '\0';
        }
        return length;
    }
    char text[N];
    const qsizetype length = write(text);
    if (length > 0)
        out.append(text, length);
    return length;
}
