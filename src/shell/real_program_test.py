#!/usr/bin/env python3
"""The real program in a real window, under Xvfb, driven through WebKitWebDriver.

The test starts its own X server and driver on 127.0.0.1, with a fresh HOME and
XDG folders, so nothing of the user's session is read or changed. It drives the
automation build of the program (the shipped one allows no automation) and
runs the shipped one only to see it refuse to start without a display.

Usage: real_program_test.py --automation PROGRAM --shipped PROGRAM
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

DEADLINE_SECONDS = 30
PROGRAMS = argparse.Namespace()

# Runs BODY (an async function body) in the page and reports its value or its
# rejection as the text it rejected with.
ASYNC_WRAPPER = """
const done = arguments[arguments.length - 1];
(async () => { %s })().then(
  (value) => done({ value: value === undefined ? null : value }),
  (failure) => done({ failure: typeof failure === "string" ? failure : "thrown: " + String(failure) }));
"""


def poll(what, check, deadline_seconds=DEADLINE_SECONDS):
    """Calls check until it returns something truthy; fails after the deadline."""
    deadline = time.monotonic() + deadline_seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Driver:
    """A WebKitWebDriver process and the WebDriver HTTP protocol it speaks."""

    def __init__(self, env):
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        # Its own process group, so the programs it starts end with it.
        self.process = subprocess.Popen(
            ["WebKitWebDriver", "--port=%d" % self.port, "--host=127.0.0.1"],
            env=env, start_new_session=True)
        poll("WebKitWebDriver to listen", self._ready)

    def _ready(self):
        try:
            return self.request("GET", "/status")["ready"]
        except OSError:
            return False

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        call = urllib.request.Request(self.base + path, data=data, method=method,
                                      headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(call, timeout=90) as answer:
                return json.loads(answer.read())["value"]
        except urllib.error.HTTPError as refusal:
            raise AssertionError("%s %s: %s" % (method, path, refusal.read().decode()))

    def start_program(self):
        options = {"binary": PROGRAMS.automation, "args": []}
        session = self.request("POST", "/session", {
            "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        return Session(self, session["sessionId"])

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.process.wait()


class Session:
    """One run of the program, as a WebDriver session."""

    def __init__(self, driver, session_id):
        self.driver = driver
        self.path = "/session/" + session_id

    def request(self, method, path="", body=None):
        return self.driver.request(method, self.path + path, body)

    def run(self, body, *args):
        """The value of an async function body in the page, or an AssertionError
        with the text the page rejected with."""
        outcome = self.request("POST", "/execute/async",
                               {"script": ASYNC_WRAPPER % body, "args": list(args)})
        if "failure" in outcome:
            raise PageRejection(outcome["failure"])
        return outcome["value"]

    def invoke(self, command, args):
        return self.run("return await window.__HEATHMOOR_BRIDGE__.invoke(arguments[0], arguments[1]);",
                        command, args)

    def wait_for_page(self):
        poll("the page to render", lambda: self.run(
            'return document.readyState === "complete" && '
            'document.getElementById("root").childElementCount > 0;'))

    def close(self):
        self.request("DELETE")


class PageRejection(Exception):
    pass


class XDisplay:
    """What a person at the X server sees and types: window titles, keys."""

    ESCAPE = 0xff1b

    def __init__(self, name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + name)

    def titles(self):
        """The titles of the top-level windows (there is no window manager)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x11.XQueryTree(self.display, self.x11.XDefaultRootWindow(self.display), ctypes.byref(root),
                            ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        titles = []
        for i in range(count.value):
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.display, children[i], ctypes.byref(name)) and name.value:
                titles.append(name.value.decode("latin-1"))
                self.x11.XFree(name)
        if children:
            self.x11.XFree(children)
        return titles

    def press(self, keysym):
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


class RealProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="heathmoor-real-program-")
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "WAYLAND_", "DBUS_"))}
        runtime_dir = os.path.join(cls.root, "runtime")
        os.mkdir(runtime_dir, 0o700)
        env.update(HOME=cls.root, XDG_DATA_HOME=os.path.join(cls.root, "data"),
                   XDG_CACHE_HOME=os.path.join(cls.root, "cache"),
                   XDG_CONFIG_HOME=os.path.join(cls.root, "config"), XDG_RUNTIME_DIR=runtime_dir,
                   GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        cls.env = env
        cls.xvfb, env["DISPLAY"] = cls.start_xvfb()
        cls.driver = Driver(env)

    @staticmethod
    def start_xvfb():
        # Xvfb picks a free display and writes its number to the pipe.
        reader, writer = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1920x1200x24", "-noreset",
                                 "-nolisten", "tcp"], pass_fds=[writer])
        os.close(writer)
        with os.fdopen(reader) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return xvfb, ":" + number

    @classmethod
    def tearDownClass(cls):
        cls.driver.stop()
        cls.xvfb.terminate()
        cls.xvfb.wait()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.program = self.driver.start_program()
        self.program.wait_for_page()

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

    def test_local_storage_survives_a_restart(self):
        # The page stores JSON texts and puts its defaults back over anything else.
        self.program.run('localStorage.setItem("hm-theme", JSON.stringify("dark"));')
        self.program.close()
        self.program = self.driver.start_program()
        self.program.wait_for_page()
        self.assertEqual(self.program.run('return localStorage.getItem("hm-theme");'), '"dark"')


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
