#!/usr/bin/python3
"""pixelblend-dask against pixelblend batch on one manifest: the same pictures and the same
reports, also when the worker process running one chunk is killed midway.

Usage: check_dask_driver.py DRIVER TOOL SAMPLES_FOLDER
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DRIVER, TOOL, SAMPLES = sys.argv[1:4]
LINES = 40
CHUNK = 7
TIMINGS = ("ms", "decode_ms", "blend_ms", "encode_ms")


def without_timings(out):
    reports = [json.loads(line) for line in out.splitlines()]
    for report in reports:
        for key in TIMINGS:
            report.pop(key, None)
    return reports


class DaskDriverTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        for number in range(1, 5):
            shutil.copy(os.path.join(SAMPLES, f"sample{number}.bmp"), self.folder)
        modes = ["weighted", "average", "brighten", "darken", "additive"]
        with open(os.path.join(self.folder, "list.jsonl"), "w") as manifest:
            for line in range(1, LINES + 1):
                if line == 9:
                    manifest.write("{broken\n")
                    continue
                top = "absent.bmp" if line == 23 else f"sample{line * 3 % 4 + 1}.bmp"
                entry = {"mode": modes[line % 5], "base": f"sample{line % 4 + 1}.bmp", "top": top,
                         "out": f"{modes[line % 5]}-{line}.png"}
                if entry["mode"] == "weighted":
                    entry["strength"] = line * 37 - 300
                manifest.write(json.dumps(entry) + "\n")
        batch = self.run_tool([TOOL, "batch", self.manifest(), "--json"])
        self.assertEqual(batch.returncode, 1, batch.stderr)
        self.expected_reports = without_timings(batch.stdout)
        self.expected_pictures = self.pictures()
        self.assertEqual(len(self.expected_pictures), LINES - 2)
        for name in self.expected_pictures:
            os.remove(os.path.join(self.folder, name))

    def manifest(self):
        return os.path.join(self.folder, "list.jsonl")

    def pictures(self):
        result = {}
        for name in sorted(os.listdir(self.folder)):
            if name.endswith(".png"):
                with open(os.path.join(self.folder, name), "rb") as picture:
                    result[name] = picture.read()
        return result

    def run_tool(self, command, environment=None):
        return subprocess.run(command, capture_output=True, text=True, timeout=120, env=environment)

    def run_driver(self, environment=None):
        return self.run_tool([DRIVER, self.manifest(), "--local", "2", "--chunk", str(CHUNK), "--tool", TOOL,
                              "--json"], environment)

    def check_same_as_batch(self, run):
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(without_timings(run.stdout), self.expected_reports)
        self.assertEqual(self.pictures(), self.expected_pictures)

    def test_same_pictures_and_reports_as_batch(self):
        self.check_same_as_batch(self.run_driver())

    def test_chunk_whose_worker_dies_runs_again_and_reports_each_pair_once(self):
        marker = os.path.join(self.folder, "killed")
        environment = dict(os.environ, PIXELBLEND_DASK_KILL_CHUNK=f"2:{marker}")
        self.check_same_as_batch(self.run_driver(environment))
        self.assertTrue(os.path.exists(marker), "no worker was killed")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
