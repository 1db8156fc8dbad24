// quillmark-images-shotwell: the events and tags of Shotwell's photo.db,
// opened read-only. Hidden, trashed and offline photos are left out, and so
// are videos.
#include "ImageHelper.h"
#include "SqliteDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

using namespace trackhelper;

namespace {

// Photo flags: hidden, trash, offline.
constexpr qint64 kLeftOutFlags = 0x1 | 0x4 | 0x8;
// The list marks its headings with these words as the source and an empty name; having neither
// prefix below, they give nothing in pictures().
const QString kEvents = QStringLiteral("Events");
const QString kTags = QStringLiteral("Tags");
// albums() puts the row id after these prefixes and pictures() takes it off again through idIn(),
// so a change here changes the sources callers hand back.
const QString kEventSource = QStringLiteral("event:");
const QString kTagSource = QStringLiteral("tag:");
const QString kPhotoPrefix = QStringLiteral("thumb");

QString databasePath() { return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/shotwell/data/photo.db"); }

// Shotwell's own 128-pixel thumbnail of a photo, when it is there.
QString cachedThumbnail(qint64 id)
{
    // The id is written as sixteen padded hex digits: photo 26 is looked up as
    // thumb000000000000001a.
    const QString base = xdgFolder("XDG_CACHE_HOME", ".cache") +
                         QStringLiteral("/shotwell/thumbs/thumbs128/thumb%1").arg(id, 16, 16, QLatin1Char('0'));
    for (const char* ext : {".jpg", ".png"}) {
        const QFileInfo info(base + QLatin1String(ext));
        // isFile() follows links, so the second test is what turns a symbolic link down.
        if (info.isFile() && !info.isSymLink())
            return info.filePath();
    }
    return QString();
}

// The id after a prefix ("event:12"); none for anything else.
std::optional<qint64> idIn(const QString& source, const QString& prefix)
{
    if (!source.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    // "event:12" gives 12. "event:" has no digits to parse, and "event:-3" parses but fails the
    // range test, so both give none.
    const qint64 id = source.mid(prefix.size()).toLongLong(&ok);
    return ok && id >= 0 ? std::optional<qint64>(id) : std::nullopt;
}

// pictureFrom() reads these columns by position, so their order must stay in step with it; the
// closing space lets the callers add a WHERE.
const QByteArray kPhotoColumns = "SELECT id, filename, title, comment FROM PhotoTable ";
// The mask adds up to 13: flags of 5 leave 5 and drop the photo, while flags of 2 leave 0 and keep
// it.
const QByteArray kVisible = "(flags & " + QByteArray::number(kLeftOutFlags) + ") = 0";

std::optional<Picture> pictureFrom(sqlite3_stmt* s)
{
    const qint64 id = sqlite3_column_int64(s, 0);
    const QString path = columnText(s, 1);
    // A row with an empty or relative path yields no picture, and the callers pass over it.
    if (!QFileInfo(path).isAbsolute())
        return std::nullopt;
    // columnText() trims, so a title of blanks alone also falls back to the file name.
    QString title = columnText(s, 2);
    if (title.isEmpty())
        title = QFileInfo(path).fileName();
    return Picture{path, cachedThumbnail(id), title, columnText(s, 3)};
}

// The database is opened anew for each call and closed on return, so nothing is held between
// calls; the source strings made by albums() are what links a list entry to its pictures.
class ShotwellImages : public ImageSource {
public:
    QString title() const override { return QStringLiteral("Shotwell"); }
    QString role() const override { return QStringLiteral("photo-library"); }
    QString desktopId() const override { return QStringLiteral("shotwell"); }

    bool checkVersion() override
    {
        const SqliteDatabase db(databasePath());
        // Preparing already checks the table and column names against the schema, so no row has to
        // be read and an empty PhotoTable passes. A database that did not open gives a null
        // statement and so false.
        SqliteStatement s{db.prepare("SELECT id, filename, flags, event_id FROM PhotoTable LIMIT 1")};
        return s.s != nullptr;
    }

    QList<Playlist> albums() override
    {
        // Declared before the statements so that it is destroyed after them: SQLite does not close
        // a connection that still has unfinalized statements.
        const SqliteDatabase db(databasePath());
        QList<Playlist> events;
        // Newest first, by the earliest photo of each event; an unnamed
        // event is shown by that date, as Shotwell does.
        SqliteStatement e{db.prepare("SELECT e.id, e.name, MIN(p.exposure_time), e.time_created FROM EventTable e "
                                     "LEFT JOIN PhotoTable p ON p.event_id = e.id "
                                     "GROUP BY e.id ORDER BY COALESCE(MIN(p.exposure_time), e.time_created) DESC, "
                                     "e.id DESC")};
        while (e.s && sqlite3_step(e.s) == SQLITE_ROW) {
            QString name = columnText(e.s, 1);
            if (name.isEmpty()) {
                // The left join keeps events without photos, whose earliest time is NULL. They
                // take the event's own creation time, and 0, the start of 1970, when that is
                // missing or negative too.
                const qint64 when = columnNumber(e.s, 2).value_or(columnNumber(e.s, 3).value_or(0));
                name = QLocale().toString(QDateTime::fromSecsSinceEpoch(when).date(), QLocale::LongFormat);
            }
            events.append({name, kEventSource + QString::number(sqlite3_column_int64(e.s, 0))});
        }
        QList<Playlist> tags;
        SqliteStatement t{db.prepare("SELECT id, name FROM TagTable ORDER BY name COLLATE NOCASE, id")};
        while (t.s && sqlite3_step(t.s) == SQLITE_ROW) {
            const QString name = columnText(t.s, 1);
            if (!name.isEmpty())
                tags.append({name, kTagSource + QString::number(sqlite3_column_int64(t.s, 0))});
        }
        // The list opens with a default entry: the newest event, or an empty one when there are no
        // events. Events A and B with tag T give A, Events, A, B, -, Tags, T.
        QList<Playlist> list{events.isEmpty() ? Playlist{} : events.first()};
        if (!events.isEmpty()) {
            list.append({QString(), kEvents});
            list += events;
        }
        if (!tags.isEmpty()) {
            if (!events.isEmpty())
                list.append({QString(), QStringLiteral("-")});
            list.append({QString(), kTags});
            list += tags;
        }
        return list;
    }

    // Only the source decides what is read; the name is ignored. None means the database or the
    // source could not be used, while an empty list means that it holds no pictures to show.
    std::optional<QList<Picture>> pictures(const QString&, const QString& source) override
    {
        const SqliteDatabase db(databasePath());
        if (!db.isOpen())
            return std::nullopt;
        if (const std::optional<qint64> event = idIn(source, kEventSource))
            return eventPictures(db, *event);
        if (const std::optional<qint64> tag = idIn(source, kTagSource))
            return tagPictures(db, *tag);
        return std::nullopt;
    }

private:
    std::optional<QList<Picture>> eventPictures(const SqliteDatabase& db, qint64 event)
    {
        // The id settles the order of photos taken in the same second, so repeated calls list them
        // alike.
        SqliteStatement s{db.prepare(kPhotoColumns + "WHERE event_id = ?1 AND " + kVisible +
                                     " ORDER BY exposure_time, id")};
        if (!s.s)
            return std::nullopt;
        sqlite3_bind_int64(s.s, 1, event);
        QList<Picture> list;
        // The cap counts pictures kept, not rows read, so rows without a usable path do not use it
        // up.
        while (list.size() < kMaxPictures && sqlite3_step(s.s) == SQLITE_ROW) {
            if (std::optional<Picture> p = pictureFrom(s.s))
                list.append(*p);
        }
        return list;
    }

    std::optional<QList<Picture>> tagPictures(const SqliteDatabase& db, qint64 tag)
    {
        SqliteStatement t{db.prepare("SELECT photo_id_list FROM TagTable WHERE id = ?1")};
        if (!t.s)
            return std::nullopt;
        sqlite3_bind_int64(t.s, 1, tag);
        // An unknown tag gives none, but a tag whose photo list is empty gives an empty list.
        if (sqlite3_step(t.s) != SQLITE_ROW)
            return std::nullopt;
        const QStringList ids = columnText(t.s, 0).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // One statement serves all ids of the tag, and looking them up one by one keeps the order
        // in which the tag lists them.
        SqliteStatement s{db.prepare(kPhotoColumns + "WHERE id = ?1 AND " + kVisible)};
        if (!s.s)
            return std::nullopt;
        QList<Picture> list;
        for (const QString& item : ids) {
            if (list.size() >= kMaxPictures)
                break;
            // Photos are "thumb" and sixteen hex digits; videos are skipped.
            const QString id = item.trimmed();
            if (!id.startsWith(kPhotoPrefix) || id.size() != kPhotoPrefix.size() + 16)
                continue;
            bool ok = false;
            // Sixteen hex digits can exceed a signed 64-bit number: anything above
            // 7fffffffffffffff fails here and is skipped.
            const qint64 photo = id.mid(kPhotoPrefix.size()).toLongLong(&ok, 16);
            if (!ok)
                continue;
            // A statement that has been stepped refuses new bindings until it is reset.
            sqlite3_reset(s.s);
            sqlite3_bind_int64(s.s, 1, photo);
            // No row comes back for a photo that is gone or left out by its flags; the tag's other
            // photos are still listed.
            if (sqlite3_step(s.s) == SQLITE_ROW) {
                if (std::optional<Picture> p = pictureFrom(s.s))
                    list.append(*p);
            }
        }
        return list;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ShotwellImages source;
    return runImageHelper(source, argc, argv);
}
