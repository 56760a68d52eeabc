#!/usr/bin/python3
"""The window shell under Xvfb with openbox: pages over the vornik:// scheme, the call bridge,
events, windows, the HUD panel, the menu-bar icon over D-Bus, signals and navigation.

Runs inside tests/x11/with-x.sh. The probe (shell_probe) is the real shell around a scripted
application; the pages are the small test pages of ui/ beside this file.
"""
import argparse
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
import warnings

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "py"))
from desktop import (DEADLINE, SniWatcher, WebDriver as Driver, active_window, descendants,  # noqa: E402
                     find_window, geometry, read, wait_until, x)

ARGS = None


def process_tree_names(pid):
    """The command names of a process's descendants."""
    names = []
    for child in descendants(pid):
        try:
            with open("/proc/%d/comm" % child) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


class Probe:
    """The shell with the scripted application: cues in, lines out."""

    def __init__(self, home, extra_env=None, args=()):
        env = dict(os.environ)
        env.update({
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "VORNIK_UI_DIR": os.path.join(ARGS.source, "tests", "shell", "ui"),
            "VORNIK_ICONS_DIR": os.path.join(ARGS.source, "icons"),
            "NO_AT_BRIDGE": "1",
        })
        env.update(extra_env or {})
        self.proc = subprocess.Popen([ARGS.probe, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env, bufsize=1)
        self.lines = []
        self.lock = threading.Lock()
        self.stderr = []
        threading.Thread(target=self._read, args=(self.proc.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stderr, self.stderr), daemon=True).start()

    def _read(self, stream, into):
        for line in stream:
            with self.lock:
                into.append(line.rstrip("\n"))

    def cue(self, text, acknowledged=True):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        if acknowledged:
            self.wait_line("ok " + text)

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def wait_line(self, line, timeout=DEADLINE):
        return wait_until(lambda: line in self.snapshot(), repr(line) + " from the probe", timeout)

    def reports(self):
        return [json.loads(l[len("report "):]) for l in self.snapshot() if l.startswith("report ")]

    def wait_report(self, what, timeout=DEADLINE, **fields):
        def found():
            for r in self.reports():
                if all(r.get(k) == v for k, v in fields.items()):
                    return r
            return None
        return wait_until(found, what + " " + repr(fields), timeout)

    def wait_loaded(self):
        self.wait_line("ready")
        self.wait_report("the main page's snapshot", page="main", kind="snapshot")
        self.wait_report("the HUD page's snapshot", page="hud", kind="snapshot")

    def wait_exit(self, timeout=DEADLINE):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the probe did not exit; output: %r" % self.snapshot())

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class ShellCase(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vornik-shell-")
        self.probes = []

    def tearDown(self):
        for p in self.probes:
            p.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, **kw):
        p = Probe(self.home, **kw)
        self.probes.append(p)
        return p

    def started(self):
        p = self.start()
        p.wait_loaded()
        return p


class StartAndBridge(ShellCase):
    def test_main_window_shows_the_page_with_its_snapshot_in_both_pages(self):
        p = self.started()
        # An event sent during the setup, before either page existed, waited for their listeners.
        for page in ("main", "hud"):
            p.wait_report("the setup's event", page=page, kind="pong", payload={"boot": True})
        snap = p.wait_report("snapshot", page="main", kind="snapshot")["value"]
        self.assertEqual(snap[1], {"phase": "idle", "message": None, "auto": False})
        main = wait_until(lambda: find_window("Vornik"), "the main window")
        g = wait_until(lambda: geometry(main), "main geometry")
        # 1320x900 unless the 1280x1024 screen is narrower; never under the 980x640 minimum.
        self.assertTrue(g[4])
        self.assertGreaterEqual(g[2], 980)
        self.assertEqual(g[3], 900)
        self.assertIn("_NET_WM_ICON", x("xprop", "-id", str(main), "_NET_WM_ICON")[:40])
        # The HUD starts hidden.
        self.assertIsNone(find_window("Vornik controls"))
        # Both pages live in one web process.
        self.assertEqual([n for n in process_tree_names(p.proc.pid) if n.startswith("WebKitWebProces")],
                         ["WebKitWebProces"])

    def test_calls_through_the_bridge(self):
        p = self.started()
        cases = [
            # (name, args, kind, expected value or text)
            ("echo", {"n": [1, 2.5, "é", None, True], "s": "\u2028</script>"}, "reply",
             {"n": [1, 2.5, "é", None, True], "s": "\u2028</script>"}),
            ("echo", None, "reply", {}),
            ("later", {"k": 1}, "reply", {"k": 1}),
            ("fail", {"text": "That box is empty"}, "rejected", "That box is empty"),
            ("no_such_command", {}, "rejected", "command no_such_command not found"),
            ("Snapshot", {}, "rejected", "command Snapshot not found"),
            ("silent", {}, "rejected", "The command gave no answer."),
            ("echo", [1, 2], "rejected", "invalid args for command `echo`: the arguments must be an object"),
        ]
        for i, (name, args, kind, expected) in enumerate(cases):
            p.cue("emit call " + json.dumps({"id": i, "name": name, "args": args}))
        for i, (name, args, kind, expected) in enumerate(cases):
            with self.subTest(name=name, args=args):
                r = p.wait_report("the answer", page="main", id=i)
                self.assertEqual(r["kind"], kind, r)
                if kind == "reply":
                    self.assertEqual(r["value"], expected)
                else:
                    self.assertEqual(r["text"], expected)
                    self.assertEqual(r["type"], "string")
        # Arguments nested deeper than the program's JSON reader allows are refused before any
        # command sees them; at the limit they pass (the message itself is the outermost level).
        echoes = p.snapshot().count("call echo")
        p.cue('emit deep {"id":"deep","depth":127}')
        r = p.wait_report("the deep answer", page="main", id="deep")
        self.assertEqual(r["kind"], "rejected")
        self.assertIn("invalid call", r["text"])
        p.cue('emit deep {"id":"limit","depth":126}')
        r = p.wait_report("the answer at the limit", page="main", id="limit")
        self.assertEqual(r["kind"], "reply")
        # One echo from each page, for the call at the limit only.
        self.assertEqual(p.snapshot().count("call echo"), echoes + 2, p.snapshot()[-12:])
        # A message around invoke gets an envelope too, never a script.
        p.cue('emit raw {"id":"r1","message":"not json"}')
        r = p.wait_report("the raw answer", page="main", id="r1")
        self.assertEqual(json.loads(r["value"])["err"][:12], "invalid call")

    def test_events_reach_both_pages_in_order_and_hud_events_only_the_hud(self):
        p = self.started()
        p.cue("phase running")
        for page in ("main", "hud"):
            r = p.wait_report("phase event", page=page, kind="event", name="phase")
            self.assertEqual(r["payload"], {"phase": "running", "message": None, "auto": False})
        # Key order survives the trip: the probe prints the page's report as it came.
        self.assertTrue(any('"payload":{"phase":"running","message":null,"auto":false}' in l for l in p.snapshot()))
        p.cue("burst 400")
        for page in ("main", "hud"):
            r = p.wait_report("run events", page=page, kind="run-seq")
            self.assertEqual(r["seqs"], list(range(400)))
        p.cue("emit_to hud hud-hover true")
        p.cue('emit ping {"n":1}')
        p.wait_report("main pong", page="main", kind="pong", payload={"n": 1})
        p.wait_report("hud hover", page="hud", kind="event", name="hud-hover", payload=True)
        # The main page answered a later event: it would have seen the earlier one by now.
        self.assertFalse([r for r in p.reports() if r["page"] == "main" and r.get("name") == "hud-hover"])
        p.cue("emit_to elsewhere ping {}")
        p.wait_line("refused emit_to elsewhere ping {}")

    def test_pages_stay_on_their_origin_and_reach_no_network(self):
        hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(b"hello")

            def log_message(self, *a):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/" % server.server_port
        try:
            p = self.started()
            p.cue("emit navigate " + json.dumps({"to": url}))
            p.cue("emit open " + json.dumps({"to": url}))
            p.cue("emit fetch " + json.dumps({"url": url}))
            p.wait_report("the fetch refused", page="main", kind="fetch-blocked")
            self.assertFalse(p.wait_report("window.open", page="main", kind="opened")["got"])
            p.cue('emit ping {"n":2}')
            r = p.wait_report("pong", page="main", kind="pong", payload={"n": 2})
            self.assertEqual(r["href"], "vornik://app/index.html")
            self.assertEqual(hits, [])
            # Another vornik origin, a path out of the pages folder: nothing leaves the page either.
            p.cue('emit navigate {"to":"vornik://app.other/index.html"}')
            p.cue('emit ping {"n":3}')
            r = p.wait_report("pong", page="main", kind="pong", payload={"n": 3})
            self.assertEqual(r["href"], "vornik://app/index.html")
            self.assertEqual(len([r for r in p.reports() if r["kind"] == "snapshot"]), 2)
        finally:
            server.shutdown()

    def test_local_storage_survives_a_restart_in_the_data_folder(self):
        p = self.started()
        p.cue('emit store {"value":"kept"}')
        p.wait_report("stored", page="main", kind="stored", value="kept")
        p.cue("exit", acknowledged=False)
        self.assertEqual(p.wait_exit(), 0)
        data = os.path.join(self.home, "data", "vornik")
        self.assertEqual(os.stat(data).st_mode & 0o777, 0o700)
        self.assertTrue(os.path.isdir(os.path.join(data, "web")))
        again = self.started()
        r = again.wait_report("snapshot", page="main", kind="snapshot")
        self.assertEqual(r["stored"], "kept")


class WindowsAndExit(ShellCase):
    def test_closing_hides_and_a_second_launch_shows_it_again(self):
        p = self.started()
        main = wait_until(lambda: find_window("Vornik"), "the main window")
        subprocess.run(["wmctrl", "-i", "-c", hex(main)], check=True)
        p.wait_line("close main")
        wait_until(lambda: find_window("Vornik") is None, "the main window to hide")
        self.assertIsNotNone(find_window("Vornik", visible_only=False))
        second = self.start()
        self.assertEqual(second.wait_exit(), 0)
        self.assertNotIn("ready", second.snapshot())
        p.wait_line("reopen")
        wait_until(lambda: find_window("Vornik"), "the main window to show again")
        # The page kept its state: no second load.
        self.assertEqual(len([r for r in p.reports() if r["page"] == "main" and r["kind"] == "snapshot"]), 1)

    def test_exit_signals_release_a_held_key_before_the_end(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                log = os.path.join(self.home, "target-%s.log" % sig.name)
                target = subprocess.Popen([ARGS.target, "--log", log, "--geometry", "600x400+300+300"],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                try:
                    target.stdout.readline()  # "ready <id>"
                    tid = int(x("xdotool", "search", "--class", "Roblox").split()[0])
                    subprocess.run(["xdotool", "windowactivate", "--sync", str(tid)])
                    p = self.started()
                    subprocess.run(["xdotool", "windowactivate", "--sync", str(tid)])
                    wait_until(lambda: "focus_in" in read(log), "the target's focus")
                    p.cue("hold")
                    code = next(l.split()[1] for l in p.snapshot() if l.startswith("held "))
                    wait_until(lambda: "key_down code=" + code in read(log), "the key down")
                    p.proc.send_signal(sig)
                    self.assertEqual(p.wait_exit(), 0)
                    self.assertIn("exit-requested", p.snapshot())
                    wait_until(lambda: "key_up code=" + code in read(log), "the key up")
                finally:
                    target.stdin.close()
                    target.wait(10)

    def test_no_display_and_failed_setup_end_with_a_sentence(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["GDK_BACKEND"] = "x11"
        out = subprocess.run([ARGS.probe], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 1)
        self.assertIn("Vornik failed to start: no X11 display could be opened (DISPLAY is not set)", out.stderr)
        p = self.start(extra_env={"PROBE_FAIL_SETUP": "No data folder"})
        self.assertEqual(p.wait_exit(), 1)
        wait_until(lambda: any("Vornik stopped while starting up: No data folder" in l for l in p.stderr),
                   "the setup failure")


class Hud(ShellCase):
    def test_hud_sits_over_the_target_keeps_its_focus_and_springs_to_width(self):
        log = os.path.join(self.home, "target.log")
        target = subprocess.Popen([ARGS.target, "--log", log, "--geometry", "800x600+100+100"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            target.stdout.readline()
            tid = int(x("xdotool", "search", "--class", "Roblox").split()[0])
            p = self.started()
            subprocess.run(["xdotool", "windowactivate", "--sync", str(tid)])
            wait_until(lambda: active_window() == tid, "the target in front")
            tg = geometry(tid)
            # The status pump's place: 6 points inside the target's bottom-left corner.
            hx, hy = tg[0] + 12 - 6, tg[1] + tg[3] - 52 - 6
            p.cue("position hud %d %d" % (hx, hy))
            p.cue("hud show")
            hud = wait_until(lambda: find_window("Vornik controls"), "the HUD")
            g = wait_until(lambda: (lambda v: v if v and (v[0], v[1]) == (hx, hy) else None)(geometry(hud)),
                           "the HUD at its place")
            self.assertEqual((g[2], g[3]), (200, 52))
            state = x("xprop", "-id", str(hud), "_NET_WM_STATE", "WM_HINTS", "_NET_WM_WINDOW_TYPE")
            for atom in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                         "_NET_WM_WINDOW_TYPE_UTILITY"):
                self.assertIn(atom, state)
            self.assertIn("Client accepts input or input focus: False", state)
            self.assertEqual(x("xwininfo", "-id", str(hud)).split("Depth:")[1].split()[0], "32")
            self.assertEqual(active_window(), tid)

            # Pointer in, click, pointer out: hover both ways, and the target keeps the focus.
            subprocess.run(["xdotool", "mousemove", str(hx + 30), str(hy + 26)])
            p.wait_report("hover true", page="hud", kind="event", name="hud-hover", payload=True)
            subprocess.run(["xdotool", "click", "1"])
            subprocess.run(["xdotool", "mousemove", str(hx + 400), str(hy - 200)])
            p.wait_report("hover false", page="hud", kind="event", name="hud-hover", payload=False)
            self.assertEqual(active_window(), tid)
            self.assertNotIn("focus_out", read(log).split("focus_in")[-1])

            # Visible: from the 40-point logo to 300 with the spring, wider while it moves.
            widths = []
            p.cue("hud width 300")
            def settled():
                widths.append(geometry(hud)[2])
                return len(widths) > 5 and widths[-1] == 312 and widths[-5:] == [312] * 5
            wait_until(settled, "the HUD to settle at 312", interval=0.01)
            self.assertGreater(max(widths), 312)  # max(shown, target) + 36 while moving
            self.assertEqual(geometry(hud)[:2], (hx, hy))  # grows to the right
            # Hidden: a request jumps, with no movement.
            p.cue("hud hide")
            wait_until(lambda: find_window("Vornik controls") is None, "the HUD hidden")
            p.cue("hud width 20")  # below the logo: 40
            p.cue("hud show")
            wait_until(lambda: (geometry(hud) or (0, 0, 0))[2] == 52, "the HUD at 52")
            # Shown again it is at its place, not where the window manager puts a window it maps,
            # also when the place changed while it was hidden.
            at_place = lambda x0, y0: lambda: (lambda v: v if v and v[4] and (v[0], v[1]) == (x0, y0) else None)(
                geometry(hud))
            wait_until(at_place(hx, hy), "the HUD back at its place")
            for place in ((hx + 150, hy - 100), (hx, hy)):
                p.cue("hud hide")
                wait_until(lambda: find_window("Vornik controls") is None, "the HUD hidden")
                p.cue("position hud %d %d" % place)
                p.cue("hud show")
                wait_until(at_place(*place), "the HUD at %d,%d" % place)
            self.assertEqual(active_window(), tid)
        finally:
            target.stdin.close()
            target.wait(10)


    def test_glass_under_a_compositor_is_a_rounded_translucent_panel(self):
        # A compositing manager shows what the panel's alpha does to what lies behind it.
        compositor = subprocess.Popen(["xcompmgr", "-n"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        target = subprocess.Popen([ARGS.target, "--background", "3080c0", "--geometry", "700x500+500+400"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            target.stdout.readline()
            p = self.started()
            tid = int(x("xdotool", "search", "--class", "Roblox").split()[0])
            subprocess.run(["xdotool", "windowactivate", "--sync", str(tid)])
            hx, hy = 506, 842
            spots = {
                "outside the rounded corner": (8, 8),
                "inside the glass": (200, 26),
                "the glass's right end": (300, 26),
                "right of the glass": (309, 26),
            }
            shot = os.path.join(self.home, "root.png")

            def pixels():
                subprocess.run(["import", "-window", "root", shot], check=True)
                with Image.open(shot) as im:
                    px = im.convert("RGB").load()
                    return {name: px[hx + dx, hy + dy] for name, (dx, dy) in spots.items()}

            behind = wait_until(lambda: (lambda px: px if px["inside the glass"] == (48, 128, 192) else None)(pixels()),
                                "the target in front")
            p.cue("position hud %d %d" % (hx, hy))
            p.cue("hud show")
            hud = wait_until(lambda: find_window("Vornik controls"), "the HUD")
            p.cue("hud width 300")
            wait_until(lambda: (geometry(hud) or (0, 0, 0))[2] == 312, "the HUD at 312")
            darker = lambda c: tuple(round(v * 0.32) for v in c)  # black at 68 % over it
            expected = {
                "outside the rounded corner": behind["outside the rounded corner"],
                "inside the glass": darker(behind["inside the glass"]),
                "the glass's right end": darker(behind["the glass's right end"]),
                "right of the glass": behind["right of the glass"],
            }
            close = lambda a, b: all(abs(u - v) <= 3 for u, v in zip(a, b))
            last = {}

            def matches():
                last.update(pixels())
                return all(close(last[k], v) for k, v in expected.items())
            try:
                wait_until(matches, "the glass over the target", timeout=10)
            except AssertionError:
                self.fail("pixels %r, expected %r" % (last, expected))
        finally:
            target.stdin.close()
            target.wait(10)
            compositor.terminate()
            compositor.wait(10)


class Tray(ShellCase):
    @classmethod
    def setUpClass(cls):
        cls.watcher = SniWatcher()

    @classmethod
    def tearDownClass(cls):
        cls.watcher.close()

    def items(self):
        return self.watcher.items()

    def item_props(self, item):
        return self.watcher.item_props(item)

    def test_tray_item_menu_actions_and_images(self):
        p = self.started()
        item = wait_until(lambda: self.items(), "the item to register")[-1]
        props, name = self.item_props(item)
        self.assertEqual(str(props["Title"]), "Vornik")
        self.assertEqual(str(props["IconName"]), "vornik-idle")
        theme = str(props["IconThemePath"])
        self.assertTrue(os.path.isfile(os.path.join(theme, "vornik-idle.png")), theme)
        entries, click = self.watcher.menu(item)
        self.assertEqual([l for _, l in entries], ["Open Vornik", "Arm, Start or Pause", "Stop", "Quit"])

        for phase, icon in (("paused", "vornik-paused"), ("recording", "vornik-recording"),
                            ("armed", "vornik-armed"), ("frame 13", "vornik-frame-01"),
                            ("frame 11", "vornik-frame-11"), ("idle", "vornik-idle")):
            p.cue("tray " + phase)
            wait_until(lambda: str(self.item_props(item)[0]["IconName"]) == icon, icon)

        click("Stop")
        p.wait_line("tray stop")
        click("Open Vornik")
        p.wait_line("tray open")
        click("Quit")
        p.wait_line("tray quit")
        self.assertEqual(p.wait_exit(), 0)
        self.assertIn("exit-requested", p.snapshot())
        wait_until(lambda: item not in self.items(), "the item to go")


class WebDriver(ShellCase):
    """The real program accepts a WebKitWebDriver session, so end-to-end tests drive its pages."""

    def test_a_session_drives_the_main_page_through_the_bridge(self):
        env = dict(os.environ)
        env.update({"XDG_DATA_HOME": os.path.join(self.home, "data"), "XDG_CACHE_HOME": os.path.join(self.home, "c"),
                    "XDG_STATE_HOME": os.path.join(self.home, "state"), "NO_AT_BRIDGE": "1",
                    "VORNIK_UI_DIR": os.path.join(ARGS.source, "tests", "shell", "ui")})
        driver = Driver(ARGS.vornik, env)
        try:
            self.assertEqual(driver.capabilities["browserName"], "Vornik")
            sid = driver.sid
            self.assertEqual(driver.request("GET", sid + "/url"), "vornik://app/index.html")
            self.assertEqual(driver.request("GET", sid + "/title"), "Shell test page")
            got = driver.execute_async("""
                const done = arguments[0];
                window.vornik.invoke("no_such_command", {}).then((v) => done({ ok: v }), (e) => done({ err: e }));
            """)
            self.assertEqual(got, {"err": "command no_such_command not found"})
            program = wait_until(driver.program_pids, "the program")
            driver.request("DELETE", sid)
            driver.sid = None
            wait_until(lambda: not driver.program_pids(), "the program to end")
            self.assertTrue(program)
        finally:
            driver.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--vornik", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    # Pipes of probes that ended are closed by the collector; that is no fault here.
    warnings.simplefilter("ignore", ResourceWarning)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2, warnings="ignore")


if __name__ == "__main__":
    main()
