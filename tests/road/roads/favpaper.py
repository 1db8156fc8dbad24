"""The favourite-paper editor, walked as a new user meets it: the paper
menu's edit item opens it, its check boxes and typing choose the favourites,
OK writes them, and the paper menu then offers them. Update with the
built-in server host fails with its message and changes nothing."""

import os
import plistlib
import time

from road import Road, check, starts_app  # noqa: F401
from xsession import wait_until

BUNDLE_ID = "org.quillmark.Quillmark"
FAVOURITE = "DVD Case Cover (A4)"


def settings(road):
    path = os.path.join(road.session.config, BUNDLE_ID + ".plist")
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        return plistlib.load(f)


def sheet(road):
    s = road.session
    for w in s.windows(pid=road.app.pid):
        if w != road.window and road.is_dialog(w):
            return w
    return None


def wait_for_sheet(road, what):
    w = wait_until(lambda: sheet(road), 10, what)
    road.session.xdo("windowactivate", "--sync", w)
    road.settle(0.5)
    return w


def steps(road):
    s = road.session

    @starts_app
    def edit_item_opens_the_editor():
        road.start_app()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+4")
        road.settle(1.0)
        check(sheet(road) is None, "a sheet opened by itself: the shipped favourites were not used")
        road.open_paper_menu()
        # Resting on the first item opened the maker's submenu: back to the
        # top menu, whose last item (up from the first) is the edit item.
        s.key("Left", "Up", "Return")
        w = wait_for_sheet(road, "the favourites editor from the paper menu's edit item")
        g = s.geometry(w)
        check(g[2] >= 400 and g[3] >= 250, "the editor is too small: %s" % (g,))
        pic = s.grab(w)
        ink = pic.count(lambda r, g_, b: r + g_ + b < 200, 0, 0, pic.width, pic.height)
        check(ink > 500, "the editor shows no text (%d dark pixels)" % ink)
        road.shot("editor-open")

    def update_fails_cleanly_with_the_built_in_host():
        w = sheet(road)
        check(w is not None, "the editor is not open")
        before = open(os.path.join(road.work, "app.log"), "rb").read()
        # Focus: manufacturers, papers, then the Update button.
        s.key("Tab", "Tab", "space")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            log = open(os.path.join(road.work, "app.log"), "rb").read()[len(before):]
            if b"Paper update failed" in log:
                break
            time.sleep(0.2)
        else:
            raise AssertionError("no failed update logged within 20 s")
        check(not os.path.exists(os.path.join(s.system, "paper.xml")), "a failed update wrote paper.xml")
        check("labelsupdated" not in settings(road), "a failed update stored a date")
        check(sheet(road) is not None, "the editor closed on a failed update")

    def favourites_change_and_ok_writes_them():
        w = sheet(road)
        check(w is not None, "the editor is not open")
        s.xdo("windowactivate", "--sync", w)
        # Escape is Cancel: nothing is stored (the space turned the edition's
        # papers off first).
        before = settings(road).get("favoritelabels")
        s.key("space")
        road.settle(0.3)
        s.key("Escape")
        wait_until(lambda: sheet(road) is None, 5, "the editor to close on Escape")
        check(settings(road).get("favoritelabels") == before, "Cancel stored favourites")
        # Opened again, the manufacturers have the keys, the edition's maker
        # selected: space turns all its papers off.
        s.xdo("windowactivate", "--sync", road.window)
        road.open_paper_menu()
        s.key("Left", "Up", "Return")
        wait_for_sheet(road, "the favourites editor opened again")
        s.key("space")
        road.settle(0.3)
        # The papers column: typing selects, space checks.
        s.key("Tab")
        s.type("DVD")
        road.settle(0.3)
        s.key("space")
        road.settle(0.3)
        s.key("Return")
        wait_until(lambda: sheet(road) is None, 5, "the editor to close on OK")
        stored = wait_until(lambda: settings(road).get("favoritelabels") if
                            settings(road).get("favoritelabels") == [FAVOURITE] else None,
                            5, "favoritelabels to become [%s] (is %s)" % (FAVOURITE, settings(road).get("favoritelabels")))
        check(stored == [FAVOURITE], "stored %s" % stored)

    def paper_menu_offers_the_favourite():
        selected = settings(road).get("selectedlabel")
        # The maker's submenu lists the favourites sorted, then the selected
        # paper when it is not one of them.
        offered = [FAVOURITE] + ([selected] if selected and selected != FAVOURITE else [])
        s.xdo("windowactivate", "--sync", road.window)
        road.open_paper_menu()
        if len(offered) > 1:
            road.shot("paper-menu-open")
            # Up from the first item (or from none) reaches the last; each
            # further Up one item back.
            s.key("Right", *(["Up"] * (len(offered) - offered.index(FAVOURITE))))
            road.settle(0.3)
            road.shot("paper-menu-favourite")
        s.key("Return")
        road.settle(0.8)
        road.quit_app()
        values = settings(road)
        check(values.get("selectedlabel") == FAVOURITE,
              "the paper menu chose %s, not %s (offered %s)" % (values.get("selectedlabel"), FAVOURITE, offered))
        check(values.get("favoritelabels") == [FAVOURITE], "favourites changed to %s" % values.get("favoritelabels"))

    @starts_app
    def editor_shows_its_columns_whole():
        """Opened again, the editor is wide enough for the longest maker and
        paper names and, with a paper chosen, shows its page whole in the
        third column."""
        road.start_app()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+4")
        road.settle(1.0)
        road.open_paper_menu()
        s.key("Left", "Up", "Return")
        w = wait_for_sheet(road, "the favourites editor")
        x, y, width, height = s.geometry(w)
        check(width >= 640 and height >= 300, "the editor opened at %dx%d" % (width, height))
        # The papers column: the first paper shows its page beside it.
        s.key("Tab", "Down")
        road.settle(0.8)
        pic = s.grab(w)
        os.makedirs(road.shots, exist_ok=True)
        s.save_png(pic, os.path.join(road.shots, "editor-preview.png"))
        # The page is white inside the preview column's grey, in the right
        # part of the editor, and seen whole: white rows from near its top to
        # near its bottom.
        third = pic.width * 2 // 3
        white = pic.count(lambda r, g, b: r > 245 and g > 245 and b > 245, third, 0, pic.width - 20, pic.height - 60)
        check(white > 15000, "no whole page in the preview column (%d white pixels)" % white)
        s.key("Escape")
        wait_until(lambda: sheet(road) is None, 5, "the editor to close on Escape")
        road.quit_app()

    return [
        ("the paper menu's edit item opens the editor", edit_item_opens_the_editor),
        ("Update with the built-in host fails with its message", update_fails_cleanly_with_the_built_in_host),
        ("favourites changed with keys; OK writes them", favourites_change_and_ok_writes_them),
        ("the paper menu offers the new favourite", paper_menu_offers_the_favourite),
        ("opened again, the editor shows its three columns whole", editor_shows_its_columns_whole),
    ]
