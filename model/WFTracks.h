// The track list of a design: an ordered list of tag identifiers (the
// columns), one dictionary of values per track, and album-level meta
// information that applies to every track. Stored inside data.xml as the
// "Tracks" element, with one side file per value that is not text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QBXMLData;

// A stored track: shared and mutable, since values are set in it after it
// was added (the tag processor caches decoded pictures in it).
using WFTrack = std::shared_ptr<QVariantMap>;

// Side files of a package by file name (the "trackdata%d" files).
using WFSideFiles = QMap<QString, QByteArray>;

class WFTracks {
public:
    // Tag identifiers the application itself interprets.
    static const QString kTrackNumber;   // "TRCK"
    static const QString kLength;        // "TLEN"
    static const QString kDiscNumber;    // "TPOS"
    static const QString kYear;          // "TYER"
    static const QString kReleaseDate;   // "TDOR"
    static const QString kArtist;        // "TPE1"
    static const QString kAlbum;         // "TALB"
    // The track's picture: a path beginning with "/", "FF:" and a path, or bytes.
    static const QString kImage;         // "IMAG"
    static const QString kDimension;     // "XDIM"
    // Album-level meta keys set by the track import.
    static const QString kMetaPlaylist;    // "XMTI"
    static const QString kMetaSource;      // "XSRC"
    static const QString kMetaAlbumArtist; // "XMPE"
    static const QString kMetaAlbumTitle;  // "XMAL"
    // Private key under which a decoded picture is cached in a stored track.
    static const QString kCachedImage;   // "_cachedimage"

    static std::shared_ptr<WFTracks> tracksWithTrackCount(int capacity);
    // An empty list, with room for capacity tracks and empty meta information.
    explicit WFTracks(int capacity = 0);

    // The column order used when the list is written.
    const QStringList& ID3Tags() const { return ID3Tags_; }
    // Stores the list and then appends every key of the meta information.
    void setID3Tags(const QStringList& tags);

    const QVariantMap& metaInfo() const { return metaInfo_; }
    void setMetaInfo(const QVariantMap& metaInfo) { metaInfo_ = metaInfo; }

    int numberOfTracks() const { return int(trackList_.size()); }
    // A copy of the stored track (0-based) with the meta information merged
    // in, meta values winning. Empty for an index outside the list.
    QVariantMap trackAtIndex(int index) const;
    // Sets one value in the stored (unmerged) track; nothing outside the list.
    void trackAtIndex(int index, const QVariant& value, const QString& key);
    // Every track merged as trackAtIndex() answers it, in order.
    QList<QVariantMap> trackList() const;

    // The track itself is stored, not copied. Null tracks and indices
    // outside the list are ignored.
    void addTrack(const WFTrack& track);
    void insertTrack(const WFTrack& track, int index);
    void removeTrackAtIndex(int index);
    // Replaces the stored list; the tracks themselves are shared.
    void setTrackList(const QList<WFTrack>& tracks);

    // Placeholder values for a new track with the given number.
    static QVariantMap newUntitledTrackNumber(int number);

    // Appends the "Tracks" element (nothing when there are no tracks) and
    // adds a "trackdata%d" side file for each value that is bytes.
    void writeData(QByteArray& data, WFSideFiles& sideFiles) const;

    // The text form of a track value: strings as they are, numbers and truth
    // values in their usual text form; none for anything else (picture
    // bytes, a decoded picture), which has no text form.
    static std::optional<QString> textOfValue(const QVariant& value);

    // Reads a "Tracks" element; types is its "types" attribute. Side files
    // are looked up by name in sideFiles only.
    static std::shared_ptr<WFTracks> extractTracks(const QBXMLData* node, const QString& types,
                                                   const WFSideFiles& sideFiles);
    // Reads an XML document whose root element is "Tracks" (no side files);
    // null when it does not parse or has another root.
    static std::shared_ptr<WFTracks> fromData(const QByteArray& bytes);

    // One track showing each localized column title, "1" for the number.
    static std::shared_ptr<WFTracks> localizedFormatTracks();

    // The sample list shown in templates (the resource "templateTracks.xml"),
    // read once; null while the resource is missing.
    static std::shared_ptr<WFTracks> templateInstructionalTracks();
    // The sample picture (the resource "vrelpreview.gif"), read once; null
    // bytes while it is missing.
    static QByteArray dataForInstructionalTrackImage();

    // The stored, unmerged tracks, for scripts.
    QList<WFTrack> trackListFromScript() const { return trackList_; }
    // Sets the tracks and lets the views showing this list refresh.
    void setTrackListFromScript(const QList<WFTrack>& tracks);
    // Views that show a document's tracks (the canvas, the factory view)
    // register here to hear when a script replaced the tracks of a list;
    // each is called with that list and compares it with its own.
    using ScriptUpdateObserver = std::function<void(const WFTracks*)>;
    static int addScriptUpdateObserver(ScriptUpdateObserver observer);
    static void removeScriptUpdateObserver(int token);

    // A new list with copies of the tags, the merged tracks and the meta
    // information.
    std::shared_ptr<WFTracks> copy() const;

    // Forgets the cached sample list and picture (tests).
    static void resetInstructionalCaches();

private:
    QList<WFTrack> trackList_;
    QStringList ID3Tags_;
    QVariantMap metaInfo_;
};
