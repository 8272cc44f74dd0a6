"""End-to-end harness: the real tenru-desktop under Xvfb with a window manager, a private session bus,
loopback servers and a fresh home folder for every test.

Standard library only. The bus recorder runs under the system's own Python, which has the GObject
bindings (python3-gi); the harness itself may run under any Python 3.

A test script:

    import harness

    class MainWindow(harness.TestCase):
        def test_title(self):
            s = self.session()
            program = s.launch()
            window = program.wait_for_window("텐루")

    if __name__ == "__main__":
        harness.main()

It is run as `python3 test_x.py --program <tenru-desktop> --source <src> --build <build>`.
"""

import argparse
import errno
import http.server
import json
import os
import re
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import ctypes

# Processes whose parent ends are handed to us rather than to init, so that nothing a test started
# (WebKit's helpers included) escapes the clean-up.
try:
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
except (OSError, AttributeError):
    pass

BUNDLE_ID = "chat.tenru.app"
MAIN_TITLE = "텐루"
# The user agent the main window's web view sends, byte for byte.
USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
              "(KHTML, like Gecko) Version/18.5 Safari/605.1.15")
# The development origin that the built-in access table grants the page commands.
LOCAL_DEV_PORT = 8899
SCREEN = (1920, 1200)
# Generous waits: WebKit's first start under Xvfb on a loaded machine can take several seconds.
WAIT = 45.0
SYSTEM_PYTHON = "/usr/bin/python3"
# The X tools (xdotool, xprop, import) wait for a server that may have gone with a dead program; a
# test fails after this long rather than hanging.
TOOL_TIMEOUT = 60

OPTIONS = argparse.Namespace(program=None, source=None, build=None, keep=False)


def main():
    """Reads --program/--source/--build, leaves the rest to unittest."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--keep", action="store_true", help="keep each test's temporary folder")
    known, rest = parser.parse_known_args()
    OPTIONS.program = os.path.abspath(known.program)
    OPTIONS.source = os.path.abspath(known.source)
    OPTIONS.build = os.path.abspath(known.build)
    OPTIONS.keep = known.keep
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def wait_until(predicate, timeout=WAIT, interval=0.05, message="condition"):
    """Polls predicate until it returns a true value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, message))
        time.sleep(interval)


def process_tree(pid):
    """The pid and all its descendants that are alive now, parents first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as f:
                stat = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        # The command name may hold blanks and parentheses; the fields after the last ')' do not.
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 1:
            children.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop(0)
        if current in tree:
            continue
        if current == pid and not os.path.exists("/proc/%d" % pid):
            break
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def memory_kib(pids):
    """Resident memory of the processes in KiB.

    pss: the proportional set size, a page shared with n processes counting 1/n (those n may include
    processes outside the list); uss: pages private to one process; rss: every resident page of
    each process, shared ones once per process.
    """
    totals = {"pss": 0, "uss": 0, "rss": 0}
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if not rest.strip() or not rest.split()[0].isdigit():
                        continue
                    value = int(rest.split()[0])
                    if key == "Pss":
                        totals["pss"] += value
                    elif key == "Rss":
                        totals["rss"] += value
                    elif key in ("Private_Clean", "Private_Dirty"):
                        totals["uss"] += value
        except OSError:
            pass
    return totals


# The processes the harness started itself (helpers and programs), as opposed to orphans handed to it.
_started = set()


def spawn(argv, log_path, **options):
    """Starts a helper in a session of its own with its standard error in log_path."""
    with open(log_path, "wb") as log:
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                                   start_new_session=True, **options)
    _started.add(process.pid)
    return process


def orphans():
    """Children of the harness that it did not start: left behind by a process that ended."""
    own = os.getpid()
    found = []
    for pid in process_tree(own)[1:]:
        try:
            with open("/proc/%d/stat" % pid) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if parent == own and pid not in _started:
            found.append(pid)
    return found


def stop_processes(pids, grace=5.0):
    """Ends exactly these processes: SIGTERM, then SIGKILL for those still there after the grace time."""
    alive = []
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
            alive.append(pid)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    while alive and time.monotonic() < deadline:
        alive = [pid for pid in alive if _is_running(pid)]
        if alive:
            time.sleep(0.05)
    for pid in alive:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _is_running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        if state == "Z":
            # A zombie of ours is reaped here; one of someone else's is dead anyway.
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
            return False
        return True
    except (OSError, IndexError):
        return False


# --------------------------------------------------------------------------------------------------
# Loopback servers


def silent_listener(test, backlog=8):
    """A loopback socket that takes connections and never answers; closed when the test ends."""
    silent = socket.socket()
    test.addCleanup(silent.close)
    silent.bind(("127.0.0.1", 0))
    silent.listen(backlog)
    return silent, "http://127.0.0.1:%d" % silent.getsockname()[1]


def loopback_certificate(folder):
    """A self-signed certificate for 127.0.0.1 and its key, as files in the folder."""
    certificate, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "cert.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True)
    return certificate, key


def start_https_server(handler, certificate, key):
    """A threading HTTPS server on 127.0.0.1 with the handler class, serving on a daemon thread.

    Its handler answers from server.routes and records each path in server.requests; both start empty.
    """
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(certificate, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    server.routes, server.requests = {}, []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def stop_https_server(server):
    server.shutdown()
    server.server_close()


class LoopbackServer:
    """An HTTP server on 127.0.0.1 whose pages report to it.

    Pages are registered with add_page(); the script from report_script() lets a page post events
    ({"kind": ..., ...}) to /report. Every request is recorded with its headers.
    """

    def __init__(self, port=0):
        self.pages = {}
        self.events = []
        self.requests = []
        self._lock = threading.Condition()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _record(self):
                with owner._lock:
                    owner.requests.append({"method": self.command, "path": self.path,
                                           "headers": {k.lower(): v for k, v in self.headers.items()}})
                    owner._lock.notify_all()

            def do_GET(self):
                self._record()
                path = urllib.parse.urlsplit(self.path).path
                page = owner.pages.get(path)
                if page is None and path == "/favicon.ico":
                    page = ("image/x-icon", b"")
                if page is None:
                    self._send(404, "text/plain", b"not found")
                    return
                content_type, body = page
                self._send(200, content_type, body)

            def do_POST(self):
                self._record()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                if urllib.parse.urlsplit(self.path).path == "/report":
                    try:
                        event = json.loads(body.decode("utf-8"))
                    except ValueError:
                        event = {"kind": "unreadable", "body": body.decode("utf-8", "replace")}
                    event["user_agent"] = self.headers.get("User-Agent")
                    event["received"] = time.monotonic()
                    with owner._lock:
                        owner.events.append(event)
                        owner._lock.notify_all()
                self._send(204, "text/plain", b"")

            def _send(self, status, content_type, body):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                if body:
                    self.wfile.write(body)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        # A fixed port (the granted development origin) may still be held by a run that is ending,
        # or by another test run on the same machine: wait for it rather than fail at once.
        deadline = time.monotonic() + 2 * WAIT
        while True:
            try:
                self._server = Server(("127.0.0.1", port), Handler)
                break
            except OSError as error:
                if port == 0 or error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                    raise
                time.sleep(0.25)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def add_page(self, path, html, content_type="text/html; charset=utf-8"):
        self.pages[path] = (content_type, html.encode("utf-8") if isinstance(html, str) else html)

    def wait_for_event(self, kind, predicate=None, timeout=WAIT):
        """The first reported event of this kind (that satisfies predicate)."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for event in self.events:
                    if event.get("kind") == kind and (predicate is None or predicate(event)):
                        return event
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError("timed out waiting for page event %r; events so far: %r" % (kind, self.events))
                self._lock.wait(remaining)

    def events_of(self, kind):
        with self._lock:
            return [e for e in self.events if e.get("kind") == kind]

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def report_script(extra=""):
    """A page script: report(kind, data) posts to the server; a "load" event is sent on load."""
    return """<script>
function report(kind, data) {
  var body = Object.assign({kind: kind, href: location.href}, data || {});
  return fetch("/report", {method: "POST", body: JSON.stringify(body), keepalive: true});
}
function invoke(name, args) {
  var bridge = window.__TENRU__ && window.__TENRU__.core;
  if (!bridge) return Promise.resolve({name: name, outcome: "no-bridge"});
  return bridge.invoke(name, args).then(
    function (value) { return {name: name, outcome: "resolved", value: value === undefined ? null : value}; },
    function (error) { return {name: name, outcome: "rejected", value: error === undefined ? null : error}; });
}
window.addEventListener("load", function () {
  report("load", {user_agent_js: navigator.userAgent, title: document.title, has_bridge: !!window.__TENRU__});
});
%s
</script>""" % extra


def page(title="loopback", body="", script=""):
    return ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>"
            "<body>%s%s</body></html>" % (title, body, report_script(script)))


# --------------------------------------------------------------------------------------------------
# Session bus with a recording notification server and a badge recorder

RECORDER = r'''
import json, os, sys
from gi.repository import Gio, GLib

log_path, ready_path, serve = sys.argv[1], sys.argv[2], sys.argv[3] == "serve"
log = open(log_path, "a", buffering=1)

def record(event):
    log.write(json.dumps(event, ensure_ascii=False) + "\n")

def plain(variant):
    return {"type": variant.get_type_string(), "value": variant.unpack()}

XML = """<node><interface name='org.freedesktop.Notifications'>
<method name='Notify'>
 <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
 <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
 <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>
</method>
<method name='GetCapabilities'><arg type='as' direction='out'/></method>
<method name='GetServerInformation'>
 <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>
</method>
<method name='CloseNotification'><arg type='u' direction='in'/></method>
</interface></node>"""

# The test's own handle on the server: Invoke reports a click on a notification as the server does,
# with ActionInvoked to the program that sent it (unicast) or to the whole bus.
CONTROL_XML = """<node><interface name='chat.tenru.e2e.NotificationServer'>
<method name='Invoke'>
 <arg type='u' direction='in'/><arg type='s' direction='in'/><arg type='b' direction='in'/>
</method>
</interface></node>"""

counter = [0]
senders = {}

def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Notify":
        counter[0] += 1
        app_name, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
        hint_types = {k: parameters.get_child_value(6).lookup_value(k, None).get_type_string() for k in hints}
        senders[counter[0]] = sender
        record({"kind": "notify", "id": counter[0], "app_name": app_name, "replaces_id": replaces, "app_icon": icon,
                "summary": summary, "body": body, "actions": actions, "hints": hints,
                "hint_types": hint_types, "expire_timeout": timeout, "sender": sender,
                "flags_no_reply": bool(invocation.get_message().get_flags() & Gio.DBusMessageFlags.NO_REPLY_EXPECTED)})
        invocation.return_value(GLib.Variant("(u)", (counter[0],)))
    elif method == "GetCapabilities":
        record({"kind": "get_capabilities", "sender": sender})
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("tenru-e2e", "tests", "1", "1.2")))
    elif method == "Invoke":
        notification_id, action, unicast = parameters.unpack()
        destination = senders.get(notification_id) if unicast else None
        connection.emit_signal(destination, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "ActionInvoked", GLib.Variant("(us)", (notification_id, action)))
        record({"kind": "action_invoked", "id": notification_id, "action": action, "destination": destination})
        invocation.return_value(None)
    else:
        invocation.return_value(None)

def on_signal(connection, sender, path, interface, name, parameters):
    uri = parameters.get_child_value(0).get_string()
    properties = parameters.get_child_value(1)
    recorded = {}
    for i in range(properties.n_children()):
        entry = properties.get_child_value(i)
        recorded[entry.get_child_value(0).get_string()] = plain(entry.get_child_value(1).get_variant())
    record({"kind": "launcher_update", "sender": sender, "path": path, "interface": interface,
            "uri": uri, "properties": recorded})

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", None, None, None,
                     Gio.DBusSignalFlags.NONE, on_signal)
loop = GLib.MainLoop()

def announce():
    with open(ready_path + ".part", "w") as f:
        f.write(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    os.rename(ready_path + ".part", ready_path)

if serve:
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)
    bus.register_object("/chat/tenru/e2e", Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: announce(), lambda *a: record({"kind": "name_lost"}))
else:
    announce()
loop.run()
'''


class Bus:
    """A private session bus (dbus-run-session) with our recorder on it."""

    def __init__(self, root, env, notification_server=True):
        self.log = os.path.join(root, "bus.jsonl")
        ready = os.path.join(root, "bus.address")
        script = os.path.join(root, "bus_recorder.py")
        with open(script, "w") as f:
            f.write(RECORDER)
        open(self.log, "w").close()
        self.process = spawn(["dbus-run-session", "--", SYSTEM_PYTHON, script, self.log, ready,
                              "serve" if notification_server else "listen"],
                             os.path.join(root, "bus.stderr"), env=env)
        wait_until(lambda: os.path.exists(ready) or self.process.poll() is not None, timeout=20,
                   message="the session bus")
        if self.process.poll() is not None:
            raise AssertionError("the session bus did not start: %s" % open(os.path.join(root, "bus.stderr")).read())
        with open(ready) as f:
            self.address = f.read().strip()

    def events(self, kind=None):
        out = []
        with open(self.log, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    event = json.loads(line)
                    if kind is None or event["kind"] == kind:
                        out.append(event)
        return out

    def wait_for(self, kind, predicate=None, timeout=WAIT, count=1):
        def found():
            matching = [e for e in self.events(kind) if predicate is None or predicate(e)]
            return matching if len(matching) >= count else None
        return wait_until(found, timeout=timeout, message="bus event %r" % kind)

    def gdbus(self, argv):
        """gdbus with the arguments on this bus, from a connection of its own; its output."""
        result = subprocess.run(["gdbus"] + list(argv), env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TOOL_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError("gdbus %s failed: %s" % (" ".join(argv), result.stderr.strip()))
        return result.stdout

    def click_notification(self, notification_id, action="default", unicast=True):
        """The notification server reports a click on the notification: ActionInvoked, sent to the
        program that showed it (unicast) or to every program on the bus."""
        self.gdbus(["call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path", "/chat/tenru/e2e",
                    "--method", "chat.tenru.e2e.NotificationServer.Invoke", "uint32 %d" % notification_id,
                    "'%s'" % action, "true" if unicast else "false"])

    def notify_as_another_program(self, summary):
        """A notification of some other program on the same server; its id."""
        out = self.gdbus(["call", "--session", "--dest", "org.freedesktop.Notifications",
                          "--object-path", "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify",
                          "'other program'", "uint32 0", "''", "'%s'" % summary, "''", "@as ['default', 'Open']", "@a{sv} {}",
                          "int32 -1"])
        return int(re.search(r"uint32 (\d+)", out).group(1))

    def impostor_click(self, notification_id, action="default"):
        """ActionInvoked sent to the whole bus by a program that is not the notification server."""
        self.gdbus(["emit", "--session", "--object-path", "/org/freedesktop/Notifications",
                    "--signal", "org.freedesktop.Notifications.ActionInvoked", "uint32 %d" % notification_id, "'%s'" % action])

    def stop(self):
        stop_processes(process_tree(self.process.pid)[::-1])
        self.process.wait(timeout=10)


# --------------------------------------------------------------------------------------------------
# X display, window manager and windows


class Display:
    """Xvfb on a free display number, with openbox for focus, stacking and close requests."""

    def __init__(self, root, env):
        read_end, write_end = os.pipe()
        self.xvfb = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
                           "-nolisten", "tcp", "-noreset"], os.path.join(root, "xvfb.stderr"), pass_fds=[write_end])
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise AssertionError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.env = dict(env, DISPLAY=self.name)
        self.wm = spawn(["openbox", "--sm-disable", "--config-file", self._wm_config(root)],
                        os.path.join(root, "openbox.stderr"), env=self.env)
        wait_until(self._wm_ready, timeout=20, message="the window manager")

    # Keys of our own for what xdotool cannot ask the window manager for directly.
    MAXIMIZE_KEY = "ctrl+alt+shift+m"
    FULLSCREEN_KEY = "ctrl+alt+shift+f"

    @staticmethod
    def _wm_config(root):
        with open("/etc/xdg/openbox/rc.xml", encoding="utf-8") as f:
            config = f.read()
        extra = ('<keyboard>\n<keybind key="C-A-S-m"><action name="ToggleMaximize"/></keybind>\n'
                 '<keybind key="C-A-S-f"><action name="ToggleFullscreen"/></keybind>\n')
        config = config.replace("<keyboard>", extra, 1)
        path = os.path.join(root, "openbox-rc.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(config)
        return path

    def _wm_ready(self):
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return "window id" in out

    def run(self, argv, check=True):
        result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=TOOL_TIMEOUT)
        if check and result.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(argv), result.stderr.strip()))
        return result.stdout

    def windows_of(self, pid, only_visible=True):
        argv = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else []) + ["--pid", str(pid)]
        out = self.run(argv, check=False)
        return [int(w) for w in out.split()]

    def title(self, window):
        return self.run(["xdotool", "getwindowname", str(window)], check=False).rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height, map_state) of the window's content on the root window.

        A window that draws its own decorations has an invisible border for resizing around its
        content; that border is left out, so sizes compare with what the program asked for.
        """
        out = self.run(["xwininfo", "-id", str(window)], check=False)
        values = {}
        for key, pattern in (("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                             ("width", r"Width:\s+(\d+)"), ("height", r"Height:\s+(\d+)"),
                             ("map_state", r"Map State:\s+(\w+)")):
            match = re.search(pattern, out)
            values[key] = match.group(1) if match else None
        if values["width"] is None:
            return None
        x, y, width, height = (int(values[k]) for k in ("x", "y", "width", "height"))
        left, right, top, bottom = self.frame_margins(window, width, height)
        return (x + left, y + top, width - left - right, height - top - bottom, values["map_state"])

    def frame_margins(self, window, width, height):
        """(left, right, top, bottom) of a client-side border, from the hints the toolkit sets."""
        out = self.run(["xprop", "-id", str(window), "_GTK_FRAME_EXTENTS", "_NET_WM_OPAQUE_REGION"], check=False)
        extents = re.search(r"_GTK_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", out)
        if extents:
            return tuple(int(v) for v in extents.groups())
        opaque = re.search(r"_NET_WM_OPAQUE_REGION\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", out)
        if opaque:
            ox, oy, ow, oh = (int(v) for v in opaque.groups())
            if ow and oh:
                return (ox, max(0, width - ox - ow), oy, max(0, height - oy - oh))
        return (0, 0, 0, 0)

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out.isdigit() else None

    def net_wm_state(self, window):
        return self.run(["xprop", "-id", str(window), "_NET_WM_STATE"], check=False)

    def wm_class(self, window):
        return self.run(["xprop", "-id", str(window), "WM_CLASS"], check=False)

    def minimize(self, window):
        self.run(["xdotool", "windowminimize", "--sync", str(window)])

    def activate(self, window):
        self.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)

    def move(self, window, x, y):
        self.run(["xdotool", "windowmove", "--sync", str(window), str(x), str(y)], check=False)

    def resize(self, window, width, height):
        self.run(["xdotool", "windowsize", "--sync", str(window), str(width), str(height)], check=False)

    def toggle_maximized(self, window):
        self.activate(window)
        self.run(["xdotool", "key", "--clearmodifiers", self.MAXIMIZE_KEY])

    def toggle_fullscreen(self, window):
        self.activate(window)
        self.run(["xdotool", "key", "--clearmodifiers", self.FULLSCREEN_KEY])

    def request_close(self, window):
        """A close request as the user makes it: the window manager's Alt+F4 on the focused window."""
        self.activate(window)
        self.run(["xdotool", "key", "--clearmodifiers", "alt+F4"])

    def screenshot(self, path):
        self.run(["import", "-window", "root", path], check=False)

    def pixel(self, window, x, y):
        """The colour of one pixel of the window (border included), as 8-bit (r, g, b)."""
        out = subprocess.run(["import", "-window", str(window), "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                             env=self.env, capture_output=True, text=True, timeout=TOOL_TIMEOUT).stdout
        match = re.search(r"srgba?\((\d+),(\d+),(\d+)", out)
        return tuple(int(v) for v in match.groups()) if match else None

    def stop(self):
        for process in (self.wm, self.xvfb):
            stop_processes([process.pid])
            process.wait(timeout=10)


# --------------------------------------------------------------------------------------------------
# The program


class Program:
    """One launch of tenru-desktop in the session's environment."""

    def __init__(self, session, args, env, stderr, cwd, executable=None):
        self.session = session
        self.stderr_path = os.path.join(session.root, "stderr-%d.txt" % len(session.programs))
        if stderr == "closed":
            stderr_target = None
        else:
            stderr_target = open(self.stderr_path, "wb")
        argv = [executable or OPTIONS.program] + list(args)
        if stderr == "closed":
            # Started with file descriptor 2 closed, as a launcher that closes it would leave it. The
            # shell closes it just before it becomes the program (a preexec hook is unsafe here:
            # the harness runs server threads).
            argv = ["/bin/sh", "-c", 'exec "$@" 2>&-', "sh"] + argv
            self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, start_new_session=True)
        else:
            self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr_target, start_new_session=True)
            stderr_target.close()
        self.pid = self.process.pid
        _started.add(self.pid)
        self.started = time.monotonic()
        self._known = set()

    def stderr_text(self):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=WAIT):
        return self.process.wait(timeout=timeout)

    def tree(self):
        pids = process_tree(self.pid) if self.running() else []
        self._known.update(pids)
        return pids

    def windows(self, title=None, only_visible=True):
        found = self.session.display.windows_of(self.pid, only_visible)
        if title is None:
            return found
        return [w for w in found if self.session.display.title(w) == title]

    def wait_for_window(self, title=MAIN_TITLE, timeout=WAIT):
        def find():
            if not self.running():
                raise AssertionError("the program ended with status %s before showing %r; stderr:\n%s"
                                     % (self.process.returncode, title, self.stderr_text()))
            windows = self.windows(title)
            return windows[0] if windows else None
        return wait_until(find, timeout=timeout, message="a window titled %r" % title)

    def stop(self):
        """Ends the program and every process it started (WebKit's), by their ids."""
        self.tree()
        stop_processes(sorted(self._known, key=lambda p: p != self.pid))
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass


# --------------------------------------------------------------------------------------------------
# A session: the folders, the display, the bus and the programs of one test


class Session:
    def __init__(self, name, display=True, bus=True, notification_server=True):
        # Short on purpose: sockets live below it (ours, WebKit's bus proxies), and their paths may not
        # be longer than 107 bytes.
        self.root = tempfile.mkdtemp(prefix="te2e-")
        self.name = name
        self.closed = False
        self.programs = []
        self.servers = []
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.cache_home = os.path.join(self.home, ".cache")
        self.runtime_dir = os.path.join(self.root, "runtime")
        for folder in (self.data_home, self.config_home, self.cache_home):
            os.makedirs(folder)
        os.makedirs(self.runtime_dir, mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        self.env = self._base_environment()
        self.display = None
        self.bus = None
        try:
            if bus:
                self.bus = Bus(self.root, self.env, notification_server)
                self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            else:
                # An address that leads nowhere: no bus, and no automatic start of one either.
                self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.root, "no-bus")
            if display:
                self.display = Display(self.root, self.env)
                self.env = self.display.env
        except BaseException:
            self.close()
            raise

    def _base_environment(self):
        keep = ("PATH", "LANG", "LC_ALL", "TERM", "TZ", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS")
        env = {k: v for k, v in os.environ.items() if k in keep}
        env.setdefault("LANG", "C.UTF-8")
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "GDK_BACKEND": "x11",
            # The accessibility bridge would start its own bus services in our session.
            "NO_AT_BRIDGE": "1",
            # Tests talk to loopback only: the program's own HTTPS traffic (the update check) goes to a
            # closed loopback port instead of looking the update host up.
            "https_proxy": "http://127.0.0.1:9",
            "HTTPS_PROXY": "http://127.0.0.1:9",
            "no_proxy": "127.0.0.1,localhost",
            "NO_PROXY": "127.0.0.1,localhost",
        })
        return env

    @property
    def app_data_dir(self):
        return os.path.join(self.data_home, BUNDLE_ID)

    def launch(self, args=(), env=None, stderr="file", cwd=None, executable=None):
        environment = dict(self.env)
        environment.update(env or {})
        program = Program(self, args, environment, stderr, cwd or self.home, executable)
        self.programs.append(program)
        return program

    def server(self, port=0):
        server = LoopbackServer(port)
        self.servers.append(server)
        return server

    def install_default_handler(self, schemes):
        """Makes a desktop file of ours the default handler for the schemes; returns the file it logs to."""
        log = os.path.join(self.root, "opened.txt")
        handler = os.path.join(self.root, "record-open")
        with open(handler, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % log)
        os.chmod(handler, 0o755)
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        desktop_id = "tenru-e2e-opener.desktop"
        with open(os.path.join(applications, desktop_id), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=e2e opener\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=%s\n" % (handler, "".join("x-scheme-handler/%s;" % s for s in schemes)))
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in schemes:
                f.write("x-scheme-handler/%s=%s\n" % (scheme, desktop_id))
        open(log, "w").close()
        return log

    def artifacts(self):
        folder = os.path.join(OPTIONS.build or self.root, "e2e-artifacts", self.name)
        os.makedirs(folder, exist_ok=True)
        return folder

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        self.close(failed=kind is not None)

    def close(self, failed=False):
        if self.closed:
            return
        self.closed = True
        if failed and self.display:
            self.display.screenshot(os.path.join(self.artifacts(), "screen.png"))
            for program in self.programs:
                text = program.stderr_text()
                if text:
                    sys.stderr.write("--- stderr of pid %d ---\n%s\n" % (program.pid, text[-4000:]))
        for program in self.programs:
            program.stop()
        # Helpers of a program that ended before we stopped it were handed to us: they are the
        # children of ours that we did not start ourselves.
        stop_processes([pid for orphan in orphans() for pid in process_tree(orphan)])
        for server in self.servers:
            server.close()
        if self.display:
            self.display.stop()
        if self.bus:
            self.bus.stop()
        if not OPTIONS.keep:
            shutil.rmtree(self.root, ignore_errors=True)


class TestCase(unittest.TestCase):
    def session(self, **options):
        session = Session(self.id().rsplit(".", 1)[-1], **options)
        self.addCleanup(lambda: session.close(failed=self._failed()))
        return session

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        return outcome is not None and not getattr(outcome, "success", True)
