/*
 * Keeps each track as a shared map and lays the album-level values over it only on reading, so the
 * stored maps stay unmerged. Writing goes through those merged copies, and extractTracks turns the
 * XML and its side files back into maps, in which numbers have become strings. A tag list that
 * already names the meta keys must be set before the meta information, because setID3Tags appends
 * those keys. The sample list and its picture are process-wide and filled on request under one
 * mutex; the script observers have their own registry and mutex and are called after that lock is
 * released.
 */
#include "model/WFTracks.h"

#include "common/QBLocalizedString.h"
#include "common/QBXMLData.h"
#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"
#include "kit/foundation/Bundle.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <mutex>

const QString WFTracks::kTrackNumber = QStringLiteral("TRCK");
const QString WFTracks::kLength = QStringLiteral("TLEN");
const QString WFTracks::kDiscNumber = QStringLiteral("TPOS");
const QString WFTracks::kYear = QStringLiteral("TYER");
const QString WFTracks::kReleaseDate = QStringLiteral("TDOR");
const QString WFTracks::kArtist = QStringLiteral("TPE1");
const QString WFTracks::kAlbum = QStringLiteral("TALB");
const QString WFTracks::kImage = QStringLiteral("IMAG");
const QString WFTracks::kDimension = QStringLiteral("XDIM");
const QString WFTracks::kMetaPlaylist = QStringLiteral("XMTI");
const QString WFTracks::kMetaSource = QStringLiteral("XSRC");
const QString WFTracks::kMetaAlbumArtist = QStringLiteral("XMPE");
const QString WFTracks::kMetaAlbumTitle = QStringLiteral("XMAL");
const QString WFTracks::kCachedImage = QStringLiteral("_cachedimage");

namespace {

// Localized keys.
const QString kID3TagsKey = QStringLiteral("ID3TAGS");
const QString kColumnKeyFormat = QStringLiteral("Column%1");
const QString kUntitledKey = QStringLiteral("Untitled");

// Resources.
const QString kSampleTracksName = QStringLiteral("templateTracks");
const QString kSampleTracksType = QStringLiteral("xml");
const QString kSampleImageName = QStringLiteral("vrelpreview");
const QString kSampleImageType = QStringLiteral("gif");
// A resource of exactly 16777216 bytes is still read; one byte more and readResource answers null,
// as for a missing file.
constexpr qint64 kMaxResourceBytes = 16 * 1024 * 1024;

// Placeholder values.
const QString kUntitledLength = QStringLiteral("0:00");
const QString kUntitledDisc = QStringLiteral("1");
const QString kUntitledYear = QStringLiteral("0000");
const QString kUntitledDimension = QStringLiteral("?");
const QString kFormatTrackNumber = QStringLiteral("1");

// The XML form.
const QString kTracksElement = QStringLiteral("Tracks");
const QString kTrackElement = QStringLiteral("Track");
const QString kTrackItemElement = QStringLiteral("TrackItem");
const QString kTrackMetaElement = QStringLiteral("TrackMeta");
const QString kTrackMetaItemElement = QStringLiteral("TrackMetaItem");
const QString kTypesAttribute = QStringLiteral("types");
const QString kTypeAttribute = QStringLiteral("type");
const QString kDataAttribute = QStringLiteral("data");
const QString kTracksOpen = QStringLiteral("<Tracks types=\"%1\">\n");
const QString kTrackOpen = QStringLiteral("<Track>\n");
const QString kTrackItem = QStringLiteral("<TrackItem type=\"%1\">%2</TrackItem>\n");
const QString kTrackDataItem = QStringLiteral("<TrackItem type=\"%1\" data=\"TRUE\">%2</TrackItem>\n");
const QString kTrackClose = QStringLiteral("</Track>\n");
const QString kTrackMetaOpen = QStringLiteral("<TrackMeta>\n");
const QString kTrackMetaItem = QStringLiteral("<TrackMetaItem type=\"%1\">%2</TrackMetaItem>\n");
const QString kTrackMetaClose = QStringLiteral("</TrackMeta>\n");
const QString kTracksClose = QStringLiteral("</Tracks>\n");
const QString kSideFileFormat = QStringLiteral("trackdata%1");
// Splits both the localized tag list and the "types" attribute, so an identifier must not contain
// a comma: "A,B" would be read back as the two tags "A" and "B".
const QChar kTypesSeparator = QLatin1Char(',');

// Keeps the order of the localized string and drops empty entries, so "TRCK,,TALB" gives two tags.
QStringList localizedTagList()
{
    return QBLocalizedString(kID3TagsKey).split(kTypesSeparator, Qt::SkipEmptyParts);
}

// The current date and time as the platform's default description shows it:
// "2006-03-14 09:26:53 +0100".
QString currentDateDescription()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Whole minutes east of UTC: 3600 seconds give 60 and end up as "+0100", while -12600 give
    // -210 and end up as "-0330".
    const int offset = now.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // The sign is already taken, so the hours and minutes are computed from the absolute value;
    // otherwise the division and the remainder would each bring their own minus.
    const int minutes = qAbs(offset);
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + sign
        + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void appendUtf8(QByteArray& data, const QString& text)
{
    data += text.toUtf8();
}

// A null result means the resource could not be had, while an empty but non-null one means an
// empty file. instructionalImageLocked and templateInstructionalTracks rely on this difference, so
// test the result with isNull(), not isEmpty().
QByteArray readResource(const QString& name, const QString& type)
{
    const QString path = kit::Bundle::mainBundle()->pathForResource(name, type);
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxResourceBytes)
        return QByteArray();
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray("", 0); // an empty file is still found
    return bytes;
}

// The mutex guards the other three fields. The list and the picture are filled independently, so
// one may be present while the other is still missing.
struct InstructionalCache {
    std::mutex mutex;
    std::shared_ptr<WFTracks> tracks;
    QByteArray image;
    bool imageLoaded = false;
};

// The local static is constructed on first use, which C++ makes thread-safe, and so exists before
// its mutex is needed.
InstructionalCache& instructionalCache()
{
    static InstructionalCache cache;
    return cache;
}

// The caller must hold cache.mutex. The function does not lock by itself because
// templateInstructionalTracks calls it with the lock already held, and a std::mutex cannot be
// locked twice by one thread.
QByteArray instructionalImageLocked(InstructionalCache& cache)
{
    if (!cache.imageLoaded) {
        cache.image = readResource(kSampleImageName, kSampleImageType);
        // Only a picture that was found counts as loaded, so a failed read is repeated on the next
        // request, while an empty file is not read again.
        cache.imageLoaded = !cache.image.isNull();
    }
    return cache.image;
}

// The map is ordered by token and tokens count upwards from 1, so its values come out in the order
// of registration and 0 is not handed out as a token.
struct ScriptObservers {
    std::mutex mutex;
    int nextToken = 1;
    QMap<int, WFTracks::ScriptUpdateObserver> observers;
};

ScriptObservers& scriptObservers()
{
    static ScriptObservers observers;
    return observers;
}

} // namespace

std::shared_ptr<WFTracks> WFTracks::tracksWithTrackCount(int capacity)
{
    return std::make_shared<WFTracks>(capacity);
}

WFTracks::WFTracks(int capacity)
{
    // This reserves memory only: numberOfTracks() stays 0 until tracks are added. A negative
    // capacity counts as 0.
    trackList_.reserve(qMax(capacity, 0));
}

// Meta keys are appended without a check for duplicates: with "XMAL" in the meta information,
// passing "TALB,XMAL" as a list stores TALB, XMAL, XMAL, and writeData would write that item twice
// per track. extractTracks and copy avoid this by calling it while the meta information is empty.
void WFTracks::setID3Tags(const QStringList& tags)
{
    ID3Tags_ = tags;
    for (auto it = metaInfo_.constBegin(); it != metaInfo_.constEnd(); ++it)
        ID3Tags_.append(it.key());
}

QVariantMap WFTracks::trackAtIndex(int index) const
{
    if (index < 0 || index >= numberOfTracks() || !trackList_.at(index))
        return QVariantMap();
    // The map is copied by value, so the inserts below change this copy and leave the stored track
    // alone. A track with TALB "A" under meta TALB "B" reads as "B" here and still holds "A".
    QVariantMap merged = *trackList_.at(index);
    for (auto it = metaInfo_.constBegin(); it != metaInfo_.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

// The value goes into the shared map, so every list holding the same track sees it. If the meta
// information has the same key, the merged readers keep answering the meta value.
void WFTracks::trackAtIndex(int index, const QVariant& value, const QString& key)
{
    if (index < 0 || index >= numberOfTracks() || !trackList_.at(index))
        return;
    trackList_.at(index)->insert(key, value);
}

QList<QVariantMap> WFTracks::trackList() const
{
    QList<QVariantMap> merged;
    merged.reserve(trackList_.size());
    for (int i = 0; i < numberOfTracks(); ++i)
        merged.append(trackAtIndex(i));
    return merged;
}

void WFTracks::addTrack(const WFTrack& track)
{
    if (track)
        trackList_.append(track);
}

void WFTracks::insertTrack(const WFTrack& track, int index)
{
    // An index equal to the number of tracks is allowed and appends; the valid range is thus one
    // wider than for removal.
    if (track && index >= 0 && index <= numberOfTracks())
        trackList_.insert(index, track);
}

void WFTracks::removeTrackAtIndex(int index)
{
    if (index >= 0 && index < numberOfTracks())
        trackList_.removeAt(index);
}

void WFTracks::setTrackList(const QList<WFTrack>& tracks)
{
    trackList_.clear();
    // Going through addTrack drops null entries, so the result can be shorter than the list given.
    for (const WFTrack& track : tracks)
        addTrack(track);
}

QVariantMap WFTracks::newUntitledTrackNumber(int number)
{
    QVariantMap track;
    const QString untitled = QBLocalizedString(kUntitledKey);
    // Playlist, album title, album artist and picture get no entry at all instead of a
    // placeholder, so they stay absent unless the list's meta information supplies them.
    for (const QString& tag : localizedTagList()) {
        if (tag == kLength)
            track.insert(tag, kUntitledLength);
        else if (tag == kDiscNumber)
            track.insert(tag, kUntitledDisc);
        else if (tag == kTrackNumber)
            track.insert(tag, QString::number(number));
        else if (tag == kYear)
            track.insert(tag, kUntitledYear);
        else if (tag == kReleaseDate)
            track.insert(tag, currentDateDescription());
        else if (tag == kDimension)
            track.insert(tag, kUntitledDimension);
        else if (tag == kMetaPlaylist || tag == kMetaAlbumTitle || tag == kMetaAlbumArtist || tag == kImage)
            continue;
        else
            track.insert(tag, untitled);
    }
    return track;
}

std::optional<QString> WFTracks::textOfValue(const QVariant& value)
{
    // The decision rests on the stored type, not on whether Qt could convert the value. A
    // QDateTime or an invalid variant therefore has no text, which is why dates are put into
    // tracks as strings.
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toString();
    default:
        return std::nullopt;
    }
}

// Without tracks the tags and the meta information are not written either. Otherwise the merged
// tracks are written, so a meta value whose key is listed appears in each track as well as in the
// TrackMeta element.
void WFTracks::writeData(QByteArray& data, WFSideFiles& sideFiles) const
{
    if (trackList_.isEmpty())
        return;
    // The identifiers are escaped like every other value: one read from a
    // file or a script could hold anything.
    appendUtf8(data, kTracksOpen.arg(escapeAttributeString(ID3Tags_.join(kTypesSeparator))));
    // Counts through all tracks of this call, so two tracks with one picture each yield
    // "trackdata1" and "trackdata2". An entry of the same name already in sideFiles is replaced.
    int counter = 0;
    for (const QVariantMap& track : trackList()) {
        // A track without any writable value still gets its element, which keeps the number and
        // order of tracks when read back.
        appendUtf8(data, kTrackOpen);
        // Only listed tags are written, in column order; private entries such as the cached
        // picture stay out as long as their key is not listed.
        for (const QString& tag : ID3Tags_) {
            auto it = track.constFind(tag);
            if (it == track.constEnd())
                continue;
            const QString type = escapeAttributeString(tag);
            if (it->typeId() == QMetaType::QByteArray) {
                const QString name = kSideFileFormat.arg(++counter);
                sideFiles.insert(name, it->toByteArray());
                appendUtf8(data, kTrackDataItem.arg(type, escapeString(name)));
            } else if (const std::optional<QString> text = textOfValue(*it)) {
                // Both arguments are filled in by one arg() call, so a "%1" or "%2" inside the
                // text is not taken for a placeholder. Values without a text form are left out.
                appendUtf8(data, kTrackItem.arg(type, escapeString(*text)));
            }
        }
        appendUtf8(data, kTrackClose);
    }
    appendUtf8(data, kTrackMetaOpen);
    for (auto it = metaInfo_.constBegin(); it != metaInfo_.constEnd(); ++it) {
        // Bytes are skipped here; such a meta value is written only through the track items above.
        if (const std::optional<QString> text = textOfValue(it.value()))
            appendUtf8(data, kTrackMetaItem.arg(escapeAttributeString(it.key()), escapeString(*text)));
    }
    appendUtf8(data, kTrackMetaClose);
    appendUtf8(data, kTracksClose);
}

std::shared_ptr<WFTracks> WFTracks::extractTracks(const QBXMLData* node, const QString& types,
                                                  const WFSideFiles& sideFiles)
{
    const QStringList tags = types.split(kTypesSeparator, Qt::SkipEmptyParts);
    const QSet<QString> listed(tags.cbegin(), tags.cend());
    // The child count is just an upper bound for the reservation, since it includes the TrackMeta
    // element and anything unknown.
    auto tracks = tracksWithTrackCount(node ? node->childCount() : 0);
    // Must come before setMetaInfo below: the "types" attribute that writeData produces already
    // contains the meta keys, and they would be appended a second time.
    tracks->setID3Tags(tags);
    if (!node)
        return tracks;

    for (int i = 0; i < node->childCount(); ++i) {
        const QBXMLData* child = node->childAtIndex(i);
        if (child->nodeString() == kTrackElement) {
            auto track = std::make_shared<QVariantMap>();
            for (int k = 0; k < child->childCount(); ++k) {
                const QBXMLData* item = child->childAtIndex(k);
                if (item->nodeString() != kTrackItemElement)
                    continue;
                const std::optional<QString> type = item->objectForKey(kTypeAttribute);
                const QString text = item->textDataString();
                // Items of unlisted types are dropped; so are items without
                // a value (no text, or a side file the package lacks).
                if (!type || !listed.contains(*type) || text.isNull())
                    continue;
                // The presence of the attribute decides, whatever its value; the text is then the
                // side file's name, not the track value.
                if (item->objectForKey(kDataAttribute)) {
                    auto file = sideFiles.constFind(text);
                    if (file != sideFiles.constEnd())
                        track->insert(*type, *file);
                } else {
                    track->insert(*type, text);
                }
            }
            tracks->addTrack(track);
        } else if (child->nodeString() == kTrackMetaElement) {
            QVariantMap meta;
            for (int k = 0; k < child->childCount(); ++k) {
                const QBXMLData* item = child->childAtIndex(k);
                if (item->nodeString() != kTrackMetaItemElement)
                    continue;
                const std::optional<QString> type = item->objectForKey(kTypeAttribute);
                const QString text = item->textDataString();
                if (type && !text.isNull())
                    meta.insert(*type, text);
            }
            // Meta items are not checked against the listed types, and their keys are not added to
            // the tags. A second TrackMeta element would replace the values of the first.
            tracks->setMetaInfo(meta);
        }
    }
    return tracks;
}

std::shared_ptr<WFTracks> WFTracks::fromData(const QByteArray& bytes)
{
    const std::unique_ptr<QBXMLParser> parser = QBXMLParser::parse(bytes);
    if (!parser || !parser->root() || parser->root()->nodeString() != kTracksElement)
        return nullptr;
    const QBXMLData* root = parser->root();
    // Without a "types" attribute no type is listed, so the tracks come back in the right number
    // but without values. Items marked as data are dropped as well, since no side files are given.
    return extractTracks(root, root->objectForKey(kTypesAttribute).value_or(QString()), WFSideFiles());
}

std::shared_ptr<WFTracks> WFTracks::localizedFormatTracks()
{
    const QStringList tags = localizedTagList();
    auto tracks = tracksWithTrackCount(1);
    tracks->setID3Tags(tags);
    auto track = std::make_shared<QVariantMap>();
    // The title of each column is looked up under "Column" plus the tag, for example "ColumnTPE1"
    // for TPE1.
    for (const QString& tag : tags)
        track->insert(tag, tag == kTrackNumber ? kFormatTrackNumber : QBLocalizedString(kColumnKeyFormat.arg(tag)));
    tracks->addTrack(track);
    return tracks;
}

std::shared_ptr<WFTracks> WFTracks::templateInstructionalTracks()
{
    InstructionalCache& cache = instructionalCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.tracks) {
        const QByteArray bytes = readResource(kSampleTracksName, kSampleTracksType);
        if (bytes.isNull())
            return nullptr;
        // The list enters the cache only after it was read and dated in full, so a missing or
        // unreadable resource leaves the cache empty and the next call tries again.
        std::shared_ptr<WFTracks> tracks = fromData(bytes);
        if (!tracks)
            return nullptr;
        // The sample date is set once, when the list is read: the list is
        // shared by every document and thread that shows templates, so it
        // is not changed under their feet on each request.
        const QString date = currentDateDescription();
        // Works on the stored maps, because trackList() would hand out merged copies and the date
        // would be lost. A date read from the resource is overwritten.
        for (const WFTrack& track : tracks->trackList_)
            track->insert(kReleaseDate, date);
        cache.tracks = tracks;
    }
    // The picture is given to the tracks once it can be had; a picture that
    // was missing before is tried again. Only tracks without a picture get
    // it: the list is shared, so a picture set on a sample track by its
    // user is not replaced on every request.
    const QByteArray image = instructionalImageLocked(cache);
    if (!image.isNull()) {
        for (const WFTrack& track : cache.tracks->trackList_) {
            if (!track->contains(kImage))
                track->insert(kImage, image);
        }
    }
    return cache.tracks;
}

QByteArray WFTracks::dataForInstructionalTrackImage()
{
    InstructionalCache& cache = instructionalCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return instructionalImageLocked(cache);
}

void WFTracks::resetInstructionalCaches()
{
    InstructionalCache& cache = instructionalCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Lists already handed out live on through their shared pointers; only the next request builds
    // a new one.
    cache.tracks.reset();
    cache.image = QByteArray();
    // Has to be cleared together with the picture, or later requests would take the null bytes for
    // a loaded picture.
    cache.imageLoaded = false;
}

void WFTracks::setTrackListFromScript(const QList<WFTrack>& tracks)
{
    setTrackList(tracks);
    QList<ScriptUpdateObserver> observers;
    {
        ScriptObservers& registry = scriptObservers();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // The observers are copied under the lock and called after it, so an observer may add or
        // remove observers without a deadlock. One removed during the round is still called from
        // this copy.
        observers = registry.observers.values();
    }
    for (const ScriptUpdateObserver& observer : observers)
        observer(this);
}

int WFTracks::addScriptUpdateObserver(ScriptUpdateObserver observer)
{
    ScriptObservers& registry = scriptObservers();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const int token = registry.nextToken++;
    registry.observers.insert(token, std::move(observer));
    return token;
}

void WFTracks::removeScriptUpdateObserver(int token)
{
    ScriptObservers& registry = scriptObservers();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // An unknown or already removed token does nothing.
    registry.observers.remove(token);
}

std::shared_ptr<WFTracks> WFTracks::copy() const
{
    auto tracks = std::make_shared<WFTracks>();
    tracks->setID3Tags(ID3Tags_); // the copy's meta information is still empty
    // The merged values become part of the copied tracks themselves, so clearing the copy's meta
    // information later does not take them away. Changes to the copy's tracks do not reach the
    // originals.
    for (const QVariantMap& track : trackList())
        tracks->trackList_.append(std::make_shared<QVariantMap>(track));
    tracks->metaInfo_ = metaInfo_;
    return tracks;
}
