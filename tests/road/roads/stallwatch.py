"""The stall watch's own road: a loaded machine is not a stall, a sleep is.

Beside a CPU load of twice the cores (busy loops of their own), drawing in
the window counts no stall: the main thread's time waiting for a CPU is
taken off each gap. Under the same load a sleep planted on the main thread
(the watch's test switch, asked with SIGUSR2) is counted in full, and three
of them in one step fail it by the road's own rule."""

import contextlib
import os
import re
import signal
import subprocess
import time

from road import STALL_ALLOWED_MS, StepFailed, check, starts_app
from xsession import wait_until

PLANTED_MS = 400
PLANTED_LINE = "the main thread sleeps %d ms, as asked" % PLANTED_MS


@contextlib.contextmanager
def cpu_load():
    """Busy loops, two for each CPU, ended (by their own ids) afterwards."""
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"], stdin=subprocess.DEVNULL)
             for _ in range(2 * (os.cpu_count() or 1))]
    try:
        # The loops reach the CPUs first.
        time.sleep(0.5)
        yield len(loops)
    finally:
        for p in loops:
            p.kill()
        for p in loops:
            p.wait()


def steps(road):

    def log_since(offset):
        with open(road.app_log(), "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")

    def plant(times):
        """Asks for `times` planted sleeps, one after another, each counted
        by the watch before the next; answers the stalls counted."""
        offset = road.app_log_size()
        for i in range(times):
            road.app.send_signal(signal.SIGUSR2)
            wait_until(lambda: log_since(offset).count(PLANTED_LINE) > i, 10, "the planted sleep")
            wait_until(lambda: len(re.findall(r"stalled for \d+ ms", log_since(offset))) > i, 10,
                       "the planted sleep's stall")
            road.settle(0.3)
        return road.counted_stalls(offset)

    @starts_app
    def start():
        road.start_app({"QUILLMARK_STALL_WATCH_PLANTED_SLEEP": str(PLANTED_MS)})
        road.new_design()

    def loaded_drawing_is_no_stall():
        with cpu_load() as n:
            print("road:      %d busy loops beside the application" % n)
            road.rectangle_is_black()
            # The idle loop's ticks under the load, too.
            road.settle(2.0)
            # The step's own check then counts its stalls.

    def planted_sleep_counts_under_load():
        with cpu_load():
            one = plant(1)
            stalled = sum(ms for ms, _ in one)
            print("road:      one planted sleep counted %d ms" % stalled)
            check(any(ms >= PLANTED_MS - 10 for ms, _ in one),
                  "the planted %d ms sleep was not counted in full under load: %s" % (PLANTED_MS, one))
            three = plant(3)
            stalled = sum(ms for ms, _ in three)
            print("road:      three planted sleeps counted %d ms" % stalled)
            try:
                road.judge_stalls(three)
            except StepFailed as e:
                print("road:      the step is failed as it should be: %s" % str(e)[:120])
            else:
                raise StepFailed("three planted sleeps (%d ms counted, %d allowed) did not fail the step"
                                 % (stalled, STALL_ALLOWED_MS))
        # The planted stalls are judged above; the step's check begins after.
        road.judged_offset = road.app_log_size()

    def quit():
        road.quit_app()

    return [
        ("start with planted sleeps on; a new design", start),
        ("beside a CPU load of twice the cores: drawing, no stall", loaded_drawing_is_no_stall),
        ("under the load a planted %d ms sleep counts in full; three fail a step" % PLANTED_MS,
         planted_sleep_counts_under_load),
        ("quit", quit),
    ]
