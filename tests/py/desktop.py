"""What the X11 tests in Python share: waiting with deadlines, the X tools, the menu-bar icon's
watcher on the private bus, the X server's key and button state, and a WebKitWebDriver session.

Everything here runs inside tests/x11/with-x.sh (DISPLAY and DBUS_SESSION_BUS_ADDRESS set).
"""
import ctypes
import json
import os
import re
import socket
import subprocess
import time
import urllib.error
import urllib.request

DEADLINE = 20.0  # seconds for anything to happen; generous for loaded machines
HERE = os.path.dirname(os.path.abspath(__file__))


def wait_until(predicate, what, timeout=DEADLINE, interval=0.02):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(interval)


def x(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=30).stdout


def find_window(title, visible_only=True):
    """The window id of the top-level client with exactly this title, or None."""
    args = ["xdotool", "search"]
    if visible_only:
        args.append("--onlyvisible")
    out = x(*args, "--name", "^" + re.escape(title) + "$")
    ids = [int(line) for line in out.split()]
    return ids[0] if ids else None


def geometry(wid):
    """(x, y, width, height, viewable) of a window in root coordinates, from xwininfo."""
    out = x("xwininfo", "-id", str(wid))
    fields = {}
    for key, name in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"), ("Width", "w"),
                      ("Height", "h")):
        m = re.search(key + r":\s+(-?\d+)", out)
        if not m:
            return None
        fields[name] = int(m.group(1))
    viewable = "IsViewable" in out
    return fields["x"], fields["y"], fields["w"], fields["h"], viewable


def read(path):
    with open(path) as f:
        return f.read()


def active_window():
    m = re.search(r"window id # (0x[0-9a-f]+)", x("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return int(m.group(1), 16) if m else 0


def descendants(pid):
    """The pids of a process's descendants, from /proc."""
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
    """A process's short name, or None once it is gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def alive(pid):
    """Whether a process runs (a zombie does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _X:
    """The few Xlib calls that tell which keys and buttons the server holds down."""
    lib = None

    @classmethod
    def held(cls):
        if cls.lib is None:
            cls.lib = ctypes.CDLL("libX11.so.6")
            cls.lib.XOpenDisplay.restype = ctypes.c_void_p
            cls.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            cls.lib.XDefaultRootWindow.restype = ctypes.c_ulong
            cls.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            cls.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            cls.lib.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
            cls.lib.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        d = cls.lib.XOpenDisplay(None)
        if not d:
            raise AssertionError("cannot open the X display")
        try:
            keys = ctypes.create_string_buffer(32)
            cls.lib.XQueryKeymap(d, keys)
            codes = [i * 8 + b for i, byte in enumerate(keys.raw) for b in range(8) if byte >> b & 1]
            w = ctypes.c_ulong()
            i = ctypes.c_int()
            mask = ctypes.c_uint()
            cls.lib.XQueryPointer(d, cls.lib.XDefaultRootWindow(d), ctypes.byref(w), ctypes.byref(w),
                                  ctypes.byref(i), ctypes.byref(i), ctypes.byref(i), ctypes.byref(i),
                                  ctypes.byref(mask))
            buttons = [b for b in range(1, 6) if mask.value & (1 << (7 + b))]
            return codes, buttons
        finally:
            cls.lib.XCloseDisplay(d)


def held_down():
    """(keycodes, buttons) the X server holds down right now."""
    return _X.held()


class SniWatcher:
    """The StatusNotifierWatcher of the tests, so the menu-bar icon registers on the private bus."""

    def __init__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "..", "shell", "sni_watcher.py")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().strip() == "watching"
        import dbus
        self.dbus = dbus
        self.bus = dbus.SessionBus()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)

    def items(self):
        w = self.bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        return [str(i) for i in w.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                      dbus_interface=self.dbus.PROPERTIES_IFACE)]

    def item_props(self, item):
        name, path = item.split("/", 1)
        obj = self.bus.get_object(name, "/" + path)
        return obj.GetAll("org.kde.StatusNotifierItem", dbus_interface=self.dbus.PROPERTIES_IFACE), name

    def menu(self, item):
        """The item's menu entries as {label: id} and a function that clicks one by its label."""
        props, name = self.item_props(item)
        menu = self.bus.get_object(name, str(props["Menu"]))
        _, layout = menu.GetLayout(0, -1, ["label"], dbus_interface="com.canonical.dbusmenu")
        entries = [(int(c[0]), str(c[1].get("label", ""))) for c in layout[2]]
        ids = dict((l, i) for i, l in entries)
        dbus = self.dbus

        def click(label):
            menu.Event(dbus.Int32(ids[label]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                       dbus_interface="com.canonical.dbusmenu")
        return entries, click


class ScriptError(AssertionError):
    """A script the driver did not run to its end: the whole answer, the script and the program's last words."""

    def __init__(self, kind, script, answer, log_tail=""):
        self.kind = kind
        self.script = script
        self.error = answer.get("error")
        self.message = answer.get("message")
        self.stacktrace = answer.get("stacktrace")
        text = "script failed (%s): error %r, message %r" % (kind, self.error, self.message)
        if self.stacktrace:
            text += ", stacktrace %r" % self.stacktrace
        extra = {k: v for k, v in answer.items() if k not in ("error", "message", "stacktrace")}
        if extra:
            text += ", also %r" % extra
        text += "\n  script: " + " ".join(script.split())[:400]
        if log_tail:
            text += "\n  the driver and the program wrote last:\n" + log_tail
        super().__init__(text)


class WebDriver:
    """A WebKitWebDriver with one session on a program that accepts automation."""

    def __init__(self, binary, env, args=("--automation",), log=None):
        self.binary = binary
        port = free_port()
        self.base = "http://127.0.0.1:%d" % port
        # The driver starts the program, which inherits its output: with a log, both tell what
        # went wrong when a script fails.
        self.log = log
        out = open(log, "ab") if log else subprocess.DEVNULL
        try:
            self.proc = subprocess.Popen(["/usr/bin/WebKitWebDriver", "--port=%d" % port], env=env,
                                         stdout=out, stderr=subprocess.STDOUT if log else subprocess.DEVNULL)
        finally:
            if log:
                out.close()
        self.sid = None
        self.status = None

        def up():
            try:
                return self.request("GET", "/status", timeout=2)
            except OSError:
                return None
        wait_until(up, "the driver")
        session = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}})
        if "sessionId" not in session:
            raise AssertionError("no session: %r" % session)
        self.capabilities = session["capabilities"]
        self.sid = "/session/" + session["sessionId"]

    def program_pids(self):
        """The running copies of the program that this driver started: other tests may run their own
        copies of the same binary at the same time, so a search by path would find theirs too."""
        name = os.path.basename(self.binary)[:15]
        return [p for p in descendants(self.proc.pid) if comm(p) == name and alive(p)]

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as f:
                self.status = f.status
                return json.loads(f.read())["value"]
        except urllib.error.HTTPError as e:
            self.status = e.code
            return json.loads(e.read())["value"]

    def log_tail(self, lines=30):
        """The last lines the driver and the program wrote, or "" without a log."""
        if not self.log or not os.path.exists(self.log):
            return ""
        with open(self.log, "rb") as f:
            return "\n".join(f.read().decode("utf-8", "replace").splitlines()[-lines:])

    def processes(self):
        """The driver and the programs it started, each with its state ("Z" once it ended)."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    head, rest = f.read().rsplit(")", 1)
                state, ppid = rest.split()[:2]
                if int(entry) == self.proc.pid or int(ppid) == self.proc.pid:
                    found.append("%s %s %s" % (entry, head.split("(", 1)[1], state))
            except (OSError, ValueError):
                pass
        return found

    def _script(self, kind, script, args):
        got = self.request("POST", self.sid + "/execute/" + kind, {"script": script, "args": list(args)})
        # Only a failed command answers with an error status; a script's own value may have an "error".
        if self.status != 200:
            tail = "processes: %r\n%s" % (self.processes(), self.log_tail())
            raise ScriptError(kind, script, got if isinstance(got, dict) else {"error": got}, tail)
        return got

    def execute(self, script, *args):
        """The value of a function body run in the page (return ...)."""
        return self._script("sync", script, args)

    def execute_async(self, script, *args):
        """The value the body passes to its last argument, the callback."""
        return self._script("async", script, args)

    def element(self, css):
        """The reference of the first element the selector finds, for actions."""
        got = self.request("POST", self.sid + "/element", {"using": "css selector", "value": css})
        if not isinstance(got, dict) or "error" in got:
            raise AssertionError("no element %s: %r" % (css, got))
        return got

    def drag(self, element, start, end, steps=8):
        """A left-button drag with the pointer between two points given from the element's centre."""
        moves = [{"type": "pointerMove", "duration": 0, "origin": element, "x": start[0], "y": start[1]},
                 {"type": "pointerDown", "button": 0}]
        for i in range(1, steps + 1):
            moves.append({"type": "pointerMove", "duration": 20, "origin": element,
                          "x": start[0] + (end[0] - start[0]) * i // steps,
                          "y": start[1] + (end[1] - start[1]) * i // steps})
        moves.append({"type": "pointerUp", "button": 0})
        got = self.request("POST", self.sid + "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]})
        if isinstance(got, dict) and "error" in got:
            raise AssertionError("the drag failed: %r" % got)

    def close(self):
        if self.sid:
            try:
                self.request("DELETE", self.sid, timeout=20)
            except OSError:
                pass
            self.sid = None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
