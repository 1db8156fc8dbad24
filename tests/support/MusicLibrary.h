// Music libraries made by tests and benchmarks at real sizes.
#pragma once

#include <QByteArray>
#include <QString>

namespace qmtest {

// A Rhythmbox library: rhythmdb.xml with `songs` songs (about 400 bytes
// each, so ten thousand make 4 MB) and playlists.xml with one static
// playlist of `listed` of them, seven apart: entry i is song (7 i) mod
// `songs`, titled "Song <n>".
struct RhythmboxLibrary {
    QByteArray database;
    QByteArray playlists;
};
RhythmboxLibrary rhythmboxLibrary(int songs, int listed, const QByteArray& playlistName);

// Writes the library where Rhythmbox keeps it, <dataHome>/rhythmbox;
// answers success.
bool writeRhythmboxLibrary(const QString& dataHome, const RhythmboxLibrary& library);

} // namespace qmtest
