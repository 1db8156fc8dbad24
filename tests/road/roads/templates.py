"""The Templates function, walked as a user would: the category panel and
the template strip, a template chosen into the preview, a design made from
it, a server category with its proxies and a download (against the
development template server), a saved template deleted and brought back,
quitting while a slow server's previews arrive, and a huge cached category
list."""

import os
import plistlib
import shutil
import subprocess
import tarfile
import time

from road import SOURCE_ROOT, StepFailed, check, starts_app
from strip import strip_cells
from xsession import wait_until

SERVER_CATEGORY = "Jazz"
SERVER_ID = 12
# More than a handful, so that the application reads and decodes the
# category over several threads, as it does for a real server category.
SHIPPED = ("Rings.qmkt", "Sunrise.qmkt")
SERVER_TEMPLATES = tuple("jazz-%d" % i for i in range(12))
# A slow server's category: its previews take seconds to arrive.
SLOW_TEMPLATES = tuple("slow-%d" % i for i in range(40))
SLOW_DELAY_MS = 250
QUITS = 10
# The size of the list that once kept the window from opening for minutes.
HUGE_LIST_LINES = 82344


def steps(road):
    s = road.session
    st = road.state

    def server_folder():
        return os.path.join(road.work, "server")

    def serve(root, names, delay_ms=0):
        """The development server over copies of the two shipped templates
        under `root`; answers it and its address."""
        folder = os.path.join(root, "%d %s" % (SERVER_ID, SERVER_CATEGORY))
        os.makedirs(folder, exist_ok=True)
        for i, name in enumerate(names):
            shipped = SHIPPED[i % len(SHIPPED)]
            shutil.copytree(os.path.join(SOURCE_ROOT, "resources", shipped), os.path.join(folder, name + ".qmkt"))
        binary = os.path.join(os.path.dirname(road.app_path), "quillmark-template-server")
        check(os.path.isfile(binary), "no %s; build the tests" % binary)
        args = [binary] + (["--delay-ms", str(delay_ms)] if delay_ms else []) + [root]
        server = s._spawn(args, stdout=subprocess.PIPE)
        address = server.stdout.readline().decode().strip()
        check(address.startswith("http://127.0.0.1:"), "the template server gave no address")
        return server, address

    def set_settings(**values):
        """Changes settings while the application is not running."""
        path = os.path.join(s.config, "org.quillmark.Quillmark.plist")
        settings = {}
        if os.path.isfile(path):
            with open(path, "rb") as f:
                settings = plistlib.load(f)
        settings.update(values)
        with open(path, "wb") as f:
            plistlib.dump(settings, f, fmt=plistlib.FMT_XML)

    def start_server():
        """The development server, and the application's server setting
        pointed at it."""
        _, address = serve(server_folder(), SERVER_TEMPLATES)
        set_settings(serverScriptsHost=address)

    def app_log():
        path = os.path.join(road.work, "app.log")
        if not os.path.isfile(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    # ---- places in the window: the strip on the left of the work area, the
    # preview in its middle, the panel below the function buttons.
    def geometry():
        _, _, w, h = road.client()
        pic = road.grab()
        top = road.panel_top(pic)
        # The function buttons' row sits above the panel; the work area
        # above them.
        work_bottom = top - 34
        return pic, w, h, top, work_bottom

    def preview_signature(pic, work_bottom):
        """Colours along the preview's middle row and column, coarse."""
        w = pic.width
        cx, cy = (140 + w - 140) // 2, work_bottom // 2
        row = [pic.at(x, cy) for x in range(150, w - 150, 7)]
        col = [pic.at(cx, y) for y in range(30, work_bottom - 10, 7)]
        return tuple(p[:3] for p in row + col)

    def preview_filled(sig):
        return sum(1 for p in sig if not (235 <= p[0] <= 246 and p[0] == p[1] == p[2])) > 20

    def show_templates():
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+1")
        road.settle(0.5)

    @starts_app
    def templates_shown():
        start_server()
        road.start_app()
        show_templates()

        def ready():
            pic, w, h, top, work_bottom = geometry()
            cells = strip_cells(pic, work_bottom)
            sig = preview_signature(pic, work_bottom)
            return (pic, cells, sig, top, work_bottom) if len(cells) >= 2 and preview_filled(sig) else None

        pic, cells, sig, top, work_bottom = wait_until(ready, 15, "the template strip and a preview")
        st["cells"], st["sig"], st["top"], st["work_bottom"] = cells, sig, top, work_bottom
        # The panel: its pop-up and the design button in the left column.
        check(road.ink(pic, 8, top + 8, 230, top + 40) > 30, "no category pop-up on the panel")

    def another_template():
        cells = st["cells"]
        # The default is the last template, in the top cell; the other one
        # lies below it.
        x, y = cells[0]
        road.click(x, y)

        def changed():
            pic = road.grab()
            sig = preview_signature(pic, st["work_bottom"])
            return sig if sig != st["sig"] and preview_filled(sig) else None

        st["sig"] = wait_until(changed, 10, "the preview to show the other template")

    def elements_view():
        """"All Labels" shows the chosen template's elements as a grid of
        thumbnails; choosing the other template in the strip refills it."""
        pic, w, h, top, work_bottom = geometry()
        # The view-type switch sits at the right end of the function
        # buttons' row: "Design", then "All Labels".
        road.click(w - 41, top - 17)
        cells = st["cells"]

        def colours(pic):
            """The template's colours in the grid: coarse colours other than
            the grid's grey and white that cover more than a few pixels."""
            seen = {}
            for y in range(30, work_bottom - 10, 3):
                for x in range(150, w - 150, 3):
                    r, g, b = pic.at(x, y)[:3]
                    if r == g == b:
                        continue
                    key = (r // 40, g // 40, b // 40)
                    seen[key] = seen.get(key, 0) + 1
            return frozenset(k for k, n in seen.items() if n > 30)

        def grid_with(previous):
            pic = road.grab()
            grey = pic.count(lambda r, g, b: abs(r - 242) <= 2 and r == g == b, 150, 30, w - 150, work_bottom - 10,
                             step=4)
            total = ((w - 300) // 4) * ((work_bottom - 40) // 4)
            found = colours(pic)
            if grey > total // 3 and len(found) >= 2 and found != previous:
                return found
            return None

        first = wait_until(lambda: grid_with(None), 15,
                           "the element grid with the template's thumbnail")
        road.shot("template-elements")
        road.click(*cells[1])
        second = wait_until(lambda: grid_with(first), 15, "the grid showing the other template's elements")
        check(first != second, "the grid did not change with the template")
        # The first template again, for the steps that follow, and back to
        # its preview.
        road.click(*cells[0])
        road.settle(0.5)
        road.click(w - 116, top - 17)
        wait_until(lambda: preview_signature(road.grab(), work_bottom) == st["sig"] or None, 10,
                   "the first template's preview again after Design")

    def edit_shown():
        """Edit with a design: the library list at the left and the Edit
        panel's tool matrix at the foot."""
        pic = road.grab()
        lib = road.library_right(pic)
        try:
            top = road.panel_top(pic)
        except StepFailed:
            return None
        if lib is None or lib < 100:
            return None
        return pic if road.ink(pic, lib + 10, top + 8, lib + 110, top + 110) > 40 else None

    def design_from_template():
        _, _, _, h = road.client()
        # "New Design from Template" at the foot of the panel's left column.
        road.click(118, h - 23)
        pic = wait_until(edit_shown, 10, "Edit with the new design")
        # The new design's name opens for editing; Return keeps it.
        s.key("Return")
        road.settle()
        # The canvas shows the template's design: the preview's colours.
        def drawn():
            pic = road.grab()
            return road.ink(pic, road.library_right(pic) + 20, 40, pic.width - 160, st["top"] - 60) > 2000 or None

        wait_until(drawn, 10, "the template's design on the canvas")

    def server_category():
        show_templates()
        _, _, w, h = road.client()
        # The pop-up at the top of the panel's left column: open it on the
        # current entry and go down to the server's category, the last.
        road.click(118, st["top"] + 18)
        road.settle(0.5)
        # The menu opens with nothing active: the first Down reaches entry 0.
        for _ in range(5):
            s.key("Down")
        s.key("Return")
        folder = os.path.join(s.system, "Templates", str(SERVER_ID))

        def proxies():
            names = [n for n in SERVER_TEMPLATES if os.path.isfile(os.path.join(folder, n + ".qmkt", "preview.jpg"))]
            return names if len(names) == len(SERVER_TEMPLATES) else None

        wait_until(proxies, 20, "the server's proxies in %s" % folder)
        for n in SERVER_TEMPLATES:
            check(not os.path.exists(os.path.join(folder, n + ".qmkt", "data.xml")),
                  "%s arrived whole, not as a proxy" % n)

        def two_cells():
            pic = road.grab()
            cells = strip_cells(pic, st["work_bottom"])
            return (cells, pic) if len(cells) >= 2 else None

        cells, pic = wait_until(two_cells, 10, "the proxies in the strip")
        check(not preview_filled(preview_signature(pic, st["work_bottom"])),
              "a preview shows before a proxy was chosen")
        # Choosing a proxy downloads the whole template and shows it.
        road.click(*cells[0])
        wait_until(lambda: any(os.path.isfile(os.path.join(folder, n + ".qmkt", "data.xml"))
                               for n in SERVER_TEMPLATES), 20, "the download of the chosen template")
        wait_until(lambda: preview_filled(preview_signature(road.grab(), st["work_bottom"])) or None, 10,
                   "the downloaded template in the preview")
        road.shot("server-category")

    def import_delete_undo():
        """A template file imported lands in My Templates, shown and
        selected; Delete sets it aside and Undo brings it back."""
        archive = os.path.join(road.work, "Imported.qmktz")
        with tarfile.open(archive, "w:gz") as tar:
            tar.add(os.path.join(SOURCE_ROOT, "resources", "Sunrise.qmkt"), arcname="design")
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+shift+i")
        dialog = wait_until(lambda: next((w for w in s.windows(pid=road.app.pid)
                                          if w != road.window and road.is_dialog(w)), None), 10, "the import panel")
        s.xdo("windowactivate", "--sync", dialog)
        road.settle(0.5)
        s.type(archive)
        s.key("Return")
        mine = os.path.join(s.data, "quillmark", "My Templates")
        wait_until(lambda: os.path.isdir(os.path.join(mine, "0.qmkt")) or None, 10, "the template in My Templates")

        def selected_in_mine():
            pic = road.grab()
            cells = strip_cells(pic, st["work_bottom"])
            return pic if len(cells) == 1 and preview_filled(preview_signature(pic, st["work_bottom"])) else None

        wait_until(selected_in_mine, 10, "My Templates showing the imported template")
        # The user clicks the template in the strip, then presses Delete.
        pic = road.grab()
        road.click(*strip_cells(pic, st["work_bottom"])[0])
        road.settle(0.4)
        s.key("Delete")
        road.settle(0.5)
        road.dismiss_sheets()
        wait_until(lambda: os.path.isdir(os.path.join(mine, "0.erase")) or None, 10, "the template set aside")
        check(not os.path.exists(os.path.join(mine, "0.qmkt")), "the deleted template is still there")
        wait_until(lambda: not strip_cells(road.grab(), st["work_bottom"]) or None, 10, "an empty strip")
        s.key("ctrl+z")
        wait_until(lambda: os.path.isdir(os.path.join(mine, "0.qmkt")) or None, 10, "the template back after Undo")
        wait_until(selected_in_mine, 10, "the template shown again after Undo")

    def quit_app():
        road.quit_app()

    @starts_app
    def quit_during_downloads():
        """A slow server's category is shown at start and its previews come
        in one by one; File > Quit in the middle of them ends the
        application cleanly. Each start fetches the previews anew."""
        if "slow" not in st:
            _, address = serve(os.path.join(road.work, "slow-server"), SLOW_TEMPLATES, SLOW_DELAY_MS)
            set_settings(serverScriptsHost=address, last_category_name=SERVER_CATEGORY)
            st["slow"] = address
        proxies = os.path.join(s.system, "Templates", str(SERVER_ID))

        def arrived():
            if not os.path.isdir(proxies):
                return 0
            return sum(1 for n in os.listdir(proxies) if n.endswith(".qmkt"))

        shutil.rmtree(proxies, ignore_errors=True)
        log_before = len(app_log())
        road.start_app()
        show_templates()
        wait_until(lambda: arrived() >= 1 or None, 20, "the first preview")
        check(arrived() < len(SLOW_TEMPLATES), "every preview had come before the quit")
        road.quit_app()
        late = [line for line in app_log()[log_before:].splitlines() if "did not end in time" in line]
        check(not late, "quitting did not wait for every download: %s" % "; ".join(late))

    @starts_app
    def huge_category_list():
        """A category list of 1 MiB cached in the shared templates folder:
        the window opens at once and the pop-up takes its first thousand
        categories."""
        lines = ["%s\t%d" % (SERVER_CATEGORY, SERVER_ID)]
        lines += ["%x\t%d" % (i, 1000 + i) for i in range(HUGE_LIST_LINES - 1)]
        body = ("\n".join(lines) + "\n").encode()
        check(len(body) <= 1 << 20, "the list is larger than a list may be")
        shared = os.path.join(s.system, "Templates", ".categories")
        with open(shared, "wb") as f:
            f.write(body)
        own = os.path.join(s.cache, "quillmark", ".categories")
        if os.path.exists(own):
            os.remove(own)
        log_before = len(app_log())
        started = time.monotonic()
        road.start_app()
        opened = time.monotonic() - started
        print("road:      the window opened %.1f s after the start" % opened)
        check(opened < 8, "the window took %.1f s to open with a 1 MiB category list" % opened)
        show_templates()
        wait_until(lambda: "only the first 1000 categories" in app_log()[log_before:] or None, 10,
                   "the log line saying the list was cut")
        road.quit_app()

    return [
        ("Templates shows the category panel, the strip and a preview", templates_shown),
        ("choosing another template fills the preview with it", another_template),
        ("All Labels shows the template's elements, refilled for another template", elements_view),
        ("design from template opens a new design in Edit", design_from_template),
        ("a server category lists proxies; choosing one downloads it", server_category),
        ("an imported template shows in My Templates; delete and undo", import_delete_undo),
        ("quit", quit_app),
    ] + [("quit %d of %d while a slow server's previews arrive ends cleanly" % (run, QUITS), quit_during_downloads)
         for run in range(1, QUITS + 1)] + [
        ("a 1 MiB cached category list: the window opens at once", huge_category_list),
    ]
