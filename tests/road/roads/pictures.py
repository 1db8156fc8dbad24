"""Picture import: Insert Picture in the Edit panel opens the picture sheet on
the pictures folder (the default source of a new user without a photo
library), a double click on a thumbnail imports that picture, and the
picture shows on the canvas and in the saved data.xml."""

import os
import struct
import zlib

from road import check, panel_grey, starts_app
from xsession import wait_until

# The pictures: one strongly coloured, so that the canvas and the sheet's
# grid can be told from everything else.
COLOURS = {"Red Square.png": (220, 20, 20), "Green.png": (20, 170, 40), "Blue.png": (30, 60, 210)}


def png(path, w, h, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * w
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * h)) + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_pictures(road):
    s = road.session
    os.makedirs(s.config, exist_ok=True)
    with open(os.path.join(s.config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="$HOME/Pictures"\n')
    for name, rgb in COLOURS.items():
        png(os.path.join(s.home, "Pictures", name), 160, 120, rgb)


def reddish(r, g, b):
    return r > 180 and g < 80 and b < 80


def busy_runs(pic, y, x0, x1, gap=4):
    """The runs of drawn columns along a line, split at gaps of panel grey."""
    runs, start, grey = [], None, 0
    for x in range(x0, x1):
        if not panel_grey(pic.at(x, y)):
            if start is None:
                start = x
            grey = 0
            end = x
        elif start is not None:
            grey += 1
            if grey >= gap:
                runs.append((start, end))
                start = None
    if start is not None:
        runs.append((start, end))
    return runs


def insert_picture_button(road, pic):
    """The Insert Picture button: in the panel's top row, right of the colour
    well and the fill and hole pop-ups of the second column."""
    left, top = road.state["panel"]
    x0 = left + 8 + 3 * 32 + 12
    y = None
    for yy in range(top + 4, min(pic.height, top + 80)):
        if any(not panel_grey(pic.at(xx, yy)) for xx in range(x0 + 4, x0 + 60)):
            y = yy + 10
            break
    check(y is not None, "the Edit panel's top row was not found")
    runs = [r for r in busy_runs(pic, y, x0, pic.width - 4) if r[1] - r[0] > 12]
    check(len(runs) >= 4, "the Edit panel's top row holds %d controls" % len(runs))
    start, end = runs[3]
    return (start + end) // 2, y


def red_centre(pic, x0, y0, x1, y1):
    """The centre of the reddish pixels in a rectangle, and their number."""
    xs, ys = [], []
    for y in range(max(0, y0), min(pic.height, y1), 2):
        for x in range(max(0, x0), min(pic.width, x1), 2):
            if reddish(*pic.at(x, y)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None, 0
    return (sum(xs) // len(xs), sum(ys) // len(ys)), len(xs)


def tiff_size(path):
    """Width and height of a TIFF's first image, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:4] == b"II*\x00":
        e = "<"
    elif data[:4] == b"MM\x00*":
        e = ">"
    else:
        return None
    ifd = struct.unpack(e + "I", data[4:8])[0]
    count = struct.unpack(e + "H", data[ifd:ifd + 2])[0]
    found = {}
    for i in range(count):
        entry = data[ifd + 2 + 12 * i: ifd + 14 + 12 * i]
        tag, kind = struct.unpack(e + "HH", entry[:4])
        value = struct.unpack(e + ("H" if kind == 3 else "I"), entry[8:10] if kind == 3 else entry[8:12])[0]
        found[tag] = value
    return found.get(256), found.get(257)


def steps(road):
    @starts_app
    def start():
        make_pictures(road)
        road.start_app()

    def new_design():
        road.new_design()
        pic = road.grab()
        road.state["button"] = insert_picture_button(road, pic)
        cx, cy, r = road.state["disc"]
        _, red = red_centre(pic, cx - r, cy - r, cx + r, cy + r)
        check(red == 0, "the new design shows red already")

    def insert_picture_opens_sheet():
        s = road.session
        before = set(s.windows(pid=road.app.pid))
        road.click(*road.state["button"])

        def sheet():
            for w in s.windows(pid=road.app.pid):
                if w not in before and w != road.window and road.is_dialog(w):
                    return w
            return None
        panel = wait_until(sheet, 10, "the picture sheet")
        road.state["sheet"] = panel
        road.settle(1.5)
        # The pictures folder's three pictures fill the grid; the red one is
        # first (sorted without case: Blue, Green, Red Square).
        def red_cell():
            pic = s.grab(panel)
            centre, n = red_centre(pic, 0, 0, pic.width // 2, pic.height)
            return (centre, pic) if n > 20 else None
        centre, pic = wait_until(red_cell, 10, "the red thumbnail in the sheet's grid")
        road.state["cell"] = centre
        road.shot("sheet")

    def double_click_imports():
        s = road.session
        panel = road.state["sheet"]
        px, py, _, _ = s.geometry(panel)
        cx, cy = road.state["cell"]
        s.click(px + cx, py + cy)
        road.settle(0.5)
        s.click(px + cx, py + cy, repeat=2)
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the sheet to close")
        road.settle(1.0)

        def red_on_canvas():
            pic = road.grab()
            x, y, r = road.state["disc"]
            _, n = red_centre(pic, x - r, y - r, x + r, y + r)
            return pic if n > 200 else None
        wait_until(red_on_canvas, 10, "the red picture on the canvas")
        road.shot("imported")
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+s")
        wait_until(lambda: os.path.exists(road.data_xml("Untitled1")), 10, "the saved design")
        road.settle()
        text = open(road.data_xml("Untitled1"), encoding="utf-8").read()
        check("QBImageItem" in text, "the saved design holds no picture")
        # The package keeps the picture: a bitmap of the chosen file's 160 x
        # 120 pixels.
        package = os.path.dirname(road.data_xml("Untitled1"))
        sizes = [tiff_size(os.path.join(package, n)) for n in os.listdir(package) if n != "data.xml"]
        check((160, 120) in sizes, "the saved design keeps no 160 x 120 picture (%s)" % sizes)

    return [("Start with a pictures folder", start), ("New design", new_design),
            ("Insert Picture opens the sheet on Pictures", insert_picture_opens_sheet),
            ("A double click imports the picture", double_click_imports)]
