"""The element views, walked as a user would: in Edit the element grid shows
the design's elements as thumbnails and empty slots for the missing kinds;
an element is added from a slot and the addition undone; in Paper the strip
beside the sheet shows the design's disc, which a drag puts on a slot."""

import os
import re
import time

from road import check, starts_app
from xsession import wait_until

# The view-type control sits at the right end of the function buttons' row,
# 150 pixels wide, 4 from the edge; the grid is its right half. Above the Edit
# panel with the canvas; at the window's foot with the grid, which takes the
# panel's room.
GRID_SEGMENT_FROM_RIGHT = 4 + 37
CANVAS_SEGMENT_FROM_RIGHT = 4 + 112
HEADER_ABOVE_PANEL = 17
HEADER_ABOVE_FOOT = 18


def steps(road):
    s = road.session
    st = road.state

    def grey242(p):
        return abs(p[0] - 242) <= 2 and p[0] == p[1] == p[2]

    def grid_area(pic):
        """The grid between the library and the text-template list, above
        the function buttons at the window's foot."""
        left = (road.library_right(pic) or 0) + 4
        return left, 24, pic.width - 150, pic.height - 40

    def to_grid():
        pic = road.grab()
        road.click(pic.width - GRID_SEGMENT_FROM_RIGHT, road.panel_top(pic) - HEADER_ABOVE_PANEL)
        road.settle(0.6)

    def to_canvas():
        _, _, w, h = road.client()
        road.click(w - CANVAS_SEGMENT_FROM_RIGHT, h - HEADER_ABOVE_FOOT)
        road.settle(0.6)

    def saved_kinds():
        path = road.data_xml()
        if not os.path.isfile(path):
            return None
        return re.findall(r'<DesignElement type="([^"]+)"', open(path, encoding="utf-8").read())

    def save_until(expected, what):
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+s")
        return wait_until(lambda: saved_kinds() if expected(saved_kinds() or []) else None, 10, what)

    @starts_app
    def grid_shows_thumbnails():
        road.start_app()
        road.new_design()
        road.rectangle_is_black()
        to_grid()

        def grid_shown():
            pic = road.grab()
            x0, y0, x1, y1 = grid_area(pic)
            background = pic.count(lambda r, g, b: grey242((r, g, b)), x0, y0, x1, y1, step=3)
            dark = pic.count(lambda r, g, b: r + g + b < 100, x0, y0, x1, y1, step=1)
            total = ((x1 - x0) // 3) * ((y1 - y0) // 3)
            return (pic, dark) if background > total // 3 and dark > 30 else None

        pic, dark = wait_until(grid_shown, 15, "the element grid with the disc's thumbnail")
        road.shot("grid")
        # The rectangle drawn on the canvas shows in the first cell's
        # thumbnail (the top-left cell), smaller than on the canvas.
        x0, y0, x1, y1 = grid_area(pic)
        first = pic.count(lambda r, g, b: r + g + b < 100, x0, y0, x0 + 180, y0 + 180)
        check(first > 20, "the first cell shows no thumbnail of the disc (%d dark pixels)" % first)
        st["grid_dark"] = dark

    def add_and_undo():
        # A double click on the first missing kind's slot (the cell right of
        # the disc's) adds an element of that kind and shows it on the canvas.
        x0, y0, _, _ = grid_area(road.grab())
        road.click(x0 + 60, y0 + 60)
        road.settle(0.3)
        s.key("Right")
        road.settle(0.3)
        road.shot("grid-slot-selected")
        s.click(*road.to_screen(x0 + 60 + 190, y0 + 60), repeat=2)
        road.settle(0.8)
        # Undo takes the element away again and shows the grid, where the
        # cell is a grey slot once more; redo brings the element back (and
        # the canvas), and the grid shows it as a white label. (Switching the
        # view type by hand starts a fresh undo history, so undo comes first.)
        def white_in_second_cell():
            pic = road.grab()
            a, b, _, _ = grid_area(pic)
            return pic.count(lambda r, g, b_: r == g == b_ == 255, a + 200, b + 10, a + 340, b + 110)

        s.key("ctrl+z")
        road.settle(0.8)
        wait_until(lambda: white_in_second_cell() < 200 or None, 5, "the slot back after undo")
        s.key("ctrl+shift+z")
        road.settle(0.8)
        to_grid()
        check(white_in_second_cell() > 2000, "redo did not bring the element's cell back")
        road.shot("grid-after-redo")
        kinds = save_until(lambda k: len(k) == 2, "the saved design with the added element")
        check(kinds[0] == "Disc" and kinds[1] != "Disc", "adding from the slot gave %s" % kinds)
        to_canvas()

    def paper_strip():
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+4")
        road.settle(0.8)
        road.choose_paper()
        pic = road.grab()
        page = road.find_page(pic)
        px = page[0]
        lib = road.library_right(pic) or 0
        # The strip lies between the library and the sheet: its grey with the
        # disc's thumbnail at the top.

        def strip_cell():
            pic = road.grab()
            x0, x1 = lib + 4, min(px - 4, lib + 200)
            best = None
            for y in range(30, 400, 4):
                n = pic.count(lambda r, g, b: r + g + b < 100, x0, y, x1, y + 4)
                if n > 3:
                    best = (x0 + 80, y)
                    break
            return best

        cell = wait_until(strip_cell, 15, "the disc's thumbnail in the element strip")
        road.shot("paper-strip")
        slots = road.slot_centres(road.find_page(road.grab()))
        x, y = slots[0]
        ring = y + int(st["slot_radius"] * 0.65)
        s.drag(*road.to_screen(cell[0], cell[1] + 30), *road.to_screen(x, ring))
        road.settle(0.8)
        pic = road.grab()
        r = st["slot_radius"]
        n = pic.count(lambda r_, g, b: r_ + g + b < 100, x - r, y, x + r, y + r)
        road.shot("paper-after-strip-drag")
        check(n > 100, "the slot shows no disc after the drag from the strip (%d black pixels)" % n)

    return [
        ("Edit's element grid shows the disc's thumbnail", grid_shows_thumbnails),
        ("An element added from a slot, undone and redone", add_and_undo),
        ("Paper's element strip: a drag fills a slot", paper_strip),
    ]
