"""Masks and filters of a picture: a picture pasted from another program (a
red and blue checkerboard, copied with xclip), then the Edit panel's mask
button held and the star, soften, sepia and a blur chosen from its menu by
keys. Each is seen on the canvas, each is undone, and the saved design shows
the same after a restart."""

import os
import subprocess
import time

from road import check, panel_grey, starts_app
from xsession import wait_until

SIZE = (240, 160)
SQUARE = 20


def checkerboard_png(path):
    w, h = SIZE
    rows = bytearray()
    for y in range(h):
        for x in range(w):
            red = (x // SQUARE + y // SQUARE) % 2 == 0
            rows += bytes((220, 30, 30) if red else (30, 30, 220))
    ppm = b"P6\n%d %d\n255\n" % (w, h) + bytes(rows)
    png = subprocess.run(["pnmtopng"], input=ppm, capture_output=True, check=True).stdout
    with open(path, "wb") as f:
        f.write(png)


def coloured(r, g, b):
    return max(r, g, b) - min(r, g, b) > 60


def picture_box(pic, road, test=coloured):
    """The bounds of the coloured pixels on the canvas (the picture)."""
    cx, cy, r = road.state["disc"]
    xs, ys = [], []
    for y in range(cy - r, cy + r, 2):
        for x in range(cx - r, cx + r, 2):
            if test(*pic.at(x, y)):
                xs.append(x)
                ys.append(y)
    check(len(xs) > 200, "no picture on the canvas")
    return min(xs), min(ys), max(xs), max(ys)


def steps(road):
    s = road.session

    @starts_app
    def start():
        road.start_app()

    def paste_picture():
        road.new_design()
        path = os.path.join(road.work, "checkerboard.png")
        checkerboard_png(path)
        cx, cy, r = road.state["disc"]
        road.paste_file(path, "image/png", (cx - r // 2, cy))
        pic = wait_until(lambda: (lambda p: p if any(coloured(*p.at(x, cy + dy)) for x in range(cx - r, cx + r, 3)
                                                       for dy in range(-r // 2, r // 2, 9)) else None)(road.grab()),
                         10, "the pasted picture on the canvas")
        road.state["box"] = picture_box(pic, road)
        road.state["plain"] = pic
        road.shot("pasted")

    def mask_button():
        """The mask button: the last cell of the panel's picture row, right of
        Crop, found as the rightmost busy run of that row."""
        pic = road.grab()
        left, top = road.state["panel"]
        y = top + 22
        runs = []
        inside = False
        for x in range(left + 300, pic.width - 220):
            busy = not panel_grey(pic.at(x, y))
            if busy and not inside:
                runs.append([x, x])
            if busy:
                runs[-1][1] = x
            inside = busy
        check(runs, "no picture row in the Edit panel")
        x0, x1 = runs[-1]
        return (x0 + x1) // 2, y

    def choose(downs, right=False):
        """Holds the mask button and picks a menu row by keys: `downs` rows
        down from the menu's top, into its submenu when `right`."""
        x, y = road.state.get("mask") or mask_button()
        road.state["mask"] = (x, y)
        s.move(*road.to_screen(x, y))
        s.xdo("mousedown", "1")
        time.sleep(0.8)
        s.xdo("mouseup", "1")
        road.settle(0.3)
        s.key(*(["Down"] * downs))
        if right:
            # Right opens the submenu on its first row.
            s.key("Right")
            road.settle(0.2)
        s.key("Return")
        road.settle(1.0)

    def region(pic):
        x0, y0, x1, y1 = road.state["box"]
        return x0, y0, x1, y1

    def corner_colour(pic):
        x0, y0, x1, y1 = region(pic)
        return pic.count(lambda r, g, b: coloured(r, g, b), x0, y0, x0 + 14, y0 + 14)

    def star():
        # The menu: None, Circle, Oval, Square, Rounded Rect, Rounded Square, Star...
        choose(7)
        pic = road.grab()
        road.shot("star")
        plain = corner_colour(road.state["plain"])
        check(plain > 100, "the plain picture has no coloured corner")
        # The selection handle sits at the corner: a few blue pixels stay.
        check(corner_colour(pic) < plain // 4, "the star mask leaves the picture's corner (%d coloured, %d before)" %
              (corner_colour(pic), plain))
        x0, y0, x1, y1 = region(pic)
        mx, my = (x0 + x1) // 2, (y0 + y1) // 2
        check(pic.count(lambda r, g, b: coloured(r, g, b), mx - 10, my - 10, mx + 10, my + 10) > 300,
              "the star mask hides the picture's middle")
        road.state["star"] = pic

    def soften():
        # ... Heart, Diamond; then Soften, Grayscale, Sepia.
        choose(10)
        pic = road.grab()
        road.shot("soften")
        x0, y0, x1, y1 = region(pic)
        # Softened edges fade: pale mixes of the picture and the label white
        # appear where the star's edge was hard.
        def pale(r, g, b):
            return coloured(r, g, b) and min(r, g, b) > 110
        before = road.state["star"].count(lambda *p: pale(*p), x0, y0, x1, y1)
        after = pic.count(lambda *p: pale(*p), x0, y0, x1, y1)
        check(after > before + 200, "soften shows no faded edge (%d pale pixels, %d before)" % (after, before))

    def sepia():
        choose(12)
        pic = road.grab()
        road.shot("sepia")
        x0, y0, x1, y1 = region(pic)
        mx, my = (x0 + x1) // 2, (y0 + y1) // 2
        blue = pic.count(lambda r, g, b: b > r + 40, mx - 20, my - 20, mx + 20, my + 20)
        warm = pic.count(lambda r, g, b: r >= g >= b and r > b + 20, mx - 20, my - 20, mx + 20, my + 20)
        check(blue == 0 and warm > 1000, "sepia leaves the picture's colours (%d blue, %d warm)" % (blue, warm))
        road.state["sepia"] = pic

    def blur():
        # The last filter category's submenu (Blur), its first filter: the
        # categories follow Sepia, Distortion first and Blur seventh.
        choose(19, right=True)
        pic = road.grab()
        road.shot("blur")
        x0, y0, x1, y1 = region(pic)
        mx, my = (x0 + x1) // 2, (y0 + y1) // 2

        def sharpest(p):
            """The largest change between neighbours in the star's middle,
            away from its outline: the squares' edges, which a blur smooths."""
            return max(sum(abs(u - v) for u, v in zip(p.at(x, y), p.at(x + 1, y)))
                       for y in range(my - 12, my + 12, 3) for x in range(mx - 20, mx + 20))
        before, after = sharpest(road.state["sepia"]), sharpest(pic)
        check(after < before * 0.6, "the blur leaves the squares' edges sharp (%d, %d before)" % (after, before))
        road.state["blurred"] = pic

    def undo_each():
        s.xdo("windowactivate", "--sync", road.window)
        x0, y0, x1, y1 = road.state["box"]

        def same(a, b):
            diff = 0
            for y in range(y0, y1, 3):
                for x in range(x0, x1, 3):
                    if sum(abs(u - v) for u, v in zip(a.at(x, y), b.at(x, y))) > 30:
                        diff += 1
            return diff
        # Blur, then sepia, soften and star: four steps back to the plain
        # picture; the grabs on the way match the earlier ones.
        s.key("ctrl+z")
        road.settle(0.8)
        check(same(road.grab(), road.state["sepia"]) < 20, "undo does not take the blur back")
        for _ in range(3):
            s.key("ctrl+z")
            road.settle(0.8)
        pic = road.grab()
        check(same(pic, road.state["plain"]) < 20, "four undos do not give the plain picture back")
        for _ in range(4):
            s.key("ctrl+shift+z")
            road.settle(0.8)
        check(same(road.grab(), road.state["blurred"]) < 20, "redo does not bring every filter back")

    def save_and_reopen():
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+s")
        path = road.data_xml()
        wait_until(lambda: os.path.isfile(path), 10, path)
        road.settle()
        saved = open(path, "rb").read()
        check(b'filter="star,soften,sepia,CIGaussianBlur"' in saved, "the saved design does not name the four filters")
        road.state["saved"] = saved
        road.quit_app()
        road.start_app()
        pic = wait_until(lambda: road._edit_ready(), 15, "the Edit function with the design")
        road.shot("reopened")
        top = road.panel_top(pic)
        road.state["disc"] = road.disc(pic, top)
        x0, y0, x1, y1 = picture_box(pic, road, lambda r, g, b: r > b + 30)
        mx, my = (x0 + x1) // 2, (y0 + y1) // 2
        # Still a sepia star: warm in its middle, nothing at its box's corner.
        warm = pic.count(lambda r, g, b: r >= g >= b and r > b + 20, mx - 15, my - 15, mx + 15, my + 15)
        blue = pic.count(lambda r, g, b: b > r + 40, x0, y0, x1, y1)
        check(warm > 600 and blue < 20, "the reopened picture is no sepia star (%d warm, %d blue)" % (warm, blue))
        road.quit_app()
        check(open(path, "rb").read() == saved, "opening and quitting rewrote the design differently")

    return [
        ("start", start),
        ("a picture pasted from another program", paste_picture),
        ("the star mask from the held mask button", star),
        ("soften fades the star's edge", soften),
        ("sepia warms the picture", sepia),
        ("a blur from the filter submenu", blur),
        ("undo takes each back, redo brings them again", undo_each),
        ("saved and reopened, the picture keeps its filters", save_and_reopen),
    ]
