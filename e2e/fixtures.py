"""The folders the scenarios scan, what the page should show of them, and
what the Trash holds afterwards."""

import decimal
import math
import os
import time
import urllib.parse
import zlib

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


def png_colours(png, box):
    """The colour of each pixel of BOX (left, top, right, bottom, in pixels)
    of an 8-bit RGB or RGBA PNG, row by row, as "#rrggbb"."""
    chunks, at = {}, 8
    while at < len(png):
        length = int.from_bytes(png[at:at + 4], "big")
        kind = png[at + 4:at + 8]
        chunks[kind] = chunks.get(kind, b"") + png[at + 8:at + 8 + length]
        at += 12 + length
    header = chunks[b"IHDR"]
    width = int.from_bytes(header[0:4], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    step = 4 if colour == 6 else 3
    data = zlib.decompress(chunks[b"IDAT"])
    stride = width * step
    left_edge, top, right_edge, bottom = box
    colours, previous = [], bytearray(stride)
    # Each row is filtered against the one above it: decode from the top.
    for y in range(bottom):
        kind, line = data[y * (stride + 1)], bytearray(data[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up, corner = previous[x], previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[x] = (line[x] + near[2]) & 255
        if y >= top:
            colours += ["#" + line[x * step:x * step + 3].hex() for x in range(left_edge, right_edge)]
        previous = line
    return colours


def mean_brightness(png, box):
    """The mean of red, green and blue (0-255) over BOX (left, top, right,
    bottom, in pixels) of an 8-bit RGB or RGBA PNG."""
    colours = png_colours(png, box)
    return sum(sum(bytes.fromhex(colour[1:])) for colour in colours) / (3 * len(colours))


def looks_alike(colours, others):
    """Whether two equally long lists of "#rrggbb" colours differ by more
    than a shade (16 in a channel) in fewer than one pixel in a hundred."""
    def apart(one, other):
        return max(abs(a - b) for a, b in zip(bytes.fromhex(one[1:]), bytes.fromhex(other[1:]))) > 16
    return len(colours) == len(others) and sum(one != other and apart(one, other)
                                               for one, other in zip(colours, others)) < len(colours) / 100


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


class ManyDuplicates:
    """GROUPS pairs of small identical files, each pair of its own size so
    that the comparison finds them one after another, then one pair of huge
    sparse files, compared last (by size), which keeps it reading long after
    the small pairs are found."""

    GROUPS = 3000
    HUGE = 32 * 1024 * MIB

    def __init__(self, root):
        self.root = root
        for group in range(self.GROUPS):
            contents = b"%d:" % group + b"d" * group
            for side in ("left", "right"):
                write(os.path.join(root, side, "f%02d" % (group % 50), "copy-%04d.txt" % group), contents)
        for side in ("left", "right"):
            with open(os.path.join(root, side, "huge.img"), "wb") as file:
                file.truncate(self.HUGE)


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
