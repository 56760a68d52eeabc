#!/usr/bin/python3
"""The window shell's benchmark, in one run under tests/x11/with-x.sh:

  memory    PSS of the idle program 10 s after start, summed over all its processes (the web
            and network processes included), beside Actiona idle (Debian package actiona)
  start-up  from exec to the page's first `snapshot` call (median of several starts)
  bridge    the `snapshot` round trip from the page (median of 2000 sequential calls)
  events    400 run events per second into both pages for 10 s: received per second, the
            page's event-loop lag, and how long the last event took to arrive after it was sent

    tests/x11/with-x.sh -- /usr/bin/python3 bench/shell_bench.py --build build [--starts 7]

The probe (build/tests/shell/shell_probe) is the real shell around a scripted application that
answers `snapshot` at once; memory is measured on the real program (build/src/shell/vornik).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import json

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "py"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop import wait_until  # noqa: E402
from e2e_test import children, comm  # noqa: E402


def pss_kib(pid):
    """PSS summed over the process tree, and per process "name PSS/private" in MiB. The private
    part does not change with what other programs on the machine map of the same libraries."""
    total = 0
    names = []
    parts = []
    for p in [pid] + children(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                lines = f.readlines()
            kib = sum(int(line.split()[1]) for line in lines if line.startswith("Pss:"))
            private = sum(int(line.split()[1]) for line in lines if line.startswith(("Private_Clean:",
                                                                                      "Private_Dirty:")))
            name = comm(p) or "?"
            total += kib
            names.append(name)
            parts.append("%s %.1f/%.1f" % (name, kib / 1024, private / 1024))
        except OSError:
            pass
    return total, parts


class Program:
    def __init__(self, argv, env):
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, env=env, bufsize=1)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def wait(self, predicate, timeout=60):
        """(time read, line) of the first line that matches; the reader thread stamps each line."""
        return wait_until(lambda: next(((t, l) for t, l in list(self.lines) if predicate(l)), None),
                          "a line from the program", timeout, 0.005)

    def cue(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def report(self, kind, page="main"):
        _, line = self.wait(lambda l: l.startswith("report ") and json.loads(l[7:]).get("kind") == kind
                            and json.loads(l[7:]).get("page") == page, timeout=120)
        return json.loads(line[7:])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def env_for(home):
    env = dict(os.environ)
    env.update({"XDG_DATA_HOME": os.path.join(home, "data"), "XDG_STATE_HOME": os.path.join(home, "state"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "VORNIK_UI_DIR": os.path.join(HERE, "shell_ui"),
                "VORNIK_ICONS_DIR": os.path.join(HERE, "..", "icons"), "NO_AT_BRIDGE": "1"})
    return env


def idle_pss(argv, env, settle=10.0):
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=env)
    time.sleep(settle)
    kib, names = pss_kib(proc.pid)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return kib, names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--starts", type=int, default=7)
    ap.add_argument("--calls", type=int, default=2000)
    ap.add_argument("--rate", type=float, default=400)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--only", choices=["startup", "bridge", "events", "memory"], action="append")
    ap.add_argument("--hud", action="store_true", help="show the HUD during the event run")
    ap.add_argument("--compare", action="append", default=[], metavar="PROGRAM",
                    help="another build of vornik measured idle beside it (memory)")
    ap.add_argument("--settle", type=float, default=10,
                    help="seconds from start to the memory reading (on a loaded machine the start-up alone may take 10)")
    a = ap.parse_args()
    probe = os.path.join(a.build, "tests", "shell", "shell_probe")
    vornik = os.path.join(a.build, "src", "shell", "vornik")
    with open("/proc/loadavg") as f:
        print("load average:", " ".join(f.read().split()[:3]))

    home = tempfile.mkdtemp(prefix="vornik-bench-")
    want = lambda part: not a.only or part in a.only
    try:
      if want("startup"):
        # Start-up: exec to the first snapshot call; the first start also fills caches.
        times = []
        for i in range(a.starts + 1):
            p = Program([probe], env_for(home))
            t, _ = p.wait(lambda l: l == "call snapshot")
            if i > 0:
                times.append((t - p.t0) * 1000)
            p.stop()
        print("start-up to the first snapshot call: median %.0f ms (min %.0f, max %.0f, %d starts)" %
              (statistics.median(times), min(times), max(times), len(times)))

      if want("bridge") or want("events"):
        p = Program([probe], env_for(home))
        p.wait(lambda l: l == "call snapshot")
        if a.hud:
            p.cue("hud show")
      if want("bridge"):
        p.cue('emit roundtrip {"calls":%d}' % a.calls)
        r = p.report("roundtrip")
        print("bridge round trip (snapshot, %d calls in batches of %d): median %.3f ms, p95 %.3f ms, min %.3f ms" %
              (r["calls"], r["batch"], r["median"], r["p95"], r["min"]))

      if want("events"):
        p.cue("rate %g %g" % (a.rate, a.seconds))
        sent_at, line = p.wait(lambda l: l.startswith("sent "), timeout=a.seconds + 60)
        for page in ("main", "hud"):
            r = p.report("events", page=page)
            got_at = next(t for t, l in p.lines if l.startswith("report ") and '"kind":"events"' in l
                          and ('"page":"%s"' % page) in l)
            print("events %s page: %s sent, %d received, per second %s; event-loop lag median %.1f ms, "
                  "p95 %.1f ms, max %.1f ms; last event reported %.0f ms after it was sent" %
                  (page, line.split()[1], r["received"], r["per_second"], r["lag_median"], r["lag_p95"],
                   r["lag_max"], (got_at - sent_at) * 1000))
      if want("bridge") or want("events"):
        p.stop()
      if want("memory"):
        for program in [vornik] + a.compare:
            kib, names = idle_pss([program], env_for(tempfile.mkdtemp(dir=home)), a.settle)
            print("memory, %s idle %g s after start: PSS %.1f MiB (PSS/private: %s)" %
                  (program, a.settle, kib / 1024, ", ".join(names)))
        if shutil.which("actiona"):
            kib, names = idle_pss(["actiona"], dict(os.environ, HOME=home), a.settle)
            print("memory, Actiona idle %g s after start: PSS %.1f MiB (PSS/private: %s)" %
                  (a.settle, kib / 1024, ", ".join(names)))
        else:
            print("memory, Actiona: not installed (Debian package actiona)")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
