#!/usr/bin/python3
"""The two-picture modes give the bytes of Pillow's ImageChops functions of the same names,
with BASE as the first picture and TOP as the second, for every (base, top) pair, and the tool
gives them for two picture files.

Usage: check_pillow_modes.py --tables MODE_TABLES   (the channel rules, every pair)
       check_pillow_modes.py --tool PIXELBLEND       (the tool on two picture files)
"""

import os
import random
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops

WHAT, PROGRAM = sys.argv[1:3]
PAIRS = 256 * 256

# subtract at its default scale 1 and offset 0, given here so that a change of default shows.
PILLOW = {
    "multiply": ImageChops.multiply,
    "screen": ImageChops.screen,
    "overlay": ImageChops.overlay,
    "soft-light": ImageChops.soft_light,
    "hard-light": ImageChops.hard_light,
    "difference": ImageChops.difference,
    "subtract": lambda base, top: ImageChops.subtract(base, top, 1.0, 0),
}


class SameBytesAsPillow(unittest.TestCase):
    @unittest.skipUnless(WHAT == "--tables", "the tool is checked")
    def test_every_pair(self):
        names = list(PILLOW)
        tables = subprocess.run([PROGRAM, *names], check=True, stdout=subprocess.PIPE).stdout
        self.assertEqual(len(tables), len(names) * PAIRS)
        # Row b holds base b against every top 0..255, so pixel (t, b) is the pair (b, t).
        base = Image.frombytes("L", (256, 256), bytes(b for b in range(256) for _ in range(256)))
        top = Image.frombytes("L", (256, 256), bytes(range(256)) * 256)
        for index, name in enumerate(names):
            with self.subTest(mode=name):
                ours = tables[index * PAIRS:(index + 1) * PAIRS]
                theirs = PILLOW[name](base, top).tobytes()
                differing = [pair for pair in range(PAIRS) if ours[pair] != theirs[pair]]
                if differing:
                    b, t = divmod(differing[0], 256)
                    self.fail(f"{len(differing)} pairs differ, the first b {b}, t {t}: "
                              f"{ours[differing[0]]} instead of Pillow's {theirs[differing[0]]}")


    @unittest.skipUnless(WHAT == "--tool", "the tables are checked")
    def test_the_tool_on_picture_files(self):
        generator = random.Random(19)
        size = (67, 41)
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name in ("base.png", "top.png"):
                picture = Image.frombytes("RGB", size, bytes(generator.randrange(256) for _ in range(3 * 67 * 41)))
                picture.save(os.path.join(folder, name))
                paths.append(os.path.join(folder, name))
            base, top = (Image.open(path).convert("RGB") for path in paths)
            for name, function in PILLOW.items():
                with self.subTest(mode=name):
                    out = os.path.join(folder, f"{name}.png")
                    subprocess.run([PROGRAM, name, *paths, "-o", out, "-q"], check=True)
                    with Image.open(out) as written:
                        self.assertEqual(written.convert("RGB").tobytes(), function(base, top).tobytes())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
