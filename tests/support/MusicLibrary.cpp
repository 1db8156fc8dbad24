/*
 * Makes a Rhythmbox library as two XML texts in memory and, as a separate step, writes them to
 * disk. Both texts build a song's location from its number in the same way, so a playlist entry
 * matches its database entry character for character.
 */
#include "support/MusicLibrary.h"

#include <QDir>
#include <QFile>

namespace qmtest {

// `songs` must be above 0 whenever `listed` is, because the playlist loop takes a remainder by it.
// `playlistName` goes into an XML attribute as given, so it must already be escaped.
RhythmboxLibrary rhythmboxLibrary(int songs, int listed, const QByteArray& playlistName)
{
    RhythmboxLibrary library;
    library.database = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n";
    for (int i = 0; i < songs; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Twelve songs in a row share an artist and an album: song 25 is track 2 of "Album 2" by
        // "Artist 2", with duration 145.
        library.database += "  <entry type=\"song\">\n    <title>Song " + n + "</title>\n    <genre>Pop</genre>\n"
                            "    <artist>Artist " + QByteArray::number(i / 12) + "</artist>\n    <album>Album " +
                            QByteArray::number(i / 12) + "</album>\n    <track-number>" +
                            QByteArray::number(i % 12 + 1) + "</track-number>\n    <duration>" +
                            QByteArray::number(120 + i % 300) +
                            "</duration>\n    <file-size>4000000</file-size>\n    <location>file:///home/u/Music/A%20" +
                            n + "/song%20" + n +
                            ".mp3</location>\n    <mtime>1600000000</mtime>\n    <date>730120</date>\n"
                            "    <media-type>audio/mpeg</media-type>\n  </entry>\n";
    }
    library.database += "</rhythmdb>\n";
    library.playlists = "<?xml version=\"1.0\"?>\n<rhythmdb-playlists>\n  <playlist name=\"" + playlistName +
                        "\" type=\"static\">\n";
    for (int i = 0; i < listed; ++i) {
        // With 10 songs the entries run 0, 7, 4, 1, 8 and so on.
        const QByteArray n = QByteArray::number((i * 7) % songs);
        library.playlists += "    <location>file:///home/u/Music/A%20" + n + "/song%20" + n + ".mp3</location>\n";
    }
    library.playlists += "  </playlist>\n</rhythmdb-playlists>\n";
    return library;
}

bool writeRhythmboxLibrary(const QString& dataHome, const RhythmboxLibrary& library)
{
    const QString folder = dataHome + QStringLiteral("/rhythmbox");
    QFile database(folder + QStringLiteral("/rhythmdb.xml"));
    QFile playlists(folder + QStringLiteral("/playlists.xml"));
    // The folder comes first, since opening a file does not create it. A failed step stops the
    // chain, so playlists.xml is not opened unless the whole database was accepted.
    return QDir().mkpath(folder) && database.open(QIODevice::WriteOnly) &&
           database.write(library.database) == library.database.size() && playlists.open(QIODevice::WriteOnly) &&
           playlists.write(library.playlists) == library.playlists.size();
}

} // namespace qmtest
