#!/usr/bin/python3
"""pixelblend-dask against pixelblend batch on one manifest: the same pictures and the same
reports, also when the worker process running one chunk is killed midway, when the tool dies on
one chunk, and when the cluster loses its last worker or cannot be reached at all.

Usage: check_dask_driver.py DRIVER TOOL SAMPLES_FOLDER VERSION
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

DRIVER, TOOL, SAMPLES, VERSION = sys.argv[1:5]
LINES = 40
CHUNK = 7
TIMINGS = ("ms", "decode_ms", "blend_ms", "encode_ms")
# Longer than any run here takes; reached only by a driver that waits forever.
HANG = 120


def without_timings(out):
    reports = [json.loads(line) for line in out.split("\n") if line]
    for report in reports:
        for key in TIMINGS:
            report.pop(key, None)
    return reports


def write_script(path, body):
    with open(path, "w") as script:
        script.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return path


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
        return subprocess.run(command, capture_output=True, text=True, timeout=HANG, env=environment)

    def run_driver(self, environment=None, tool=TOOL, options=("--json",), manifest=None):
        return self.run_tool([DRIVER, manifest or self.manifest(), "--local", "2", "--chunk", str(CHUNK),
                              "--tool", tool, *options], environment)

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


    def test_skip_existing_reaches_the_tool(self):
        self.check_same_as_batch(self.run_driver())
        skipped = self.run_driver(options=("--json", "--skip-existing"))
        batch = self.run_tool([TOOL, "batch", self.manifest(), "--json", "--skip-existing"])
        self.assertEqual(without_timings(skipped.stdout), without_timings(batch.stdout))
        self.assertEqual(sum(report["status"] == "skipped" for report in without_timings(skipped.stdout)),
                         LINES - 2)

    def test_chunk_whose_tool_dies_is_tried_three_times_then_each_line_fails_with_the_reason(self):
        # Stands in for the tool and kills itself on the chunk from line 15 (lines 15 to 21).
        attempts = os.path.join(self.folder, "attempts")
        crashing = write_script(os.path.join(self.folder, "crashing-tool"), f"""
case " $* " in
*" --first-line 15 "*) echo >>{shlex.quote(attempts)}; kill -SEGV $$ ;;
esac
exec {shlex.quote(TOOL)} "$@"
""")
        run = self.run_driver(tool=crashing)
        self.assertEqual(run.returncode, 1, run.stderr)
        with open(attempts) as counted:
            self.assertEqual(len(counted.readlines()), 3)
        reports = without_timings(run.stdout)
        self.assertEqual([report["line"] for report in reports], [report["line"] for report in self.expected_reports])
        for report, expected in zip(reports, self.expected_reports):
            with self.subTest(line=report["line"]):
                if 15 <= report["line"] <= 21:
                    self.assertEqual(report["status"], "failed")
                    self.assertEqual(report["out"], expected["out"])
                    self.assertIn("SIGSEGV", report["error"])
                else:
                    self.assertEqual(report, expected)
        for name in [report["out"] for report in self.expected_reports if 15 <= report["line"] <= 21]:
            del self.expected_pictures[name]
        self.assertEqual(self.pictures(), self.expected_pictures)

        # Without --json: a line per failed pair, and a summary that counts the lost chunk.
        text = self.run_driver(tool=crashing, options=())
        self.assertEqual(text.returncode, 1, text.stderr)
        failed = [line for line in text.stderr.splitlines() if "SIGSEGV" in line]
        self.assertEqual(len(failed), 7, text.stderr)
        self.assertIn("list.jsonl:15: ", failed[0])
        self.assertRegex(text.stdout, r"^batch: 31 ok, 0 skipped, 9 failed \(7 .*\) in ")

    def test_line_separator_in_a_file_name_is_part_of_the_name(self):
        names = ["base\u2028one.bmp", "top\u2029two\u0085.bmp"]
        shutil.copy(os.path.join(SAMPLES, "sample1.bmp"), os.path.join(self.folder, names[0]))
        shutil.copy(os.path.join(SAMPLES, "sample2.bmp"), os.path.join(self.folder, names[1]))
        manifest = os.path.join(self.folder, "separators.jsonl")
        out = "out\u2028\u000b\u001c.png"
        with open(manifest, "w", encoding="utf-8") as lines:
            lines.write(json.dumps({"mode": "average", "base": names[0], "top": names[1], "out": out},
                                   ensure_ascii=False) + "\n")
        run = self.run_driver(manifest=manifest)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual([(report["out"], report["status"]) for report in without_timings(run.stdout)],
                         [(out, "ok")])
        self.assertTrue(os.path.exists(os.path.join(self.folder, out)))

    def test_local_cluster_listens_on_the_loopback_interface_only(self):
        ready, go = os.path.join(self.folder, "ready"), os.path.join(self.folder, "go")
        waiting = write_script(os.path.join(self.folder, "waiting-tool"), f"""
touch {shlex.quote(ready)}
while [ ! -e {shlex.quote(go)} ]; do sleep 0.1; done
exec {shlex.quote(TOOL)} "$@"
""")
        driver = subprocess.Popen([DRIVER, self.manifest(), "--local", "2", "--chunk", str(CHUNK), "--tool", waiting,
                                   "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + HANG
            while not os.path.exists(ready) and driver.poll() is None and time.monotonic() < deadline:
                time.sleep(0.1)
            listening = listening_addresses(process_tree(driver.pid))
        finally:
            open(go, "w").close()
            out, errors = driver.communicate(timeout=HANG)
        self.assertEqual(driver.returncode, 1, errors)
        self.assertEqual(without_timings(out), self.expected_reports)
        self.assertTrue(listening, "the cluster listens nowhere")
        self.assertEqual([address for address in listening if not address.startswith(("127.", "::1"))], [])

    def test_version(self):
        run = self.run_tool([DRIVER, "--version"])
        self.assertEqual((run.returncode, run.stdout), (0, f"pixelblend-dask {VERSION}\n"))


def process_tree(root):
    """ROOT and all its descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parents[int(entry)] = int(stat.read().rpartition(")")[2].split()[1])
        except (OSError, ValueError):
            continue
    tree = {root}
    while True:
        grown = tree | {pid for pid, parent in parents.items() if parent in tree}
        if grown == tree:
            return tree
        tree = grown


def listening_addresses(pids):
    """The local addresses of the listening TCP sockets that the processes PIDS hold."""
    inodes = set()
    for pid in pids:
        try:
            for descriptor in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{descriptor}")
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            continue
    addresses = []
    for table, size in (("/proc/net/tcp", 4), ("/proc/net/tcp6", 16)):
        with open(table) as rows:
            for row in list(rows)[1:]:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in inodes:  # 0A: LISTEN
                    address = bytes.fromhex(fields[1].split(":")[0])
                    # The kernel prints each 32-bit word in host order (little endian here).
                    address = b"".join(address[i:i + 4][::-1] for i in range(0, size, 4))
                    import ipaddress
                    addresses.append(str(ipaddress.ip_address(address)))
    return addresses


class SchedulerTest(unittest.TestCase):
    """A scheduler of its own, with workers started and stopped by the test."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.manifest = os.path.join(self.folder, "list.jsonl")
        with open(self.manifest, "w") as manifest:
            for line in range(1, 13):
                manifest.write(json.dumps({"mode": "average", "base": os.path.join(SAMPLES, "sample1.bmp"),
                                           "top": os.path.join(SAMPLES, "sample2.bmp"),
                                           "out": f"out-{line}.png"}) + "\n")

    def start(self, command):
        process = subprocess.Popen([sys.executable, "-m", *command], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(stop, process)
        return process

    def start_scheduler(self):
        scheduler = self.start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                                "--no-dashboard"])
        for line in scheduler.stderr:
            found = re.search(r"Scheduler at:\s*(tcp://\S+)", line)
            if found:
                return found.group(1)
        self.fail("the scheduler did not start")

    def run_driver(self, address, tool=TOOL):
        return subprocess.run([DRIVER, self.manifest, "--scheduler", address, "--chunk", "3", "--tool", tool,
                               "--connect-timeout", "2"], capture_output=True, text=True, timeout=HANG)

    def check_one_line(self, run, says):
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertNotIn("Traceback", run.stderr)
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertRegex(run.stderr, r"^pixelblend-dask: ")
        self.assertIn(says, run.stderr)

    def test_scheduler_that_cannot_be_reached_is_one_line(self):
        address = self.start_scheduler()
        port = int(address.rpartition(":")[2])
        cases = [("nobody listens", f"tcp://127.0.0.1:{port + 1 if port < 65535 else port - 1}"),
                 ("unknown scheme", "nonsense://127.0.0.1:8786"),
                 ("port not a number", "tcp://127.0.0.1:eighty"),
                 ("empty", ""),
                 ("host that does not resolve", "tcp://host.invalid:8786")]
        for case, bad in cases:
            with self.subTest(case):
                run = self.run_driver(bad)
                self.check_one_line(run, f"cannot reach the scheduler at {bad}: ")
                self.assertEqual(run.stdout, "")

    def test_cluster_without_workers_is_one_line(self):
        self.check_one_line(self.run_driver(self.start_scheduler()), "no worker")

    def test_last_worker_dying_midway_is_one_line(self):
        address = self.start_scheduler()
        self.start(["distributed.cli.dask_worker", address, "--no-nanny", "--nthreads", "1", "--host", "127.0.0.1",
                    "--no-dashboard"])
        # Stands in for the tool and kills its worker on the chunk from line 7.
        killing = write_script(os.path.join(self.folder, "killing-tool"), f"""
case " $* " in
*" --first-line 7 "*) kill -KILL $PPID; exit 0 ;;
esac
exec {shlex.quote(TOOL)} "$@"
""")
        self.check_one_line(self.run_driver(address, killing), "no worker")


def stop(process):
    process.kill()
    process.communicate()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
