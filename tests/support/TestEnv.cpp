/*
 * Gives tests a temporary environment, a way to wait on the event loop, small file helpers, and
 * functions that make or inspect image and PDF bytes. TempTree changes variables of the whole
 * process: the first activation records the old values, and destruction waits for queued writes
 * before putting them back. Trees can nest if they go in the reverse order of their activation, as
 * each restores what it found. The image and PDF functions work in memory and touch no files.
 */
#include "support/TestEnv.h"

#include "kit/foundation/WriteQueue.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>

namespace qmtest {

namespace {
// A variable set in activate() must also stand here, because the destructor restores only what was
// recorded from this list.
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_DATA_DIRS", "XDG_RUNTIME_DIR", "QUILLMARK_SYSTEM_DIR"};
}

TempTree::TempTree()
{
    QDir root(dir_.path());
    for (const char* sub : {"home", "config", "data", "cache", "system", "runtime", "datadirs"})
        root.mkpath(QString::fromLatin1(sub));
    // The XDG rules ask for a runtime folder that its owner alone can use.
    QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TempTree::~TempTree()
{
    // A tree that was never activated changed no variable. The folder itself is deleted after this
    // body, as a member, so the flush below still finds it.
    if (!active_)
        return;
    // Writes handed to the writers land in this tree, not in the next one
    // nor in a folder made again after the tree has gone.
    if (!kit::WriteQueue::flushAll(30000))
        ADD_FAILURE() << "writes still pending when the test's tree went";
    // A variable that was not set before is removed, not left empty, since code can tell the two
    // apart.
    for (const auto& [name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void TempTree::activate()
{
    // A second call must not record again, or it would save this tree's own paths as the old
    // values.
    if (!active_) {
        for (const char* name : kVariables) {
            saved_.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name)
                                                      ? std::optional<QByteArray>(qgetenv(name))
                                                      : std::nullopt);
        }
    }
    active_ = true;
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path("cache")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(path("datadirs")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("runtime")));
    qputenv("QUILLMARK_SYSTEM_DIR", QFile::encodeName(systemDir()));
}

QString TempTree::root() const { return dir_.path(); }
QString TempTree::home() const { return path("home"); }
QString TempTree::configHome() const { return path("config"); }
QString TempTree::dataHome() const { return path("data"); }
QString TempTree::systemDir() const { return path("system"); }
QString TempTree::path(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }

QString fixture(const QString& relative)
{
    return QStringLiteral(QUILLMARK_FIXTURES_DIR) + QLatin1Char('/') + relative;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running any events, even with a timeout of 0.
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        // Returns at once when no event is pending; the short sleep below then keeps the loop from
        // spinning while other threads work.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!pred())
            QThread::msleep(1);
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A file that cannot be opened and an empty one give the same result.
    return f.readAll();
}

QStringList treeOf(const QString& root)
{
    QStringList out;
    // System entries are asked for so that broken links are listed too.
    const auto entries = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::Name);
    for (const QFileInfo& info : entries) {
        // A link to a folder is listed as a plain name, so a link back to a parent cannot make the
        // recursion endless.
        if (info.isDir() && !info.isSymLink()) {
            out << info.fileName() + "/";
            for (const QString& inner : treeOf(info.filePath()))
                out << info.fileName() + "/" + inner;
        } else {
            out << info.fileName();
        }
    }
    return out;
}

QByteArray encodeImage(const QImage& image, const char* format, double dpi)
{
    QImage copy = image;
    if (dpi > 0) {
        // Qt stores the resolution per metre: 300 dpi is 300 / 0.0254 = 11811.02, stored as 11811.
        // The caller's image keeps its own value.
        copy.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        copy.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(copy)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

int tiffCompression(const QByteArray& b)
{
    if (b.size() < 8 || !(b.startsWith("II*") || b.startsWith("MM")))
        return -1;
    const bool littleEndian = b.startsWith("II");
    // An unsigned number of n bytes at offset o; -1 past the end.
    auto u = [&](qsizetype o, int n) -> qint64 {
        if (o < 0 || o + n > b.size())
            return -1;
        quint32 v = 0;
        for (int i = 0; i < n; ++i) {
            const quint32 byte = quint8(b[o + i]);
            v |= littleEndian ? byte << (8 * i) : byte << (8 * (n - 1 - i));
        }
        return v;
    };
    // Bytes 4 to 7 of the header hold the offset of the first directory, which starts with a
    // two-byte entry count. If either lies past the end, the count is -1 and the loop does not
    // run.
    const qint64 ifd = u(4, 4);
    const qint64 count = u(ifd, 2);
    for (qint64 i = 0; i < count; ++i) {
        // Entries are 12 bytes long: with the directory at 8, they start at 10, 22, 34 and so on.
        const qint64 entry = ifd + 2 + 12 * i;
        const qint64 tag = u(entry, 2);
        if (tag < 0)
            return -1;
        // The value field starts 8 bytes into the entry. A two-byte value fills its first half in
        // both byte orders, so two bytes are read, not four.
        if (tag == 259)
            return int(u(entry + 8, 2));
    }
    return -1;
}

QByteArray pdfPage(QSizeF size, const std::function<void(QPainter&)>& paint)
{
    return pdfPages({size}, [&paint](QPainter& painter, size_t, QSizeF) { paint(painter); });
}

QByteArray pdfPages(const std::vector<QSizeF>& sizes,
                    const std::function<void(QPainter&, size_t page, QSizeF size)>& paint)
{
    QByteArray bytes;
    if (sizes.empty())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one point, so `paint` draws in the units of `size`.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(sizes.front(), QPageSize::Point));
    QPainter painter(&writer);
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            // A new size applies from the next page on, so it is set before newPage(); the first
            // page's size is set before the painter begins.
            writer.setPageSize(QPageSize(sizes[i], QPageSize::Point));
            writer.newPage();
        }
        paint(painter, i, sizes[i]);
    }
    // Ending the painter completes the PDF, so it must come before the bytes are returned.
    painter.end();
    return bytes;
}

QList<QSize> pdfImageSizes(const QByteArray& pdf)
{
    QList<QSize> sizes;
    // Matches only when type, width and height follow one another in this order: "/Subtype /Image
    // /Width 40 /Height 20" gives 40 x 20. Latin-1 turns each byte into one character, so binary
    // data in between does no harm.
    const QRegularExpression image(QStringLiteral("/Subtype\\s*/Image\\s*/Width\\s+(\\d+)\\s*/Height\\s+(\\d+)"));
    for (auto it = image.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        sizes.append(QSize(m.captured(1).toInt(), m.captured(2).toInt()));
    }
    return sizes;
}

} // namespace qmtest
