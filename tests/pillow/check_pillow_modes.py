#!/usr/bin/python3
"""The two-picture modes give the bytes of Pillow's ImageChops functions of the same names,
with BASE as the first picture and TOP as the second, for every (base, top) pair.

Usage: check_pillow_modes.py MODE_TABLES
"""

import subprocess
import sys
import unittest

from PIL import Image, ImageChops

MODE_TABLES = sys.argv[1]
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
    def test_every_pair(self):
        names = list(PILLOW)
        tables = subprocess.run([MODE_TABLES, *names], check=True, stdout=subprocess.PIPE).stdout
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
