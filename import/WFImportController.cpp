#include "import/WFImportController.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/ScriptHost.h"
#include "model/QBID3TagSubstitution.h"
#include "model/WFTracks.h"

#include <QFileInfo>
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
constexpr char kTrueReply[] = "true";
constexpr char kVariousArtistsKey[] = "Various Artists";
constexpr char kVariousAlbumsKey[] = "Various Albums";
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
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray().isEmpty() : v.toString().isEmpty();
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
    if (path == scriptPath_)
        return;
    scriptPath_ = path;
    scriptTitle_.reset();
}

QString WFImportController::scriptTitle()
{
    if (!scriptTitle_) {
        QString title;
        if (std::optional<QJsonValue> reply = call(QString::fromLatin1(kDescribeHandler)))
            title = reply->toObject().value(QStringLiteral("title")).toString();
        if (title.isEmpty())
            title = QFileInfo(scriptPath_).completeBaseName();
        scriptTitle_ = title;
    }
    return *scriptTitle_;
}

std::optional<QJsonValue> WFImportController::call(const QString& handler, const QStringList& args)
{
    if (scriptPath_.isEmpty())
        return std::nullopt;
    return kit::ScriptHost::call(scriptPath_, handler, args);
}

// ---- handlers

QList<WFPlaylistPtr> WFImportController::playlists()
{
    QList<WFPlaylistPtr> list;
    const QJsonArray reply = kit::ScriptHost::listOf(call(QString::fromLatin1(kPlaylistsHandler)).value_or(QJsonValue()));
    for (const QJsonValue& entry : reply) {
        const QJsonArray pair = kit::ScriptHost::listOf(entry);
        list.append(WFPlaylist::playlistWithName(stringItem(pair, 0), stringItem(pair, 1)));
    }
    return list;
}

bool WFImportController::metaInfo(std::optional<QVariantMap>& dictionary)
{
    dictionary.reset();
    const QStringList items =
        stringArray(kit::ScriptHost::listOf(call(QString::fromLatin1(kMetaInfoHandler)).value_or(QJsonValue())));
    if (items.isEmpty())
        return false;
    if (items.size() > 1) {
        QVariantMap pairs;
        for (int i = 1; i < items.size(); i += 2)
            pairs.insert(items.at(i), i + 1 < items.size() ? items.at(i + 1) : QString());
        dictionary = pairs;
    }
    return items.first() == QLatin1String(kTrueReply);
}

QStringList WFImportController::trackTags()
{
    return stringArray(kit::ScriptHost::listOf(call(QString::fromLatin1(kItemTagsHandler)).value_or(QJsonValue())));
}

bool WFImportController::checkVersion()
{
    const std::optional<QJsonValue> reply = call(QString::fromLatin1(kCheckVersionHandler));
    return reply && reply->isBool() && reply->toBool();
}

int WFImportController::countTracks(const WFPlaylist& playlist)
{
    const std::optional<QJsonValue> reply =
        call(QString::fromLatin1(kCountItemsHandler), {playlist.name(), playlist.source()});
    if (!reply || !reply->isDouble())
        return 0;
    const double n = reply->toDouble();
    if (!(n > 0))
        return 0;
    return int(std::min<double>(n, kMaxTrackCount));
}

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
    if (!playlist) {
        auto tracks = WFTracks::tracksWithTrackCount(0);
        tracks->setID3Tags(trackTags());
        return tracks;
    }
    const int count = countTracks(*playlist);
    auto tracks = WFTracks::tracksWithTrackCount(count);
    QStringList tags = trackTags();
    tracks->setID3Tags(tags);
    QStringList present;
    present.reserve(tags.size());
    for (int first = 1; first <= count; first += kBatchSize) {
        const int last = std::min(count, first + kBatchSize - 1);
        const QList<QJsonArray> batch = tracksFor(*playlist, first, last);
        // A helper that stops answering ends the import where it stands.
        if (batch.isEmpty())
            break;
        for (const QJsonArray& reply : batch) {
            const QVariantList values = array(reply);
            auto track = std::make_shared<QVariantMap>();
            for (int j = 0; j < tags.size(); ++j) {
                QVariant v = j < values.size() ? values.at(j) : QVariant(QString());
                if (v.typeId() == QMetaType::QString) {
                    QString text = v.toString();
                    // «word» asks for the localized word; a lone « stays.
                    if (text.size() >= 2 && text.at(0) == kLocalizeStart)
                        text = QBLocalizedString(text.mid(1, text.size() - 2));
                    if (tags.at(j) == WFTracks::kLength) {
                        const int colon = text.indexOf(QLatin1Char(':'));
                        const int point = text.indexOf(QLatin1Char('.'));
                        if (colon >= 0 && point >= 0 && colon < point)
                            text.truncate(point);
                    }
                    v = text;
                }
                if (isEmptyValue(v))
                    v = QVariant();
                setInIgnoreNil(*track, present, v, tags.at(j));
            }
            tracks->addTrack(track);
        }
    }
    for (int i = int(tags.size()) - 1; i >= 0; --i) {
        if (!present.contains(tags.at(i)))
            tags.removeAt(i);
    }
    tracks->setID3Tags(tags);

    std::optional<QVariantMap> extra;
    if (!metaInfo(extra))
        return tracks;
    QVariantMap meta;
    meta.insert(WFTracks::kMetaPlaylist, playlist->name());
    meta.insert(WFTracks::kMetaSource, scriptTitle());
    const QList<WFTrack> list = tracks->trackListFromScript();
    if (!list.isEmpty()) {
        const QVariantMap& firstTrack = *list.first();
        std::optional<QVariant> a, b;
        if (firstTrack.contains(WFTracks::kArtist))
            a = firstTrack.value(WFTracks::kArtist);
        if (firstTrack.contains(WFTracks::kAlbum))
            b = firstTrack.value(WFTracks::kAlbum);
        bool variousArtists = false;
        bool variousAlbums = false;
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
        if (!a || !b) {
            a = QString();
            b = QString();
        }
        meta.insert(WFTracks::kMetaAlbumArtist, *a);
        meta.insert(WFTracks::kMetaAlbumTitle, *b);
    }
    if (extra) {
        for (auto it = extra->begin(); it != extra->end(); ++it)
            meta.insert(it.key(), it.value());
    }
    if (!meta.isEmpty())
        tracks->setMetaInfo(meta);
    return tracks;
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
    draftTracks_ = tracks;
    draftTracksFromImport_ = fromImport;
}

void WFImportController::addTrackAtIndex(int index)
{
    if (!draftTracks_ || index < 0 || index > draftTracks_->numberOfTracks())
        return;
    auto track = std::make_shared<QVariantMap>();
    for (const QString& tag : draftTracks_->ID3Tags())
        track->insert(tag, QString());
    draftTracks_->insertTrack(track, index);
}

void WFImportController::removeTracks(const QList<int>& indices)
{
    if (!draftTracks_)
        return;
    QList<int> sorted = indices;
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
    if (!value.isValid())
        return false;
    track.insert(tag, value);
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
    const std::optional<QStringList> tags = processTagLine(lines.first());
    if (!tags)
        return;
    int index = 0;
    if (row < 0 || !draftTracks_) {
        auto tracks = WFTracks::tracksWithTrackCount(0);
        tracks->setID3Tags(realTagsOnly(*tags));
        setDraftTracks(tracks, false);
    } else {
        index = std::min(row, draftTracks_->numberOfTracks());
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = processDropLine(lines.at(i));
        if (fields.size() != tags->size())
            continue;
        draftTracks_->insertTrack(std::make_shared<QVariantMap>(trackDictionaryForLine(fields, *tags)), index);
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
        tags.append(tag.value_or(QString()));
        any = any || tag.has_value();
    }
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
    if (trimmed.contains(QLatin1Char('\t')))
        return line.split(QLatin1Char('\t'));
    QStringList fields;
    const qsizetype n = trimmed.size();
    qsizetype i = 0;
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
    const qsizetype n = std::min(fields.size(), tags.size());
    for (qsizetype i = 0; i < n; ++i) {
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
    if (std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom, QStringConverter::Flag::Default); // drops the mark
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QString latin;
    latin.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        latin += (b >= 0x80 && b < 0xA0) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return latin;
}

QStringList WFImportController::linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\r'));
    if (lines.size() < 2)
        return text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1Char('\n')))
            line.remove(0, 1);
    }
    return lines;
}
