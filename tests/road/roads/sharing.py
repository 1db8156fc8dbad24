"""The Sharing and .Mac panes, walked as a new user meets them: Preferences
opens from the keyboard, each pane shows when its toolbar item is clicked,
the shared name and the share check box are written at once, sharing with
no Avahi daemon says so in the pane, the member list is written when the
pane is left, and publishing without a member account turns itself off
with an alert whose "Join" button chooses the members' folder.

The application runs with a system bus that is not there, so that no
daemon answers whatever the machine runs."""

import os

from road import check, starts_app
from roads.favpaper import settings
from xsession import wait_until

NAME = "Road Studio"


def prefs_window(road):
    """The preferences window: the application's window that is neither the
    main window nor a modal sheet."""
    s = road.session
    for w in s.windows(pid=road.app.pid):
        if w == road.window or road.is_dialog(w):
            continue
        try:
            g = s.geometry(w)
        except (RuntimeError, KeyError):
            continue
        if g[2] >= 200 and g[3] >= 40:
            return w
    return None


def modal(road):
    s = road.session
    for w in s.windows(pid=road.app.pid):
        if w != road.window and road.is_dialog(w):
            return w
    return None


def ink(pic):
    return pic.count(lambda r, g, b: r + g + b < 300, 0, 60, pic.width, pic.height, step=1)


def alert_buttons(pic):
    """The centres of an alert's buttons, left to right, and the height to
    click them at: the runs of border along the buttons' lower edge, the
    lowest row that crosses the right half of the alert with ink."""
    bg = pic.at(pic.width // 2, pic.height - 3)

    def differs(p):
        return abs(p[0] - bg[0]) + abs(p[1] - bg[1]) + abs(p[2] - bg[2]) > 40

    for y in range(pic.height - 4, max(0, pic.height - 80), -1):
        row = [differs(pic.at(x, y)) for x in range(pic.width)]
        if sum(row[pic.width // 2:]) < 40:
            continue
        runs, start = [], None
        for x, inked in enumerate(row + [False]):
            if inked and start is None:
                start = x
            elif not inked and start is not None:
                if x - start >= 30:
                    runs.append((start + x) // 2)
                start = None
        return runs, y - 8
    return [], 0


def toolbar_items(pic):
    """The centres of the toolbar's items: runs of columns with ink in the
    band below the window's top edge, separated by plain background."""
    top, bottom = 2, min(pic.height, 60)
    bg = pic.at(pic.width - 2, top)

    def differs(r, g, b):
        return abs(r - bg[0]) + abs(g - bg[1]) + abs(b - bg[2]) > 60

    runs, start, gap = [], None, 0
    for x in range(pic.width):
        inked = pic.count(differs, x, top, x + 1, bottom) > 0
        if inked:
            if start is None:
                start = x
            gap = 0
            end = x
        elif start is not None:
            gap += 1
            if gap >= 6:
                runs.append((start + end) // 2)
                start = None
    if start is not None:
        runs.append((start + end) // 2)
    return runs, (top + bottom) // 2


def steps(road):
    s = road.session
    state = {}

    def click_item(index, what):
        w = state["prefs"]
        pic = s.grab(w)
        xs, y = toolbar_items(pic)
        check(len(xs) == 5, "the toolbar shows %d items instead of 5 (%s)" % (len(xs), xs))
        gx, gy, _, _ = s.geometry(w)
        s.click(gx + xs[index], gy + y)
        road.settle(1.0)
        road.shot(what)

    @starts_app
    def preferences_open_from_the_keyboard():
        s.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(road.work, "no-system-bus")
        road.start_app()
        s.xdo("windowactivate", "--sync", road.window)
        s.key("ctrl+comma")
        w = wait_until(lambda: prefs_window(road), 10, "the preferences window")
        s.xdo("windowactivate", "--sync", w)
        road.settle(1.0)
        state["prefs"] = w
        road.shot("preferences")

    def sharing_pane_writes_the_name_and_the_share_box_at_once():
        before = s.geometry(state["prefs"])
        click_item(2, "sharing-pane")
        after = s.geometry(state["prefs"])
        check(after[3] != before[3] or after[2] != before[2], "the window kept the Edit pane's size: %s" % (after,))
        # The pane puts the keyboard in the name field.
        s.key("ctrl+a")
        s.type(NAME)
        s.key("Return")
        road.settle(0.8)
        check(settings(road).get("sharedname") == NAME,
              "the shared name was not written at once: %r" % settings(road).get("sharedname"))
        check(not settings(road).get("sharemytemplates", False), "sharing was on before it was asked for")
        # Looking for shared templates (on by default) goes off first: with
        # neither box on there is nothing to say about the daemon.
        s.key("shift+Tab", "shift+Tab", "space")
        road.settle(0.8)
        check(settings(road).get("lookforshared") is False, "the look box was not written at once")
        before = ink(s.grab(state["prefs"]))
        s.key("Tab", "space")
        road.settle(0.8)
        check(settings(road).get("sharemytemplates") is True, "the share box was not written at once")
        road.shot("sharing-on")
        # With no daemon, the pane says what sharing needs (a few lines of
        # text, far more ink than the box's check mark).
        after = ink(s.grab(state["prefs"]))
        check(after - before > 600, "no note about the Avahi daemon appeared (%d dark pixels more)" % (after - before))

    def answer_the_missing_account_alert(what, join=False):
        w = wait_until(lambda: modal(road), 10, what)
        road.shot("no-account")
        g = s.geometry(w)
        check(g[2] >= 250 and g[3] >= 80, "the alert is too small: %s" % (g,))
        check(settings(road).get("dotmacshare") is False, "publishing stayed on without an account")
        check(settings(road).get("dotmacreceive") is False, "receiving stayed on without an account")
        s.xdo("windowactivate", "--sync", w)
        if join:
            # "Join", left of the default button, chooses the folder the
            # members share; it is no account dialog.
            buttons, y = alert_buttons(s.grab(w))
            check(len(buttons) == 3, "the alert shows %d buttons instead of 3 (%s)" % (len(buttons), buttons))
            s.click(g[0] + buttons[-2], g[1] + y)
            chooser = wait_until(lambda: next((c for c in s.windows(pid=road.app.pid)
                                               if c != w and "members share" in s.window_name(c)), None), 10,
                                 "the chooser of the members' folder")
            road.shot("members-folder")
            check(not any("Member Account" in s.window_name(c) for c in s.windows(pid=road.app.pid)),
                  "Join opened the account dialog")
            s.xdo("windowactivate", "--sync", chooser)
            s.key("Escape")
            wait_until(lambda: chooser not in s.windows(pid=road.app.pid), 10, "the chooser to close")
        else:
            s.key("Escape")
        wait_until(lambda: modal(road) is None, 10, "the alert to close")
        s.xdo("windowactivate", "--sync", state["prefs"])
        road.settle(0.5)

    def dotmac_pane_writes_the_members_when_left():
        click_item(4, "dotmac-pane")
        s.key("ctrl+a")
        s.type("ada, bob")
        check("dotmacsubscribers" not in settings(road), "the members were written before leaving the pane")
        click_item(0, "edit-pane")
        check(settings(road).get("dotmacsubscribers") == ["ada", "bob"],
              "the members are %r" % settings(road).get("dotmacsubscribers"))
        # Giving the members access needs an account: there is none yet.
        answer_the_missing_account_alert("the alert about the missing account after the list changed")

    def publishing_without_an_account_turns_itself_off():
        click_item(4, "dotmac-again")
        check(modal(road) is None, "an alert was up before publishing was asked for")
        s.key("shift+Tab", "space")
        answer_the_missing_account_alert("the alert about the missing account after publishing was asked for",
                                         join=True)
        # Leaving the pane keeps it off: the box shows the setting again.
        click_item(0, "edit-after-alert")
        check(settings(road).get("dotmacshare") is False, "leaving the pane turned publishing back on")

    def quits_cleanly():
        road.quit_app()
        log = open(os.path.join(road.work, "app.log"), "rb").read()
        check(b"Some other unknown error occurred." in log or b"collision" not in log,
              "sharing failed other than for want of a daemon")

    return [
        ("Preferences open from the keyboard", preferences_open_from_the_keyboard),
        ("Sharing pane: name and share box written at once", sharing_pane_writes_the_name_and_the_share_box_at_once),
        (".Mac pane: members written when left", dotmac_pane_writes_the_members_when_left),
        (".Mac pane: no account turns publishing off; Join chooses the members' folder",
         publishing_without_an_account_turns_itself_off),
        ("quit", quits_cleanly),
    ]
