"""A private Avahi daemon for the roads where copies of the application find
each other: a system bus of its own (a dbus-daemon with a configuration that
lets every local user own and call every name) and avahi-daemon on it,
announcing over the machine's network interfaces.

What the daemon needs, and why a machine may not have it:
  - avahi-daemon 0.8 runs only as root: it writes its pid file and socket
    under /run/avahi-daemon and hands that folder to the "avahi" user, which
    a user namespace cannot map. As root, the folder is made private to the
    daemon in a mount namespace of its own where the kernel allows one, so a
    daemon the system runs is left alone; without one, the road runs only
    when no other avahi-daemon does.
  - It announces over interfaces that can multicast; the loopback interface
    cannot. A machine whose only interface is loopback has none.
Every process started here is the session's and ends with it.
"""

import os
import shlex
import shutil
import subprocess
import time

RUNTIME = "/run/avahi-daemon"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

DAEMON_CONFIG = """[server]
use-ipv4=yes
use-ipv6=no
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


class Unavailable(Exception):
    """The daemon cannot run on this machine; the text says why."""


def _private_mounts_allowed():
    try:
        return subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def start(session, folder, timeout=20):
    """Starts the bus and the daemon as processes of `session`; answers the
    bus address for DBUS_SYSTEM_BUS_ADDRESS. Raises Unavailable."""
    if shutil.which("avahi-daemon") is None or shutil.which("dbus-daemon") is None:
        raise Unavailable("avahi-daemon or dbus-daemon is not installed (scripts/install-deps.sh installs both)")
    if os.geteuid() != 0:
        raise Unavailable("avahi-daemon 0.8 runs only as root (its pid file lies under /run and it hands its "
                          "runtime folder to the avahi user); run the road as root where it should run")
    os.makedirs(folder, exist_ok=True)
    socket = os.path.join(folder, "system_bus_socket")
    bus_conf = os.path.join(folder, "system-bus.conf")
    with open(bus_conf, "w") as f:
        f.write(BUS_CONFIG % socket)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    bus = session._spawn(["dbus-daemon", "--config-file=" + bus_conf, "--nofork", "--nopidfile",
                          "--print-address=1"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = bus.stdout.readline().decode().strip()
    if not address:
        raise Unavailable("the private system bus did not start")
    env["DBUS_SYSTEM_BUS_ADDRESS"] = address
    conf = os.path.join(folder, "avahi-daemon.conf")
    with open(conf, "w") as f:
        f.write(DAEMON_CONFIG)
    daemon = ["avahi-daemon", "-f", conf, "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title"]
    if os.path.isdir(RUNTIME) and _private_mounts_allowed():
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, exist_ok=True)
        script = "mount --bind %s %s && exec %s" % (shlex.quote(runtime), RUNTIME,
                                                    " ".join(shlex.quote(a) for a in daemon))
        args = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script]
    else:
        if subprocess.run(["avahi-daemon", "--check"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            raise Unavailable("another avahi-daemon runs here and no private mount namespace can be made for ours")
        args = daemon
    log_path = os.path.join(folder, "avahi-daemon.log")
    log = open(log_path, "wb")
    process = session._spawn(args, env=env, stdout=log, stderr=log)
    deadline = time.monotonic() + timeout
    while True:
        text = open(log_path, "rb").read().decode(errors="replace")
        if "Server startup complete" in text:
            break
        if process.poll() is not None:
            raise Unavailable("avahi-daemon ended at start: %s" % text.strip().splitlines()[-1:])
        if time.monotonic() > deadline:
            raise Unavailable("avahi-daemon did not complete its start-up within %d s" % timeout)
        time.sleep(0.1)
    if "New relevant interface" not in text:
        raise Unavailable("no network interface here can multicast, so mDNS has nowhere to announce")
    return address
