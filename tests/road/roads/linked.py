"""Two linked text boxes: drawn with the text-box tool, the first box's link
control clicked and then the second box, and a text typed into the first
that runs on into the second. Checked on screen (ink in the second box) and
in the saved data.xml (the second box is linked to the first)."""

import os
import xml.etree.ElementTree as ET

from road import check, starts_app
from xsession import wait_until

LONG_TEXT = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
             "et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi.")


def steps(road):
    @starts_app
    def start():
        road.start_app()

    def two_boxes():
        road.new_design()
        cx, cy, r = road.state["disc"]
        boxes = []
        for x0, x1 in ((cx - int(r * 0.75), cx - int(r * 0.15)), (cx + int(r * 0.15), cx + int(r * 0.75))):
            y0, y1 = cy + int(r * 0.3), cy + int(r * 0.6)
            road.tool(3)
            road.settle(0.2)
            road.session.drag(*road.to_screen(x0, y0), *road.to_screen(x1, y1), steps=8)
            road.settle()
            boxes.append((x0, y0, x1, y1))
            road.shot("box-%d" % len(boxes))
        road.state["boxes"] = boxes

    def link_control(pic, box):
        """The link control of a selected box: a small filled square on its
        outline, found as the densest dark patch around the box's corner."""
        x0, y0, x1, y1 = box
        best = (0, None)
        for y in range(y1 - 24, y1 + 8):
            for x in range(x1 - 24, x1 + 8):
                n = pic.count(lambda r, g, b: r + g + b < 420, x - 4, y - 4, x + 4, y + 4)
                if n > best[0]:
                    best = (n, (x, y))
        check(best[0] > 20, "the selected box shows no link control (%s)" % (best,))
        return best[1]

    def word(box):
        """A glyph pixel of the box's text (a click on empty room inside a
        box passes through it)."""
        pic = road.grab()
        x0, y0, x1, y1 = box
        spots = [(x, y) for y in range(y0 + 2, y1 - 2) for x in range(x0 + 4, x1 - 4)
                 if sum(pic.at(x, y)) < 200]
        check(spots, "no text in the box at %s" % (box,))
        return spots[len(spots) // 2]

    def link():
        (a, b) = road.state["boxes"]
        road.tool(0)
        road.settle(0.2)
        # A click on the first box's text selects it; its link control shows.
        road.click(*word(a))
        road.settle()
        x, y = link_control(road.grab(), a)
        road.shot("first-selected")
        road.click(x, y)
        road.settle()
        road.click(*word(b))
        road.settle()
        road.shot("linked")

    def type_through():
        s = road.session
        (a, b) = road.state["boxes"]
        before = road.ink(road.grab(), b[0] + 4, b[1] + 4, b[2] - 4, b[3] - 4)
        road.click(*word(a), repeat=2)
        road.settle()
        s.key("ctrl+a")
        s.type(LONG_TEXT, delay=10)
        road.settle()
        road.tool(0)
        cx, cy, r = road.state["disc"]
        road.click(cx, cy - r // 2)
        road.settle()
        pic = road.grab()
        road.shot("typed-through")
        after = road.ink(pic, b[0] + 4, b[1] + 4, b[2] - 4, b[3] - 4)
        check(after > before + 150, "the text does not run on into the second box (%d dark, %d before)" %
              (after, before))

    def saved_link():
        s = road.session
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+s")
        path = road.data_xml()
        wait_until(lambda: os.path.isfile(path), 10, path)
        road.settle()
        root = ET.parse(path).getroot()
        data = open(path, encoding="utf-8").read()
        check("Lorem" in data, "the typed text is not in the saved design")
        linked = [e for e in root.iter() if e.get("link")]
        check(linked, "no saved item carries a link")
        # Boxes are saved with ids of their own; a link names the next box.
        ids = {e.get("id") for e in root.iter() if e.get("id") is not None}
        check(all(e.get("link") in ids and e.get("link") != e.get("id") for e in linked),
              "a link names no other saved box")

    def quit():
        road.quit_app()

    return [
        ("start", start),
        ("two text boxes drawn", two_boxes),
        ("the link control joins the first box to the second", link),
        ("a long text typed into the first runs on into the second", type_through),
        ("the saved design keeps the link", saved_link),
        ("quit", quit),
    ]
