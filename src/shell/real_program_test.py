#!/usr/bin/env python3
"""The real program in a real window, under Xvfb, driven through WebKitWebDriver.

The test starts its own X server and driver on 127.0.0.1, with a fresh HOME and
XDG folders, so nothing of the user's session is read or changed. It drives the
automation build of the program (the shipped one allows no automation) and
runs the shipped one only to see it refuse to start without a display.

Usage: real_program_test.py --automation PROGRAM --shipped PROGRAM --bus-configuration FILE
"""

import argparse
import contextlib
import glob
import hashlib
import os
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

from desktop_driver import (NETWORK_PROCESS, WEB_PROCESS, Driver, LineReader, PageRejection, XDisplay,
                            isolated_environment, poll, running_children, start_xvfb, stop_process)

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
        with contextlib.closing(sqlite3.connect("file:%s?mode=ro" % database_of(self.root), uri=True)) as database:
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
        # storage to disk, gets no time for 4 s while the window closes: the
        # program ends only after that process, so the next run reads what
        # the page wrote. The program waits 10 s at most; the rest of that is
        # left for a loaded test machine.
        self.program.run('localStorage.setItem("hm-saved", arguments[0]);', '["/held/up"]')
        network, = self.driver.network_processes()
        os.kill(network, signal.SIGSTOP)
        def resume_network_process():
            with contextlib.suppress(ProcessLookupError):
                os.kill(network, signal.SIGCONT)
        def network_process_ended():
            with contextlib.suppress(FileNotFoundError), open("/proc/%d/stat" % network) as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
            return True
        resume = threading.Timer(4, resume_network_process)
        resume.start()
        # Cleanups run last first: the process is resumed, then waited for,
        # so that no late write of this test's lands in the next one's store.
        self.addCleanup(poll, "the held-up network process to end", network_process_ended)
        self.addCleanup(resume.join)
        self.program.close()
        self.program = self.driver.start_program()
        self.assertEqual(self.program.run('return localStorage.getItem("hm-saved");'), '["/held/up"]')

    def test_local_storage_outlasts_a_program_ended_before_its_network_process(self):
        # Ended at once (killed, as WebKitWebDriver ends the program when its
        # session goes) while the network process, held up, still has the
        # page's last write to commit: the next start waits for that process
        # before it reads the storage.
        self.program.run('localStorage.setItem("hm-saved", arguments[0]);', '["/killed/early"]')
        # Session storage is answered by the network process after every
        # write that came before on the same connection.
        self.program.run("return sessionStorage.length;")
        program, = self.driver.program_pids()
        network, = self.driver.network_processes()
        os.kill(network, signal.SIGSTOP)

        def resume_network_process():
            with contextlib.suppress(ProcessLookupError):
                os.kill(network, signal.SIGCONT)
        self.addCleanup(resume_network_process)
        os.kill(program, signal.SIGKILL)
        poll("the program to end", lambda: program not in self.driver.program_pids())
        with contextlib.suppress(AssertionError):
            self.program.request("DELETE")
        started = []
        starting = threading.Thread(target=lambda: started.append(self.driver.start_program()))
        starting.start()

        def watches_network_process():
            # A process descriptor's details name the process it refers to.
            for pid in self.driver.program_pids():
                for details in glob.glob("/proc/%d/fdinfo/*" % pid):
                    with contextlib.suppress(OSError), open(details) as lines:
                        if "Pid:\t%d\n" % network in lines.read():
                            return True
            return False
        # Only a page that shows has read the storage, and only a start that
        # waits for the held-up process watches it.
        poll("the next start to show its page or to wait", lambda: started or watches_network_process())
        resume_network_process()
        starting.join()
        self.program, = started
        self.assertEqual(self.program.run('return localStorage.getItem("hm-saved");'), '["/killed/early"]')


# The page's four values, as a person left them: two protected folders, a
# saved location and the dark theme.
SEEDED = {"hm-protected": '["/A-protected","/B-protected"]', "hm-saved": '["/home/you/Photos"]',
          "hm-theme": '"dark"'}
STORAGE_TEXT = ("Local storage is unavailable. Current results are still shown, but preferences and history "
                "may not persist.")
NOBODY = 65534


def store_folder(home):
    return os.path.join(home, "data", "heathmoor", "localstorage")


def database_of(home):
    found = glob.glob(os.path.join(store_folder(home), "*.localstorage"))
    assert len(found) == 1, found
    return found[0]


def stored_values(database):
    with contextlib.closing(sqlite3.connect("file:%s?mode=ro" % database, uri=True)) as connection:
        rows = connection.execute("SELECT key, value FROM ItemTable").fetchall()
    return {key: bytes(value).decode("utf-16-le") for key, value in rows}


def entry_facts(path):
    """An entry as it is on disk: kind, mode, size, time and contents (a
    link's target; a FIFO is not opened)."""
    facts = os.lstat(path)
    entry = [stat.S_IFMT(facts.st_mode), stat.S_IMODE(facts.st_mode), facts.st_size, facts.st_mtime_ns]
    if stat.S_ISLNK(facts.st_mode):
        entry.append(os.readlink(path))
    elif stat.S_ISREG(facts.st_mode):
        with open(path, "rb") as file:
            entry.append(hashlib.sha256(file.read()).hexdigest())
    return entry


def snapshot(folder):
    """The facts of every entry below FOLDER."""
    entries = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            entries[os.path.relpath(path, folder)] = entry_facts(path)
    return entries


def join_session_bus_of_its_own(test, env):
    """Gives ENV a session bus of its own, stopped when TEST ends."""
    bus = LineReader(["dbus-daemon", "--config-file=" + PROGRAMS.bus_configuration, "--nofork",
                      "--print-address=1"], env)
    test.addCleanup(bus.stop)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.read_line()


def fill(folder):
    """Writes to a file in FOLDER until its file system has no room left."""
    # Unbuffered, so that closing the filler has nothing left to write.
    with open(os.path.join(folder, "filler"), "ab", buffering=0) as filler:
        with contextlib.suppress(OSError):
            while True:
                filler.write(b"\0" * 65536)
        with contextlib.suppress(OSError):
            while True:
                filler.write(b"\0" * 512)


def small_file_system(test, kind, folder):
    """Mounts a file system of KIND ("tmpfs" or "ext4", 8 MiB) on FOLDER until
    TEST ends."""
    os.makedirs(folder, exist_ok=True)
    if kind == "tmpfs":
        mount = ["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", folder]
    else:
        image = folder + ".img"
        with open(image, "wb") as file:
            file.truncate(8 << 20)
        # No blocks kept for root, which the tests run as: full is full.
        subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", image], check=True)
        mount = ["mount", "-o", "loop", image, folder]
    mounted = subprocess.run(mount, capture_output=True, text=True)
    if mounted.returncode != 0:
        test.skipTest("cannot mount %s: %s" % (kind, mounted.stderr.strip()))
    test.addCleanup(subprocess.run, ["umount", "-l", folder], check=True)


class StoredStateTest(unittest.TestCase):
    """The program started on a store that it cannot trust: it shows the
    storage text from the start and leaves every file of the store as it was,
    while the page changes what it holds."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="heathmoor-stored-state-")
        # Homes below it belong to an unprivileged user in some cases.
        os.chmod(cls.root, 0o755)
        cls.xvfb, cls.display = start_xvfb()
        seed_home = cls.home()

        def seed(program):
            # The page writes its values back right after its first render:
            # values seeded before that would be written over with defaults.
            poll("the page's first writes", lambda: program.run(
                "return Object.keys(arguments[0]).every((key) => localStorage.getItem(key) !== null);", SEEDED))
            program.run("for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value);",
                        SEEDED)

        cls.run_program(seed_home, seed)
        cls.seed = store_folder(seed_home)

    @classmethod
    def tearDownClass(cls):
        stop_process(cls.xvfb)
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def home(cls, user=None):
        home = tempfile.mkdtemp(dir=cls.root)
        if user is not None:
            os.chown(home, user, user)
        return home

    @classmethod
    def run_program(cls, home, use, user=None):
        """Starts the program on HOME, hands its session to USE, closes it."""
        env = isolated_environment(home)
        env["DISPLAY"] = cls.display
        if user is not None:
            for folder in (home, env["XDG_RUNTIME_DIR"]):
                os.chown(folder, user, user)
        driver = Driver(env, PROGRAMS.automation, user)
        try:
            program = driver.start_program()
            try:
                return use(program)
            finally:
                program.close()
        finally:
            driver.stop()

    def seeded_home(self, user=None):
        """A home holding the seeded store, owned by USER when given."""
        home = self.home(user)
        shutil.copytree(self.seed, store_folder(home))
        if user is not None:
            for top, folders, files in os.walk(home):
                for name in [top] + [os.path.join(top, entry) for entry in folders + files]:
                    os.lchown(name, user, user)
        return home

    def shown_text(self, program):
        """What the page's error notice says: "" for none."""
        return program.run('const notice = document.querySelector(".notice.error span");'
                           'return notice === null ? "" : notice.textContent;')

    def wait_for_storage_text(self, program):
        poll("the storage text", lambda: self.shown_text(program) == STORAGE_TEXT)

    def change_everything(self, program):
        program.run('localStorage.setItem("hm-protected", "[]"); localStorage.setItem("hm-theme", "\\"light\\"");')

    def fold_log_in(self, home):
        """Moves the changes still in the store's log into its database. Where
        the seed's last changes are still in the log, as a run may leave them,
        SQLite reads their pages from the log in place of the database's own:
        damage done to the database is damage only once they are in it."""
        with contextlib.closing(sqlite3.connect(database_of(home))) as connection:
            connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")

    def replace(self, home, suffix, make):
        """Puts what MAKE builds in place of the store's file ending in SUFFIX."""
        self.fold_log_in(home)
        path = database_of(home) + suffix
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)
        make(path)

    def garbage(self, path):
        with open(path, "wb") as file:
            file.write(os.urandom(4096))

    def rewrite(self, home, edit):
        """Replaces the store's database with EDIT of its bytes."""
        self.fold_log_in(home)
        with open(database_of(home), "rb") as file:
            body = file.read()
        with open(database_of(home), "wb") as file:
            file.write(edit(body))

    def change_database(self, home, *statements):
        with contextlib.closing(sqlite3.connect(database_of(home))) as connection:
            for statement in statements:
                connection.execute(statement)
            connection.commit()

    def test_a_store_the_program_cannot_trust_is_left_as_it_was_and_the_page_says_so(self):
        # A sound database that a link in the store leads to.
        elsewhere = os.path.join(self.root, "elsewhere.localstorage")
        shutil.copy(glob.glob(os.path.join(self.seed, "*.localstorage"))[0], elsewhere)

        def unreadable(home):
            os.chmod(database_of(home), 0)

        def read_only_first_start(home):
            data = os.path.join(home, "data")
            os.makedirs(data)
            os.chown(data, NOBODY, NOBODY)
            os.chmod(data, 0o555)

        def full(home):
            data = os.path.join(home, "data")
            os.makedirs(data)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", data], check=True)
            self.addCleanup(subprocess.run, ["umount", "-l", data], check=True)
            shutil.copytree(self.seed, store_folder(home))
            fill(data)

        # What each case does to a home, whether the home holds the seeded
        # store first, and whether the program runs as an unprivileged user
        # (root reads and writes any file).
        cases = {
            "unreadable database": (unreadable, True, NOBODY),
            "garbage database": (lambda home: self.replace(home, "", self.garbage), True, None),
            "garbage log": (lambda home: self.replace(home, "-wal", self.garbage), True, None),
            "FIFO database": (lambda home: self.replace(home, "", os.mkfifo), True, None),
            "folder database": (lambda home: self.replace(home, "", os.mkdir), True, None),
            "folder log": (lambda home: self.replace(home, "-wal", os.mkdir), True, None),
            "database linked to /dev/zero": (
                lambda home: self.replace(home, "", lambda path: os.symlink("/dev/zero", path)), True, None),
            "database linked to a file elsewhere": (
                lambda home: self.replace(home, "", lambda path: os.symlink(elsewhere, path)), True, None),
            "read-only data folder on a first start": (read_only_first_start, False, NOBODY),
            "full file system": (full, False, None),
            # Sound first bytes, and a body that SQLite or WebKit cannot use.
            "database cut to half": (lambda home: self.rewrite(home, lambda body: body[:len(body) // 2]), True, None),
            "database header followed by random bytes": (
                lambda home: self.rewrite(home, lambda body: body[:100] + os.urandom(len(body))), True, None),
            "sound database of another shape": (
                lambda home: self.change_database(home, "DROP TABLE ItemTable", "CREATE TABLE notes (line TEXT)"),
                True, None),
            "values of another type": (
                lambda home: self.change_database(home, "UPDATE ItemTable SET value = CAST(value AS TEXT)"),
                True, None),
        }
        for case, (lay_out, seeded, user) in cases.items():
            with self.subTest(case=case):
                home = self.seeded_home(user) if seeded else self.home(user)
                lay_out(home)
                before = [snapshot(os.path.join(home, "data")), entry_facts(elsewhere)]

                def use(program):
                    self.wait_for_storage_text(program)
                    self.change_everything(program)
                self.run_program(home, use, user)
                self.assertEqual([snapshot(os.path.join(home, "data")), entry_facts(elsewhere)], before)

    def test_a_missing_store_is_made_and_a_sound_one_is_kept_without_a_word(self):
        home = self.home()
        def first_start(program):
            self.assertEqual(self.shown_text(program), "")
            program.run('localStorage.setItem("hm-protected", arguments[0]);', SEEDED["hm-protected"])
        self.run_program(home, first_start)
        self.assertEqual(stored_values(database_of(home))["hm-protected"], SEEDED["hm-protected"])
        self.run_program(home, lambda program: self.assertEqual(
            [self.shown_text(program), program.run('return localStorage.getItem("hm-protected");')],
            ["", SEEDED["hm-protected"]]))

    def test_a_second_session_on_the_same_home_keeps_its_values_in_memory_and_says_so(self):
        # Two logins of one user: a session bus each, so neither start finds
        # the other on its bus, and one home.
        home = self.seeded_home()
        sessions = []
        for _ in range(2):
            env = isolated_environment(home)
            env["DISPLAY"] = self.display
            join_session_bus_of_its_own(self, env)
            driver = Driver(env, PROGRAMS.automation)
            self.addCleanup(driver.stop)
            sessions.append(driver)
        first = sessions[0].start_program()
        second = sessions[1].start_program()
        read_protected = 'return localStorage.getItem("hm-protected");'
        self.assertEqual([self.shown_text(first), first.run(read_protected)], ["", SEEDED["hm-protected"]])
        self.wait_for_storage_text(second)
        mine = '["/A-protected","/B-protected","/C-protected"]'
        first.run('localStorage.setItem("hm-protected", arguments[0]);', mine)
        first.close()
        # The second writes last, and closes last.
        self.change_everything(second)
        second.close()
        self.assertEqual(stored_values(database_of(home))["hm-protected"], mine)
        # With neither running, a start holds the store again.
        self.run_program(home, lambda program: self.assertEqual(
            [self.shown_text(program), program.run(read_protected)], ["", mine]))

    def test_a_value_that_does_not_parse_is_kept_on_disk_and_the_page_says_so(self):
        home = self.seeded_home()
        with contextlib.closing(sqlite3.connect(database_of(home))) as connection:
            connection.execute("UPDATE ItemTable SET value = ? WHERE key = 'hm-protected'",
                               ('["/A-protected", "/B-prot'.encode("utf-16-le"),))
            connection.commit()
        self.run_program(home, self.wait_for_storage_text)
        stored = stored_values(database_of(home))
        self.assertEqual([stored["hm-protected"], stored["hm-theme"]], ['["/A-protected", "/B-prot', '"dark"'])

    def test_a_disk_that_fills_while_the_program_runs_costs_no_stored_value(self):
        # The page reads its storage once it has loaded and writes its values
        # back at once. The disk fills before that read (as soon as the
        # program has kept the store's second names, which it does just
        # before WebKit starts), or later, as the page writes a protected
        # folder: either way every write from then on is refused with the
        # storage text, and once there is room again the next start has the
        # values as they were.
        def fill_at_start(home, data):
            kept = os.path.join(data, "heathmoor", "localstorage-kept", os.path.basename(database_of(home)))
            filled = threading.Thread(target=lambda: (poll("the store's second names", lambda: os.path.exists(kept)),
                                                      fill(data)))
            filled.start()
            self.addCleanup(filled.join)

            def change_theme(program):
                filled.join()
                # The page read its values, or nothing if WebKit could no
                # longer open the store; either way the theme changes.
                themes = " or ".join("normalize-space(.)='Use %s theme' or @aria-label='Use %s theme'" % (theme, theme)
                                     for theme in ("dark", "light"))
                program.find("//button[%s]" % themes, using="xpath").click()
            return change_theme

        def fill_while_writing(home, data):
            def protect(program):
                poll("the page's first writes",
                     lambda: program.run('return localStorage.getItem("hm-protected") !== null;'))
                fill(data)
                program.find('//nav/button[span="Duplicates"]', using="xpath").click()
                program.button("Protect a folder").click()
                dialog = program.find("dialog[open]")
                program.find("input", dialog).type("/C-protected")
                program.button("Protect folder", dialog).click()
            return protect

        def thrown_away(home, data):
            protect = fill_while_writing(home, data)

            def throw_away(program):
                # What WebKit does with a store it can no longer open.
                database = database_of(home)
                for name in (database, database + "-wal", database + "-shm"):
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(name)
                protect(program)
            return throw_away

        # On ext4 a disk that fills before WebKit first opens the store ends
        # WebKit's network process instead (SIGBUS in SQLite's memory-mapped
        # index of its log), which takes the test's driver with it.
        cases = (("tmpfs", "before the page reads", fill_at_start), ("tmpfs", "while the page writes", fill_while_writing),
                 ("ext4", "while the page writes", fill_while_writing),
                 ("tmpfs", "and WebKit throws the store away", thrown_away))
        for kind, when, lay_out in cases:
            with self.subTest(kind=kind, when=when):
                home = self.home()
                data = os.path.join(home, "data")
                small_file_system(self, kind, data)
                shutil.copytree(self.seed, store_folder(home))
                act = lay_out(home, data)

                def full_run(program):
                    act(program)
                    self.wait_for_storage_text(program)
                self.run_program(home, full_run)
                os.remove(os.path.join(data, "filler"))

                def next_run(program):
                    self.assertEqual(self.shown_text(program), "")
                    return program.run("return Object.fromEntries(Object.keys(arguments[0]).map("
                                       "(key) => [key, localStorage.getItem(key)]));", SEEDED)
                self.assertEqual(self.run_program(home, next_run), SEEDED)
                stored = stored_values(database_of(home))
                self.assertEqual({key: stored[key] for key in SEEDED}, SEEDED)


def desktop_of_its_own(test):
    """The environment of a program with a fresh home and an X server of its
    own, both gone when TEST ends."""
    root = tempfile.mkdtemp(prefix="heathmoor-desktop-")
    test.addCleanup(shutil.rmtree, root, ignore_errors=True)
    env = isolated_environment(root)
    xvfb, env["DISPLAY"] = start_xvfb()
    test.addCleanup(stop_process, xvfb)
    return env


class FullDiskTest(unittest.TestCase):
    """The program on a home whose disk has no room left at all, which is
    when a person most wants a disk-space program: the runtime folder, on a
    desktop a file system of its own, is off that disk."""

    def text(self, program, css):
        return program.run("return document.querySelector(arguments[0])?.textContent ?? null;", css)

    def settles_on(self, what, read, expected):
        poll(what, lambda: read() == expected)

    def test_the_page_scans_compares_and_reviews_on_a_full_disk_and_says_its_storage_is_unavailable(self):
        xvfb, display = start_xvfb()
        self.addCleanup(stop_process, xvfb)
        for kind in ("tmpfs", "ext4"):
            with self.subTest(kind=kind):
                root = tempfile.mkdtemp(prefix="heathmoor-full-disk-")
                self.addCleanup(shutil.rmtree, root, ignore_errors=True)
                home = os.path.join(root, "home")
                small_file_system(self, kind, home)
                env = isolated_environment(home)
                env.update(DISPLAY=display, XDG_STATE_HOME=os.path.join(home, "state"),
                           XDG_RUNTIME_DIR=os.path.join(root, "runtime"))
                os.makedirs(env["XDG_RUNTIME_DIR"], 0o700)
                photos = os.path.join(home, "photos")
                os.makedirs(photos)
                copies = [os.path.join(photos, name) for name in ("beach.jpg", "beach copy.jpg")]
                for path, contents in zip(copies + [os.path.join(photos, "dune.jpg")],
                                          (b"sand" * 3000, b"sand" * 3000, b"dune" * 3000)):
                    with open(path, "wb") as file:
                        file.write(contents)
                fill(home)

                driver = Driver(env, PROGRAMS.automation)
                self.addCleanup(driver.stop)
                program = driver.start_program()
                self.addCleanup(program.close)
                poll("the storage text", lambda: self.text(program, ".notice.error span") == STORAGE_TEXT)

                program.find('//nav/button[span="Duplicates"]', using="xpath").click()
                program.button("Start comparing").click()
                dialog = program.find("dialog[open]")
                program.find("#scan-path", dialog).type(photos)
                program.button("Start scan", dialog).click()
                self.settles_on("the comparison", lambda: self.text(program, "main .activity-card h2"),
                                "Comparison complete")
                self.assertEqual(self.text(program, ".section-title h2"), "1 duplicate groups")

                program.find('//nav/button[span="Large files"]', using="xpath").click()
                program.find('select[aria-label="Size"]').choose("Any size")
                self.settles_on("the files", lambda: sorted(program.run(
                    'return [...document.querySelectorAll(".file-row small[title]")].map((small) => small.title);')),
                    sorted(copies + [os.path.join(photos, "dune.jpg")]))

                # The Trash cannot record a file on a disk with no room: the
                # review says why and moves nothing.
                program.find('//nav/button[span="Duplicates"]', using="xpath").click()
                program.button("Review extra copies").click()
                program.button("Review cleanup").click()
                dialog = program.find("dialog[open]")
                program.button("Move to Trash", dialog).click()
                poll("the review's answer", lambda: self.text(program, 'dialog[open] [role="alert"]'))
                for path in copies:
                    self.assertTrue(os.path.isfile(path), path)
                self.assertEqual(len(driver.web_processes()), 1)


class OneInstanceTest(unittest.TestCase):
    def test_a_second_start_on_the_session_bus_brings_the_first_window_forward_and_ends(self):
        env = desktop_of_its_own(self)
        join_session_bus_of_its_own(self, env)
        driver = Driver(env, PROGRAMS.automation)
        self.addCleanup(driver.stop)
        program = driver.start_program()
        self.addCleanup(program.close)
        first = driver.program_pids()
        screen = XDisplay(env["DISPLAY"])
        self.addCleanup(screen.close)
        screen.cover("in front")
        self.assertEqual(screen.stacking()[-1], "in front")

        second = subprocess.run([PROGRAMS.shipped], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        poll("the first window to come forward", lambda: screen.stacking()[-1] == "Heathmoor")
        self.assertEqual(screen.stacking().count("Heathmoor"), 1)
        self.assertEqual(driver.program_pids(), first)
        program.wait_for_page()

    def test_a_start_while_the_window_closes_gets_a_window_once_the_page_has_stored_its_values(self):
        env = desktop_of_its_own(self)
        join_session_bus_of_its_own(self, env)
        first = subprocess.Popen([PROGRAMS.shipped], env=env)
        self.addCleanup(stop_process, first)
        screen = XDisplay(env["DISPLAY"])
        self.addCleanup(screen.close)
        poll("the page to show", lambda: page_is_shown(screen))
        # The network process that stores the page's values is held while
        # the window closes, so the second start surely comes during the
        # close.
        network, = running_children([first.pid], NETWORK_PROCESS)
        os.kill(network, signal.SIGSTOP)

        def resume_network_process():
            with contextlib.suppress(ProcessLookupError):
                os.kill(network, signal.SIGCONT)
        self.addCleanup(resume_network_process)
        screen.press_close_button("Heathmoor")
        poll("the window to hide", lambda: "Heathmoor" not in screen.stacking())
        second = subprocess.run([PROGRAMS.shipped], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        resume_network_process()
        poll("a window with the page again", lambda: "Heathmoor" in screen.stacking() and page_is_shown(screen))
        self.assertEqual(screen.stacking().count("Heathmoor"), 1)
        self.assertIsNone(first.poll())
        screen.press_close_button("Heathmoor")
        self.assertEqual(first.wait(timeout=60), 0)


def page_is_shown(screen):
    """Whether the page shows in the window. The page is light where the
    window alone shows its dark colour. A page's process killed while WebKit
    still starts it ends the whole program, from inside WebKit; one whose page
    shows does not."""
    brightness = lambda colour: sum(bytes.fromhex(colour[1:])) / 3
    return sum(map(brightness, screen.pixel_colours((400, 300, 800, 500)))) / (400 * 200) > 100


class PageStopTest(unittest.TestCase):
    def test_a_page_that_ends_while_the_disk_is_full_says_so(self):
        env = desktop_of_its_own(self)
        small_file_system(self, "tmpfs", env["XDG_DATA_HOME"])
        program = LineReader(["sh", "-c", 'exec "$0" 2>&1', PROGRAMS.shipped], env)
        self.addCleanup(program.stop)
        screen = XDisplay(env["DISPLAY"])
        self.addCleanup(screen.close)
        poll("the page to show", lambda: page_is_shown(screen))
        fill(env["XDG_DATA_HOME"])
        # WebKit tells only that the process crashed; the full disk says why.
        page, = running_children([program.process.pid], WEB_PROCESS)
        os.kill(page, signal.SIGKILL)
        self.assertIn("The page stopped: there is no space left on the disk where Heathmoor keeps its files.",
                      iter(program.read_line, None))
        # Loaded again on the full disk, the page shows, in one process.
        poll("the page to go", lambda: not page_is_shown(screen))
        screen.move(700, 450)
        screen.press(XDisplay.RETURN)
        poll("the page to show again", lambda: page_is_shown(screen))
        self.assertEqual(len(running_children([program.process.pid], WEB_PROCESS)), 1)

    def test_a_page_whose_process_ends_is_loaded_again_when_asked_and_never_by_itself(self):
        env = desktop_of_its_own(self)
        # The shipped program, seen as a person sees it, and what it says on
        # its standard error stream, which is what the window says.
        program = LineReader(["sh", "-c", 'exec "$0" 2>&1', PROGRAMS.shipped], env)
        self.addCleanup(program.stop)
        screen = XDisplay(env["DISPLAY"])
        self.addCleanup(screen.close)
        pages = lambda: running_children([program.process.pid], WEB_PROCESS)
        for round_number in range(2):
            poll("the page to show", lambda: page_is_shown(screen))
            page, = pages()
            os.kill(page, signal.SIGKILL)
            said = iter(program.read_line, None)
            self.assertIn("The page stopped: its process crashed or was ended by another program.", said)
            # The window stays with the bar that says so, and nothing has
            # started the page again; the bar's button holds the keyboard.
            self.assertIsNone(program.process.poll())
            self.assertEqual(pages(), [], "round %d" % round_number)
            self.assertIn("Heathmoor", screen.stacking())
            poll("the page to go", lambda: not page_is_shown(screen))
            screen.move(700, 450)
            screen.press(XDisplay.RETURN)
        poll("the page to show again", lambda: page_is_shown(screen))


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
    parser.add_argument("--bus-configuration", required=True)
    PROGRAMS, remaining = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + remaining, verbosity=2)
