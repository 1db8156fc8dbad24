// The common part of the track helper programs: the call protocol and the
// handlers every music source answers the same way. A program is one
// TrackSource; runTrackHelper() reads "handler args..." from the command
// line, asks the source and prints {"v":1,"result":...}. Nothing survives a
// call: each call reads the library afresh.
//
// "session" keeps one run for many calls: the helper opens with the reply
// "session", then answers each line of its standard input (a JSON list of
// the handler and its arguments) with one reply line, and ends at the end
// of its input. A playlist's tracks are read once per session, so an
// import of thousands of tracks reads the library once.
//
// Pictures travel once: a "tracks" row names its picture by the SHA-256 of
// its bytes, {"cover":"<hex>"}, and "cover NAME SOURCE HASH" answers the
// bytes, so the tracks of one album share one picture. Text fields are cut
// to kMaxFieldChars, which keeps every batch of rows far below the host's
// reply cap.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

namespace trackhelper {

// One entry of the playlist reply. An empty name marks a section: source "-"
// is a separator, any other source a disabled title.
struct Playlist {
    QString name;
    QString source;
};

// One track: tag identifier to text (QString) or picture bytes (QByteArray).
using Track = QMap<QString, QVariant>;

// Pictures by the SHA-256 of their bytes (lower-case hex). A track whose
// picture is kept here holds the hash under "_cover" instead of the bytes.
class CoverStore {
public:
    // Moves the track's picture bytes (IMAG), if any, into the store.
    void intern(Track& track);
    // The picture with that hash; empty for none.
    QByteArray cover(const QString& hash) const { return covers_.value(hash); }
    // The bytes of every picture kept.
    qint64 keptBytes() const { return kept_; }

private:
    QHash<QString, QByteArray> covers_;
    qint64 kept_ = 0;
    // A quick key (size, hash of the bytes) to the digest of the first
    // picture that had it.
    QHash<std::pair<qsizetype, size_t>, QString> seen_;
};

class TrackSource {
public:
    virtual ~TrackSource() = default;
    virtual QString title() const = 0;
    virtual QString role() const { return QStringLiteral("music-library"); }
    virtual QString desktopId() const { return QString(); }
    // Whether the library is there and readable.
    virtual bool checkVersion() = 0;
    // The first entry is the one to preselect (an empty name: none).
    virtual QList<Playlist> playlists() = 0;
    virtual QStringList itemTags() const;
    // "true" and extra key/value pairs, or empty for none.
    virtual QStringList metaInfo() { return {QStringLiteral("true")}; }
    // Every track of a playlist, in order; none when there is no such list.
    virtual std::optional<QList<Track>> tracks(const QString& name, const QString& source) = 0;
    // The picture of one track: from the track itself when it carries bytes
    // (or from the store), else read from its file.
    virtual QByteArray coverArt(const Track& track);

    // The pictures of the tracks read so far.
    CoverStore covers;
};

// Runs one call; answers the exit status.
int runTrackHelper(TrackSource& source, int argc, char** argv);

// ---- shared by the sources
// "m:ss" of a whole number of seconds; empty for none (negative).
QString formatLength(qint64 seconds);
// Audio files by extension.
bool isAudioFile(const QString& path);
// The tags TagLib reads from a file (with the embedded picture under IMAG
// when asked); none when the file is not audio TagLib reads.
std::optional<Track> readTags(const QString& path, bool withPicture);
// The embedded picture of a file, else a cover picture beside it.
QByteArray pictureFor(const QString& path);
// A local path from a file: URL (percent-decoded); empty for anything else.
QString pathFromFileUrl(const QString& url);
// A file's bytes when it is a regular file of at most `limit` bytes.
std::optional<QByteArray> readBoundedFile(const QString& path, qint64 limit);
// An XDG base folder from its variable when that is absolute, else
// ~/<fallback>.
QString xdgFolder(const char* variable, const char* fallback);
// A user folder of user-dirs.dirs ("XDG_MUSIC_DIR", "XDG_PICTURES_DIR"),
// else ~/<fallback>.
QString userDirectory(const char* key, const char* fallback);
// Prints {"v":1,"result":...}; answers the exit status.
int writeReply(const QJsonValue& result);
// Reports a bad call on standard error; answers the exit status.
int failWith(const char* why);
// The handler and its arguments from the command line; none (after a usage
// line on standard error) when no handler is given.
std::optional<std::pair<QString, QStringList>> helperCall(int argc, char** argv);
// Serves a session on standard input and output: `answer` gives a call's
// result, or none with the reason in its last argument. Answers the exit
// status once the input ends.
int serveSession(const std::function<std::optional<QJsonValue>(const QString& handler, const QStringList& args,
                                                               QString& error)>& answer);
// The result of "describe" and "checkversion", the handlers every helper
// shares; none for any other handler.
std::optional<QJsonValue> commonAnswer(const QString& handler, const QString& title, const QString& role,
                                       const QString& desktopId, const std::function<bool()>& checkVersion);
// Answers "describe" and "checkversion", the handlers every helper shares;
// none for any other handler.
std::optional<int> answerCommonHandler(const QString& handler, const QString& title, const QString& role,
                                       const QString& desktopId, const std::function<bool()>& checkVersion);
// A 1-based position from an argument; none unless it is a positive number.
std::optional<qint64> positionOf(const QString& text);

// The largest picture a helper hands over.
constexpr qint64 kMaxPictureBytes = qint64(4) << 20;
// The most picture bytes the cover store keeps (each picture once), as many
// as the application keeps of one import. A picture past it is not kept:
// it is read from its track's file again when it is asked for.
constexpr qint64 kMaxStoredPictureBytes = qint64(256) << 20;
// The most tracks a helper lists for one playlist.
constexpr int kMaxTracks = 50000;
// The longest text field a helper hands over; longer ones are cut.
constexpr int kMaxFieldChars = 8192;

} // namespace trackhelper
