#!/usr/bin/python3
"""The whole program's reliability and speed, with the real vornik, its pages and the stand-in target,
in one run under tests/x11/with-x.sh --wm openbox:

  reliability  randomized trials of Stop (page and menu-bar icon), pause, Hold, Quit from the icon,
               SIGTERM, SIGKILL (the input guardian lets go) and the target exiting, each at a random
               moment of a run that holds keys and the left button; after each, nothing may stay down
               on the X server
  latency      from the page's `press_stop` invoke to the idle phase event in the page, for a recipe
               whose loop never waits (timestamps taken in the page)
  cpu          processor use of the idle program, all its processes (UI, guardian, web and network),
               from /proc over a window of seconds: target open and in front, nothing running; then
               armed

    tests/x11/with-x.sh --wm openbox -- /usr/bin/python3 bench/program_bench.py --build build \
        [--only reliability|latency|cpu] [--trials 200] [--stops 100] [--seconds 30] [--seed N]

Exits with 2 when a target is missed (a key or button left down, the 99th percentile of the stop
over 100 ms, more than 1 % of a core while idle), 1 when it cannot run.
"""
import argparse
import ctypes
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from types import SimpleNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "py"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import e2e_test  # noqa: E402
from desktop import SniWatcher, held_down, wait_until, x  # noqa: E402
from e2e_test import Session, alive, children, comm  # noqa: E402

FOREVER = {"max_runtime_s": 3600, "max_loops": None, "stall_s": None}
AT = lambda fx, fy: {"type": "at", "x": fx, "y": fy}  # noqa: E731

# A held A across a tapped W and a left-button drag: at most moments some key or the button is down.
HOLDING_BOTH = {
    "version": 1, "name": "Hold keys and the button", "regions": [], "watchers": [], "limits": FOREVER,
    "steps": [
        {"kind": "label", "name": "Start"},
        {"kind": "hold", "key": "a"},
        {"kind": "key", "key": "w", "hold_ms": 300},
        {"kind": "drag", "from": AT(0.3, 0.4), "to": AT(0.6, 0.5), "button": "left", "ms": 400},
        {"kind": "release", "key": "a"},
        {"kind": "key", "key": "d", "hold_ms": 150},
        {"kind": "wait", "ms": 20},
        {"kind": "repeat", "label": "Start", "times": None},
    ],
}

# A loop that never waits: the run thread and the run events go as fast as they can.
BUSY = {
    "version": 1, "name": "Busy loop", "regions": [], "watchers": [], "limits": FOREVER,
    "steps": [
        {"kind": "label", "name": "Start"},
        {"kind": "set_var", "name": "n", "value": 1},
        {"kind": "add_var", "name": "n", "value": 1},
        {"kind": "repeat", "label": "Start", "times": None},
    ],
}

GRACE = 2.0  # seconds the program (or its guardian) has to let go after a trial's action


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Xtest:
    """Lets go of a key or button the program left down, so one fault does not spoil the next trials."""
    lib = None

    @classmethod
    def release(cls, keys, buttons):
        if cls.lib is None:
            cls.lib = ctypes.CDLL("libXtst.so.6")
            cls.x11 = ctypes.CDLL("libX11.so.6")
            cls.x11.XOpenDisplay.restype = ctypes.c_void_p
            cls.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            cls.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
            cls.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            cls.lib.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
            cls.lib.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        d = cls.x11.XOpenDisplay(None)
        try:
            for k in keys:
                cls.lib.XTestFakeKeyEvent(d, k, 0, 0)
            for b in buttons:
                cls.lib.XTestFakeButtonEvent(d, b, 0, 0)
            cls.x11.XSync(d, 0)
        finally:
            cls.x11.XCloseDisplay(d)


def let_go_within(grace):
    """Seconds until nothing was held, or None with what stayed down after `grace`."""
    t0 = time.monotonic()
    while True:
        keys, buttons = held_down()
        if not keys and not buttons:
            return time.monotonic() - t0, None
        if time.monotonic() - t0 > grace:
            return None, (keys, buttons)
        time.sleep(0.01)


class Desk:
    """The program under the driver, with its menu-bar item when a watcher is given; restarted after
    a trial that ends it."""

    def __init__(self, home, watcher, recipe):
        self.home, self.watcher, self.recipe = home, watcher, recipe
        self.s = None
        self.starts = 0

    def up(self):
        if self.s is None:
            seen = set(self.watcher.items()) if self.watcher else set()
            self.s = Session(self.home, recipes={"bench.json": self.recipe})
            if self.watcher:
                self.item = wait_until(lambda: next((i for i in self.watcher.items() if i not in seen), None),
                                       "the tray item")
            self.starts += 1
            self.s.call("set_recipe", {"recipe": self.recipe})
        if self.s.target.poll() is not None:
            self.new_target()
        return self.s

    def new_target(self):
        """A fresh target for the same program: the old one ended."""
        t = Session(self.home, automation=False)
        self.s.target, self.s.tid, self.s.log = t.target, t.tid, t.log

    def tray(self, label):
        _, click = self.watcher.menu(self.item)
        click(label)

    def start(self):
        """Arms, counts down and runs the recipe with the target in front."""
        s = self.up()
        s.activate_target()
        for want in ("armed", "running"):
            got = s.call("press_primary")
            if got != {"ok": None}:
                raise AssertionError("press_primary: %r" % got)
            s.wait_phase(want, timeout=30)

    def gone(self):
        """The program ended: the driver session is dropped and the target closed with it."""
        wait_until(lambda: not alive(self.s.pid), "the program to end", timeout=30)
        self.s.close()
        self.s = None

    def close(self):
        if self.s:
            self.s.close()
            self.s = None


# ---- reliability -----------------------------------------------------------------------------------
def trial(desk, action, rng):
    """One trial: a run, an action at a random moment, then the X server's keys and buttons."""
    desk.start()
    s = desk.s
    time.sleep(rng.uniform(0.0, 1.4))  # a random moment of the run's one-second cycle
    keys, buttons = held_down()
    down_then = bool(keys or buttons)
    if action == "stop-page":
        s.call("press_stop")
    elif action == "stop-tray":
        desk.tray("Stop")
    elif action == "pause-page":
        s.call("press_primary")
    elif action == "pause-tray":
        desk.tray("Arm, Start or Pause")
    elif action == "hold":
        # The HUD's Hold keeps a run paused; it comes after the program paused by itself, but
        # the command pauses a running run all the same.
        s.call("press_hold")
    elif action == "quit":
        desk.tray("Quit")
    elif action == "sigterm":
        os.kill(s.pid, signal.SIGTERM)
    elif action == "sigkill":
        os.kill(s.pid, signal.SIGKILL)
    elif action == "target-exit":
        s.target.kill()
    t_action = time.monotonic()
    released, left = let_go_within(GRACE)
    # Back to a state the next trial can start from.
    if left:
        Xtest.release(*left)
    if action in ("quit", "sigterm", "sigkill"):
        desk.gone()
    else:
        if action in ("pause-page", "pause-tray", "hold"):
            s.wait_phase("paused", timeout=30)
        if action == "target-exit":
            s.target.wait(10)
            s.wait_phase("idle", timeout=30)
        else:
            s.call("press_stop")
            s.wait_phase("idle", timeout=30)
    return down_then, released, left, time.monotonic() - t_action


def reliability(a, home, rng):
    actions = ["stop-page", "stop-tray", "pause-page", "pause-tray", "hold", "quit", "sigterm", "sigkill",
               "target-exit"]
    # The trials that end the program cost a restart; they come less often but each at least 10 times.
    weights = [3, 3, 2, 2, 2, 1, 1, 1, 2]
    plan = [act for act in actions for _ in range(10)]
    plan += rng.choices(actions, weights, k=max(a.trials - len(plan), 0))
    rng.shuffle(plan)
    plan = plan[:a.trials]
    watcher = SniWatcher()
    desk = Desk(home, watcher, HOLDING_BOTH)
    faults, releases, down_count, per = [], [], 0, {}
    t0 = time.monotonic()
    try:
        for n, action in enumerate(plan, 1):
            down_then, released, left, _ = trial(desk, action, rng)
            down_count += down_then
            ok = left is None
            per.setdefault(action, [0, 0])[0] += 1
            per[action][1] += 0 if ok else 1
            if ok:
                releases.append(released * 1000)
            else:
                faults.append((n, action, left))
                print("trial %d (%s): left down %r" % (n, action, left), flush=True)
            if n % 20 == 0:
                print("  %d trials, %d faults, load %s" % (n, len(faults), load()), flush=True)
    finally:
        desk.close()
        watcher.close()
    print("reliability: %d trials in %.0f s (%d program starts), something held at the action's moment in %d; "
          "left down after %.0f s: %d" % (len(plan), time.monotonic() - t0, desk.starts, down_count, GRACE,
                                         len(faults)))
    print("  by action (trials, faults): " + ", ".join("%s %d/%d" % (k, v[0], v[1]) for k, v in sorted(per.items())))
    releases.sort()
    print("  all up after the action: median %.0f ms, 95th percentile %.0f ms, max %.0f ms" % (
        statistics.median(releases), releases[int(0.95 * (len(releases) - 1))], releases[-1]))
    return not faults


# ---- stop latency -----------------------------------------------------------------------------------
STOP_IN_PAGE = """
const done = arguments[arguments.length - 1];
const L = window.__stopLatency || (window.__stopLatency = { waiting: null });
if (!L.listening) {
  L.listening = true;
  window.vornik.listen('phase', (p) => {
    if (p && p.phase === 'idle' && L.waiting) { const w = L.waiting; L.waiting = null; w(performance.now()); }
  });
}
const t0 = performance.now();
new Promise((resolve) => { L.waiting = resolve; }).then((t1) => done({ ms: t1 - t0, answered: L.answered }));
window.vornik.invoke('press_stop', {}).then(() => { L.answered = performance.now() - t0; },
                                            (e) => done({ err: String(e) }));
"""


def latency(a, home, rng):
    desk = Desk(home, None, BUSY)
    times = []
    try:
        for n in range(a.stops):
            desk.start()
            time.sleep(rng.uniform(0.2, 1.0))
            got = desk.s.driver.execute_async(STOP_IN_PAGE)
            if "err" in got:
                raise AssertionError("press_stop: %s" % got["err"])
            times.append(got["ms"])
            desk.s.wait_phase("idle")
            if (n + 1) % 25 == 0:
                print("  %d stops, load %s" % (n + 1, load()), flush=True)
    finally:
        desk.close()
    times.sort()
    q = lambda f: times[min(len(times) - 1, int(round(f * (len(times) - 1))))]  # noqa: E731
    print("stop latency, press_stop to the idle event in the page, %d stops of a loop that never waits: "
          "median %.1f ms, 95th percentile %.1f ms, 99th percentile %.1f ms, max %.1f ms (load %s)" %
          (len(times), q(0.5), q(0.95), q(0.99), times[-1], load()))
    return q(0.99) <= 100


# ---- processor use ----------------------------------------------------------------------------------
def cpu_ticks(pids):
    """utime+stime of each process that is still there, in clock ticks."""
    out = {}
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[p] = int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return out


def measure_cpu(pid, seconds):
    """Share of one core over `seconds`, per process name and in all."""
    pids = [pid] + children(pid)
    names = {p: comm(p) for p in pids}
    hz = os.sysconf("SC_CLK_TCK")
    before, t0 = cpu_ticks(pids), time.monotonic()
    time.sleep(seconds)
    after, t1 = cpu_ticks(pids), time.monotonic()
    per = {}
    for p in after:
        if p in before:
            per[names[p]] = per.get(names[p], 0) + (after[p] - before[p]) / hz / (t1 - t0) * 100
    return sum(per.values()), per


def cpu(a, home):
    """The program as a person leaves it: started on its own (no driver), the target open and in front."""
    watcher = SniWatcher()
    t = Session(home, recipes={"bench.json": HOLDING_BOTH}, automation=False)
    program = subprocess.Popen([e2e_test.ARGS.vornik], env=t.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    ok = True
    try:
        item = wait_until(lambda: (watcher.items() or [None])[-1], "the tray item")
        icon = lambda: str(watcher.item_props(item)[0]["IconName"])  # noqa: E731
        subprocess.run(["xdotool", "windowactivate", "--sync", str(t.tid)], capture_output=True, timeout=30)
        # Start-up work (the pages' first drawing, the script engine's first collections) is
        # over well within this; idle is what comes after.
        time.sleep(a.settle)
        for state in ("idle", "armed"):
            if state == "armed":
                _, click = watcher.menu(item)
                click("Arm, Start or Pause")
                wait_until(lambda: icon() == "vornik-armed", "the armed icon")
                time.sleep(2)
            total, per = measure_cpu(program.pid, a.seconds)
            print("processor use, %s (target open and in front), over %.0f s: %.2f %% of a core (%s) (load %s)" %
                  (state, a.seconds, total, ", ".join("%s %.2f" % kv for kv in sorted(per.items())), load()))
            # The target is the idle program's; armed, the HUD's mark moves by design, shown for reference.
            if state == "idle":
                ok = ok and total < 1.0
    finally:
        if program.poll() is None:
            program.terminate()
            program.wait(20)
        t.close()
        watcher.close()
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--only", choices=["reliability", "latency", "cpu"], action="append")
    ap.add_argument("--trials", type=int, default=200)
    ap.add_argument("--stops", type=int, default=100)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--settle", type=float, default=25, help="seconds after start before the idle measure")
    ap.add_argument("--seed", type=int, default=None)
    a = ap.parse_args()
    e2e_test.ARGS = SimpleNamespace(target=os.path.join(a.build, "tests", "target", "vornik-target"),
                                    vornik=os.path.join(a.build, "src", "shell", "vornik"), source=SOURCE)
    for path in (e2e_test.ARGS.target, e2e_test.ARGS.vornik):
        if not os.access(path, os.X_OK):
            print("not built: " + path, file=sys.stderr)
            return 1
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    print("load average: %s; seed %d" % (load(), seed), flush=True)
    rng = random.Random(seed)
    want = lambda part: not a.only or part in a.only  # noqa: E731
    met = True
    x("xdotool", "mousemove", "640", "800")
    for part, run in (("cpu", lambda h: cpu(a, h)), ("latency", lambda h: latency(a, h, rng)),
                      ("reliability", lambda h: reliability(a, h, rng))):
        if want(part):
            home = tempfile.mkdtemp(prefix="vornik-bench-")
            try:
                met = run(home) and met
            finally:
                shutil.rmtree(home, ignore_errors=True)
    return 0 if met else 2


if __name__ == "__main__":
    sys.exit(main())
