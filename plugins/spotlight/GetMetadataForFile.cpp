// Reading a design's title and text for desktop search.
#include "plugins/spotlight/QuillmarkSpotlight.h"

#include "common/QBXMLParser.h"
#include "kit/foundation/Archive.h"
#include "kit/textsystem/RTFReader.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDataFile = QStringLiteral("data.xml");
const QString kTopFolder = QStringLiteral("design");
const QString kQueryTextTag = QStringLiteral("QueryText");
constexpr char kInProcessReader[] = "libarchive";

// A search index asks for many files and waits for each: whatever a file
// holds, one answer is given quickly and with bounded memory.
constexpr qint64 kMaxDataBytes = qint64(16) << 20;
constexpr int kMaxMembersPassed = 4096;
constexpr qint64 kDeadlineMs = 5000;

// The title: the last path component without its last extension.
QString titleForPath(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QString name = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// A regular file's bytes, up to the cap; none for anything else (a pipe or a
// device under the name would otherwise block or never end).
std::optional<QByteArray> readRegularFile(const QString& path, qint64 cap)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<QByteArray> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap) {
        QByteArray bytes;
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        // A file that changed size while read is taken as it was read.
        bytes.truncate(got);
        result = bytes;
    }
    ::close(fd);
    return result;
}

std::optional<QByteArray> compressedData(const QString& path, const QDeadlineTimer& deadline)
{
    // The archive is read in process, never by a child process.
    if (tarTaskName().isEmpty())
        return std::nullopt;
    kit::Archive::MemberReadOptions options;
    options.maxSize = kMaxDataBytes;
    options.maxMembersPassed = kMaxMembersPassed;
    options.deadline = deadline;
    return kit::Archive::readMember(path, kTopFolder, kDataFile, options);
}

std::optional<QString> unwrapContent(const QString& path, const QDeadlineTimer& deadline)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    std::optional<QByteArray> data;
    if (S_ISDIR(st.st_mode))
        data = readRegularFile(path + QLatin1Char('/') + kDataFile, kMaxDataBytes);
    else if (S_ISREG(st.st_mode))
        data = compressedData(path, deadline);
    if (!data || deadline.hasExpired())
        return std::nullopt;
    return UnwrappedXMLContentFrom(*data);
}

} // namespace

bool GetMetadataForFile(void*, kit::MDAttributes* attributes, const QString&, const QString& pathToFile)
{
    const QDeadlineTimer deadline(kDeadlineMs);
    const QString title = titleForPath(pathToFile);
    const std::optional<QString> content = unwrapContent(pathToFile, deadline);
    if (attributes) {
        attributes->insert(QLatin1String(kit::kMDItemTitle), title);
        attributes->insert(QLatin1String(kit::kMDItemTextContent), content.value_or(QString()));
    }
    return true;
}

std::optional<QString> UnwrapContentForFile(const QString& path)
{
    return unwrapContent(path, QDeadlineTimer(kDeadlineMs));
}

std::optional<QByteArray> dataFromCompressedFileAtPath(const QString& path)
{
    return compressedData(path, QDeadlineTimer(kDeadlineMs));
}

QString tarTaskName()
{
    return kit::Archive::isAvailable() ? QString::fromLatin1(kInProcessReader) : QString();
}

std::optional<QString> UnwrappedXMLContentFrom(const QByteArray& data)
{
    const std::unique_ptr<QBXMLParser> parser = QBXMLParser::parse(data);
    if (!parser || !parser->root())
        return std::nullopt;
    const QBXMLData* root = parser->root();
    for (int i = 0; i < root->childCount(); ++i) {
        const QBXMLData* child = root->childAtIndex(i);
        if (child->nodeString() == kQueryTextTag && !child->textData().isEmpty())
            return kit::RTFReader::plainText(child->textData());
    }
    return std::nullopt;
}
