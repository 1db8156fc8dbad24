/*
 * Fills the tags in styled text with values from a track list. processString answers from a cache
 * or calls build, which has the text cut into runs that each carry a QBTagSpec, then walks them:
 * literal text is copied, repeat blocks are run through once or more as the track number advances,
 * and named tags become values or pictures. The mutex guards the cache alone. Decoded pictures are
 * stored back into the tracks, which is why they are left out when a cached result is matched
 * against the current track values.
 */
#include "model/QBTagProcessor.h"

#include "common/QBLocalizedString.h"
#include "kit/graphics/Image.h"
#include "kit/textsystem/TextAttachment.h"
#include "model/QBID3TagSubstitution.h"
#include "model/QBTagSpec.h"
#include "model/WFTracks.h"

#include <QBuffer>
#include <QImageReader>
#include <climits>
#include <exception>
#include <map>
#include <unordered_map>

namespace {

const QString kTrackNumberKey = QStringLiteral("TRACK");
const QString kUntitledKey = QStringLiteral("Untitled");
const QChar kOwnIdentifierPrefix = QLatin1Char('X');
// An inline picture in a preview: the attachment character between two
// U+0000 characters.
const QString kPictureCharacters = QString(QChar(0)) + kit::AttachmentCharacter + QChar(0);

// Pictures held in tracks come from files and peers; decoding stays within
// these bounds.
constexpr int kMaxPictureDimension = 30000;
constexpr qint64 kMaxPicturePixels = 64'000'000;
constexpr qsizetype kShortestPicture = 5;

using CachedImagePtr = std::shared_ptr<const QBTagProcessor::CachedImage>;

std::shared_ptr<kit::Image> decodePicture(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return nullptr;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The size is asked for before the pixels are decoded, so an oversized picture is turned away
    // early. Both limits count: 30000 by 30000 meets the side limit but has 900 million pixels,
    // while 8000 by 8000 is exactly the 64 million allowed.
    if (size.isValid()
        && (size.width() > kMaxPictureDimension || size.height() > kMaxPictureDimension
            || qint64(size.width()) * size.height() > kMaxPicturePixels))
        return nullptr;
    const QImage bitmap = reader.read();
    if (bitmap.isNull())
        return nullptr;
    // The size in points follows the resolution the file records.
    const double dpmX = bitmap.dotsPerMeterX() > 0 ? bitmap.dotsPerMeterX() : 72 / 0.0254;
    const double dpmY = bitmap.dotsPerMeterY() > 0 ? bitmap.dotsPerMeterY() : 72 / 0.0254;
    // Pixels times 72 over dots per inch: 600 pixels at 11811 dots per metre, about 300 per inch,
    // come to about 144 points. Without a recorded resolution one pixel is one point.
    const kit::Size points(float(bitmap.width() * 72 / (dpmX * 0.0254)),
                           float(bitmap.height() * 72 / (dpmY * 0.0254)));
    return std::make_shared<kit::Image>(bitmap, points);
}

std::shared_ptr<kit::Image> samplePicture()
{
    return decodePicture(WFTracks::dataForInstructionalTrackImage());
}

CachedImagePtr cachedImageIn(const QVariantMap& track)
{
    const QVariant value = track.value(WFTracks::kCachedImage);
    // Only a value of exactly this pointer type counts; anything else under the key is treated as
    // nothing cached.
    if (value.metaType() == QMetaType::fromType<CachedImagePtr>())
        return value.value<CachedImagePtr>();
    return nullptr;
}

bool samePictureValue(const QVariant& a, const QVariant& b)
{
    // Only two strings or two byte arrays can match. A path never equals picture bytes, and two
    // values of some other type count as different even when equal.
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    if (a.typeId() == QMetaType::QByteArray && b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    return false;
}

// The track values that decide a preview: everything but the decoded
// pictures, which the processing itself adds to the tracks.
QList<QVariantMap> decidingValues(const QList<QVariantMap>& trackList)
{
    QList<QVariantMap> values = trackList;
    for (QVariantMap& track : values)
        track.remove(WFTracks::kCachedImage);
    return values;
}

// The number a track-number tag holds: the decimal digits after the start
// delimiter, saturating at INT_MAX.
qint64 trackNumberIn(const QString& inner)
{
    qint64 number = 0;
    for (const QChar c : inner) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Capping at each step keeps the product well inside 64 bits however many digits follow.
        // "12ab" gives 12, and "99999999999" gives INT_MAX, which build then ignores.
        number = std::min<qint64>(number * 10 + (c.unicode() - '0'), INT_MAX);
    }
    return number;
}

int nextTrack(int number)
{
    // Stays at INT_MAX, since adding one to it would overflow a signed int.
    return number < INT_MAX ? number + 1 : number;
}

// Attachments belong on the attachment character only.
void fixAttachmentAttributes(kit::MutableAttributedString& text)
{
    const QString& name = kit::AttachmentAttributeName;
    // Ranges are collected first and stripped afterwards, so the attributes do not change while
    // they are being enumerated.
    std::vector<kit::Range> strip;
    const QString& s = text.string();
    text.enumerateAttribute(name, kit::Range(0, text.length()), [&](const QVariant& value, kit::Range run, bool*) {
        if (!value.isValid())
            return;
        qsizetype k = run.location;
        while (k < run.maxRange()) {
            if (s.at(k) == kit::AttachmentCharacter) {
                ++k;
                continue;
            }
            // Takes the longest stretch without an attachment character. In a run of two letters,
            // an attachment character and one more letter, starting at 0, the stripped ranges are
            // (0, 2) and (3, 1).
            qsizetype e = k;
            while (e < run.maxRange() && s.at(e) != kit::AttachmentCharacter)
                ++e;
            strip.emplace_back(k, e - k);
            k = e;
        }
    });
    for (const kit::Range& range : strip)
        text.removeAttribute(name, range);
}

} // namespace

std::shared_ptr<QBTagProcessor> QBTagProcessor::tagProcessorWithTracks(std::shared_ptr<WFTracks> tracks,
                                                                       const QStringList& trackTags)
{
    return std::make_shared<QBTagProcessor>(std::move(tracks), trackTags);
}

QBTagProcessor::QBTagProcessor(std::shared_ptr<WFTracks> tracks, const QStringList& trackTags)
    : tracks_(std::move(tracks))
    , trackTags_(trackTags)
{
}

const QString& QBTagProcessor::trackNumberKey()
{
    return kTrackNumberKey;
}

QString QBTagProcessor::blankString()
{
    return QString(QChar(0));
}

kit::AttributedString QBTagProcessor::processString(const kit::AttributedString& text)
{
    return processString(text, false);
}

kit::AttributedString QBTagProcessor::processString(const kit::AttributedString& text, bool showEmptyTags)
{
    // Text without tags goes back as it came, with no specs attached and no cache entry.
    if (QBID3TagSubstitution::numberOfTagsIn(text) == 0)
        return text;

    const QList<QVariantMap> trackList = tracks_ ? tracks_->trackList() : QList<QVariantMap>();
    const QList<QVariantMap> values = decidingValues(trackList);
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // The key is the plain string, so texts that differ only in styling, or in the flag, share
        // it. The styled text is therefore compared as well before an entry is used.
        const auto range = resultDictionary_.equal_range(text.string());
        for (auto it = range.first; it != range.second; ++it) {
            const CacheEntry& entry = **it;
            if (entry.showEmptyTags == showEmptyTags && entry.trackValues == values && entry.text == text)
                return withOwnSpecs(entry.result);
        }
    }

    auto entry = std::make_shared<CacheEntry>();
    entry->text = text;
    entry->showEmptyTags = showEmptyTags;
    entry->trackValues = values;
    // Built without holding the lock, so two threads may make the same result at once. The later
    // one removes the earlier entry before inserting its own, leaving one entry for each text and
    // flag.
    entry->result = build(text, showEmptyTags, trackList);
    {
        // An earlier result for the same text and flag was made from other
        // track values; it is replaced.
        std::lock_guard<std::mutex> lock(cacheMutex_);
        for (auto it = resultDictionary_.find(text.string()); it != resultDictionary_.end() && it.key() == text.string();) {
            if ((*it)->showEmptyTags == showEmptyTags && (*it)->text == text)
                it = resultDictionary_.erase(it);
            else
                ++it;
        }
        resultDictionary_.insert(text.string(), entry);
    }
    return withOwnSpecs(entry->result);
}

kit::AttributedString QBTagProcessor::withOwnSpecs(const kit::AttributedString& result)
{
    // The cached result is shared by later calls, so each answer gets cloned specs; a caller that
    // changes a spec then leaves the cache and other answers alone.
    kit::MutableAttributedString answer(result);
    std::unordered_map<const QBTagSpec*, QBTagSpecPtr> clones;
    result.enumerateAttribute(QBTagSpec::om(), kit::Range(0, result.length()),
                              [&](const QVariant& value, kit::Range run, bool*) {
                                  const QBTagSpecPtr spec = QBTagSpec::fromValue(value);
                                  if (!spec)
                                      return;
                                  // One clone is kept for each original, so runs that shared a
                                  // spec in the cached result share one in the answer too. The raw
                                  // pointers stay valid because the result holds the originals
                                  // meanwhile.
                                  QBTagSpecPtr& clone = clones[spec.get()];
                                  if (!clone)
                                      clone = spec->clone();
                                  answer.addAttribute(QBTagSpec::om(), QBTagSpec::valueFor(clone), run);
                              });
    return answer;
}

std::vector<kit::AttributedString> QBTagProcessor::attributeAndParseOutAllTagsIn(kit::MutableAttributedString& text)
{
    // Adds a spec to each piece of the text and returns the pieces in order. Only attributes
    // change, never characters, so the ranges stored in the specs stay right throughout the loop.
    const QString repeatTag = QBID3TagSubstitution::repeatToggleTag();
    const QString start = QBID3TagSubstitution::startingTagFormat();
    const QString end = QBID3TagSubstitution::endingTagFormat();
    const QString& attribute = QBTagSpec::om();

    std::vector<kit::AttributedString> runs;
    auto addRun = [&](const QBTagSpecPtr& spec, kit::Range range) {
        text.addAttribute(attribute, QBTagSpec::valueFor(spec), range);
        runs.push_back(text.attributedSubstringFromRange(range));
    };

    bool opening = true;
    qsizetype position = 0;
    text.beginEditing();
    for (;;) {
        const QString& s = text.string();
        const qsizetype tagStart = s.indexOf(start, position);
        const qsizetype literalEnd = tagStart < 0 ? s.size() : tagStart;
        if (literalEnd > position) {
            const kit::Range range(position, literalEnd - position);
            addRun(QBTagSpec::text(range), range);
        }
        if (tagStart < 0)
            break;
        // The search starts behind the start delimiter, so that delimiter's own characters cannot
        // be taken for the end. If no end is found, parsing stops: the start delimiter and all
        // after it get no run, and so do not reach the built result.
        const qsizetype tagEnd = s.indexOf(end, tagStart + start.size());
        if (tagEnd < 0)
            break;
        const kit::Range range(tagStart, tagEnd + end.size() - tagStart);
        const QString tag = s.mid(range.location, range.length);
        if (tag == repeatTag) {
            // The same tag opens and closes a block, so its role alternates: the first and third
            // occurrences start a repeat, the second and fourth end one.
            addRun(opening ? QBTagSpec::repeatStarts(range) : QBTagSpec::repeatEnds(range), range);
            opening = !opening;
        } else {
            addRun(QBTagSpec::tagSpecWithLocalizedTag(tag, range), range);
        }
        position = range.maxRange();
    }
    text.endEditing();
    return runs;
}

kit::AttributedString QBTagProcessor::build(const kit::AttributedString& text, bool showEmptyTags,
                                            const QList<QVariantMap>& trackList)
{
    const QString repeatTag = QBID3TagSubstitution::repeatToggleTag();
    const QString incrementTag = QBID3TagSubstitution::incrementTag();
    const QString start = QBID3TagSubstitution::startingTagFormat();
    const QString end = QBID3TagSubstitution::endingTagFormat();

    kit::MutableAttributedString root(text);
    const std::vector<kit::AttributedString> runs = attributeAndParseOutAllTagsIn(root);
    const int trackCount = int(trackList.size());
    std::map<int, QVariantMap> placeholders;

    kit::MutableAttributedString result;
    result.beginEditing();
    // Counts from 1, while the track list counts from 0. It may pass the last track, in which case
    // named tags find no track.
    int trackNumber = 1;
    bool blockOpen = false;
    std::size_t openIndex = 0;
    qsizetype repetitionStart = 0;

    // Marks the repetition that ends now with the track it showed. A
    // next-track tag may have moved past the last track; the characters then
    // still came from the last one.
    auto markRepetition = [&]() {
        if (result.isEmpty())
            return;
        // The attribute stores an index from 0: track number 2 gives 1, and number 4 with 3 tracks
        // is held at 2. Without tracks there is nothing to hold it to.
        int index = trackNumber - 1;
        if (trackCount > 0)
            index = std::min(index, trackCount - 1);
        result.addAttribute(kTrackNumberKey, QVariant(index),
                            kit::Range(repetitionStart, result.length() - repetitionStart));
    };

    std::size_t i = 0;
    for (;;) {
        while (i < runs.size()) {
            const kit::AttributedString& run = runs[i];
            // Looking at the first character is enough, as addRun puts one spec on the whole run
            // and no run is empty.
            const QBTagSpecPtr spec = QBTagSpec::fromValue(run.attributeAtIndex(QBTagSpec::om(), 0));
            const QString& s = run.string();

            if (spec && spec->isText()) {
                result.appendAttributedString(run);
                ++i;
                continue;
            }

            if (s == repeatTag) {
                if (!blockOpen) {
                    blockOpen = true;
                    // Remembers the opening tag; each further repetition resumes at the run after
                    // it.
                    openIndex = i;
                    repetitionStart = result.length();
                    ++i;
                    continue;
                }
                markRepetition();
                trackNumber = nextTrack(trackNumber);
                repetitionStart = result.length();
                // With 3 tracks the passes show 1, 2 and 3; the third end tag moves the number to
                // 4 and closes the block. The number is not reset afterwards. With no tracks the
                // contents are still passed through once.
                if (trackNumber <= trackCount) {
                    i = openIndex + 1;
                } else {
                    blockOpen = false;
                    ++i;
                }
                continue;
            }

            if (s == incrementTag) {
                // This lets one repetition show several tracks. With 3 tracks and a block of
                // title, next track, title, the first pass shows 1 and 2 and the end tag moves on
                // to 3; the second shows 3, and the next-track tag then gives 4, so its second
                // title is skipped.
                trackNumber = nextTrack(trackNumber);
                if (trackNumber > trackCount && blockOpen) {
                    // Past the last track: the rest of this repetition is
                    // skipped, and the block stays open for the end.
                    std::size_t j = i;
                    while (j < runs.size()) {
                        const QBTagSpecPtr other = QBTagSpec::fromValue(runs[j].attributeAtIndex(QBTagSpec::om(), 0));
                        if (other && other->repeatEnds())
                            break;
                        ++j;
                    }
                    // The end tag is jumped over without being handled, so this repetition is
                    // marked only at the next repeat tag or when the runs are used up. Text in
                    // between falls within its marked range.
                    i = j < runs.size() ? j + 1 : runs.size();
                    continue;
                }
                ++i;
                continue;
            }

            if (s.size() > start.size() && s.at(start.size()).isDigit()) {
                // A track number; inside a block the block chooses the tracks.
                if (!blockOpen) {
                    // Both delimiters are cut off before the digits are read.
                    const qint64 number = trackNumberIn(s.mid(start.size(), s.size() - start.size() - end.size()));
                    // Zero and capped numbers leave the current track as it is. A number beyond
                    // the last track is accepted and makes later named tags find no track. The tag
                    // itself adds no characters.
                    if (number >= 1 && number < INT_MAX)
                        trackNumber = int(number);
                }
                ++i;
                continue;
            }

            // A named tag.
            const std::optional<QString> id = spec ? spec->ID3Tag() : std::nullopt;
            const QVariantMap* track =
                trackNumber >= 1 && trackNumber <= trackCount ? &trackList.at(trackNumber - 1) : nullptr;
            QString value;
            // The number shown is the position in the list, not a value stored in the track. A tag
            // without an identifier matches none of these cases and gives an empty value.
            if (id == WFTracks::kTrackNumber) {
                if (track)
                    value = QString::number(trackNumber);
            } else if (id == WFTracks::kImage) {
                // The characters go in even if no picture is found later, so an image tag never
                // counts as empty in the placeholder step below.
                value = kPictureCharacters;
            } else if (id && track) {
                value = WFTracks::textOfValue(track->value(*id)).value_or(QString());
            }
            if (track && showEmptyTags && value.isEmpty() && id) {
                // Placeholder values are made once for each track number and reused by later tags
                // in this build. A tag they do not cover stays empty, unless its identifier starts
                // with X, which shows the localized untitled text.
                auto found = placeholders.find(trackNumber);
                if (found == placeholders.end())
                    found = placeholders.emplace(trackNumber, WFTracks::newUntitledTrackNumber(trackNumber)).first;
                const auto entry = found->second.constFind(*id);
                if (entry != found->second.constEnd())
                    value = entry->toString();
                else if (id->startsWith(kOwnIdentifierPrefix))
                    value = QBLocalizedString(kUntitledKey);
            }

            // Overwrites a copy of the run, not a bare string, so that the value can take over the
            // tag's styling and spec.
            kit::MutableAttributedString filled(run);
            filled.replaceCharactersInRange(kit::Range(0, filled.length()), value);
            result.appendAttributedString(filled);
            if (id == WFTracks::kImage) {
                if (std::shared_ptr<kit::Image> image = imageFromTrackNo(trackNumber, tracks_, showEmptyTags)) {
                    const kit::TextAttachmentPtr attachment = kit::TextAttachment::attachmentWithImage(image);
                    // The attachment goes on the middle of the three characters just added: in a
                    // result of length 10 they sit at 7, 8 and 9, and the range is (8, 1).
                    result.addAttribute(kit::AttachmentAttributeName, kit::valueForAttachment(attachment),
                                        kit::Range(result.length() - 2, 1));
                }
            }
            ++i;
        }

        // The runs are exhausted; an open block repeats while tracks remain.
        if (!blockOpen)
            break;
        // A block without an end tag behaves as if one stood at the end of the text. When a
        // next-track tag has already passed the last track, the number is still too high here, so
        // the loop ends.
        markRepetition();
        trackNumber = nextTrack(trackNumber);
        repetitionStart = result.length();
        if (trackNumber > trackCount)
            break;
        i = openIndex + 1;
    }

    fixAttachmentAttributes(result);
    result.endEditing();
    return result;
}

std::shared_ptr<kit::Image> QBTagProcessor::imageFromTrackNo(int trackNo, const std::shared_ptr<WFTracks>& tracks,
                                                             bool showEmptyTags)
{
    if (!tracks || trackNo < 1 || trackNo > tracks->numberOfTracks())
        return nullptr;
    try {
        const int index = trackNo - 1;
        const QVariantMap track = tracks->trackAtIndex(index);
        const QVariant value = track.value(WFTracks::kImage);
        // Only picture bytes count. A path, or an icon reference, is text
        // that a design file or a peer may have written: reading it would
        // pull any local file into the design.
        if (value.typeId() != QMetaType::QByteArray)
            return nullptr;
        const QByteArray bytes = value.toByteArray();
        // Fewer than 5 bytes count as no picture at all and are not given to the decoder.
        if (bytes.size() < kShortestPicture)
            return showEmptyTags ? samplePicture() : nullptr;

        // Comparing the source bytes makes a replaced picture invalidate its own cache entry.
        if (const CachedImagePtr cached = cachedImageIn(track); cached && cached->source == bytes) {
            // A cached sample means these bytes failed to decode, so a caller that wants no
            // samples gets none without a second attempt.
            if (cached->sample && !showEmptyTags)
                return nullptr;
            return cached->image;
        }
        std::shared_ptr<kit::Image> image = decodePicture(bytes);
        bool sample = false;
        if (!image && showEmptyTags) {
            image = samplePicture();
            sample = true;
        }
        if (image) {
            auto cached = std::make_shared<CachedImage>();
            cached->source = bytes;
            cached->image = image;
            cached->sample = sample;
            // Written under the cached-image key alone; the picture bytes in the track stay as
            // they are.
            tracks->trackAtIndex(index, QVariant::fromValue(CachedImagePtr(cached)), WFTracks::kCachedImage);
        }
        return image;
    } catch (const std::exception&) {
        // A standard exception from track access or decoding becomes "no picture", so build can
        // carry on with the rest of the text.
        return nullptr;
    }
}

bool QBTagProcessor::imageIsDuplicateFromTrackNo(int trackNo, const std::shared_ptr<WFTracks>& tracks)
{
    if (!tracks || trackNo < 1 || trackNo > tracks->numberOfTracks())
        return false;
    const QList<QVariantMap> trackList = tracks->trackList();
    const QVariant mine = trackList.at(trackNo - 1).value(WFTracks::kImage);
    if (!mine.isValid())
        return false;
    // Only earlier tracks are compared, so the first of several equal pictures is not a duplicate:
    // if tracks 1 and 3 match, the answer is true for 3 and false for 1.
    for (int k = 0; k < trackNo - 1; ++k) {
        const QVariant other = trackList.at(k).value(WFTracks::kImage);
        if (other.isValid() && samePictureValue(other, mine))
            return true;
    }
    return false;
}
