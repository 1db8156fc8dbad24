"""A private X session for driving the application as a person would.

A virtual X server on a display it picks itself, a small window manager, a
private session bus, and a home, XDG tree and system folder of their own.
Input goes in through xdotool (XTest, so the application sees real X events);
pictures come out through xwd. Every process started here is ended by its
id when the session closes.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import time

TOOLS = ["Xvfb", "openbox", "xdotool", "xwd", "xwdtopnm", "pnmtopng", "xwininfo", "xprop", "dbus-daemon",
         "pdftoppm", "pnmpaste", "pamdepth"]


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


def _die_with_parent():
    # A driver killed outright (a test time-out) takes its servers along.
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except OSError:
        pass


class TimeOut(Exception):
    pass


class RoadSkipped(BaseException):
    """Raised by a step when this machine cannot walk the road at all (a
    service it needs cannot run here); the road then ends as skipped. Not
    an Exception, so that no step counts it as its failure."""


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it answers something true; raises after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeOut("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Picture:
    """An RGB picture read from a binary PPM."""

    def __init__(self, data):
        parts = []
        pos = 0
        # Header: magic, width, height, maxval, separated by white space.
        while len(parts) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            parts.append(data[pos:end])
            pos = end
        if parts[0] != b"P6" or int(parts[3]) != 255:
            raise ValueError("not an 8-bit binary PPM")
        self.width = int(parts[1])
        self.height = int(parts[2])
        self.pixels = data[pos + 1:pos + 1 + 3 * self.width * self.height]
        self.ppm = data

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]

    def count(self, test, x0, y0, x1, y1, step=1):
        """How many pixels of the rectangle [x0, x1) x [y0, y1) pass test."""
        n = 0
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x1), min(self.height, y1)
        for y in range(y0, y1, step):
            row = 3 * y * self.width
            for x in range(x0, x1, step):
                i = row + 3 * x
                if test(self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]):
                    n += 1
        return n


def ppm_from_xwd(xwd):
    """A window dump as an 8-bit binary PPM (xwdtopnm writes 16 bits a sample
    for deep visuals)."""
    pnm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True).stdout
    return subprocess.run(["pamdepth", "255"], input=pnm, capture_output=True, check=True).stdout


def dark(r, g, b):
    return r + g + b < 200


def whiteish(r, g, b):
    return r > 245 and g > 245 and b > 245


class Session:
    def __init__(self, root, width=1280, height=900):
        self.root = root
        self.width = width
        self.height = height
        self.procs = []
        self.display = None
        self.env = None

    # ---- start and stop
    def start(self):
        os.makedirs(self.root, exist_ok=True)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        self.cache = os.path.join(self.root, "cache")
        self.runtime = os.path.join(self.root, "runtime")
        self.system = os.path.join(self.root, "system")
        for d in (self.home, self.config, self.data, self.cache, self.runtime, self.system):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self._start_server()
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_DIRS": os.path.join(self.root, "etc-xdg"),
            "QUILLMARK_SYSTEM_DIR": self.system,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        }
        # The slow-disk roads: every sync of the application's file layer
        # that much slower.
        if os.environ.get("QUILLMARK_SLOW_SYNC_MS"):
            env["QUILLMARK_SLOW_SYNC_MS"] = os.environ["QUILLMARK_SLOW_SYNC_MS"]
        self.env = env
        self._start_bus()
        self._start_window_manager()

    def end_display(self):
        """Ends the X server under whatever runs on it, as a crash of the
        server or a forced end of the session does; the window manager goes
        with it."""
        for p in (self.server, self.window_manager):
            if p.poll() is None:
                p.kill()
            p.wait()

    def restart_display(self):
        """A new X server and window manager after end_display; the session's
        programs find the new display in env."""
        self._start_server()
        self.env["DISPLAY"] = self.display
        self._start_window_manager()

    def _spawn(self, args, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("env", self.env)
        p = subprocess.Popen(args, start_new_session=True, preexec_fn=_die_with_parent, **kw)
        self.procs.append(p)
        return p

    def _start_server(self):
        # Xvfb picks a free display itself and writes its number to the pipe.
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.root, "xvfb.log"), "wb")
        self.server = self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (self.width, self.height),
                     "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=log, stderr=log,
                    env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise TimeOut("the X server did not name its display")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("the X server ended at start; see xvfb.log")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        p = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = p.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = line

    def _start_window_manager(self):
        log = open(os.path.join(self.root, "openbox.log"), "wb")
        self.window_manager = self._spawn(["openbox", "--sm-disable"], stdout=log, stderr=log)

        def managed():
            out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
            return "window id" in out

        wait_until(managed, 20, "the window manager")

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    p.terminate()
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 5
        for p in reversed(self.procs):
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = []

    # ---- tools
    def run(self, args, check=True, timeout=20, data=None):
        r = subprocess.run(args, env=self.env, input=data, capture_output=True, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))
        return r.stdout.decode(errors="replace") if data is None or isinstance(data, str) else r.stdout

    def xdo(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args])

    def move(self, x, y):
        # xdotool's --sync waits for the pointer to move, which it never does
        # when it is there already: it would wait out its own time-out.
        here = dict(line.split("=", 1) for line in self.xdo("getmouselocation", "--shell").split())
        if (int(here.get("X", -1)), int(here.get("Y", -1))) == (int(x), int(y)):
            return
        self.xdo("mousemove", "--sync", int(x), int(y))

    def click(self, x, y, button=1, repeat=1):
        self.move(x, y)
        self.xdo("click", "--repeat", repeat, "--delay", 80, button)

    def drag(self, x0, y0, x1, y1, steps=12, pause=0.03):
        """Presses at the start, moves in steps (Qt starts a drag only after
        the pointer has moved), releases at the end."""
        self.move(x0, y0)
        self.xdo("mousedown", 1)
        time.sleep(pause)
        for i in range(1, steps + 1):
            t = i / steps
            self.xdo("mousemove", int(x0 + (x1 - x0) * t), int(y0 + (y1 - y0) * t))
            time.sleep(pause)
        # A last move on the spot, so that the drop site answers for it.
        self.xdo("mousemove", int(x1) + 1, int(y1))
        time.sleep(pause)
        self.xdo("mousemove", int(x1), int(y1))
        time.sleep(0.2)
        self.xdo("mouseup", 1)

    def key(self, *combos):
        self.xdo("key", "--clearmodifiers", "--delay", 60, *combos)

    def type(self, text, delay=40):
        self.xdo("type", "--delay", delay, text)

    def windows(self, name=None, pid=None):
        """Visible windows with a name matching `name` (a regular
        expression), of the process `pid` when given. xdotool joins its
        conditions with "or" unless told otherwise, which would answer every
        named window for a pid."""
        args = ["search", "--onlyvisible"]
        if pid is not None:
            args += ["--all", "--pid", pid, "--name", name or ""]
        else:
            args += ["--name", name or "."]
        try:
            out = self.run(["xdotool"] + [str(a) for a in args], check=False)
        except subprocess.TimeoutExpired:
            return []
        return [int(w) for w in out.split()]

    def geometry(self, window):
        """(x, y, width, height) of a window's client area on the screen."""
        out = self.run(["xwininfo", "-id", str(window)])
        values = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame."""
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        if "=" not in out:
            return (0, 0, 0, 0)
        return tuple(int(v) for v in out.split("=")[1].split(","))

    def window_name(self, window):
        return self.run(["xdotool", "getwindowname", str(window)], check=False).strip()

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out else None

    def grab(self, window="root"):
        """A picture of a window (or the whole screen). The root's picture
        lacks windows drawn with an alpha channel, so the screen is the root
        with every mapped top-level window pasted over it, lowest first."""
        if window != "root":
            return Picture(ppm_from_xwd(self.run(["xwd", "-silent", "-id", str(window)], data=b"")))
        screen = ppm_from_xwd(self.run(["xwd", "-silent", "-root"], data=b""))
        tree = self.run(["xwininfo", "-root", "-children"])
        children = []
        for line in tree.splitlines():
            fields = line.split()
            if not fields or not fields[0].startswith("0x"):
                continue
            for f in fields[1:]:
                if "x" in f and "+" in f and f[0].isdigit():
                    size, _, rest = f.partition("+")
                    w, h = (int(v) for v in size.split("x"))
                    coords = rest.replace("-", "+-").split("+")
                    coords = [c for c in coords if c][:2]
                    if w > 8 and h > 8 and len(coords) == 2 and all(c.lstrip("-").isdigit() for c in coords):
                        x, y = int(coords[0]), int(coords[1])
                        if x >= 0 and y >= 0:
                            children.append((fields[0], x, y))
                    break
        for wid, x, y in reversed(children):
            state = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True).stdout
            if b"IsViewable" not in state:
                continue
            r = subprocess.run(["xwd", "-silent", "-id", wid], env=self.env, capture_output=True)
            if r.returncode != 0:
                continue
            try:
                pnm = ppm_from_xwd(r.stdout)
            except subprocess.CalledProcessError:
                continue
            top = os.path.join(self.root, "paste-top.pnm")
            base = os.path.join(self.root, "paste-base.pnm")
            with open(top, "wb") as f:
                f.write(pnm)
            with open(base, "wb") as f:
                f.write(screen)
            merged = subprocess.run(["pnmpaste", top, str(x), str(y), base], capture_output=True)
            if merged.returncode == 0:
                screen = merged.stdout
        return Picture(screen)

    def save_png(self, picture, path):
        with open(path, "wb") as f:
            f.write(subprocess.run(["pnmtopng"], input=picture.ppm, capture_output=True, check=True).stdout)
