// quillmark-tracks-rhythmbox: the songs and playlists of Rhythmbox's own
// files, rhythmdb.xml and playlists.xml, read afresh on every call.
#include "TrackHelper.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QHash>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include <expat.h>

using namespace trackhelper;

namespace {

constexpr qint64 kMaxDatabaseBytes = qint64(512) << 20;
constexpr qint64 kMaxPlaylistsBytes = qint64(64) << 20;
// GLib's day 1 (1 January of year 1) as a Julian day number.
constexpr qint64 kGDateOffset = 1721425;
// The source given to the playlists that can be chosen; tracks() refuses any other.
const QString kLibrary = QStringLiteral("Library");

QString dataHome()
{
    // An unset, empty or relative value is ignored in favour of the default folder.
    const QString value = qEnvironmentVariable("XDG_DATA_HOME");
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + QStringLiteral("/.local/share");
}

// The size of the chunks a file is read in, straight into expat's buffer.
constexpr int kReadChunk = 64 << 10;

// A small event parser over expat: element starts with their attributes,
// element ends with their text, names as expat gives them (UTF-8), so that
// the thousands of elements of a large library cost no conversions.
// Documents that declare entities are refused.
class Reader {
public:
    virtual ~Reader() = default;
    // Reads a regular file of at most `limit` bytes, in chunks, as it parses.
    bool parseFile(const QString& path, qint64 limit)
    {
        // O_NONBLOCK keeps the open from waiting when the path is a named pipe. The type and size
        // are then checked on the open descriptor, so they belong to the very file that is read.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
            ::close(fd);
            return false;
        }
        XML_Parser parser = XML_ParserCreate("UTF-8");
        // Set before parsing starts, because stop() and entityThunk() reach the parser through
        // this member. It is not valid after the parser is freed, so stop() may be called only
        // from the callbacks.
        parser_ = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Reader::startThunk, &Reader::endThunk);
        XML_SetCharacterDataHandler(parser, &Reader::textThunk);
        XML_SetEntityDeclHandler(parser, &Reader::entityThunk);
        bool ok = true;
        qint64 total = 0;
        for (;;) {
            void* buffer = XML_GetBuffer(parser, kReadChunk);
            if (!buffer) {
                ok = false;
                break;
            }
            const ssize_t n = ::read(fd, buffer, kReadChunk);
            // A read broken off by a signal is tried again with a fresh request for the buffer;
            // nothing has been handed to the parser yet.
            if (n < 0 && errno == EINTR)
                continue;
            total += std::max<ssize_t>(n, 0);
            // The size was checked above, but the file can grow while it is read, so the bytes are
            // counted as well.
            if (n < 0 || total > limit) {
                ok = false;
                break;
            }
            // The empty read at the end of the file is passed on too, as the final piece. That is
            // how expat notices a document that breaks off before its root element is closed, so
            // the loop may end only after this call.
            if (XML_ParseBuffer(parser, int(n), n == 0) != XML_STATUS_OK) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
        }
        XML_ParserFree(parser);
        ::close(fd);
        // Stopping makes expat report an error, so ok is false after stop() and stopped_ turns
        // that into success. A refusal outweighs both. The flags are not reset, so each Reader
        // serves for one file.
        return (ok || stopped_) && !refused_;
    }

protected:
    virtual void start(const char* name, const char** attributes) = 0;
    virtual void end(const char* name, const std::string& text) = 0;
    int depth() const { return depth_; }
    // Ends the parse early, as a success.
    void stop()
    {
        stopped_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }
    static QString attribute(const char** attributes, const char* name)
    {
        // Expat passes names and values in turn and ends the array with a null pointer.
        for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) {
            if (std::strcmp(attributes[i], name) == 0)
                return QString::fromUtf8(attributes[i + 1]);
        }
        return QString();
    }

private:
    static void XMLCALL startThunk(void* data, const XML_Char* name, const XML_Char** atts)
    {
        auto* r = static_cast<Reader*>(data);
        // Raised before start() and lowered after end(), so both see the same depth for an
        // element: 1 for the root, 2 for its children.
        ++r->depth_;
        // Text is dropped at every start and end tag, so end() gets the full text only for
        // elements without children, which is what the subclasses read.
        r->text_.clear();
        r->start(name, atts);
    }
    static void XMLCALL endThunk(void* data, const XML_Char* name)
    {
        auto* r = static_cast<Reader*>(data);
        r->end(name, r->text_);
        r->text_.clear();
        --r->depth_;
    }
    static void XMLCALL textThunk(void* data, const XML_Char* text, int length)
    {
        // One text may come in several pieces, so they are added up until the element ends.
        static_cast<Reader*>(data)->text_.append(text, size_t(length));
    }
    static void XMLCALL entityThunk(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                    const XML_Char*, const XML_Char*, const XML_Char*)
    {
        auto* r = static_cast<Reader*>(data);
        r->refused_ = true;
        XML_StopParser(r->parser_, XML_FALSE);
    }

    XML_Parser parser_ = nullptr;
    std::string text_;
    int depth_ = 0;
    bool refused_ = false;
    bool stopped_ = false;
};

QString trimmed(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).trimmed(); }

// rhythmdb.xml: the songs at the wanted locations (a root check only when
// none is wanted). Only the fields a track needs are kept, in slots that
// are reused from entry to entry, and a location is looked up as the bytes
// of the file, so the ten thousand songs of a large library cost almost no
// allocations.
class Database : public Reader {
public:
    // The set is not copied and must outlive the parse. A null pointer asks for the root check
    // alone.
    explicit Database(const std::unordered_set<std::string>* wanted) : wanted_(wanted) {}
    // Keyed by the location as the file writes it, so tracks() can look up a playlist's location
    // without decoding either.
    QHash<QString, Track> songs;
    bool rooted = false;

protected:
    void start(const char* name, const char** attributes) override
    {
        if (depth() == 1) {
            // Stays false for a document with another root, which database() then turns down. With
            // no songs wanted the parse ends at this first tag, however large the file is.
            rooted = std::strcmp(name, "rhythmdb") == 0;
            if (!wanted_)
                stop();
        } else if (depth() == 2 && std::strcmp(name, "entry") == 0) {
            inSong_ = attribute(attributes, "type") == QLatin1String("song");
            // The old texts stay in values_, so a value may be read only when its flag here has
            // been set again for the current entry.
            present_.fill(false);
        }
    }
    void end(const char* name, const std::string& text) override
    {
        if (depth() == 3 && inSong_) {
            // The position of a name in kFields is its slot, so a match gives the Field value
            // directly. Elements not in the table are passed over, and a repeated one replaces the
            // earlier text.
            for (size_t i = 0; i < kFields.size(); ++i) {
                if (std::strcmp(name, kFields[i]) == 0) {
                    values_[i].assign(text);
                    present_[i] = true;
                    break;
                }
            }
            return;
        }
        // Reached at the end of an element outside a song's fields; the track is built only when a
        // song entry closes, once all its fields are in.
        if (depth() != 2 || std::strcmp(name, "entry") != 0 || !inSong_)
            return;
        inSong_ = false;
        if (!present_[Location])
            return;
        const std::string location = trimmedBytes(values_[Location]);
        // The pointer is not null here, since without wanted songs the parse has stopped at the
        // root. Testing this before anything is converted keeps unwanted songs cheap.
        if (location.empty() || !wanted_->count(location))
            return;
        if (present_[Hidden] && trimmedBytes(values_[Hidden]) == "1")
            return;
        Track t;
        // Leaves a tag out when its field is missing, blank or "0", so a track number of 0 gives
        // no TRCK.
        auto put = [&t, this](const char* tag, Field field) {
            if (present_[field]) {
                const QString v = trimmed(values_[field]);
                if (!v.isEmpty() && v != QLatin1String("0"))
                    t.insert(QString::fromLatin1(tag), v);
            }
        };
        put("TIT2", Title);
        put("TPE1", Artist);
        put("TALB", Album);
        put("TCON", Genre);
        put("TCOM", Composer);
        put("COMM", Comment);
        put("TRCK", TrackNumber);
        put("TPOS", DiscNumber);
        bool ok = false;
        const qint64 seconds = present_[Duration] ? trimmed(values_[Duration]).toLongLong(&ok) : 0;
        if (ok && seconds > 0)
            t.insert(QStringLiteral("TLEN"), formatLength(seconds));
        // When the entry has no date, ok still holds the result for the duration, and the test for
        // a day above 0 is what skips the tag. Otherwise day 730120 becomes Julian day 2451545, 1
        // January 2000, and gives the year 2000.
        const qint64 day = present_[Date] ? trimmed(values_[Date]).toLongLong(&ok) : 0;
        if (ok && day > 0)
            t.insert(QStringLiteral("TYER"), QString::number(QDate::fromJulianDay(day + kGDateOffset).year()));
        const QString key = QString::fromStdString(location);
        const QString path = pathFromFileUrl(key);
        if (!path.isEmpty())
            t.insert(QStringLiteral("_path"), path);
        songs.insert(key, t);
    }

private:
    // Indexes kFields, values_ and present_, so its order must match the names in kFields one for
    // one.
    enum Field { Title, Artist, Album, Genre, Composer, Comment, TrackNumber, DiscNumber, Duration, Date, Location, Hidden };
    static constexpr std::array<const char*, 12> kFields = {"title",        "artist",      "album",    "genre",
                                                           "composer",     "comment",     "track-number",
                                                           "disc-number",  "duration",    "date",     "location",
                                                           "hidden"};

    static std::string trimmedBytes(const std::string& s)
    {
        const size_t first = s.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return std::string();
        return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
    }

    const std::unordered_set<std::string>* wanted_;
    bool inSong_ = false;
    // Assigning to these strings reuses the memory they already hold from earlier entries.
    std::array<std::string, kFields.size()> values_;
    std::array<bool, kFields.size()> present_{};
};

// A playlist as the file has it. The type decides whether it can be opened: "static" and "queue"
// ones are taken from their locations, others are just shown by name.
struct Playlist2 {
    QString name;
    QString type;
    QStringList locations;
};

// playlists.xml: every playlist with its locations in order.
class Playlists : public Reader {
public:
    QList<Playlist2> lists;

protected:
    void start(const char* name, const char** attributes) override
    {
        if (depth() == 2 && std::strcmp(name, "playlist") == 0) {
            // The name may come as an attribute; when that is missing or empty, end() takes it
            // from a child element instead.
            lists.append({attribute(attributes, "name"), attribute(attributes, "type"), {}});
            inList_ = true;
        }
    }
    void end(const char* name, const std::string& text) override
    {
        // Cleared when any child of the root ends. While it is set, start() has just added a list,
        // so last() below has an element to return.
        if (depth() == 2)
            inList_ = false;
        if (!inList_ || depth() != 3)
            return;
        if (std::strcmp(name, "location") == 0)
            lists.last().locations.append(trimmed(text));
        else if (std::strcmp(name, "name") == 0 && lists.last().name.isEmpty())
            lists.last().name = trimmed(text);
    }

private:
    bool inList_ = false;
};

// Joins the two files: playlists.xml gives the order of the locations, rhythmdb.xml the tags for
// each. Neither is kept between calls.
class RhythmboxTracks : public TrackSource {
public:
    QString title() const override { return QStringLiteral("Rhythmbox"); }
    QString desktopId() const override { return QStringLiteral("org.gnome.Rhythmbox3"); }

    // Passing no wanted songs makes this a look at the root element instead of a read of the whole
    // library.
    bool checkVersion() override { return database(nullptr) != nullptr; }

    QList<Playlist> playlists() override
    {
        QList<Playlist> list{{QString(), QString()}};
        const std::unique_ptr<Playlists> p = readPlaylists();
        if (!p)
            return list;
        QStringList automatic;
        for (const Playlist2& l : p->lists) {
            if (l.name.isEmpty())
                continue;
            if (l.type == QLatin1String("static") || l.type == QLatin1String("queue"))
                list.append({l.name, kLibrary});
            else
                automatic.append(l.name);
        }
        // Lists made by a query cannot be read here: shown, not chosen.
        if (!automatic.isEmpty()) {
            list.append({QString(), QStringLiteral("-")});
            // The name goes in the place of the source and the name itself is left empty, which
            // sets these entries apart from the lists that can be opened.
            for (const QString& name : automatic)
                list.append({QString(), name});
        }
        return list;
    }

    std::optional<QList<Track>> tracks(const QString& name, const QString& source) override
    {
        if (source != kLibrary)
            return std::nullopt;
        const std::unique_ptr<Playlists> p = readPlaylists();
        if (!p)
            return std::nullopt;
        for (const Playlist2& l : p->lists) {
            // The first list with this name and a readable type wins. Automatic lists of the same
            // name are passed over, as playlists() does not offer them by name.
            if (l.name != name || (l.type != QLatin1String("static") && l.type != QLatin1String("queue")))
                continue;
            std::unordered_set<std::string> wanted;
            for (const QString& location : l.locations)
                wanted.insert(location.toStdString());
            // The database is parsed only after the playlist is known, so that songs outside it
            // can be skipped. It keeps a pointer to wanted, which is declared first and so
            // outlives it.
            const std::unique_ptr<Database> db = database(&wanted);
            if (!db)
                return std::nullopt;
            QList<Track> list;
            // Follows the playlist, not the database, so its order is kept and a song listed twice
            // appears twice. Locations with no song in the database, or a hidden one, are left
            // out.
            for (const QString& location : l.locations) {
                const auto it = db->songs.constFind(location);
                if (it != db->songs.constEnd() && list.size() < kMaxTracks)
                    list.append(*it);
            }
            return list;
        }
        return std::nullopt;
    }

private:
    // Gives null when the file cannot be read or parsed, or when its root is not the expected one,
    // so callers need to test just the pointer.
    std::unique_ptr<Database> database(const std::unordered_set<std::string>* wanted) const
    {
        auto db = std::make_unique<Database>(wanted);
        if (!db->parseFile(dataHome() + QStringLiteral("/rhythmbox/rhythmdb.xml"), kMaxDatabaseBytes) || !db->rooted)
            return nullptr;
        return db;
    }
    // Parses the playlists without a check of the root element; null means the file could not be
    // read or is not well formed.
    std::unique_ptr<Playlists> readPlaylists() const
    {
        auto p = std::make_unique<Playlists>();
        if (!p->parseFile(dataHome() + QStringLiteral("/rhythmbox/playlists.xml"), kMaxPlaylistsBytes))
            return nullptr;
        return p;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RhythmboxTracks source;
    return runTrackHelper(source, argc, argv);
}
