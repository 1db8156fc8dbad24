"""The Factory function, walked as a user would: switching to it shows a
random design, Random All changes it and one Undo takes it back, tracks with
cover art imported through the panel's track button give a background that
is a montage of their pictures, the picture-source button switches to an
image library and a plain click repeats it, a montage made in the picture
sheet is drawn inside the disc only (not over the hole, not past the edge),
and Design from Factory opens the design in Edit, where it is saved with its
tracks and its picture."""

import glob
import os
import time

from road import StepFailed, check, panel_grey, starts_app
from roads.pictures import Sheet, busy_runs, near, png, png_data
from roads.tracks import tagged_mp3
from xsession import wait_until

# Cover art of the four tracks of one album: one plain colour each.
COVERS = [("One", (220, 20, 20)), ("Two", (20, 170, 40)), ("Three", (30, 60, 210)), ("Four", (240, 200, 20))]


def make_sources(road):
    s = road.session
    os.makedirs(s.config, exist_ok=True)
    with open(os.path.join(s.config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_MUSIC_DIR="$HOME/Music"\nXDG_PICTURES_DIR="$HOME/Pictures"\n')
    for n, (title, rgb) in enumerate(COVERS, 1):
        tagged_mp3(os.path.join(s.home, "Music", "Paint Box", "Colours", "%02d.mp3" % n), title, "Paint Box", "Colours",
                   n, png_data(64, 64, rgb))
    png(os.path.join(s.home, "Pictures", "Violet.png"), 160, 120, (130, 40, 160))


def steps(road):
    s = road.session
    st = road.state

    def work_area(pic):
        """The canvas: between the menu bar and the function buttons above
        the panel, right of the library."""
        top = road.panel_top(pic)
        left = road.library_right(pic) or 0
        # The text-template list lies along the right edge.
        return left + 10, 30, pic.width - 170, top - 40

    def signature(pic):
        x0, y0, x1, y1 = work_area(pic)
        return tuple(pic.at(x, y)[:3] for y in range(y0, y1, 9) for x in range(x0, x1, 9))

    def ink(pic):
        """Samples of the work area that are not the canvas's 95 % grey nor
        the text list's white."""
        x0, y0, x1, y1 = work_area(pic)
        return pic.count(lambda r, g, b: not (r == g == b and r >= 236), x0, y0, x1, y1, step=3)

    def differing(a, b):
        return sum(1 for p, q in zip(a, b) if max(abs(p[i] - q[i]) for i in range(3)) > 8)

    @starts_app
    def factory_shows_a_random_design():
        make_sources(road)
        road.start_app()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+2")
        road.settle(1.0)

        def shown():
            pic = road.grab()
            try:
                return pic if ink(pic) > 60 else None
            except StepFailed:
                return None

        pic = wait_until(shown, 15, "a random design on the factory canvas")
        road.shot("factory")
        st["design"] = signature(pic)

    def random_all_and_one_undo():
        s.xdo("windowactivate", "--sync", road.window)
        before = st["design"]
        changed = None
        # A random step may by chance look alike; a few tries find a change.
        for _ in range(4):
            s.key("alt+r")
            road.settle(1.0)
            after = signature(road.grab())
            if differing(before, after) > 20:
                changed = after
                break
            s.key("ctrl+z")
            road.settle(0.8)
        road.shot("random-all")
        check(changed is not None, "Random All did not change the design")
        s.key("ctrl+z")
        road.settle(1.0)
        back = wait_until(lambda: (lambda sig: sig if differing(before, sig) <= 3 else None)(signature(road.grab())),
                          5, "the design as it was before Random All")
        road.shot("undone")
        check(back is not None, "one Undo did not take Random All back")

    def panel_rows(pic):
        """The Factory panel's two rows of buttons, right of the section
        boxes: each a list of the runs of drawn pixels (x0, x1) and its y."""
        top = road.panel_top(pic)
        x0, x1 = pic.width // 2 - 60, pic.width - 10
        bands, inside, start = [], False, 0
        for y in range(top + 4, min(pic.height, top + 90)):
            busy = any(not panel_grey(pic.at(x, y)) for x in range(x0, x1, 2))
            if busy and not inside:
                start = y
            if not busy and inside:
                bands.append((start, y))
            inside = busy
        check(len(bands) >= 2, "the Factory panel's rows were not found (%s)" % bands)
        rows = []
        for b0, b1 in bands[:2]:
            y = (b0 + b1) // 2
            rows.append((busy_runs(pic, y, 4, pic.width - 4, gap=6), y))
        return rows

    def track_button(pic):
        # The first row ends with the track button, its playlist pop-up and
        # Design from Factory.
        runs, y = panel_rows(pic)[0]
        check(len(runs) >= 3, "the Factory panel's first row holds %s" % runs)
        return (runs[-3][0] + runs[-3][1]) // 2, y

    def picture_button(pic):
        # The second row ends with Insert Image, the colour well and the
        # picture-source button.
        runs, y = panel_rows(pic)[1]
        check(len(runs) >= 3, "the Factory panel's second row holds %s" % runs)
        return (runs[-1][0] + runs[-1][1]) // 2, y

    def covers_shown(pic):
        x0, y0, x1, y1 = work_area(pic)
        return [t for t, rgb in COVERS if pic.count(lambda r, g, b: near((r, g, b), rgb, 30), x0, y0, x1, y1, step=3) > 200]

    def tracks_give_a_montage():
        s.xdo("windowactivate", "--sync", road.window)
        pic = road.grab()
        st["tracks"] = track_button(pic)
        st["pictures"] = picture_button(pic)
        shown = []
        # One background in seven is a single cover: importing again draws
        # a new background.
        for _ in range(6):
            road.click(*st["tracks"])
            road.settle(1.5)
            try:
                pic = wait_until(lambda: (lambda p: p if covers_shown(p) else None)(road.grab()), 10,
                                 "the covers on the factory canvas")
            except Exception:
                break
            shown = covers_shown(pic)
            if len(shown) >= 3:
                break
        road.shot("montage")
        check(len(shown) >= 3, "the tracks' background shows %s, not a montage of several covers" % shown)

    def sheet_window(before):
        def find():
            for w in s.windows(pid=road.app.pid):
                if w not in before and w != road.window and road.is_dialog(w):
                    return w
            return None
        return wait_until(find, 10, "the picture sheet")

    def library_grid(panel):
        """The sheet once its grid (the left half) shows the library's
        photographs: many coloured pixels."""
        def shown():
            pic = s.grab(panel)
            n = pic.count(lambda r, g, b: max(r, g, b) - min(r, g, b) > 25, 4, 30, pic.width // 2 - 20,
                          pic.height - 60, step=2)
            return pic if n > 1500 else None
        return wait_until(shown, 10, "the image library's thumbnails in the sheet")

    def sheet_click(panel, x, y):
        px, py, _, _ = s.geometry(panel)
        s.click(px + x, py + y)

    def picture_button_switches_to_a_library():
        s.xdo("windowactivate", "--sync", road.window)
        before_pic = road.grab()
        before = set(s.windows(pid=road.app.pid))
        x, y = st["pictures"]
        # Held, the button lists its sources: the helpers, the image
        # libraries, File... and Desktop Pictures...; the one library is the
        # third from the end.
        s.move(*road.to_screen(x, y))
        s.xdo("mousedown", "1")
        time.sleep(0.8)
        s.xdo("mouseup", "1")
        road.settle(0.4)
        # Up from the top wraps round to the last entry.
        s.key("Up", "Up", "Up", "Return")
        panel = sheet_window(before)
        road.settle(1.0)
        pic = library_grid(panel)
        # An image library shows its first picture at once: Import takes it.
        sheet_click(panel, *Sheet(pic).import_button())
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the sheet to close")
        road.settle(1.0)

        def replaced():
            p = road.grab()
            return p if not covers_shown(p) and differing(signature(before_pic), signature(p)) > 20 else None
        wait_until(replaced, 10, "the library's picture as the factory background")
        road.shot("library-picture")
        # A plain click repeats the source: the sheet opens on the library.
        before = set(s.windows(pid=road.app.pid))
        road.click(x, y)
        panel = sheet_window(before)
        road.settle(1.0)
        pic = library_grid(panel)
        sheet_click(panel, *Sheet(pic).cancel())
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the sheet to close")

    def insert_image_button(pic):
        # The second row ends with Insert Image, the colour well and the
        # picture-source button.
        runs, y = panel_rows(pic)[1]
        check(len(runs) >= 3, "the Factory panel's second row holds %s" % runs)
        return (runs[-3][0] + runs[-3][1]) // 2, y

    def montage_is_clipped_to_the_disc():
        """Insert Image opens the sheet on the library; a montage of its first
        picture (a PDF filling the label's square) becomes the background:
        the canvas shows it inside the disc only."""
        s.xdo("windowactivate", "--sync", road.window)
        before = set(s.windows(pid=road.app.pid))
        road.click(*insert_image_button(road.grab()))
        panel = sheet_window(before)
        road.settle(1.0)
        library_grid(panel)
        sheet_click(panel, *Sheet(s.grab(panel)).montage_control(0))  # Make Montage
        road.settle(1.0)
        sheet_click(panel, *Sheet(s.grab(panel)).import_button())
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the sheet to close")
        colourful = lambda p: max(p) - min(p) > 40
        canvas_grey = lambda p: all(abs(v - 242) <= 6 for v in p)

        def drawn():
            pic = road.grab()
            x0, y0, x1, y1 = work_area(pic)
            n = pic.count(lambda r, g, b: max(r, g, b) - min(r, g, b) > 40, x0, y0, x1, y1, step=3)
            return pic if n > 2000 else None
        pic = wait_until(drawn, 10, "the montage on the factory canvas")
        road.shot("montage-clipped")
        # The label: all that is not the canvas's grey, a disc.
        x0, y0, x1, y1 = work_area(pic)
        xs, ys = [], []
        for y in range(y0, y1, 2):
            for x in range(x0, x1, 2):
                if not canvas_grey(pic.at(x, y)):
                    xs.append(x)
                    ys.append(y)
        bx0, by0, bx1, by1 = min(xs), min(ys), max(xs), max(ys)
        w, h = bx1 - bx0, by1 - by0
        check(abs(w - h) <= 0.05 * max(w, h), "the label's bounds are %d x %d, not a disc's" % (w, h))
        # The montage fills the top of the label's square: its corners lie
        # outside the disc, and the hole is at the disc's centre.
        inset = max(3, w // 25)
        corners = [(bx0 + inset, by0 + inset), (bx1 - inset, by0 + inset), (bx0 + inset, by1 - inset),
                   (bx1 - inset, by1 - inset)]
        outside = [c for c in corners if colourful(pic.at(*c))]
        check(not outside, "the montage is drawn past the disc's edge at %s" % outside)
        check(not colourful(pic.at((bx0 + bx1) // 2, (by0 + by1) // 2)), "the montage is drawn over the hole")
        check(colourful(pic.at((bx0 + bx1) // 2, by0 + h // 6)), "the montage is not drawn on the disc")

    def design_from_factory_opens_edit():
        s.xdo("windowactivate", "--sync", road.window)
        s.key("alt+d")
        road.settle(1.0)
        # Edit shows the library (the Factory keeps it folded away) with the
        # design in it, and the design on the canvas.
        pic = wait_until(lambda: (lambda p: p if road.library_right(p) is not None else None)(road.grab()), 10,
                         "the Edit function with the library")
        road.shot("edit")
        check(ink(pic) > 60, "the former factory design does not show in Edit")
        # Saved, it keeps the tracks and the picture.
        started = time.time()
        s.key("ctrl+s")

        def saved():
            for path in glob.glob(os.path.join(s.data, "quillmark", "*.qmkd", "data.xml")):
                if os.path.getmtime(path) >= started - 1:
                    text = open(path, encoding="utf-8").read()
                    if all(t in text for t, _ in COVERS):
                        return text
            return None
        text = wait_until(saved, 10, "the saved factory design with its tracks")
        check("QBImageItem" in text, "the saved factory design holds no picture")

    def quit():
        road.quit_app()

    return [
        ("Factory shows a random design", factory_shows_a_random_design),
        ("Random All changes it, one Undo takes it back", random_all_and_one_undo),
        ("Tracks with cover art give a montage of their pictures", tracks_give_a_montage),
        ("The picture-source button switches to an image library and repeats it", picture_button_switches_to_a_library),
        ("A montage from the picture sheet is clipped to the disc", montage_is_clipped_to_the_disc),
        ("Design from Factory opens Edit", design_from_factory_opens_edit),
        ("quit", quit),
    ]
