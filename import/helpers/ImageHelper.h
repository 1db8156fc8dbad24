// The common part of the picture helper programs. A program is one
// ImageSource; runImageHelper() reads "handler args..." from the command
// line and prints {"v":1,"result":...}. Albums are (name, source) pairs as in
// the track helpers, and every album handler takes both, so that an event
// and a tag of the same name stay apart:
//   describe                        {"title","role","desktopId"}
//   checkversion                    true when the library is there
//   albums                          [[name, source], ...], the first entry the
//                                   preselection (an empty name: none)
//   countitems NAME SOURCE          the number of pictures
//   thumbnails NAME SOURCE          thumbnail file paths in album order
//   image NAME SOURCE N             ["", path, title, comment] of the Nth
//                                   picture (from 1); [] when there is none
//   pictures NAME SOURCE            [[path, thumbnail, title, comment], ...]
//                                   in album order: the picture sheet lists
//                                   an album once and answers every click
//                                   from it
#pragma once

#include "TrackHelper.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace trackhelper {

struct Picture {
    QString path;
    QString thumbnail; // the file shown in the grid; the picture itself when empty
    QString title;
    QString comment;
};

class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual QString title() const = 0;
    virtual QString role() const = 0;
    virtual QString desktopId() const { return QString(); }
    virtual bool checkVersion() = 0;
    virtual QList<Playlist> albums() = 0;
    // The album's pictures in order; none when there is no such album.
    virtual std::optional<QList<Picture>> pictures(const QString& name, const QString& source) = 0;
};

int runImageHelper(ImageSource& source, int argc, char** argv);

// The most pictures a helper lists for one album.
constexpr int kMaxPictures = 50000;

// Picture files by extension (the kinds the application decodes).
bool isPictureFile(const QString& path);

// The freedesktop cached thumbnail of a file ($XDG_CACHE_HOME/thumbnails/
// {normal,large}/<md5 of the file URI>.png) when its Thumb::MTime is the
// file's modification time; empty otherwise.
QString freedesktopThumbnail(const QString& path);

} // namespace trackhelper
