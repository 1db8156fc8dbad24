// What several fuzz targets share: a check that stops the run, and the
// split of one input into the files of a package.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <map>

namespace fuzz {

// Aborts (the fuzzer's finding) when the condition does not hold; with the
// named environment variable set, says at which line first.
inline void check(bool condition, const char* verboseVariable = nullptr, int line = __builtin_LINE())
{
    if (!condition) {
        if (verboseVariable && qEnvironmentVariableIsSet(verboseVariable))
            qWarning("check failed at line %d", line);
        std::abort();
    }
}

// A package's files from one input: data.xml, then side files, each
// introduced by the bytes "\0\0FILE" and its name up to a line feed.
inline std::map<QString, QByteArray> packageFiles(const QByteArray& bytes)
{
    static const QByteArray marker("\0\0FILE", 6);
    std::map<QString, QByteArray> files;
    qsizetype at = bytes.indexOf(marker);
    files[QStringLiteral("data.xml")] = at < 0 ? bytes : bytes.left(at);
    while (at >= 0) {
        const qsizetype start = at + marker.size();
        const qsizetype next = bytes.indexOf(marker, start);
        const QByteArray chunk = bytes.mid(start, next < 0 ? -1 : next - start);
        const qsizetype newline = chunk.indexOf('\n');
        if (newline > 0)
            files[QString::fromUtf8(chunk.left(newline))] = chunk.mid(newline + 1);
        at = next;
    }
    return files;
}

} // namespace fuzz
