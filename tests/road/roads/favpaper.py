"""The favourite-paper editor, walked as a new user meets it: the Paper
function opens it on first use, the paper menu's edit item opens it again,
its check boxes and typing choose the favourites, OK writes them, and the
paper menu then offers them. Update with the built-in server host fails with
its message and changes nothing."""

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


def open_paper_menu(road):
    """Clicks the paper pop-up and rests on its first item, as the first
    user's road does; answers the pop-up's place."""
    left, top = road.paper_panel()
    pic = road.grab()
    from road import panel_grey
    x = left + 60
    y = top + 4
    while y < top + 80 and panel_grey(pic.at(x, y)):
        y += 1
    check(y < top + 80, "the paper pop-up was not found")
    y += 11
    road.click(x, y)
    road.settle(0.5)
    road.session.move(*road.to_screen(x - 10, y + 1))
    road.settle(0.8)
    return x, y


def steps(road):
    s = road.session

    @starts_app
    def first_use_opens_the_editor():
        road.start_app()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+4")
        w = wait_for_sheet(road, "the favourites editor on first use")
        g = s.geometry(w)
        check(g[2] >= 400 and g[3] >= 250, "the editor is too small: %s" % (g,))
        pic = s.grab(w)
        dark = pic.count(lambda r, g_, b: r + g_ + b < 200, 0, 0, pic.width, pic.height)
        check(dark > 500, "the editor shows no text (%d dark pixels)" % dark)
        # First use: OK keeps every edition paper.
        s.key("Return")
        wait_until(lambda: sheet(road) is None, 5, "the editor to close on OK")
        favourites = wait_until(lambda: settings(road).get("favoritelabels"), 5, "favoritelabels written")
        from road import edition_papers
        check(sorted(favourites) == sorted(edition_papers()),
              "first use stored %s, not the edition's papers" % favourites)

    def edit_item_opens_the_editor():
        s.xdo("windowactivate", "--sync", road.window)
        road.settle(0.5)
        open_paper_menu(road)
        # The edit item is the menu's last: up from the first wraps to it.
        s.key("Up")
        s.key("Return")
        wait_for_sheet(road, "the favourites editor from the paper menu's edit item")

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
        # Back to the manufacturers (shift+Tab twice from Update), whose
        # selected row is the edition's maker: space turns all its papers off.
        s.key("shift+Tab", "shift+Tab", "space")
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
        offered = sorted({FAVOURITE} | ({selected} if selected else set()), key=lambda n: n.casefold())
        s.xdo("windowactivate", "--sync", road.window)
        open_paper_menu(road)
        if len(offered) > 1:
            # One maker with two papers: its submenu.
            s.key("Right")
            for _ in range(offered.index(FAVOURITE) + 1):
                s.key("Down")
        s.key("Return")
        road.settle(0.8)
        road.quit_app()
        values = settings(road)
        check(values.get("selectedlabel") == FAVOURITE,
              "the paper menu chose %s, not %s (offered %s)" % (values.get("selectedlabel"), FAVOURITE, offered))
        check(values.get("favoritelabels") == [FAVOURITE], "favourites changed to %s" % values.get("favoritelabels"))

    return [
        ("first use: Paper opens the editor, OK keeps the edition's papers", first_use_opens_the_editor),
        ("the paper menu's edit item opens the editor", edit_item_opens_the_editor),
        ("Update with the built-in host fails with its message", update_fails_cleanly_with_the_built_in_host),
        ("favourites changed with keys; OK writes them", favourites_change_and_ok_writes_them),
        ("the paper menu offers the new favourite", paper_menu_offers_the_favourite),
    ]
