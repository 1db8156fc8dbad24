"""Two copies of the application sharing a template over a real Avahi
daemon: the sender shares its My Templates, the receiver looks for shared
templates, finds the sender in its category pop-up, fetches the preview,
and fetches the whole template when it is chosen in the strip.

Both copies run on the session's display, each with its own home, settings,
data, shared folder and session bus, and both on one private system bus
where the road's own avahi-daemon runs (tests/road/avahi.py). Where that
daemon cannot run (not root, no interface that can multicast), the road
says why and ends as skipped."""

import glob
import os
import plistlib
import shutil
import subprocess

import avahi
from road import SOURCE_ROOT, StepFailed, check, starts_app
from strip import strip_cells
from xsession import RoadSkipped, wait_until

SENDER = "Road Sender"
SETTINGS = "org.quillmark.Quillmark.plist"


def steps(road):
    s = road.session
    st = road.state

    def write_settings(config, values):
        with open(os.path.join(config, SETTINGS), "wb") as f:
            plistlib.dump(values, f, fmt=plistlib.FMT_XML)

    def receiver_env():
        """The receiver's own tree and session bus, on the same display and
        system bus as the sender."""
        root = os.path.join(road.work, "receiver")
        env = dict(s.env)
        for key, name in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime"),
                          ("QUILLMARK_SYSTEM_DIR", "system")):
            env[key] = os.path.join(root, name)
            os.makedirs(env[key], exist_ok=True)
        os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
        bus = s._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        check(env["DBUS_SESSION_BUS_ADDRESS"], "the receiver's session bus did not start")
        return env

    def receiver_click(x, y, **kw):
        gx, gy, _, _ = s.geometry(st["window"])
        s.click(gx + x, gy + y, **kw)

    def receiver_grab():
        return s.grab(st["window"])

    def receiver_shot(name):
        """A picture of the receiver's window alone (both copies' windows
        may lie at the same place)."""
        os.makedirs(road.shots, exist_ok=True)
        road.shot_number += 1
        s.save_png(receiver_grab(), os.path.join(road.shots, "%02d-receiver-%s.png" % (road.shot_number, name)))

    def preview_filled(pic, work_bottom):
        w = pic.width
        cx, cy = w // 2, work_bottom // 2
        points = [pic.at(x, cy) for x in range(150, w - 150, 7)] + \
                 [pic.at(cx, y) for y in range(30, work_bottom - 10, 7)]
        return sum(1 for p in points if not (235 <= p[0] <= 246 and p[0] == p[1] == p[2])) > 20

    def peer_folder():
        found = [p for p in glob.glob(os.path.join(st["env"]["QUILLMARK_SYSTEM_DIR"], "**", SENDER), recursive=True)
                 if os.path.isdir(p) and os.path.basename(os.path.dirname(p)) == "Rendezvous"]
        return found[0] if found else None

    def sender_uuid():
        path = os.path.join(s.data, "quillmark", "My Templates", "0.qmkt", "properties.plist")
        try:
            with open(path, "rb") as f:
                return plistlib.load(f).get("uuid")
        except (OSError, plistlib.InvalidFileException):
            return None

    @starts_app
    def both_copies_on_a_private_daemon():
        try:
            address = avahi.start(s, os.path.join(road.work, "avahi"))
        except avahi.Unavailable as e:
            raise RoadSkipped("no Avahi daemon can run here: %s" % e)
        s.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        # The sender shares one template of My Templates.
        mine = os.path.join(s.data, "quillmark", "My Templates")
        os.makedirs(mine, exist_ok=True)
        shutil.copytree(os.path.join(SOURCE_ROOT, "resources", "Sunrise.qmkt"), os.path.join(mine, "0.qmkt"))
        write_settings(s.config, {"sharemytemplates": True, "sharedname": SENDER, "lookforshared": False})
        road.start_app()
        # The receiver looks for shared templates.
        env = receiver_env()
        st["env"] = env
        write_settings(env["XDG_CONFIG_HOME"], {"lookforshared": True, "sharemytemplates": False})
        log = open(os.path.join(road.work, "receiver.log"), "ab")
        env["QT_QPA_PLATFORM"] = "xcb"
        st["receiver"] = s._spawn([road.app_path], env=env, stdout=log, stderr=log)
        st["window"] = wait_until(lambda: road.main_window_of(st["receiver"].pid), 30, "the receiver's main window")
        check(st["window"] != road.window, "the receiver's window is the sender's")
        road.dismiss_sheets(pid=st["receiver"].pid, window=st["window"])
        # Both windows open at the same place: the sender's goes out of the
        # way, serving on.
        s.xdo("windowminimize", "--sync", road.window)
        sender_log = open(os.path.join(road.work, "app.log"), "rb").read()
        check(b"Some other unknown error occurred." not in sender_log, "the sender could not publish")

    def receiver_finds_the_sender_and_fetches_the_preview():
        # The peer's folder is made when its entry joins the pop-up.
        wait_until(peer_folder, 30, "the receiver to find %r" % SENDER)
        s.xdo("windowactivate", "--sync", st["window"])
        s.key("ctrl+1")
        road.settle(0.8)
        pic = receiver_grab()
        top = road.panel_top(pic)
        st["work_bottom"] = top - 34
        # The category pop-up, then the entry after the four fixed ones (no
        # server categories and no folders here): the sender.
        receiver_click(118, top + 18)
        road.settle(0.5)
        for _ in range(5):
            s.key("Down")
        s.key("Return")
        road.settle(1.0)
        receiver_shot("sender-chosen")
        uuid = wait_until(sender_uuid, 20, "the sender to answer the list")
        package = os.path.join(peer_folder(), uuid + ".qmkt")
        st["package"] = package
        wait_until(lambda: os.path.isfile(os.path.join(package, "preview.jpg")), 20, "the preview from the sender")
        check(not os.path.exists(os.path.join(package, "data.xml")), "the template arrived whole, not as a preview")
        cells = wait_until(lambda: strip_cells(receiver_grab(), st["work_bottom"]), 10, "the preview in the strip")
        check(len(cells) == 1, "the strip shows %d templates, not the sender's one" % len(cells))
        st["cell"] = cells[0]
        receiver_shot("preview")

    def choosing_it_fetches_the_whole_template():
        receiver_click(*st["cell"])
        wait_until(lambda: os.path.isfile(os.path.join(st["package"], "data.xml")), 20,
                   "the whole template from the sender")
        with open(os.path.join(st["package"], "properties.plist"), "rb") as f:
            check(plistlib.load(f).get("uuid") == sender_uuid(), "the template is not the sender's")

    def the_fetched_template_shows():
        check(os.path.isfile(os.path.join(st.get("package", ""), "data.xml")), "no template was fetched")
        wait_until(lambda: preview_filled(receiver_grab(), st["work_bottom"]) or None, 10,
                   "the fetched template in the receiver's preview")
        receiver_shot("template")

    def both_quit():
        s.xdo("windowactivate", "--sync", st["window"])
        road.settle(0.3)
        s.key("ctrl+q")
        try:
            st["receiver"].wait(20)
        except subprocess.TimeoutExpired:
            raise StepFailed("the receiver did not end within 20 s of File > Quit")
        check(st["receiver"].returncode == 0, "the receiver ended with status %d" % st["receiver"].returncode)
        road.quit_app()

    return [
        ("two copies start on a private Avahi daemon", both_copies_on_a_private_daemon),
        ("the receiver finds the sender and fetches its preview", receiver_finds_the_sender_and_fetches_the_preview),
        ("choosing the sender's template fetches it whole", choosing_it_fetches_the_whole_template),
        ("the fetched template shows in the receiver's preview", the_fetched_template_shows),
        ("both copies quit", both_quit),
    ]
