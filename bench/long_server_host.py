#!/usr/bin/env python3
"""Resident memory of tenru-desktop when a page chooses a company server with a very long host, and at
the next start when the file "server" holds that host.

The program shows a driven page on the development origin (which may call set_server); once it has
settled, the page calls set_server with a host of --length bytes. Memory is the resident set of the
program's own process (the shell's state lives there, not in WebKit's helpers), read before the call
and after it has settled. Then the program is stopped, the file "server" is written with the same
host, and the program is started again: its resident set once the page has loaded is compared with a
start without the file.

    bench/long_server_host.py --program build/tenru-desktop --build build [--length 1048576]

Goal: a few MB at most in either case, whatever the length.
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import e2e_pages  # noqa: E402
import harness  # noqa: E402

SETTLE = 3.0


def rss_kib(program):
    return harness.memory_kib([program.pid])["rss"]


def start(s, server):
    program = s.launch(env={"TENRU_DEV_URL": server.url("/dev")})
    program.wait_for_window(harness.MAIN_TITLE, timeout=90)
    ready = server.ready("dev", timeout=90)
    time.sleep(SETTLE)
    return program, ready


def run(length):
    s = harness.Session("bench-long-server-host")
    try:
        server = e2e_pages.serve(s, harness.LOCAL_DEV_PORT)
        server.add_driven("/dev", "dev", title="dev page")
        host = "a" * (length - len(".example")) + ".example"

        program, _ = start(s, server)
        before = rss_kib(program)
        # An accepted server takes the main window away from the page before its answer can be reported.
        try:
            reply = server.run("dev", "return await invoke('set_server', %s);" % json.dumps({"url": "https://" + host}),
                               timeout=60)
            answer = (reply["outcome"], reply["value"])
        except AssertionError:
            answer = ("no answer", "the page was navigated away")
        time.sleep(SETTLE)
        after = rss_kib(program)
        program.stop()

        baseline_program, _ = start(s, server)
        baseline = rss_kib(baseline_program)
        baseline_program.stop()

        os.makedirs(s.app_data_dir, exist_ok=True)
        with open(os.path.join(s.app_data_dir, "server"), "w") as f:
            f.write("https://%s/" % host)
        # The saved server takes the main window away from the development page, so the process is read
        # once the window is up and has settled.
        restarted = s.launch(env={"TENRU_DEV_URL": server.url("/dev")})
        restarted.wait_for_window(harness.MAIN_TITLE, timeout=90)
        time.sleep(SETTLE * 2)
        with_file = rss_kib(restarted)
        restarted.stop()
        return {
            "host_bytes": len(host),
            "set_server_answer": list(answer),
            "set_server_rss_kib": {"before": before, "after": after, "growth": after - before},
            "next_start_rss_kib": {"without_file": baseline, "with_file": with_file, "growth": with_file - baseline},
        }
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--length", type=int, default=1 << 20)
    options = parser.parse_args()
    harness.OPTIONS.program = os.path.abspath(options.program)
    harness.OPTIONS.build = os.path.abspath(options.build)
    result = run(options.length)
    # The page's answer may be the whole host; only its start is worth printing.
    result["set_server_answer"][1] = str(result["set_server_answer"][1])[:60]
    print(json.dumps(result, indent=2, ensure_ascii=False))


if __name__ == "__main__":
    main()
