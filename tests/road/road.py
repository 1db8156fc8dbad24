#!/usr/bin/env python3
"""The first user's road, walked through the running application.

Starts the built application on a private virtual X display with a window
manager, drives it with real X input (xdotool) and checks what a person would
see, from window pictures, and what lands on disk. One line per step; on a
failure the pictures stay in the folder named at the end.

Usage: road.py --app build/bin/quillmark --work build/tests/road [--keep]
               [--road NAME]

Without --road the first user's road below is walked. A feature's own road
lives in roads/NAME.py: a function steps(road) answering (name, function)
pairs, each function a step on this Road (start_app, grab, click, key input
through road.session, check); it gets a CTest of its own in CMakeLists.txt.
"""

import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import traceback
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import RoadSkipped, Session, TimeOut, dark, missing_tools, wait_until, whiteish  # noqa: E402

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def panel_grey(p):
    """The function panel's background, a 90 % grey."""
    return 227 <= p[0] <= 232 and p[0] == p[1] == p[2]

EDITION_MANUFACTURER = "Quinvale/ZARVO"
TWO_UP_PAPER = "CD/DVD Labels 2-up (A4)"
TYPED = "Quillmark road"
# The stall watch reports every gap of the main thread's loop over the first
# figure; a step fails when its gaps add up to more than the second.
STALL_REPORTED_MS = 250
STALL_ALLOWED_MS = 1000
STALL_LINE = re.compile(r"Stall watch: the main thread (?:stalled for|has not answered for) (\d+) ms")
# Said by the watch as soon as a gap passes the first figure; the gap's own
# line ("stalled for") follows when the loop turns again.
SILENT_LINE = re.compile(r"Stall watch: the main thread has been silent for (\d+) ms")
# A gap said to be open is closed by either: the kernel counts a wait for a
# CPU only once the thread runs, so it may turn out to be no stall.
STALL_END_LINE = re.compile(r"Stall watch: the main thread (?:stalled for|answered again after)")
# How long a step's end waits for a stall still running to end, which is
# then charged to that step.
OPEN_STALL_WAIT_S = 10
# Quitting saves, then ends every worker and exits; this much is allowed
# from the command (or the session's signal) to the end of the process.
QUIT_WITHIN_S = 2.0


class StepFailed(Exception):
    pass


# The status of a road that this machine cannot walk (RoadSkipped).
SKIP_STATUS = 77


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def starts_app(function):
    """Marks a step that starts the application itself, so it is walked even
    when the application is not running."""
    function.starts_app = True
    return function


class Road:
    def __init__(self, app, work):
        self.app_path = app
        self.work = work
        self.shots = os.path.join(work, "shots")
        self.session = Session(os.path.join(work, "session"))
        self.app = None
        self.window = None
        self.results = []
        self.shot_number = 0
        self.state = {}
        # Stalls a road accepts, each (pattern, why): a gap whose sampled
        # frames match a pattern is named in the output but not counted.
        self.tolerated_stalls = []
        # Where in the log a step that judged its own stalls left off; the
        # step's check starts there.
        self.judged_offset = 0

    # ---- the application
    def start_app(self, extra_env=None):
        # The stall watch logs every gap of the main thread's loop over
        # 250 ms; each step is failed on them (see step).
        env = dict(self.session.env, QT_QPA_PLATFORM="xcb", QUILLMARK_STALL_WATCH=str(STALL_REPORTED_MS))
        env.update(extra_env or {})
        log = open(self.app_log(), "ab")
        self.app = self.session._spawn([self.app_path], env=env, stdout=log, stderr=log)
        self.window = wait_until(self.find_main_window, 30, "the main window")
        # Start-up sheets (the web store one) are answered as a user would.
        self.dismiss_sheets()

    def app_log(self):
        return os.path.join(self.work, "app.log")

    def app_log_size(self):
        try:
            return os.path.getsize(self.app_log())
        except OSError:
            return 0

    def stalls_since(self, offset):
        """The stall watch's lines written since `offset` of the log, each as
        (milliseconds, line), frames of the application named by addr2line."""
        try:
            with open(self.app_log(), "rb") as f:
                f.seek(offset)
                text = f.read().decode("utf-8", "replace")
        except OSError:
            return []
        stalls = []
        for line in text.splitlines():
            m = STALL_LINE.search(line)
            if m:
                stalls.append((int(m.group(1)), self.symbolized(line[m.start():])))
        return stalls

    def wait_for_open_stall(self, offset):
        """A gap of the main thread still running when a step ends belongs to
        that step: after a moment for one that has just begun to be seen,
        the step waits for its end (its "stalled for" line)."""
        if self.app and self.app.poll() is None:
            time.sleep(0.3)

        def still_open():
            try:
                with open(self.app_log(), "rb") as f:
                    f.seek(offset)
                    text = f.read().decode("utf-8", "replace")
            except OSError:
                return False
            silent = [m.start() for m in SILENT_LINE.finditer(text)]
            ended = [m.start() for m in STALL_END_LINE.finditer(text)]
            return bool(silent) and (not ended or ended[-1] < silent[-1])

        deadline = time.monotonic() + OPEN_STALL_WAIT_S
        while still_open() and time.monotonic() < deadline:
            if not self.app or self.app.poll() is not None:
                # Its end is the last line the watch writes.
                time.sleep(0.2)
                return
            time.sleep(0.1)
        check(not still_open(), "the main thread has not answered since the step's end (%d s)" % OPEN_STALL_WAIT_S)

    def symbolized(self, line):
        """Frames of the executable ("quillmark(+0x…)") named by addr2line."""
        name = os.path.basename(self.app_path)
        offsets = re.findall(re.escape(name) + r"\(\+(0x[0-9a-f]+)\)", line)
        if not offsets or not shutil.which("addr2line"):
            return line
        try:
            out = subprocess.run(["addr2line", "-f", "-C", "-e", self.app_path] + offsets,
                                 capture_output=True, text=True, timeout=30).stdout.splitlines()
        except (OSError, subprocess.SubprocessError):
            return line
        for offset, function in zip(offsets, out[0::2]):
            line = line.replace("%s(+%s)" % (name, offset), function, 1)
        return line

    def find_main_window(self):
        """The application's largest window, or None. Qt may make a window's
        X window anew (the first web view does, for GL drawing), so its id
        can change while the application runs."""
        return self.main_window_of(self.app.pid)

    def main_window_of(self, pid):
        """The largest window of the process `pid`, or None."""
        s = self.session
        best = None
        for w in s.windows(pid=pid):
            try:
                g = s.geometry(w)
            except (RuntimeError, KeyError):
                continue
            if g[2] >= 600 and g[3] >= 400 and (best is None or g[2] * g[3] > best[1]):
                best = (w, g[2] * g[3])
        return best[0] if best else None

    def dismiss_sheets(self, timeout=3, pid=None, window=None):
        """Answers the start-up sheets of the application (or of the process
        `pid`, whose main window is `window`) as a user would."""
        s = self.session
        pid = pid or self.app.pid
        window = window or self.window
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            sheets = [w for w in s.windows(pid=pid) if w != window and self.is_dialog(w)]
            if sheets:
                s.xdo("windowactivate", "--sync", sheets[0])
                s.key("Return")
                wait_until(lambda: sheets[0] not in s.windows(pid=pid), 5, "the sheet to close")
                continue
            time.sleep(0.1)

    def is_dialog(self, w):
        out = self.session.run(["xprop", "-id", str(w), "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"], check=False)
        return "_NET_WM_STATE_MODAL" in out

    def quit_app(self, within=None):
        """File > Quit; answers the seconds from the key to the process's
        end. With `within`, a longer quit fails the step."""
        s = self.session
        s.xdo("windowactivate", "--sync", self.window)
        started = time.monotonic()
        self.quit_started_at = time.time()
        s.key("ctrl+q")
        return self._wait_for_end(started, "File > Quit", within)

    def terminate_app(self, within=None):
        """Ends the application as a logout does (SIGTERM); answers the
        seconds to the process's end."""
        started = time.monotonic()
        self.quit_started_at = time.time()
        self.app.send_signal(signal.SIGTERM)
        return self._wait_for_end(started, "SIGTERM", within)

    def _wait_for_end(self, started, what, within):
        try:
            self.app.wait(20)
        except subprocess.TimeoutExpired:
            raise StepFailed("the application did not end within 20 s of %s" % what)
        took = time.monotonic() - started
        self.ended_at = time.time()
        check(self.app.returncode == 0, "the application ended with status %d after %s" % (self.app.returncode, what))
        print("road:      %s ended the application in %.2f s" % (what, took))
        if within is not None:
            check(took <= within, "%s took %.2f s to end the application, more than %.1f s" % (what, took, within))
        return took

    def check_ended_soon_after_saves(self, within):
        """The last quit ended within `within` seconds of its last write
        (the newest file of the user's data and settings, written after the
        quit began)."""
        newest = 0.0
        for root in (os.path.join(self.session.data, "quillmark"), self.session.config):
            for folder, _, names in os.walk(root):
                for n in names:
                    try:
                        newest = max(newest, os.lstat(os.path.join(folder, n)).st_mtime)
                    except OSError:
                        pass
        check(newest >= self.quit_started_at - 0.05, "nothing was written at quit")
        after = self.ended_at - newest
        print("road:      the application ended %.2f s after its last write" % after)
        check(after <= within, "the application ended %.2f s after its last write, more than %.1f s" % (after, within))

    def client(self):
        return self.session.geometry(self.window)

    def grab(self):
        return self.session.grab(self.window)

    def shot(self, name):
        self.shot_number += 1
        os.makedirs(self.shots, exist_ok=True)
        path = os.path.join(self.shots, "%02d-%s.png" % (self.shot_number, name))
        try:
            self.session.save_png(self.session.grab(), path)
        except Exception as e:  # a picture is a help, never a failure
            print("road:   (no picture: %s)" % e)
        return path

    def to_screen(self, x, y):
        cx, cy, _, _ = self.client()
        return cx + x, cy + y

    def click(self, x, y, **kw):
        self.session.click(*self.to_screen(x, y), **kw)

    def settle(self, seconds=0.4):
        """Gives the application a moment to repaint after input (X input has
        no reply to wait on); pictures are taken after it."""
        time.sleep(seconds)

    # ---- landmarks found in the window's picture
    def panel_top(self, pic):
        """The top edge of the function panel below the work area: going up
        the panel's right margin until its grey ends."""
        x = pic.width - 5
        y = pic.height - 4
        while y > 0 and panel_grey(pic.at(x, y)):
            y -= 1
        check(y < pic.height - 40, "no function panel at the bottom of the window")
        return y + 1

    def panel_left(self, pic, top):
        y = top + 3
        x = pic.width - 5
        while x > 0 and panel_grey(pic.at(x, y)):
            x -= 1
        return x + 1

    def library_right(self, pic):
        """The right edge of the library list (white, at the left)."""
        y = pic.height // 2
        x = 3
        if not whiteish(*pic.at(x, y)):
            return None
        while x < pic.width and whiteish(*pic.at(x, y)):
            x += 1
        return x

    def disc(self, pic, top):
        """Centre and radius of the label disc on the canvas: the longest run
        of white across the work area."""
        left = (self.library_right(pic) or 0) + 4
        best = (0, 0, 0)
        for y in range(30, top - 4, 3):
            x = left
            while x < pic.width:
                if whiteish(*pic.at(x, y)):
                    start = x
                    while x < pic.width and whiteish(*pic.at(x, y)):
                        x += 1
                    if x - start > best[0]:
                        best = (x - start, start, y)
                x += 1
        length, start, y = best
        check(length > 150, "no label disc on the canvas")
        # Every chord's middle lies on the centre column; along it the disc
        # runs from its first white pixel to its last.
        cx = start + length // 2
        y0 = 25
        while y0 < top and not whiteish(*pic.at(cx, y0)):
            y0 += 1
        y1 = top - 3
        while y1 > y0 and not whiteish(*pic.at(cx, y1)):
            y1 -= 1
        check(y1 - y0 > 150, "no label disc on the canvas")
        return cx, (y0 + y1) // 2, (y1 - y0) // 2

    def ink(self, pic, x0, y0, x1, y1):
        return pic.count(dark, x0, y0, x1, y1)

    def ring_ink(self, pic):
        """Dark pixels in the band of the disc where the circular text runs."""
        cx, cy, r = self.state["disc"]
        return self.ink(pic, cx - r, cy - r, cx + r, cy - int(r * 0.55))

    def tool(self, tag):
        """Clicks a tool cell of the Edit panel: the selection tools (0, 1, 2)
        in the first row of its first column, the creation tools (3, 4, 6 /
        7, 8) in the two rows below, 30-pixel cells 2 apart."""
        left, top = self.state["panel"]
        rows = {0: (0, 0), 1: (0, 1), 2: (0, 2), 3: (1, 0), 4: (1, 1), 6: (1, 2), 7: (2, 0), 8: (2, 1)}
        row, column = rows[tag]
        pic = self.grab()
        # The first matrix starts at the panel's margin; the second below it.
        x = left + 8 + 15 + column * 32
        y0 = top + 8
        while y0 < top + 40 and panel_grey(pic.at(left + 8 + 15, y0)):
            y0 += 1
        y = y0 + 15 + row * 32 + (10 if row else 0)
        self.click(x, y)

    def data_xml(self, name="Untitled1"):
        return os.path.join(self.session.data, "quillmark", name + ".qmkd", "data.xml")

    # ---- steps
    def counted_stalls(self, log_offset):
        """The stalls since `log_offset` that count against a step, each
        (milliseconds, line), once a gap still open has ended."""
        self.wait_for_open_stall(log_offset)
        stalls = []
        for ms, line in self.stalls_since(log_offset):
            why = next((w for p, w in self.tolerated_stalls if re.search(p, line)), None)
            if why:
                print("road:      a stall of %d ms not counted (%s)" % (ms, why))
            else:
                stalls.append((ms, line))
        return stalls

    def judge_stalls(self, stalls):
        stalled = sum(ms for ms, _ in stalls)
        check(stalled <= STALL_ALLOWED_MS, "the window froze for %d ms in all: %s"
              % (stalled, " // ".join(line for _, line in stalls)))

    def step(self, name, function):
        started = time.monotonic()
        log_offset = self.app_log_size()
        self.judged_offset = 0
        try:
            function()
            self.judge_stalls(self.counted_stalls(max(log_offset, self.judged_offset)))
        except Exception as e:  # noqa: BLE001 - every fault of a step is its failure
            path = self.shot(re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-"))
            self.results.append((name, False))
            print("road: FAIL %-58s %5.1f s  %s (picture: %s)" % (name, time.monotonic() - started, e, path))
            if not isinstance(e, (StepFailed, TimeOut)):
                traceback.print_exc()
            return False
        self.results.append((name, True))
        print("road: ok   %-58s %5.1f s" % (name, time.monotonic() - started))
        sys.stdout.flush()
        return True

    @starts_app
    def first_start(self):
        self.start_app()
        s = self.session
        x, y, w, h = self.client()
        left, right, top, bottom = s.frame_extents(self.window)
        self.shot("first-start")
        check(x - left >= 0 and y - top >= 0 and x + w + right <= s.width and y + h + bottom <= s.height,
              "the window (%d,%d %dx%d, frame %s) leaves the %dx%d screen" % (x, y, w, h, (left, right, top, bottom),
                                                                             s.width, s.height))
        # A first start opens Templates, which keeps the library folded away:
        # its work area shows templates to start from, not a bare grey window.
        pic = wait_until(lambda: self._templates_shown(), 15, "the Templates function's templates")
        check(self.library_right(pic) is None, "the library shows beside Templates")

    def _templates_shown(self):
        pic = self.grab()
        try:
            top = self.panel_top(pic)
        except StepFailed:
            return None
        # The work area is what lies between the menu bar and the function
        # buttons above the panel.
        busy = pic.count(lambda r, g, b: not (r == g == b and r >= 225), 10, 30, pic.width - 10, top - 40, step=2)
        return pic if busy > 500 else None

    def new_design(self):
        s = self.session
        s.xdo("windowactivate", "--sync", self.window)
        s.key("ctrl+n")
        wait_until(lambda: os.path.isdir(os.path.dirname(self.data_xml())) or True, 5, "the new design")
        # The new name opens for editing; Return keeps it.
        self.settle()
        s.key("Return")
        self.settle()
        pic = wait_until(lambda: self._edit_ready(), 10, "the Edit function with a disc")
        top = self.panel_top(pic)
        self.state["panel"] = (self.panel_left(pic, top), top)
        self.state["disc"] = self.disc(pic, top)
        self.state["blank"] = pic

    def paste_file(self, path, mime, at):
        """Offers the file on the clipboard as another program would (xclip
        stays to serve it, its output going nowhere so that nothing waits on
        it), gives the canvas the keyboard with a click at `at` (window
        coordinates) and pastes."""
        s = self.session
        s._spawn(["xclip", "-selection", "clipboard", "-t", mime, "-i", path],
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.settle(0.5)
        s.xdo("windowactivate", "--sync", self.window)
        self.click(*at)
        self.settle(0.3)
        s.key("ctrl+v")

    def _edit_ready(self):
        pic = self.grab()
        try:
            top = self.panel_top(pic)
            self.disc(pic, top)
        except StepFailed:
            return None
        return pic

    def rectangle_is_black(self):
        cx, cy, r = self.state["disc"]
        self.tool(8)
        self.settle(0.2)
        x0, y0, x1, y1 = cx - r // 2, cy + int(r * 0.35), cx + r // 2, cy + int(r * 0.55)
        self.session.drag(*self.to_screen(x0, y0), *self.to_screen(x1, y1), steps=8)
        self.settle()
        pic = self.grab()
        inside = pic.count(lambda r_, g, b: r_ + g + b < 150, x0 + 5, y0 + 5, x1 - 5, y1 - 5)
        area = (x1 - x0 - 10) * (y1 - y0 - 10)
        check(inside > area * 0.8, "the new rectangle is not drawn dark (%d of %d pixels)" % (inside, area))

    def circular_text(self):
        s = self.session
        cx, cy, r = self.state["disc"]
        before = self.ring_ink(self.grab())
        self.state["ring_before"] = before
        # The tool's click makes a circular text ("Text") and selects it; a
        # double click opens it for editing, where the typing replaces it.
        self.tool(4)
        self.settle(0.2)
        self.click(cx, cy - int(r * 0.8))
        self.settle()
        self.edit_text()
        s.key("ctrl+a")
        s.type(TYPED)
        self.settle()
        pic = self.grab()
        self.shot("typing-circular-text")
        typing = self.ring_ink(pic)
        self.state["ring_typing"] = typing
        check(typing - before > 150, "no glyphs show while the text is typed (%d dark pixels, %d before)" %
              (typing, before))

    def text_spot(self, pic):
        """A glyph pixel in the middle of the circular text in the disc's top band."""
        cx, cy, r = self.state["disc"]
        xs, ys = [], []
        for y in range(cy - r + 4, cy - int(r * 0.55)):
            for x in range(cx - r // 2, cx + r // 2):
                if dark(*pic.at(x, y)):
                    xs.append(x)
                    ys.append(y)
        check(xs, "no circular text on the disc")
        # The middle of an arc's box lies off its glyphs, inside the curve:
        # the glyph pixel nearest to it is where a person would point.
        mx, my = (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2
        return min(zip(xs, ys), key=lambda p: (p[0] - mx) ** 2 + (p[1] - my) ** 2)

    def edit_text(self):
        """A double click on the circular text opens it for editing."""
        x, y = self.text_spot(self.grab())
        self.click(x, y, repeat=2)
        self.settle()

    def end_editing(self):
        cx, cy, r = self.state["disc"]
        self.tool(0)
        self.settle(0.2)
        # A click on the disc away from every item ends editing.
        self.click(cx - r // 2, cy)
        self.settle()
        after = self.ring_ink(self.grab())
        self.state["ring_text"] = after
        check(after - self.state["ring_before"] > 150, "the text is not on the disc after editing (%d dark)" % after)

    def font_panel(self):
        s = self.session
        cx, cy, r = self.state["disc"]
        # Select the circular text, then Format > Font > Show Fonts (Ctrl+T).
        # A click on a text already selected opens it for editing, where the
        # panel speaks to the caret: the label is clicked first.
        self.click(cx - r // 2, cy)
        self.settle()
        self.click(*self.text_spot(self.grab()))
        self.settle()
        before = self.ring_ink(self.grab())
        s.key("ctrl+t")
        font = wait_until(lambda: [w for w in s.windows(pid=self.app.pid) if w != self.window
                                   and "Font" in s.window_name(w)], 10, "the font panel")[0]
        s.xdo("windowactivate", "--sync", font)
        s.key("alt+s")
        s.key("ctrl+a")
        s.type("36")
        self.settle(0.8)
        self.shot("font-changed")
        s.xdo("windowactivate", "--sync", self.window)
        after = self.ring_ink(self.grab())
        check(after > before * 1.4, "the text did not grow with the font panel's size (%d, was %d)" % (after, before))
        self.state["ring_text"] = after
        s.key("ctrl+t")

    def insert_tag(self):
        s = self.session
        cx, cy, r = self.state["disc"]
        left, top = self.state["panel"]
        # Edit the text (a double click), move to its end, open Insert Tag.
        self.edit_text()
        s.key("End")
        # The text may run round the disc by now (the font panel's size): the
        # whole disc is counted.
        disc_ink = lambda pic: self.ink(pic, cx - r, cy - r, cx + r, cy + r)
        before = disc_ink(self.grab())
        pic = self.grab()
        # The Insert Tag pop-up is the lower left control of the panel's
        # second column: found by the dark title right of the tools.
        x, y = self.find_insert_tag(pic, left, top)
        self.click(x, y)
        self.settle(0.6)
        s.key("Down", "Return")
        self.settle()
        self.shot("tag-inserted")
        after = disc_ink(self.grab())
        check(after - before > 60, "no tag preview appears in the text (%d dark, was %d)" % (after, before))

    def find_insert_tag(self, pic, left, top):
        # Rows of the second column: colour well, fonts/options, tags.
        x0 = left + 8 + 3 * 32 + 12
        rows = []
        y = top + 8
        inside = False
        for yy in range(top + 4, min(pic.height, top + 140)):
            busy = any(not panel_grey(pic.at(xx, yy)) for xx in range(x0 + 4, x0 + 60))
            if busy and not inside:
                start = yy
            if not busy and inside:
                rows.append((start, yy))
            inside = busy
        check(len(rows) >= 3, "the Edit panel's rows were not found")
        y = (rows[2][0] + rows[2][1]) // 2
        return x0 + 30, y

    def undo_redo(self):
        s = self.session
        before = self.ring_ink(self.grab())
        # Undo until the text is gone, then redo as often.
        count = 0
        for _ in range(12):
            s.key("ctrl+z")
            count += 1
            self.settle(0.25)
            if self.ring_ink(self.grab()) - self.state["ring_before"] < 40:
                break
        check(self.ring_ink(self.grab()) - self.state["ring_before"] < 40, "undo did not take the text away")
        for _ in range(count):
            s.key("ctrl+shift+z")
            self.settle(0.25)
        after = self.ring_ink(self.grab())
        self.shot("after-redo")
        check(after > before * 0.8, "the typed text is not back after redo (%d dark, %d before)" % (after, before))

    def save_and_quit(self):
        s = self.session
        s.xdo("windowactivate", "--sync", self.window)
        self.state["geometry"] = self.client()
        s.key("ctrl+s")
        path = self.data_xml()
        try:
            wait_until(lambda: os.path.isfile(path), 10, path)
            self.settle()
            self.state["data"] = open(path, "rb").read()
        finally:
            self.quit_app()
        # Quitting saves too: the file is the same as after Save.
        check(open(path, "rb").read() == self.state["data"], "quitting wrote the design again, differently")
        check(TYPED.encode() in self.state["data"], "the typed text is not in the saved design")

    @starts_app
    def restart(self):
        self.start_app()
        g = self.client()
        check(g == self.state["geometry"], "the window came back at %s, not %s" % (g, self.state["geometry"]))
        check(open(self.data_xml(), "rb").read() == self.state.get("data"), "the design on disk changed")
        pic = wait_until(lambda: self._edit_ready(), 10, "the Edit function with the design")
        top = self.panel_top(pic)
        self.state["panel"] = (self.panel_left(pic, top), top)
        self.state["disc"] = self.disc(pic, top)
        ink = self.ring_ink(pic)
        check(ink - self.state["ring_before"] > 150, "the design's text does not show after the restart")

    def paper(self):
        s = self.session
        s.xdo("windowactivate", "--sync", self.window)
        s.key("ctrl+4")
        self.settle(0.8)
        self.choose_paper()
        pic = self.grab()
        sheet = self.find_page(pic)
        self.state["page"] = sheet
        slots = self.slot_centres(sheet)
        lib_row = (60, self.first_row_y(pic))
        self.shot("paper-before-drops")
        for i, (x, y) in enumerate(slots):
            # On the label's ring: its hole takes no drop.
            ring = y + int(self.state["slot_radius"] * 0.65)
            s.drag(*self.to_screen(*lib_row), *self.to_screen(x, ring))
            self.settle(0.6)
        pic = self.grab()
        self.shot("paper-after-drops")
        # The design's black rectangle lies below each filled slot's hole.
        for i, (x, y) in enumerate(slots):
            r = self.state["slot_radius"]
            n = pic.count(lambda r_, g, b: r_ + g + b < 100, x - r, y, x + r, y + r)
            check(n > 100, "slot %d shows no design after the drop (%d black pixels)" % (i + 1, n))

    def choose_paper(self):
        """Paper pop-up > the edition's submenu > the two-up disc sheet, by
        keyboard: the submenu lists the edition's papers sorted by name."""
        s = self.session
        names = sorted(edition_papers(), key=lambda n: n.casefold())
        index = names.index(TWO_UP_PAPER)
        self.open_paper_menu()
        s.key("Right")
        for _ in range(index + 1):
            s.key("Down")
        s.key("Return")
        self.settle(0.8)

    def open_paper_menu(self):
        """Clicks the Paper panel's paper pop-up and rests on its first item,
        which opens the edition's submenu; answers the pop-up's place."""
        left, top = self.paper_panel()
        pic = self.grab()
        # The pop-up is the first control in its column below the short
        # "Paper:" title: the first border met going down right of the title.
        x = left + 60
        y = top + 4
        while y < top + 80 and panel_grey(pic.at(x, y)):
            y += 1
        check(y < top + 80, "the paper pop-up was not found")
        y += 11
        self.click(x, y)
        self.settle(0.5)
        # The menu opens over the button; resting on its first item.
        self.session.move(*self.to_screen(x - 10, y + 1))
        self.settle(0.8)
        return x, y

    def paper_panel(self):
        pic = self.grab()
        top = self.panel_top(pic)
        return self.panel_left(pic, top), top

    def find_page(self, pic):
        """The white page in the sheet view, above the panel."""
        _, top = self.paper_panel()
        lib = self.library_right(pic) or 0
        best = None
        for y in range(10, top - 10, 2):
            x = lib + 4
            while x < pic.width:
                if whiteish(*pic.at(x, y)):
                    start = x
                    while x < pic.width and whiteish(*pic.at(x, y)):
                        x += 1
                    if x - start > 60 and (best is None or x - start >= best[2] - 2):
                        if best is None or abs((x - start) - best[2]) > 2:
                            best = (start, y, x - start, y)
                        else:
                            best = (best[0], best[1], best[2], y)
                x += 1
        check(best is not None, "no page in the sheet view")
        x, y0, w, y1 = best
        return x, y0, w, y1 - y0

    def slot_centres(self, page):
        x, y, w, h = page
        scale = w / 210.0
        self.state["slot_radius"] = int(117 * scale / 2 * 0.6)
        return [(int(x + 105 * scale), int(y + (21.5 + 58.5) * scale)),
                (int(x + 105 * scale), int(y + (158.5 + 58.5) * scale))]

    def first_row_y(self, pic):
        """The first row of the library list (the design): below the menu
        bar, where the list's white margin begins."""
        for y in range(2, 80):
            if whiteish(*pic.at(4, y)):
                return y + 9
        raise StepFailed("the library list was not found")

    def print_to_file(self):
        s = self.session
        pdf = os.path.join(self.work, "road-print.pdf")
        if os.path.exists(pdf):
            os.remove(pdf)
        s.key("ctrl+p")
        dialog = wait_until(lambda: [w for w in s.windows(pid=self.app.pid) if w != self.window], 15,
                            "the print dialog")[0]
        s.xdo("windowactivate", "--sync", dialog)
        self.settle(0.6)
        self.shot("print-dialog")
        # Qt's print dialog: the output file field of Print to File takes the path.
        s.key("alt+f")  # not every style has the mnemonic; the path field is tried below
        self.fill_print_path(dialog, pdf)
        s.key("Return")
        wait_until(lambda: os.path.isfile(pdf) and os.path.getsize(pdf) > 1000, 30, "the printed PDF")
        out = os.path.join(self.work, "road-print")
        subprocess.run(["pdftoppm", "-r", "36", "-singlefile", pdf, out], check=True)
        from xsession import Picture
        page = Picture(open(out + ".ppm", "rb").read())
        scale = page.width / 210.0
        for i, top in enumerate((21.5, 158.5)):
            cx = int((46.5 + 58.5) * scale)
            cy = int((top + 58.5) * scale)
            r = int(58.5 * scale * 0.6)
            n = page.count(lambda r_, g, b: r_ + g + b < 600, cx - r, cy - r, cx + r, cy + r)
            check(n > 20, "no ink around slot %d's centre in the printed PDF (%d pixels)" % (i + 1, n))

    def fill_print_path(self, dialog, pdf):
        s = self.session
        # Tab through the dialog to its file name field: the field holds a
        # path ending in .pdf once Print to File is chosen.
        s.key("ctrl+a")
        s.type(pdf)

    def export_tiff(self):
        s = self.session
        s.xdo("windowactivate", "--sync", self.window)
        s.key("ctrl+3")
        self.settle(0.5)
        tiff = os.path.join(self.session.home, "Untitled1.tif")
        s.key("ctrl+e")
        sheet = wait_until(lambda: [w for w in s.windows(pid=self.app.pid) if w != self.window], 15,
                           "the export sheet")[0]
        s.xdo("windowactivate", "--sync", sheet)
        self.settle(0.6)
        # The Format pop-up is the sheet's last row, right of its label; TIFF
        # is its third entry. The sheet draws with an alpha channel, so its
        # own picture is read rather than the screen's.
        x, y, w, h = s.geometry(sheet)
        pic = s.grab(sheet)
        ground = pic.at(w * 3 // 5, h - 2)
        bottom = h - 2
        while bottom > h - 80 and pic.at(w * 3 // 5, bottom) == ground:
            bottom -= 1
        check(bottom > h - 80, "no Format pop-up at the sheet's foot")
        s.click(x + w * 3 // 5, y + bottom - 10)
        self.settle(0.4)
        s.key("Home")
        s.key("Down")
        s.key("Down")
        s.key("Return")
        self.settle(0.4)
        self.shot("export-sheet")
        # The file name field (its label's mnemonic) takes the whole path.
        s.key("alt+n")
        s.key("ctrl+a")
        s.type(tiff)
        s.key("Return")
        wait_until(lambda: os.path.isfile(tiff) and os.path.getsize(tiff) > 1000, 20, "the exported TIFF")
        self.settle(0.3)
        width, height, dpi = tiff_size(tiff)
        # The disc label is 336 points across.
        expected = round(336 / 72 * 300)
        check(abs(width - expected) <= 2 and abs(height - expected) <= 2,
              "the TIFF is %dx%d, not %dx%d at 300 ppi" % (width, height, expected, expected))
        check(dpi is not None and abs(dpi - 300) < 1, "the TIFF says %s ppi, not 300" % dpi)

    def idle_cpu(self):
        s = self.session
        cx, cy, r = self.state["disc"]
        s.xdo("windowactivate", "--sync", self.window)
        s.key("ctrl+3")
        self.settle(0.5)
        # Editing the circular text, then hands off.
        self.edit_text()
        time.sleep(1.0)
        t0, c0 = time.monotonic(), cpu_seconds(self.app.pid)
        time.sleep(5.0)
        t1, c1 = time.monotonic(), cpu_seconds(self.app.pid)
        share = (c1 - c0) / (t1 - t0)
        print("road:      idle CPU while editing: %.1f %% of one core" % (share * 100))
        check(share < 0.05, "the idle editor uses %.1f %% of a core" % (share * 100))

    def display_ends(self):
        """A second rectangle, not saved; then the X server ends under the
        application (its crash, a forced end of the session). The
        application saves as at a logout and ends with a status that says
        so, without a crash."""
        step_offset = self.app_log_size()
        cx, cy, r = self.state["disc"]
        path = self.data_xml()
        before = open(path, "rb").read().count(b"QBRectItem")
        self.tool(0)
        self.settle(0.2)
        self.click(cx - r // 2, cy)
        self.settle(0.3)
        self.tool(8)
        self.settle(0.2)
        x0, y0, x1, y1 = cx - int(r * 0.75), cy - int(r * 0.15), cx - int(r * 0.45), cy + int(r * 0.15)
        self.session.drag(*self.to_screen(x0, y0), *self.to_screen(x1, y1), steps=8)
        self.settle()
        pic = self.grab()
        inside = pic.count(lambda r_, g, b: r_ + g + b < 150, x0 + 4, y0 + 4, x1 - 4, y1 - 4)
        check(inside > (x1 - x0 - 8) * (y1 - y0 - 8) * 0.8, "the second rectangle was not drawn")
        check(open(path, "rb").read().count(b"QBRectItem") == before, "the edit was saved before the display ended")
        log_offset = self.app_log_size()
        # No window is left to freeze once the display is gone: what the
        # main thread does from the exit handler on (save and end) is not
        # counted, in this step only.
        tolerance = (r"onExitDuringRun", "saving after the display went away")
        self.tolerated_stalls.append(tolerance)
        try:
            self.session.end_display()
            try:
                self.app.wait(20)
            except subprocess.TimeoutExpired:
                raise StepFailed("the application did not end within 20 s of the display's end")
            self.judge_stalls(self.counted_stalls(step_offset))
            self.judged_offset = self.app_log_size()
        finally:
            self.tolerated_stalls.remove(tolerance)
        code = self.app.returncode
        with open(self.app_log(), "rb") as f:
            f.seek(log_offset)
            tail = f.read().decode("utf-8", "replace")
        check(code > 0, "the application ended with %s after the display's end, not a status"
              % ("signal %d" % -code if code < 0 else "status 0"))
        check("The display went away" in tail, "the application did not say that the display went away")
        self.state["rects"] = before + 1
        check(open(path, "rb").read().count(b"QBRectItem") == before + 1, "the unsaved rectangle was not saved")

    @starts_app
    def after_display_end(self):
        self.session.restart_display()
        self.start_app()
        wait_until(lambda: self._edit_ready(), 15, "the Edit function with the design")
        check(open(self.data_xml(), "rb").read().count(b"QBRectItem") == self.state["rects"],
              "the design on disk lost the rectangle")
        self.quit_app()

    # ---- the road
    def walk(self, steps=None):
        steps = steps or self.first_users_road()
        for name, function in steps:
            if not self.app or self.app.poll() is not None:
                if not getattr(function, "starts_app", False):
                    self.results.append((name, False))
                    print("road: FAIL %-58s the application is not running" % name)
                    continue
            self.step(name, function)

    def first_users_road(self):
        return [
            ("first start: window on screen, Templates to start from", self.first_start),
            ("new design opens in Edit with a disc", self.new_design),
            ("a new rectangle is drawn dark, not white", self.rectangle_is_black),
            ("circular text shows its glyphs while typed", self.circular_text),
            ("the text stays after editing ends", self.end_editing),
            ("the font panel changes the text's size", self.font_panel),
            ("Insert Tag puts a tag preview into the text", self.insert_tag),
            ("undo takes the text away and redo brings it back", self.undo_redo),
            ("save and quit", self.save_and_quit),
            ("start again: same window, same design", self.restart),
            ("Paper: the design dragged into two slots", self.paper),
            ("Print to File: ink at both slots", self.print_to_file),
            ("export TIFF at 300 ppi", self.export_tiff),
            ("idle editor under 5 % of a core", self.idle_cpu),
            ("the display ends under an unsaved edit: saved, no crash", self.display_ends),
            ("start on a new display: the edit is there", self.after_display_end),
        ]


def feature_road(road, name):
    """The steps of roads/NAME.py."""
    import importlib
    check(re.fullmatch(r"[a-z0-9_]+", name) is not None, "a road's name is lower-case letters, digits and _")
    module = importlib.import_module("roads." + name)
    return module.steps(road)


def edition_papers():
    tree = ET.parse(os.path.join(SOURCE_ROOT, "resources", "paper.xml"))
    return [p.findtext("name") for p in tree.getroot().iter("paper")
            if p.findtext("manufacturer") == EDITION_MANUFACTURER]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15; after the name, 12 and 13.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def tiff_size(path):
    data = open(path, "rb").read()
    order = {b"II": "<", b"MM": ">"}[data[:2]]
    (offset,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[offset:offset + 2])
    values = {}
    for i in range(count):
        entry = data[offset + 2 + 12 * i:offset + 14 + 12 * i]
        tag, kind, n = struct.unpack(order + "HHI", entry[:8])
        if kind == 3:
            (v,) = struct.unpack(order + "H", entry[8:10])
        elif kind == 4:
            (v,) = struct.unpack(order + "I", entry[8:12])
        elif kind == 5:
            (at,) = struct.unpack(order + "I", entry[8:12])
            num, den = struct.unpack(order + "II", data[at:at + 8])
            v = num / den if den else 0
        else:
            continue
        values[tag] = v
    return values.get(256), values.get(257), values.get(282)


def open_steps(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the pictures of passing steps too")
    parser.add_argument("--open", help="a file naming, one a line, the steps whose faults are known open")
    parser.add_argument("--road", help="walk roads/ROAD.py instead of the first user's road")
    args = parser.parse_args()
    missing = missing_tools()
    if missing:
        print("road: missing %s; run scripts/install-deps.sh" % ", ".join(missing))
        return 1
    if os.path.isdir(args.work):
        shutil.rmtree(args.work)
    os.makedirs(args.work)
    road = Road(os.path.abspath(args.app), os.path.abspath(args.work))
    started = time.monotonic()
    # A terminated driver still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    try:
        road.session.start()
        print("road: display %s, home %s" % (road.session.display, road.session.home))
        road.walk(feature_road(road, args.road) if args.road else None)
    except RoadSkipped as e:
        print("road: skipped: %s" % e)
        return SKIP_STATUS
    finally:
        road.session.close()
    failed = [n for n, ok in road.results if not ok]
    print("road: %d of %d steps passed in %.0f s" % (len(road.results) - len(failed), len(road.results),
                                                   time.monotonic() - started))
    # Steps whose faults are known and not yet mended are listed in a file of
    # their own, so the road still guards every step that works; each is
    # named in the output, and one that passes again is said to be so.
    still_open = set(open_steps(args.open)) if args.open else set()
    for name in sorted(still_open - set(failed)):
        if name in dict(road.results):
            print("road: passes now, take it off the open list: %s" % name)
    known = [n for n in failed if n in still_open]
    for name in known:
        print("road: open (a known fault, not yet mended): %s" % name)
    failed = [n for n in failed if n not in still_open]
    if failed:
        print("road: failed: %s" % "; ".join(failed))
        print("road: pictures of the failures are in %s" % road.shots)
        return 1
    if not args.keep and os.path.isdir(road.shots):
        shutil.rmtree(road.shots)
    return 0


if __name__ == "__main__":
    # The roads import this file as "road": let them find this very module,
    # not a second copy whose StepFailed is another class than the one the
    # Road's own checks raise.
    sys.modules.setdefault("road", sys.modules[__name__])
    sys.exit(main())
