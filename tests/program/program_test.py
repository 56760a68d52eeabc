#!/usr/bin/python3
"""The real program under Xvfb with openbox: started by a WebKitWebDriver session beside the
stand-in target, it prepares its data folder and answers the pages' commands with real bodies.

Runs inside tests/x11/with-x.sh. The pages are the shell tests' small pages (the bridge is the
same whatever page calls it).
"""
import argparse
import functools
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "py"))
import desktop  # noqa: E402
from desktop import SniWatcher, WebDriver, alive  # noqa: E402

ARGS = None
DEADLINE = 30.0
wait_until = functools.partial(desktop.wait_until, timeout=DEADLINE, interval=0.05)


class Program(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="vornik-program-")
        cls.watcher = SniWatcher()
        # The stand-in ends when its standard input closes: keep it open.
        cls.target = subprocess.Popen([ARGS.target], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True)
        assert cls.target.stdout.readline().startswith("ready")
        env = dict(os.environ)
        env.pop("VORNIK_TARGET", None)  # the stand-in answers to the default name
        env.update({"XDG_DATA_HOME": os.path.join(cls.home, "data"), "XDG_CACHE_HOME": os.path.join(cls.home, "c"),
                    "XDG_STATE_HOME": os.path.join(cls.home, "state"), "NO_AT_BRIDGE": "1",
                    "VORNIK_UI_DIR": os.path.join(ARGS.source, "tests", "shell", "ui")})
        cls.driver = WebDriver(ARGS.vornik, env)
        cls.program = wait_until(cls.driver.program_pids, "the program")[0]

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        cls.target.stdin.close()
        cls.target.terminate()
        cls.target.wait(10)
        cls.watcher.close()

    def invoke(self, command, args=None):
        return self.driver.execute_async("""
            const done = arguments[2];
            window.vornik.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ err: e }));
        """, command, args or {})

    def test_1_the_data_folder_gets_the_default_recipe_and_the_diagnostics(self):
        data = os.path.join(self.home, "data", "vornik")
        recipe = os.path.join(data, "recipes", "anti-idle-jump.json")
        wait_until(lambda: os.path.exists(recipe), "the default recipe")
        self.assertEqual(os.stat(data).st_mode & 0o777, 0o700)
        with open(recipe) as f:
            self.assertEqual(json.load(f)["name"], "Anti-idle jump")
        diagnostics = os.path.join(self.home, "state", "vornik", "diagnostics.txt")
        wait_until(lambda: os.path.exists(diagnostics), "diagnostics.txt")
        with open(diagnostics) as f:
            self.assertTrue(f.read().strip())

    def test_2_snapshot_and_recipes_list_answer_from_the_desktop_and_the_folder(self):
        last = []

        def snapshot_sees_target():
            got = self.invoke("snapshot")
            self.assertIn("ok", got, got)
            last[:] = [got]
            return got["ok"] if got["ok"][0]["open"] else None
        try:
            status, phase = wait_until(snapshot_sees_target, "the snapshot to see the target")
        except AssertionError:
            self.fail("the target never showed as open: %r" % last)
        self.assertEqual(status["target"], "Roblox")
        self.assertEqual(phase, {"phase": "idle", "message": None, "auto": False})
        got = self.invoke("recipes_list")
        self.assertEqual([r["name"] for r in got["ok"]], ["Anti-idle jump"])
        self.assertEqual(self.invoke("ai_status")["ok"]["has_key"], False)

    def test_3_primary_without_a_recipe_is_refused_with_a_notice(self):
        got = self.driver.execute_async("""
            const done = arguments[0];
            window.vornik.listen("notice", (e) => done({ notice: e.payload === undefined ? e : e.payload }));
            window.vornik.invoke("press_primary", {}).catch((e) => done({ err: e }));
        """)
        self.assertEqual(got, {"notice": "Pick a recipe first"})

    def test_4_sigterm_ends_the_program(self):
        os.kill(self.program, signal.SIGTERM)
        wait_until(lambda: not alive(self.program), "the program to end")

    def test_5_ended_while_it_starts_up_it_ends_by_its_own_exit_path(self):
        """SIGTERM at moments after the main window shows, while the text recognition warms up on a
        thread of its own: each time the program ends by its exit path with status 0, never by a
        crash."""
        for delay in (0.0, 0.0, 0.05, 0.05, 0.1, 0.15, 0.25, 0.4):
            with self.subTest(delay=delay):
                home = tempfile.mkdtemp(prefix="start-", dir=self.home)
                env = dict(os.environ)
                env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                            "XDG_CACHE_HOME": os.path.join(home, "c"), "XDG_STATE_HOME": os.path.join(home, "s"),
                            "XDG_CONFIG_HOME": os.path.join(home, "config"), "NO_AT_BRIDGE": "1",
                            "VORNIK_UI_DIR": os.path.join(ARGS.source, "tests", "shell", "ui")})
                log = os.path.join(home, "program.log")
                with open(log, "wb") as out:
                    proc = subprocess.Popen([os.path.abspath(ARGS.vornik)], env=env, cwd=home, stdout=out,
                                            stderr=subprocess.STDOUT, preexec_fn=desktop.allow_core_dumps)
                try:
                    # Its main window shown, not any window of its: the toolkit's hidden leader window
                    # comes before the program has set up its exit path.
                    wait_until(lambda: proc.poll() is not None or desktop.x(
                        "xdotool", "search", "--all", "--onlyvisible", "--pid", str(proc.pid), "--name", "^Vornik$"),
                        "the program's main window")
                    time.sleep(delay)
                    proc.send_signal(signal.SIGTERM)
                    status = proc.wait(DEADLINE)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(status, 0, "%s\n%s" % (desktop.read(log)[-3000:], desktop.crash_report(home)))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--vornik", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2, warnings="ignore")


if __name__ == "__main__":
    main()
