// The track import: runs the handlers of a track helper program (one process
// per call, nothing kept between calls; a failure reads as empty), turns
// their replies into a track list with meta information, reads track lists
// from text files, and keeps the draft tracks, the list imported last.
//
// A playlist import (importPlaylist) runs off the main thread: one helper
// run answers every call when the helper keeps a session, pictures come
// once each by their hash, a batch too large for one reply is asked for in
// halves, and how the import ended is answered with the tracks.
#pragma once

#include "model/services/WFImportControllerInterface.h"
#include "import/WFPlaylist.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class WFTracks;

// How a playlist import ended, and what it read.
struct WFTrackImport {
    enum Status {
        Complete,
        Partial,   // fewer tracks than the helper counted, or rows left out
        Failed,    // the helper did not answer, or gave none of its tracks
        Cancelled,
    };
    Status status = Failed;
    // The tracks read; none when the import failed or was cancelled.
    std::shared_ptr<WFTracks> tracks;
    // The tracks the helper counted, and those read.
    int expected = 0;
    int imported = 0;
    // Covers (each picture counted once) left out because the import's
    // pictures had reached kMaxPictureBytes, because they were no picture
    // at all, and because the helper did not send them whole; the tracks
    // themselves are kept.
    int coversOverCap = 0;
    int coversNotPictures = 0;
    int coversUnreadable = 0;
};

class WFImportController : public WFImportControllerInterface {
public:
    // Tracks are fetched in batches of this many.
    static constexpr int kBatchSize = 50;
    // The most tracks one playlist import reads.
    static constexpr int kMaxTrackCount = 100000;
    // Text files of this many bytes or more are not read.
    static constexpr qint64 kMaxTextFileBytes = 1048576;
    // The most picture bytes one import keeps (each picture counted once).
    static constexpr qint64 kMaxPictureBytes = qint64(256) << 20;

    // The one controller (made on first use).
    static WFImportController* importController();

    WFImportController();

    // ---- the chosen helper
    QString scriptPath() const { return scriptPath_; }
    void setScriptPath(const QString& path);
    // The helper's title ("XSRC"), from its "describe" reply; the file name
    // when it answers none.
    QString scriptTitle();

    // ---- handlers
    QList<WFPlaylistPtr> playlists();
    // Whether meta information is wanted, and the extra pairs (none when
    // the reply has no pairs).
    bool metaInfo(std::optional<QVariantMap>& dictionary);
    QStringList trackTags();
    bool checkVersion();
    int countTracks(const WFPlaylist& playlist);
    QList<QJsonArray> tracksFor(const WFPlaylist& playlist, int first, int last);
    // The track list of a playlist (none: an empty list with every tag).
    std::shared_ptr<WFTracks> tracksFor(const WFPlaylist* playlist);

    // ---- off the main thread: these touch no state of the controller
    // Imports a playlist through the helper at `scriptPath`. The cancel flag
    // ends it early (status Cancelled).
    static WFTrackImport importPlaylist(const QString& scriptPath, const WFPlaylist& playlist,
                                        const std::atomic<bool>* cancel = nullptr);
    // The helper's playlists; none when "checkversion" does not answer yes.
    static std::optional<QList<WFPlaylistPtr>> listPlaylists(const QString& scriptPath,
                                                             const std::atomic<bool>* cancel = nullptr);

    // ---- list readers
    static QString stringItem(const QJsonArray& list, int index);
    static QStringList stringArray(const QJsonArray& list);
    // Every item as text when it has a text form, else as bytes.
    static QVariantList array(const QJsonArray& list);

    // ---- draft tracks
    std::shared_ptr<WFTracks> draftTracks() const override { return draftTracks_; }
    bool draftTracksFromImport() const override { return draftTracksFromImport_; }
    void setDraftTracks(const std::shared_ptr<WFTracks>& tracks, bool fromImport);
    // A track with every tag of the draft tracks empty, inserted at index;
    // nothing for an index outside 0...count.
    void addTrackAtIndex(int index);
    // Removes the tracks at these indices; bad and repeated indices are
    // ignored.
    void removeTracks(const QList<int>& indices);
    // Stores a value that is not none under the tag and notes the tag as
    // present; answers whether it stored.
    static bool setInIgnoreNil(QVariantMap& track, QStringList& present, const QVariant& value, const QString& tag);

    // ---- text files
    // Reads each file: row -1 makes a new draft list per file, a row of 0 or
    // more inserts into the draft tracks from there (clamped to the count;
    // with no draft tracks it acts as -1).
    void processImportFiles(const QStringList& paths, int row);
    // The header's tags ("" for a column naming none); none when no column
    // names a tag.
    static std::optional<QStringList> processTagLine(const QString& line);
    static QStringList realTagsOnly(const QStringList& tags);
    static QStringList processDropLine(const QString& line);
    static QVariantMap trackDictionaryForLine(const QStringList& fields, const QStringList& tags);
    // The text of a track file: none unless it is a regular file below the
    // bound. Byte-order mark, else UTF-8 when valid, else Windows-1252.
    static std::optional<QString> readTextFile(const QString& path);
    static QString decodeText(const QByteArray& bytes);
    // The file's lines (split at CR, else at LF; CRLF leaves no stray LF).
    static QStringList linesOf(const QString& text);

private:
    std::optional<QJsonValue> call(const QString& handler, const QStringList& args = {});
    void processImportFile(const QString& path, int row);

    QString scriptPath_;
    std::optional<QString> scriptTitle_;
    std::shared_ptr<WFTracks> draftTracks_;
    bool draftTracksFromImport_ = false;
};
