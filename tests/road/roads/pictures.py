"""Picture import: Insert Picture in the Edit panel opens the picture sheet on
the pictures folder (the default source of a new user without a photo
library), a double click on a thumbnail imports that picture, and the
picture shows on the canvas and in the saved data.xml. Then a montage of all
five pictures, laid out as a film strip under a star mask, is joined by a
file dragged from another program onto the sheet's drop well and goes in as
one PDF picture; the album pop-up switches the grid to a subfolder. A
montage of six 640 x 480 photos of another subfolder goes in with every photo
at 200 ppi or more on the label, and the sheet's own source pop-up reaches an
image library from Edit."""

import os
import re
import struct
import subprocess
import time
import zlib

from road import StepFailed, check, panel_grey, starts_app
from xsession import wait_until

# The pictures: one strongly coloured, so that the canvas and the sheet's
# grid can be told from everything else.
COLOURS = {"Red Square.png": (220, 20, 20), "Green.png": (20, 170, 40), "Blue.png": (30, 60, 210),
           "Orange.png": (240, 150, 20), "Purple.png": (130, 40, 160)}
# A subfolder of Pictures, an album of its own.
HOLIDAY = {"Beach.png": (20, 200, 210), "Sea.png": (20, 190, 200)}
# The file dropped from another program: a large bitmap.
DROPPED = (250, 230, 40)
# Six photos of 640 x 480 in a subfolder listed after Holiday.
TRIP = {"Trip %d.png" % i: rgb for i, rgb in enumerate(
    [(200, 60, 140), (60, 200, 140), (140, 60, 200), (200, 200, 60), (60, 140, 200), (230, 110, 60)], 1)}


def near(rgb, target, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, target))


def colour_count(pic, target, x0, y0, x1, y1, step=2):
    return pic.count(lambda r, g, b: near((r, g, b), target), x0, y0, x1, y1, step=step)


def runs_along(pic, y, x0, x1, background, gap=4):
    """Runs of pixels along a line that differ from the background."""
    return runs_where(pic, y, x0, x1, lambda p: max(abs(p[i] - background[i]) for i in range(3)) <= 3, gap)


def bands_from_bottom(pic, x0, x1, background, lowest=0):
    """Horizontal bands holding controls, from the bottom of a picture up to
    `lowest`: (top, bottom) of each."""
    bands, inside, bottom = [], False, 0
    for y in range(pic.height - 3, lowest, -1):
        busy = bool(runs_along(pic, y, x0, x1, background))
        if busy and not inside:
            bottom = y
        if not busy and inside:
            bands.append((y + 1, bottom))
        inside = busy
    return bands


class Sheet:
    """The picture sheet's controls, found in a picture of it: the bottom
    band holds Cancel and Import, the band above it the montage controls
    (Make Montage, Add to Montage while a montage exists, the layout pop-up,
    the border field, the mask button)."""

    def __init__(self, pic):
        self.pic = pic
        self.background = pic.at(pic.width - 3, pic.height - 3)
        bands = bands_from_bottom(pic, 4, pic.width - 4, self.background, pic.height // 2)
        check(len(bands) >= 2, "the sheet's button rows were not found (%d)" % len(bands))
        self.buttons_y = (bands[0][0] + bands[0][1]) // 2
        self.montage_y = (bands[1][0] + bands[1][1]) // 2
        self.montage_top = bands[1][0]
        self.buttons = [r for r in runs_along(pic, self.buttons_y, 4, pic.width - 4, self.background) if r[1] - r[0] > 20]
        self.montage = [r for r in runs_along(pic, self.montage_y, 4, pic.width - 4, self.background) if r[1] - r[0] > 10]
        check(len(self.buttons) >= 2, "Cancel and Import were not found (%s)" % self.buttons)

    @staticmethod
    def centre(run, y):
        return (run[0] + run[1]) // 2, y

    def montage_control(self, index):
        check(len(self.montage) > index, "the montage row holds %d controls: %s" % (len(self.montage), self.montage))
        return self.centre(self.montage[index], self.montage_y)

    def cancel(self):
        return self.centre(self.buttons[-2], self.buttons_y)

    def import_button(self):
        return self.centre(self.buttons[-1], self.buttons_y)

    def drop_well(self):
        """The drop well: right column, the first line of dark text above the
        montage row."""
        x0, x1 = self.pic.width // 2 + 10, self.pic.width - 10
        for y in range(self.montage_top - 4, self.pic.height // 3, -1):
            xs = [x for x in range(x0, x1) if sum(self.pic.at(x, y)) < 200]
            if len(xs) > 3:
                return (min(xs) + max(xs)) // 2, y
        raise StepFailed("the drop well was not found")

    def preview_box(self):
        """The right column above the drop well."""
        _, y = self.drop_well()
        return self.pic.width // 2, 30, self.pic.width - 4, y - 40



def png_data(w, h, rgb):
    """A PNG of one plain colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * w
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * h)) + chunk(b"IEND", b""))


def png(path, w, h, rgb):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png_data(w, h, rgb))


def make_pictures(road):
    s = road.session
    os.makedirs(s.config, exist_ok=True)
    with open(os.path.join(s.config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="$HOME/Pictures"\n')
    for name, rgb in COLOURS.items():
        png(os.path.join(s.home, "Pictures", name), 160, 120, rgb)
    for name, rgb in HOLIDAY.items():
        png(os.path.join(s.home, "Pictures", "Holiday", name), 160, 120, rgb)
    for name, rgb in TRIP.items():
        png(os.path.join(s.home, "Pictures", "Trip", name), 640, 480, rgb)
    png(os.path.join(s.home, "Desktop", "Dropped.png"), 1600, 1200, DROPPED)


def reddish(r, g, b):
    return r > 180 and g < 80 and b < 80


def runs_where(pic, y, x0, x1, quiet, gap=4):
    """The runs of drawn columns along a line, split at `gap` columns whose
    pixels are `quiet` (background)."""
    runs, start, still, end = [], None, 0, 0
    for x in range(max(0, x0), min(pic.width, x1)):
        if not quiet(pic.at(x, y)):
            if start is None:
                start = x
            still = 0
            end = x
        elif start is not None:
            still += 1
            if still >= gap:
                runs.append((start, end))
                start = None
    if start is not None:
        runs.append((start, end))
    return runs


def busy_runs(pic, y, x0, x1, gap=4):
    """The runs of drawn columns along a line, split at gaps of panel grey."""
    return runs_where(pic, y, x0, x1, panel_grey, gap)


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


def pdf_picture_resolutions(pdf, scale=1.0):
    """(pixels wide, pixels per inch) of every bitmap a PDF draws, from the
    matrices its page's content stream sets (Qt's PDFs: flate streams, images
    named /ImN with object N). `scale` is the PDF's points on the label per
    point of its page."""
    widths = {}
    for m in re.finditer(rb"\n(\d+) 0 obj\s*<<[^>]*?/Subtype\s*/Image\s*/Width\s+(\d+)", pdf):
        widths[m.group(1).decode()] = int(m.group(2))
    names = {n.decode(): o.decode() for n, o in re.findall(rb"/(Im\d+)\s+(\d+)\s+0\s+R", pdf)}
    found = []
    for m in re.finditer(rb"stream\r?\n", pdf):
        end = pdf.find(b"endstream", m.end())
        try:
            content = zlib.decompress(pdf[m.end():end])
        except zlib.error:
            continue
        ctm, stack, operands = [1.0, 0.0, 0.0, 1.0, 0.0, 0.0], [], []
        for token in content.split():
            if token == b"q":
                stack.append(ctm)
            elif token == b"Q":
                ctm = stack.pop() if stack else ctm
            elif token == b"cm" and len(operands) >= 6:
                a, b, c, d, e, f = (float(v) for v in operands[-6:])
                A, B, C, D, E, F = ctm
                ctm = [a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D, e * A + f * C + E, e * B + f * D + F]
            elif token == b"Do" and operands and operands[-1][:1] == b"/":
                name = operands[-1][1:].decode()
                pixels = widths.get(names.get(name, ""))
                points = (ctm[0] ** 2 + ctm[1] ** 2) ** 0.5 * scale
                if pixels and points > 0:
                    found.append((pixels, pixels / (points / 72.0)))
            if re.fullmatch(rb"[-+]?[\d.]+|/\S+", token):
                operands.append(token)
            else:
                operands = []
    return found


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

    def open_sheet():
        s = road.session
        before = set(s.windows(pid=road.app.pid))
        road.click(*road.state["button"])

        def sheet():
            for w in s.windows(pid=road.app.pid):
                if w not in before and w != road.window and road.is_dialog(w):
                    return w
            return None
        return wait_until(sheet, 10, "the picture sheet")

    def grid_cells(panel, colours, what):
        """The centres of the grid's cells of these colours (the grid is the
        sheet's left half), once all of them are there."""
        s = road.session

        def found():
            pic = s.grab(panel)
            centres = {}
            for name, rgb in colours.items():
                xs, ys = [], []
                for y in range(30, pic.height - 60, 2):
                    for x in range(4, pic.width // 2 - 20, 2):
                        if near(pic.at(x, y), rgb, 25):
                            xs.append(x)
                            ys.append(y)
                if len(xs) < 40:
                    return None
                centres[name] = (sum(xs) // len(xs), sum(ys) // len(ys))
            return centres, pic
        return sheet_wait(panel, found, 10, what)

    def save_with_picture(name):
        """Saves the design and checks that it holds a picture; answers its
        package folder."""
        s = road.session
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+s")
        wait_until(lambda: os.path.exists(road.data_xml(name)), 10, "the saved design")
        road.settle()
        text = open(road.data_xml(name), encoding="utf-8").read()
        check("QBImageItem" in text, "the saved design holds no picture")
        return os.path.dirname(road.data_xml(name))

    def sheet_shot(panel, name):
        """A picture of the sheet beside the road's own (which show it black)."""
        road.shot_number += 1
        os.makedirs(road.shots, exist_ok=True)
        try:
            road.session.save_png(road.session.grab(panel),
                                  os.path.join(road.shots, "%02d-%s.png" % (road.shot_number, name)))
        except Exception as e:  # a picture is a help, never a failure
            print("road:   (no picture: %s)" % e)

    def sheet_wait(panel, test, seconds, what):
        """wait_until, with a picture of the sheet when it fails."""
        try:
            return wait_until(test, seconds, what)
        except Exception:
            sheet_shot(panel, "sheet")
            raise

    def montage_in_preview(panel, colours):
        """A test that holds when every one of the colours shows in the
        sheet's preview: it answers the sheet's picture then."""
        def shown():
            pic = road.session.grab(panel)
            x0, y0, x1, y1 = Sheet(pic).preview_box()
            seen = [n for n, rgb in colours.items() if colour_count(pic, rgb, x0, y0, x1, y1) > 20]
            return pic if len(seen) == len(colours) else None
        return shown

    def sheet_click(panel, x, y, **kw):
        s = road.session
        px, py, _, _ = s.geometry(panel)
        s.click(px + x, py + y, **kw)

    def next_album(panel, colours, what):
        """Chooses the album after the one shown in the album pop-up (along
        the top, right of the source pop-up); answers the new album's cells
        as grid_cells does."""
        s = road.session
        sheet_click(panel, s.grab(panel).width * 2 // 3, 22)
        road.settle(0.6)
        s.key("Down")
        s.key("Return")
        road.settle(1.0)
        return grid_cells(panel, colours, what)

    def select_range(panel, first, last):
        """A click on the first cell and a shift-click on the last select
        every cell between them."""
        s = road.session
        sheet_click(panel, *first)
        road.settle(0.3)
        s.xdo("keydown", "shift")
        sheet_click(panel, *last)
        s.xdo("keyup", "shift")
        road.settle(0.5)

    def insert_picture_opens_sheet():
        s = road.session
        panel = open_sheet()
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
        package = save_with_picture("Untitled1")
        # The package keeps the picture: a bitmap of the chosen file's 160 x
        # 120 pixels.
        sizes = [tiff_size(os.path.join(package, n)) for n in os.listdir(package) if n != "data.xml"]
        check((160, 120) in sizes, "the saved design keeps no 160 x 120 picture (%s)" % sizes)

    def film_strip_montage():
        s = road.session
        road.new_design()
        panel = open_sheet()
        road.state["sheet"] = panel
        road.settle(1.0)
        cells, pic = grid_cells(panel, COLOURS, "the five thumbnails in the grid")
        # Blue is first and Red Square last (sorted without case).
        select_range(panel, cells["Blue.png"], cells["Red Square.png"])
        sheet = Sheet(s.grab(panel))
        sheet_click(panel, *sheet.montage_control(0))  # Make Montage
        road.settle(1.0)

        sheet_wait(panel, montage_in_preview(panel, COLOURS), 10, "a montage of the five pictures in the preview")
        # Add to Montage now stands beside Clear Montage: the layout pop-up is
        # third, the mask button fifth.
        sheet = Sheet(s.grab(panel))
        sheet_click(panel, *sheet.montage_control(2))
        road.settle(0.6)
        s.key("Down")
        s.key("Return")  # Film Strip
        road.settle(1.0)
        x, y = sheet.montage_control(4)
        px, py, _, _ = s.geometry(panel)
        s.move(px + x, py + y)
        s.xdo("mousedown", "1")
        time.sleep(0.8)
        s.xdo("mouseup", "1")
        road.settle(0.4)
        # None, Circle, Oval, Square, Rounded Rect, Rounded Square, Star.
        s.key(*(["Down"] * 7))
        s.key("Return")
        road.settle(1.0)

        def strip_with_star():
            pic = s.grab(panel)
            x0, y0, x1, y1 = Sheet(pic).preview_box()
            # The film: dark grey with white perforations.
            film = pic.count(lambda r, g, b: near((r, g, b), (85, 85, 85), 20), x0, y0, x1, y1, step=2)
            holes = pic.count(lambda r, g, b: min(r, g, b) > 235, x0, y0, x1, y1, step=1)
            # Each picture is cut to a star: its colour fills well under the
            # rectangle around it.
            stars = 0
            for rgb in COLOURS.values():
                points = [(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2) if near(pic.at(x, y), rgb, 30)]
                if len(points) < 30:
                    continue
                w = (max(p[0] for p in points) - min(p[0] for p in points)) // 2 + 1
                h = (max(p[1] for p in points) - min(p[1] for p in points)) // 2 + 1
                if 0.25 < len(points) / (w * h) < 0.7:
                    stars += 1
            return pic if film > 300 and holes > 30 and stars >= 4 else None
        sheet_wait(panel, strip_with_star, 10, "a film strip under a star mask in the preview")
        sheet_shot(panel, "montage-sheet")

        # A file dragged from another program onto the drop well joins it.
        source_path = os.environ.get("QUILLMARK_ROAD_DRAG_SOURCE")
        check(source_path and os.path.exists(source_path), "no drag-source program (QUILLMARK_ROAD_DRAG_SOURCE)")
        dropped = os.path.join(s.home, "Desktop", "Dropped.png")
        source = subprocess.Popen([source_path, dropped], env=dict(s.env, QT_QPA_PLATFORM="xcb"),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = wait_until(lambda: (s.windows(name="road-drag-source") or [None])[0], 10, "the drag source")
            road.settle(0.5)
            gx, gy, gw, gh = s.geometry(window)
            wx, wy = Sheet(s.grab(panel)).drop_well()
            px, py, _, _ = s.geometry(panel)
            s.drag(gx + gw // 2, gy + gh // 2, px + wx, py + wy, steps=20)

            def dropped_in():
                pic = s.grab(panel)
                x0, y0, x1, y1 = Sheet(pic).preview_box()
                return pic if colour_count(pic, DROPPED, x0, y0, x1, y1) > 20 else None
            sheet_wait(panel, dropped_in, 10, "the dropped picture in the montage")
        finally:
            source.terminate()
            source.wait(5)
        road.settle(0.5)
        s.xdo("windowactivate", "--sync", panel)
        sheet = Sheet(s.grab(panel))
        sheet_click(panel, *sheet.import_button())
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the sheet to close")
        road.settle(1.0)

        def on_canvas():
            pic = road.grab()
            x, y, r = road.state["disc"]
            shown = [n for n, rgb in list(COLOURS.items()) + [("dropped", DROPPED)]
                     if colour_count(pic, rgb, x - r, y - r, x + r, y + r, step=3) > 4]
            return pic if len(shown) == 6 else None
        wait_until(on_canvas, 10, "the six-picture montage on the canvas")
        road.shot("montage")
        package = save_with_picture("Untitled2")
        pdfs = []
        for n in os.listdir(package):
            with open(os.path.join(package, n), "rb") as f:
                if f.read(5) == b"%PDF-":
                    pdfs.append(n)
        check(len(pdfs) == 1, "the montage is not kept as one PDF picture (%s)" % sorted(os.listdir(package)))

    def another_album():
        s = road.session
        panel = open_sheet()
        road.settle(1.0)
        # The sheet opens on the album it showed last.
        grid_cells(panel, COLOURS, "the Pictures album again")
        cells, pic = next_album(panel, HOLIDAY, "the Holiday album's pictures in the grid")
        sheet_shot(panel, "holiday")
        for name, rgb in COLOURS.items():
            check(colour_count(pic, rgb, 4, 30, pic.width // 2 - 20, pic.height - 60) < 10,
                  "%s still shows in the Holiday album's grid" % name)
        sheet = Sheet(pic)
        sheet_click(panel, *sheet.cancel())
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the sheet to close")

    def photo_montage_prints_sharp():
        """Six 640 x 480 photos of the Trip album made into a montage on a
        new design: the saved picture holds each photo at 200 ppi or more on
        the label (the grid's thumbnails would give about 80)."""
        s = road.session
        road.new_design()
        panel = open_sheet()
        road.settle(1.0)
        grid_cells(panel, HOLIDAY, "the Holiday album the sheet showed last")
        cells, _ = next_album(panel, TRIP, "the Trip album's six photos in the grid")
        select_range(panel, cells["Trip 1.png"], cells["Trip 6.png"])
        sheet_click(panel, *Sheet(s.grab(panel)).montage_control(0))  # Make Montage

        sheet_wait(panel, montage_in_preview(panel, TRIP), 10, "a montage of the six photos in the preview")
        sheet_click(panel, *Sheet(s.grab(panel)).import_button())
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the sheet to close")
        road.settle(1.0)
        road.shot("photo-montage")
        package = save_with_picture("Untitled3")
        text = open(road.data_xml("Untitled3"), encoding="utf-8").read()
        item = re.search(r'<QBImageItem[^>]*\bw="([\d.]+)"[^>]*name="([^"]+)"', text)
        check(item is not None, "the saved design names no picture file")
        with open(os.path.join(package, item.group(2)), "rb") as f:
            pdf = f.read()
        check(pdf.startswith(b"%PDF-"), "the montage is not kept as a PDF picture")
        page = re.search(rb"/MediaBox\s*\[\s*0 0 ([\d.]+)", pdf)
        check(page is not None, "the montage PDF has no page size")
        found = pdf_picture_resolutions(pdf, float(item.group(1)) / float(page.group(1)))
        check(len(found) == 6, "the montage holds %d pictures, not 6" % len(found))
        low = [round(ppi) for _, ppi in found if ppi < 200]
        check(not low, "photos of the montage print at %s ppi on the label" % low)

    def source_from_the_sheet():
        """Edit has no picture-source button: the sheet's own source pop-up
        lists the sources and switches the grid to the partner library."""
        s = road.session
        panel = open_sheet()
        road.settle(1.0)
        sheet_click(panel, 60, 22)  # the source pop-up, top left
        road.settle(0.6)
        s.key("Q")
        s.key("Return")
        road.settle(1.0)

        def library_grid():
            # An image library shows its first picture at once; an album of
            # the pictures folder (Trip, shown last) shows none until chosen.
            pic = s.grab(panel)
            colourful = lambda r, g, b: max(r, g, b) - min(r, g, b) > 25
            grid = pic.count(colourful, 4, 40, pic.width // 2 - 20, pic.height - 60, step=2)
            x0, y0, x1, y1 = Sheet(pic).preview_box()
            preview = pic.count(colourful, x0, y0, x1, y1, step=2)
            return pic if grid > 400 and preview > 1500 else None
        pic = sheet_wait(panel, library_grid, 10, "the image library's thumbnails in the sheet")
        sheet_shot(panel, "library-from-the-sheet")
        sheet_click(panel, *Sheet(pic).cancel())
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the sheet to close")

    return [("Start with a pictures folder", start), ("New design", new_design),
            ("Insert Picture opens the sheet on Pictures", insert_picture_opens_sheet),
            ("A double click imports the picture", double_click_imports),
            ("A film-strip montage with a star and a dropped file goes in as one picture", film_strip_montage),
            ("The album pop-up switches the grid to another album", another_album),
            ("A montage of six 640 x 480 photos prints each at 200 ppi or more", photo_montage_prints_sharp),
            ("The sheet's source pop-up reaches an image library from Edit", source_from_the_sheet)]
