/*
 * Answers calls about playlists, tracks and cover pictures from a TrackSource, writing each result
 * to standard output as a JSON object. runTrackHelper() handles either one call from the command
 * line or a session of calls read line by line from standard input. Both go through TrackAnswers,
 * which loads the playlist asked for and lets the source's CoverStore replace picture bytes with
 * their SHA-256 hash, so rows stay small and a picture is fetched by hash. The remaining functions
 * read tags and pictures from audio files through TagLib and find the user's folders.
 */
#include "TrackHelper.h"

#include "kit/foundation/UniqueFd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trackhelper {

namespace {

const QStringList kAudioExtensions = {
    QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("oga"),
    QStringLiteral("opus"), QStringLiteral("m4a"), QStringLiteral("mp4"), QStringLiteral("wav"),
    QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("wma"), QStringLiteral("ape"),
    QStringLiteral("mpc"), QStringLiteral("wv")};
const QStringList kCoverNames = {QStringLiteral("cover"), QStringLiteral("folder"), QStringLiteral("front"),
                                 QStringLiteral("album")};
const QStringList kCoverExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};

// to8Bit(true) yields UTF-8, which is what fromStdString() expects; without the argument other
// scripts would be lost.
QString fromTag(const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)).trimmed(); }

QByteArray fromVector(const TagLib::ByteVector& v)
{
    // An oversized picture counts as none, so the searches below treat it like an empty one.
    if (v.size() == 0 || qint64(v.size()) > kMaxPictureBytes)
        return {};
    // The bytes are copied, because TagLib's vector goes away with the file object it came from.
    return QByteArray(v.data(), int(v.size()));
}

// A front cover wins wherever it stands among the frames; otherwise the first other picture with
// usable bytes is taken. A front cover that is empty or too large ends the search with nothing,
// and pictureFor() then turns to the folder.
QByteArray id3Picture(TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return {};
    const TagLib::ID3v2::FrameList frames = tag->frameListMap()["APIC"];
    QByteArray any;
    for (TagLib::ID3v2::Frame* frame : frames) {
        // Frames filed under APIC need not be of the picture class; the cast gives null for those
        // and they are passed over.
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture)
            continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return fromVector(picture->picture());
        if (any.isEmpty())
            any = fromVector(picture->picture());
    }
    return any;
}

// Follows the same choice as id3Picture(). Ogg Vorbis and Opus files come here as well, since
// their comments list pictures of the same type.
QByteArray flacPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures)
{
    QByteArray any;
    for (TagLib::FLAC::Picture* picture : pictures) {
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            return fromVector(picture->data());
        if (any.isEmpty())
            any = fromVector(picture->data());
    }
    return any;
}

// The suffix alone picks the TagLib class. Formats without a branch here, such as wma or ape, give
// no bytes and are left to the folder search. The false argument spares TagLib the audio
// properties, which are not needed for a picture.
QByteArray embeddedPicture(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("mp3")) {
        TagLib::MPEG::File file(local.constData(), false);
        return file.isValid() ? id3Picture(file.ID3v2Tag()) : QByteArray();
    }
    if (ext == QLatin1String("flac")) {
        TagLib::FLAC::File file(local.constData(), false);
        if (!file.isValid())
            return {};
        QByteArray bytes = flacPicture(file.pictureList());
        // A FLAC file can carry an ID3v2 tag besides its own picture blocks; it is asked only when
        // those blocks gave nothing.
        if (bytes.isEmpty() && file.hasID3v2Tag())
            bytes = id3Picture(file.ID3v2Tag());
        return bytes;
    }
    if (ext == QLatin1String("wav")) {
        TagLib::RIFF::WAV::File file(local.constData(), false);
        return file.isValid() && file.hasID3v2Tag() ? id3Picture(file.ID3v2Tag()) : QByteArray();
    }
    if (ext == QLatin1String("ogg") || ext == QLatin1String("oga")) {
        TagLib::Ogg::Vorbis::File file(local.constData(), false);
        return file.isValid() && file.tag() ? flacPicture(file.tag()->pictureList()) : QByteArray();
    }
    if (ext == QLatin1String("opus")) {
        TagLib::Ogg::Opus::File file(local.constData(), false);
        return file.isValid() && file.tag() ? flacPicture(file.tag()->pictureList()) : QByteArray();
    }
    if (ext == QLatin1String("m4a") || ext == QLatin1String("mp4")) {
        TagLib::MP4::File file(local.constData(), false);
        if (!file.isValid() || !file.tag())
            return {};
        const TagLib::MP4::CoverArtList covers = file.tag()->item("covr").toCoverArtList();
        // These covers are not told apart by kind here, so the first one stands for the file.
        return covers.isEmpty() ? QByteArray() : fromVector(covers.front().data());
    }
    return {};
}

// The order of kCoverNames outranks that of the directory: with album.png and Folder.jpg side by
// side, Folder.jpg is returned, because "folder" comes before "album". The whole base name must
// match, so cover.old.jpg is not taken.
QByteArray folderPicture(const QString& path)
{
    const QDir folder = QFileInfo(path).absoluteDir();
    const QFileInfoList entries = folder.entryInfoList(QDir::Files, QDir::Name);
    for (const QString& name : kCoverNames) {
        for (const QFileInfo& entry : entries) {
            if (entry.completeBaseName().compare(name, Qt::CaseInsensitive) == 0 &&
                kCoverExtensions.contains(entry.suffix().toLower())) {
                // A file that cannot be read or is too large does not end the search; the next
                // match is tried.
                if (std::optional<QByteArray> bytes = readBoundedFile(entry.filePath(), kMaxPictureBytes))
                    return *bytes;
            }
        }
    }
    return {};
}

const QString kImageTag = QStringLiteral("IMAG");
// CoverStore::intern() sets this key to the picture's hash when it takes the bytes out of IMAG.
const QString kCoverKey = QStringLiteral("_cover");
const QString kSession = QStringLiteral("session");

// JSON has no byte type, so bytes travel as an object with base64 text under "data", which a
// reader can tell from a plain string.
QJsonValue valueOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        return QJsonObject{{QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64())}};
    }
    return value.toString();
}

// One cell of a "tracks" row: the picture by its hash, text cut to the
// longest field handed over.
QJsonValue cellOf(const Track& track, const QString& tag)
{
    if (tag == kImageTag && track.contains(kCoverKey))
        return QJsonObject{{QStringLiteral("cover"), track.value(kCoverKey).toString()}};
    const QVariant value = track.value(tag, QString());
    if (value.typeId() == QMetaType::QByteArray)
        return valueOf(value);
    QString text = value.toString();
    // The length counts UTF-16 units, so a cut can fall inside a surrogate pair. With a limit of
    // 10 and a high surrogate at index 9, nine units are kept rather than half a character.
    if (text.size() > kMaxFieldChars)
        text.truncate(text.at(kMaxFieldChars - 1).isHighSurrogate() ? kMaxFieldChars - 1 : kMaxFieldChars);
    return text;
}

QByteArray replyBytes(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

bool writeBytes(const QByteArray& bytes)
{
    // Output to a pipe is buffered, so without the flush a caller waiting for its session reply
    // would not see it.
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
           std::fflush(stdout) == 0;
}

// The track handlers of one run. Within a session each playlist's tracks are
// kept, so the library is read once however many calls follow.
class TrackAnswers {
public:
    TrackAnswers(TrackSource& source, bool keep) : source_(source), keep_(keep) {}

    // Gives the result for one handler, or none with the reason in error. The checks run from
    // cheap to costly: the handler name and the playlist arguments are tested before any tracks
    // are read.
    std::optional<QJsonValue> answer(const QString& handler, const QStringList& args, QString& error)
    {
        if (std::optional<QJsonValue> common = commonAnswer(handler, source_.title(), source_.role(),
                                                            source_.desktopId(), [this] { return source_.checkVersion(); }))
            return common;
        if (handler == QLatin1String("itemtags"))
            return QJsonArray::fromStringList(source_.itemTags());
        if (handler == QLatin1String("metainfo"))
            return QJsonArray::fromStringList(source_.metaInfo());
        if (handler == QLatin1String("playlists") || handler == QLatin1String("albums")) {
            QJsonArray list;
            // A library that fails the version check gives an empty list, not an error.
            if (source_.checkVersion()) {
                for (const Playlist& p : source_.playlists())
                    list.append(QJsonArray{p.name, p.source});
            }
            return list;
        }
        if (handler != QLatin1String("countitems") && handler != QLatin1String("tracks") &&
            handler != QLatin1String("coverart") && handler != QLatin1String("cover")) {
            error = QStringLiteral("unknown handler");
            return std::nullopt;
        }
        if (args.size() < 2) {
            error = QStringLiteral("missing playlist name and source");
            return std::nullopt;
        }
        // The reference points into kept_ and holds only until the next tracksOf() call. This call
        // must also come before any cover lookup, because loading the tracks is what fills the
        // cover store.
        const std::optional<QList<Track>>& tracks = tracksOf(args.at(0), args.at(1));
        // A playlist that could not be read counts as 0.
        if (handler == QLatin1String("countitems"))
            return tracks ? qint64(tracks->size()) : 0;
        if (handler == QLatin1String("cover")) {
            // The picture with that hash among the playlist's tracks.
            if (args.size() < 3) {
                error = QStringLiteral("missing picture hash");
                return std::nullopt;
            }
            QByteArray picture = tracks ? source_.covers.cover(args.at(2)) : QByteArray();
            if (picture.isEmpty() && tracks)
                picture = pictureOutsideTheStore(*tracks, args.at(2));
            // A picture that is not found is answered with an empty string, so the caller gets a
            // result and not an error.
            return picture.isEmpty() ? QJsonValue(QString()) : valueOf(picture);
        }
        if (args.size() < 4) {
            error = QStringLiteral("missing first and last");
            return std::nullopt;
        }
        const std::optional<qint64> first = positionOf(args.at(2));
        const std::optional<qint64> last = positionOf(args.at(3));
        if (!first || !last) {
            error = QStringLiteral("bad track range");
            return std::nullopt;
        }
        // Tested after the range, so a bad range is an error even for a playlist that could not be
        // read.
        if (!tracks)
            return QJsonArray();
        if (handler == QLatin1String("coverart")) {
            // The nth track's title, a spare item and the picture.
            if (*first > tracks->size())
                return QJsonArray();
            const Track& track = tracks->at(int(*first - 1));
            const QByteArray picture = source_.coverArt(track);
            return QJsonArray{track.value(QStringLiteral("TIT2")).toString(), QString(),
                              picture.isEmpty() ? QJsonValue(QString()) : valueOf(picture)};
        }
        const QStringList tags = source_.itemTags();
        QJsonArray rows;
        // The end is cut to the list: with 10 tracks, a range of 8 to 20 gives positions 8, 9 and
        // 10, at indexes 7 to 9. A range that starts past the end, or runs backwards, gives no
        // rows.
        for (qint64 i = *first; i <= std::min<qint64>(*last, tracks->size()); ++i) {
            const Track& track = tracks->at(int(i - 1));
            QJsonArray row;
            // Cells follow the order of itemTags(), the same list the "itemtags" handler returns,
            // so a caller can match columns to tags by position.
            for (const QString& tag : tags)
                row.append(cellOf(track, tag));
            rows.append(row);
        }
        return rows;
    }

private:
    // A picture the full store did not keep, read again from the file of a
    // track that names it, when the bytes still have that hash.
    static QByteArray pictureOutsideTheStore(const QList<Track>& tracks, const QString& hash)
    {
        for (const Track& track : tracks) {
            if (track.value(kCoverKey).toString() != hash)
                continue;
            const QString file = track.value(QStringLiteral("_path")).toString();
            // The file may have changed since its hash was taken, hence the second digest. On a
            // mismatch the search goes on, as another track naming the hash may still have the
            // picture.
            const QByteArray bytes = file.isEmpty() ? QByteArray() : pictureFor(file);
            if (!bytes.isEmpty() &&
                QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) == hash)
                return bytes;
        }
        return {};
    }

    const std::optional<QList<Track>>& tracksOf(const QString& name, const QString& source)
    {
        // The null character keeps the two parts apart; without it "a" with "bc" and "ab" with "c"
        // would share a key.
        const QString key = name + QChar(0) + source;
        auto it = kept_.find(key);
        if (it == kept_.end()) {
            // Outside a session at most one playlist is held at a time.
            if (!keep_)
                kept_.clear();
            // A failed read is kept like a good one, so within a session the same playlist is not
            // tried again.
            std::optional<QList<Track>> tracks = source_.tracks(name, source);
            if (tracks) {
                for (Track& track : *tracks)
                    source_.covers.intern(track);
            }
            it = kept_.insert(key, std::move(tracks));
        }
        return *it;
    }

    TrackSource& source_;
    bool keep_;
    QHash<QString, std::optional<QList<Track>>> kept_;
};

} // namespace

// The return value serves as the process's exit code: 0 when the whole reply was written and
// flushed, 1 when not.
int writeReply(const QJsonValue& result)
{
    return writeBytes(replyBytes(QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("result"), result}})) ? 0 : 1;
}

// Takes the picture bytes out of a track and leaves their hash, storing each distinct picture
// once. A track whose IMAG is missing or not bytes is left as it is.
void CoverStore::intern(Track& track)
{
    const QVariant image = track.value(kImageTag);
    if (image.typeId() != QMetaType::QByteArray)
        return;
    const QByteArray bytes = image.toByteArray();
    track.remove(kImageTag);
    if (bytes.isEmpty())
        return;
    // The tracks of an album carry the same picture: a copy is found by a
    // quick hash and a compare, and only a new picture is digested.
    const std::pair<qsizetype, size_t> quick{bytes.size(), qHash(bytes)};
    const auto seen = seen_.constFind(quick);
    QString hash;
    // Size and quick hash can agree for different pictures, so the stored bytes are compared
    // before the known hash is reused.
    if (seen != seen_.constEnd() && covers_.value(*seen) == bytes) {
        hash = *seen;
    } else {
        hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // A picture can miss the quick lookup and still be stored, when another with the same size
        // and quick hash took its place in seen_. The test keeps its bytes from being counted
        // twice.
        if (!covers_.contains(hash)) {
            // The limit covers the sum of all stored pictures. With a limit of 100 and 90 in use,
            // a picture of 15 is turned away, but a later one of 10 still fits.
            if (kept_ + bytes.size() > kMaxStoredPictureBytes) {
                // The store is full: the picture is read from the track's
                // file again when it is asked for; a track without one
                // goes without.
                if (track.value(QStringLiteral("_path")).toString().isEmpty())
                    return;
                track.insert(kCoverKey, hash);
                return;
            }
            covers_.insert(hash, bytes);
            kept_ += bytes.size();
        }
        seen_.insert(quick, hash);
    }
    track.insert(kCoverKey, hash);
}

// Greets the caller with one "session" line, then answers each input line with one line, in order,
// until the input ends or a reply cannot be written. Only a failed greeting makes it return 1.
int serveSession(const std::function<std::optional<QJsonValue>(const QString&, const QStringList&, QString&)>& answer)
{
    if (!writeBytes(replyBytes(QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("result"), kSession}}) + '\n'))
        return 1;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    // getline() enlarges the buffer as needed and reuses it on each pass, so it is freed once,
    // after the loop.
    while ((length = ::getline(&line, &capacity, stdin)) > 0) {
        QJsonObject reply{{QStringLiteral("v"), 1}};
        const QJsonDocument request = QJsonDocument::fromJson(QByteArray(line, qsizetype(length)));
        QStringList words;
        // Input that is not a JSON array gives an empty array here, and items that are not strings
        // become empty words.
        for (const QJsonValue& word : request.array())
            words.append(word.toString());
        // This stands unless answer() sets its own reason, so broken JSON, an empty array and a
        // session inside a session all get the same reply.
        QString error = QStringLiteral("bad request");
        std::optional<QJsonValue> result;
        if (request.isArray() && !words.isEmpty()) {
            const QString handler = words.takeFirst();
            if (handler != kSession)
                result = answer(handler, words, error);
        }
        if (result)
            reply.insert(QStringLiteral("result"), *result);
        else
            reply.insert(QStringLiteral("error"), error);
        // Compact JSON escapes line breaks inside strings, so the newline added here is the only
        // one and marks the end of the reply.
        if (!writeBytes(replyBytes(reply) + '\n'))
            break;
    }
    std::free(line);
    return 0;
}

// The reason goes to standard error, leaving standard output to JSON replies. Exit code 2 tells a
// refused call from a failed write, which gives 1.
int failWith(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    return 2;
}

// Reads a position counted from 1: "3" gives 3, while "0", "-1" and "abc" give none.
std::optional<qint64> positionOf(const QString& text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < 1)
        return std::nullopt;
    return n;
}

QString xdgFolder(const char* variable, const char* fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // An unset variable reads as empty, which is not absolute, so it takes the fallback under the
    // home folder just as a relative value does.
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

QString userDirectory(const char* key, const char* fallback)
{
    const QString file = xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/user-dirs.dirs");
    if (std::optional<QByteArray> bytes = readBoundedFile(file, 65536)) {
        // Multiline mode lets the anchors match at each line of the file; a line that starts with
        // a hash sign does not match.
        const QRegularExpression line(QStringLiteral("^\\s*%1\\s*=\\s*\"([^\"]*)\"\\s*$").arg(QLatin1String(key)),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(*bytes));
        if (m.hasMatch()) {
            QString value = m.captured(1);
            // The five characters of $HOME are replaced: "$HOME/Music" becomes /home/u/Music for
            // the home folder /home/u. A value that is still not absolute is dropped for the
            // fallback.
            if (value.startsWith(QLatin1String("$HOME")))
                value = QDir::homePath() + value.mid(5);
            if (QDir::isAbsolutePath(value))
                return QDir::cleanPath(value);
        }
    }
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

QStringList TrackSource::itemTags() const
{
    return {QStringLiteral("TRCK"), QStringLiteral("TIT2"), QStringLiteral("TPE1"), QStringLiteral("TALB"),
            QStringLiteral("TLEN"), QStringLiteral("TYER"), QStringLiteral("TCON"), QStringLiteral("TCOM"),
            QStringLiteral("TPOS"), QStringLiteral("COMM"), QStringLiteral("IMAG")};
}

// Looks first in the store, then at bytes still in the track, then in the track's file. A track
// that was never interned therefore works too.
QByteArray TrackSource::coverArt(const Track& track)
{
    if (track.contains(kCoverKey)) {
        // A picture the full store did not keep is read from the file.
        const QByteArray kept = covers.cover(track.value(kCoverKey).toString());
        if (!kept.isEmpty())
            return kept;
    }
    const QVariant image = track.value(kImageTag);
    if (image.typeId() == QMetaType::QByteArray)
        return image.toByteArray();
    const QString file = track.value(QStringLiteral("_path")).toString();
    return file.isEmpty() ? QByteArray() : pictureFor(file);
}

// Skips the program name and splits the rest into the handler and its arguments. When there is no
// handler the usage has already been printed, so the caller only has to exit.
std::optional<std::pair<QString, QStringList>> helperCall(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.isEmpty()) {
        failWith("usage: HELPER HANDLER [ARGUMENTS...]");
        return std::nullopt;
    }
    const QString handler = args.takeFirst();
    return std::make_pair(handler, args);
}

// None means that the handler is not one of the common ones, not that it failed. The version check
// comes as a function so that it runs only when asked for.
std::optional<QJsonValue> commonAnswer(const QString& handler, const QString& title, const QString& role,
                                       const QString& desktopId, const std::function<bool()>& checkVersion)
{
    if (handler == QLatin1String("describe")) {
        return QJsonObject{{QStringLiteral("title"), title},
                           {QStringLiteral("role"), role},
                           {QStringLiteral("desktopId"), desktopId}};
    }
    if (handler == QLatin1String("checkversion"))
        return checkVersion();
    return std::nullopt;
}

// Yields an exit code once a reply was attempted; on none nothing has been written and the caller
// must handle the call itself.
std::optional<int> answerCommonHandler(const QString& handler, const QString& title, const QString& role,
                                       const QString& desktopId, const std::function<bool()>& checkVersion)
{
    if (std::optional<QJsonValue> result = commonAnswer(handler, title, role, desktopId, checkVersion))
        return writeReply(*result);
    return std::nullopt;
}

int runTrackHelper(TrackSource& source, int argc, char** argv)
{
    const auto call = helperCall(argc, argv);
    if (!call)
        return 2;
    const QString& handler = call->first;
    if (handler == kSession) {
        TrackAnswers answers(source, true);
        // Capturing by reference works because serveSession() returns before answers goes out of
        // scope.
        return serveSession([&answers](const QString& h, const QStringList& args, QString& error) {
            return answers.answer(h, args, error);
        });
    }
    TrackAnswers answers(source, false);
    QString error;
    const std::optional<QJsonValue> result = answers.answer(handler, call->second, error);
    if (!result)
        return failWith(error.toUtf8().constData());
    return writeReply(*result);
}

// Minutes are not split into hours: 125 seconds give 2:05 and 3725 give 62:05. A negative length
// gives an empty string, which readTags() then leaves out.
QString formatLength(qint64 seconds)
{
    if (seconds < 0)
        return QString();
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool isAudioFile(const QString& path) { return kAudioExtensions.contains(QFileInfo(path).suffix().toLower()); }

// Gives none for a missing file, an unlisted suffix or a file TagLib cannot read. Otherwise the
// track has at least a path and a title.
std::optional<Track> readTags(const QString& path, bool withPicture)
{
    const QFileInfo info(path);
    if (!info.isFile() || !isAudioFile(path))
        return std::nullopt;
    const QByteArray local = QFile::encodeName(info.absoluteFilePath());
    TagLib::FileRef ref(local.constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return std::nullopt;
    Track track;
    track.insert(QStringLiteral("_path"), info.absoluteFilePath());
    // Empty values are not stored, so a missing key means an unset tag; cellOf() turns it into an
    // empty cell.
    auto put = [&track](const char* tag, const QString& value) {
        if (!value.isEmpty())
            track.insert(QString::fromLatin1(tag), value);
    };
    if (TagLib::Tag* tag = ref.tag()) {
        put("TIT2", fromTag(tag->title()));
        put("TPE1", fromTag(tag->artist()));
        put("TALB", fromTag(tag->album()));
        put("TCON", fromTag(tag->genre()));
        put("COMM", fromTag(tag->comment()));
        // TagLib reports an unset track number or year as 0.
        if (tag->track() > 0)
            put("TRCK", QString::number(tag->track()));
        if (tag->year() > 0)
            put("TYER", QString::number(tag->year()));
    }
    // The basic tag interface has no composer, disc number, original date or album artist, so
    // these come from the property map.
    const TagLib::PropertyMap properties = ref.file()->properties();
    auto property = [&properties](const char* key) {
        const auto it = properties.find(key);
        return it == properties.end() || it->second.isEmpty() ? QString() : fromTag(it->second.front());
    };
    put("TCOM", property("COMPOSER"));
    // A disc number can be written with the total, as "1/2"; only the part before the slash is
    // kept.
    put("TPOS", property("DISCNUMBER").section(QLatin1Char('/'), 0, 0));
    put("TDOR", property("ORIGINALDATE"));
    put("_albumartist", property("ALBUMARTIST"));
    if (TagLib::AudioProperties* audio = ref.audioProperties())
        put("TLEN", formatLength(audio->lengthInSeconds()));
    if (withPicture) {
        // This opens the file a second time, which callers that need only text avoid by passing
        // false.
        const QByteArray picture = pictureFor(info.absoluteFilePath());
        if (!picture.isEmpty())
            track.insert(QStringLiteral("IMAG"), picture);
    }
    // Only the last suffix is dropped, so 01.Intro.flac is titled "01.Intro".
    if (!track.contains(QStringLiteral("TIT2")))
        track.insert(QStringLiteral("TIT2"), info.completeBaseName());
    return track;
}

// The file's own picture goes before one lying in its folder, which may be shared by every track
// there.
QByteArray pictureFor(const QString& path)
{
    QByteArray bytes = embeddedPicture(path);
    if (bytes.isEmpty())
        bytes = folderPicture(path);
    return bytes;
}

QString pathFromFileUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile())
        return QString();
    return parsed.toLocalFile();
}

std::optional<QByteArray> readBoundedFile(const QString& path, qint64 limit)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the regular-file
    // test below then turns the pipe down.
    const kit::UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    // The open descriptor is examined, not the path, so the file tested is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
        return std::nullopt;
    QByteArray bytes;
    int error = 0;
    if (!kit::readAll(fd.get(), qint64(st.st_size), limit, &bytes, &error))
        return std::nullopt;
    return bytes;
}

} // namespace trackhelper
