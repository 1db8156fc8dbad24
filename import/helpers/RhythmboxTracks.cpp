// quillmark-tracks-rhythmbox: the songs and playlists of Rhythmbox's own
// files, rhythmdb.xml and playlists.xml, read afresh on every call.
#include "TrackHelper.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QHash>
#include <QSet>

#include <cstring>
#include <string>
#include <vector>

#include <expat.h>

using namespace trackhelper;

namespace {

constexpr qint64 kMaxDatabaseBytes = qint64(512) << 20;
constexpr qint64 kMaxPlaylistsBytes = qint64(64) << 20;
// GLib's day 1 (1 January of year 1) as a Julian day number.
constexpr qint64 kGDateOffset = 1721425;
const QString kLibrary = QStringLiteral("Library");

QString dataHome()
{
    const QString value = qEnvironmentVariable("XDG_DATA_HOME");
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + QStringLiteral("/.local/share");
}

// A small event parser over expat: element starts with their attributes,
// element ends with their text, names as expat gives them (UTF-8), so that
// the thousands of elements of a large library cost no conversions.
// Documents that declare entities are refused.
class Reader {
public:
    virtual ~Reader() = default;
    bool parse(const QByteArray& bytes)
    {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        parser_ = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Reader::startThunk, &Reader::endThunk);
        XML_SetCharacterDataHandler(parser, &Reader::textThunk);
        XML_SetEntityDeclHandler(parser, &Reader::entityThunk);
        const bool ok = XML_Parse(parser, bytes.constData(), int(bytes.size()), XML_TRUE) == XML_STATUS_OK;
        XML_ParserFree(parser);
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
        ++r->depth_;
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
// none is wanted).
class Database : public Reader {
public:
    explicit Database(const QSet<QString>* wanted) : wanted_(wanted) {}
    QHash<QString, Track> songs;
    bool rooted = false;

protected:
    void start(const char* name, const char** attributes) override
    {
        if (depth() == 1) {
            rooted = std::strcmp(name, "rhythmdb") == 0;
            if (!wanted_)
                stop();
        } else if (depth() == 2 && std::strcmp(name, "entry") == 0) {
            inSong_ = attribute(attributes, "type") == QLatin1String("song");
            fields_.clear();
        }
    }
    void end(const char* name, const std::string& text) override
    {
        if (depth() == 3 && inSong_) {
            fields_.emplace_back(name, text);
            return;
        }
        if (depth() != 2 || std::strcmp(name, "entry") != 0 || !inSong_)
            return;
        inSong_ = false;
        const std::string* location = field("location");
        if (!location || location->empty())
            return;
        const QString key = trimmed(*location);
        if (!wanted_->contains(key))
            return;
        if (const std::string* hidden = field("hidden"); hidden && trimmed(*hidden) == QLatin1String("1"))
            return;
        Track t;
        auto put = [&t, this](const char* tag, const char* element) {
            if (const std::string* value = field(element)) {
                const QString v = trimmed(*value);
                if (!v.isEmpty() && v != QLatin1String("0"))
                    t.insert(QString::fromLatin1(tag), v);
            }
        };
        put("TIT2", "title");
        put("TPE1", "artist");
        put("TALB", "album");
        put("TCON", "genre");
        put("TCOM", "composer");
        put("COMM", "comment");
        put("TRCK", "track-number");
        put("TPOS", "disc-number");
        bool ok = false;
        const qint64 seconds = field("duration") ? trimmed(*field("duration")).toLongLong(&ok) : 0;
        if (ok && seconds > 0)
            t.insert(QStringLiteral("TLEN"), formatLength(seconds));
        const qint64 day = field("date") ? trimmed(*field("date")).toLongLong(&ok) : 0;
        if (ok && day > 0)
            t.insert(QStringLiteral("TYER"), QString::number(QDate::fromJulianDay(day + kGDateOffset).year()));
        const QString path = pathFromFileUrl(key);
        if (!path.isEmpty())
            t.insert(QStringLiteral("_path"), path);
        songs.insert(key, t);
    }

private:
    const std::string* field(const char* name) const
    {
        for (const auto& [n, v] : fields_) {
            if (n == name)
                return &v;
        }
        return nullptr;
    }

    const QSet<QString>* wanted_;
    bool inSong_ = false;
    std::vector<std::pair<std::string, std::string>> fields_;
};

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
            lists.append({attribute(attributes, "name"), attribute(attributes, "type"), {}});
            inList_ = true;
        }
    }
    void end(const char* name, const std::string& text) override
    {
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

class RhythmboxTracks : public TrackSource {
public:
    QString title() const override { return QStringLiteral("Rhythmbox"); }
    QString desktopId() const override { return QStringLiteral("org.gnome.Rhythmbox3"); }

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
            if (l.name != name || (l.type != QLatin1String("static") && l.type != QLatin1String("queue")))
                continue;
            const QSet<QString> wanted(l.locations.begin(), l.locations.end());
            const std::unique_ptr<Database> db = database(&wanted);
            if (!db)
                return std::nullopt;
            QList<Track> list;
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
    std::unique_ptr<Database> database(const QSet<QString>* wanted) const
    {
        const std::optional<QByteArray> bytes =
            readBoundedFile(dataHome() + QStringLiteral("/rhythmbox/rhythmdb.xml"), kMaxDatabaseBytes);
        if (!bytes)
            return nullptr;
        auto db = std::make_unique<Database>(wanted);
        if (!db->parse(*bytes) || !db->rooted)
            return nullptr;
        return db;
    }
    std::unique_ptr<Playlists> readPlaylists() const
    {
        const std::optional<QByteArray> bytes =
            readBoundedFile(dataHome() + QStringLiteral("/rhythmbox/playlists.xml"), kMaxPlaylistsBytes);
        if (!bytes)
            return nullptr;
        auto p = std::make_unique<Playlists>();
        if (!p->parse(*bytes))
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
