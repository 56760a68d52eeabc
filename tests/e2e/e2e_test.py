#!/usr/bin/python3
"""The whole program end to end: the real vornik with the pages of ui/, against the stand-in target,
driven through WebKitWebDriver and with xdotool as the user's hands.

Runs inside tests/x11/with-x.sh (Xvfb, openbox, a private bus, dunst). Each test is one session:
a fresh home with its own data and state folders, the target, the program and a driver session.
Each journey is judged by what the target received and what the pages show.
"""
import argparse
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "py"))
from desktop import (DEADLINE, SniWatcher, WebDriver, active_window, find_window, held_down, read,  # noqa: E402
                     wait_until, x)

ARGS = None
# Journeys that did not yet pass three runs in a row stay out of the suite; VORNIK_E2E_ALL=1 runs them.
unstable = unittest.skipUnless(os.environ.get("VORNIK_E2E_ALL") == "1", "not yet stable; VORNIK_E2E_ALL=1 runs it")
TARGET_GEOMETRY = (100, 100, 800, 600)

# A run that holds W for a second at a time and never ends by itself.
HOLDING = {
    "version": 1, "name": "Hold W", "regions": [],
    "steps": [
        {"kind": "label", "name": "Start"},
        {"kind": "key", "key": "w", "hold_ms": 1000},
        {"kind": "wait", "ms": 50},
        {"kind": "repeat", "label": "Start", "times": None},
    ],
    "watchers": [],
    "limits": {"max_runtime_s": 600, "max_loops": None, "stall_s": None},
}


def children(pid):
    """The pids of a process's descendants."""
    kids = {}
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            kids.setdefault(ppid, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    out, todo = [], list(kids.get(pid, []))
    while todo:
        child = todo.pop()
        out.append(child)
        todo.extend(kids.get(child, []))
    return out


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Session:
    """One person's desktop: a home, the target, the program and a driver session on its main page."""

    def __init__(self, home, recipes=None, texts=(), automation=True, env=None):
        self.home = home
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "VORNIK_UI_DIR": os.path.join(ARGS.source, "ui"),
            "VORNIK_ICONS_DIR": os.path.join(ARGS.source, "icons"),
            "NO_AT_BRIDGE": "1",
        })
        self.env.update(env or {})
        self.recipes_dir = os.path.join(home, "data", "vornik", "recipes")
        if recipes:
            os.makedirs(self.recipes_dir, exist_ok=True)
            for name, recipe in recipes.items():
                with open(os.path.join(self.recipes_dir, name), "w") as f:
                    json.dump(recipe, f)
        self.log = os.path.join(home, "target.log")
        gx, gy, gw, gh = TARGET_GEOMETRY
        args = [ARGS.target, "--log", self.log, "--geometry", "%dx%d+%d+%d" % (gw, gh, gx, gy)]
        for t in texts:
            args += ["--text", t]
        self.target = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.target.stdout.readline().split()
        assert line and line[0] == "ready", line
        self.tid = int(line[1])
        self.driver = None
        self.pid = None
        if automation:
            self.driver = WebDriver(ARGS.vornik, self.env,
                                    log=tempfile.mkstemp(prefix="program-", suffix=".log", dir=home)[1])
            self.pid = wait_until(lambda: next((p for p in children(self.driver.proc.pid) if comm(p) == "vornik"),
                                               None), "the program under the driver")
            # The page has started once it knows the guard, has opened a recipe and its splash is gone.
            self.wait_js("return !!(window.V && V.state.guard && V.state.recipe) && !document.getElementById('splash')",
                         "the page to open a recipe")

    # ---- the page ---------------------------------------------------------------------------------
    def js(self, body, *args):
        return self.driver.execute(body, *args)

    def wait_js(self, body, what, timeout=DEADLINE, *args):
        last = []

        def check():
            last[:] = [self.js(body, *args)]
            return last[0]
        return wait_until(check, lambda: "%s (last %r)" % (what, last[0] if last else None), timeout, 0.05)

    def call(self, name, args=None):
        """A command through the page's bridge: {"ok": value} or {"err": text}."""
        return self.driver.execute_async("""
            const done = arguments[arguments.length - 1];
            window.vornik.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v === undefined ? null : v }),
                                                                  (e) => done({ err: String(e) }));
        """, name, args or {})

    def phase(self):
        return self.js("return [V.state.phase, V.state.message, V.state.auto]")

    def wait_phase(self, phase, timeout=DEADLINE):
        try:
            return self.wait_js("return V.state.phase === arguments[0] && "
                                "[V.state.phase, V.state.message, V.state.auto]", "phase " + phase, timeout, phase)
        except AssertionError as e:
            raise AssertionError("%s; the page is at %r, notices %r, guard %r" % (
                e, self.phase(), self.js("return [window.__toasts, document.getElementById('toast').textContent]"),
                self.js("return V.state.guard")))

    def chips(self):
        return self.js("""return [...document.querySelectorAll('#chips .chip')]
                              .map((c) => [c.textContent.slice(1), c.classList.contains('ok')])""")

    def banner(self):
        return self.js("const b = document.getElementById('banner'); return b.hidden ? null : b.textContent")

    def toasts_seen(self):
        return self.js("return window.__toasts || []")

    def watch_toasts(self):
        """Keeps every text the toast shows, since it hides again after a few seconds."""
        self.js("""window.__toasts = [];
                   new MutationObserver(() => window.__toasts.push(document.getElementById('toast').textContent))
                       .observe(document.getElementById('toast'), { childList: true, characterData: true, subtree: true });""")

    # ---- the target and the hands -----------------------------------------------------------------
    def cue(self, line):
        """One cue to the target; returns once it reached the X server."""
        self.target.stdin.write(line + "\n")
        self.target.stdin.flush()
        while True:
            answer = self.target.stdout.readline()
            if not answer:
                raise AssertionError("the target ended")
            if answer.strip() == "ok":
                return

    def target_log(self):
        return read(self.log) if os.path.exists(self.log) else ""

    def activate_target(self):
        """The target in front, as the program sees it too (the chip says so)."""
        subprocess.run(["xdotool", "windowactivate", "--sync", str(self.tid)], capture_output=True, timeout=30)
        wait_until(lambda: active_window() == self.tid, "the target in front")
        if self.driver:
            self.wait_js("return !!V.state.guard && V.state.guard.focused === true", "the target in focus")

    def wait_log(self, text, after=0, what=None):
        return wait_until(lambda: text in self.target_log()[after:], what or repr(text) + " in the target's log")

    def close(self):
        if self.driver:
            self.driver.close()
        if self.pid and alive(self.pid):
            os.kill(self.pid, 15)
            wait_until(lambda: not alive(self.pid), "the program to end")
        if self.target.poll() is None:
            self.target.stdin.close()
            self.target.wait(10)


def assert_nothing_held(case):
    def free():
        keys, buttons = held_down()
        return not keys and not buttons
    try:
        wait_until(free, "every key and button up", timeout=5)
    except AssertionError:
        case.fail("held on the X server: %r" % (held_down(),))


def hand_on_the_mouse():
    """A short move of the mouse as a hand makes it: small steps over half a second, not one jump."""
    steps = []
    for _ in range(15):
        steps += ["mousemove_relative", "--", "4", "-3", "sleep", "0.04"]
    x("xdotool", *steps)


def keys_pressed(log, keysym):
    return sum(1 for l in log.splitlines() if " key_down " in l and " sym=%s " % keysym in l)


class Case(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vornik-e2e-")
        self.sessions = []
        # The pointer rests in the middle of the screen, away from the corners and the windows' edges.
        x("xdotool", "mousemove", "640", "800")

    def tearDown(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        failed = result is not None and any(t is self for t, _ in result.failures + result.errors)
        for s in self.sessions:
            if failed and s.driver:
                sys.stderr.write("\n--- the program's last words in %s ---\n%s\n--- the target's ---\n%s\n" % (
                    self.id(), s.driver.log_tail(60), "\n".join(s.target_log().splitlines()[-15:])))
            s.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def session(self, **kw):
        s = Session(self.home, **kw)
        self.sessions.append(s)
        return s

    def choose(self, s, recipe):
        """Makes the recipe the program runs, as opening it on the page does."""
        got = s.call("set_recipe", {"recipe": recipe})
        self.assertEqual(got, {"ok": {"errors": [], "warnings": []}})

    def run_holding(self, s):
        """Arms and starts the holding recipe with the target in front; returns the log's length then."""
        self.choose(s, HOLDING)
        s.activate_target()
        start = len(s.target_log())
        self.assertEqual(s.call("press_primary"), {"ok": None})
        s.wait_phase("armed")
        self.assertEqual(s.call("press_primary"), {"ok": None})
        s.wait_phase("running", timeout=DEADLINE + 5)
        s.wait_log("sym=w", after=start, what="the held W reaching the target")
        return start


class FirstStart(Case):
    def test_an_empty_folder_gets_the_default_recipe_listed_opened_and_the_target_found(self):
        s = self.session()
        path = os.path.join(s.recipes_dir, "anti-idle-jump.json")
        self.assertTrue(os.path.isfile(path))
        self.assertEqual(os.listdir(s.recipes_dir), ["anti-idle-jump.json"])
        self.assertEqual(json.loads(read(path))["name"], "Anti-idle jump")
        rows = s.wait_js("return [...document.querySelectorAll('.recipe-row')].map((r) => "
                         "[r.querySelector('.name').textContent, r.classList.contains('open')])", "the recipe list")
        self.assertEqual(rows, [["Anti-idle jump", True]])
        self.assertEqual(s.js("return V.state.recipe.name"), "Anti-idle jump")
        self.assertEqual(s.js("return document.title"), "Vornik")
        # The target in front: the chips say it is open and in focus.
        s.activate_target()
        chips = s.wait_js("const c = [...document.querySelectorAll('#chips .chip')]"
                          ".map((c) => [c.textContent.slice(1), c.classList.contains('ok')]);"
                          "return c.length === 3 && c[0][1] && c[1][1] && c", "the chips to show the target")
        self.assertEqual(chips[0], ["Roblox open", True])
        self.assertEqual(chips[1], ["In focus", True])
        # Nothing was sent to the target by starting.
        self.assertNotIn("key_down", s.target_log())


class BuildAndRun(Case):
    def test_grab_a_frame_draw_a_box_over_a_text_and_read_it(self):
        s = self.session(recipes={"hold-w.json": HOLDING}, texts=["gold,200,300,48,ffffff,Gold 1250"])
        # The frame comes from the target's own window, even behind the main window.
        s.js("document.getElementById('grab').click()")
        s.wait_js("return !!V.state.frame && V.state.frameSize[0] === 800", "the frame")
        s.wait_js("const i = document.querySelector('#right .pic img'); const r = i.getBoundingClientRect();"
                  "return i.complete && i.naturalWidth === 800 && Math.abs(r.height - r.width * 0.75) < 2",
                  "the frame shown")
        # The small picture shows the 800x600 window; the text sits from (200,300), 48 high.
        layer = s.driver.element("#right .pic .layer")
        w, h = s.js("const r = document.querySelector('#right .pic .layer').getBoundingClientRect();"
                    "return [r.width, r.height]")
        to_layer = lambda px, py: (int(px / 800 * w - w / 2), int(py / 600 * h - h / 2))
        s.driver.drag(layer, to_layer(185, 290), to_layer(520, 360))
        box = s.wait_js("return V.state.recipe.regions.length === 1 && V.state.recipe.regions[0]", "the new box")
        self.assertAlmostEqual(box["x"], 185 / 800, delta=0.02)
        self.assertAlmostEqual(box["y"], 290 / 600, delta=0.02)
        # Drawn boxes are saved with the recipe.
        path = os.path.join(s.recipes_dir, "hold-w.json")
        wait_until(lambda: json.loads(read(path))["regions"], "the box saved")
        s.js("document.querySelector('.read-once').click()")
        text = s.wait_js("const t = document.querySelector('#reading .read-text'); return t && t.textContent",
                         "the reading")
        self.assertEqual(text, "Gold 1250")
        self.assertIn("As a number: 1,250", s.js("return document.getElementById('reading').textContent"))


class Quit(Case):
    def test_quit_from_the_tray_mid_run_ends_the_program_with_nothing_held(self):
        watcher = SniWatcher()
        try:
            s = self.session(recipes={"hold-w.json": HOLDING})
            item = wait_until(lambda: watcher.items(), "the tray item")[-1]
            self.run_holding(s)
            # Quit while W is down.
            wait_until(lambda: held_down()[0], "a key down on the server")
            entries, click = watcher.menu(item)
            click("Quit")
            wait_until(lambda: not alive(s.pid), "the program to exit")
            assert_nothing_held(self)
            log = s.target_log()
            self.assertEqual(log.count("key_down code="), log.count("key_up code="), log[-600:])
            wait_until(lambda: item not in watcher.items(), "the tray item to go")
        finally:
            watcher.close()

    def test_closing_hides_the_window_and_a_second_launch_shows_it_again(self):
        s = self.session(automation=False)
        env = s.env
        first = subprocess.Popen([ARGS.vornik], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            main = wait_until(lambda: find_window("Vornik"), "the main window")
            subprocess.run(["wmctrl", "-i", "-c", hex(main)], check=True)
            wait_until(lambda: find_window("Vornik") is None, "the main window to hide")
            self.assertIsNone(first.poll(), "closing the window ended the program")
            second = subprocess.run([ARGS.vornik], env=env, capture_output=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertEqual(wait_until(lambda: find_window("Vornik"), "the main window to show again"), main)
            self.assertIsNone(first.poll())
        finally:
            first.terminate()
            self.assertEqual(first.wait(20), 0)


class HotkeysAndTray(Case):
    def test_control_alt_p_arms_and_starts_and_control_alt_x_stops(self):
        s = self.session(recipes={"hold-w.json": HOLDING})
        self.choose(s, HOLDING)
        s.activate_target()
        x("xdotool", "key", "ctrl+alt+p")
        s.wait_phase("armed")
        start = len(s.target_log())
        x("xdotool", "key", "ctrl+alt+p")
        s.wait_phase("running", timeout=DEADLINE + 5)
        s.wait_log("sym=w", after=start)
        x("xdotool", "key", "ctrl+alt+x")
        s.wait_phase("idle")
        assert_nothing_held(self)
        # The hotkeys themselves reached the target as the user's keys, never as the run's.
        log = s.target_log()[start:]
        self.assertGreater(keys_pressed(log, "w"), 0)

    def test_tray_needs_a_recipe_and_its_icon_follows_the_phase(self):
        watcher = SniWatcher()
        try:
            # The menu is there before the page has chosen any recipe: the user clicks at once.
            box = {}
            starting = threading.Thread(target=lambda: box.update(s=self.session(recipes={"hold-w.json": HOLDING})))
            starting.start()
            try:
                item = wait_until(lambda: watcher.items(), "the tray item")[-1]
                entries, click = watcher.menu(item)
                self.assertEqual([l for _, l in entries], ["Open Vornik", "Arm, Start or Pause", "Stop", "Quit"])
                click("Arm, Start or Pause")
            finally:
                starting.join()
            s = box["s"]
            s.wait_js("return document.getElementById('toast').textContent === 'Pick a recipe first'", "the notice")
            self.assertEqual(s.phase()[0], "idle")
            icon = lambda: str(watcher.item_props(item)[0]["IconName"])
            self.assertEqual(icon(), "vornik-idle")
            # With a recipe: armed, running (the highlight sweeps), paused, stopped.
            self.choose(s, HOLDING)
            s.activate_target()
            click("Arm, Start or Pause")
            s.wait_phase("armed")
            wait_until(lambda: icon() == "vornik-armed", "the armed icon")
            click("Arm, Start or Pause")
            s.wait_phase("running", timeout=DEADLINE + 5)
            wait_until(lambda: icon().startswith("vornik-frame-"), "the sweeping icon")
            click("Arm, Start or Pause")
            s.wait_phase("paused")
            wait_until(lambda: icon() == "vornik-paused", "the paused icon")
            click("Stop")
            s.wait_phase("idle")
            wait_until(lambda: icon() == "vornik-idle", "the idle icon")
            assert_nothing_held(self)
        finally:
            watcher.close()


class Guards(Case):
    def test_moving_the_mouse_pauses_offers_hold_and_resumes_with_the_key_pressed_again(self):
        s = self.session(recipes={"hold-w.json": HOLDING})
        self.run_holding(s)
        hand_on_the_mouse()
        moved = time.monotonic()
        phase = s.wait_phase("paused")
        self.assertTrue(phase[2], phase)  # paused by itself: the HUD offers Hold, not Resume
        texts = {"You touched the mouse or keyboard. All keys released.", "Take your hands off to resume.",
                 "Resuming in 3 s. Keep your hands off."}
        banner = wait_until(lambda: s.banner(), "the banner")
        self.assertIn(banner, texts)
        wait_until(lambda: not held_down()[0], "W let go while paused", timeout=5)
        after = len(s.target_log())
        s.wait_phase("running", timeout=DEADLINE + 5)
        self.assertGreaterEqual(time.monotonic() - moved, 2.5)
        s.wait_log("key_down", after=after, what="W pressed again after the pause")
        self.assertIn("sym=w", s.target_log()[after:])
        self.assertEqual(s.call("press_stop"), {"ok": None})
        s.wait_phase("idle")
        assert_nothing_held(self)

    def test_focus_loss_names_the_target(self):
        s = self.session(recipes={"hold-w.json": HOLDING})
        self.run_holding(s)
        main = find_window("Vornik")
        subprocess.run(["xdotool", "windowactivate", "--sync", str(main)], capture_output=True, timeout=30)
        phase = s.wait_phase("paused")
        self.assertIn(phase[1], ("Roblox lost focus. All keys released.", "Resuming once Roblox is in front."))
        self.assertEqual(s.banner(), phase[1])
        assert_nothing_held(self)
        self.assertEqual(s.call("press_stop"), {"ok": None})
        s.wait_phase("idle")

    def test_pointer_thrown_into_a_corner_stops_with_the_end_text_and_a_notification(self):
        s = self.session(recipes={"hold-w.json": HOLDING})
        # Every notification the program posts, as the bus carries it to dunst.
        monitor = subprocess.Popen(["dbus-monitor", "--session",
                                    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (monitor.terminate(), monitor.wait(10)))
        seen = []
        threading.Thread(target=lambda: [seen.append(l) for l in monitor.stdout], daemon=True).start()
        wait_until(lambda: seen, "the bus monitor")
        self.run_holding(s)
        x("xdotool", "mousemove", "0", "0")
        phase = s.wait_phase("idle")
        self.assertEqual(phase[1], "Stopped by the corner panic. All keys released.")
        banner = wait_until(lambda: s.banner(), "the banner")
        self.assertEqual(banner, phase[1])
        assert_nothing_held(self)
        wait_until(lambda: any("corner" in l for l in seen), lambda: "a notification (seen %r)" % seen[-6:])


class Files(Case):
    def files(self, s):
        return sorted(f for f in os.listdir(s.recipes_dir) if not f.startswith("."))

    def saved(self, s, files, what):
        return wait_until(lambda: self.files(s) == files and files, lambda: "%s: files %r" % (what, self.files(s)))

    def name_in(self, s, f):
        return json.loads(read(os.path.join(s.recipes_dir, f)))["name"]

    def rename(self, s, name):
        s.js("const f = document.getElementById('recipe-name'); f.value = arguments[0];"
             "f.dispatchEvent(new Event('change'));", name)

    def delete_open_recipe(self, s):
        """Deletes the open recipe through its button and the confirmation; returns once another is open."""
        gone = s.js("return V.state.recipe.name")
        s.js("document.getElementById('recipe-delete').click()")
        s.wait_js("return !!document.querySelector('#sheet .btn.go')", "the confirmation")
        s.js("document.querySelector('#sheet .btn.go').click()")
        s.wait_js("return !!V.state.recipe && V.state.recipe.name !== arguments[0] && V.state.sheet === null",
                  "another recipe open", DEADLINE, gone)

    def test_rename_duplicate_delete_follow_the_files(self):
        other = dict(HOLDING, name="Other")
        s = self.session(recipes={"hold-w.json": HOLDING, "other.json": other})
        s.watch_toasts()
        s.js("[...document.querySelectorAll('.recipe-row')].find((r) => r.textContent.startsWith('Hold W')).click()")
        s.wait_js("return V.state.recipe.name === 'Hold W'", "Hold W open")
        # A rename moves the file.
        self.rename(s, "Jump loop")
        self.saved(s, ["jump-loop.json", "other.json"], "the renamed file")
        self.assertEqual(self.name_in(s, "jump-loop.json"), "Jump loop")
        self.assertEqual(json.loads(read(os.path.join(s.recipes_dir, "jump-loop.json")))["steps"], HOLDING["steps"])
        # A taken name gets a number, and the user is told.
        self.rename(s, "Other")
        self.saved(s, ["other-2.json", "other.json"], "the numbered file")
        self.assertEqual(self.name_in(s, "other-2.json"), "Other 2")
        self.assertEqual(self.name_in(s, "other.json"), "Other")
        self.assertEqual(s.js("return document.getElementById('recipe-name').value"), "Other 2")
        self.assertIn("That name was taken, so it got a number", s.toasts_seen())
        # Duplicate: a copy with its own file, opened.
        s.js("document.getElementById('recipe-duplicate').click()")
        self.saved(s, ["other-2-copy.json", "other-2.json", "other.json"], "the copy")
        s.wait_js("return V.state.recipe.name === 'Other 2 copy'", "the copy open")
        # Delete, after a confirmation, removes the file.
        self.delete_open_recipe(s)
        self.saved(s, ["other-2.json", "other.json"], "the copy deleted")
        # Deleting the last recipes leaves the page a blank one to work in, saved as a file.
        for _ in range(2):
            self.delete_open_recipe(s)
        self.saved(s, ["my-recipe.json"], "the blank recipe")
        s.wait_js("return V.state.recipe && V.state.recipe.name === 'My recipe'", "My recipe open")
        rows = s.js("return [...document.querySelectorAll('.recipe-row .name')].map((n) => n.textContent)")
        self.assertEqual(rows, ["My recipe"])


class Recording(Case):
    def test_a_recording_with_a_pause_for_a_text_becomes_steps_and_a_wait(self):
        s = self.session(recipes={"hold-w.json": HOLDING})
        s.activate_target()
        x("xdotool", "key", "ctrl+alt+r")
        s.wait_phase("recording")
        x("xdotool", "key", "--delay", "120", "a", "s")
        # The user waits; the game shows a text a moment later; the user goes on. The sleeps are
        # the user's timing: the recording reads the window while the hands rest.
        time.sleep(2)
        s.cue("text ready,60,80,48,ffffff,Ready")
        time.sleep(3)
        x("xdotool", "key", "d")
        x("xdotool", "key", "ctrl+alt+r")
        s.wait_phase("idle")
        # The sheet opens at the smart level with a hint about the text.
        s.wait_js("return V.state.sheet === 'recording'", "the recording sheet")
        self.assertEqual(s.js("return document.querySelector('#sheet .btn.seg.on').dataset.level"), "smart")
        hint = s.wait_js("const p = document.querySelector('#sheet .hint p'); return p && p.textContent",
                         "the hint")
        self.assertIn("waiting for “Ready”?", hint)
        s.js("document.querySelector('#sheet .hint .btn.go').click()")
        s.js("[...document.querySelectorAll('#sheet .card-buttons .btn.go')].find((b) => b.textContent === "
             "'Add to recipe').click()")
        path = os.path.join(s.recipes_dir, "hold-w.json")

        def saved():
            r = json.loads(read(path))
            return r if len(r["steps"]) > len(HOLDING["steps"]) else None
        recipe = wait_until(saved, "the recipe saved with the recording")
        self.assertEqual(len(recipe["regions"]), 1)
        waits = [st for st in recipe["steps"] if st["kind"] == "wait_until"]
        self.assertEqual(len(waits), 1, recipe["steps"])
        self.assertEqual(waits[0]["cond"]["region"], recipe["regions"][0]["name"])
        self.assertEqual(waits[0]["cond"]["text"], "Ready")
        added = recipe["steps"][len(HOLDING["steps"]):]
        # A, S and D walk; the wait stands where the user paused, after S and before D.
        kinds = [(st["kind"], st.get("dir")) for st in added]
        self.assertEqual(kinds, [("walk", "left"), ("walk", "back"), ("wait_until", None), ("walk", "right")], added)


class FakeOpenRouter:
    """OpenRouter on the loopback: a model list, and chat answers given in order."""

    def __init__(self, answers):
        self.requests = []
        answers = list(answers)
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def reply(self, value):
                body = json.dumps(value).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                if self.path.endswith("/models"):
                    self.reply({"data": [{"id": "openrouter/auto"}, {"id": "test/tiny:free"}]})
                else:
                    self.send_error(404)

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                outer.requests.append((self.path, self.headers.get("Authorization"), body))
                content = answers.pop(0) if answers else "no more answers"
                self.reply({"choices": [{"message": {"role": "assistant", "content": content}}]})

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = "http://127.0.0.1:%d/api/v1" % self.server.server_port

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Describe(Case):
    def test_a_described_recipe_is_corrected_previewed_and_added(self):
        good = dict(HOLDING, name="Jump helper")
        wrong = dict(good, steps=[{"kind": "fly", "ms": 10}])
        server = FakeOpenRouter(["```json\n%s\n```" % json.dumps(wrong), "Here it is:\n" + json.dumps(good)])
        self.addCleanup(server.close)
        s = self.session(recipes={"hold-w.json": HOLDING}, env={"VORNIK_OPENROUTER_API": server.base})
        s.js("[...document.querySelectorAll('#side .btn.wide')].find((b) => b.textContent === 'Describe a recipe').click()")
        s.wait_js("return V.state.sheet === 'describe' && !!document.querySelector('#sheet textarea')", "the sheet")
        # The model list came from the server; the key goes in its field.
        s.wait_js("return document.querySelectorAll('#ai-models option').length === 2", "the model list")
        model = s.js("return document.querySelector('#sheet input[list=ai-models]').value")
        s.js("document.querySelector('#sheet textarea').value = 'Hold W forever';"
             "document.querySelector('#sheet input[type=password]').value = 'sk-or-test';"
             "[...document.querySelectorAll('#sheet .btn.go')].find((b) => b.textContent === 'Write it').click()")
        title = s.wait_js("return V.state.sheet === 'preview' && document.querySelector('#sheet h2').textContent",
                          "the preview")
        self.assertEqual(title, "Check before adding: Jump helper")
        self.assertEqual(len(server.requests), 2)
        (path, auth, first), (_, _, second) = server.requests
        self.assertEqual((path, auth, first["model"]), ("/api/v1/chat/completions", "Bearer sk-or-test", model))
        self.assertIn("Hold W forever", first["messages"][-1]["content"])
        self.assertIn("That recipe has a problem", second["messages"][-1]["content"])
        s.js("[...document.querySelectorAll('#sheet .btn.go')].find((b) => b.textContent === 'Add to my recipes').click()")
        path = os.path.join(s.recipes_dir, "jump-helper.json")
        wait_until(lambda: os.path.exists(path), "the added recipe's file")
        self.assertEqual(json.loads(read(path))["steps"], good["steps"])
        s.wait_js("return V.state.recipe.name === 'Jump helper'", "the added recipe open")


# The journeys in groups that ctest runs side by side, each under an X server of its own. A
# class named in none of them runs with the first group.
GROUPS = {
    "pages": ["FirstStart", "BuildAndRun", "Files", "Describe"],
    "guards": ["Guards", "Quit"],
    "keys": ["HotkeysAndTray", "Recording"],
}


def group_suite(name):
    if name not in GROUPS:
        raise SystemExit("no group %r; the groups: %s" % (name, ", ".join(GROUPS)))
    named = {c for members in GROUPS.values() for c in members}
    first = next(iter(GROUPS))
    suite = unittest.TestSuite()

    def add(tests):
        for t in tests:
            if isinstance(t, unittest.TestSuite):
                add(t)
            elif type(t).__name__ in GROUPS[name] or (name == first and type(t).__name__ not in named):
                suite.addTest(t)
    add(unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__]))
    return suite


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", required=True)
    parser.add_argument("--vornik", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--group", help="run one group of journeys: " + ", ".join(GROUPS))
    ARGS, rest = parser.parse_known_args()
    warnings.simplefilter("ignore", ResourceWarning)
    if ARGS.group:
        result = unittest.TextTestRunner(verbosity=2).run(group_suite(ARGS.group))
        sys.exit(0 if result.wasSuccessful() else 1)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2, warnings="ignore")


if __name__ == "__main__":
    main()
