"""The real program in a real window: an X server, a WebKitWebDriver and the
WebDriver protocol that drives the program's page, for the tests that start
the program itself.

Everything listens on 127.0.0.1 or a private socket; the environment a test
hands to the driver is the one the program gets, so a fresh HOME and XDG
folders keep the user's own session out of reach.
"""

import base64
import ctypes
import ctypes.util
import json
import os
import select
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

DEADLINE_SECONDS = 30
# WebKit's process that writes a page's local storage to disk.
NETWORK_PROCESS = "WebKitNetworkProcess"
# WebKit's process that runs a page.
WEB_PROCESS = "WebKitWebProcess"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
BACKSPACE = "\ue003"
ENTER = "\ue007"
TAB = "\ue004"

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


def isolated_environment(root):
    """The environment of a program whose home and XDG folders are fresh
    folders below ROOT, with no display, no session bus and no portal."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("XDG_", "WAYLAND_", "DBUS_"))}
    runtime_dir = os.path.join(root, "runtime")
    os.makedirs(runtime_dir, 0o700, exist_ok=True)
    env.update(HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_RUNTIME_DIR=runtime_dir,
               GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    env.pop("DISPLAY", None)
    return env


def start_xvfb():
    """An X server on a free display: the process and its DISPLAY name."""
    # Xvfb picks the display and writes its number to the pipe once it
    # serves. Without -noreset it resets when its last client leaves, and a
    # program that connects during the reset is refused the display.
    reader, writer = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1920x1200x24", "-noreset",
                             "-nolisten", "tcp"], pass_fds=[writer])
    os.close(writer)
    with os.fdopen(reader) as display:
        number = display.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def stop_process(process):
    process.terminate()
    process.wait()


def running_children(parents, program):
    """The ids of the running processes whose parent is one of PARENTS and
    whose program file is PROGRAM (a path, or a bare file name)."""
    pids = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            file = os.path.realpath("/proc/%s/exe" % entry)
            if fields[0] != "Z" and int(fields[1]) in parents and program in (file, os.path.basename(file)):
                pids.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return pids


class LineReader:
    """The standard output of a child process, line by line, each read
    waiting up to a deadline."""

    def __init__(self, arguments, env):
        self.process = subprocess.Popen(arguments, env=env, stdout=subprocess.PIPE)
        self.pending = b""

    def read_line(self):
        """The next line, or None when none comes in time or the output ends."""
        deadline = time.monotonic() + DEADLINE_SECONDS
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def stop(self):
        stop_process(self.process)
        self.process.stdout.close()


class BusyProcessors:
    """COUNT endless loops beside the program, each keeping one processor
    busy as a comparison's threads do, until stopped."""

    def __init__(self, count):
        loops = " & ".join(["while :; do :; done"] * count)
        # A process group of their own, so that they all end together, in
        # the session of the programs: where the kernel shares processors
        # out by session, a session of their own would take only its share.
        self.process = subprocess.Popen(["sh", "-c", loops + " & wait"], process_group=0)

    def stop(self):
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()


class PageRejection(Exception):
    """A script in the page rejected; the message is its text."""


class Driver:
    """A WebKitWebDriver process and the WebDriver HTTP protocol it speaks."""

    def __init__(self, env, program, user=None):
        """USER: the number of an unprivileged user to run the driver, and so
        the programs it starts, as; the test's own user when None."""
        self.program = program
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        as_user = {} if user is None else {"user": user, "group": user, "extra_groups": []}
        # Its own process group, so the programs it starts end with it, but
        # the test's session, so that they compete with busy processors the
        # test starts.
        self.process = subprocess.Popen(
            ["WebKitWebDriver", "--port=%d" % self.port, "--host=127.0.0.1"],
            env=env, process_group=0, **as_user)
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
        """A new run of the program, its page rendered."""
        options = {"binary": self.program, "args": []}
        session = self.request("POST", "/session", {
            "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        program = Session(self, session["sessionId"])
        program.wait_for_page()
        return program

    def program_pids(self):
        """The ids of the running programs that this driver started."""
        return running_children([self.process.pid], os.path.realpath(self.program))

    def network_processes(self):
        """The ids of the WebKit network processes of those programs."""
        return running_children(self.program_pids(), NETWORK_PROCESS)

    def web_processes(self):
        """The ids of the WebKit processes that run those programs' pages."""
        return running_children(self.program_pids(), WEB_PROCESS)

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
        """The value of an async function body in the page, or a
        PageRejection with the text the page rejected with."""
        outcome = self.request("POST", "/execute/async",
                               {"script": ASYNC_WRAPPER % body, "args": list(args)})
        if "failure" in outcome:
            raise PageRejection(outcome["failure"])
        return outcome["value"]

    def invoke(self, command, args):
        return self.run("return await window.__HEATHMOOR_BRIDGE__.invoke(arguments[0], arguments[1]);",
                        command, args)

    def wait_for_page(self):
        # The page writes its stored values back right after its first
        # render, in the effects that also set its theme on the root element:
        # a value written before they ran would be written over.
        poll("the page to render", lambda: self.run(
            'return document.readyState === "complete" && '
            'document.getElementById("root").childElementCount > 0 && '
            'document.documentElement.hasAttribute("data-theme");'))

    def find_all(self, css, within=None, using="css selector"):
        """The elements that match a CSS selector (or an XPath), in document order."""
        scope = "" if within is None else "/element/" + within.id
        found = self.request("POST", scope + "/elements", {"using": using, "value": css})
        return [Element(self, entry[ELEMENT]) for entry in found]

    def find(self, css, within=None, using="css selector"):
        """The first element that matches, waiting for it to appear."""
        return poll("an element " + css, lambda: next(iter(self.find_all(css, within, using)), None))

    def button(self, text, within=None):
        """The enabled button whose visible text or label is TEXT, waiting for it."""
        assert '"' not in text, "a button text in quotation marks: " + text
        path = './/button[normalize-space(.)="%s" or @aria-label="%s"]' % (text, text)
        return poll("the button " + repr(text), lambda: next(
            (found for found in self.find_all(path, within, "xpath") if found.enabled()), None))

    def press(self, *keys):
        """Presses and releases each key in turn on the focused element, as
        the keyboard would."""
        actions = [action for key in keys for action in ({"type": "keyDown", "value": key},
                                                         {"type": "keyUp", "value": key})]
        self.request("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def screenshot(self, path):
        with open(path, "wb") as file:
            file.write(base64.b64decode(self.request("GET", "/screenshot")))

    def close(self):
        """Closes the window as its close button does, waits until the
        program has ended by itself, and ends the session."""
        running = self.driver.program_pids()
        self.request("DELETE", "/window")
        poll("the program to end", lambda: not set(running) & set(self.driver.program_pids()))
        # The session outlives its program; WebKitWebDriver takes one at a time.
        self.request("DELETE")


class Element:
    """An element of the page, as WebDriver names it."""

    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def request(self, method, path="", body=None):
        return self.session.request(method, "/element/" + self.id + path, body)

    def click(self):
        # WebDriver scrolls an element only to the window's edge, where the
        # page's fixed review bar may cover it; a person scrolls it to the
        # middle first.
        self.session.run('arguments[0].scrollIntoView({block: "center"});', {ELEMENT: self.id})
        self.request("POST", "/click", {})

    def type(self, text):
        """Replaces the field's text with TEXT, typed key by key: the page
        sees every key as a person's (clearing the field would not tell it)."""
        keys = BACKSPACE * len(self.property("value")) + text
        if keys:
            self.request("POST", "/value", {"text": keys})

    def text(self):
        return self.request("GET", "/text")

    def focus(self):
        """Gives the element the focus from a script, as neither the mouse nor
        the keyboard would."""
        self.session.run("arguments[0].focus();", {ELEMENT: self.id})

    def property(self, name):
        return self.request("GET", "/property/" + name)

    def enabled(self):
        return self.request("GET", "/enabled")

    def choose(self, label):
        """Picks the option of a select element by its visible text."""
        for option in self.session.find_all("option", self):
            if option.text() == label:
                option.click()
                return
        raise AssertionError("no option " + repr(label))


class ClientMessage(ctypes.Structure):
    """Xlib's XClientMessageEvent with 32-bit data, padded to an XEvent's size."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class WindowAttributes(ctypes.Structure):
    """Xlib's XWindowAttributes."""
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("window_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Image(ctypes.Structure):
    """The leading fields of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


# A window may go between listing it and asking about it; Xlib's own error
# handler would end the test at once for that. Kept for the life of the
# process, as Xlib keeps it.
IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda *_: 0)


class XDisplay:
    """What a person at the X server sees, types and clicks: window titles,
    pop-up windows and their pixels, keys, the mouse."""

    CLIENT_MESSAGE = 33
    ESCAPE = 0xff1b
    RETURN = 0xff0d
    VIEWABLE = 2
    Z_PIXMAP = 2
    ALL_PLANES = ctypes.c_ulong(-1).value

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
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        self.x11.XGetImage.restype = ctypes.POINTER(Image)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(Image)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                                 ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                                 ctypes.c_ulong]
        self.x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        self.x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        self.x11.XSetErrorHandler(ctypes.cast(IGNORE_X_ERRORS, ctypes.c_void_p))
        self.display = self.x11.XOpenDisplay(name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + name)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def top_level_windows(self):
        """The windows directly below the root (there is no window manager)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x11.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count))
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x11.XFree(children)
        return windows

    def title(self, window):
        name = ctypes.c_char_p()
        if not self.x11.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return None
        title = name.value.decode("latin-1")
        self.x11.XFree(name)
        return title

    def titles(self):
        """The titles of the top-level windows."""
        return [title for title in map(self.title, self.top_level_windows()) if title is not None]

    def attributes(self, window):
        """The window's attributes; those of an unmapped window for one that has gone."""
        attributes = WindowAttributes()
        if not self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            attributes.map_state = 0
        return attributes

    def origin(self, title):
        """Where the shown top-level window titled TITLE has its top left corner."""
        for window in self.top_level_windows():
            attributes = self.attributes(window)
            if attributes.map_state == self.VIEWABLE and self.title(window) == title:
                return attributes.x, attributes.y
        raise AssertionError("no window " + repr(title))

    def pop_ups(self):
        """The boxes (left, top, right, bottom) of the shown pop-up windows:
        menus, drop-down lists, tooltips."""
        boxes = []
        for window in self.top_level_windows():
            attributes = self.attributes(window)
            if attributes.map_state == self.VIEWABLE and attributes.override_redirect:
                boxes.append((attributes.x, attributes.y, attributes.x + attributes.width,
                              attributes.y + attributes.height))
        return boxes

    def pixel_colours(self, box):
        """The colour the screen shows at each pixel of BOX (left, top, right,
        bottom), row by row, as "#rrggbb"."""
        left, top, right, bottom = box
        image = self.x11.XGetImage(self.display, self.root, left, top, right - left, bottom - top,
                                   self.ALL_PLANES, self.Z_PIXMAP)
        if not image:
            raise AssertionError("cannot read the screen at %r" % (box,))
        try:
            shape = image.contents
            assert shape.bits_per_pixel == 32 and shape.byte_order == 0, (shape.bits_per_pixel, shape.byte_order)
            pixels = ctypes.string_at(shape.data, shape.bytes_per_line * shape.height)
            # Blue, green, red and an unused byte, least significant first.
            return ["#" + pixels[at:at + 3][::-1].hex() for y in range(shape.height)
                    for at in range(y * shape.bytes_per_line, y * shape.bytes_per_line + shape.width * 4, 4)]
        finally:
            self.x11.XDestroyImage(image)

    def cover(self, title):
        """Shows a window titled TITLE over the whole screen, above all others."""
        window = self.x11.XCreateSimpleWindow(self.display, self.root, 0, 0, 1920, 1200, 0, 0, 0)
        self.x11.XStoreName(self.display, window, title.encode())
        self.x11.XMapRaised(self.display, window)
        self.x11.XSync(self.display, 0)

    def stacking(self):
        """The titles of the shown top-level windows, lowest first."""
        return [self.title(window) for window in self.top_level_windows()
                if self.attributes(window).map_state == self.VIEWABLE and self.title(window) is not None]

    def press_close_button(self, title):
        """Asks the shown top-level window titled TITLE to close, as its close
        button does through the window manager."""
        for window in self.top_level_windows():
            if self.attributes(window).map_state == self.VIEWABLE and self.title(window) == title:
                event = ClientMessage(type=self.CLIENT_MESSAGE, window=window, format=32,
                                      message_type=self.x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0))
                event.data[0] = self.x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
                self.x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
                self.x11.XSync(self.display, 0)
                return
        raise AssertionError("no window " + repr(title))

    def move(self, x, y):
        """Moves the mouse to X, Y: without a window manager, the keyboard
        goes to the window under it."""
        self.xtest.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def click(self, x, y):
        """Moves the mouse to X, Y and clicks its first button there."""
        self.xtest.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.xtest.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtest.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def press(self, keysym):
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)
