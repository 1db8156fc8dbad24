// quillmark-tracks-folder ("Music Folder"): the audio folders and playlist
// files under the user's music folder, tagged through TagLib.
#include "TrackHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <expat.h>

#include <algorithm>

using namespace trackhelper;

namespace {

constexpr int kMaxDepth = 6;
constexpr int kMaxFolders = 20000;
constexpr qint64 kMaxPlaylistBytes = qint64(4) << 20;
// The two group names are also the sources that tracks() compares to choose between a folder and a
// playlist file.
const QString kAlbums = QStringLiteral("Albums");
const QString kPlaylists = QStringLiteral("Playlists");
const QStringList kPlaylistExtensions = {QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("pls"),
                                         QStringLiteral("xspf")};

struct Scan {
    QStringList albums;    // relative folder paths holding audio files
    QStringList playlists; // relative paths of playlist files
};

// Walks depth first, adding a folder before its subfolders and siblings by name. Paths stay
// relative to root, because tracks() resolves them against the music folder again. The folders
// count runs across the whole walk, so it is passed by reference.
void scanFolder(const QDir& root, const QString& relative, int depth, Scan& scan, int& folders)
{
    // The root is depth 0, so a folder six levels down is still read and a seventh level is not.
    // The depth test comes first, so folders that are too deep do not use up the folder count.
    if (depth > kMaxDepth || ++folders > kMaxFolders)
        return;
    const QDir dir(relative.isEmpty() ? root.path() : root.filePath(relative));
    bool hasAudio = false;
    // Leaving out symbolic links keeps the walk from following a link back to a parent folder.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            continue;
        if (isAudioFile(entry.fileName()))
            hasAudio = true;
        else if (kPlaylistExtensions.contains(entry.suffix().toLower()))
            scan.playlists.append(path);
    }
    // Audio files lying directly in the music folder make no album: its relative path is empty,
    // and tracks() refuses an empty name.
    if (hasAudio && !relative.isEmpty())
        scan.albums.append(relative);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            scanFolder(root, relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName(),
                       depth + 1, scan, folders);
    }
}

// Takes the part before a slash, so "3/12" gives 3. A missing tag, or text that is no number,
// gives 0 and so sorts before 1.
int numberOf(const Track& t, const char* tag)
{
    return t.value(QString::fromLatin1(tag)).toString().section(QLatin1Char('/'), 0, 0).toInt();
}

// ---- playlist files

QString entryPath(const QString& entry, const QDir& base)
{
    const QString text = entry.trimmed();
    if (text.isEmpty())
        return QString();
    // Tested before the "://" check below, which would otherwise drop file URLs too.
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return pathFromFileUrl(text);
    if (text.contains(QLatin1String("://")))
        return QString(); // streams have no tags to read
    // A relative entry is taken from the playlist's folder: "../a.mp3" in /m/lists becomes
    // /m/a.mp3. An absolute path is only cleaned up.
    return QDir::cleanPath(base.absoluteFilePath(text));
}

QStringList m3uEntries(const QString& text, const QDir& base)
{
    QStringList paths;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        if (line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        const QString path = entryPath(line, base);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// Orders entries by their number, not their place in the file: File10 listed before File2 still
// comes after it. When a number appears twice, the later line with a usable path replaces the
// earlier one.
QStringList plsEntries(const QString& text, const QDir& base)
{
    QMap<int, QString> byNumber;
    static const QRegularExpression entry(QStringLiteral("^\\s*File(\\d+)\\s*=(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = entry.match(line);
        if (m.hasMatch()) {
            const QString path = entryPath(m.captured(2), base);
            if (!path.isEmpty())
                byNumber.insert(m.captured(1).toInt(), path);
        }
    }
    return byNumber.values();
}

// What the expat callbacks share while one document is parsed. A location counts only inside a
// track, and only the first one there, since further ones are alternatives for the same song.
struct XspfState {
    QStringList locations;
    QString text;
    bool inLocation = false;
    bool inTrack = false;
    bool tookTrackLocation = false;
    XML_Parser parser = nullptr;
};

void XMLCALL xspfStart(void* data, const XML_Char* name, const XML_Char**)
{
    auto* s = static_cast<XspfState*>(data);
    // The parser puts the namespace before the name with a '|', as in "ns|track". The last section
    // is the bare name; a name without a namespace comes through whole.
    const QString local = QString::fromUtf8(name).section(QLatin1Char('|'), -1);
    if (local == QLatin1String("track")) {
        s->inTrack = true;
        s->tookTrackLocation = false;
    } else if (local == QLatin1String("location") && s->inTrack && !s->tookTrackLocation) {
        s->inLocation = true;
        s->text.clear();
    }
}

void XMLCALL xspfEnd(void* data, const XML_Char* name)
{
    auto* s = static_cast<XspfState*>(data);
    const QString local = QString::fromUtf8(name).section(QLatin1Char('|'), -1);
    if (local == QLatin1String("location") && s->inLocation) {
        s->inLocation = false;
        s->tookTrackLocation = true;
        s->locations.append(s->text.trimmed());
    } else if (local == QLatin1String("track")) {
        s->inTrack = false;
    }
}

// Expat may deliver one element's text in several pieces, so they are joined here and used when
// the element ends.
void XMLCALL xspfText(void* data, const XML_Char* text, int length)
{
    auto* s = static_cast<XspfState*>(data);
    if (s->inLocation)
        s->text += QString::fromUtf8(text, length);
}

// Refuses documents that declare entities, so none can expand.
void XMLCALL refuseEntities(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                            const XML_Char*, const XML_Char*)
{
    XML_StopParser(static_cast<XspfState*>(data)->parser, XML_FALSE);
}

// Parses the whole document in one call. An error, a refused entity declaration included, gives an
// empty list, even if some locations had been collected before it.
QStringList xspfEntries(const QByteArray& bytes, const QDir& base)
{
    XspfState state;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
    state.parser = parser;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, xspfStart, xspfEnd);
    XML_SetCharacterDataHandler(parser, xspfText);
    XML_SetEntityDeclHandler(parser, refuseEntities);
    const bool ok = XML_Parse(parser, bytes.constData(), int(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!ok)
        return {};
    QStringList paths;
    for (const QString& location : state.locations) {
        const QString path = entryPath(location, base);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

class FolderTracks : public TrackSource {
public:
    QString title() const override { return QStringLiteral("Music Folder"); }
    QString role() const override { return QStringLiteral("folder"); }
    QString desktopId() const override { return QStringLiteral("org.gnome.Nautilus"); }

    bool checkVersion() override { return QFileInfo(root_).isDir(); }

    QList<Playlist> playlists() override
    {
        Scan scan;
        int folders = 0;
        scanFolder(QDir(root_), QString(), 0, scan, folders);
        // The first entry is the preselection, here none. Each group that has entries then starts
        // with one that has a source but no name, and a "-" entry parts the groups when both are
        // there.
        QList<Playlist> list{{QString(), QString()}};
        if (!scan.albums.isEmpty()) {
            list.append({QString(), kAlbums});
            for (const QString& album : scan.albums)
                list.append({album, kAlbums});
        }
        if (!scan.playlists.isEmpty()) {
            if (!scan.albums.isEmpty())
                list.append({QString(), QStringLiteral("-")});
            list.append({QString(), kPlaylists});
            for (const QString& playlist : scan.playlists)
                list.append({playlist, kPlaylists});
        }
        return list;
    }

    std::optional<QList<Track>> tracks(const QString& name, const QString& source) override
    {
        // Names come from the caller: they must stay inside the music folder.
        if (name.isEmpty() || QDir::isAbsolutePath(name))
            return std::nullopt;
        // Both paths are made canonical, which resolves links and "..", before they are compared.
        // A path that does not exist becomes empty and is refused below.
        const QString root = QFileInfo(root_).canonicalFilePath();
        const QString path = QFileInfo(QDir(root_).filePath(name)).canonicalFilePath();
        // The slash in the prefix matters: without it /home/u/Music2 would count as inside
        // /home/u/Music. It also refuses the music folder itself, which the name "." would give.
        if (root.isEmpty() || path.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
            return std::nullopt;
        if (source == kAlbums)
            return albumTracks(path);
        if (source == kPlaylists)
            return playlistTracks(path);
        return std::nullopt;
    }

private:
    // Lists one folder without its subfolders. Files for which readTags() gives nothing are left
    // out, and the limit applies in file name order, before the sort.
    std::optional<QList<Track>> albumTracks(const QString& folder)
    {
        if (!QFileInfo(folder).isDir())
            return std::nullopt;
        QList<Track> list;
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& file : files) {
            if (list.size() >= kMaxTracks)
                break;
            // Each picture goes to the store as it is read: an album's
            // tracks share one, however many carry it.
            if (std::optional<Track> t = readTags(file.filePath(), true)) {
                covers.intern(*t);
                list.append(*t);
            }
        }
        // The sort is stable, so tracks with equal numbers, or none, keep their file name order.
        // Disc 1 track 9 comes before disc 2 track 1.
        std::stable_sort(list.begin(), list.end(), [](const Track& a, const Track& b) {
            const int da = numberOf(a, "TPOS"), db = numberOf(b, "TPOS");
            if (da != db)
                return da < db;
            return numberOf(a, "TRCK") < numberOf(b, "TRCK");
        });
        return list;
    }

    // Reads the entries as the suffix asks, then the tags of each file in playlist order. Entries
    // without readable tags are skipped, and a song listed twice appears twice. An unreadable
    // playlist file gives no result, while a broken XSPF gives an empty list.
    std::optional<QList<Track>> playlistTracks(const QString& file)
    {
        const std::optional<QByteArray> bytes = readBoundedFile(file, kMaxPlaylistBytes);
        if (!bytes)
            return std::nullopt;
        const QDir base = QFileInfo(file).absoluteDir();
        // An m3u8 file is decoded as UTF-8; m3u, and a suffix not named here, in the encoding of
        // the locale.
        const QString ext = QFileInfo(file).suffix().toLower();
        QStringList paths;
        if (ext == QLatin1String("xspf"))
            paths = xspfEntries(*bytes, base);
        else if (ext == QLatin1String("pls"))
            paths = plsEntries(QString::fromUtf8(*bytes), base);
        else if (ext == QLatin1String("m3u8"))
            paths = m3uEntries(QString::fromUtf8(*bytes), base);
        else
            paths = m3uEntries(QString::fromLocal8Bit(*bytes), base);
        QList<Track> list;
        for (const QString& path : paths) {
            if (list.size() >= kMaxTracks)
                break;
            if (std::optional<Track> t = readTags(path, true)) {
                covers.intern(*t);
                list.append(*t);
            }
        }
        return list;
    }

    QString root_ = userDirectory("XDG_MUSIC_DIR", "Music");
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FolderTracks source;
    return runTrackHelper(source, argc, argv);
}
