/*
 * Turns a picture helper's command line into one JSON reply and finds cached thumbnails for the
 * files such a helper lists. runImageHelper() answers the common handlers and the album list
 * first; for the others it asks the source for one album's pictures and shapes that list as the
 * handler needs. freedesktopThumbnail() derives the cache file's name from the picture's URI and
 * accepts the file when pngText() finds the picture's current modification time in it.
 */
#include "ImageHelper.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace trackhelper {

namespace {

const QStringList kPictureExtensions = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("tif"),
                                        QStringLiteral("tiff"), QStringLiteral("webp")};

constexpr qint64 kMaxThumbnailBytes = qint64(4) << 20;

// The text of a PNG's "tEXt" chunk with this key, read from the chunks
// before the image data. (Qt's reader splits keys at colons, and the
// thumbnail keys have two.)
std::optional<QByteArray> pngText(const QByteArray& png, const QByteArray& key)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!png.startsWith(signature))
        return std::nullopt;
    qsizetype at = signature.size();
    while (at + 8 <= png.size()) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        // The length is stored with the highest byte first and counts the data alone. A chunk also
        // has 4 bytes each of length, type and checksum, so one with 20 data bytes moves the
        // position on by 32.
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        const QByteArray type = png.mid(at + 4, 4);
        // With fewer than 12 bytes left the right side is negative, so a cut-off chunk ends the
        // search here, before its data is touched.
        if (qint64(length) > png.size() - at - 12 || type == "IDAT" || type == "IEND")
            return std::nullopt;
        if (type == "tEXt") {
            const QByteArray data = png.mid(at + 8, qsizetype(length));
            const qsizetype nul = data.indexOf('\0');
            // A zero byte parts the key from the value. Without one, or with an empty key, the
            // chunk is passed over.
            if (nul > 0 && data.left(nul) == key)
                return data.mid(nul + 1);
        }
        at += 12 + qsizetype(length);
    }
    return std::nullopt;
}

} // namespace

bool isPictureFile(const QString& path) { return kPictureExtensions.contains(QFileInfo(path).suffix().toLower()); }

QString freedesktopThumbnail(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return QString();
    // The cache names its files by a hash of the encoded URI, so a path written or escaped
    // differently would lead to another name and find nothing.
    const QByteArray uri = QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                         QStringLiteral(".png");
    const QString cache = xdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("/thumbnails/");
    const qint64 mtime = file.lastModified().toSecsSinceEpoch();
    for (const char* size : {"normal", "large"}) {
        const QString thumb = cache + QLatin1String(size) + QLatin1Char('/') + name;
        const QFileInfo info(thumb);
        if (!info.isFile() || info.isSymLink())
            continue;
        const std::optional<QByteArray> bytes = readBoundedFile(thumb, kMaxThumbnailBytes);
        const std::optional<QByteArray> recorded = bytes ? pngText(*bytes, "Thumb::MTime") : std::nullopt;
        bool ok = false;
        // The flag is needed because text that is no number converts to 0, which would match a
        // file dated at second 0. It is read after the conversion has set it.
        if (recorded && recorded->trimmed().toLongLong(&ok) == mtime && ok)
            return thumb;
    }
    return QString();
}

int runImageHelper(ImageSource& source, int argc, char** argv)
{
    const auto call = helperCall(argc, argv);
    if (!call)
        return 2;
    const QString& handler = call->first;
    const QStringList& args = call->second;
    if (const std::optional<int> status = answerCommonHandler(handler, source.title(), source.role(),
                                                              source.desktopId(), [&source] { return source.checkVersion(); }))
        return *status;
    if (handler == QLatin1String("albums")) {
        QJsonArray list;
        // A library that is not there gives an empty list as the result, not a failure.
        if (source.checkVersion()) {
            for (const Playlist& p : source.albums())
                list.append(QJsonArray{p.name, p.source});
        }
        return writeReply(list);
    }
    if (args.size() < 2)
        return failWith("missing album name and source");
    // Every handler from here on takes an album, so the pictures are listed once before the
    // handler's name is looked at. An album that does not exist counts as 0 pictures or an empty
    // list.
    const std::optional<QList<Picture>> pictures = source.pictures(args.at(0), args.at(1));
    if (handler == QLatin1String("countitems"))
        return writeReply(pictures ? qint64(pictures->size()) : 0);
    if (handler == QLatin1String("thumbnails")) {
        QJsonArray list;
        // A picture without a thumbnail stands in with its own path, so the list keeps one entry
        // for each picture and positions match those of the image handler.
        for (const Picture& p : pictures.value_or(QList<Picture>()))
            list.append(p.thumbnail.isEmpty() ? p.path : p.thumbnail);
        return writeReply(list);
    }
    if (handler == QLatin1String("pictures")) {
        QJsonArray list;
        for (const Picture& p : pictures.value_or(QList<Picture>()))
            list.append(QJsonArray{p.path, p.thumbnail.isEmpty() ? p.path : p.thumbnail, p.title, p.comment});
        return writeReply(list);
    }
    if (handler == QLatin1String("image")) {
        if (args.size() < 3)
            return failWith("missing picture number");
        const std::optional<qint64> n = positionOf(args.at(2));
        if (!n)
            return failWith("bad picture number");
        if (!pictures || *n > pictures->size())
            return writeReply(QJsonArray());
        // Pictures are numbered from 1, so number 3 is at index 2. Just the upper end is checked
        // above; the subtraction relies on positionOf() giving 1 or more.
        const Picture& p = pictures->at(int(*n - 1));
        return writeReply(QJsonArray{QString(), p.path, p.title, p.comment});
    }
    return failWith("unknown handler");
}

} // namespace trackhelper
