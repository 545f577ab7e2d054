#!/usr/bin/env python3
"""Instructions from exec to main: tether against the bare JNI host, counted
by callgrind (valgrind), which is exact where the clock is noisy.

Both programs run bench/java/BenchApp.java with the argument "halt": main
ends the process the moment it is entered (Runtime.halt), so a run's count
is what it took to get from exec to main, plus a halt that is the same for
both. tether runs as "tether -debug" from the benchmark's application
directory (see run.py), bare as in run.py, with the same VM options.

    cmake --build --preset linux && python3 bench/callgrind.py [--runs 24]

--tether PATH counts another build of tether (one built with a changed
flag, say). Runs go in parallel (--jobs); callgrind counts every thread of
the process, and the counts vary a little from run to run with the JVM's
threads, so medians are given with their interquartile ranges.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402


def argv_for(program, paths, port):
    if program == "tether":
        service = {"appname": "bench", "servicename": "bench", "displayname": "bench",
                   "stopport": port}
        with open(paths["ini"], "w") as ini:
            ini.write(run.ini_text(service, ["-Xrs", "-cp", paths["classes"], run.CLASS, "halt"]))
        return [paths["tether"], "-debug"]
    return run.command("bare", paths, port, ["halt"])


def count(argv, out_file):
    """The instructions callgrind counted for one run."""
    subprocess.run(["valgrind", "--tool=callgrind", "-q", f"--callgrind-out-file={out_file}", *argv],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=run.child_environment(), cwd=run.OUT, timeout=600)
    with open(out_file) as data:
        for line in data:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise run.BenchError(f"no total in {out_file}: {' '.join(argv)}")


def describe(name, counts):
    q1, median, q3 = statistics.quantiles(counts, n=4)
    median = statistics.median(counts)
    print(f"{name:7} {median / 1e6:7.2f} M instructions (IQR {q1 / 1e6:.2f}-{q3 / 1e6:.2f}), "
          f"{len(counts)} runs")
    return median


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=24)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--tether", help="another build of tether to count")
    parser.add_argument("--jdk", help="the JDK (default: the linux build's)")
    args = parser.parse_args()
    run.JDK = run.find_jdk(args.jdk)
    paths = run.build(args.tether)
    medians = {}
    with tempfile.TemporaryDirectory(prefix="callgrind-", dir=run.OUT) as scratch:
        for program in ("tether", "bare"):
            # The INI file is written once: parallel runs share it.
            argv = argv_for(program, paths, run.free_port())
            outs = [os.path.join(scratch, f"{program}.{i}") for i in range(args.runs)]
            with ThreadPoolExecutor(args.jobs) as pool:
                counts = list(pool.map(lambda out: count(argv, out), outs))
            medians[program] = describe(program, counts)
    print(f"tether/bare {medians['tether'] / medians['bare']:.3f}x")


if __name__ == "__main__":
    try:
        main()
    except run.BenchError as error:
        sys.exit(f"callgrind: {error}")
