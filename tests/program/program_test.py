#!/usr/bin/python3
"""The real program under Xvfb with openbox: started by a WebKitWebDriver session beside the
stand-in target, it prepares its data folder and answers the pages' commands with real bodies.

Runs inside tests/x11/with-x.sh. The pages are the shell tests' small pages (the bridge is the
same whatever page calls it).
"""
import argparse
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

ARGS = None
DEADLINE = 30.0


def wait_until(predicate, what, timeout=DEADLINE, interval=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def pids_of(path):
    out = subprocess.run(["pgrep", "-f", "^" + re.escape(path)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


class Program(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="vornik-program-")
        shell_dir = os.path.join(ARGS.source, "tests", "shell")
        cls.watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(shell_dir, "sni_watcher.py")],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cls.watcher.stdout.readline().strip() == "watching"
        # The stand-in ends when its standard input closes: keep it open.
        cls.target = subprocess.Popen([ARGS.target], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True)
        assert cls.target.stdout.readline().startswith("ready")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        env = dict(os.environ)
        env.pop("VORNIK_TARGET", None)  # the stand-in answers to the default name
        env.update({"XDG_DATA_HOME": os.path.join(cls.home, "data"), "XDG_CACHE_HOME": os.path.join(cls.home, "c"),
                    "XDG_STATE_HOME": os.path.join(cls.home, "state"), "NO_AT_BRIDGE": "1",
                    "VORNIK_UI_DIR": os.path.join(shell_dir, "ui")})
        cls.driver = subprocess.Popen(["/usr/bin/WebKitWebDriver", "--port=%d" % port], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.base = "http://127.0.0.1:%d" % port

        def up():
            try:
                return cls.request("GET", "/status", timeout=2)
            except OSError:
                return None
        wait_until(up, "the driver")
        session = cls.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": ARGS.vornik, "args": ["--automation"]}}}})
        cls.sid = "/session/" + session["sessionId"]
        cls.program = wait_until(lambda: pids_of(ARGS.vornik), "the program")[0]

    @classmethod
    def tearDownClass(cls):
        try:
            cls.request("DELETE", cls.sid, timeout=10)
        except OSError:
            pass
        cls.driver.terminate()
        cls.driver.wait(10)
        cls.target.stdin.close()
        cls.target.terminate()
        cls.target.wait(10)
        cls.watcher.stdin.close()
        cls.watcher.wait(10)

    @classmethod
    def request(cls, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(cls.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as f:
                return json.loads(f.read())["value"]
        except urllib.error.HTTPError as e:
            return json.loads(e.read())["value"]

    def invoke(self, command, args=None):
        return self.request("POST", self.sid + "/execute/async", {"args": [command, args or {}], "script": """
            const done = arguments[2];
            window.vornik.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ err: e }));
        """})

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
        got = self.request("POST", self.sid + "/execute/async", {"args": [], "script": """
            const done = arguments[0];
            window.vornik.listen("notice", (e) => done({ notice: e.payload === undefined ? e : e.payload }));
            window.vornik.invoke("press_primary", {}).catch((e) => done({ err: e }));
        """})
        self.assertEqual(got, {"notice": "Pick a recipe first"})

    def test_4_sigterm_ends_the_program(self):
        os.kill(self.program, signal.SIGTERM)
        wait_until(lambda: self.program not in pids_of(ARGS.vornik), "the program to end")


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
