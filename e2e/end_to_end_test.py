#!/usr/bin/env python3
"""Heathmoor used end to end as a person would: the test build of the real
program, its real window under Xvfb, driven through WebKitWebDriver, with a
private session bus and a fresh home, temporary folder and Trash for each
scenario. Each step leaves a screenshot in the output folder.

Usage: end_to_end_test.py --program PROGRAM --file-manager PROGRAM --bus-configuration FILE
                          --output FOLDER
"""

import argparse
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from desktop_driver import ELEMENT, ENTER, TAB, BusyProcessors, Driver, XDisplay, poll
from desktop_session import Desktop, make_home
from fixtures import (DAY_SECONDS, Duplicates, Library, ManyDuplicates, format_bytes, looks_alike, mean_brightness,
                      png_colours, trashed, write)

OPTIONS = argparse.Namespace()
DESKTOP = None

# What the page shows, read in one call so that a list is seen at one moment.
READ_ROWS = """return [...document.querySelectorAll(".file-row")].map((row) => [
  row.querySelector(".file-name strong").textContent, row.querySelector(".file-size strong").textContent]);"""
READ_GROUPS = """return [...document.querySelectorAll(".duplicate-group")].map((group) => [
  group.querySelectorAll(".duplicate-row").length, group.querySelector(".group-title strong").textContent,
  [...group.querySelectorAll(".duplicate-row small[title]")].map((small) => small.title).sort()]).sort();"""
READ_SELECTED = """return [...document.querySelectorAll(".duplicate-row")]
  .filter((row) => row.querySelector("input").checked).map((row) => row.querySelector("small[title]").title).sort();"""
READ_CARDS = """return [...document.querySelectorAll(".target-card")].map((card) => [
  card.querySelector("strong").textContent, card.querySelector("small").textContent]);"""
# Every state the scan strip and the activity card go through from now on.
RECORD_STATES = """
window.seenStates = [];
const note = () => {
  const state = document.querySelector(".scan-state")?.textContent ?? "";
  const heading = document.querySelector("main .activity-card h2")?.textContent ?? "";
  const last = window.seenStates[window.seenStates.length - 1];
  if (!last || last[0] !== state || last[1] !== heading) window.seenStates.push([state, heading]);
};
new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
"""

# Every comparison_status call from now on: the firstGroup it asked for, and
# its answer's length and group ids. The bridge is frozen and keeps its own
# fetch, but it serialises through JSON.stringify and reads through
# Response.text, which the page can still wrap.
# The comparison's polls and their answers, whether an answer came whole or,
# being large, in parts (counted).
RECORD_POLLS = """
window.polls = [];
window.answers = [];
window.parts = 0;
const stringify = JSON.stringify;
JSON.stringify = function (value, ...rest) {
  if (value !== null && typeof value === "object" && "firstGroup" in value) window.polls.push(value.firstGroup);
  return stringify.call(this, value, ...rest);
};
const parse = JSON.parse;
JSON.parse = function (text, ...rest) {
  const value = parse.call(this, text, ...rest);
  if (value !== null && typeof value === "object" && "groups" in value && "phase" in value) {
    window.answers.push([text.length, value.scanId, value.groups.map((group) => group.id)]);
  }
  return value;
};
const text = Response.prototype.text;
Response.prototype.text = function () {
  if (this.url.includes("/part/")) window.parts += 1;
  return text.call(this);
};
"""


class Scenario(unittest.TestCase):
    """One person's session: a fresh home and a program started in it."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="heathmoor-home-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.locations = make_home(self.home)
        self.env = DESKTOP.environment(self.home)
        self.data_home = self.env["XDG_DATA_HOME"]
        self.driver = Driver(self.env, OPTIONS.program)
        self.addCleanup(self.driver.stop)
        self.program = self.driver.start_program()
        self.addCleanup(lambda: self.program and self.program.close())
        self.shots = 0

    def shot(self, step, showing=None):
        """A screenshot of the window, scrolled first to what SHOWING selects."""
        if showing is not None:
            self.read("document.querySelector(arguments[0]).scrollIntoView({block: 'nearest'});", showing)
        self.shots += 1
        name = "%s-%02d-%s.png" % (self._testMethodName.removeprefix("test_"), self.shots, step)
        self.program.screenshot(os.path.join(OPTIONS.output, name))

    def read(self, script, *args):
        return self.program.run(script, *args)

    def text(self, css):
        return self.read("return document.querySelector(arguments[0])?.textContent ?? null;", css)

    def settles_on(self, what, read, expected):
        """Waits until READ gives EXPECTED; fails showing the last value."""
        last = []

        def matches():
            last[:] = [read()]
            return last[0] == expected
        try:
            poll(what, matches)
        except AssertionError:
            self.assertEqual(last[0], expected, "gave up waiting for " + what)

    def brightness_inside(self, element):
        """How bright the window draws ELEMENT, 3 px in from its edges."""
        box = self.read("""const box = arguments[0].getBoundingClientRect(), scale = devicePixelRatio;
          return [box.left + 3, box.top + 3, box.right - 3, box.bottom - 3].map((edge) => Math.round(edge * scale));""",
                        {ELEMENT: element.id})
        return mean_brightness(base64.b64decode(self.program.request("GET", "/screenshot")), box)

    def rows(self):
        return self.read(READ_ROWS)

    def go_to(self, view):
        self.program.find('//nav/button[span="%s"]' % view, using="xpath").click()
        self.settles_on("the view " + view, lambda: self.text(".nav-active span"), view)

    def scan_through_dialog(self, path, opener="Scan a location"):
        """Opens the scan dialog, types PATH and starts the scan."""
        self.program.button(opener).click()
        dialog = self.program.find("dialog[open]")
        self.program.find("#scan-path", dialog).type(path)
        self.shot("scan-dialog")
        self.program.button("Start scan", dialog).click()
        return dialog

    def scan_completes(self, path, opener="Scan a location"):
        self.scan_through_dialog(path, opener)
        self.settles_on("the scan to complete", lambda: self.text(".scan-state"), "Scan complete")

    def choose(self, filter_label, option):
        self.program.find('select[aria-label="%s"]' % filter_label).choose(option)

    def move_selection_to_trash(self):
        """Opens the review and presses Move to Trash; the dialog it leaves."""
        self.program.button("Review cleanup").click()
        dialog = self.program.find("dialog[open]")
        self.program.button("Move to Trash", dialog).click()
        return dialog

    def restart(self):
        self.program.close()
        self.program = self.driver.start_program()

    def compared_duplicates(self):
        """The duplicates fixture, scanned from the Duplicates view, whose
        comparison then runs by itself."""
        duplicates = Duplicates(os.path.join(self.home, "pictures"))
        self.go_to("Duplicates")
        self.scan_completes(duplicates.root, opener="Start comparing")
        self.settles_on("the comparison", lambda: self.text("main .activity-card h2"), "Comparison complete")
        return duplicates

    def test_first_start_shows_the_overview_light_and_the_locations_of_the_home(self):
        self.settles_on("the theme", lambda: self.read("return document.documentElement.dataset.theme;"), "light")
        self.program.button("Use dark theme")
        self.assertEqual(self.text("h1"), "A little care.A lot of room.")
        self.assertIsNone(self.text(".scan-strip"))
        self.settles_on("the locations", lambda: self.text(".tool-card.cleanup small"), "3 locations found")
        self.shot("overview")

        self.go_to("Cleanup")
        self.settles_on("the clean-up cards", lambda: self.read(READ_CARDS),
                        [list(card) for card in self.locations["cleanup"]])
        self.shot("cleanup-locations")
        self.go_to("Large files")
        self.settles_on("the download cards", lambda: self.read(READ_CARDS),
                        [list(card) for card in self.locations["large"]])
        self.shot("large-file-locations")

    def test_a_typed_folder_is_scanned_and_its_largest_files_are_paged_and_filtered(self):
        library = Library(os.path.join(self.home, "library"))
        self.read(RECORD_STATES)
        self.scan_through_dialog(library.root)
        self.settles_on("the scan to complete", lambda: self.text(".scan-state"), "Scan complete")
        # The library is small: its scan may end before the page's first
        # status poll, so "Scanning" may be skipped, but nothing else may
        # appear, and nothing out of order.
        states = self.read("return window.seenStates;")
        order = [["", ""], ["", "Opening your location\u2026"], ["Scanning", "Getting the lay of the land\u2026"],
                 ["Scan complete", "Scan complete"]]
        places = [order.index(state) if state in order else -1 for state in states]
        self.assertNotIn(-1, places, states)
        self.assertEqual(places, sorted(places), states)
        self.assertEqual(states[-1], ["Scan complete", "Scan complete"])
        self.shot("scan-complete")

        count = self.read("return arguments[0].toLocaleString();", library.items_below_root())
        self.assertEqual(self.text(".scan-location span"),
                         "%s files \u00b7 %s scanned \u00b7 0 skipped" % (count, format_bytes(library.total_bytes())))
        # The scan opens the large-file list, which starts at 100 MiB and up.
        self.assertEqual(self.text(".nav-active span"), "Large files")
        largest = library.rows()
        self.settles_on("the first page", self.rows, [list(row) for row in largest[:60]])
        self.assertEqual(self.text(".file-panel .pagination span"), "65 matching files \u00b7 age means last modified")
        self.shot("largest-files")
        self.program.button("Next page").click()
        self.settles_on("the second page", self.rows, [list(row) for row in largest[60:]])
        self.shot("second-page")
        self.program.button("Previous page").click()
        self.settles_on("the first page again", self.rows, [list(row) for row in largest[:60]])

        filters = (
            ("search", lambda: self.program.find('input[aria-label="Search filenames"]').type("video-1"),
             lambda name, old: name.startswith("video-1"),
             lambda: self.program.find('input[aria-label="Search filenames"]').type("")),
            ("extension", lambda: self.choose("File type", "bin"), lambda name, old: name.endswith(".bin"),
             lambda: self.choose("File type", "All files")),
            ("age", lambda: self.choose("Not modified", "1+ year"), lambda name, old: old,
             lambda: self.choose("Not modified", "Any time")),
        )
        for name, narrow, keep, reset in filters:
            with self.subTest(filter=name):
                narrow()
                expected = library.rows(keep)
                self.settles_on("the " + name + " filter", self.rows, [list(row) for row in expected])
                self.assertEqual(self.text(".file-panel .pagination span"),
                                 "%d matching files \u00b7 age means last modified" % len(expected))
                self.shot(name + "-filter")
                reset()
                self.settles_on("the unfiltered list", self.rows, [list(row) for row in largest[:60]])

    def test_extra_copies_go_to_the_trash_and_the_session_survives_a_restart(self):
        duplicates = self.compared_duplicates()
        self.assertEqual(self.text(".section-title h2"), "2 duplicate groups")
        self.settles_on("the groups", lambda: [tuple(group) for group in self.read(READ_GROUPS)],
                        duplicates.expected_groups())
        self.assertEqual(self.text(".duplicate-summary strong"), format_bytes(duplicates.extra_bytes()))
        self.shot("groups")

        self.program.button("Review extra copies").click()
        self.assertEqual(self.text('.notice[role="status"] span'),
                         "Additional copies added to review. Protected copies stay unselected.")
        selected = self.read(READ_SELECTED)
        kept = sorted(set(duplicates.every_file()) - set(selected))
        self.assertEqual(len(selected), 3)
        self.assertEqual(len(kept), 2)
        self.assertEqual(self.text(".review-dock strong"), "3 files selected")
        self.shot("extra-copies-reviewed")

        self.move_selection_to_trash()
        self.settles_on("the dialog to close", lambda: self.text("dialog[open]"), None)
        moved = format_bytes(duplicates.extra_bytes())
        message = self.text('.notice[role="status"] span')
        self.assertTrue(message.startswith("3 files moved to the Trash (%s). Free-space change: " % moved), message)
        self.shot("moved-to-trash", showing=".notice")
        trash = trashed(self.data_home)
        self.assertEqual(sorted(trash), selected)
        for path in selected:
            self.assertFalse(os.path.lexists(path), path)
            self.assertTrue(os.path.isfile(trash[path]), trash[path])
        for path in kept:
            self.assertTrue(os.path.isfile(path), path)

        self.go_to("Large files")
        self.choose("Size", "Any size")
        listed = lambda: sorted(self.read(
            'return [...document.querySelectorAll(".file-row small[title]")].map((small) => small.title);'))
        self.settles_on("the list without the moved files", listed, duplicates.files_on_disk())
        self.go_to("History")
        self.assertEqual(self.text(".history-list h3"), "3 files moved to the Trash")
        self.assertTrue(self.text(".history-list p").endswith(" \u00b7 0 skipped or failed"))
        self.assertEqual(self.text(".history-list strong"), moved)

        self.program.button("Use dark theme").click()
        self.go_to("Duplicates")
        self.program.button("Save location").click()
        self.shot("before-restart")
        self.restart()
        self.settles_on("the theme", lambda: self.read("return document.documentElement.dataset.theme;"), "dark")
        saved = self.program.find('.saved-list button[title="%s"]' % duplicates.root)
        self.assertEqual(saved.text(), "pictures")
        self.go_to("History")
        self.assertEqual(self.text(".history-list h3"), "3 files moved to the Trash")
        self.shot("after-restart")

    def test_a_long_comparison_polls_only_for_new_groups_and_stops_when_asked(self):
        many = ManyDuplicates(os.path.join(self.home, "many"))
        self.read(RECORD_POLLS)
        self.go_to("Duplicates")
        self.scan_through_dialog(many.root, opener="Start comparing")
        # The comparison starts by itself once the scan completes, so the
        # strip can go on to "Comparing …" between two reads.
        poll("the scan to complete",
             lambda: (self.text(".scan-state") or "").startswith(("Scan complete", "Comparing")))
        received = lambda: sum(len(ids) for _, _, ids in self.read("return window.answers;"))
        # A person looks around while it compares.
        views = ["The heath", "Large files", "Cleanup", "History", "Duplicates"]

        def look_around():
            self.go_to(views[0])
            views.append(views.pop(0))
            return received() == many.GROUPS
        poll("the small groups", look_around)
        self.go_to("Duplicates")
        self.settles_on("every group on the page", lambda: self.text(".section-title h2"),
                        "%d duplicate groups" % many.GROUPS)
        self.assertEqual(self.text("main .activity-card h2"), "Reading files for comparison\u2026")
        self.shot("groups-while-comparing")

        # Stop while the huge pair is being read: the card leaves "Stopping
        # safely…" for the stopped state.
        self.program.button("Stop").click()
        self.settles_on("the stop", lambda: self.text("main .activity-card h2"),
                        "Stopped \u00b7 partial results available")
        self.shot("stopped")

        asked, answers = self.read("return window.polls;"), self.read("return window.answers;")
        self.assertEqual(len(asked), len(answers))
        self.assertEqual(asked[0], 0)
        start = 0
        for first, (_, _, ids) in zip(asked, answers):
            # Each poll asks from the first group the page lacks, and is
            # answered with those groups only.
            self.assertEqual(first, start)
            self.assertEqual(ids, list(range(first, first + len(ids))))
            start += len(ids)
        # The polls while the huge pair is read, the last one answering the
        # stop, ask from the end of the list and are answered with nothing.
        self.assertEqual(asked[-1], many.GROUPS)
        self.assertEqual(answers[-1][2], [])
        # Together the polls carry about one full list, not one per poll.
        everything = self.program.invoke("comparison_status", {"scanId": answers[0][1]})
        self.assertEqual(len(everything["groups"]), many.GROUPS)
        full = self.read("return window.answers;")[-1][0]
        self.assertLess(sum(length for length, _, _ in answers), full + 2048 * len(answers))
        # The full list is larger than one response carries: it came in parts.
        self.assertGreater(full, 1 << 18)
        self.assertGreater(self.read("return window.parts;"), 0)

    def test_a_page_loaded_again_shows_its_scan_view_and_comparison_as_they_were(self):
        self.compared_duplicates()
        groups = self.read(READ_GROUPS)
        self.program.request("POST", "/refresh", {})
        self.program.wait_for_page()
        self.settles_on("the scan found again", lambda: self.text(".scan-state"), "Scan complete")
        self.assertEqual(self.text(".nav-active span"), "Duplicates")
        self.settles_on("its comparison's groups", lambda: self.read(READ_GROUPS), groups)

    def test_a_page_whose_process_ended_shows_its_comparison_again_once_loaded_again(self):
        # WebDriver ends its session with the page's process, so only the
        # screen can tell: the groups drawn again as WebDriver's screenshot
        # showed them before. The screen may lag behind the page, so the
        # screenshot, taken once the page has drawn its state, is what it
        # must come to show; the two draw the edges of a rounded corner or
        # a glyph a shade apart.
        self.compared_duplicates()
        screen = XDisplay(DESKTOP.display)
        self.addCleanup(screen.close)
        left, top = screen.origin("Heathmoor")
        screen.move(left + 5, top + 5)
        x, y, width, height = self.read("""const boxes = [...document.querySelectorAll(".duplicate-group")]
          .map((group) => group.getBoundingClientRect());
          const bottom = Math.min(innerHeight, Math.max(...boxes.map((box) => box.bottom)));
          return [boxes[0].left, boxes[0].top, boxes[0].width, bottom - boxes[0].top].map(Math.round);""")
        groups = png_colours(base64.b64decode(self.program.request("GET", "/screenshot")),
                             (x, y, x + width, y + height))
        self.assertGreater(len(set(groups)), 16)
        box = (left + x, top + y, left + x + width, top + y + height)
        page, = self.driver.web_processes()
        program, = self.driver.program_pids()
        os.kill(page, signal.SIGKILL)

        def loaded_again():
            # The window's bar offers to load the page again and holds the
            # keyboard once it is up.
            if page in self.driver.web_processes():
                return False
            screen.press(XDisplay.RETURN)
            return self.driver.web_processes()
        poll("the page to load in a new process", loaded_again)
        poll("the groups drawn again as they were", lambda: looks_alike(screen.pixel_colours(box), groups))
        # Closed as a person closes it: WebDriver's session ended with the page.
        screen.press_close_button("Heathmoor")
        poll("the program to end", lambda: program not in self.driver.program_pids())
        self.program = None

    def test_a_copy_changed_after_the_comparison_stops_the_whole_request(self):
        duplicates = self.compared_duplicates()
        self.program.button("Review extra copies").click()
        selected = self.read(READ_SELECTED)
        changed = next(path for path in selected if path.endswith("report.pdf"))
        before = os.stat(changed)

        def other_bytes():
            # Same size and time: only reading both copies shows the change.
            write(changed, b"Q" * before.st_size)
            os.utime(changed, ns=(before.st_atime_ns, before.st_mtime_ns))

        def new_time():
            # The file's own check, which comes first, sees this one.
            os.utime(changed, (time.time(), time.time() - DAY_SECONDS))

        changes = (
            ("other-bytes", other_bytes, "Duplicate contents changed; compare again before recycling"),
            ("new-time", new_time, "File changed since the scan. Scan again before recycling."),
        )
        for name, change, refusal in changes:
            with self.subTest(change=name):
                change()
                dialog = self.move_selection_to_trash()
                self.settles_on("the refusal", lambda: self.text('dialog[open] [role="alert"]'), refusal)
                self.shot(name + "-refused")
                self.assertEqual(trashed(self.data_home), {})
                for path in duplicates.every_file():
                    self.assertTrue(os.path.isfile(path), path)
                self.program.button("Keep reviewing", dialog).click()
                self.assertEqual(self.text(".review-dock strong"), "3 files selected")

    def test_a_file_no_trash_can_take_is_reported_and_stays(self):
        mount = os.path.join(self.home, "fixture", "mounted")
        os.makedirs(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount],
                          capture_output=True).returncode != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.addCleanup(subprocess.run, ["umount", "--lazy", mount])
        stuck = write(os.path.join(mount, "on-tmpfs.bin"), b"t" * 4096)
        self.scan_completes(mount)
        self.choose("Size", "Any size")
        self.program.find('input[aria-label="Review on-tmpfs.bin"]').click()
        self.move_selection_to_trash()
        self.settles_on("the failure", lambda: self.text('dialog[open] [role="alert"]'),
                        "Trashing on system internal mounts is not supported")
        self.shot("tmpfs-refused")
        self.assertEqual(self.read(
            'return [...document.querySelectorAll("dialog[open] .review-items small")].map((s) => s.textContent);'),
            [stuck])
        self.assertTrue(os.path.isfile(stuck))
        self.assertEqual(trashed(self.data_home), {})

    def test_names_that_would_look_alike_are_shown_apart(self):
        # Bytes that are no UTF-8, a newline, a tab, a right-to-left override
        # and a zero-width space, each of which the window would otherwise
        # draw as a replacement character, a space, reversed text or nothing,
        # shown as marked escapes; beside them files whose own names are the
        # text of such an escape.
        album = os.path.join(self.home, "album").encode()
        o, c = "\u27e8", "\u27e9"
        names = {b"\xff\xfe.jpg": f"{o}\\xFF{c}{o}\\xFE{c}.jpg", b"\xfe\xff.jpg": f"{o}\\xFE{c}{o}\\xFF{c}.jpg",
                 b"\\xFF\\xFE.jpg": "\\xFF\\xFE.jpg",
                 b"line\nbreak.jpg": f"line{o}\\n{c}break.jpg", b"tab\tstop.jpg": f"tab{o}\\t{c}stop.jpg",
                 "gpj\u202e.exe".encode(): f"gpj{o}\\u202E{c}.exe",
                 "zero\u200bwidth.jpg".encode(): f"zero{o}\\u200B{c}width.jpg",
                 b"zero\\u200Bwidth.jpg": "zero\\u200Bwidth.jpg"}
        for name in names:
            write(os.path.join(album, name), b"j" * 2048)
        self.scan_completes(album.decode())
        self.choose("Size", "Any size")
        self.settles_on("the rows", lambda: sorted(name for name, _ in self.rows()), sorted(names.values()))
        paths = self.read('return [...document.querySelectorAll(".file-row small[title]")].map((small) => small.title);')
        self.assertEqual(sorted(paths), sorted(os.path.join(album.decode(), shown) for shown in names.values()))
        self.assertEqual(self.read('return document.querySelectorAll(".file-row strong .name-escape").length;'), 8)
        self.shot("names-shown-apart")

    def test_the_reveal_button_asks_the_file_manager_to_show_the_file(self):
        photo = write(os.path.join(self.home, "album", "holiday photo.jpg"), b"j" * 2048)
        self.scan_completes(os.path.dirname(photo))
        self.choose("Size", "Any size")
        self.program.button("Show holiday photo.jpg in the file manager").click()
        self.assertEqual(DESKTOP.shown_items(), ["file://" + photo.replace(" ", "%20")])
        self.shot("revealed")

    def test_the_dark_theme_draws_the_check_boxes_dark(self):
        # WebKitGTK paints native check boxes from the GTK theme, white in any
        # colour scheme: only the window's own pixels show it.
        photo = write(os.path.join(self.home, "album", "holiday photo.jpg"), b"j" * 2048)
        self.scan_completes(os.path.dirname(photo))
        self.choose("Size", "Any size")
        self.program.button("Use dark theme").click()
        box = self.program.find('input[aria-label="Review holiday photo.jpg"]')
        self.shot("dark-file-list")
        unchecked = self.brightness_inside(box)
        self.assertLess(unchecked, 100)
        box.click()
        self.assertTrue(box.property("checked"))
        self.assertGreater(self.brightness_inside(box), unchecked + 50)
        self.shot("dark-file-list-checked")

    def test_focus_rings_show_after_the_keyboard_only(self):
        # WebKitGTK matches :focus-visible on the control a closing dialog
        # gives the focus back to, after a click too, and on a select that
        # was clicked: only the window's own styles show which ring is drawn.
        photo = write(os.path.join(self.home, "album", "holiday photo.jpg"), b"j" * 2048)
        self.scan_completes(os.path.dirname(photo))
        self.choose("Size", "Any size")
        self.program.find('input[aria-label="Review holiday photo.jpg"]').click()
        focus_of = """const element = arguments[0];
          return [element === document.activeElement, getComputedStyle(element).outlineStyle];"""
        dialogs = (("About Heathmoor", "Close dialog"), ("Choose a location", "Cancel"),
                   ("Review cleanup", "Keep reviewing"))
        for opener_text, closer_text in dialogs:
            with self.subTest(dialog=opener_text):
                opener = self.program.button(opener_text)
                opener.click()
                self.program.button(closer_text, self.program.find("dialog[open]")).click()
                poll("the dialog to close", lambda: not self.program.find_all("dialog"))
                self.assertEqual(self.read(focus_of, {ELEMENT: opener.id}), [True, "none"], "after the mouse")

                opener.focus()
                self.program.press(ENTER)
                self.program.button(closer_text, self.program.find("dialog[open]")).focus()
                self.program.press(ENTER)
                poll("the dialog to close", lambda: not self.program.find_all("dialog"))
                self.assertEqual(self.read(focus_of, {ELEMENT: opener.id}), [True, "solid"], "after the keyboard")
                self.shot("ring-after-keys")
        # Last: the click opens the select's menu, which stays open.
        extension = self.program.find('select[aria-label="File type"]')
        extension.click()
        self.assertEqual(self.read(focus_of, {ELEMENT: extension.id}), [True, "none"], "a select clicked")
        self.shot("select-clicked")

    def test_the_keyboard_focus_stays_in_sight_above_the_review_dock(self):
        # The web view scrolls a focused control only into the window, and
        # the review dock is fixed over the window's foot.
        folder = os.path.join(self.home, "album")
        for index in range(20):
            write(os.path.join(folder, "file %02d.bin" % index), b"x" * 1024 * (index + 1))
        self.scan_completes(folder)
        self.choose("Size", "Any size")
        self.program.find(".search input").click()
        read_focus = """const element = document.activeElement;
          return [element.closest(".workspace") !== null, element.getAttribute("aria-label"),
                  element.getBoundingClientRect().bottom, document.querySelector(".review-dock").getBoundingClientRect().top];"""
        hidden, steps = [], 0
        for _ in range(100):
            self.program.press(TAB)
            in_workspace, name, bottom, dock_top = self.read(read_focus)
            if not in_workspace:
                break
            steps += 1
            if bottom > dock_top:
                hidden.append("%s: bottom %.1f px, the dock's top %.1f px" % (name, bottom, dock_top))
        self.shot("focus-above-dock")
        self.assertGreaterEqual(steps, 40, "the controls of the list")
        self.assertEqual(hidden, [], "focused controls under the dock")

    def test_what_the_page_stores_as_the_window_closes_outlasts_a_busy_machine(self):
        # Eight busy processors, as a comparison keeps them, slow down the
        # engine's processes that take the page's writes to disk. Each round
        # writes the four stored values with the page's own controls, each
        # one last in its turn, closes the window at once and reads them back
        # after a restart.
        busy = BusyProcessors(8)
        self.addCleanup(busy.stop)
        theme, records, lost = "light", 0, []
        for round_number in range(OPTIONS.storage_rounds):
            folder = os.path.dirname(write(os.path.join(self.home, "round-%d" % round_number, "old.bin"), b"o" * 4096))
            kept = os.path.join(self.home, "kept", str(round_number))
            self.scan_completes(folder)
            self.choose("Size", "Any size")
            self.program.find('input[aria-label="Review old.bin"]').click()
            self.go_to("Duplicates")
            theme = "dark" if theme == "light" else "light"

            def moved_to_trash():
                self.move_selection_to_trash()
                self.settles_on("the dialog to close", lambda: self.text("dialog[open]"), None)

            def protected():
                self.program.button("Protect a folder").click()
                dialog = self.program.find("dialog[open]")
                self.program.find("input", dialog).type(kept)
                self.program.button("Protect folder", dialog).click()

            writes = [
                ("hm-history", moved_to_trash, lambda history: len(history) == records + 1),
                ("hm-protected", protected, lambda folders: folders[-1:] == [kept]),
                ("hm-saved", lambda: self.program.button("Save location").click(), lambda saved: saved[:1] == [folder]),
                ("hm-theme", lambda: self.program.button("Use %s theme" % theme).click(), lambda stored: stored == theme),
            ]
            last = round_number % len(writes)
            for _, write_through_page, _ in writes[last + 1:] + writes[:last + 1]:
                write_through_page()
            self.restart()
            stored = self.read("return {...localStorage};")
            for key, _, kept_in_storage in writes:
                value = json.loads(stored.get(key, "null"))
                if value is None or not kept_in_storage(value):
                    lost.append((round_number, key, value))
            records = len(json.loads(stored.get("hm-history", "[]")))
        self.assertEqual(lost, [], "lost in %d rounds" % OPTIONS.storage_rounds)

    def test_the_drop_down_lists_follow_the_page_theme(self):
        # A drop-down list opens as a GTK pop-up of the window's own, drawn
        # from the GTK theme, outside the page: only the screen shows it. The
        # shell gives it the page's panel colour, which most of it shows.
        photo = write(os.path.join(self.home, "album", "holiday photo.jpg"), b"j" * 2048)
        self.scan_completes(os.path.dirname(photo))
        screen = XDisplay(DESKTOP.display)
        self.addCleanup(screen.close)
        sizes = self.program.find('select[aria-label="Size"]')
        brightness = {}
        panels = {}
        for theme in ("light", "dark"):
            def panel():
                return self.read("""const probe = document.createElement("canvas").getContext("2d");
                  probe.fillStyle = getComputedStyle(document.documentElement).getPropertyValue("--panel").trim();
                  return probe.fillStyle;""")
            if theme == "dark":
                self.program.button("Use dark theme").click()
                panels[theme] = poll("the dark panel colour", lambda: (colour := panel()) != panels["light"] and colour)
            else:
                panels[theme] = panel()
            left, top = screen.origin("Heathmoor")
            x, y = self.read("""const box = arguments[0].getBoundingClientRect(), scale = devicePixelRatio;
              return [box.left + box.width / 2, box.top + box.height / 2].map((at) => Math.round(at * scale));""",
                             {ELEMENT: sizes.id})
            shown = set(screen.pop_ups())
            screen.click(left + x, top + y)
            readings = []

            def drawn():
                # Mapped, the list may still be placed or sized again, and it
                # is a plain grey until drawn: it counts once its box and its
                # pixels read the same twice, with its options' anti-aliased
                # text and its background in the page's panel colour. A box
                # read once and kept could take in the screen beside it.
                opened = set(screen.pop_ups()) - shown
                if len(opened) != 1:
                    return False
                box = opened.pop()
                inside = (box[0] + 3, box[1] + 3, box[2] - 3, box[3] - 3)
                readings.append((box, screen.pixel_colours(inside)))
                if len(readings) < 2 or readings[-1] != readings[-2]:
                    return False
                colours = readings[-1][1]
                return len(set(colours)) > 16 and max(set(colours), key=colours.count) == panels[theme]
            poll("the %s list to be drawn in the panel colour %s" % (theme, panels[theme]), drawn)
            colours = readings[-1][1]
            pixels = [sum(bytes.fromhex(colour[1:])) / 3 for colour in colours]
            brightness[theme] = sum(pixels) / len(pixels)
            screen.press(XDisplay.ESCAPE)
            poll("the list to close", lambda: set(screen.pop_ups()) <= shown)
        self.assertGreater(brightness["light"], 180, brightness)
        self.assertLess(brightness["dark"], 100, brightness)

    def test_bad_input_is_refused_with_its_text_and_changes_nothing(self):
        a_file = write(os.path.join(self.home, "notes.txt"), b"notes")
        # The page writes its four keys back once it has loaded them; compare
        # against that, not against a storage read before the first write.
        self.settles_on("the stored keys", lambda: sorted(self.read("return Object.keys(localStorage);")),
                        ["hm-history", "hm-protected", "hm-saved", "hm-theme"])
        stored = self.read("return {...localStorage};")
        cases = (
            ("relative", "Music/old", "Choose an absolute folder path"),
            ("file", a_file, "Choose a folder or a drive"),
            ("missing", os.path.join(self.home, "no such folder"), "A parent location is no longer accessible"),
        )
        for name, path, refusal in cases:
            with self.subTest(path=name):
                dialog = self.scan_through_dialog(path)
                self.settles_on("the refusal", lambda: self.text("dialog[open] .modal-error"), refusal)
                self.shot(name + "-refused")
                self.program.button("Cancel", dialog).click()
                self.assertIsNone(self.text(".scan-strip"))
                self.assertEqual(self.text(".nav-active span"), "The heath")

        self.go_to("Duplicates")
        self.program.button("Protect a folder").click()
        dialog = self.program.find("dialog[open]")
        self.program.find("input", dialog).type("pictures/keep")
        self.program.button("Protect folder", dialog).click()
        self.settles_on("the refusal", lambda: self.text('dialog[open] [role="alert"]'),
                        "Enter an absolute folder path.")
        self.shot("protect-refused")
        self.program.button("Close dialog", dialog).click()
        self.assertIsNone(self.text(".protected-folders"))
        self.assertEqual(self.read("return {...localStorage};"), stored)


def main():
    global DESKTOP, OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--file-manager", required=True)
    parser.add_argument("--bus-configuration", required=True)
    parser.add_argument("--output", required=True)
    # Four rounds write each stored value last once; by hand, run twenty.
    parser.add_argument("--storage-rounds", type=int, default=4,
                        help="how often the stored values are written, the window closed and the values read back")
    OPTIONS, remaining = parser.parse_known_args()
    shutil.rmtree(OPTIONS.output, ignore_errors=True)
    os.makedirs(OPTIONS.output)
    print("Screenshots: " + OPTIONS.output, flush=True)
    DESKTOP = Desktop(OPTIONS.file_manager, OPTIONS.bus_configuration)
    try:
        result = unittest.main(argv=[sys.argv[0]] + remaining, verbosity=2, exit=False).result
    finally:
        DESKTOP.stop()
    print("Screenshots: " + OPTIONS.output, flush=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
