#!/usr/bin/env python3
"""Start-up time and memory of tenru-desktop against a bare WebKit2GTK program.

Both open the same loopback page under Xvfb with a window manager and a session bus, in the same
fresh environment, and both run WebKit's web-process sandbox (the program always does). Start-up is
the time from exec to the page's report of its load event arriving at the server; memory is summed
over the whole process tree (the program and WebKit's helper processes) once the page has loaded and
the processes have settled: resident set (RSS), proportional set (Pss) and private pages (USS).

    bench/startup.py --program build/tenru-desktop --build build [--runs 7]

Goal: start-up within 1.02x of the bare program at the median, the tree's Pss no more than 5 MB above it.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402

SETTLE = 6.0


def build_bare(build):
    source = os.path.join(HERE, "bare_webkit.c")
    target = os.path.join(build, "bench", "bare_webkit")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["cc", "-O2", source, "-o", target] + flags, check=True)
    return target


def one_run(kind, program, bare, sandbox):
    s = harness.Session("bench-" + kind)
    try:
        server = s.server()
        server.add_page("/bench.html", harness.page("bench", "<p>start-up benchmark</p>"))
        url = server.url("/bench.html")
        env = {"TENRU_DEV_URL": url}
        started = time.monotonic()
        if kind == "tenru":
            launched = s.launch(env=env)
        else:
            launched = s.launch(args=(["--sandbox"] if sandbox else []) + [url], env=env, executable=bare)
        loaded = server.wait_for_event("load", timeout=90)
        startup = loaded["received"] - started
        time.sleep(SETTLE)
        tree = launched.tree()
        memory = harness.memory_kib(tree)
        return {"startup_s": startup, "pss_kib": memory["pss"], "uss_kib": memory["uss"], "rss_kib": memory["rss"],
                "processes": len(tree)}
    finally:
        s.close()


def summary(runs):
    keys = ("startup_s", "pss_kib", "uss_kib", "rss_kib", "processes")
    row = {key: statistics.median(r[key] for r in runs) for key in keys}
    row["startup_min_s"] = min(r["startup_s"] for r in runs)
    return row


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--no-sandbox-bare", action="store_true",
                        help="run the bare program with WebKit's default (no web-process sandbox)")
    options = parser.parse_args()
    harness.OPTIONS.program = os.path.abspath(options.program)
    harness.OPTIONS.build = os.path.abspath(options.build)
    bare = build_bare(harness.OPTIONS.build)
    # The program turns on WebKit's web-process sandbox; the bare one does the same unless told not to.
    sandbox = not options.no_sandbox_bare

    # One run of each first, not counted: it fills the page cache for both.
    one_run("tenru", options.program, bare, sandbox)
    one_run("bare", options.program, bare, sandbox)
    results = {"tenru": [], "bare": []}
    for _ in range(options.runs):
        for kind in ("tenru", "bare"):
            results[kind].append(one_run(kind, options.program, bare, sandbox))

    tenru, base = summary(results["tenru"]), summary(results["bare"])
    ratio = tenru["startup_s"] / base["startup_s"]
    ratio_min = tenru["startup_min_s"] / base["startup_min_s"]
    extra_rss_mb = (tenru["rss_kib"] - base["rss_kib"]) / 1024.0
    extra_pss_mb = (tenru["pss_kib"] - base["pss_kib"]) / 1024.0
    print("runs: %d each, alternating; medians unless said; bare sandbox %s" % (options.runs, "on" if sandbox else "off"))
    print("%-14s %10s %10s %9s %9s %9s %6s" % ("", "start-up", "fastest", "RSS MB", "Pss MB", "USS MB", "procs"))
    for name, row in (("tenru-desktop", tenru), ("bare WebKit", base)):
        print("%-14s %9.3fs %9.3fs %9.1f %9.1f %9.1f %6d" % (
            name, row["startup_s"], row["startup_min_s"], row["rss_kib"] / 1024.0, row["pss_kib"] / 1024.0,
            row["uss_kib"] / 1024.0, row["processes"]))
    print("start-up ratio %.3f median, %.3f fastest (goal <= 1.02): %s"
          % (ratio, ratio_min, "met" if ratio <= 1.02 else "NOT met"))
    # Pss counts a shared library's pages once over the processes that map them, so the program's own
    # share is what the tree adds; both trees run in the same fresh environment.
    print("memory %+.1f MB RSS, %+.1f MB Pss (goal <= +5 MB Pss): %s"
          % (extra_rss_mb, extra_pss_mb, "met" if extra_pss_mb <= 5 else "NOT met"))
    out = os.path.join(harness.OPTIONS.build, "bench", "startup.json")
    with open(out, "w") as f:
        json.dump({"runs": results, "median": {"tenru": tenru, "bare": base}, "startup_ratio": ratio,
                   "startup_ratio_fastest": ratio_min,
                   "extra_rss_mb": extra_rss_mb, "extra_pss_mb": extra_pss_mb, "bare_sandbox": sandbox}, f, indent=2)
    print("details: " + out)


if __name__ == "__main__":
    main()
