// quillmark-tracks-strawberry and quillmark-tracks-clementine: the playlists
// of the two players' SQLite libraries, opened read-only. One source; the
// program's name picks the dialect.
#include "SqliteDatabase.h"
#include "TrackHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>


using namespace trackhelper;

namespace {

constexpr qint64 kNanosecondsPerSecond = 1000000000;

// What differs between the two players. The column names are joined into the SQL text in tracks(),
// where they cannot be bound as values, so they must stay fixed names from the code.
struct Dialect {
    QString title;
    QString desktopId;
    QString database;
    const char* urlColumn;
    const char* songKey; // the playlist item's column that names a library song
};

Dialect dialectFor(const QString& program)
{
    // Looks at the file name without its folders, so an install path that contains the word does
    // not matter. Every other name gets the Strawberry dialect.
    if (QFileInfo(program).fileName().contains(QLatin1String("clementine"))) {
        return {QStringLiteral("Clementine"), QStringLiteral("org.clementine_player.Clementine"),
                xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Clementine/clementine.db"), "filename",
                "library_id"};
    }
    return {QStringLiteral("Strawberry"), QStringLiteral("org.strawberrymusicplayer.strawberry"),
            xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/strawberry/strawberry/strawberry.db"), "url",
            "collection_id"};
}

// A playlist whose ui_order is -1 is listed only when it is a favourite. The lookup in tracks()
// repeats this condition, and the two must agree or a listed name could not be opened.
const QByteArray kVisible = "SELECT name FROM playlists WHERE ui_order != -1 OR is_favorite != 0 ORDER BY ui_order";

// Opens the database anew in each method. The connection is declared before its statements, so on
// return the statements are destroyed first.
class QtPlayerTracks : public TrackSource {
public:
    explicit QtPlayerTracks(const QString& program) : dialect_(dialectFor(program)) {}

    QString title() const override { return dialect_.title; }
    QString desktopId() const override { return dialect_.desktopId; }

    bool checkVersion() override
    {
        const SqliteDatabase db(dialect_.database);
        // Preparing is enough for the check: SQLite compiles the query against the database, which
        // fails when the table or a column is missing. No row is read.
        SqliteStatement s{db.prepare(kVisible)};
        return s.s != nullptr;
    }

    QList<Playlist> playlists() override
    {
        QList<Playlist> list{{QString(), QString()}};
        const SqliteDatabase db(dialect_.database);
        SqliteStatement s{db.prepare(kVisible)};
        while (s.s && sqlite3_step(s.s) == SQLITE_ROW) {
            const QString name = columnText(s.s, 0);
            if (!name.isEmpty())
                list.append({name, dialect_.title});
        }
        return list;
    }

    std::optional<QList<Track>> tracks(const QString& name, const QString& source) override
    {
        if (source != dialect_.title)
            return std::nullopt;
        const SqliteDatabase db(dialect_.database);
        // Names need not be unique: of several visible playlists with the same name, the one with
        // the lowest ui_order is taken.
        SqliteStatement find{db.prepare("SELECT ROWID FROM playlists WHERE name = ?1 AND (ui_order != -1 OR is_favorite != 0) "
                                  "ORDER BY ui_order LIMIT 1")};
        if (!find.s)
            return std::nullopt;
        const QByteArray utf8 = name.toUtf8();
        // Parameters count from 1, result columns from 0. SQLITE_TRANSIENT makes SQLite copy the
        // bytes, so the binding does not depend on how long utf8 lives.
        sqlite3_bind_text(find.s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(find.s) != SQLITE_ROW)
            return std::nullopt;
        const qint64 playlist = sqlite3_column_int64(find.s, 0);
        // Library songs come from the songs table; anything else (streams,
        // files outside the library) from the item's own columns.
        const QByteArray sql =
            QByteArray("SELECT COALESCE(s.title, p.title), COALESCE(s.artist, p.artist), COALESCE(s.album, p.album), "
                       "s.track, s.disc, s.year, s.genre, s.composer, s.comment, COALESCE(s.length, p.length), "
                       "COALESCE(s.") + dialect_.urlColumn + ", p." + dialect_.urlColumn +
            ") FROM playlist_items p LEFT JOIN songs s ON s.ROWID = p." + dialect_.songKey +
            " WHERE p.playlist = ?1 ORDER BY p.ROWID";
        SqliteStatement items{db.prepare(sql)};
        if (!items.s)
            return std::nullopt;
        sqlite3_bind_int64(items.s, 1, playlist);
        QList<Track> list;
        // The limit is tested before the step, so no row beyond it is fetched. An error while
        // stepping ends the loop just as the last row does, and the tracks read so far are
        // returned.
        while (list.size() < kMaxTracks && sqlite3_step(items.s) == SQLITE_ROW) {
            Track t;
            auto put = [&t](const char* tag, const QString& value) {
                if (!value.isEmpty())
                    t.insert(QString::fromLatin1(tag), value);
            };
            put("TIT2", columnText(items.s, 0));
            put("TPE1", columnText(items.s, 1));
            put("TALB", columnText(items.s, 2));
            // Zero and negative numbers mean no tag here, as do missing ones.
            if (auto n = columnNumber(items.s, 3); n && *n > 0)
                put("TRCK", QString::number(*n));
            if (auto n = columnNumber(items.s, 4); n && *n > 0)
                put("TPOS", QString::number(*n));
            if (auto n = columnNumber(items.s, 5); n && *n > 0)
                put("TYER", QString::number(*n));
            put("TCON", columnText(items.s, 6));
            put("TCOM", columnText(items.s, 7));
            put("COMM", columnText(items.s, 8));
            // Lengths are held in nanoseconds and the division drops the rest: 215400000000
            // becomes 215 seconds.
            if (auto n = columnNumber(items.s, 9))
                put("TLEN", formatLength(*n / kNanosecondsPerSecond));
            const QString path = pathFromFileUrl(columnText(items.s, 10));
            // An item without a local path is still listed, just without this key.
            if (!path.isEmpty())
                t.insert(QStringLiteral("_path"), path);
            list.append(t);
        }
        return list;
    }

private:
    Dialect dialect_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The name the program was started under reaches dialectFor() here, so one build can serve
    // both players.
    QtPlayerTracks source(QString::fromLocal8Bit(argv[0]));
    return runTrackHelper(source, argc, argv);
}
