"""The editor, walked as a user would: clicks on circular text select it on
its glyphs and not beside them (a hit map of clicks through the real window),
a text template that replaced the label's foreground is undone after a look
at All Labels, a new design whose name was typed comes back under that name
when its undo is redone, the Factory opens without a paint inside a paint, a
script that fails says so in a sheet, and after the first restart the
design chosen in the library is the one shown (the first run listed the
template preview above it)."""

import os
import stat
import time

from road import check, starts_app
from roads.scripting import open_scripts_menu
from xsession import dark, wait_until

TYPED = "HIT MAP WWWW MMMM"
NAMED = "Road Name"
FAILING_SCRIPT = "Road Fails.sh"


def handle_pixel(r, g, b):
    """The light blue of the selection handles (0.48, 0.75, 0.93 at 0.9)."""
    return b > 200 and 150 < g < 225 and r < 165 and b - r > 60


def steps(road):
    s = road.session
    st = road.state

    def canvas_box(pic):
        left = (road.library_right(pic) or 0) + 4
        _, top = st["panel"]
        # The text-template list lies along the right edge.
        return left, 22, pic.width - 160, top - 4

    def selected(pic):
        x0, y0, x1, y1 = canvas_box(pic)
        return pic.count(handle_pixel, x0, y0, x1, y1) > 6

    def deselect():
        cx, cy, r = st["disc"]
        road.click(cx - r // 2, cy)
        road.settle(0.15)

    def scripts_folder():
        data = s.env.get("XDG_DATA_HOME") or os.path.join(s.home, ".local", "share")
        return os.path.join(data, "quillmark", "Scripts")

    @starts_app
    def start():
        # A script of the user's that fails, there before the first start.
        os.makedirs(scripts_folder(), exist_ok=True)
        path = os.path.join(scripts_folder(), FAILING_SCRIPT)
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho 'road: no label named Back' >&2\nexit 3\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        road.first_start()

    def circular_text():
        road.new_design()
        cx, cy, r = st["disc"]
        st["ring_before"] = road.ring_ink(road.grab())
        road.tool(4)
        road.settle(0.2)
        road.click(cx, cy - int(r * 0.8))
        road.settle()
        road.edit_text()
        s.key("ctrl+a")
        s.type(TYPED)
        # Editing ends; the text stays selected. Bigger, so that the map
        # tells the glyphs' boxes apart.
        road.end_editing()
        for _ in range(20):
            s.key("ctrl+plus")
        road.settle(0.5)
        deselect()
        road.shot("circular-text")

    def view_type(name):
        """Design or All Labels: the two buttons at the right end of the
        function bar, which lies above the Edit panel in Design and at the
        window's foot in All Labels."""
        pic = road.grab()
        if name == "Design":
            road.click(pic.width - 117, pic.height - 17)
        else:
            road.click(pic.width - 42, st["panel"][1] - 18)
        road.settle(0.8)

    def hit_map():
        """Clicks on the glyphs select the text; clicks beside them, out of
        reach of every glyph's box, do not."""
        cx, cy, r = st["disc"]
        pic = road.grab()
        check(not selected(pic), "the text is still selected before the map")
        inner, outer = int(r * 0.45), r - 3
        ink = set()
        for y in range(cy - outer, cy + outer):
            for x in range(cx - outer, cx + outer):
                d2 = (x - cx) ** 2 + (y - cy) ** 2
                if inner * inner <= d2 <= outer * outer and dark(*pic.at(x, y)):
                    ink.add((x, y))
        check(len(ink) > 800, "the circular text is not on the disc (%d dark pixels)" % len(ink))

        def near(x, y, radius):
            return any((x + dx, y + dy) in ink for dy in range(-radius, radius + 1)
                       for dx in range(-radius, radius + 1) if dx * dx + dy * dy <= radius * radius)

        on, beside = [], []
        for y in range(cy - outer, cy + outer, 4):
            for x in range(cx - outer, cx + outer, 4):
                d2 = (x - cx) ** 2 + (y - cy) ** 2
                if not inner * inner <= d2 <= outer * outer:
                    continue
                if all(p in ink for p in ((x, y), (x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1))):
                    on.append((x, y))
                elif not near(x, y, 18) and near(x, y, 26):
                    beside.append((x, y))
        check(len(on) >= 10 and len(beside) >= 10, "too few places to click (%d on, %d beside)" % (len(on), len(beside)))
        samples = [(p, True) for p in on[::max(1, len(on) // 14)]] + \
                  [(p, False) for p in beside[::max(1, len(beside) // 14)]]
        def selects(x, y):
            deselect()
            wait_until(lambda: not selected(road.grab()), 3, "the selection to clear")
            road.click(x, y)
            # A selection shows within a moment; none has come after 0.6 s.
            deadline = time.monotonic() + 0.6
            while time.monotonic() < deadline:
                if selected(road.grab()):
                    return True
                time.sleep(0.05)
            return False

        wrong = [(x, y, expected) for (x, y), expected in samples if selects(x, y) != expected]
        deselect()
        check(not wrong, "%d of %d clicks went wrong (x, y, expected to select): %s" %
              (len(wrong), len(samples), wrong[:8]))

    def template_undone_after_all_labels():
        """One click on a text template replaces the label's foreground;
        All Labels and back; Undo brings the circular text back."""
        cx, cy, r = st["disc"]
        before = road.ring_ink(road.grab())
        pic = road.grab()
        _, top = st["panel"]
        # The first template of the list along the right edge.
        road.click(pic.width - 75, 110)
        road.settle(0.8)
        replaced = road.grab()
        road.shot("template-mixed")
        check(road.ring_ink(replaced) != before, "the text template changed nothing on the label")
        view_type("All Labels")
        road.shot("all-labels")
        view_type("Design")
        check(road.panel_top(road.grab()) == top, "Design did not come back")
        s.key("ctrl+z")
        road.settle(0.8)
        road.shot("template-undone")
        after = road.ring_ink(road.grab())
        check(abs(after - before) < max(40, before // 10),
              "undo after All Labels did not bring the text back (%d dark, %d before)" % (after, before))

    def redo_keeps_the_typed_name():
        road.click(60, 400)  # the library: the keyboard goes to it
        road.settle(0.3)
        s.key("ctrl+n")
        road.settle(0.6)
        s.key("ctrl+a")
        s.type(NAMED)
        s.key("Return")
        road.settle(0.5)
        s.key("ctrl+z")
        road.settle(0.6)
        s.key("ctrl+shift+z")
        road.settle(0.6)
        road.shot("new-design-redone")
        # Something drawn, so that the design is saved at the quit.
        road.rectangle_is_black()
        s.key("ctrl+s")
        road.settle(0.6)
        package = os.path.join(s.data, "quillmark", NAMED + ".qmkd", "data.xml")
        wait_until(lambda: os.path.isfile(package), 10, "the redone design saved under its typed name")

    def factory_without_a_paint_inside_a_paint():
        s.key("ctrl+2")
        road.settle(1.5)
        s.key("ctrl+3")
        road.settle(0.8)
        log = open(os.path.join(road.work, "app.log"), "rb").read()
        check(b"Recursive repaint" not in log, "a repaint was asked for inside a paint")
        check(b"Freeing document" not in log, "a debugging line reached stderr")

    def failing_script_says_so():
        open_scripts_menu(road)
        listed = [n for n in os.listdir(scripts_folder()) if not n.startswith(".")]
        for _ in range(listed.index(FAILING_SCRIPT)):
            s.key("Down")
            road.settle(0.1)
        road.shot("failing-script-chosen")
        s.key("Return")
        sheet = wait_until(lambda: [w for w in s.windows(pid=road.app.pid) if w != road.window and road.is_dialog(w)],
                           15, "the sheet of the failed script")[0]
        road.shot("script-failed")
        log = open(os.path.join(road.work, "app.log"), "rb").read()
        check(b"exit status 3" in log, "the failure's status was not told")
        s.xdo("windowactivate", "--sync", sheet)
        s.key("Return")
        wait_until(lambda: sheet not in s.windows(pid=road.app.pid), 5, "the sheet to close")

    def choose_the_circular_text_design_and_quit():
        # Rows: the template preview of the first start, Untitled1, the named one.
        pic = road.grab()
        y0 = road.first_row_y(pic)
        road.click(60, y0 + 18)
        road.settle(0.8)
        check(road.ring_ink(road.grab()) - st["ring_before"] > 150, "the circular text's design is not shown")
        road.quit_app()

    @starts_app
    def restart_shows_the_chosen_design():
        road.start_app()
        pic = wait_until(lambda: road._edit_ready(), 10, "the Edit function with a design")
        top = road.panel_top(pic)
        st["panel"] = (road.panel_left(pic, top), top)
        st["disc"] = road.disc(pic, top)
        road.shot("restarted")
        check(road.ring_ink(pic) - st["ring_before"] > 150,
              "after the first restart another design than the chosen one is shown")
        road.quit_app()

    def zoom_stays_after_all_labels():
        """The user zooms out; All Labels and back twice: the disc keeps the
        size the user left it at."""
        s.xdo("windowactivate", "--sync", road.window)
        deselect()
        s.key("ctrl+minus")
        road.settle(0.8)
        pic = road.grab()
        _, top = st["panel"]
        zoomed = road.disc(pic, top)
        check(zoomed[2] < st["disc"][2] - 5, "Zoom Out left the disc as it was (%s, was %s)" % (zoomed, st["disc"]))
        for turn in range(2):
            view_type("All Labels")
            view_type("Design")
            pic = road.grab()
            back = road.disc(pic, road.panel_top(pic))
            road.shot("zoom-after-all-labels-%d" % (turn + 1))
            check(abs(back[2] - zoomed[2]) <= 4 and abs(back[0] - zoomed[0]) <= 4 and abs(back[1] - zoomed[1]) <= 4,
                  "the disc came back from All Labels at %s, not %s (turn %d)" % (back, zoomed, turn + 1))
        s.key("ctrl+0")
        road.settle(0.8)
        pic = road.grab()
        st["disc"] = road.disc(pic, road.panel_top(pic))

    @starts_app
    def circular_text_by_drags():
        """A level drag with the circular-text tool makes a text on the
        label's circle, a slanted one a text in the dragged circle; each
        shows, is selected, and takes typing: Return opens the new text with
        all of it selected, a click on a selected text opens it at the click.
        Emptied, a text is still selected by a click inside its circle."""
        road.start_app()
        road.new_design()
        cx, cy, r = st["disc"]
        blank = road.ring_ink(road.grab())
        road.tool(4)
        road.settle(0.2)
        y = cy - int(r * 0.8)
        s.drag(*road.to_screen(cx - r // 3, y), *road.to_screen(cx + r // 3, y), steps=10)
        road.settle()
        pic = road.grab()
        road.shot("level-drag")
        check(road.ring_ink(pic) - blank > 30, "the level drag made no text on the label's circle")
        check(selected(pic), "the level drag's text is not selected")
        s.key("Return")
        road.settle(0.3)
        s.type("LEVEL DRAG WWW")
        road.settle()
        typed = road.ring_ink(road.grab())
        road.shot("level-drag-typed")
        check(abs(typed - road.ring_ink(pic)) > 100, "typing after Return did not reach the new text")
        deselect()

        # The slanted drag: a circle round the disc's centre, inside the hole's
        # surround, where the first text has no glyphs.
        road.tool(4)
        road.settle(0.2)
        a = int(r * 0.42)
        box = (cx - a, cy - a, cx + a, cy + a)
        inner = lambda p: road.ink(p, box[0], box[1], box[2], box[3])
        before = inner(road.grab())
        s.drag(*road.to_screen(box[0], box[1]), *road.to_screen(box[2], box[3]), steps=10)
        road.settle()
        pic = road.grab()
        road.shot("slanted-drag")
        check(inner(pic) - before > 15, "the slanted drag made no text in its circle")
        check(selected(pic), "the slanted drag's text is not selected")
        # A click on one of its glyphs (it is selected) opens it for editing.
        glyphs = [(x, yy) for yy in range(box[1], cy - a // 2) for x in range(cx - a // 2, cx + a // 2)
                  if road.ink(pic, x, yy, x + 1, yy + 1) and not road.ink(road.state["blank"], x, yy, x + 1, yy + 1)]
        check(glyphs, "no glyph of the slanted drag's text to click")
        road.click(*glyphs[len(glyphs) // 2])
        road.settle()
        s.key("ctrl+a")
        s.type("SLANTED")
        road.settle()
        road.shot("slanted-typed")
        check(abs(inner(road.grab()) - inner(pic)) > 15, "typing did not reach the slanted drag's text")
        s.key("ctrl+a", "BackSpace")
        road.settle()
        deselect()
        road.tool(0)
        road.settle(0.2)
        deselect()
        check(not selected(road.grab()), "the emptied text is still selected")
        road.click(cx + a // 2, cy - a // 2)
        road.settle()
        road.shot("empty-text-selected")
        check(selected(road.grab()), "a click inside the emptied text's circle does not select it")
        deselect()
        s.key("ctrl+s")
        road.settle(0.8)
        saved = []
        for folder, _, files in os.walk(os.path.join(s.data, "quillmark")):
            saved += [open(os.path.join(folder, f), "rb").read() for f in files if f == "data.xml"]
        check(any(b"LEVEL DRAG WWW" in d for d in saved), "the level drag's typed text is not in the saved design")
        road.quit_app()

    return [
        ("first start, with a failing script among the user's", start),
        ("circular text typed and made bigger", circular_text),
        ("hit map: clicks on the glyphs select the text, clicks beside them do not", hit_map),
        ("a text template is undone after a look at All Labels", template_undone_after_all_labels),
        ("the zoom stays as the user left it after All Labels and back", zoom_stays_after_all_labels),
        ("redo of New Design keeps the typed name", redo_keeps_the_typed_name),
        ("the Factory opens without a paint inside a paint", factory_without_a_paint_inside_a_paint),
        ("a failing script shows its failure in a sheet", failing_script_says_so),
        ("the circular text's design chosen, quit", choose_the_circular_text_design_and_quit),
        ("after the first restart the chosen design is shown", restart_shows_the_chosen_design),
        ("level and slanted drags with the circular-text tool make texts that show and take typing",
         circular_text_by_drags),
    ]
