"""Helpers of the page-command, access and company-server end-to-end tests: a loopback server whose
pages take orders from the test (so one program run can walk through many cases in order), and the
pointer and screen helpers that press the start page's link and drag its strip as a person would.

Standard library only, beside harness.py.
"""

import errno
import http.server
import json
import select
import socket
import socketserver
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

import harness

# How long a page's request for its next order stays open before the page asks again.
LONG_POLL = 4.0

SVG_ICON = (b"<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
            b"<rect width='16' height='16' fill='#F0523D'/></svg>")

# The page half of a driven page. It reports itself ready, then asks the server for orders (bodies of
# async functions), runs each and reports what it returned. invoke() turns the bridge's promise into
# a record, so that a rejection is data the test can compare.
DRIVER_SCRIPT = """<script>
(function () {
  var CLIENT = %(client)s;
  var DOC = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  window.report = function (kind, data) {
    var body = Object.assign({kind: kind, client: CLIENT, doc: DOC, href: location.href}, data || {});
    return fetch("/report", {method: "POST", body: JSON.stringify(body), keepalive: true});
  };
  window.invoke = function (name, args, core) {
    var bridge = core || (window.__TENRU__ && window.__TENRU__.core);
    if (!bridge) return Promise.resolve({outcome: "no-bridge", value: null});
    return bridge.invoke(name, args).then(
      function (value) { return {outcome: "resolved", value: value === undefined ? null : value}; },
      function (error) { return {outcome: "rejected", value: error === undefined ? null : error}; });
  };
  // Resolves with "no answer" when the promise has not settled within ms.
  window.within = function (promise, ms) {
    return Promise.race([promise, new Promise(function (resolve) {
      setTimeout(function () { resolve({outcome: "no answer", value: null}); }, ms);
    })]);
  };
  window.addEventListener("pagehide", function () {
    navigator.sendBeacon("/report", JSON.stringify({kind: "pagehide", client: CLIENT, doc: DOC, href: location.href}));
  });
  %(early)s
  // Sends an order's result, again until it arrives. Not waited for: an order that starts a
  // navigation gets its result cut off when the navigation stops the document's loads (a refused one
  // is stopped in turn, and the document lives on), or held back while the navigation is pending.
  function deliver(result) {
    var settled = false;
    var again = function () {
      if (settled) return;
      settled = true;
      setTimeout(function () { deliver(result); }, 100);
    };
    var timer = setTimeout(again, %(give_up)d);
    var body = Object.assign({kind: "result", client: CLIENT, doc: DOC, href: location.href}, result);
    fetch("/report", {method: "POST", body: JSON.stringify(body), keepalive: true}).then(
      function () { settled = true; clearTimeout(timer); },
      function () { clearTimeout(timer); again(); });
  }
  async function serve() {
    // The last order run: an order handed out on a request that a navigation stopped comes again.
    var done = 0;
    for (;;) {
      var answer;
      // A request that a starting navigation stopped may never settle, not even when it is aborted,
      // and neither may the reading of a body it had begun; both are given up in time and left behind.
      var controller = new AbortController();
      var timer;
      var given_up = new Promise(function (resolve, reject) {
        timer = setTimeout(function () { controller.abort(); reject(new Error("given up")); }, %(give_up)d);
      });
      var asked = fetch("/next?client=" + encodeURIComponent(CLIENT) + "&doc=" + DOC + "&done=" + done,
                        {cache: "no-store", signal: controller.signal}).then(function (response) {
        if (response.status !== 200) return {status: response.status};
        return response.json().then(function (job) { return {status: 200, job: job}; });
      });
      try {
        answer = await Promise.race([given_up, asked]);
        clearTimeout(timer);
      } catch (error) {
        clearTimeout(timer);
        // A navigation that starts stops the document's loads; the document itself lives on until
        // the new one replaces it, so it asks again.
        await new Promise(function (resolve) { setTimeout(resolve, 100); });
        continue;
      }
      if (answer.status === 410) return;
      if (answer.status !== 200) continue;
      var job = answer.job;
      var result;
      try {
        result = {outcome: "ok", value: await new AsyncFunction(job.code)()};
      } catch (error) {
        result = {outcome: "error", value: String(error && error.stack || error)};
      }
      if (result.value === undefined) result.value = null;
      done = job.id;
      deliver(Object.assign({id: job.id}, result));
    }
  }
  report("ready", {has_bridge: !!(window.__TENRU__ && window.__TENRU__.core)}).then(serve, serve);
})();
</script>"""

# A call made while the page's own script first runs, before the document has loaded.
EARLY_CALL = """
  invoke(%s, %s).then(function (answer) { report("early", {answer: answer}); });
"""


def driven_page(client, title="driven", body="", early=None):
    """A page whose script takes orders addressed to client; early=(name, args) calls at once."""
    early_code = EARLY_CALL % (json.dumps(early[0]), json.dumps(early[1])) if early else ""
    script = DRIVER_SCRIPT % {"client": json.dumps(client), "early": early_code, "give_up": (LONG_POLL + 2) * 1000}
    return ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title>%s</head>"
            "<body>%s</body></html>" % (title, script, body))


class DrivenServer:
    """An HTTP server on 127.0.0.1 with fixed routes, reports from pages and orders for them."""

    def __init__(self, port=0):
        self.routes = {}
        self.redirects = {}
        self.events = []
        self.requests = []
        self.jobs = {}
        self.handed = {}
        self.latest_doc = {}
        self._next_id = 1
        self._changed = threading.Condition()
        self._server = _Server(("127.0.0.1", port), _Handler)
        self._server.owner = self
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def url(self, path="/"):
        return self.origin() + path

    def add(self, path, body, content_type="text/html; charset=utf-8", headers=()):
        """Answers GET requests for path with body; headers are further (name, value) pairs."""
        self.routes[path] = (content_type, body.encode("utf-8") if isinstance(body, str) else body, tuple(headers))

    def add_driven(self, path, client, **options):
        self.add(path, driven_page(client, **options))

    def add_redirect(self, path, status, location):
        """Answers GET and POST requests for path with a redirect of that status to location."""
        self.redirects[path] = (status, location)

    # --- what pages tell us

    def _record(self, kind, item):
        with self._changed:
            (self.events if kind == "event" else self.requests).append(item)
            if kind == "event" and item.get("kind") == "ready":
                self.latest_doc[item["client"]] = item["doc"]
            self._changed.notify_all()

    def wait_for_event(self, kind, predicate=None, timeout=harness.WAIT):
        def match(event):
            return event.get("kind") == kind and (predicate is None or predicate(event))
        with self._changed:
            found = self._changed.wait_for(lambda: next((e for e in self.events if match(e)), None), timeout)
        if not found:
            raise AssertionError("timed out waiting for page event %r; events so far: %r" % (kind, self.events))
        return found

    def events_of(self, kind, client=None):
        with self._changed:
            return [e for e in self.events if e.get("kind") == kind and (client is None or e.get("client") == client)]

    def requested(self, prefix):
        with self._changed:
            return [r for r in self.requests if r["path"].startswith(prefix)]

    # --- orders for pages

    def ready(self, client, timeout=harness.WAIT, after=None):
        """The first ready event of the client's documents (the first after the event `after`)."""
        return self.wait_for_event("ready", lambda e: e["client"] == client and e is not after and
                                   (after is None or e["received"] > after["received"]), timeout)

    def order(self, client, code):
        """Queues code for the client's newest document without waiting for its result; the order's id."""
        with self._changed:
            job_id = self._next_id
            self._next_id += 1
            self.jobs.setdefault(client, []).append({"id": job_id, "code": code})
            self._changed.notify_all()
        return job_id

    def run(self, client, code, timeout=harness.WAIT):
        """Runs code (the body of an async function) in the client's newest document; its result."""
        job_id = self.order(client, code)
        with self._changed:
            found = self._changed.wait_for(
                lambda: next((e for e in self.events if e.get("kind") == "result" and e.get("id") == job_id), None),
                timeout)
        if not found:
            raise AssertionError("page %r did not answer order %r within %.0f s" % (client, code, timeout))
        if found["outcome"] != "ok":
            raise AssertionError("order %r failed in page %r: %s" % (code, client, found["value"]))
        return found["value"]

    def invoke(self, client, name, args=None):
        """One page command called by the client's page; its answer as (outcome, value)."""
        answer = self.run(client, "return await invoke(%s, %s);" % (json.dumps(name), json.dumps(args or {})))
        return answer["outcome"], answer["value"]

    def _take_job(self, client, doc, done, connection):
        deadline = time.monotonic() + LONG_POLL
        with self._changed:
            while True:
                if self.latest_doc.get(client) != doc:
                    return "gone"
                # A page that stopped asking (its loads were stopped) must not be handed an order.
                if _closed_by_peer(connection):
                    return None
                # The order handed out last comes again to the same document until it says it ran it.
                handed_doc, handed = self.handed.get(client, (None, None))
                if handed is not None and handed_doc == doc and handed["id"] != done:
                    return handed
                queue = self.jobs.get(client)
                if queue:
                    job = queue.pop(0)
                    self.handed[client] = (doc, job)
                    return job
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._changed.wait(min(remaining, 0.1))

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def _closed_by_peer(connection):
    readable, _, _ = select.select([connection], [], [], 0)
    if not readable:
        return False
    try:
        return connection.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A page that navigates away drops its open requests; that is no fault of the server's.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        owner = self.server.owner
        owner._record("request", {"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}})
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/next":
            query = urllib.parse.parse_qs(parts.query)
            done = query.get("done", ["0"])[0]
            job = owner._take_job(query.get("client", [""])[0], query.get("doc", [""])[0],
                                  int(done) if done.isdigit() else 0, self.connection)
            if job == "gone":
                return self._send(410, "text/plain", b"")
            if job is None:
                return self._send(204, "text/plain", b"")
            return self._send(200, "application/json", json.dumps(job).encode("utf-8"))
        if parts.path in owner.redirects:
            return self._redirect(*owner.redirects[parts.path])
        route = owner.routes.get(parts.path)
        if route is None:
            return self._send(404, "text/plain", b"not found")
        self._send(200, *route)

    def do_POST(self):
        owner = self.server.owner
        owner._record("request", {"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}})
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        path = urllib.parse.urlsplit(self.path).path
        if path == "/report":
            event = json.loads(body.decode("utf-8") or "{}")
            event["received"] = time.monotonic()
            owner._record("event", event)
        elif path in owner.redirects:
            return self._redirect(*owner.redirects[path])
        self._send(204, "text/plain", b"")

    def _redirect(self, status, location):
        self.send_response(status)
        for name, value in (("Location", location), ("Content-Length", "0"), ("Cache-Control", "no-store")):
            self.send_header(name, value)
        self.end_headers()

    def _send(self, status, content_type, body, headers=()):
        self.send_response(status)
        # Nothing cached: the start page's probe and the orders must reach the server every time.
        for name, value in (("Content-Type", content_type), ("Content-Length", str(len(body))),
                            ("Cache-Control", "no-store"), ("Access-Control-Allow-Origin", "*")) + tuple(headers):
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)


def serve(session, port=0):
    """A driven server that the session closes."""
    server = DrivenServer(port)
    session.servers.append(server)
    return server


def dev_server(test, session, wait=30.0):
    """The driven server on the development port the built-in grant names; skips the test when another
    program holds that port for longer than wait."""
    deadline = time.monotonic() + wait
    while True:
        try:
            return serve(session, harness.LOCAL_DEV_PORT)
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
            if time.monotonic() >= deadline:
                raise unittest.SkipTest("port %d on 127.0.0.1 is taken by another program; the development "
                                        "origin cannot be served" % harness.LOCAL_DEV_PORT)
            time.sleep(0.5)


# --------------------------------------------------------------------------------------------------
# The screen and the pointer


def window_pixels(display, window):
    """(width, height, rows) of the window's picture; rows[y][x] is (r, g, b)."""
    data = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], env=display.env,
                          capture_output=True, timeout=harness.TOOL_TIMEOUT).stdout
    # A binary PPM: "P6", width, height, maximum, each followed by white space, then the samples.
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    width, height = int(fields[1]), int(fields[2])
    samples = data[position + 1:]
    rows = [[tuple(samples[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


def find_underline(display, window, colour, tolerance=10, min_run=20):
    """Window-relative centre (x, y) of the lowest horizontal run of colour at least min_run long."""
    width, height, rows = window_pixels(display, window)
    for y in range(height - 1, -1, -1):
        run_start, best = None, None
        for x in range(width + 1):
            inside = x < width and all(abs(a - b) <= tolerance for a, b in zip(rows[y][x], colour))
            if inside and run_start is None:
                run_start = x
            elif not inside and run_start is not None:
                if x - run_start >= min_run and (best is None or x - run_start > best[1] - best[0]):
                    best = (run_start, x)
                run_start = None
        if best:
            return ((best[0] + best[1]) // 2, y)
    return None


def click(display, window, x, y):
    """A primary-button click at window-relative (x, y)."""
    display.run(["xdotool", "mousemove", "--window", str(window), "--sync", str(x), str(y)])
    display.run(["xdotool", "click", "1"])


def drag(display, window, x, y, dx, dy, steps=10):
    """Presses the primary button at window-relative (x, y), moves by (dx, dy) in steps, releases."""
    display.run(["xdotool", "mousemove", "--window", str(window), "--sync", str(x), str(y)])
    display.run(["xdotool", "mousedown", "1"])
    time.sleep(0.3)
    for step in range(1, steps + 1):
        display.run(["xdotool", "mousemove_relative", "--sync", "--", str(dx // steps), str(dy // steps)])
        time.sleep(0.05)
    time.sleep(0.3)
    display.run(["xdotool", "mouseup", "1"])


def type_text(display, text):
    display.run(["xdotool", "type", "--delay", "30", text])


def press(display, key):
    display.run(["xdotool", "key", "--clearmodifiers", key])


# The start page's colours that the pointer helpers look for.
LINK_COLOUR = (0x9A, 0x9B, 0x9E)
PRIMARY_BUTTON = (0xF0, 0x52, 0x3D)
BACKGROUND = (0x1A, 0x1D, 0x21)


def start_page_link(display, window):
    """Window-relative centre of the start page's link, once the page has drawn it (the link is the
    lowest underlined text of the first screen)."""
    underline = harness.wait_until(lambda: find_underline(display, window, LINK_COLOUR),
                                   message="the start page's link")
    return underline[0], underline[1] - 6


def open_server_form(display, window):
    """Presses the start page's link; returns where the form's primary button shows."""
    x, y = start_page_link(display, window)
    click(display, window, x, y)
    # The primary button is a wide block of the accent colour that the first screen lacks.
    return harness.wait_until(lambda: find_underline(display, window, PRIMARY_BUTTON, tolerance=6, min_run=120),
                              message="the company-server form")
