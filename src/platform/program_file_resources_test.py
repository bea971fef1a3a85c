#!/usr/bin/env python3
"""The Windows program file's resources, read from the built PE file on Linux.

What the Win32 calls under Wine cannot show: which resources the file holds and
nothing more, the order of the version block's texts, and that the icon group's
images are the very PNGs of icons/icon.ico.

Usage: program_file_resources_test.py PROGRAM.exe ICON.ico
"""

import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

PROGRAM = ""
ICON_FILE = ""

US_ENGLISH = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SIDES = [16, 24, 32, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def icon_directory(data, entry_size):
    """(width, height, planes, bits, bytes, id or offset) of each entry of an
    icon file's (16-byte entries) or icon group's (14-byte entries) directory."""
    reserved, kind, count = struct.unpack_from("<HHH", data)
    assert (reserved, kind) == (0, 1), "not an icon directory"
    tail = "I" if entry_size == 16 else "H"
    entries = []
    for i in range(count):
        width, height, _, _, planes, bits, size, where = struct.unpack_from("<BBBBHHI" + tail, data, 6 + i * entry_size)
        entries.append((width or 256, height or 256, planes, bits, size, where))
    return entries


class ProgramFileResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(PROGRAM, fast_load=True)
        cls.pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        cls.resources = {}
        for kind in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    data = language.data.struct
                    cls.resources[(kind.id, name.id, language.id)] = cls.pe.get_data(data.OffsetToData, data.Size)

    def resource(self, kind, name):
        key = (kind, name, US_ENGLISH)
        self.assertIn(key, self.resources)
        return self.resources[key]

    def test_the_file_holds_its_icon_version_block_and_manifest_in_us_english_and_nothing_else(self):
        expected = {(RT_ICON, i, US_ENGLISH) for i in range(1, 7)}
        expected |= {(RT_GROUP_ICON, 32512, US_ENGLISH), (RT_VERSION, 1, US_ENGLISH), (RT_MANIFEST, 1, US_ENGLISH)}
        self.assertEqual(set(self.resources), expected)

    def test_each_icon_is_the_32_bit_png_of_its_size_from_the_icon_file(self):
        group = icon_directory(self.resource(RT_GROUP_ICON, 32512), 14)
        with open(ICON_FILE, "rb") as f:
            icon_file = f.read()
        packed = icon_directory(icon_file, 16)
        self.assertEqual([(width, height) for width, height, *_ in group], [(side, side) for side in SIDES])
        self.assertEqual(len(packed), len(group))
        for side, (_, _, planes, bits, size, image_id), (*packed_head, packed_size, offset) in zip(SIDES, group, packed):
            with self.subTest(side=side):
                self.assertEqual((planes, bits), (1, 32))
                image = self.resource(RT_ICON, image_id)
                self.assertEqual(len(image), size)
                self.assertTrue(image.startswith(PNG_SIGNATURE), "not a PNG")
                self.assertEqual(image[12:16], b"IHDR")
                width, height, depth, colour = struct.unpack_from(">IIBB", image, 16)
                self.assertEqual((width, height), (side, side))
                self.assertEqual((depth, colour), (8, 6), "not 8-bit RGBA")
                self.assertEqual(packed_head, [side, side, 1, 32])
                self.assertEqual(icon_file[offset:offset + packed_size], image, "icons/icon.ico holds another image")

    def test_the_version_block_names_the_product_its_maker_and_version_in_order(self):
        self.resource(RT_VERSION, 1)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00000001, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000001, 0))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags), (0x3F, 0))
        self.assertEqual((fixed.FileOS, fixed.FileType), (0x00040004, 1))

        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables += [(table.LangID, list(table.entries.items())) for table in info.StringTable]
            elif info.Key == b"VarFileInfo":
                translations += [var.entry for var in info.Var]
        self.assertEqual(tables, [(b"000004b0", [
            (b"CompanyName", b"copperwick"),
            (b"FileDescription", b"Heathmoor"),
            (b"FileVersion", b"0.1.0-beta.2"),
            (b"ProductName", b"Heathmoor"),
            (b"ProductVersion", b"0.1.0-beta.2"),
        ])])
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_the_manifest_depends_on_common_controls_six_alone(self):
        namespace = "{urn:schemas-microsoft-com:asm.v1}"
        assembly = ElementTree.fromstring(self.resource(RT_MANIFEST, 1))
        self.assertEqual(assembly.tag, namespace + "assembly")
        self.assertEqual([child.tag for child in assembly], [namespace + "dependency"])
        dependents = list(assembly[0])
        self.assertEqual([child.tag for child in dependents], [namespace + "dependentAssembly"])
        identities = list(dependents[0])
        self.assertEqual([child.tag for child in identities], [namespace + "assemblyIdentity"])
        self.assertEqual(identities[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })
        self.assertEqual(list(identities[0]), [])


if __name__ == "__main__":
    PROGRAM, ICON_FILE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1])
