// quillmark-tracks-rhythmbox: the songs and playlists of Rhythmbox's own
// files, rhythmdb.xml and playlists.xml, read afresh on every call.
#include "TrackHelper.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QHash>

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
// element ends with their text. Documents that declare entities are refused.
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
        return ok && !refused_;
    }

protected:
    virtual void start(const QString& name, const QHash<QString, QString>& attributes) = 0;
    virtual void end(const QString& name, const QString& text) = 0;
    int depth() const { return depth_; }

private:
    static void XMLCALL startThunk(void* data, const XML_Char* name, const XML_Char** atts)
    {
        auto* r = static_cast<Reader*>(data);
        QHash<QString, QString> attributes;
        for (int i = 0; atts[i] && atts[i + 1]; i += 2)
            attributes.insert(QString::fromUtf8(atts[i]), QString::fromUtf8(atts[i + 1]));
        ++r->depth_;
        r->text_.clear();
        r->start(QString::fromUtf8(name), attributes);
    }
    static void XMLCALL endThunk(void* data, const XML_Char* name)
    {
        auto* r = static_cast<Reader*>(data);
        r->end(QString::fromUtf8(name), r->text_);
        r->text_.clear();
        --r->depth_;
    }
    static void XMLCALL textThunk(void* data, const XML_Char* text, int length)
    {
        static_cast<Reader*>(data)->text_ += QString::fromUtf8(text, length);
    }
    static void XMLCALL entityThunk(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                    const XML_Char*, const XML_Char*, const XML_Char*)
    {
        auto* r = static_cast<Reader*>(data);
        r->refused_ = true;
        XML_StopParser(r->parser_, XML_FALSE);
    }

    XML_Parser parser_ = nullptr;
    QString text_;
    int depth_ = 0;
    bool refused_ = false;
};

// rhythmdb.xml: the songs by location.
class Database : public Reader {
public:
    QHash<QString, Track> songs;
    bool rooted = false;

protected:
    void start(const QString& name, const QHash<QString, QString>& attributes) override
    {
        if (depth() == 1)
            rooted = name == QLatin1String("rhythmdb");
        else if (depth() == 2 && name == QLatin1String("entry")) {
            inSong_ = attributes.value(QStringLiteral("type")) == QLatin1String("song");
            fields_.clear();
        }
    }
    void end(const QString& name, const QString& text) override
    {
        if (depth() == 3 && inSong_) {
            fields_.insert(name, text.trimmed());
            return;
        }
        if (depth() != 2 || name != QLatin1String("entry") || !inSong_)
            return;
        inSong_ = false;
        const QString location = fields_.value(QStringLiteral("location"));
        if (location.isEmpty() || fields_.value(QStringLiteral("hidden")) == QLatin1String("1"))
            return;
        Track t;
        auto put = [&t](const char* tag, const QString& value) {
            if (!value.isEmpty() && value != QLatin1String("0"))
                t.insert(QString::fromLatin1(tag), value);
        };
        put("TIT2", fields_.value(QStringLiteral("title")));
        put("TPE1", fields_.value(QStringLiteral("artist")));
        put("TALB", fields_.value(QStringLiteral("album")));
        put("TCON", fields_.value(QStringLiteral("genre")));
        put("TCOM", fields_.value(QStringLiteral("composer")));
        put("COMM", fields_.value(QStringLiteral("comment")));
        put("TRCK", fields_.value(QStringLiteral("track-number")));
        put("TPOS", fields_.value(QStringLiteral("disc-number")));
        bool ok = false;
        const qint64 seconds = fields_.value(QStringLiteral("duration")).toLongLong(&ok);
        if (ok && seconds > 0)
            put("TLEN", formatLength(seconds));
        const qint64 day = fields_.value(QStringLiteral("date")).toLongLong(&ok);
        if (ok && day > 0)
            put("TYER", QString::number(QDate::fromJulianDay(day + kGDateOffset).year()));
        const QString path = pathFromFileUrl(location);
        if (!path.isEmpty())
            t.insert(QStringLiteral("_path"), path);
        songs.insert(location, t);
    }

private:
    bool inSong_ = false;
    QHash<QString, QString> fields_;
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
    void start(const QString& name, const QHash<QString, QString>& attributes) override
    {
        if (depth() == 2 && name == QLatin1String("playlist")) {
            lists.append({attributes.value(QStringLiteral("name")), attributes.value(QStringLiteral("type")), {}});
            inList_ = true;
        }
    }
    void end(const QString& name, const QString& text) override
    {
        if (depth() == 2)
            inList_ = false;
        if (!inList_ || depth() != 3)
            return;
        if (name == QLatin1String("location"))
            lists.last().locations.append(text.trimmed());
        else if (name == QLatin1String("name") && lists.last().name.isEmpty())
            lists.last().name = text.trimmed();
    }

private:
    bool inList_ = false;
};

class RhythmboxTracks : public TrackSource {
public:
    QString title() const override { return QStringLiteral("Rhythmbox"); }
    QString desktopId() const override { return QStringLiteral("org.gnome.Rhythmbox3"); }

    bool checkVersion() override { return database() != nullptr; }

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
            const std::unique_ptr<Database> db = database();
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
    std::unique_ptr<Database> database() const
    {
        const std::optional<QByteArray> bytes =
            readBoundedFile(dataHome() + QStringLiteral("/rhythmbox/rhythmdb.xml"), kMaxDatabaseBytes);
        if (!bytes)
            return nullptr;
        auto db = std::make_unique<Database>();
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
