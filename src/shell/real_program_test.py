#!/usr/bin/env python3
"""The real program in a real window, under Xvfb, driven through WebKitWebDriver.

The test starts its own X server and driver on 127.0.0.1, with a fresh HOME and
XDG folders, so nothing of the user's session is read or changed. It drives the
automation build of the program (the shipped one allows no automation) and
runs the shipped one only to see it refuse to start without a display.

Usage: real_program_test.py --automation PROGRAM --shipped PROGRAM
"""

import argparse
import contextlib
import glob
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import unittest

from desktop_driver import Driver, PageRejection, XDisplay, isolated_environment, poll, start_xvfb, stop_process

PROGRAMS = argparse.Namespace()


class RealProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="heathmoor-real-program-")
        cls.env = isolated_environment(cls.root)
        cls.xvfb, cls.env["DISPLAY"] = start_xvfb()
        cls.driver = Driver(cls.env, PROGRAMS.automation)

    @classmethod
    def tearDownClass(cls):
        cls.driver.stop()
        stop_process(cls.xvfb)
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.program = self.driver.start_program()

    def tearDown(self):
        self.program.close()

    def inner_size(self):
        return self.program.run("return [window.innerWidth, window.innerHeight];")

    def test_window_opens_at_its_size_and_refuses_to_shrink_below_its_minimum(self):
        self.assertEqual(self.program.request("GET", "/title"), "Heathmoor — A little care. A lot of room.")
        self.assertEqual(self.inner_size(), [1440, 920])
        self.program.request("POST", "/window/rect", {"width": 500, "height": 400})
        self.assertEqual(self.inner_size(), [880, 640])
        # No upper limit: it grows past its opening size.
        self.program.request("POST", "/window/rect", {"width": 1800, "height": 1100})
        self.assertEqual(self.inner_size(), [1800, 1100])

    def test_page_script_style_logo_and_fonts_come_from_the_embedded_files(self):
        page = self.program.run("""
            const logo = new Image();
            logo.src = "/heathmoor.svg";
            await logo.decode();
            const fonts = await Promise.all([
              document.fonts.load("16px 'Manrope Variable'"),
              document.fonts.load("16px 'DM Mono'")]);
            return {
              address: location.href,
              rendered: document.getElementById("root").innerHTML !== "",
              bodyMargin: getComputedStyle(document.body).margin,
              logo: [logo.naturalWidth, logo.naturalHeight],
              fontsLoaded: fonts.map((faces) => faces.length > 0 && faces.every((f) => f.status === "loaded")),
              marker: window.__HEATHMOOR_SHELL__ === true,
              platform: window.__HEATHMOOR_BRIDGE__.platform,
            };""")
        self.assertEqual(page, {
            "address": "heathmoor://localhost/index.html", "rendered": True, "bodyMargin": "0px",
            "logo": [512, 512], "fontsLoaded": [True, True], "marker": True, "platform": "linux"})

    def test_a_scan_round_trips_through_the_bridge(self):
        folder = tempfile.mkdtemp(dir=self.root)
        for name, size in (("a.bin", 1000), ("b.bin", 2500)):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(b"x" * size)
        scan_id = self.program.invoke("start_scan", {"path": folder})
        self.assertIsInstance(scan_id, int)

        def finished():
            status = self.program.invoke("scan_status", {"scanId": scan_id})
            return status if status["phase"] != "scanning" else None
        status = poll("the scan to finish", finished)
        self.assertEqual(status["phase"], "complete")
        self.assertEqual(status["scanId"], scan_id)
        self.assertEqual(status["root"]["logical"], 3500)

    def test_refusals_reach_the_page_as_their_text(self):
        cases = {
            "plugin:dialog|message": "Command plugin:dialog|message not allowed by ACL",
            "plugin:dialog|ask": "Command plugin:dialog|ask not allowed by ACL",
            "Start_scan": "Command Start_scan not found",
        }
        for command, text in cases.items():
            with self.subTest(command=command):
                with self.assertRaises(PageRejection) as refused:
                    self.program.invoke(command, {})
                self.assertEqual(str(refused.exception), text)

    def test_inline_script_does_not_run_and_no_other_origin_is_reachable(self):
        # The driver's own address: something does listen there.
        other_origin = self.driver.base + "/status"
        outcome = self.program.run("""
            const violations = [];
            document.addEventListener("securitypolicyviolation",
                                      (event) => violations.push(event.effectiveDirective));
            const inline = document.createElement("script");
            inline.textContent = "window.inlineScriptRan = true;";
            document.body.append(inline);
            const reach = (address) => fetch(address).then(() => "reached", () => "refused");
            const fetches = [await reach(arguments[0]), await reach("/index.html")];
            while (violations.length < 3) await new Promise((wake) => setTimeout(wake, 20));
            return { inlineRan: window.inlineScriptRan === true, fetches, violations: violations.sort() };
            """, other_origin)
        self.assertEqual(outcome, {"inlineRan": False, "fetches": ["refused", "refused"],
                                   "violations": ["connect-src", "connect-src", "script-src-elem"]})

    def test_the_file_choosers_open_over_the_window_and_cancelling_one_answers_null(self):
        cases = (("plugin:dialog|open", {"directory": True, "multiple": False,
                                         "title": "Choose a location for Heathmoor"}),
                 ("plugin:dialog|save", {"title": "Save the list"}))
        screen = XDisplay(self.env["DISPLAY"])
        try:
            for command, options in cases:
                with self.subTest(command=command):
                    self.program.run("""
                        window.chosen = null;
                        window.__HEATHMOOR_BRIDGE__.invoke(arguments[0], {options: arguments[1]}).then(
                          (value) => { window.chosen = {value}; }, (failure) => { window.chosen = {failure}; });
                        """, command, options)
                    title = options["title"]
                    poll(command + " to open", lambda: title in screen.titles())
                    screen.press(XDisplay.ESCAPE)
                    chosen = poll(command + " to answer", lambda: self.program.run("return window.chosen;"))
                    self.assertEqual(chosen, {"value": None})
                    poll(command + " to close", lambda: title not in screen.titles())
        finally:
            screen.close()

    def stored_text(self, key):
        """The text under KEY in the page's local storage database on disk."""
        found = glob.glob(os.path.join(self.root, "data", "heathmoor", "**", "*.localstorage"), recursive=True)
        self.assertEqual(len(found), 1, found)
        with contextlib.closing(sqlite3.connect("file:%s?mode=ro" % found[0], uri=True)) as database:
            row = database.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
        return None if row is None else bytes(row[0]).decode("utf-16-le")

    def test_local_storage_survives_a_restart(self):
        # The page stores JSON texts. Each round writes and closes the window
        # at once, as a person who changes a setting and quits does: once the
        # program has ended the value is on disk, and the next run reads it.
        for round_number in range(20):
            location = '["/round/%d"]' % round_number
            self.program.run('localStorage.setItem("hm-saved", arguments[0]);', location)
            self.program.close()
            self.assertEqual(self.stored_text("hm-saved"), location, "round %d, on disk" % round_number)
            self.program = self.driver.start_program()
            self.assertEqual(self.program.run('return localStorage.getItem("hm-saved");'), location,
                             "round %d, read back" % round_number)


    def test_local_storage_outlasts_a_network_process_held_up_as_the_window_closes(self):
        # A machine so busy that WebKit's network process, which writes the
        # storage to disk, gets no time for 8 s while the window closes: the
        # program ends only after that process, so the next run reads what
        # the page wrote.
        self.program.run('localStorage.setItem("hm-saved", arguments[0]);', '["/held/up"]')
        network, = self.driver.network_processes()
        os.kill(network, signal.SIGSTOP)
        def resume_network_process():
            with contextlib.suppress(ProcessLookupError):
                os.kill(network, signal.SIGCONT)
        resume = threading.Timer(8, resume_network_process)
        resume.start()
        self.addCleanup(resume.join)
        self.program.close()
        self.program = self.driver.start_program()
        self.assertEqual(self.program.run('return localStorage.getItem("hm-saved");'), '["/held/up"]')


class StartFailureTest(unittest.TestCase):
    def test_without_a_display_the_program_ends_with_status_101(self):
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        ended = subprocess.run([PROGRAMS.shipped], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(ended.returncode, 101)
        self.assertTrue(ended.stderr.startswith("Heathmoor could not start: "), ended.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--automation", required=True)
    parser.add_argument("--shipped", required=True)
    PROGRAMS, remaining = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + remaining, verbosity=2)
