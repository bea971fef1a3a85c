"""The folders the scenarios scan, what the page should show of them, and
what the Trash holds afterwards."""

import decimal
import math
import os
import time
import urllib.parse

MIB = 1024 * 1024
DAY_SECONDS = 24 * 60 * 60


def format_bytes(count):
    """Bytes as the page writes them: binary units up to GiB, one decimal
    below 100 of a unit, rounded half up from the exact value (toFixed)."""
    if count < 1024:
        return "%d B" % count
    units = ["B", "KiB", "MiB", "GiB"]
    unit = min(3, math.floor(math.log(count) / math.log(1024)))
    quotient = decimal.Decimal(count / 1024 ** unit)
    places = decimal.Decimal("0.1") if quotient < 100 else decimal.Decimal("1")
    return "%s %s" % (quotient.quantize(places, rounding=decimal.ROUND_HALF_UP), units[unit])


def write(path, contents):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(contents)
    return path


class Library:
    """Large files to list and filter: 40 videos and 25 disk images of
    100 MiB and more (sparse, so they cost no disk), every fifth one last
    changed more than a year ago, beside many empty files in many folders,
    which keep the scan busy long enough to be seen running."""

    BULK_FOLDERS = 600
    BULK_FILES = 250

    def __init__(self, root):
        self.root = root
        self.files = []  # (name, size, old)
        now = time.time()
        for index in range(65):
            name = "video-%02d.mp4" % index if index < 40 else "disk-%02d.bin" % index
            path = os.path.join(root, "big", "videos" if index < 40 else "images", name)
            size = 100 * MIB + index * MIB + 123
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.truncate(size)
            old = index % 5 == 0
            if old:
                os.utime(path, (now, now - 400 * DAY_SECONDS))
            self.files.append((name, size, old))
        for folder in range(self.BULK_FOLDERS):
            bulk = os.path.join(root, "bulk", "f%03d" % folder)
            os.makedirs(bulk)
            for entry in range(self.BULK_FILES):
                os.close(os.open(os.path.join(bulk, "e%03d" % entry), os.O_CREAT | os.O_WRONLY, 0o644))

    def items_below_root(self):
        """Every file and folder below the root, as the scan counts them."""
        folders = 3 + 1 + self.BULK_FOLDERS  # big and its two, bulk and its own
        return len(self.files) + folders + self.BULK_FOLDERS * self.BULK_FILES

    def total_bytes(self):
        return sum(size for _, size, _ in self.files)

    def rows(self, keep=lambda name, old: True):
        """The list the page shows, largest first: (name, size text)."""
        chosen = [(size, name) for name, size, old in self.files if keep(name, old)]
        return [(name, format_bytes(size)) for size, name in sorted(chosen, reverse=True)]


class Duplicates:
    """Two sets of identical files, and the files that look like copies but
    are not: one of the same size with other bytes, a hard link, two empty
    files."""

    def __init__(self, root):
        self.root = root
        photo = bytes(range(256)) * 117 + b"photo"
        report = b"quarterly report\n" * 700
        self.groups = [
            [write(os.path.join(root, "photos", "beach.jpg"), photo),
             write(os.path.join(root, "backup", "beach.jpg"), photo),
             write(os.path.join(root, "backup", "old", "beach copy.jpg"), photo)],
            [write(os.path.join(root, "docs", "report.pdf"), report),
             write(os.path.join(root, "mail", "report.pdf"), report)],
        ]
        self.sizes = [len(photo), len(report)]
        write(os.path.join(root, "photos", "dune.jpg"), bytes(reversed(photo)))
        song = write(os.path.join(root, "music", "song.mp4"), b"la" * 3000)
        os.link(song, os.path.join(root, "music", "song again.mp4"))
        write(os.path.join(root, "empty", "a.txt"), b"")
        write(os.path.join(root, "empty", "b.txt"), b"")

    def expected_groups(self):
        """Each group as its number of copies, the size text of one copy and
        its paths."""
        return sorted((len(paths), format_bytes(size) + " each", sorted(paths))
                      for size, paths in zip(self.sizes, self.groups))

    def extra_bytes(self):
        return sum(size * (len(paths) - 1) for size, paths in zip(self.sizes, self.groups))

    def files_on_disk(self):
        return sorted(os.path.join(folder, name) for folder, _, names in os.walk(self.root) for name in names)

    def every_file(self):
        return [path for paths in self.groups for path in paths]


def trashed(data_home):
    """The Trash's contents: the original path each .trashinfo record
    names, mapped to the file the Trash keeps for it."""
    trash = os.path.join(data_home, "Trash")
    found = {}
    info_folder = os.path.join(trash, "info")
    if not os.path.isdir(info_folder):
        return found
    for info in os.listdir(info_folder):
        with open(os.path.join(info_folder, info)) as file:
            lines = file.read().splitlines()
        assert lines[0] == "[Trash Info]", lines
        path = next(line[len("Path="):] for line in lines if line.startswith("Path="))
        found[urllib.parse.unquote(path)] = os.path.join(trash, "files", info[:-len(".trashinfo")])
    return found
