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
from desktop import (DEADLINE, SniWatcher, WebDriver, active_window, alive, comm, descendants,  # noqa: E402
                     find_window, held_down, read, wait_until, x)

ARGS = None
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


# The pids of a process's descendants (the benchmarks import it under this name).
children = descendants


def wait_for_js(run_js, body, what, timeout, *args):
    """Runs a script in a page until it gives a true value; the last value goes into the failure."""
    last = []

    def check():
        last[:] = [run_js(body, *args)]
        return last[0]
    return wait_until(check, lambda: "%s (last %r)" % (what, last[0] if last else None), timeout, 0.05)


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
        return wait_for_js(self.js, body, what, timeout, *args)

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
        # A program that crashed, even while it ended, fails the journey with its stacks.
        crashes = "".join(s.driver.crash_report() for s in self.sessions if s.driver)
        shutil.rmtree(self.home, ignore_errors=True)
        if crashes:
            self.fail("a program crashed:" + crashes)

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
        # This program's window: an earlier journey's program may still be on its way out.
        mine = lambda: find_window("Vornik", pid=first.pid)  # noqa: E731
        try:
            main = wait_until(mine, "the main window")
            subprocess.run(["wmctrl", "-i", "-c", hex(main)], check=True)
            wait_until(lambda: mine() is None, "the main window to hide")
            self.assertIsNone(first.poll(), "closing the window ended the program")
            second = subprocess.run([ARGS.vornik], env=env, capture_output=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertEqual(wait_until(mine, "the main window to show again"), main)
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


# ---- journeys through the page's own controls -------------------------------------------------------
from desktop import geometry  # noqa: E402


def press(s, selector, text=None):
    """Clicks the first element the selector finds (with exactly this text when given), as a click does."""
    found = s.js("""const [css, text] = arguments;
                    const el = [...document.querySelectorAll(css)].find((e) => text === null || e.textContent === text);
                    if (!el) return false;
                    el.click();
                    return true;""", selector, text)
    if not found:
        raise AssertionError("nothing to click at %s %r" % (selector, text))


def fill(s, label, value):
    """Types into the inspector's field with this label, or chooses an option of its selector."""
    kind = s.js("""const [label, value] = arguments;
                   const row = [...document.querySelectorAll('#inspector [data-field]')].find((r) => r.dataset.field === label);
                   const c = row && row.querySelector('input, select');
                   if (!c) return null;
                   c.focus();
                   c.value = value;
                   c.dispatchEvent(new Event(c.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
                   c.blur();
                   return c.tagName;""", label, value)
    if kind is None:
        raise AssertionError("no field %r in the inspector" % label)


def add_step(s, button):
    """Adds a step from the palette; returns once the inspector shows the new step."""
    count = s.js("return V.state.recipe.steps.length")
    press(s, "#palette .pal-btn", button)
    s.wait_js("return V.state.recipe.steps.length === arguments[0] + 1 && V.state.selection.kind === 'step' && "
              "!!document.querySelector('#inspector .ifields')", "the %s step in the inspector" % button, DEADLINE, count)


def answer_to_test(s, kind):
    """Presses the inspector's test button of this kind; gives the answer line once it has its tone."""
    press(s, "#inspector .itest button[data-test='%s']" % kind)
    return s.wait_js("const l = document.querySelector('#inspector .itest button[data-test=\"' + arguments[0] + "
                     "'\"] + .test-line'); return !!l && /\\b(yes|no)\\b/.test(l.className) && "
                     "[l.textContent, l.classList.contains('yes')]", "the answer to the %s test" % kind, DEADLINE, kind)


def record_texts(run_js, css, key):
    """Keeps every text the element of a page shows in its window[key], since phases pass in a second."""
    run_js("""const [css, key] = arguments;
            const el = document.querySelector(css);
            window[key] = [el.textContent];
            new MutationObserver(() => { const t = el.textContent; if (window[key].at(-1) !== t) window[key].push(t); })
                .observe(el, { childList: true, characterData: true, subtree: true });""", css, key)


class Hud:
    """The HUD page through the driver: the second web view of the session, and its window on the screen."""

    def __init__(self, s):
        self.s = s
        d = s.driver
        self.main = d.request("GET", d.sid + "/window")
        handles = wait_until(lambda: (lambda h: h if isinstance(h, list) and len(h) == 2 else None)(
            d.request("GET", d.sid + "/window/handles")), "the HUD's web view in the session")
        self.handle = next(h for h in handles if h != self.main)

    def js(self, body, *args):
        d = self.s.driver
        d.request("POST", d.sid + "/window", {"handle": self.handle})
        try:
            return d.execute(body, *args)
        finally:
            d.request("POST", d.sid + "/window", {"handle": self.main})

    def wait_js(self, body, what, timeout=DEADLINE, *args):
        return wait_for_js(self.js, body, what, timeout, *args)

    def window(self):
        return wait_until(lambda: find_window("Vornik controls"), "the HUD on the screen")

    def click(self, label):
        """The user's click on the HUD's button with this label, through the X server."""
        rect = self.wait_js("""const b = [...document.querySelectorAll('#buttons button')]
                                   .find((b) => b.textContent === arguments[0]);
                               if (!b) return null;
                               const r = b.getBoundingClientRect();
                               return r.width > 0 && getComputedStyle(document.querySelector('.rest') || b).opacity === '1'
                                   && [r.left + r.width / 2, r.top + r.height / 2];""",
                            "the HUD button " + label, DEADLINE, label)
        wid = self.window()
        gx, gy, gw, gh, _ = wait_until(lambda: geometry(wid), "the HUD's place")
        # The panel springs to the width its page asks for: wait until the button lies inside it.
        wait_until(lambda: (geometry(wid) or (0, 0, 0, 0))[2] > rect[0] + 4, "the HUD wide enough for " + label)
        x("xdotool", "mousemove", "--sync", str(int(gx + rect[0])), str(int(gy + rect[1])), "click", "1")


class BuildAndRunFromThePalette(Case):
    def test_a_recipe_built_from_the_palette_is_saved_then_armed_and_started_from_the_hud(self):
        s = self.session(texts=["gold,200,300,48,ffffff,Gold 1250"])
        # A new recipe, from the list's "+".
        press(s, "#side .icon-btn[aria-label='New recipe']")
        s.wait_js("return V.state.recipe && V.state.recipe.name === 'New recipe'", "the new recipe open")
        wait_until(lambda: os.path.exists(os.path.join(s.recipes_dir, "new-recipe.json")), "the new recipe's file")
        s.js("const f = document.getElementById('recipe-name'); f.value = 'Gold check';"
             "f.dispatchEvent(new Event('change'));")
        path = os.path.join(s.recipes_dir, "gold-check.json")
        # A frame of the target, and a box drawn over its text.
        press(s, "#grab")
        s.wait_js("const i = document.querySelector('#right .pic img');"
                  "return !!V.state.frame && i.complete && i.naturalWidth === 800", "the frame shown")
        layer = s.driver.element("#right .pic .layer")
        w, h = s.js("const r = document.querySelector('#right .pic .layer').getBoundingClientRect();"
                    "return [r.width, r.height]")
        to_layer = lambda px, py: (int(px / 800 * w - w / 2), int(py / 600 * h - h / 2))
        s.driver.drag(layer, to_layer(185, 290), to_layer(520, 360))
        s.wait_js("return V.state.recipe.regions.length === 1 && V.state.selection.kind === 'box'", "the drawn box")
        # The steps, from the palette, each set in the inspector.
        add_step(s, "Wait until")
        fill(s, "Contains", "Gold")
        self.assertEqual(answer_to_test(s, "check"), ["Yes, true right now.", True])
        add_step(s, "Key")
        fill(s, "Key", "k")
        add_step(s, "Read")
        fill(s, "Save as", "gold")
        answer, yes = answer_to_test(s, "read")
        self.assertRegex(answer, r"^Read “Gold 1250”, number 1,250, \d+% sure\.$")
        self.assertTrue(yes)
        add_step(s, "If")
        fill(s, "Name", "gold")
        fill(s, "Value", "1000")
        fill(s, "If no", "stop")
        add_step(s, "Repeat")
        fill(s, "Times, empty is forever", "3")
        stop = {"retries": 0, "then": {"type": "stop", "message": None}}
        steps = [
            {"kind": "label", "name": "Start"},
            {"kind": "wait_until", "cond": {"type": "text_contains", "region": "Box 1", "text": "Gold"},
             "timeout_ms": 10000, "every_ms": 500, "on_fail": stop},
            {"kind": "key", "key": "k", "hold_ms": 80},
            {"kind": "read", "region": "Box 1", "into": "gold", "on_fail": {"retries": 2, "then": {"type": "next"}}},
            {"kind": "if", "cond": {"type": "var", "name": "gold", "cmp": "ge", "value": 1000},
             "then": {"type": "next"}, "otherwise": {"type": "stop", "message": None},
             "on_fail": {"retries": 0, "then": {"type": "next"}}},
            {"kind": "repeat", "label": "Start", "times": 3},
        ]

        def on_disk():
            r = json.loads(read(path))
            return r if r["steps"] == steps else None
        try:
            recipe = wait_until(on_disk, "the recipe saved with its steps")
        except AssertionError:
            self.fail("saved %s" % read(path))
        self.assertEqual(recipe["name"], "Gold check")
        self.assertEqual(sorted(os.listdir(s.recipes_dir)), ["anti-idle-jump.json", "gold-check.json"])
        (box,) = recipe["regions"]
        self.assertEqual(box["name"], "Box 1")
        for key, want in (("x", 185 / 800), ("y", 290 / 600), ("w", 335 / 800), ("h", 70 / 600)):
            self.assertAlmostEqual(box[key], want, delta=0.02, msg=key)
        self.assertEqual(s.js("return V.state.errors"), [])
        summaries = s.js("return [...document.querySelectorAll('#thread .step-row')].map((r) => r.textContent)")
        self.assertEqual(len(summaries), 6, summaries)
        self.assertIn("Wait until Box 1 shows “Gold”", summaries[1])
        self.assertIn("Read Box 1 into gold", summaries[3])
        # Armed and started from the HUD, with the target in front.
        hud = Hud(s)
        s.activate_target()
        hud.wait_js("return document.querySelector('#pill').classList.contains('idle')", "the HUD's idle layout")
        record_texts(s.js, "#status", "__status")
        record_texts(s.js, "#banner", "__banner")
        record_texts(hud.js, "#text", "__text")
        start = len(s.target_log())
        hud.click("Arm")
        s.wait_phase("armed")
        hud.wait_js("return document.getElementById('text').textContent === 'Ready to start'", "the HUD armed")
        hud.click("Start")
        phase = s.wait_phase("idle", timeout=DEADLINE + 10)
        self.assertEqual(phase[1], "Finished.")
        counting = ["Starting in 3", "Starting in 2", "Starting in 1"]
        self.assertEqual([t for t in s.js("return window.__status") if t.startswith("Starting")], counting)
        self.assertEqual([t for t in hud.js("return window.__text") if t.startswith("Starting")], counting)
        # Three passes: the wait saw the text, K went to the target each time, the read kept 1,250.
        log = s.target_log()[start:]
        self.assertEqual(keys_pressed(log, "k"), 3, "%s\nstatus %r\nbanner %r" % (
            log, s.js("return window.__status"), s.js("return window.__banner")))
        self.assertEqual(s.js("return V.state.loops"), 3)
        self.assertEqual(s.js("return [...V.state.vars]"), [["gold", 1250]])
        self.assertIn("gold1,250", s.js("return document.getElementById('side').textContent"))
        self.assertEqual(s.banner(), "Finished.")
        hud.wait_js("return [...document.querySelectorAll('#buttons button')].map((b) => b.textContent).join() === "
                    "'Arm,Record'", "the HUD idle again")
        assert_nothing_held(self)
        shot = os.environ.get("VORNIK_SCREENSHOT")
        if shot:
            screenshot_main_window(s, shot)
        # Less gold now, and the user starts from the main window's own button, the main window in
        # front: the countdown brings the game forward, the read gets 250 and the if stops the run.
        s.cue("text gold,200,300,48,ffffff,Gold 250")
        s.cue("repaint")
        start = len(s.target_log())
        click_in_main_window(s, "#primary")
        s.wait_phase("armed")
        wait_until(lambda: active_window() == find_window("Vornik"), "the main window in front after the click")
        s.wait_js("return document.querySelector('#primary .label').textContent === 'Start'", "the Start button")
        click_in_main_window(s, "#primary")
        phase = s.wait_phase("idle", timeout=DEADLINE + 10)
        self.assertEqual(phase[1], "The recipe stopped.")
        self.assertEqual(active_window(), s.tid)
        self.assertEqual(keys_pressed(s.target_log()[start:], "k"), 1, s.target_log()[start:])
        self.assertEqual(s.js("return [...V.state.vars]"), [["gold", 250]])
        self.assertEqual(s.js("return [document.getElementById('banner').textContent, "
                              "document.getElementById('banner').className]"), ["The recipe stopped.", "banner red"])
        assert_nothing_held(self)


def click_in_main_window(s, css):
    """The user's click on an element of the main page, through the X server."""
    main = wait_until(lambda: find_window("Vornik"), "the main window")
    left, top, width, height = s.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                    "return [r.left, r.top, r.width, r.height]", css)
    gx, gy, _, _, _ = wait_until(lambda: geometry(main), "the main window's place")
    x("xdotool", "mousemove", "--sync", str(int(gx + left + width / 2)), str(int(gy + top + height / 2)), "click", "1")


def screenshot_main_window(s, path):
    """The main window as the X server shows it, for the README: in front, the wait selected, no toast."""
    main = wait_until(lambda: find_window("Vornik"), "the main window")
    subprocess.run(["xdotool", "windowactivate", "--sync", str(main)], capture_output=True, timeout=30)
    wait_until(lambda: active_window() == main, "the main window in front")
    s.js("V.select({ kind: 'step', index: 1 })")
    s.wait_js("return !document.getElementById('toast').classList.contains('show') && "
              "!!document.querySelector('#thread .step-row.sel[data-index=\"1\"]')", "the page at rest")
    # The window's own pixels, once a paint after the last change has surely landed.
    s.driver.execute_async("requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]))")
    subprocess.run(["import", "-window", str(main), path], check=True, timeout=60)


# The file dialog's stand-in: it notes its arguments and answers with the text of "answer" beside it;
# without that file it ends as a cancelled dialog does.
DIALOG = """#!/usr/bin/python3
import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "calls"), "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
try:
    with open(os.path.join(here, "answer")) as f:
        sys.stdout.write(f.read())
except FileNotFoundError:
    sys.exit(1)
"""


class Dialog:
    def __init__(self, home):
        self.dir = os.path.join(home, "dialog")
        os.makedirs(self.dir)
        self.program = os.path.join(self.dir, "file-dialog")
        with open(self.program, "w") as f:
            f.write(DIALOG)
        os.chmod(self.program, 0o755)

    def answer(self, text):
        """What the next dialogs answer; None cancels them."""
        path = os.path.join(self.dir, "answer")
        if text is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, "w") as f:
                f.write(text)

    def calls(self):
        path = os.path.join(self.dir, "calls")
        return [json.loads(l) for l in read(path).splitlines()] if os.path.exists(path) else []


class ImportAndExport(Case):
    OPEN = ["--file-selection", "--title=Choose a recipe", "--file-filter=Recipes | *.json"]

    def session_with_dialog(self):
        self.dialog = Dialog(self.home)
        s = self.session(recipes={"hold-w.json": HOLDING}, env={"VORNIK_FILE_DIALOG": self.dialog.program})
        s.watch_toasts()
        return s

    def files(self, s):
        return sorted(f for f in os.listdir(s.recipes_dir) if not f.startswith("."))

    def import_file(self, s, text):
        """Imports a file holding this text through the dialog; returns the number of dialogs run."""
        path = os.path.join(self.home, "elsewhere", "farm.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        # The dialog's answer has white space around the path, as a dialog's output may.
        self.dialog.answer(" %s\n" % path)
        before = len(self.dialog.calls())
        press(s, "#side .btn.wide", "Import a recipe")
        wait_until(lambda: len(self.dialog.calls()) == before + 1, "the open dialog")
        self.assertEqual(self.dialog.calls()[-1], self.OPEN)

    def test_another_apps_recipe_is_confirmed_previewed_and_added_under_a_free_name(self):
        s = self.session_with_dialog()
        other = dict(HOLDING, target="Terminal", steps=HOLDING["steps"] + [{"kind": "type", "text": "ls"}])
        self.import_file(s, json.dumps(other, indent=4))
        s.wait_js("return V.state.sheet === 'confirm'", "the warning")
        self.assertEqual(s.js("return document.querySelector('#sheet h2').textContent"), "This recipe runs in Terminal")
        self.assertEqual(s.js("return document.querySelector('#sheet p').textContent"),
                         "It can press keys, click and type in Terminal instead of Roblox. In an app like Terminal, "
                         "typing can run commands. Keep it only if you trust where it came from.")
        press(s, "#sheet .btn.go", "Keep it")
        s.wait_js("return V.state.sheet === 'preview'", "the preview")
        sheet = s.js("return [document.querySelector('#sheet h2').textContent, document.querySelector('#sheet p').textContent,"
                     " [...document.querySelectorAll('#sheet .facts li')].map((l) => l.textContent),"
                     " document.querySelectorAll('#sheet .sheet-steps li').length]")
        self.assertEqual(sheet, ["Check before adding: Hold W", "5 steps. Nothing runs until you arm it.",
                                 ["Presses W", "Types “ls”", "No clicks", "Reads nothing"], 5])
        # Nothing is written before the user adds it.
        self.assertEqual(self.files(s), ["hold-w.json"])
        press(s, "#sheet .btn.go", "Add to my recipes")
        path = os.path.join(s.recipes_dir, "hold-w-2.json")
        wait_until(lambda: os.path.exists(path), lambda: "the added recipe (files %r)" % self.files(s))
        added = json.loads(read(path))
        self.assertEqual((added["name"], added["target"], added["steps"]), ("Hold W 2", "Terminal", other["steps"]))
        s.wait_js("return V.state.recipe.name === 'Hold W 2' && V.state.sheet === null", "the added recipe open")
        self.assertEqual(self.files(s), ["hold-w-2.json", "hold-w.json"])
        self.assertEqual(json.loads(read(os.path.join(s.recipes_dir, "hold-w.json"))), HOLDING)

    def test_a_recipe_of_the_game_goes_straight_to_the_preview_and_bad_files_are_refused(self):
        s = self.session_with_dialog()
        self.import_file(s, json.dumps(dict(HOLDING, name="Farm", target="roblox")))
        s.wait_js("return V.state.sheet === 'preview'", "the preview, without a warning")
        self.assertEqual(s.js("return document.querySelector('#sheet h2').textContent"), "Check before adding: Farm")
        press(s, "#sheet .btn", "Cancel")
        s.wait_js("return V.state.sheet === null", "the preview closed")
        broken = dict(HOLDING, steps=[{"kind": "goto", "label": "Nowhere"}])
        gone = os.path.join(self.home, "elsewhere", "gone.json")
        for text, toast in (("name,steps\nfarm,3\n", "That isn’t a Vornik recipe"),
                            ("", "That isn’t a Vornik recipe"),
                            (json.dumps({"name": "Farm", "steps": "jump"}), "That isn’t a Vornik recipe"),
                            (json.dumps(broken), "Step 1: label “Nowhere” doesn’t exist"),
                            (None, "No such file or directory")):
            with self.subTest(text=text and text[:40]):
                seen = len(s.toasts_seen())
                if text is None:
                    self.dialog.answer(gone)
                    press(s, "#side .btn.wide", "Import a recipe")
                else:
                    self.import_file(s, text)
                toasts = wait_until(lambda: s.toasts_seen()[seen:], "a toast for " + toast)
                self.assertEqual(toasts, [toast])
                self.assertIsNone(s.js("return V.state.sheet"))
        # A cancelled dialog does nothing at all.
        self.dialog.answer(None)
        press(s, "#side .btn.wide", "Import a recipe")
        wait_until(lambda: len(self.dialog.calls()) == 7, "the cancelled dialog")
        self.assertIsNone(s.js("return V.state.sheet"))
        self.assertEqual(self.files(s), ["hold-w.json"])

    def test_export_writes_the_file_the_dialog_names(self):
        s = self.session_with_dialog()
        out = os.path.join(self.home, "elsewhere", "my hold")
        os.makedirs(os.path.dirname(out))
        # Cancelled: nothing written, no word of it.
        self.dialog.answer(None)
        press(s, "#recipe-export")
        wait_until(lambda: self.dialog.calls(), "the save dialog")
        self.assertEqual(self.dialog.calls(), [["--file-selection", "--save", "--confirm-overwrite",
                                                "--title=Save recipe", "--filename=hold-w.json"]])
        # The name the dialog gives is used as it stands, without an extension added.
        self.dialog.answer(out + "\n")
        press(s, "#recipe-export")
        s.wait_js("return (window.__toasts || []).includes('Recipe saved')", "the toast")
        # The cancelled export had said nothing.
        self.assertEqual(s.toasts_seen(), ["Recipe saved"])
        self.assertEqual(os.listdir(os.path.dirname(out)), ["my hold"])
        text = read(out)
        self.assertEqual(json.loads(text), HOLDING)
        self.assertTrue(text.startswith('{\n  "version": 1,\n  "name": "Hold W",'), text[:60])
        self.assertFalse(text.endswith("\n"))
        self.assertEqual(self.files(s), ["hold-w.json"])
        # A place that cannot be written: the user is told why, and nothing else is touched.
        self.dialog.answer(os.path.join(self.home, "missing", "farm.json"))
        press(s, "#recipe-export")
        wait_until(lambda: len(s.toasts_seen()) > 1, lambda: "the failure in the toast (seen %r)" % s.toasts_seen())
        self.assertEqual(s.toasts_seen(), ["Recipe saved", "No such file or directory"])
        self.assertFalse(os.path.exists(os.path.join(self.home, "missing")))
        self.assertEqual(self.files(s), ["hold-w.json"])


class DefaultRecipe(Case):
    def test_the_default_recipe_returns_only_to_a_folder_left_completely_empty(self):
        recipes = os.path.join(self.home, "data", "vornik", "recipes")
        for left, files, opened in (([], ["anti-idle-jump.json"], "Anti-idle jump"),
                                    (["notes.txt"], ["my-recipe.json", "notes.txt"], "My recipe")):
            with self.subTest(left=left):
                # The user emptied the folder while the program was not running.
                shutil.rmtree(recipes, ignore_errors=True)
                os.makedirs(recipes)
                for name in left:
                    with open(os.path.join(recipes, name), "w") as f:
                        f.write("not a recipe")
                s = self.session()
                s.wait_js("return V.state.recipe.name === arguments[0]", "the recipe opened", DEADLINE, opened)
                wait_until(lambda: sorted(os.listdir(recipes)) == files,
                           lambda: "the files %r (found %r)" % (files, sorted(os.listdir(recipes))))
                self.sessions.remove(s)
                s.close()


# The journeys in groups that ctest runs side by side, each under an X server of its own. A
# class named in none of them runs with the first group.
GROUPS = {
    "pages": ["FirstStart", "BuildAndRun", "Files", "Describe"],
    "guards": ["Guards", "Quit", "BuildAndRunFromThePalette"],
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
