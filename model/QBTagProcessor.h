// Turns the root text of a text item (tags in display form) into its
// preview: repeat blocks are expanded once per track, tags are replaced by
// the values of the current track, picture tags become inline pictures.
//
// Every character of a preview carries, under "QBTagSpec", the tag spec of the
// root run it came from; the output of repeat blocks also carries, under
// "TRACK", the 0-based index of the track its repetition showed. A document
// keeps one processor for the track list it shows and drops it when it
// refreshes its previews.
#pragma once

#include "kit/textsystem/AttributedString.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {
class Image;
} // namespace kit

class WFTracks;

class QBTagProcessor {
public:
    static std::shared_ptr<QBTagProcessor> tagProcessorWithTracks(std::shared_ptr<WFTracks> tracks,
                                                                  const QStringList& trackTags);
    QBTagProcessor(std::shared_ptr<WFTracks> tracks, const QStringList& trackTags);

    const std::shared_ptr<WFTracks>& tracks() const { return tracks_; }
    // The identifier list given at creation; the processing does not use it.
    const QStringList& trackTags() const { return trackTags_; }

    // The preview of `text`, empty tags not shown.
    kit::AttributedString processString(const kit::AttributedString& text);
    // The preview of `text`. With showEmptyTags, tags of a track without a
    // value show placeholders. A text without tags is answered as it is.
    //
    // Results are cached per text, flag and track values. Each answer has
    // specs of its own: the editor changes spec ranges in place, and that
    // must not leak into the cached result or into other previews.
    kit::AttributedString processString(const kit::AttributedString& text, bool showEmptyTags);

    // Attaches a spec to every run of `text` (literal stretches and closed
    // tags) and answers the runs, attributes and all, in order. An unclosed
    // tag and the text after it belong to no run.
    std::vector<kit::AttributedString> attributeAndParseOutAllTagsIn(kit::MutableAttributedString& text);

    // The attribute name "TRACK".
    static const QString& trackNumberKey();

    // The picture of track `trackNo` (from 1): decoded from the picture bytes
    // held in the track and kept in the stored track. A picture value that
    // is text (a file path, an icon reference) gives no picture: a design
    // from elsewhere must not make the program read local files. With
    // showEmptyTags, bytes that are too short or do not decode give the
    // sample picture. None when the track has no picture.
    static std::shared_ptr<kit::Image> imageFromTrackNo(int trackNo, const std::shared_ptr<WFTracks>& tracks,
                                                        bool showEmptyTags);
    // Whether an earlier track has an equal picture value.
    static bool imageIsDuplicateFromTrackNo(int trackNo, const std::shared_ptr<WFTracks>& tracks);

    // A string of one U+0000 character.
    static QString blankString();

    // What a stored track keeps under "_cachedimage": the decoded picture with
    // the bytes it was decoded from, so that a changed picture is decoded
    // again rather than shown stale. `sample` marks the sample picture that
    // stands in for bytes that did not decode; it is shown only with empty
    // tags shown.
    struct CachedImage {
        QByteArray source;
        std::shared_ptr<kit::Image> image;
        bool sample = false;
    };

private:
    struct CacheEntry {
        kit::AttributedString text;
        bool showEmptyTags = false;
        QList<QVariantMap> trackValues;
        kit::AttributedString result;
    };

    kit::AttributedString build(const kit::AttributedString& text, bool showEmptyTags,
                                const QList<QVariantMap>& trackList);
    static kit::AttributedString withOwnSpecs(const kit::AttributedString& result);

    std::shared_ptr<WFTracks> tracks_;
    QStringList trackTags_;
    std::mutex cacheMutex_;
    QMultiHash<QString, std::shared_ptr<const CacheEntry>> resultDictionary_;
};
