"""Scripting: a new design with a dark rectangle, then the Scripts menu's
example "Export Current Label as PDF.sh" (copied to the library's Scripts
folder on the first start) run from the menu bar by keyboard. The script
talks to the running copy over the session bus; checked on the PDF it
writes into the home folder: one page the size of the disc label, with the
rectangle's ink on it."""

import os
import re
import subprocess

from road import check, starts_app
from xsession import Picture, wait_until

SCRIPT_PDF = "Untitled1.pdf"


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
        data = road.session.env.get("XDG_DATA_HOME") or os.path.join(road.session.home, ".local", "share")
        scripts = os.path.join(data, "quillmark", "Scripts", "Examples")
        check(os.path.isfile(os.path.join(scripts, "Export Current Label as PDF.sh")),
              "the example scripts were not copied to %s" % scripts)
        road.state["examples"] = scripts

    def export_from_the_scripts_menu():
        s = road.session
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

    def quit():
        road.quit_app()

    return [
        ("first start", start),
        ("new design with a dark rectangle", new_design_with_a_rectangle),
        ("Scripts > Examples > Export Current Label as PDF writes the label", export_from_the_scripts_menu),
        ("Scripts > Examples > New Design from First Template selects a new design", new_design_from_the_first_template),
        ("quit", quit),
    ]
