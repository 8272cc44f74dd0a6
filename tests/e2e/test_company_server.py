"""Choosing a company server in the real program: typed into the start page's form, granted the page
commands at once, kept in the file "server" across a restart and granted again before its page loads,
and given up again with clear_server."""

import os

import e2e_pages
import harness
from harness import MAIN_TITLE

PREVIEW_TITLE = "텐루 미리보기"


class CompanyServer(harness.TestCase):
    def test_chosen_in_the_form_kept_across_a_restart_and_cleared(self):
        s = self.session()
        company = e2e_pages.serve(s)
        company.add("/favicon.svg", e2e_pages.SVG_ICON, "image/svg+xml")
        # The page asks for the choice while its script first runs: the grant must already be there.
        company.add_driven("/app", "app", title="company app", early=("get_server", {}))
        company.add_driven("/preview", "preview", title="company preview")
        origin = company.origin()
        server_file = os.path.join(s.app_data_dir, "server")

        program = s.launch()
        window = program.wait_for_window(MAIN_TITLE)
        e2e_pages.open_server_form(s.display, window)
        e2e_pages.type_text(s.display, origin)
        e2e_pages.press(s.display, "Return")

        first = company.ready("app")
        self.assertEqual(first["href"], company.url("/app"))
        self.assertTrue(first["has_bridge"])
        self.assertEqual(company.invoke("app", "get_server"), ("resolved", origin))
        with open(server_file, "rb") as f:
            self.assertEqual(f.read(), (origin + "/").encode("utf-8"))
        self.assertEqual(os.listdir(s.app_data_dir).count("server"), 1)

        # A new run reads the choice back: the start page probes the server and moves on to its /app.
        program.stop()
        probes_before = len(company.requested("/favicon.svg?v=2&ts="))
        program = s.launch()
        program.wait_for_window(MAIN_TITLE)
        again = company.ready("app", after=first)
        self.assertEqual(again["href"], company.url("/app"))
        self.assertGreater(len(company.requested("/favicon.svg?v=2&ts=")), probes_before)
        early = company.wait_for_event("early", lambda e: e["doc"] == again["doc"])
        self.assertEqual(early["answer"], {"outcome": "resolved", "value": origin})

        # A preview of the company server, granted as well, outlives the choice.
        self.assertEqual(company.invoke("app", "open_preview", {"url": company.url("/preview")}), ("resolved", None))
        program.wait_for_window(PREVIEW_TITLE)
        company.ready("preview")

        self.assertEqual(company.invoke("app", "clear_server"), ("resolved", None))
        harness.wait_until(lambda: not os.path.exists(server_file), message="the file to go")
        # The main window leaves the company server for the cloud, which this closed network cannot reach.
        company.wait_for_event("pagehide", lambda e: e["doc"] == again["doc"])
        self.assertEqual(company.invoke("preview", "get_server"), ("resolved", None))
        self.assertEqual(len(company.events_of("ready", "app")), 2, "the main window did not come back")
        self.assertTrue(program.running())

    def test_a_host_longer_than_dns_allows_is_refused_and_never_read_back(self):
        s = self.session()
        dev = e2e_pages.dev_server(self, s, wait=180.0)
        dev.add_driven("/dev", "dev", title="dev page")
        server_file = os.path.join(s.app_data_dir, "server")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/dev")})
        program.wait_for_window(MAIN_TITLE)
        dev.ready("dev")

        longest = ".".join(["a" * 63, "b" * 63, "c" * 63, "d" * 61])
        for host in ("x" + longest, "a" * (1 << 20) + ".example"):
            self.assertEqual(dev.invoke("dev", "set_server", {"url": "https://" + host}),
                             ("rejected", "주소 형식이 아니에요"))
        self.assertFalse(os.path.exists(server_file))
        self.assertEqual(dev.invoke("dev", "get_server"), ("resolved", None))

        # A file holding such a host, written by hand, is no choice at the next start.
        program.stop()
        with open(server_file, "w") as f:
            f.write("https://%s/" % ("a" * (1 << 20) + ".example"))
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/dev")})
        program.wait_for_window(MAIN_TITLE)
        first = dev.ready("dev", after=dev.events_of("ready", "dev")[-1])
        self.assertEqual(dev.invoke("dev", "get_server"), ("resolved", None))
        self.assertTrue(first["has_bridge"])

        # The longest name DNS can carry is still a choice.
        self.assertEqual(dev.invoke("dev", "set_server", {"url": longest}), ("resolved", "https://" + longest))
        with open(server_file, "rb") as f:
            self.assertEqual(f.read(), ("https://%s/" % longest).encode("ascii"))


if __name__ == "__main__":
    harness.main()
