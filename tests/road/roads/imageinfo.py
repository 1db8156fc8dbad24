"""The image information sheet: a picture pasted onto a new design is
double-clicked; the sheet shows it; the slider is brought to 50 % from the
keyboard, a crop is drawn with Shift, and OK puts the smaller picture in.
Undo brings the picture back. Checked in window pictures and in the
pictures of the saved designs."""

import glob
import os
import struct
import zlib

from road import check, starts_app, tiff_size
from xsession import wait_until

# The picture: 400 x 300, its left half a strong purple, its right half teal.
PURPLE = (170, 20, 150)
TEAL = (20, 150, 140)


def png(path, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = bytes(PURPLE) * (width // 2) + bytes(TEAL) * (width - width // 2)
    raw = b"".join(b"\x00" + row for _ in range(height))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def near(c, want, tol=30):
    return all(abs(a - b) <= tol for a, b in zip(c, want))


def box(pic, colour, x0=0, y0=0, x1=None, y1=None, step=2):
    """The bounding box of pixels near `colour`, and their count."""
    x1 = pic.width if x1 is None else x1
    y1 = pic.height if y1 is None else y1
    xs, ys = [], []
    for y in range(max(0, y0), min(pic.height, y1), step):
        for x in range(max(0, x0), min(pic.width, x1), step):
            if near(pic.at(x, y), colour):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None, 0
    return (min(xs), min(ys), max(xs), max(ys)), len(xs)


def saved_pictures(road, name):
    """(width, height) of every TIFF or PNG picture in a saved design."""
    folder = os.path.dirname(road.data_xml(name))
    sizes = []
    for path in sorted(glob.glob(os.path.join(folder, "**", "*"), recursive=True)):
        head = open(path, "rb").read(32) if os.path.isfile(path) else b""
        if head[:2] in (b"II", b"MM"):
            w, h, _ = tiff_size(path)
            sizes.append((w, h))
        elif head[:8] == b"\x89PNG\r\n\x1a\n":
            sizes.append(struct.unpack(">II", head[16:24]))
    return sizes


def save(road, name):
    s = road.session
    path = road.data_xml(name)
    before = os.path.getmtime(path) if os.path.exists(path) else None
    s.xdo("windowactivate", "--sync", road.window)
    s.key("ctrl+s")
    wait_until(lambda: os.path.exists(path) and os.path.getmtime(path) != before, 10, "the saved design " + name)
    road.settle(0.6)


def sheet_window(road, before):
    s = road.session
    for w in s.windows(pid=road.app.pid):
        if w not in before and w != road.window and road.is_dialog(w):
            return w
    return None


# The booklet's four pages, one colour each.
PAGE_COLOURS = [(200, 40, 40), (40, 160, 60), (40, 70, 200), (220, 170, 30)]


def four_page_pdf(path):
    """A PDF of four 300 x 200 point pages, each filled with its colour."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [%s] /Count 4 >>" % " ".join("%d 0 R" % (3 + 2 * i) for i in range(4))]
    for i, (r, g, b) in enumerate(PAGE_COLOURS):
        content = "%.3f %.3f %.3f rg 0 0 300 200 re f" % (r / 255, g / 255, b / 255)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents %d 0 R >>" % (4 + 2 * i))
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    out = b"%PDF-1.4\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (n, body)).encode()
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode()
    out += "".join("%010d 00000 n \n" % o for o in offsets).encode()
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)).encode()
    with open(path, "wb") as f:
        f.write(out)


def booklet_elements(road, name):
    import xml.etree.ElementTree as ET
    root = ET.parse(road.data_xml(name)).getroot()
    return [e.get("type") for e in root.iter("DesignElement") if e.get("type") == "CDDoubleCover"]


def sheet_shot(road, name):
    """The sheet's own picture (the screen's lacks it under some managers)."""
    os.makedirs(road.shots, exist_ok=True)
    try:
        road.session.save_png(road.session.grab(road.state["sheet"]), os.path.join(road.shots, "sheet-%s.png" % name))
    except Exception as e:  # a picture is a help, never a failure
        print("road:   (no picture: %s)" % e)


def steps(road):
    s = road.session

    @starts_app
    def start():
        road.start_app()

    def paste_picture():
        road.new_design()
        path = os.path.join(s.home, "picture.png")
        png(path, 400, 300)
        # The canvas takes the keyboard: a click beside the disc.
        cx, cy, r = road.state["disc"]
        road.paste_file(path, "image/png", (cx - r - 25, cy))
        pic = wait_until(lambda: (lambda p: p if box(p, PURPLE)[1] > 200 else None)(road.grab()), 10,
                         "the pasted picture on the canvas")
        (x0, y0, x1, y1), _ = box(pic, PURPLE)
        teal, _ = box(pic, TEAL)
        check(teal is not None, "the picture's right half is not shown")
        road.state["picture"] = (x0, y0, teal[2], y1)
        road.shot("pasted")
        save(road, "Untitled1")
        check(saved_pictures(road, "Untitled1") == [(400, 300)],
              "the saved design holds %s, not the 400 x 300 picture" % saved_pictures(road, "Untitled1"))

    def double_click_for_sheet(x, y, before, shot):
        """Double-clicks the picture at (x, y) in the window and waits for
        the image information sheet, which must show both halves of it;
        gives the halves' boxes in the sheet."""
        road.click(x, y, repeat=2)
        sheet = wait_until(lambda: sheet_window(road, before), 10, "the image information sheet")
        road.state["sheet"] = sheet
        road.settle(0.6)
        pic = s.grab(sheet)
        sheet_shot(road, shot)
        purple, n = box(pic, PURPLE)
        teal, m = box(pic, TEAL)
        check(purple and teal and n > 500 and m > 500, "the sheet does not show the picture")
        return purple, teal

    def double_click_opens_sheet():
        x0, y0, x1, y1 = road.state["picture"]
        before = set(s.windows(pid=road.app.pid))
        # Away from the picture first: the double-click then finds it
        # among the design's items. (Not where the pointer already is: a
        # synchronous move there waits for motion that never comes.)
        cx, cy, r = road.state["disc"]
        road.click(cx - r - 30, cy + 8)
        road.settle(0.3)
        purple, teal = double_click_for_sheet((x0 + x1) // 2, (y0 + y1) // 2, before, "opened")
        check(teal[0] > purple[0], "the sheet shows the picture's halves the wrong way round")
        road.state["sheet_picture"] = (purple[0], purple[1], teal[2], teal[3])

    def reduce_and_crop_with_shift():
        sheet = road.state["sheet"]
        s.xdo("windowactivate", "--sync", sheet)
        # The slider has the keyboard: five pages down are 50 %.
        for _ in range(5):
            s.key("Next")
        road.settle(0.5)
        sx, sy, _, _ = s.geometry(sheet)
        pic = s.grab(sheet)
        purple, _ = box(pic, PURPLE)
        teal, _ = box(pic, TEAL)
        check(purple and teal, "the picture is gone from the sheet after reducing")
        x0, y0, x1, y1 = purple[0], purple[1], teal[2], teal[3]
        # From a quarter in to the middle, Shift held: a 4:3 crop across
        # both halves.
        w, h = x1 - x0, y1 - y0
        fx, fy = x0 + w // 4, y0 + h // 4
        tx, ty = x0 + (w * 3) // 4, y0 + (h * 3) // 4 + 20
        s.xdo("keydown", "shift")
        try:
            s.drag(sx + fx, sy + fy, sx + tx, sy + ty, steps=10)
        finally:
            s.xdo("keyup", "shift")
        road.settle(0.5)
        sheet_shot(road, "cropped")

    def press_ok(shot):
        """Clicks the sheet's OK (the last button of its bottom row), waits
        for it to close and saves the design."""
        sheet = road.state["sheet"]
        sx, sy, sw, sh = s.geometry(sheet)
        s.click(sx + sw - 50, sy + sh - 24)
        wait_until(lambda: sheet not in s.windows(pid=road.app.pid), 10, "the sheet to close")
        road.settle(1.0)
        road.shot(shot)
        save(road, road.state.get("design", "Untitled1"))

    def ok_puts_the_smaller_picture_in():
        press_ok("after-ok")
        sizes = saved_pictures(road, "Untitled1")
        check(len(sizes) == 1, "the saved design holds %s pictures" % sizes)
        w, h = sizes[0]
        check(90 <= w <= 110 and 68 <= h <= 82,
              "the new picture is %d x %d, not the half of a 200 x 150 crop" % (w, h))
        check(abs(w * 3 - h * 4) <= 8, "the Shift crop is not 4:3 (%d x %d)" % (w, h))
        pic = road.grab()
        purple, _ = box(pic, PURPLE)
        teal, _ = box(pic, TEAL)
        check(purple and teal, "the cropped picture lost one of its halves")
        x0, y0, x1, y1 = road.state["picture"]
        check(teal[2] - purple[0] < (x1 - x0) * 0.8,
              "the picture on the canvas did not shrink to its crop (%d wide, was %d)" % (teal[2] - purple[0], x1 - x0))

    def undo_brings_the_picture_back():
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+z")
        road.settle(0.8)
        road.shot("undone")
        pic = road.grab()
        purple, _ = box(pic, PURPLE)
        teal, _ = box(pic, TEAL)
        x0, y0, x1, y1 = road.state["picture"]
        check(purple and teal and abs((teal[2] - purple[0]) - (x1 - x0)) <= 6,
              "undo did not bring back the whole picture")
        save(road, "Untitled1")
        check(saved_pictures(road, "Untitled1") == [(400, 300)],
              "after undo the design holds %s" % saved_pictures(road, "Untitled1"))

    def paste_booklet_opens_the_sheet():
        path = os.path.join(s.home, "booklet.pdf")
        four_page_pdf(path)
        cx, cy, r = road.state["disc"]
        before = set(s.windows(pid=road.app.pid))
        road.paste_file(path, "application/pdf", (cx - r - 25, cy))
        sheet = wait_until(lambda: sheet_window(road, before), 10, "the booklet import sheet")
        road.state["sheet"] = sheet

        def pages_drawn():
            pic = s.grab(sheet)
            found = [box(pic, c)[1] for c in PAGE_COLOURS]
            return found if all(n > 20 for n in found) else None
        wait_until(pages_drawn, 15, "the pages in the sheet")

        # One page per element: each of the four previews (the list along
        # the right edge) shows its own page, the lower ones once the list is
        # scrolled down to them.
        def previews():
            pic = s.grab(sheet)
            return [box(pic, c, pic.width - 210, 0, pic.width - 14, pic.height - 50)[1] for c in PAGE_COLOURS]
        seen = [0] * 4
        for scroll in range(3):
            try:
                shown = wait_until(lambda: (lambda f: f if sum(n > 20 for n in f) >= 2 else None)(previews()), 10,
                                   "the previews in view")
            except Exception:
                shown = previews()
            seen = [a + b for a, b in zip(seen, shown)]
            sheet_shot(road, "booklet-%d" % scroll)
            # A click in the list's scroll bar below its knob: a page down.
            sx, sy, sw, sh = s.geometry(sheet)
            s.click(sx + sw - 20, sy + sh - 62)
            road.settle(1.0)
        missing = [i + 1 for i, n in enumerate(seen) if n <= 20]
        check(not missing, "the previews do not show pages %s (each page's pixels: %s)" % (missing, seen))

    def ok_adds_the_booklet_and_undo_removes_it():
        press_ok("booklet-added")
        name = road.state.get("design", "Untitled1")
        added = booklet_elements(road, name)
        check(len(added) == 4, "the design holds %d booklet elements, not 4" % len(added))
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+z")
        road.settle(0.8)
        save(road, name)
        left = booklet_elements(road, name)
        check(not left, "one undo left %d booklet elements" % len(left))

    def double_click_just_pasted_picture():
        """On a new design a picture is pasted and double-clicked at once,
        while it is still selected: the sheet opens for it, and a reduction
        with a Shift crop changes that picture, on the canvas and in the
        saved design."""
        road.new_design()
        road.state["design"] = "Untitled2"
        # The canvas takes the keyboard: a click beside the disc.
        cx, cy, r = road.state["disc"]
        before = set(s.windows(pid=road.app.pid))
        road.paste_file(os.path.join(s.home, "picture.png"), "image/png", (cx - r - 35, cy + 10))
        pic = wait_until(lambda: (lambda p: p if box(p, PURPLE)[1] > 200 else None)(road.grab()), 10,
                         "the picture pasted on the new design")
        (x0, y0, _, y1), _ = box(pic, PURPLE)
        teal, _ = box(pic, TEAL)
        # Long enough for the element thumbnail to be drawn again after
        # the paste, as when a user reaches for the picture.
        road.settle(1.5)
        double_click_for_sheet((x0 + teal[2]) // 2, (y0 + y1) // 2, before, "just-pasted")
        reduce_and_crop_with_shift()
        sheet = road.state["sheet"]
        sx, sy, sw, sh = s.geometry(sheet)
        s.click(sx + sw - 50, sy + sh - 24)
        wait_until(lambda: sheet not in s.windows(pid=road.app.pid), 10, "the sheet to close")
        road.settle(1.0)
        road.shot("just-pasted-cropped")
        pic = road.grab()
        purple, _ = box(pic, PURPLE)
        teal_after, _ = box(pic, TEAL)
        check(purple and teal_after, "the cropped picture lost one of its halves")
        check(teal_after[2] - purple[0] < (teal[2] - x0) * 0.8,
              "the picture just pasted did not shrink to its crop on the canvas (%d wide, was %d)"
              % (teal_after[2] - purple[0], teal[2] - x0))
        save(road, "Untitled2")
        sizes = saved_pictures(road, "Untitled2")
        check(len(sizes) == 1 and 90 <= sizes[0][0] <= 110 and 68 <= sizes[0][1] <= 82,
              "the new design holds %s, not the half of a 200 x 150 crop" % sizes)

    def quit():
        road.quit_app()

    return [
        ("start", start),
        ("a pasted picture shows on a new design", paste_picture),
        ("double-click shows the picture in its sheet", double_click_opens_sheet),
        ("the slider reduces to 50 % and Shift draws a crop", reduce_and_crop_with_shift),
        ("OK puts the smaller cropped picture in", ok_puts_the_smaller_picture_in),
        ("undo brings the whole picture back", undo_brings_the_picture_back),
        ("double-click on a picture just pasted shows its sheet and crops it", double_click_just_pasted_picture),
        ("a pasted 4-page PDF opens booklet import with its pages", paste_booklet_opens_the_sheet),
        ("OK adds 4 booklet elements; one undo removes them", ok_adds_the_booklet_and_undo_removes_it),
        ("quit", quit),
    ]
