"""Printing a label onto a disc: a LightScribe paper chosen in the Paper
function, the design dragged into its slot, Drive Diagnostics lists the
simulated drives, Print opens the disc sheet with the simulated library's
preview, Save Preview writes it as BMP, the second drive is chosen, and the
burn leaves the label as PNG with its JSON note in the simulator's output
folder.

The simulated library is named by the setting the application reads
("lightscribelibrary"), its script by the simulator's environment variable.
"""

import json
import os
import plistlib

from road import StepFailed, check, panel_grey, starts_app  # noqa: F401
from xsession import Picture, wait_until, whiteish

DRIVES = ["Road Drive One", "Road Drive Two"]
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
    def background(yy):
        r, g, b = pic.at(cx, yy)
        return r == g == b and 225 <= r <= 245

    y0 = y
    while y0 > 0 and not background(y0 - 1):
        y0 -= 1
    y1 = y
    while y1 < top - 1 and not background(y1 + 1):
        y1 += 1
    return x0, y0, x1 - x0 + 1, y1 - y0 + 1


def steps(road):
    s = road.session
    state = road.state

    def sheets():
        return [w for w in s.windows(pid=road.app.pid) if w != road.window and road.is_dialog(w)]

    @starts_app
    def start():
        out = os.path.join(road.work, "burnt")
        state["out"] = out
        script = os.path.join(road.work, "simulator.json")
        with open(script, "w") as f:
            json.dump({"drives": [{"name": n, "vendor": "Road", "product": "Etcher", "path": "/dev/sr%d" % i,
                                   "mediaVersion": 4, "resolution": 11811} for i, n in enumerate(DRIVES)],
                       "progressSteps": 4, "timeEstimate": 40, "outputFolder": out}, f)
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
        pic = road.grab()
        page = disc_page(road, pic)
        road.shot("disc-paper")
        check(abs(page[2] - page[3]) < 8, "the page is not the square disc page (%dx%d)" % (page[2], page[3]))
        state["page"] = page

    def slot_shows_design():
        # The focused design fills the empty slot; its dark rectangle lies in
        # the lower half of the disc.
        x, y, w, h = state["page"]
        pic = road.grab()
        lower = pic.count(lambda r, g, b: r + g + b < 100, x, y + h // 2, x + w, y + h)
        upper = pic.count(lambda r, g, b: r + g + b < 100, x, y, x + w, y + h // 2)
        check(lower > 1000 and lower > upper * 4,
              "the slot does not show the design (dark below %d, above %d)" % (lower, upper))

    def diagnostics_lists_drives():
        """Drive Diagnostics..., the first row of the panel's LightScribe
        column (the rightmost button in the row of the paper pop-up), opens
        the diagnostics window, which lists the simulated drives."""
        s.xdo("windowactivate", "--sync", road.window)
        left, top = road.paper_panel()
        pic = road.grab()
        x, y = left + 60, top + 4
        while y < top + 80 and panel_grey(pic.at(x, y)):
            y += 1
        y += 11
        xs = [xx for xx in range(left + 300, pic.width - 10) if not panel_grey(pic.at(xx, y))]
        check(xs, "no Drive Diagnostics button in the paper panel")
        # The button's run ends at the last busy pixel; its middle is well
        # inside it.
        end = xs[-1]
        start = end
        while start - 1 in set(xs):
            start -= 1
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
        s.save_png(pic, os.path.join(road.shots, "diagnostics-window.png"))
        s.xdo("windowactivate", "--sync", w)
        s.key("Return")
        wait_until(lambda: panel() is None, 10, "the diagnostics window to close")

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
        x = pic.width * 3 // 4
        y = pic.height * 62 // 100
        while y < pic.height - 40 and not whiteish(*pic.at(x, y)):
            y += 1
        check(y < pic.height - 40, "no drive pop-up in the sheet")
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

    def close_sheet():
        s.xdo("windowactivate", "--sync", state["sheet"])
        s.key("Escape")
        wait_until(lambda: state["sheet"] not in s.windows(pid=road.app.pid) or not sheets(), 10,
                   "the sheet to close")
        road.quit_app()

    return [
        ("start with the simulated disc library set", start),
        ("a new design with a dark rectangle", design),
        ("Paper: the LightScribe paper from the pop-up", choose_disc_paper),
        ("the design shows in the disc slot", slot_shows_design),
        ("Drive Diagnostics lists the drives", diagnostics_lists_drives),
        ("Print opens the disc sheet", print_sheet_previews),
        ("Save Preview writes the preview as BMP", save_preview),
        ("second drive chosen, burnt: note names it", choose_drive_and_burn),
        ("the burnt PNG has the rectangle in place", burnt_image),
        ("the sheet closes and the application quits", close_sheet),
    ]

