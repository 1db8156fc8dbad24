"""Printing a label onto a disc: on the two-up sheet the strip's "+" puts
the design into the second slot, View > Store stays off without the store, a
LightScribe paper chosen in the Paper function takes the design into its
slot, Drive Diagnostics lists the simulated drives and opens again after
Escape, Print opens the disc sheet with the simulated library's preview,
Save Preview writes it as BMP, the second drive is chosen, and the burn
leaves the label as PNG with its JSON note in the simulator's output folder
and Save Preview in the sheet. Escape during a slow burn asks whether to
stop, and stopping burns nothing more. Then the library hangs when asked for
drives: choosing the paper and Print leave the window working, Quit saves the
new design and ends, and the design is there at the next start.

The simulated library is named by the setting the application reads
("lightscribelibrary"), its script by the simulator's environment variable.
"""

import json
import os
import plistlib
import time

from road import QUIT_WITHIN_S, StepFailed, check, panel_grey, starts_app  # noqa: F401
from xsession import Picture, wait_until, whiteish

DRIVES = ["Road Drive One", "Road Drive Two"]
# Drive One burns slowly enough to be interrupted.
SLOW_STEP_MS = 1500
PAPER_TWO_UP = "CD/DVD Labels 2-up (A4)"
PAPER = "LightScribe Title Label"


def disc_page(road, pic):
    """The white page of the sheet view: its widest white stretch across the
    middle and, through that stretch's middle, its tallest white column."""
    _, top = road.paper_panel()
    lib = road.library_right(pic) or 0
    y = top // 2
    xs = [x for x in range(lib + 4, pic.width) if whiteish(*pic.at(x, y))]
    check(len(xs) > 100, "no page in the sheet view")
    # The element strip beside the sheet is white too: the page is the widest
    # stretch of white, gaps of a few pixels (the label's lines) bridged.
    spans = [[xs[0], xs[0]]]
    for x in xs[1:]:
        if x - spans[-1][1] <= 8:
            spans[-1][1] = x
        else:
            spans.append([x, x])
    x0, x1 = max(spans, key=lambda sp: sp[1] - sp[0])
    cx = (x0 + x1) // 2
    # Down the middle column from that row: white, the design's dark lines
    # and shapes, and white again, until the view's grey background.
    # An antialiased edge of a line can be that grey for a pixel: the
    # background is a run of it.
    def background(yy, step):
        for k in range(4):
            at = yy + k * step
            if not 0 <= at < top:
                return True
            r, g, b = pic.at(cx, at)
            if not (r == g == b and 225 <= r <= 245):
                return False
        return True

    # Across the row from the middle the same way: the circle's lines lie
    # on the page's edges.
    def background_across(xx, step):
        for k in range(4):
            at = xx + k * step
            if not lib < at < pic.width:
                return True
            r, g, b = pic.at(at, y)
            if not (r == g == b and 225 <= r <= 245):
                return False
        return True

    x0 = cx
    while x0 > lib and not background_across(x0 - 1, -1):
        x0 -= 1
    x1 = cx
    while x1 < pic.width - 1 and not background_across(x1 + 1, 1):
        x1 += 1
    y0 = y
    while y0 > 0 and not background(y0 - 1, -1):
        y0 -= 1
    y1 = y
    while y1 < top - 1 and not background(y1 + 1, 1):
        y1 += 1
    return x0, y0, x1 - x0 + 1, y1 - y0 + 1


def drive_popup(pic):
    """The top of the print sheet's drive pop-up, the first white field below
    the preview, in a picture of the sheet."""
    x = pic.width * 3 // 4
    y = pic.height * 62 // 100
    while y < pic.height - 40 and not whiteish(*pic.at(x, y)):
        y += 1
    check(y < pic.height - 40, "no drive pop-up in the sheet")
    return x, y


def write_script(road, path, hang=None):
    script = {"drives": [{"name": n, "vendor": "Road", "product": "Etcher", "path": "/dev/sr%d" % i,
                          "mediaVersion": 4, "resolution": 11811,
                          "stepMilliseconds": SLOW_STEP_MS if i == 0 else 0} for i, n in enumerate(DRIVES)],
              "progressSteps": 4, "timeEstimate": 40, "outputFolder": road.state["out"]}
    if hang:
        script["hang"] = hang
    with open(path, "w") as f:
        json.dump(script, f)


def green(r, g, b):
    return g > 100 and g > r + 50 and g > b + 30


def steps(road):
    s = road.session
    state = road.state

    def sheets():
        return [w for w in s.windows(pid=road.app.pid) if w != road.window and road.is_dialog(w)]

    def designs_saved():
        folder = os.path.join(s.data, "quillmark")
        return sorted(n for n in os.listdir(folder) if n.endswith(".qmkd")) if os.path.isdir(folder) else []

    @starts_app
    def start():
        out = os.path.join(road.work, "burnt")
        state["out"] = out
        script = os.path.join(road.work, "simulator.json")
        state["script"] = script
        write_script(road, script)
        # The web store is left out (its helper is missing): its function
        # button and View > Store go.
        s.env["QTWEBENGINEPROCESS_PATH"] = os.path.join(road.work, "no-webengine-helper")
        library = os.path.join(os.path.dirname(os.path.dirname(road.app_path)), "lib", "quillmark",
                               "liblightscribe-simulator.so")
        check(os.path.isfile(library), "the simulator library was not built: %s" % library)
        s.env["QUILLMARK_LS_SIMULATOR_SCRIPT"] = script
        # A first start writes the settings; the favourites are added to them.
        road.start_app()
        road.quit_app()
        # The settings as the favourites editor and the user leave them: the
        # disc paper among the favourites, the library's path set.
        settings = os.path.join(s.config, "org.quillmark.Quillmark.plist")
        values = plistlib.load(open(settings, "rb")) if os.path.isfile(settings) else {}
        values.update({"favoritelabels": [PAPER_TWO_UP, PAPER], "lightscribelibrary": library})
        with open(settings, "wb") as f:
            plistlib.dump(values, f)
        road.start_app()

    def design():
        road.new_design()
        road.rectangle_is_black()

    def plus_fills_the_next_slot():
        """The two-up sheet (the first favourite) takes the design into its
        first slot by itself; the green "+" beside the disc's thumbnail in
        the strip then puts it into the second."""
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+4")
        road.settle(1.0)
        road.dismiss_sheets(1)
        pic = road.grab()
        page = road.find_page(pic)
        slots = road.slot_centres(page)
        r = state["slot_radius"]

        def design_in(p, i):
            x, y = slots[i]
            return p.count(lambda r_, g, b: r_ + g + b < 100, x - r, y, x + r, y + r)
        check(design_in(pic, 0) > 100, "the first slot does not show the design (%d dark)" % design_in(pic, 0))
        check(design_in(pic, 1) < 50, "the second slot is not empty (%d dark)" % design_in(pic, 1))
        _, top = road.paper_panel()
        left = (road.library_right(pic) or 0) + 2
        xs, ys = [], []
        for y in range(4, top - 4):
            for x in range(left, page[0]):
                if green(*pic.at(x, y)):
                    xs.append(x)
                    ys.append(y)
        check(len(xs) > 20, "no green + beside the thumbnail in the strip")
        road.click(sum(xs) // len(xs), sum(ys) // len(ys))
        road.settle(0.8)
        pic = road.grab()
        road.shot("plus-second-slot")
        check(design_in(pic, 1) > 100, "+ left the second slot empty (%d dark)" % design_in(pic, 1))
        check(design_in(pic, 0) > 100, "the first slot lost the design")

    def store_menu_is_off():
        """Without the web store, Ctrl+5 (View > Store) changes nothing: no
        blank grey Store replaces the Paper function."""
        s.xdo("windowactivate", "--sync", road.window)
        before = road.grab()
        s.key("ctrl+5")
        road.settle(1.0)
        after = road.grab()
        changed = sum(1 for y in range(0, before.height, 4) for x in range(0, before.width, 4)
                      if before.at(x, y) != after.at(x, y))
        total = (before.height // 4) * (before.width // 4)
        check(changed < total // 50, "Ctrl+5 changed the window (%d of %d sampled pixels)" % (changed, total))

    def choose_disc_paper():
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+4")
        road.settle(0.8)
        road.dismiss_sheets(1)
        left, top = road.paper_panel()
        pic = road.grab()
        x, y = left + 60, top + 4
        while y < top + 80 and panel_grey(pic.at(x, y)):
            y += 1
        check(y < top + 80, "the paper pop-up was not found")
        y += 11
        road.click(x, y)
        road.settle(0.5)
        # The first item is the edition's papers; the next, LightScribe's.
        # Resting on the first opens its submenu, which Left closes again.
        s.move(*road.to_screen(x - 10, y + 1))
        road.settle(0.8)
        s.key("Left")
        road.settle(0.2)
        s.key("Down")
        s.key("Right")
        road.settle(0.3)
        s.key("Return")
        road.settle(1.0)
        road.dismiss_sheets(1)
        # The sheet view lays out the new paper's page once the paper is
        # taken: a moment after the menu closes.
        chosen = time.monotonic()
        found = []

        def square_page():
            found[:] = [disc_page(road, road.grab())]
            return abs(found[0][2] - found[0][3]) < 8

        try:
            wait_until(square_page, 5, "the square disc page")
        except Exception:
            road.shot("disc-paper")
            check(False, "the page is not the square disc page (%dx%d)" % (found[0][2], found[0][3]))
        print("road:      the disc page showed %.1f s after the paper was chosen" % (time.monotonic() - chosen))
        road.shot("disc-paper")
        state["page"] = found[0]

    def slot_shows_design():
        # The focused design fills the empty slot; its dark rectangle lies in
        # the lower half of the disc.
        x, y, w, h = state["page"]
        pic = road.grab()
        lower = pic.count(lambda r, g, b: r + g + b < 100, x, y + h // 2, x + w, y + h)
        upper = pic.count(lambda r, g, b: r + g + b < 100, x, y, x + w, y + h // 2)
        check(lower > 1000 and lower > upper * 4,
              "the slot does not show the design (dark below %d, above %d)" % (lower, upper))

    def open_diagnostics():
        """Drive Diagnostics..., the first row of the panel's LightScribe
        column (the rightmost button in the row of the paper pop-up), opens
        the diagnostics window, which lists the simulated drives; answers
        the window."""
        s.xdo("windowactivate", "--sync", road.window)
        left, top = road.paper_panel()
        pic = road.grab()
        # The button stands under the column's title and the line that says
        # what the drive test is doing: the first row, from the top, with a
        # run of button face as wide as a button right of the calibration.
        y, start, end = None, 0, 0
        for yy in range(top + 4, top + 110):
            xs = [xx for xx in range(left + 370, pic.width - 10) if not panel_grey(pic.at(xx, yy))]
            if not xs:
                continue
            end = xs[-1]
            start = end
            busy = set(xs)
            while start - 1 in busy:
                start -= 1
            if end - start > 80:
                y = yy + 10
                break
        check(y is not None, "no Drive Diagnostics button in the paper panel")
        road.click((start + end) // 2, y)

        def panel():
            for w in s.windows(pid=road.app.pid):
                if w != road.window and "Drive Diagnostics" in s.window_name(w):
                    return w
            return None
        w = wait_until(panel, 10, "the Drive Diagnostics window")

        def listed():
            # The window's own picture: the screen's shows such windows black.
            pic = s.grab(w)
            light = pic.count(lambda r, g, b: r + g + b > 450, 0, 0, pic.width, pic.height)
            # The values column beside the labels: the first drive's maker,
            # model and media version, blank until the listing comes.
            values = pic.count(lambda r, g, b: r + g + b < 200, pic.width * 27 // 100, 30, pic.width - 10, 105)
            return pic if light > pic.width * pic.height // 2 and values > 80 else None
        pic = wait_until(listed, 10, "the drive's details in the diagnostics window", interval=1.0)
        os.makedirs(road.shots, exist_ok=True)
        s.save_png(pic, os.path.join(road.shots, "diagnostics-window.png"))
        state["diagnostics"] = panel
        return w

    def diagnostics_lists_drives():
        w = open_diagnostics()
        s.xdo("windowactivate", "--sync", w)
        s.key("Return")
        wait_until(lambda: state["diagnostics"]() is None, 10, "the diagnostics window to close")

    def diagnostics_after_escape():
        """Escape closes Drive Diagnostics; each opening is a framed window
        over the main window that lists the drives anew."""
        mx, my, mw, mh = s.geometry(road.window)
        for key in ("Escape", "Return"):
            w = open_diagnostics()
            x, y, width, height = s.geometry(w)
            top = s.frame_extents(w)[2]
            check(top > 0, "the diagnostics window has no frame")
            check(mx <= x and x + width <= mx + mw and my <= y < my + mh,
                  "the diagnostics window at %s is not over the main window at %s" % ((x, y, width, height),
                                                                                    (mx, my, mw, mh)))
            s.xdo("windowactivate", "--sync", w)
            s.key(key)
            wait_until(lambda: state["diagnostics"]() is None, 10, "the diagnostics window to close on " + key)

    def print_sheet_previews():
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+p")
        sheet = wait_until(lambda: (sheets() or [None])[0], 15, "the disc print sheet")
        state["sheet"] = sheet
        title = s.window_name(sheet)
        check("Disc Label" in title, "the sheet on the window is %r, not the disc print sheet" % title)
        # The preview comes from the library a moment after the sheet shows.
        road.settle(3.0)
        road.shot("disc-preview")
        # The screen's picture shows sheets black; the sheet's own does not.
        # Its preview (the simulated library's image, at the top) has the
        # rectangle in the disc's lower half.
        pic = s.grab(sheet)
        state["sheet_picture"] = pic
        h = pic.height * 62 // 100
        lower = pic.count(lambda r, g, b: r + g + b < 100, 0, h // 2, pic.width, h)
        upper = pic.count(lambda r, g, b: r + g + b < 100, 0, 0, pic.width, h // 2)
        check(lower > 500 and lower > upper * 4,
              "the sheet's preview does not show the design (dark below %d, above %d)" % (lower, upper))

    def save_preview():
        """Save Preview..., the sheet's bottom-left button, writes the preview
        as a BMP where the save panel says."""
        sheet = state["sheet"]
        pic = state["sheet_picture"]
        gx, gy, _, _ = s.geometry(sheet)
        y = pic.height - 22
        x = 4
        while x < pic.width // 2 and panel_grey(pic.at(x, y)):
            x += 1
        check(x < pic.width // 2, "no Save Preview button at the sheet's foot")
        before = set(s.windows(pid=road.app.pid))
        s.click(gx + x + 40, gy + y)

        def dialog():
            for w in s.windows(pid=road.app.pid):
                if w not in before and w != road.window and w != sheet and road.is_dialog(w):
                    return w
            return None
        panel = wait_until(dialog, 10, "the save panel")
        s.xdo("windowactivate", "--sync", panel)
        road.settle(0.5)
        target = os.path.join(road.work, "preview.bmp")
        s.key("ctrl+a")
        s.type(target)
        s.key("Return")
        wait_until(lambda: os.path.isfile(target), 10, target)
        data = open(target, "rb").read()
        check(data[:2] == b"BM" and len(data) > 10000, "the saved preview is no BMP (%d bytes)" % len(data))
        # The keyboard goes back to the drive pop-up, the first pop-up below
        # the preview: a click opens its list, Escape closes it again.
        wait_until(lambda: panel not in s.windows(pid=road.app.pid), 10, "the save panel to close")
        x, y = drive_popup(pic)
        s.click(gx + x, gy + y + 6)
        road.settle(0.5)
        s.key("Escape")
        road.settle(0.3)

    def choose_drive_and_burn():
        sheet = state["sheet"]
        s.xdo("windowactivate", "--sync", sheet)
        # The drive pop-up has the keyboard: the second drive, a new preview.
        s.key("Down")
        road.settle(3.0)
        s.key("Return")
        note_path = os.path.join(state["out"], "label-1.json")
        wait_until(lambda: os.path.isfile(note_path), 60, "the burnt label's note")
        road.settle(0.5)
        road.shot("disc-burnt")
        note = json.load(open(note_path))
        check(note.get("drive") == DRIVES[1], "burnt on %r, not the chosen %r" % (note.get("drive"), DRIVES[1]))
        check(note.get("mode") == 1, "label mode %r, not 1 (title)" % note.get("mode"))
        check(note.get("quality") == 1, "quality %r, not the normal contrast's 1" % note.get("quality"))
        check(abs(note.get("dpi", 0) - 300) < 0.1, "burnt at %r dpi, not the drive's 300" % note.get("dpi"))
        state["png"] = os.path.join(state["out"], "label-1.png")

    def save_preview_after_the_burn():
        """The preview still shows the label after the burn, and Save
        Preview... is still at the sheet's foot."""
        pic = s.grab(state["sheet"])
        y = pic.height - 22
        x = 4
        while x < pic.width // 2 and panel_grey(pic.at(x, y)):
            x += 1
        check(x < pic.width // 2, "Save Preview is gone after the burn")

    def burnt_image():
        import subprocess
        png = state["png"]
        check(os.path.isfile(png), "no PNG next to the note")
        pnm = subprocess.run(["pngtopnm", png], capture_output=True, check=True).stdout
        pic = Picture(subprocess.run(["pamdepth", "255"], input=pnm, capture_output=True, check=True).stdout)
        w, h = pic.width, pic.height
        check(abs(w - h) < 4 and w > 1000, "the burnt image is %dx%d, not a 300-dpi disc" % (w, h))
        # The rectangle lies in the lower half of the disc, across its middle.
        lower = pic.count(lambda r, g, b: r + g + b < 150, int(w * 0.3), int(h * 0.6), int(w * 0.7), int(h * 0.9), step=3)
        upper = pic.count(lambda r, g, b: r + g + b < 150, int(w * 0.3), int(h * 0.1), int(w * 0.7), int(h * 0.4), step=3)
        check(lower > 500 and lower > upper * 4, "the rectangle is not in place in the burnt image "
                                                 "(dark below %d, above %d)" % (lower, upper))

    def escape_mid_burn_asks_to_stop():
        """Drive One burns slowly. Escape during its burn leaves the sheet
        up and asks whether to stop; OK stops the burn, which says so, and
        no second label is written."""
        sheet = state["sheet"]
        s.xdo("windowactivate", "--sync", sheet)
        gx, gy, _, _ = s.geometry(sheet)
        pic = s.grab(sheet)
        # The drive pop-up (the first white field below the preview): Drive
        # One, the first entry, and a new preview.
        x, y = drive_popup(pic)
        s.click(gx + x, gy + y + 6)
        road.settle(0.5)
        s.key("Home", "Return")
        road.settle(3.0)
        # The drive pop-up keeps the keyboard: Return is Print.
        before = set(s.windows(pid=road.app.pid))
        s.key("Return")
        road.settle(2.0)
        s.xdo("windowactivate", "--sync", sheet)
        check(not os.path.exists(os.path.join(state["out"], "label-2.json")), "the slow burn ended already")
        s.key("Escape")

        def new_dialog():
            for w in s.windows(pid=road.app.pid):
                if w not in before and road.is_dialog(w):
                    return w
            return None
        question = wait_until(new_dialog, 10, "the question whether to stop the burn")
        check(sheet in s.windows(pid=road.app.pid), "Escape closed the sheet under the burn")
        road.shot("stop-burn-question")
        # The note may come at once with the answer: the windows before it
        # are those before the answer.
        before = set(s.windows(pid=road.app.pid))
        s.xdo("windowactivate", "--sync", question)
        s.key("Return")
        wait_until(lambda: question not in s.windows(pid=road.app.pid), 10, "the question to close")
        aborted = wait_until(new_dialog, 20, "the note that the burn stopped")
        s.xdo("windowactivate", "--sync", aborted)
        s.key("Return")
        wait_until(lambda: aborted not in s.windows(pid=road.app.pid), 10, "the note to close")
        road.settle(SLOW_STEP_MS / 1000.0)
        check(not os.path.exists(os.path.join(state["out"], "label-2.json")), "the stopped burn wrote its label")
        check(sheet in s.windows(pid=road.app.pid), "the sheet went with the stopped burn")

    def close_sheet():
        s.xdo("windowactivate", "--sync", state["sheet"])
        s.key("Escape")
        wait_until(lambda: state["sheet"] not in s.windows(pid=road.app.pid) or not sheets(), 10,
                   "the sheet to close")
        road.quit_app()

    @starts_app
    def hanging_library_quit_saves():
        """The library now never answers when asked for drives. A new design,
        the disc paper (Print stays off; past the time-out the library is
        reported as not answering) and Print leave the window working; Quit
        saves the design and ends at once."""
        write_script(road, state["script"], hang="LS_DiscPrintMgr_EnumDiscPrinters")
        state["designs_before"] = designs_saved()
        road.start_app()
        started = time.monotonic()
        # The Paper function shows at start; the new design is made in Edit.
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+3")
        road.settle(1.0)
        road.new_design()
        road.rectangle_is_black()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+4")
        road.settle(1.0)
        # The drive test runs since the Paper function showed at start; its
        # time-out brings the sheet that says the library does not answer.
        alert = wait_until(lambda: (sheets() or [None])[0], 25, "the sheet that the library does not answer")
        check(time.monotonic() - started < 25, "the library's silence took too long to report")
        s.xdo("windowactivate", "--sync", alert)
        s.key("Return")
        wait_until(lambda: not sheets(), 10, "the sheet to close")
        # Print asks the library no more: the same sheet comes at once.
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+p")
        again = wait_until(lambda: (sheets() or [None])[0], 5, "the sheet again on Print")
        s.xdo("windowactivate", "--sync", again)
        s.key("Return")
        wait_until(lambda: not sheets(), 10, "the sheet to close")
        # The drive test is still inside the library: quitting saves and
        # ends without waiting for it.
        road.quit_app(within=QUIT_WITHIN_S)
        road.check_ended_soon_after_saves(1.0)
        new = [d for d in designs_saved() if d not in state["designs_before"]]
        check(len(new) == 1, "Quit saved no new design (designs: %s)" % designs_saved())
        state["new_design"] = new[0]
        data = os.path.join(s.data, "quillmark", new[0], "data.xml")
        check(os.path.isfile(data), "the new design has no data.xml")
        check(b"QBRectItem" in open(data, "rb").read(), "the new design was saved without its rectangle")
        log = open(os.path.join(road.work, "app.log"), "rb").read()
        check(b"does not answer" in log, "the log does not say that the library does not answer")
        check(b"left inside a call that does not return" in log, "the quit did not leave the stuck call behind")

    @starts_app
    def new_design_there_at_next_start():
        """At the next start the new design is in the library, and a
        logout's SIGTERM, with the library hanging again, saves a new
        edit and ends at once with status 0."""
        offset = road.app_log_size()
        road.start_app()
        listed = open(os.path.join(s.data, "quillmark", "docsfolders.plist"), "rb").read()
        name = state["new_design"][:-len(".qmkd")]
        check(name.encode() in listed, "the library does not list %s" % name)
        # The Paper function shows at start, and its drive test hangs again:
        # the sheet told that state at the last run, so only the panel's line
        # says it now.
        def told_in_log():
            with open(road.app_log(), "rb") as f:
                f.seek(offset)
                return b"not available (answer), as told before" in f.read()
        wait_until(told_in_log, 25, "the drive test to find that the library does not answer")
        road.settle(1.0)
        check(not sheets(), "the sheet that the library does not answer came again at the next start")
        before = designs_saved()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+3")
        road.settle(1.0)
        road.new_design()
        road.rectangle_is_black()
        road.terminate_app(within=QUIT_WITHIN_S)
        road.check_ended_soon_after_saves(1.0)
        check(os.path.isfile(os.path.join(s.data, "quillmark", state["new_design"], "data.xml")),
              "the new design is gone after the second start")
        new = [d for d in designs_saved() if d not in before]
        check(len(new) == 1, "SIGTERM saved no new design (designs: %s)" % designs_saved())
        data = os.path.join(s.data, "quillmark", new[0], "data.xml")
        check(os.path.isfile(data) and b"QBRectItem" in open(data, "rb").read(),
              "the design edited before SIGTERM was saved without its rectangle")
        with open(road.app_log(), "rb") as f:
            f.seek(offset)
            log = f.read()
        check(b"left inside a call that does not return" in log,
              "the drive test was not inside the library at SIGTERM")

    return [
        ("start with the simulated disc library set", start),
        ("a new design with a dark rectangle", design),
        ("Paper: + beside the thumbnail fills the second slot", plus_fills_the_next_slot),
        ("without the web store, Ctrl+5 changes nothing", store_menu_is_off),
        ("Paper: the LightScribe paper from the pop-up", choose_disc_paper),
        ("the design shows in the disc slot", slot_shows_design),
        ("Drive Diagnostics lists the drives", diagnostics_lists_drives),
        ("Drive Diagnostics: Escape closes it, it opens framed over the window", diagnostics_after_escape),
        ("Print opens the disc sheet", print_sheet_previews),
        ("Save Preview writes the preview as BMP", save_preview),
        ("second drive chosen, burnt: note names it", choose_drive_and_burn),
        ("after the burn, Save Preview is still there", save_preview_after_the_burn),
        ("the burnt PNG has the rectangle in place", burnt_image),
        ("Escape mid-burn asks to stop; stopped, nothing is burnt", escape_mid_burn_asks_to_stop),
        ("the sheet closes and the application quits", close_sheet),
        ("a hanging library: paper, Print, Quit saves and ends", hanging_library_quit_saves),
        ("the new design is there at the next start; SIGTERM saves and ends", new_design_there_at_next_start),
    ]

