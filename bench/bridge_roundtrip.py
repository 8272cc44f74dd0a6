"""How many `alive` round trips per second a page gets through the program's real bridge, against the
same page calling a bare WebKit message handler that echoes each message (bridge_roundtrip.c).

Each round trip is awaited before the next starts, as a page that waits for its answer does. Both
run under Xvfb on a private session bus (the end-to-end harness), one after the other, alternated.

    python3 bench/bridge_roundtrip.py --program build/tenru-desktop --source . --build build

The echo program is compiled into the build folder with the system's C compiler and pkg-config.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

# A freshly started web view is slow for its first seconds, whatever it calls (its process is still
# starting up and its code is still being compiled), so each side calls for a while before it counts.
WARM_UP_MS = 8000
PER_ROUND = 2000
ROUNDS = 5

PAGE_SCRIPT = """
var WARM_UP_MS = %d, PER_ROUND = %d, ROUNDS = %d;
async function measure(name, call) {
  for (var warm = performance.now(); performance.now() - warm < WARM_UP_MS;) await call();
  var rates = [];
  for (var r = 0; r < ROUNDS; r++) {
    var start = performance.now();
    for (var j = 0; j < PER_ROUND; j++) await call();
    rates.push(PER_ROUND * 1000 / (performance.now() - start));
  }
  report("rates", {name: name, rates: rates});
}
window.addEventListener("load", async function () {
  if (window.__TENRU__) {
    var name = "bridge";
    var first = await invoke("alive");
    if (first.outcome !== "resolved") { report("rates", {name: name, error: first}); return; }
    var core = window.__TENRU__.core;
    measure(name, function () { return core.invoke("alive"); });
  } else {
    var echo = window.webkit.messageHandlers.echo;
    var message = JSON.stringify({kind: "invoke", command: "alive", args: {}});
    measure("echo", function () { return echo.postMessage(message); });
  }
});
""" % (WARM_UP_MS, PER_ROUND, ROUNDS)


def build_echo(source, build):
    output = os.path.join(build, "bench", "bridge_roundtrip_echo")
    os.makedirs(os.path.dirname(output), exist_ok=True)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"],
                           check=True, capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", output, os.path.join(source, "bench", "bridge_roundtrip.c")] + flags, check=True)
    return output


def measure(session, server, name, **launch):
    before = len(server.events_of("rates"))
    program = session.launch(**launch)
    try:
        def arrived():
            found = [e for e in server.events_of("rates")[before:] if e["name"] == name]
            return found[0] if found else None
        event = harness.wait_until(arrived, timeout=120, message="the %s rates" % name)
    finally:
        program.stop()
    if "error" in event:
        raise SystemExit("the %s page could not call: %r" % (name, event["error"]))
    return event["rates"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--alternations", type=int, default=4)
    options = parser.parse_args()
    harness.OPTIONS.program = os.path.abspath(options.program)
    harness.OPTIONS.build = os.path.abspath(options.build)
    echo = build_echo(os.path.abspath(options.source), os.path.abspath(options.build))

    # The machine's load beside the figures: other work slows both sides, if not always equally.
    load_before = os.getloadavg()
    session = harness.Session("bridge_roundtrip")
    try:
        # The bridge admits the page commands at the development origin only.
        deadline = time.monotonic() + 60
        while True:
            try:
                server = session.server(harness.LOCAL_DEV_PORT)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise SystemExit("port %d is taken; cannot serve the development origin" % harness.LOCAL_DEV_PORT)
                time.sleep(1)
        server.add_page("/bench.html", harness.page("bridge round trips", script=PAGE_SCRIPT))
        url = server.url("/bench.html")
        rates = {"echo": [], "bridge": []}
        for _ in range(options.alternations):
            rates["echo"] += measure(session, server, "echo", executable=echo, args=[url])
            rates["bridge"] += measure(session, server, "bridge", env={"TENRU_DEV_URL": url})
    finally:
        session.close()

    echo_rate = statistics.median(rates["echo"])
    bridge_rate = statistics.median(rates["bridge"])
    # Other work on the machine only ever slows a round down, so the best rounds say the most about
    # what each side can do; the medians are given beside them.
    best_ratio = max(rates["bridge"]) / max(rates["echo"])
    print("bare WebKit echo : %8.0f round trips/s median, %8.0f best (%d rounds of %d)"
          % (echo_rate, max(rates["echo"]), len(rates["echo"]), PER_ROUND))
    print("bridge `alive`   : %8.0f round trips/s median, %8.0f best (%d rounds of %d)"
          % (bridge_rate, max(rates["bridge"]), len(rates["bridge"]), PER_ROUND))
    print("ratio            : %8.2f of the medians, %.2f of the best rounds (goal: at least 0.95)"
          % (bridge_rate / echo_rate, best_ratio))
    print("load average     : %.2f %.2f %.2f before, %.2f %.2f %.2f after" % (load_before + os.getloadavg()))
    print(json.dumps({"echo_per_second": round(echo_rate), "bridge_per_second": round(bridge_rate),
                      "ratio": round(bridge_rate / echo_rate, 3), "best_ratio": round(best_ratio, 3),
                      "load_before": [round(load, 2) for load in load_before],
                      "rounds": {name: [round(rate) for rate in values] for name, values in rates.items()}}))


if __name__ == "__main__":
    main()
