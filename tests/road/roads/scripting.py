"""Scripting: a new design with a dark rectangle, named "Bob's Mix" by a
script, then the Scripts menu's example "Export Current Label as PDF.sh"
(copied to the library's Scripts folder on the first start) run from the
menu bar by keyboard. The script talks to the running copy over the session
bus; checked on the PDF it writes into the home folder, named after the
design: one page the size of the disc label, with the rectangle's ink on it.
Then a library built over the bus, each step taken back with Edit > Undo in
the window, and the sheet printed to a PDF file by a script while the window
shows Edit."""

import os
import re
import subprocess

from road import TWO_UP_PAPER, check, starts_app
from xsession import Picture, wait_until

DESIGN_NAME = "Bob's Mix"
SCRIPT_PDF = DESIGN_NAME + ".pdf"
BUS = "org.quillmark.Quillmark"
ROOT = "/org/quillmark/Quillmark"
APP = BUS + ".QBiAppApplication"
PROPERTIES = "org.freedesktop.DBus.Properties"


def call(road, path, method, *args):
    """A method of the running copy, through gdbus; its printed answer."""
    return road.session.run(["gdbus", "call", "--session", "--dest", BUS, "--object-path", path,
                             "--method", method] + list(args))


def get(road, path, name):
    """A property's value as it is (dbus-send prints it unquoted)."""
    out = road.session.run(["dbus-send", "--session", "--print-reply=literal", "--dest=" + BUS, path,
                            PROPERTIES + ".Get", "string:", "string:" + name])
    return out[len("   variant       "):] if out.startswith("   variant       ") else out.strip()


def object_path(answer):
    found = re.search(r"'(/[^']*)'", answer)
    check(found is not None, "no object path in the answer %r" % answer)
    return found.group(1)


def data_root(road):
    """The user's Quillmark folder in the road's home."""
    data = road.session.env.get("XDG_DATA_HOME") or os.path.join(road.session.home, ".local", "share")
    return os.path.join(data, "quillmark")


def design_path(name, folder=None):
    step = "orderedDocuments_n" if folder is None else "folders_n%s/designs_n" % folder.encode().hex()
    return "%s/%s%s" % (ROOT, step, name.encode().hex())


def open_scripts_menu(road):
    """File menu by a click on its title (the menu bar's first, at the
    window's left), then Left round to the Scripts menu (the menu bar ends
    with Scripts, Window and Help, whatever the function), which opens
    resting on its first item."""
    s = road.session
    s.xdo("windowactivate", "--sync", road.window)
    road.settle()
    road.click(14, 10)
    road.settle(0.5)
    # File, then round by the end: Help, Window, Scripts.
    for _ in range(3):
        s.key("Left")
        road.settle(0.2)
    road.shot("scripts-menu")


def open_scripts_examples(road):
    """The Scripts menu, resting on its first item, the Examples folder;
    Right opens that."""
    s = road.session
    open_scripts_menu(road)
    s.key("Right")
    road.settle(0.4)
    road.shot("examples-menu")


def steps(road):
    @starts_app
    def start():
        road.first_start()

    def new_design_with_a_rectangle():
        road.new_design()
        road.rectangle_is_black()
        # The example's file goes where no earlier run left one.
        pdf = os.path.join(road.session.home, SCRIPT_PDF)
        if os.path.exists(pdf):
            os.remove(pdf)
        scripts = os.path.join(data_root(road), "Scripts", "Examples")
        check(os.path.isfile(os.path.join(scripts, "Export Current Label as PDF.sh")),
              "the example scripts were not copied to %s" % scripts)
        road.state["examples"] = scripts

    def export_from_the_scripts_menu():
        s = road.session
        # A name with a quote in it, given by a script as a user would type it.
        design = get(road, ROOT, "currentDesign")
        call(road, design, PROPERTIES + ".Set", "", "name", '<"%s">' % DESIGN_NAME)
        check(get(road, design_path(DESIGN_NAME), "name") == DESIGN_NAME, "the design was not renamed")
        # Renamed by a script, a design goes back into its folder unselected.
        call(road, ROOT, PROPERTIES + ".Set", "", "currentDesign", "<objectpath '%s'>" % design_path(DESIGN_NAME))
        open_scripts_examples(road)
        # The menu lists a folder in the order the file system keeps it,
        # as os.listdir reads it too; names with a dot in front are left out.
        listed = [n for n in os.listdir(road.state["examples"]) if not n.startswith(".")]
        for _ in range(listed.index("Export Current Label as PDF.sh")):
            s.key("Down")
            road.settle(0.1)
        road.shot("export-chosen")
        s.key("Return")
        pdf = os.path.join(s.home, SCRIPT_PDF)
        wait_until(lambda: os.path.isfile(pdf) and os.path.getsize(pdf) > 500, 30,
                   "the PDF the example script writes (%s)" % pdf)
        info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
        pages = re.search(r"^Pages:\s+(\d+)", info, re.M)
        size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
        check(pages and pages.group(1) == "1", "the exported PDF has not one page:\n%s" % info)
        check(size and abs(float(size.group(1)) - 336) < 1 and abs(float(size.group(2)) - 336) < 1,
              "the exported page is not the disc's 336 points:\n%s" % info)
        out = os.path.join(road.work, "script-export")
        subprocess.run(["pdftoppm", "-r", "72", "-singlefile", pdf, out], check=True)
        page = Picture(open(out + ".ppm", "rb").read())
        dark = page.count(lambda r, g, b: r + g + b < 150, 0, 0, page.width, page.height)
        check(dark > 2000, "the rectangle's ink is not in the exported PDF (%d dark pixels)" % dark)

    def new_design_from_the_first_template():
        """The example makes a design from the first design template and
        selects it: the canvas shows the template's colours, where the
        design before was black on white."""
        s = road.session
        listed = [n for n in os.listdir(road.state["examples"]) if not n.startswith(".")]
        open_scripts_examples(road)
        for _ in range(listed.index("New Design from First Template.sh")):
            s.key("Down")
            road.settle(0.1)
        s.key("Return")

        def colourful():
            pic = road.grab()
            left = (road.library_right(pic) or 0) + 10
            n = pic.count(lambda r, g, b: max(r, g, b) - min(r, g, b) > 60, left, 30, pic.width - 160,
                          pic.height - 250, step=2)
            return pic if n > 2000 else None

        wait_until(colourful, 30, "the design made from the first template on the canvas")
        road.shot("design-from-template-script")

    def undo_in_the_window():
        s = road.session
        s.xdo("windowactivate", "--sync", road.window)
        road.settle(0.2)
        s.key("ctrl+z")
        road.settle(0.4)

    def library_over_the_bus():
        """A new design at the top, a folder, the design moved into it and a
        second design removed, each by a script and each taken back by
        Ctrl+Z in the window: a script's change is one step of the window's
        undo."""
        s = road.session
        call(road, ROOT, PROPERTIES + ".Set", "", "currentFunction", "<'qMK{'>")

        def top():
            return [get(road, p, "name") for p in
                    re.findall(r"'(/[^']*)'", call(road, ROOT, PROPERTIES + ".Get", "", "orderedDocuments"))]

        before = top()
        made = object_path(call(road, ROOT, APP + ".AddDesign"))
        call(road, made, PROPERTIES + ".Set", "", "name", "<'Road Mix'>")
        folder = object_path(call(road, ROOT, APP + ".AddFolder", "Road Folder"))
        check(os.path.isdir(os.path.join(data_root(road), "My Folders", "Road Folder")),
              "the script's folder has no directory")
        moved = object_path(call(road, folder, BUS + ".QBiAppFolder.AddInItems", design_path("Road Mix")))
        check(moved == design_path("Road Mix", "Road Folder"), "the design did not move into the folder: %s" % moved)
        road.shot("library-by-script")
        undo_in_the_window()
        wait_until(lambda: "Road Mix" in top(), 5, "Edit > Undo to take the design out of the folder again")
        gone = object_path(call(road, ROOT, APP + ".AddDesign"))
        call(road, ROOT, APP + ".RemoveFromItems", gone)
        after_removal = top()
        undo_in_the_window()
        wait_until(lambda: len(top()) == len(after_removal) + 1, 5, "Edit > Undo to bring the removed design back")
        # A folder's Remove takes only what the folder holds.
        s.run(["gdbus", "call", "--session", "--dest", BUS, "--object-path", folder,
               "--method", BUS + ".QBiAppFolder.Remove", design_path(DESIGN_NAME)], check=False)
        check(DESIGN_NAME in top(), "a folder's Remove took a design it does not hold")
        check(set(before) <= set(top()), "designs of the library went missing: %s, now %s" % (before, top()))

    def sheet_printed_from_edit():
        """The sheet holds the design with the dark rectangle (placed by the
        Paper function when a script shows it); back in Edit, a script
        prints the sheet to a PDF file: ink at the first slot, no sheet
        opened in the window, and the window still in Edit."""
        s = road.session
        call(road, ROOT, PROPERTIES + ".Set", "", "currentDesign", "<objectpath '%s'>" % design_path(DESIGN_NAME))
        call(road, ROOT, PROPERTIES + ".Set", "", "currentFunction", "<'qMK}'>")
        call(road, ROOT, PROPERTIES + ".Set", "", "labelType", "<'%s'>" % TWO_UP_PAPER)
        wait_until(lambda: get(road, ROOT, "labelType") == TWO_UP_PAPER, 15, "the two-up disc sheet")
        road.settle(0.5)
        road.shot("sheet-filled-by-paper")
        call(road, ROOT, PROPERTIES + ".Set", "", "currentFunction", "<'qMK{'>")
        road.settle(0.5)
        pdf = os.path.join(s.home, "road-sheet.pdf")
        if os.path.exists(pdf):
            os.remove(pdf)

        def printed():
            s.run(["gdbus", "call", "--session", "--dest", BUS, "--object-path", ROOT, "--method",
                   APP + ".PrintToFile", pdf], check=False)
            return os.path.isfile(pdf) and os.path.getsize(pdf) > 500

        wait_until(printed, 10, "the sheet written to %s" % pdf)
        check(get(road, ROOT, "currentFunction") == "qMK{", "the window left Edit")
        check(not [w for w in s.windows(pid=road.app.pid) if w != road.window and road.is_dialog(w)],
              "printing from a script opened a sheet")
        out = os.path.join(road.work, "script-sheet")
        subprocess.run(["pdftoppm", "-r", "36", "-singlefile", pdf, out], check=True)
        page = Picture(open(out + ".ppm", "rb").read())
        dark = page.count(lambda r, g, b: r + g + b < 150, 0, 0, page.width, page.height)
        check(dark > 50, "the rectangle's ink is not on the printed sheet (%d dark pixels)" % dark)
        road.shot("sheet-printed-from-edit")

    def quit():
        road.quit_app()

    return [
        ("first start", start),
        ("new design with a dark rectangle", new_design_with_a_rectangle),
        ("Scripts > Examples > Export Current Label as PDF writes the label", export_from_the_scripts_menu),
        ("Scripts > Examples > New Design from First Template selects a new design", new_design_from_the_first_template),
        ("a library built by a script, each step taken back by Edit > Undo", library_over_the_bus),
        ("a script prints the sheet to PDF while the window shows Edit", sheet_printed_from_edit),
        ("quit", quit),
    ]
