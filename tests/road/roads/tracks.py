"""Track import: tagged files in ~/Music imported through the Edit panel's
track-source button (a plain click repeats the source, which for a new user
is the music folder), another album chosen in the playlist pop-up, and a
comma-separated text file chosen from the button's held menu; an album of
sixty tracks with 1 MB covers; a 2,000-song playlist of a 10,000-song
Rhythmbox library, with the window answering while it comes in. Checked on
screen (the pop-up names the album) and in the saved data.xml."""

import os
import random
import struct
import time
import zlib
import xml.etree.ElementTree as ET

from road import StepFailed, check, panel_grey, starts_app
from xsession import dark, wait_until, whiteish

CSV_TITLE = "Opening, Live"
BIG_ALBUM_TRACKS = 60
LIBRARY_SONGS = 10000
PLAYLIST_SONGS = 2000


def id3_frame(frame_id, text=None, body=None):
    """A frame of text (UTF-8), or of the given body."""
    if body is None:
        body = b"\x03" + text.encode("utf-8")
    size = len(body)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return frame_id.encode() + syncsafe + b"\x00\x00" + body


def tagged_mp3(path, title, artist, album, number, cover_png=None):
    """An MP3 with ID3v2.4 tags, and a front cover when given a PNG."""
    frames = b"".join(id3_frame(i, t) for i, t in
                      (("TIT2", title), ("TPE1", artist), ("TALB", album), ("TRCK", str(number))))
    if cover_png is not None:
        frames += id3_frame("APIC", body=b"\x00image/png\x00\x03\x00" + cover_png)
    size = len(frames)
    header = b"ID3\x04\x00\x00" + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    # Silent MPEG-1 Layer III frames, 128 kbit/s at 44.1 kHz (417 bytes each).
    audio = (b"\xff\xfb\x90\x00" + bytes(413)) * 60
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + frames + audio)


def make_library(road):
    s = road.session
    music = os.path.join(s.home, "Music")
    os.makedirs(s.config, exist_ok=True)
    with open(os.path.join(s.config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_MUSIC_DIR="$HOME/Music"\n')
    for n, title in enumerate(["Morning Light", "Long Road"], 1):
        tagged_mp3(os.path.join(music, "Ann Arbor", "First Album", "%02d.mp3" % n), title, "Ann Arbor",
                   "First Album", n)
    for n, title in enumerate(["Harbour", "Quiet Tide", "Last Call"], 1):
        tagged_mp3(os.path.join(music, "Bob Crane", "Sea Songs", "%02d.mp3" % n), title, "Bob Crane", "Sea Songs", n)
    # An album whose tracks each carry its 1 MiB cover: fifty of them were
    # more than one reply of the helper could hold.
    cover = noise_png(random.Random(59), 1 << 20)
    road.state["cover"] = cover
    for n in range(1, BIG_ALBUM_TRACKS + 1):
        tagged_mp3(os.path.join(music, "Cover Band", "Big Covers", "%02d.mp3" % n), "Cover %d" % n, "Cover Band",
                   "Big Covers", n, cover)
    csv = os.path.join(s.home, "setlist.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write('TRCK,TIT2,TPE1\r\n1,"%s",Cara\r\n2,Closer,Cara\r\n' % CSV_TITLE)
    road.state["csv"] = csv


def saved_tracks(road, name):
    """The titles and meta information of a saved design's track list."""
    root = ET.parse(road.data_xml(name)).getroot()
    tracks = root.find(".//Tracks")
    check(tracks is not None, "the saved design has no track list")
    titles = [item.text or "" for track in tracks.iter("Track") for item in track.iter("TrackItem")
              if item.get("type") == "TIT2"]
    meta = {item.get("type"): item.text or "" for item in tracks.iter("TrackMetaItem")}
    return titles, meta, ET.tostring(tracks, encoding="unicode")


def saved_pictures(road, name):
    """The bytes of each track's picture in a saved design, in track order
    (None for a track without one)."""
    root = ET.parse(road.data_xml(name)).getroot()
    package = os.path.dirname(road.data_xml(name))
    pictures = []
    for track in root.find(".//Tracks").iter("Track"):
        files = [item.text for item in track.iter("TrackItem") if item.get("type") == "IMAG"]
        pictures.append(open(os.path.join(package, files[0]), "rb").read() if files else None)
    return pictures


def write_rhythmbox_library(road):
    """A Rhythmbox library of 10,000 songs (about 4 MB) with one static
    playlist of 2,000 of them, seven apart."""
    folder = os.path.join(road.session.data, "rhythmbox")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "rhythmdb.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" standalone="yes"?>\n<rhythmdb version="2.0">\n')
        for i in range(LIBRARY_SONGS):
            f.write('  <entry type="song">\n    <title>Song %d</title>\n    <genre>Pop</genre>\n'
                    '    <artist>Artist %d</artist>\n    <album>Album %d</album>\n'
                    '    <track-number>%d</track-number>\n    <duration>%d</duration>\n'
                    '    <file-size>4000000</file-size>\n'
                    '    <location>file:///home/u/Music/A%%20%d/song%%20%d.mp3</location>\n'
                    '    <mtime>1600000000</mtime>\n    <date>730120</date>\n'
                    '    <media-type>audio/mpeg</media-type>\n  </entry>\n'
                    % (i, i // 12, i // 12, i % 12 + 1, 120 + i % 300, i, i))
        f.write("</rhythmdb>\n")
    with open(os.path.join(folder, "playlists.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?>\n<rhythmdb-playlists>\n  <playlist name="Road Mix" type="static">\n')
        for i in range(PLAYLIST_SONGS):
            n = (i * 7) % LIBRARY_SONGS
            f.write("    <location>file:///home/u/Music/A%%20%d/song%%20%d.mp3</location>\n" % (n, n))
        f.write("  </playlist>\n</rhythmdb-playlists>\n")


def noise_png(rng, size):
    """A true-colour PNG of noise, no smaller than `size` bytes: covers that
    are no picture are left out of an import."""
    side = int((size / 3) ** 0.5) + 1
    rows = b"".join(b"\x00" + rng.randbytes(side * 3) for _ in range(side))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 0))
            + chunk(b"IEND", b""))


def has_tracks(road, name):
    """Whether the saved design has a track list yet."""
    try:
        return ET.parse(road.data_xml(name)).getroot().find(".//Tracks") is not None
    except (ET.ParseError, OSError):
        return False


def save(road, name):
    """Saves a new design (each import goes to a design of its own)."""
    s = road.session
    path = road.data_xml(name)
    s.xdo("windowactivate", "--sync", road.window)
    s.key("ctrl+s")
    wait_until(lambda: os.path.exists(path), 10, "the saved design " + name)
    road.settle()


def text_template_entries(road, pic):
    """Points on the entries of the text-template list at the window's
    right: the dark lines of their previews, a title and a line or two below
    it each, grouped into entries."""
    x0, x1 = pic.width - 120, pic.width - 30
    # The list ends at its frame's lower edge, a line across its width.
    bottom = 30
    while bottom < pic.height and not all(not whiteish(*pic.at(x, bottom)) for x in range(x0, x1, 4)):
        bottom += 1
    rows = [y for y in range(22, bottom) if any(dark(*pic.at(x, y)) for x in range(x0, x1, 2))]
    starts = []
    for y in rows:
        if not starts or y - starts[-1] > 110:
            starts.append(y)
    check(starts, "no text-template list beside the canvas")
    return [((x0 + x1) // 2, y + 4) for y in starts]


def choose_text_file(road):
    """Text File... from the held menu (its last row), and the CSV chosen in
    the file panel."""
    s = road.session
    bx, _, y = road.state["row"]
    before = set(s.windows(pid=road.app.pid))
    hold_button(road)
    road.click(bx + 40, y + menu_row(road, 1))

    def dialog():
        for w in s.windows(pid=road.app.pid):
            if w not in before and w != road.window and road.is_dialog(w):
                return w
        return None
    panel = wait_until(dialog, 10, "the file panel")
    s.xdo("windowactivate", "--sync", panel)
    road.settle(0.5)
    s.key("ctrl+a")
    s.type(road.state["csv"])
    s.key("Return")
    wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the file panel to close")
    road.settle(1.0)


def bluish(r, g, b):
    """The canvas's outline of an item: a light blue."""
    return b > r + 10 and b > g + 10


def title_box(road, name):
    """Where the saved design's first disc text box lies (points)."""
    root = ET.parse(road.data_xml(name)).getroot()
    for element in root.iter("DesignElement"):
        if element.get("type") == "Disc":
            for box in element.iter("QBTextRectItem"):
                return float(box.get("x", "nan")), float(box.get("y", "nan"))
    return None


def track_row(road, pic):
    """The track row of the Edit panel: the fourth row of its second column
    (colour, fonts, tags, tracks); answers (button x, pop-up x, y)."""
    left, top = road.state["panel"]
    x0 = left + 8 + 3 * 32 + 12
    rows = []
    inside = False
    start = 0
    for yy in range(top + 4, min(pic.height, top + 200)):
        busy = any(not panel_grey(pic.at(xx, yy)) for xx in range(x0 + 4, x0 + 60))
        if busy and not inside:
            start = yy
        if not busy and inside:
            rows.append((start, yy))
        inside = busy
    check(len(rows) >= 4, "the Edit panel's track row was not found (%d rows)" % len(rows))
    y = (rows[3][0] + rows[3][1]) // 2
    # The button sits at the row's left; the pop-up fills the rest.
    xs = [x for x in range(x0, min(pic.width, x0 + 320)) if not panel_grey(pic.at(x, y))]
    check(xs, "nothing drawn in the track row")
    return xs[0] + 12, xs[0] + 110, y


def popup_ink(road, pic):
    _, px, y = road.state["row"]
    return road.ink(pic, px - 30, y - 6, px + 90, y + 6)


def helper_titles(road):
    """The source menu's helper rows in order: the music libraries by title,
    then the music folder, the only one of its kind."""
    folder = os.path.join(os.path.dirname(os.path.dirname(road.app_path)), "lib", "quillmark", "Scripts", "Tracks")
    names = [n for n in os.listdir(folder) if os.access(os.path.join(folder, n), os.X_OK)]
    check("quillmark-tracks-rhythmbox" in names, "no Rhythmbox helper is installed")
    libraries = sorted(n for n in names if n != "quillmark-tracks-folder")
    return libraries + ["quillmark-tracks-folder"]


def menu_row(road, index):
    """The offset of a row of the source menu below the button: the helper
    programs come first (the music folder, the only one of its kind, last
    among them), then Text File...."""
    return 22 * (len(helper_titles(road)) + index)


def new_windows(road, before):
    """The application's windows that are up now and were not in `before`
    (a menu that has opened); None when there is none."""
    return [w for w in road.session.windows(pid=road.app.pid) if w not in before] or None


def hold_button(road):
    """Holds the track button until its source menu is up below it."""
    s = road.session
    bx, _, y = road.state["row"]
    before = set(s.windows(pid=road.app.pid))
    s.move(*road.to_screen(bx, y))
    s.xdo("mousedown", "1")
    time.sleep(0.8)
    # A loaded machine may take longer to open it than the hold lasts.
    wait_until(lambda: new_windows(road, before), 10, "the source menu")
    road.settle(0.2)
    s.xdo("mouseup", "1")
    road.settle(0.3)


def music_folder_then_album_list(road):
    """Chooses the music folder in the held menu, waits until its first
    album is in the playlist pop-up, then opens the pop-up's list, which
    shows the chosen album over the pop-up."""
    bx, px, y = road.state["row"]
    hold_button(road)
    road.click(bx + 40, y + menu_row(road, 0))
    wait_until(lambda: popup_ink(road, road.grab()) > road.state["empty_popup"] + 40 or None, 10,
               "an album listed for Music Folder")
    road.settle(0.5)
    before = set(road.session.windows(pid=road.app.pid))
    road.click(px, y)
    wait_until(lambda: new_windows(road, before), 10, "the pop-up's list of albums")
    road.settle(0.3)


def steps(road):
    @starts_app
    def start():
        make_library(road)
        road.start_app()

    def new_design():
        road.new_design()
        pic = road.grab()
        road.state["row"] = track_row(road, pic)
        road.state["empty_popup"] = popup_ink(road, pic)

    def click_imports_first_album():
        bx, _, y = road.state["row"]
        road.click(bx, y)
        road.settle(1.0)
        save(road, "Untitled1")
        titles, meta, text = saved_tracks(road, "Untitled1")
        check(titles == ["Morning Light", "Long Road"], "the design took %s, not the first album" % titles)
        check(meta.get("XMTI") == "Ann Arbor/First Album", "the list is named %r" % meta.get("XMTI"))
        check(meta.get("XSRC") == "Music Folder", "the source is %r" % meta.get("XSRC"))
        check(meta.get("XMPE") == "Ann Arbor" and meta.get("XMAL") == "First Album",
              "album meta information: %s" % meta)
        pic = road.grab()
        road.shot("first-album")
        ink = popup_ink(road, pic)
        check(ink > road.state["empty_popup"] + 40,
              "the playlist pop-up shows no album name (%d dark, %d before)" % (ink, road.state["empty_popup"]))

    def popup_chooses_second_album():
        s = road.session
        road.new_design()
        _, px, y = road.state["row"]
        # Back to the music folder through the held menu: its albums are
        # listed and the first is imported at once.
        music_folder_then_album_list(road)
        # The list opens with the chosen album over the pop-up: Albums (a
        # title) above it, the second album one row below.
        road.click(px, y + 22)
        road.settle(1.0)
        save(road, "Untitled3")
        titles, meta, _ = saved_tracks(road, "Untitled3")
        check(titles == ["Harbour", "Quiet Tide", "Last Call"], "the second album gave %s" % titles)
        check(meta.get("XMAL") == "Sea Songs", "album meta information: %s" % meta)

    def text_file_from_held_menu():
        road.new_design()
        choose_text_file(road)
        save(road, "Untitled2")
        titles, meta, _ = saved_tracks(road, "Untitled2")
        check(titles == [CSV_TITLE, "Closer"], "the text file gave %s" % titles)
        pic = road.grab()
        road.shot("text-file")
        ink = popup_ink(road, pic)
        check(ink <= road.state["empty_popup"] + 10, "the playlist pop-up still shows an album for a text file")

    def no_dialog():
        """No alert came up: every import so far came whole."""
        extra = [w for w in road.session.windows(pid=road.app.pid) if w != road.window and road.is_dialog(w)]
        check(not extra, "an alert came up: %d dialog window(s)" % len(extra))

    def album_with_megabyte_covers():
        road.new_design()
        _, px, y = road.state["row"]
        # The music folder again; its first album comes in, then the pop-up
        # opens with that album over it: Big Covers is two rows below.
        music_folder_then_album_list(road)
        road.click(px, y + 44)
        deadline = time.monotonic() + 60
        while True:
            save(road, "Untitled4")
            titles, meta, _ = saved_tracks(road, "Untitled4")
            if len(titles) == BIG_ALBUM_TRACKS or time.monotonic() > deadline:
                break
            road.settle(1.0)
        check(titles == ["Cover %d" % n for n in range(1, BIG_ALBUM_TRACKS + 1)],
              "the album of 1 MB covers gave %d tracks: %s" % (len(titles), titles[:3]))
        check(meta.get("XMAL") == "Big Covers", "album meta information: %s" % meta)
        pictures = saved_pictures(road, "Untitled4")
        check(all(p == road.state["cover"] for p in pictures),
              "%d of %d tracks kept their 1 MB cover" % (sum(p == road.state["cover"] for p in pictures), len(pictures)))
        no_dialog()

    def big_library_playlist():
        write_rhythmbox_library(road)
        road.new_design()
        bx, _, y = road.state["row"]
        s = road.session
        # The rows below the button: its hidden title, then the helpers.
        rhythmbox = helper_titles(road).index("quillmark-tracks-rhythmbox") + 1
        hold_button(road)
        before = set(s.windows(pid=road.app.pid))
        started = time.monotonic()
        road.click(bx + 40, y + 22 * rhythmbox)
        # While the library is read the window answers: the File menu opens
        # at a click, before the tracks can have arrived.
        road.click(20, 10)
        wait_until(lambda: [w for w in s.windows(pid=road.app.pid) if w not in before], 10, "the File menu")
        answered = time.monotonic() - started
        s.key("Escape")
        road.settle(0.3)
        # Saved once the tracks are in (a design without changes is not).
        titles, meta = [], {}
        while time.monotonic() - started < 30 and len(titles) != PLAYLIST_SONGS:
            s.xdo("windowactivate", "--sync", road.window)
            s.key("ctrl+s")
            road.settle(0.5)
            if has_tracks(road, "Untitled5"):
                titles, meta, _ = saved_tracks(road, "Untitled5")
        took = time.monotonic() - started
        print("road:      2,000 of 10,000 songs in %.1f s; the window answered after %.2f s" % (took, answered))
        # Read on the main thread, the library held the window for seconds.
        check(answered < 3.0, "the window answered only after %.1f s" % answered)
        check(len(titles) == PLAYLIST_SONGS, "the playlist gave %d tracks, not %d" % (len(titles), PLAYLIST_SONGS))
        check(titles[1] == "Song 7" and titles[-1] == "Song %d" % ((PLAYLIST_SONGS - 1) * 7 % LIBRARY_SONGS),
              "the tracks came out of order: %s ... %s" % (titles[:2], titles[-1:]))
        check(meta.get("XMTI") == "Road Mix" and meta.get("XSRC") == "Rhythmbox", "meta information: %s" % meta)
        no_dialog()

    def switch_after_tags_and_imports():
        """A new user's way to a crash: a text template, the music folder,
        tags put into the template's texts, a text file, Save, and another
        design clicked in the library."""
        s = road.session
        road.new_design()
        name = "Untitled6"
        cx, cy, r = road.state["disc"]
        # The white disc is the label (a radius of 168 points) grown by
        # the print bleed (2 mm).
        scale = r / (168.0 + 5.6692915)

        def at(x, y):
            """A point of the disc label (points, y up) in the window."""
            return int(cx + (x - 168) * scale), int(cy + (168 - y) * scale)

        # The text-template list beside the canvas: each entry shows a title
        # and a line below it. The entries are tried in turn until the disc
        # shows the title box of "Title and Artist": 240 points wide, from
        # 232 to 272 points up (the other templates' boxes are narrower or
        # higher up).
        def shows_title_and_artist(pic):
            _, mid = at(168, 252)
            return all(any(bluish(*pic.at(x, mid)) for x in range(edge - 3, edge + 4))
                       for edge in (at(48, 0)[0], at(288, 0)[0]))
        found = False
        for entry in text_template_entries(road, road.grab()):
            road.click(*entry)
            road.settle(0.6)
            if shows_title_and_artist(road.grab()):
                found = True
                break
        check(found, "no text template shows its title box where \"Title and Artist\" has it")
        road.shot("text-template")

        # The music folder from the held menu.
        bx, _, y = road.state["row"]
        hold_button(road)
        road.click(bx + 40, y + menu_row(road, 0))
        road.settle(1.0)

        # A tag into each of the template's texts: the title box's text
        # becomes Album, the artist box's Artist.
        left, top = road.state["panel"]
        for (x, y_), downs in (((168, 252), 4), ((168, 80), 3)):
            road.click(*at(x, y_), repeat=2)
            road.settle()
            s.key("ctrl+a")
            road.click(*road.find_insert_tag(road.grab(), left, top))
            road.settle(0.6)
            for _ in range(downs):
                s.key("Down")
            s.key("Return")
            road.settle()
            # Away from every item: editing ends.
            road.tool(0)
            road.settle(0.2)
            road.click(*at(168 - 120, 168))
            road.settle()
        road.shot("tags-inserted")

        choose_text_file(road)

        save(road, name)
        check(title_box(road, name) == (48.0, 232.0), "the design holds another template than Title and Artist")
        titles, _, _ = saved_tracks(road, name)
        check(titles == [CSV_TITLE, "Closer"], "the text file gave %s" % titles)
        data = open(road.data_xml(name), encoding="utf-8").read()
        check("TALB" in data and "TPE1" in data, "the saved texts hold no Album and Artist tags")

        # Another design of the library: the first one, above this one.
        pic = road.grab()
        first = road.first_row_y(pic) + 18
        road.click(60, first)
        road.settle(2.0)
        check(road.app.poll() is None, "the application ended (status %s) on showing another design"
              % road.app.returncode)
        road.shot("another-design")
        # It still answers: a new design opens in Edit.
        road.new_design()

    def quit():
        road.quit_app()

    return [
        ("start with tagged files in ~/Music", start),
        ("new design shows the track-source button", new_design),
        ("a click imports the first album into the design", click_imports_first_album),
        ("Text File... from the held menu imports a CSV", text_file_from_held_menu),
        ("the playlist pop-up imports another album", popup_chooses_second_album),
        ("an album of 60 tracks with 1 MB covers comes whole", album_with_megabyte_covers),
        ("2,000 songs of a 10,000-song library, the window answering", big_library_playlist),
        ("tags, a text file, Save, then another design: no crash", switch_after_tags_and_imports),
        ("quit", quit),
    ]
