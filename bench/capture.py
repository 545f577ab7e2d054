#!/usr/bin/env python3
"""Capture benchmark: what the service's output capture costs.

One Java class (bench/java/OutputApp.java) writes 100 MiB through
System.out in lines of 100 bytes, under tether's own launcher in
bench/capture_host.cpp, three ways, round by round and interleaved (the
order rotates each round):

  plain     standard output is a file the harness opened: the floor
  capture   the service's capture into capture_host.out.log, never rotated
  rotated   the same, rotated every 10 MiB with 20 older files kept

and measures each run's wall time, from just before the process is spawned
until it has exited: the runtime's start, the writing, and for the captured
runs the drain that a service makes before it reports stopped. After each
captured run every line is checked: all there, once, whole and in order.

    cmake --preset linux && python3 bench/capture.py [--rounds 10] [--mib 100]

Ends with 0 when capture costs less than 10% over plain (median of the
paired ratios), 1 when not, 2 on an error.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, os.path.join(ROOT, "tests"))

from support.build import cache_value  # noqa: E402
from support.system import clean_environment  # noqa: E402

OUT = os.path.join(ROOT, "build", "bench", "capture")
GOAL_RATIO = 1.10
MODES = ("plain", "capture", "rotated")


def build(jdk):
    cmake_dir = os.path.join(OUT, "cmake")
    if not os.path.exists(os.path.join(cmake_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", BENCH, "-B", cmake_dir, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", f"-DBENCH_JDK={jdk}"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", cmake_dir, "--target", "capture_host"], check=True,
                   stdout=subprocess.DEVNULL)
    classes = os.path.join(OUT, "classes")
    subprocess.run([os.path.join(jdk, "bin", "javac"), "-d", classes,
                    os.path.join(BENCH, "java", "OutputApp.java")], check=True)
    # The launcher finds its runtime from its own path: <app>/bin and <app>/jre.
    app = os.path.join(OUT, "app")
    os.makedirs(os.path.join(app, "bin"), exist_ok=True)
    host = os.path.join(app, "bin", "capture_host")
    shutil.copy2(os.path.join(cmake_dir, "capture_host"), host)
    jre = os.path.join(app, "jre")
    if not os.path.islink(jre):
        os.symlink(jdk, jre)
    return host, classes


def check_lines(paths, mib):
    """Every numbered line once, whole and in order, across the files."""
    expected = mib * 1024 * 1024 // 100
    number = 0
    for path in paths:
        with open(path, "rb") as log:
            for line in log:
                digits = line.rstrip(b".\n")
                if len(line) != 100 or int(digits) != number:
                    raise SystemExit(f"{path}: line {number} is {line[:40]!r}")
                number += 1
    if number != expected:
        raise SystemExit(f"{number} lines in the logs, {expected} written")


def run_once(mode, host, classes, mib, logs):
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    size, keep = ("10", "20") if mode == "rotated" else ("0", "0")
    how = "plain" if mode == "plain" else "capture"
    argv = [host, how, logs, size, keep, "-Xrs", "-cp", classes, "OutputApp", str(mib)]
    with open(os.path.join(logs, "plain.txt"), "wb") as out:
        start = time.monotonic_ns()
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, check=True,
                       env=clean_environment())
        elapsed = (time.monotonic_ns() - start) / 1e6
    if mode == "plain":
        check_lines([os.path.join(logs, "plain.txt")], mib)
    else:
        older = sorted((name for name in os.listdir(logs) if name.count(".") == 3),
                       key=lambda name: -int(name.split(".")[2]))
        check_lines([os.path.join(logs, name) for name in older]
                    + [os.path.join(logs, "capture_host.out.log")], mib)
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--mib", type=int, default=100)
    parser.add_argument("--jdk", help="default: the JDK of build/linux")
    options = parser.parse_args()
    jdk = options.jdk or cache_value(os.path.join(ROOT, "build", "linux"), "TETHER_JDK")
    if not jdk:
        print("no JDK: pass --jdk, or configure build/linux", file=sys.stderr)
        return 2
    host, classes = build(jdk)
    logs = os.path.join(OUT, "logs")
    times = {mode: [] for mode in MODES}
    run_once("plain", host, classes, options.mib, logs)  # one warm-up
    for number in range(options.rounds):
        order = MODES[number % 3:] + MODES[:number % 3]
        for mode in order:
            times[mode].append(run_once(mode, host, classes, options.mib, logs))
        print(f"round {number + 1:3d}  " + "  ".join(f"{m} {times[m][-1]:7.1f} ms" for m in MODES),
              flush=True)
    print(f"\n{options.rounds} rounds, {options.mib} MiB through System.out; medians")
    for mode in MODES:
        print(f"  {mode:8s} {statistics.median(times[mode]):8.1f} ms")
    ratios = {mode: statistics.median(a / b for a, b in zip(times[mode], times["plain"]))
              for mode in ("capture", "rotated")}
    for mode, ratio in ratios.items():
        print(f"  {mode}/plain {ratio:.3f} (paired by round)")
    passed = all(ratio < GOAL_RATIO for ratio in ratios.values())
    print(f"\n{'PASS' if passed else 'FAIL'} capture cost: goal under {GOAL_RATIO:.2f}x plain")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
