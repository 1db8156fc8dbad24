"""Windows and sheets open wholly on the screen, walked at two screen sizes
(1400 x 1000 and 1024 x 768): the main window, Preferences with each of its
panes shown, the sheet that leaving the .Mac pane without a member account
brings, the font and colour panels, and the Export sheet. A Preferences frame remembered off the
screen (as a larger screen left it) comes back onto it."""

import os
import plistlib
import time

from road import check, starts_app
from roads.favpaper import BUNDLE_ID
from roads.sharing import prefs_window, toolbar_items
from xsession import Session, wait_until

SIZES = [(1400, 1000), (1024, 768)]


def settings_file(session):
    return os.path.join(session.config, BUNDLE_ID + ".plist")


def steps(road):
    st = road.state
    first = road.session

    def on_screen(w, what):
        s = road.session
        x, y, width, height = s.geometry(w)
        left, right, top, bottom = s.frame_extents(w)
        check(x - left >= 0 and y - top >= 0 and x + width + right <= s.width and y + height + bottom <= s.height,
              "%s (%d,%d %dx%d, frame %s) leaves the %dx%d screen" % (what, x, y, width, height,
                                                                     (left, right, top, bottom), s.width, s.height))

    def viewable(w):
        return "IsViewable" in road.session.run(["xwininfo", "-id", str(w)], check=False)

    def open_session(width, height):
        """A session of its own at the size; the road's own one stays for
        the steps after."""
        if road.session is not first:
            road.session.close()
        road.session = Session(os.path.join(road.work, "session-%dx%d" % (width, height)), width, height)
        road.session.start()

    def preferences(what):
        s = road.session
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+comma")
        w = wait_until(lambda: prefs_window(road), 10, "the preferences window")
        s.xdo("windowactivate", "--sync", w)
        road.settle(1.0)
        on_screen(w, "Preferences (%s)" % what)
        pic = s.grab(w)
        xs, y = toolbar_items(pic)
        check(len(xs) == 5, "the toolbar shows %d items instead of 5" % len(xs))
        for i in range(5):
            # The window moves as the panes change its height: its place is
            # taken again for every click.
            gx, gy, _, _ = s.geometry(w)
            s.click(gx + xs[i], gy + y)
            road.settle(1.0)
            road.shot("prefs-%s-pane-%d" % (what, i))
            on_screen(w, "Preferences with pane %d shown (%s)" % (i + 1, what))
        # Closed by the window manager's key, as a user does.
        s.key("alt+F4")
        wait_until(lambda: prefs_window(road) is None, 5, "the preferences window to close")
        # Leaving the .Mac pane the first time tells the member store of the
        # subscribers, and with no member account set up a sheet says so: it
        # is on the screen too, and Cancel (Escape) leaves it.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            sheets = [w for w in s.windows(pid=road.app.pid) if w != road.window and road.is_dialog(w)]
            if not sheets:
                time.sleep(0.1)
                continue
            road.settle(0.5)
            road.shot("sheet-after-prefs-%s" % what)
            on_screen(sheets[0], "the sheet after Preferences (%s)" % what)
            s.xdo("windowactivate", "--sync", sheets[0])
            s.key("Escape")
            wait_until(lambda: sheets[0] not in s.windows(pid=road.app.pid), 5, "the sheet after Preferences to close")

    def panels(what):
        """The font and colour panels of the Format menu."""
        s = road.session
        for combo, title in (("ctrl+t", "Font"), ("ctrl+shift+c", "Colo")):
            s.xdo("windowactivate", "--sync", road.window)
            s.key(combo)
            w = wait_until(lambda: [w for w in s.windows(pid=road.app.pid) if w != road.window
                                    and title in s.window_name(w)], 10, "the %s panel" % title)[0]
            road.settle(0.8)
            road.shot("panel-%s-%s" % (title.lower(), what))
            on_screen(w, "the %s panel (%s)" % (title, what))
            s.xdo("windowactivate", "--sync", w)
            s.key("alt+F4")
            wait_until(lambda: not viewable(w), 5, "the %s panel to close" % title)

    def export_sheet(what):
        s = road.session
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+3")
        road.settle(0.5)
        s.key("ctrl+e")
        sheet = wait_until(lambda: [w for w in s.windows(pid=road.app.pid) if w != road.window
                                    and road.is_dialog(w) and viewable(w)], 15, "the export sheet")[0]
        road.settle(0.8)
        road.shot("export-%s" % what)
        on_screen(sheet, "the Export sheet (%s)" % what)
        s.xdo("windowactivate", "--sync", sheet)
        s.key("Escape")
        # The sheet is kept for the next export: it closes by going unseen.
        wait_until(lambda: not viewable(sheet), 5, "the export sheet to close")

    def walk_at(width, height):
        @starts_app
        def walk():
            open_session(width, height)
            what = "%dx%d" % (width, height)
            road.start_app()
            on_screen(road.window, "the main window (%s)" % what)
            road.new_design()
            preferences(what)
            panels(what)
            export_sheet(what)
            road.quit_app()
        return walk

    @starts_app
    def remembered_off_the_screen():
        """The small screen again, with Preferences remembered where only a
        larger screen has room: it opens on this one."""
        s = road.session
        if road.app and road.app.poll() is None:
            road.quit_app()
        path = settings_file(s)
        with open(path, "rb") as f:
            stored = plistlib.load(f)
        stored["NSWindow Frame Preferences"] = "{{1500, -200}, {520, 60}}"
        with open(path, "wb") as f:
            plistlib.dump(stored, f)
        road.start_app()
        preferences("remembered off the screen")
        road.quit_app()
        road.session.close()
        road.session = first

    walks = [("at %dx%d the main window, Preferences with each pane and the Export sheet are on the screen"
              % size, walk_at(*size)) for size in SIZES]
    return walks + [("Preferences remembered off the screen opens on it", remembered_off_the_screen)]
