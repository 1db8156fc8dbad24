/*
 * Turns the JSON replies of a helper program into a track list, and text files with tabs or commas
 * into draft tracks. importPlaylist() asks for the count, the tags, the rows in batches with the
 * pictures they name, and last the meta information, all through one HelperCalls and without
 * reading the controller's members. The plain handlers instead ask the program at scriptPath_, one
 * call each. A text file passes from readTextFile() through linesOf() and processTagLine() into
 * draftTracks_, the list that addTrackAtIndex() and removeTracks() edit as well.
 */
#include "import/WFImportController.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/ScriptHost.h"
#include "model/QBID3TagSubstitution.h"
#include "model/WFTracks.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr char kPlaylistsHandler[] = "playlists";
constexpr char kMetaInfoHandler[] = "metainfo";
constexpr char kItemTagsHandler[] = "itemtags";
constexpr char kCheckVersionHandler[] = "checkversion";
constexpr char kCountItemsHandler[] = "countitems";
constexpr char kTracksHandler[] = "tracks";
constexpr char kDescribeHandler[] = "describe";
constexpr char kCoverHandler[] = "cover";
constexpr char kCoverKey[] = "cover";
constexpr char kTrueReply[] = "true";
constexpr char kVariousArtistsKey[] = "Various Artists";
constexpr char kVariousAlbumsKey[] = "Various Albums";
// Opens a word to be localized. trackOf() cuts off this mark and the last character: «Unknown» has
// 9 characters, and mid(1, 7) leaves Unknown to look up.
const QChar kLocalizeStart(0x00AB);

// Windows-1252's characters for the bytes 0x80 to 0x9F (the rest are
// Latin-1); the five unused bytes keep their C1 code points.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The text of a value read from a helper: empty values count as none.
bool isEmptyValue(const QVariant& v)
{
    // Bytes are judged by their size, as toString() would decode a whole picture just to see
    // whether there is anything. An invalid value counts as empty.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray().isEmpty() : v.toString().isEmpty();
}

// The title of a "describe" reply, else the program's file name.
QString titleOf(const std::optional<QJsonValue>& describe, const QString& program)
{
    // No reply, a reply that is no object and an empty title all end at the file name:
    // "/x/My.Player.py" gives "My.Player".
    const QString title = describe ? describe->toObject().value(QStringLiteral("title")).toString() : QString();
    return title.isEmpty() ? QFileInfo(program).completeBaseName() : title;
}

// The flag and the extra pairs of a "metainfo" reply.
bool metaInfoOf(const QStringList& items, std::optional<QVariantMap>& dictionary)
{
    dictionary.reset();
    if (items.isEmpty())
        return false;
    // The pairs follow the flag: "true", "Genre", "Jazz", "Year" gives Genre with Jazz and Year
    // with an empty string, since the last name has no partner. They are read whatever the flag
    // says.
    if (items.size() > 1) {
        QVariantMap pairs;
        for (int i = 1; i < items.size(); i += 2)
            pairs.insert(items.at(i), i + 1 < items.size() ? items.at(i + 1) : QString());
        dictionary = pairs;
    }
    return items.first() == QLatin1String(kTrueReply);
}

QList<WFPlaylistPtr> playlistsOf(const QJsonArray& reply)
{
    QList<WFPlaylistPtr> list;
    for (const QJsonValue& entry : reply) {
        // A pair of name and source, the two strings that later calls hand back to the helper to
        // say which playlist is meant.
        const QJsonArray pair = kit::ScriptHost::listOf(entry);
        list.append(WFPlaylist::playlistWithName(kit::ScriptHost::stringItem(pair, 0),
                                                 kit::ScriptHost::stringItem(pair, 1)));
    }
    return list;
}

// The count of a "countitems" reply, within the bound; none when it is no
// number.
std::optional<int> countOf(const std::optional<QJsonValue>& reply)
{
    if (!reply || !reply->isDouble())
        return std::nullopt;
    const double n = reply->toDouble();
    // Zero and negative numbers become 0, as does anything that does not compare.
    if (!(n > 0))
        return 0;
    // Cut to the bound while still a double, because converting a number too large for an int is
    // undefined. A fraction is dropped, so 3.7 counts as 3.
    return int(std::min<double>(n, WFImportController::kMaxTrackCount));
}

// The calls of one import: one helper run answers them all when the helper
// keeps a session, else each call is a run of its own.
class HelperCalls {
public:
    // Tries for a session at once. When the helper offers none, session_ is emptied, and that is
    // what operator() goes by.
    HelperCalls(const QString& program, const std::atomic<bool>* cancel) : program_(program)
    {
        options_.cancel = cancel;
        session_.emplace(program, options_);
        if (!session_->isOpen())
            session_.reset();
    }

    // `failure` tells the caller why there was no reply; fetchRows() needs it to know a reply that
    // was too large from a helper that stopped.
    std::optional<QJsonValue> operator()(const char* handler, const QStringList& args = {},
                                         kit::ScriptFailure* failure = nullptr)
    {
        const QString name = QString::fromLatin1(handler);
        if (session_)
            return session_->call(name, args, failure);
        return kit::ScriptHost::call(program_, name, args, options_, failure);
    }

    // Without a flag from the caller an import cannot be cancelled.
    bool cancelled() const { return options_.cancel && options_.cancel->load(); }

private:
    QString program_;
    kit::ScriptCallOptions options_;
    std::optional<kit::ScriptSession> session_;
};

struct Rows {
    QList<QJsonArray> rows;
    int skipped = 0;       // rows too large for one reply, left out
    bool answered = true;  // false once the helper stopped answering
};

// The rows first...last. A reply over the cap is asked for again in halves,
// down to single rows; a single row still over it is left out.
Rows fetchRows(HelperCalls& calls, const WFPlaylist& playlist, int first, int last)
{
    Rows out;
    kit::ScriptFailure failure = kit::ScriptFailure::None;
    const std::optional<QJsonValue> reply = calls(
        kTracksHandler, {playlist.name(), playlist.source(), QString::number(first), QString::number(last)}, &failure);
    if (reply) {
        for (const QJsonValue& row : kit::ScriptHost::listOf(*reply))
            out.rows.append(kit::ScriptHost::listOf(row));
        return out;
    }
    // Asking for fewer rows helps against size alone. Any other failure ends the fetching, and
    // `answered` carries that up to importPlaylist().
    if (failure != kit::ScriptFailure::TooLarge) {
        out.answered = false;
        return out;
    }
    if (first == last) {
        out.skipped = 1;
        return out;
    }
    // Rows 1 to 100 become 1 to 50 and 51 to 100; rows 1 and 2 become one row each. The middle
    // lies below `last` whenever the range has two rows or more, so both halves are smaller than
    // the range and the recursion ends.
    const int middle = first + (last - first) / 2;
    out = fetchRows(calls, playlist, first, middle);
    // Rows already read in the first half go back with `answered` false, so they are kept although
    // the import stops.
    if (!out.answered)
        return out;
    Rows rest = fetchRows(calls, playlist, middle + 1, last);
    // Appended after the first half, which keeps the tracks in the order of the playlist.
    out.rows += rest.rows;
    out.skipped += rest.skipped;
    // The first half was answered, or this point would not be reached, so the second half decides.
    out.answered = rest.answered;
    return out;
}

// The pictures of one import, each asked for once by the hash a row names
// and kept only when its bytes have that hash.
class Pictures {
public:
    Pictures(HelperCalls& calls, const WFPlaylist& playlist) : calls_(calls), playlist_(playlist) {}

    // The bytes for a row's {"cover": hash}; none for any other value.
    std::optional<QByteArray> bytesFor(const QJsonValue& value)
    {
        // None means "not a picture reference", and trackOf() goes on to read the value as text or
        // data. Empty bytes mean a reference whose picture is left out.
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        if (object.size() != 1 || !object.value(QLatin1String(kCoverKey)).isString())
            return std::nullopt;
        // Lower case, as toHex() writes it below; it also makes one entry of a hash spelled in two
        // ways.
        const QString hash = object.value(QLatin1String(kCoverKey)).toString().toLower();
        auto it = known_.constFind(hash);
        // A failed fetch is kept too, as empty bytes. A cover shared by twelve rows is thus asked
        // for once and counted once, whether it arrives or not.
        if (it == known_.constEnd())
            it = known_.insert(hash, fetch(hash));
        return *it;
    }

private:
    QByteArray fetch(const QString& hash)
    {
        if (calls_.cancelled())
            return {};
        const std::optional<QJsonValue> reply =
            calls_(kCoverHandler, {playlist_.name(), playlist_.source(), hash});
        const QByteArray bytes = reply ? kit::ScriptHost::dataOf(*reply) : QByteArray();
        if (bytes.isEmpty()) {
            // After a cancel an empty reply says nothing about the picture, so it is not counted.
            if (!calls_.cancelled())
                ++unreadable_;
            return {};
        }
        // Another picture sent by mistake would otherwise be kept under this hash and shown for
        // each row that names it.
        if (QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) != hash) {
            kit::log(QStringLiteral("Track import: a picture does not match its hash; left out"));
            ++unreadable_;
            return {};
        }
        // A cover that is no picture would only end up in the design as
        // data nobody can show.
        if (!isPicture(bytes)) {
            ++notPictures_;
            kit::log(QStringLiteral("Track import: a cover is not a picture; left out"));
            return {};
        }
        // The bound is for all pictures of the import together, and a picture is taken whole or
        // not at all. With 10 MiB of room a picture of 12 MiB is left out, while one of 8 MiB
        // after it still fits.
        if (kept_ + bytes.size() > WFImportController::kMaxPictureBytes) {
            if (overCap_ == 0)
                kit::log(QStringLiteral("Track import: pictures over %1 MiB left out")
                             .arg(WFImportController::kMaxPictureBytes >> 20));
            // Counts each picture left out, though the log mentions the first one alone.
            ++overCap_;
            return {};
        }
        kept_ += bytes.size();
        return bytes;
    }

public:
    int overCap() const { return overCap_; }
    int notPictures() const { return notPictures_; }
    int unreadable() const { return unreadable_; }

private:
    // Whether the bytes start as a picture format the program reads; only
    // the header is looked at.
    static bool isPicture(const QByteArray& bytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return !QImageReader::imageFormat(&buffer).isEmpty();
    }

    // Both references must outlive this object; importPlaylist() has the calls and the playlist
    // before it makes the pictures.
    HelperCalls& calls_;
    const WFPlaylist& playlist_;
    QHash<QString, QByteArray> known_;
    // The bytes of the pictures kept so far, measured against kMaxPictureBytes.
    qint64 kept_ = 0;
    int overCap_ = 0;
    int notPictures_ = 0;
    int unreadable_ = 0;
};

// One track from a row, values in the order of the tags: «word» asks for
// the localized word, lengths lose their fractions of a second, empty
// values count as none.
WFTrack trackOf(const QJsonArray& reply, const QStringList& tags, QStringList& present, Pictures& pictures)
{
    auto track = std::make_shared<QVariantMap>();
    for (int j = 0; j < tags.size(); ++j) {
        QVariant v;
        // A row shorter than the tags reads as if it ended in empty strings, which count as no
        // value. Items beyond the last tag are not looked at.
        const QJsonValue item = j < reply.size() ? reply.at(j) : QJsonValue(QString());
        if (std::optional<QByteArray> picture = pictures.bytesFor(item)) {
            v = *picture;
        } else if (std::optional<QString> text = kit::ScriptHost::textOf(item)) {
            // A lone « stays.
            if (text->size() >= 2 && text->at(0) == kLocalizeStart)
                text = QBLocalizedString(text->mid(1, text->size() - 2));
            // In "3:45.67" the colon is at 1 and the point at 4, so the text is cut to "3:45".
            // Without a colon, as in "45.67", or with the point before it, the text stays whole.
            if (tags.at(j) == WFTracks::kLength) {
                const int colon = text->indexOf(QLatin1Char(':'));
                const int point = text->indexOf(QLatin1Char('.'));
                if (colon >= 0 && point >= 0 && colon < point)
                    text->truncate(point);
            }
            v = *text;
        } else {
            v = kit::ScriptHost::dataOf(item);
        }
        // Made invalid so that setInIgnoreNil() neither stores the value nor notes its tag as
        // present. An empty cover from Pictures ends here too.
        if (isEmptyValue(v))
            v = QVariant();
        WFImportController::setInIgnoreNil(*track, present, v, tags.at(j));
    }
    return track;
}

// The meta information of an imported list: the playlist, the source, the
// album artist and title (or "various"), then the helper's own pairs.
QVariantMap metaInfoFor(const WFTracks& tracks, const QString& playlist, const QString& source,
                        const std::optional<QVariantMap>& extra)
{
    QVariantMap meta;
    meta.insert(WFTracks::kMetaPlaylist, playlist);
    meta.insert(WFTracks::kMetaSource, source);
    const QList<WFTrack> list = tracks.trackListFromScript();
    if (!list.isEmpty()) {
        const QVariantMap& firstTrack = *list.first();
        // Stay empty when the first track lacks the tag, which is something else than holding an
        // empty value.
        std::optional<QVariant> a, b;
        if (firstTrack.contains(WFTracks::kArtist))
            a = firstTrack.value(WFTracks::kArtist);
        if (firstTrack.contains(WFTracks::kAlbum))
            b = firstTrack.value(WFTracks::kAlbum);
        bool variousArtists = false;
        bool variousAlbums = false;
        // The others are compared with the first track. One without an artist yields an invalid
        // value, which differs from the first's, so the list counts as various.
        for (int i = 1; i < list.size(); ++i) {
            if (a && list.at(i)->value(WFTracks::kArtist) != *a)
                variousArtists = true;
            if (b && list.at(i)->value(WFTracks::kAlbum) != *b)
                variousAlbums = true;
        }
        if (variousArtists)
            a = QBLocalizedString(QString::fromLatin1(kVariousArtistsKey));
        if (variousAlbums)
            b = QBLocalizedString(QString::fromLatin1(kVariousAlbumsKey));
        // Both or neither: a first track with an artist and no album leaves both texts empty, even
        // if the artists were found to be various.
        if (!a || !b) {
            a = QString();
            b = QString();
        }
        meta.insert(WFTracks::kMetaAlbumArtist, *a);
        meta.insert(WFTracks::kMetaAlbumTitle, *b);
    }
    // Inserted last, so a pair from the helper replaces a value set above under the same key.
    if (extra) {
        for (auto it = extra->begin(); it != extra->end(); ++it)
            meta.insert(it.key(), it.value());
    }
    return meta;
}

} // namespace

WFImportController* WFImportController::importController()
{
    static WFImportController controller;
    return &controller;
}

WFImportController::WFImportController() = default;

void WFImportController::setScriptPath(const QString& path)
{
    // Setting the same path again keeps the title, which saves running the helper for it.
    if (path == scriptPath_)
        return;
    scriptPath_ = path;
    // The title belongs to the former program; the next scriptTitle() asks the new one.
    scriptTitle_.reset();
}

QString WFImportController::scriptTitle()
{
    // Runs the helper and waits on the first use after a change of program. The file name is kept
    // as well when it stands in for a missing title, so a silent helper is not asked again.
    if (!scriptTitle_)
        scriptTitle_ = titleOf(call(QString::fromLatin1(kDescribeHandler)), scriptPath_);
    return *scriptTitle_;
}

std::optional<QJsonValue> WFImportController::call(const QString& handler, const QStringList& args)
{
    // With no program chosen there is no reply, which the callers treat just like a helper that
    // did not answer.
    if (scriptPath_.isEmpty())
        return std::nullopt;
    return kit::ScriptHost::call(scriptPath_, handler, args);
}

// ---- handlers

QList<WFPlaylistPtr> WFImportController::playlists()
{
    return playlistsOf(kit::ScriptHost::listOf(call(QString::fromLatin1(kPlaylistsHandler)).value_or(QJsonValue())));
}

bool WFImportController::metaInfo(std::optional<QVariantMap>& dictionary)
{
    return metaInfoOf(
        stringArray(kit::ScriptHost::listOf(call(QString::fromLatin1(kMetaInfoHandler)).value_or(QJsonValue()))),
        dictionary);
}

QStringList WFImportController::trackTags()
{
    return stringArray(kit::ScriptHost::listOf(call(QString::fromLatin1(kItemTagsHandler)).value_or(QJsonValue())));
}

bool WFImportController::checkVersion()
{
    const std::optional<QJsonValue> reply = call(QString::fromLatin1(kCheckVersionHandler));
    // The reply has to be a JSON true; the text "true" is no bool and counts as no.
    return reply && reply->isBool() && reply->toBool();
}

int WFImportController::countTracks(const WFPlaylist& playlist)
{
    // No usable reply counts as no tracks here, while importPlaylist() tells the two apart and
    // fails.
    return countOf(call(QString::fromLatin1(kCountItemsHandler), {playlist.name(), playlist.source()})).value_or(0);
}

// Rows count from 1 and `last` is included. Unlike fetchRows(), this asks once and does not split
// a range whose reply is too large.
QList<QJsonArray> WFImportController::tracksFor(const WFPlaylist& playlist, int first, int last)
{
    QList<QJsonArray> rows;
    const std::optional<QJsonValue> reply =
        call(QString::fromLatin1(kTracksHandler),
             {playlist.name(), playlist.source(), QString::number(first), QString::number(last)});
    for (const QJsonValue& row : kit::ScriptHost::listOf(reply.value_or(QJsonValue())))
        rows.append(kit::ScriptHost::listOf(row));
    return rows;
}

std::shared_ptr<WFTracks> WFImportController::tracksFor(const WFPlaylist* playlist)
{
    // Without a playlist the result is an empty list that still carries the helper's tags.
    if (!playlist) {
        auto tracks = WFTracks::tracksWithTrackCount(0);
        tracks->setID3Tags(trackTags());
        return tracks;
    }
    const WFTrackImport import = importPlaylist(scriptPath_, *playlist);
    // A failed import gives an empty list instead of null, so callers of this form cannot tell it
    // from an empty playlist; importPlaylist() has the status.
    return import.tracks ? import.tracks : WFTracks::tracksWithTrackCount(0);
}

WFTrackImport WFImportController::importPlaylist(const QString& scriptPath, const WFPlaylist& playlist,
                                                 const std::atomic<bool>* cancel)
{
    WFTrackImport result;
    if (scriptPath.isEmpty())
        return result;
    HelperCalls calls(scriptPath, cancel);
    // The end for failed and cancelled imports. A cancelled helper looks like a failing one, so
    // the flag is asked first and outranks the status given. The tracks are dropped so that no
    // half-filled list leaves, while the counts found so far stay.
    const auto ended = [&](WFTrackImport::Status status) {
        result.status = calls.cancelled() ? WFTrackImport::Cancelled : status;
        result.tracks.reset();
        return result;
    };
    const std::optional<int> count = countOf(calls(kCountItemsHandler, {playlist.name(), playlist.source()}));
    // A reply that is no number fails the import; a count of 0 goes on, skips the loop and ends as
    // Complete.
    if (!count)
        return ended(WFTrackImport::Failed);
    result.expected = *count;
    const std::optional<QJsonValue> tagReply = calls(kItemTagsHandler);
    if (!tagReply)
        return ended(WFTrackImport::Failed);
    QStringList tags = stringArray(kit::ScriptHost::listOf(*tagReply));

    auto tracks = WFTracks::tracksWithTrackCount(*count);
    tracks->setID3Tags(tags);
    // Gathers, over all rows, the tags that got a value in at least one track.
    QStringList present;
    present.reserve(tags.size());
    Pictures pictures(calls, playlist);
    int skipped = 0;
    // Both ends of a batch are included. Were kBatchSize 50, a playlist of 120 tracks would be
    // read as 1 to 50, 51 to 100 and 101 to 120, the last one cut off by the count.
    for (int first = 1; first <= *count; first += kBatchSize) {
        if (calls.cancelled())
            return ended(WFTrackImport::Cancelled);
        const Rows batch = fetchRows(calls, playlist, first, std::min(*count, first + kBatchSize - 1));
        for (const QJsonArray& reply : batch.rows)
            tracks->addTrack(trackOf(reply, tags, present, pictures));
        // Added up before the test below: a batch whose rows were all too large has no rows either
        // and must not pass for the end of the playlist.
        skipped += batch.skipped;
        // A helper that stops answering, or has no more rows, ends the
        // import where it stands.
        if (!batch.answered || (batch.rows.isEmpty() && batch.skipped == 0))
            break;
    }
    // A cancel during the last batch leaves the loop by its break or its end, not by the test at
    // its top.
    if (calls.cancelled())
        return ended(WFTrackImport::Cancelled);
    result.imported = tracks->numberOfTracks();
    result.coversOverCap = pictures.overCap();
    result.coversNotPictures = pictures.notPictures();
    result.coversUnreadable = pictures.unreadable();
    // Nothing read from a playlist that has tracks is a failure, also when each row was too large.
    if (*count > 0 && result.imported == 0)
        return ended(WFTrackImport::Failed);
    // Partial still hands the tracks over: 118 of 120 read, with 2 too large, is a usable list.
    result.status = result.imported < *count || skipped > 0 ? WFTrackImport::Partial : WFTrackImport::Complete;
    if (result.status == WFTrackImport::Partial)
        kit::log(QStringLiteral("Track import: %1 of %2 tracks of \"%3\" read, %4 too large")
                     .arg(result.imported)
                     .arg(*count)
                     .arg(playlist.name())
                     .arg(skipped));

    // Drops the tags no track has a value for. This has to wait until the last row is read, since
    // trackOf() pairs values and tags by their position. It runs backwards so that a removal does
    // not shift the positions still to be visited.
    for (int i = int(tags.size()) - 1; i >= 0; --i) {
        if (!present.contains(tags.at(i)))
            tags.removeAt(i);
    }
    tracks->setID3Tags(tags);
    // The list counts as imported from here on; a helper without meta information does not undo
    // it.
    result.tracks = tracks;

    std::optional<QVariantMap> extra;
    // Unless the flag is "true" the tracks go back without meta information, not even the
    // playlist's name.
    if (!metaInfoOf(stringArray(kit::ScriptHost::listOf(calls(kMetaInfoHandler).value_or(QJsonValue()))), extra))
        return result;
    const QVariantMap meta =
        metaInfoFor(*tracks, playlist.name(), titleOf(calls(kDescribeHandler), scriptPath), extra);
    if (!meta.isEmpty())
        tracks->setMetaInfo(meta);
    // The last two calls may have been cut short by a cancel, leaving the meta information
    // incomplete.
    if (calls.cancelled())
        return ended(WFTrackImport::Cancelled);
    return result;
}

std::optional<QList<WFPlaylistPtr>> WFImportController::listPlaylists(const QString& scriptPath,
                                                                      const std::atomic<bool>* cancel)
{
    if (scriptPath.isEmpty())
        return std::nullopt;
    kit::ScriptCallOptions options;
    options.cancel = cancel;
    // The library is asked for first. None as the result means it is not there or the helper did
    // not say so; an empty list means it is there and no playlists were read.
    const std::optional<QJsonValue> yes =
        kit::ScriptHost::call(scriptPath, QString::fromLatin1(kCheckVersionHandler), {}, options);
    if (!yes || !yes->isBool() || !yes->toBool())
        return std::nullopt;
    return playlistsOf(kit::ScriptHost::listOf(
        kit::ScriptHost::call(scriptPath, QString::fromLatin1(kPlaylistsHandler), {}, options).value_or(QJsonValue())));
}

// ---- list readers

QString WFImportController::stringItem(const QJsonArray& list, int index)
{
    return kit::ScriptHost::stringItem(list, index);
}

QStringList WFImportController::stringArray(const QJsonArray& list) { return kit::ScriptHost::stringArray(list); }

QVariantList WFImportController::array(const QJsonArray& list)
{
    QVariantList values;
    values.reserve(list.size());
    for (const QJsonValue& item : list) {
        // Text stays text, and what is not text is kept as bytes.
        if (std::optional<QString> text = kit::ScriptHost::textOf(item))
            values.append(*text);
        else
            values.append(kit::ScriptHost::dataOf(item));
    }
    return values;
}

// ---- draft tracks

void WFImportController::setDraftTracks(const std::shared_ptr<WFTracks>& tracks, bool fromImport)
{
    // The list is shared, not copied: later edits of the draft change the caller's list too.
    draftTracks_ = tracks;
    draftTracksFromImport_ = fromImport;
}

void WFImportController::addTrackAtIndex(int index)
{
    // An index equal to the number of tracks is allowed and appends.
    if (!draftTracks_ || index < 0 || index > draftTracks_->numberOfTracks())
        return;
    auto track = std::make_shared<QVariantMap>();
    // Each tag of the list starts with an empty string, so the new track has an entry for it.
    for (const QString& tag : draftTracks_->ID3Tags())
        track->insert(tag, QString());
    draftTracks_->insertTrack(track, index);
}

void WFImportController::removeTracks(const QList<int>& indices)
{
    if (!draftTracks_)
        return;
    QList<int> sorted = indices;
    // Sorted, freed of doubles and then removed from the highest down, as each removal shifts the
    // tracks after it. For 3, 1, 3 track 3 goes first and then track 1; the other way round, index
    // 3 would by then mean the track that was at 4.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int i = int(sorted.size()) - 1; i >= 0; --i) {
        const int index = sorted.at(i);
        if (index >= 0 && index < draftTracks_->numberOfTracks())
            draftTracks_->removeTrackAtIndex(index);
    }
}

bool WFImportController::setInIgnoreNil(QVariantMap& track, QStringList& present, const QVariant& value,
                                        const QString& tag)
{
    // Invalid means no value: track and list stay as they are. An empty string is valid and would
    // be stored, which is why trackOf() turns those invalid first.
    if (!value.isValid())
        return false;
    track.insert(tag, value);
    // Keeps each tag once, in the order the tags first got a value.
    if (!present.contains(tag))
        present.append(tag);
    return true;
}

// ---- text files

void WFImportController::processImportFiles(const QStringList& paths, int row)
{
    for (const QString& path : paths)
        processImportFile(path, row);
}

void WFImportController::processImportFile(const QString& path, int row)
{
    const std::optional<QString> text = readTextFile(path);
    if (!text)
        return;
    const QStringList lines = linesOf(*text);
    if (lines.size() < 2)
        return;
    // Tested before the draft is touched, so a file without a known heading leaves it as it was.
    const std::optional<QStringList> tags = processTagLine(lines.first());
    if (!tags)
        return;
    int index = 0;
    // Without a row to insert at, or a draft to insert into, the file makes a new draft with its
    // own tags. Otherwise its tracks join the present draft, whose tags stay as they are.
    if (row < 0 || !draftTracks_) {
        auto tracks = WFTracks::tracksWithTrackCount(0);
        // The list gets the real tags, while `tags` keeps its gaps, which line up with the fields
        // of each line.
        tracks->setID3Tags(realTagsOnly(*tags));
        setDraftTracks(tracks, false);
    } else {
        // A row past the end means appending.
        index = std::min(row, draftTracks_->numberOfTracks());
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = processDropLine(lines.at(i));
        // A line with another number of fields cannot be matched to the headings and is left out.
        // A blank last line has no fields and ends here.
        if (fields.size() != tags->size())
            continue;
        draftTracks_->insertTrack(std::make_shared<QVariantMap>(trackDictionaryForLine(fields, *tags)), index);
        // Moves on for inserted tracks only, which keeps them together and in the order of the
        // file.
        ++index;
    }
}

std::optional<QStringList> WFImportController::processTagLine(const QString& line)
{
    const QStringList fields = processDropLine(line);
    QStringList tags;
    bool any = false;
    for (const QString& field : fields) {
        const std::optional<QString> tag = QBID3TagSubstitution::tagFromString(field.trimmed());
        // An unknown heading keeps its place as an empty string. If Foo is unknown, "Title, Foo,
        // Artist" gives a tag, an empty string and a tag, so the artist is still taken from the
        // third field.
        tags.append(tag.value_or(QString()));
        any = any || tag.has_value();
    }
    // With no known heading the first line is not a line of tags.
    if (!any)
        return std::nullopt;
    return tags;
}

QStringList WFImportController::realTagsOnly(const QStringList& tags)
{
    QStringList real;
    for (const QString& tag : tags) {
        if (!tag.isEmpty())
            real.append(tag);
    }
    return real;
}

QStringList WFImportController::processDropLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    // A tab within the trimmed text decides for tabs, but the untrimmed line is split, so an empty
    // first or last column survives: tab, A, tab, B gives three fields. Quotes and commas are
    // ordinary text in such a line.
    if (trimmed.contains(QLatin1Char('\t')))
        return line.split(QLatin1Char('\t'));
    QStringList fields;
    const qsizetype n = trimmed.size();
    qsizetype i = 0;
    // Each round reads one field and the separator after it. The line "Say \"Hi\"", 3:45 gives the
    // fields Say "Hi" and 3:45, and A,,B gives an empty field between A and B.
    while (i < n) {
        while (i < n && isSpaceOrTab(trimmed.at(i)))
            ++i;
        if (i >= n)
            break;
        QString field;
        if (trimmed.at(i) == QLatin1Char('"')) {
            ++i;
            // To the next quote without a backslash before it; an unclosed
            // quote ends with the line.
            while (i < n) {
                const QChar c = trimmed.at(i);
                // A backslash before anything but a quote is kept as a character of its own.
                if (c == QLatin1Char('\\') && i + 1 < n && trimmed.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                if (c == QLatin1Char('"'))
                    break;
                field += c;
                ++i;
            }
            if (i < n)
                ++i; // the closing quote
        } else {
            // Unquoted text runs to the next comma or the end of the line; a quote in the middle
            // of it has no meaning.
            const qsizetype comma = trimmed.indexOf(QLatin1Char(','), i);
            const qsizetype end = comma < 0 ? n : comma;
            field = trimmed.mid(i, end - i);
            i = end;
        }
        while (i < n && isSpaceOrTab(trimmed.at(i)))
            ++i;
        if (i < n)
            ++i; // the separator
        fields.append(field);
    }
    return fields;
}

QVariantMap WFImportController::trackDictionaryForLine(const QStringList& fields, const QStringList& tags)
{
    QVariantMap track;
    // The shorter of the two bounds the loop, so a field or tag without a partner is ignored.
    const qsizetype n = std::min(fields.size(), tags.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Columns whose heading was not known are dropped here.
        if (!tags.at(i).isEmpty())
            track.insert(tags.at(i), fields.at(i));
    }
    return track;
}

std::optional<QString> WFImportController::readTextFile(const QString& path)
{
    // One open file, checked and read (a FIFO or a device is refused before
    // anything blocks); a file at the bound, or one that grows past it while
    // it is read, is refused.
    const std::optional<QByteArray> bytes = kit::FileManager::defaultManager().contentsAtPath(path, kMaxTextFileBytes - 1);
    if (!bytes)
        return std::nullopt;
    return decodeText(*bytes);
}

QString WFImportController::decodeText(const QByteArray& bytes)
{
    // The order of the three attempts matters. A byte order mark settles the encoding; without
    // one, strict UTF-8 is tried, as it rejects most text in other encodings. Windows-1252 gives a
    // character for each byte and cannot fail, so it has to come last.
    if (std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom, QStringConverter::Flag::Default); // drops the mark
        return decoder.decode(bytes);
    }
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for more
    // input.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QString latin;
    latin.reserve(bytes.size());
    for (const char c : bytes) {
        // A plain char may be signed, and bytes from 0x80 up would then be negative and miss the
        // table. Byte 0x80 takes entry 0, the euro sign; 0xE9 lies past the table and is é as in
        // Latin-1.
        const auto b = static_cast<unsigned char>(c);
        latin += (b >= 0x80 && b < 0xA0) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return latin;
}

QStringList WFImportController::linesOf(const QString& text)
{
    // Splitting at the carriage return serves two kinds of line end: "A\r\nB" gives A and "\nB",
    // and the loop below takes off the line feed. A text without any carriage return is split at
    // line feeds instead.
    QStringList lines = text.split(QLatin1Char('\r'));
    if (lines.size() < 2)
        return text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1Char('\n')))
            line.remove(0, 1);
    }
    return lines;
}
