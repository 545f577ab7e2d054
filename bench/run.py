#!/usr/bin/env python3
"""Start-up, memory and stop benchmark: tether against the floor.

Runs one Java class (bench/java/BenchApp.java) under three programs, round
by round and interleaved (each program runs right after each other one
equally often):

  tether  tether -debug from an application directory
          (<app>/bin/tether, <app>/bin/tether.ini, <app>/jre -> the JDK)
  bare    bench/bare_jni.cpp: dlopen, JNI_CreateJavaVM, FindClass, main,
          DestroyJavaVM, and the same SIGINT stop thread as tether
  java    the JDK's own java command

and measures, for each run:

  time to main  from just before the process is spawned until the class's
                main is entered; main stamps System.nanoTime() (the same
                CLOCK_MONOTONIC as time.monotonic_ns) on entry and writes
                it to standard output
  peak memory   ru_maxrss from wait4
  stop latency  from just before SIGINT until the process has exited
                (its pidfd is readable); tether and bare connect to the
                stop port and the class returns from main at once

    cmake --build --preset linux && python3 bench/run.py [--rounds 30]

"--stops" instead compares the stop of an application that does not listen,
and a whole restart of a class-heavy one with the start cache, with the
java command (the same line, without -Xrs; pairs in both orders).
"--signals" instead compares the ways the class can tell the harness that
main was entered (stdout, a FIFO, TCP), under the bare program. "--phases"
splits each time to main where libjvm.so is loaded (a preloaded library
stamps it): the part before is the program's own, the part after is the
same JNI sequence in all of them and carries most of the noise.
"""

import argparse
import itertools
import json
import math
import os
import pathlib
import resource
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, os.path.join(ROOT, "tests"))

from support.build import cache_value  # noqa: E402
from support.ini import ini_text  # noqa: E402
from support.system import clean_environment, free_port  # noqa: E402
OUT = os.path.join(ROOT, "build", "bench")
# Set by main: --jdk, or the JDK of the linux build (its CMakeCache.txt).
JDK = None
CLASS = "BenchApp"
PROGRAMS = ("tether", "bare", "java")
# tether with an application that never listens: stopped by its fallback.
DEAF = "deaf"
MARK = b"tether-bench "
TIMEOUT = 30.0

GOAL_START_RATIO = 1.02
GOAL_RSS_KIB = 1024
GOAL_STOP_MS = 1.0


class BenchError(Exception):
    pass


# ---- Preparation -------------------------------------------------------

def build(tether=None):
    os.makedirs(OUT, exist_ok=True)
    bare_build = os.path.join(OUT, "cmake")
    if not os.path.exists(os.path.join(bare_build, "build.ninja")):
        subprocess.run(["cmake", "-S", BENCH, "-B", bare_build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", f"-DBENCH_JDK={JDK}"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", bare_build], check=True, stdout=subprocess.DEVNULL)

    classes = os.path.join(OUT, "classes")
    source = os.path.join(BENCH, "java", CLASS + ".java")
    compiled = os.path.join(classes, CLASS + ".class")
    if not os.path.exists(compiled) or os.path.getmtime(compiled) < os.path.getmtime(source):
        subprocess.run([os.path.join(JDK, "bin", "javac"), "-d", classes, source], check=True)

    built = tether or os.path.join(ROOT, "build", "linux", "tether")
    if not os.path.exists(built):
        raise BenchError(f"{built} is missing: run cmake --preset linux && "
                         "cmake --build --preset linux")
    app = os.path.join(OUT, "app")
    os.makedirs(os.path.join(app, "bin"), exist_ok=True)
    # A copy, not a link: the launcher finds its runtime from its own path.
    executable = os.path.join(app, "bin", "tether")
    shutil.copy2(built, executable)
    jre = os.path.join(app, "jre")
    if os.path.islink(jre) and os.readlink(jre) != JDK:
        os.unlink(jre)
    if not os.path.islink(jre):
        os.symlink(JDK, jre)
    return {
        "bare": os.path.join(bare_build, "bare_jni"),
        "stamp": os.path.join(bare_build, "libdlopen_stamp.so"),
        "classes": classes,
        "tether": executable,
        "ini": os.path.join(app, "bin", "tether.ini"),
        "libjvm": os.path.join(jre, "lib", "server", "libjvm.so"),
        "java": os.path.join(JDK, "bin", "java"),
    }


def child_environment(preload=None):
    return clean_environment(LD_PRELOAD=preload or None)


def write_ini(paths, port, deaf=False):
    params = ["-Xrs"] + (["-Dbench.deaf=true"] if deaf else []) + ["-cp", paths["classes"], CLASS]
    service = {"appname": "bench", "servicename": "bench", "displayname": "bench", "stopport": port}
    with open(paths["ini"], "w") as ini:
        ini.write(ini_text(service, params))
    return params


def find_jdk(given):
    """--jdk, else the JDK the linux build chose."""
    build = os.path.join(ROOT, "build", "linux")
    found = given or cache_value(build, "TETHER_JDK")
    if not found:
        raise BenchError(f"no JDK: pass --jdk, or configure {build} (cmake --preset linux)")
    if not os.path.exists(os.path.join(found, "bin", "javac")):
        raise BenchError(f"no bin/javac below the JDK {found}")
    return found


def command(program, paths, port, app_args=()):
    """The command line; the VM options are the same for all three."""
    if program in ("tether", DEAF):
        write_ini(paths, port, deaf=program == DEAF)
        return [paths["tether"], "-debug"]
    if program == "bare":
        # The very list that tether hands to JNI_CreateJavaVM.
        return [paths["bare"], paths["libjvm"], "-Djava.class.path=.",
                f"-Dservice.stop.port={port}", "-Xrs",
                f"-Djava.class.path={paths['classes']}", CLASS] + list(app_args)
    return [paths["java"], "-Xrs", f"-Dservice.stop.port={port}",
            "-cp", paths["classes"], CLASS]


def check_tether_reads_ini(paths):
    """Its echo names every param once the INI reader is in."""
    params = write_ini(paths, free_port())
    wanted = f"param{len(params) - 1:02d}={params[-1]}".encode()
    process = subprocess.Popen([paths["tether"], "-debug"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=child_environment(), cwd=OUT)
    out = LineReader(process.stdout.fileno())
    deadline = time.monotonic() + TIMEOUT
    try:
        while True:
            line, _ = out.next_line(deadline)
            if line == wanted:
                out.await_mark(b"listening", deadline)
                return
    except BenchError:
        raise BenchError("tether does not read its INI file yet; its echo was:\n"
                         + b"\n".join(out.seen).decode(errors="replace")
                         + "\nrebuild it: cmake --build --preset linux") from None
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
            try:
                process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        process.stdout.close()


# ---- One run -------------------------------------------------------------

class LineReader:
    """Lines from a descriptor, with a deadline.

    A reader that sleeps on the pipe makes every line the program writes
    wake it on another CPU, a cost that lands on the writer (tether's echo
    is a dozen lines); polling leaves nobody waiting on the pipe, as when
    nobody reads the output. The stamps in the lines, not the moment they
    are read, give the figures, so polling costs no precision.
    """

    POLL_SECONDS = 0.002

    def __init__(self, fd, wait=False):
        self.fd = fd
        self.wait = wait
        self.pending = b""
        self.seen = []

    def next_line(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError("timed out waiting for output")
            ready, _, _ = select.select([self.fd], [], [], left if self.wait else 0)
            if not ready:
                time.sleep(self.POLL_SECONDS)
                continue
            data = os.read(self.fd, 65536)
            if not data:
                raise BenchError("output ended early")
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        self.seen.append(line)
        return line, time.monotonic_ns()

    def await_mark(self, word, deadline):
        while True:
            line, at = self.next_line(deadline)
            if line.startswith(MARK + word + b" "):
                return [int(field) for field in line.split()[2:]], at


def wait_for_exit(pid, timeout):
    """Exit status and rusage; the time is taken when the pidfd turns readable."""
    pidfd = os.pidfd_open(pid)
    try:
        poller = select.poll()
        poller.register(pidfd, select.POLLIN)
        if not poller.poll(timeout * 1000):
            os.kill(pid, signal.SIGKILL)
            os.wait4(pid, 0)
            raise BenchError("did not stop")
        exited = time.monotonic_ns()
    finally:
        os.close(pidfd)
    _, status, usage = os.wait4(pid, 0)
    return exited, status, usage


def expected_exit(program, code):
    # The java command has no SIGINT handler: under -Xrs the signal's
    # default action ends it.
    if program == "java":
        return code == -signal.SIGINT
    return code == 0


def run_once(program, paths, options, channel="stdout", channel_arg=None, phases=False):
    port = free_port()
    app_args = [] if channel == "stdout" else [channel, channel_arg["arg"]]
    argv = command(program, paths, port, app_args)
    deadline = time.monotonic() + TIMEOUT
    errors = tempfile.TemporaryFile()
    start = time.monotonic_ns()
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=errors, cwd=OUT,
                               env=child_environment(paths["stamp"] if phases else None))
    try:
        out = LineReader(process.stdout.fileno(), options.reader == "wait")
        loading = None
        if phases:
            (loading,), _ = out.await_mark(b"dlopen", deadline)
        marks = out if channel == "stdout" else channel_arg["reader"](deadline)
        (entered,), seen = marks.await_mark(b"main", deadline)
        (_, signalled, listening), _ = marks.await_mark(b"listening", deadline)
        time.sleep(options.settle)
        asked = time.monotonic_ns()
        os.kill(process.pid, signal.SIGINT)
        exited, status, usage = wait_for_exit(process.pid, TIMEOUT)
        process.returncode = os.waitstatus_to_exitcode(status)
    except BaseException:
        if process.returncode is None:
            process.kill()
            process.wait()
        errors.seek(0)
        sys.stderr.write(f"{program}: {' '.join(argv)}\n{errors.read().decode(errors='replace')}")
        raise
    finally:
        process.stdout.close()
    if not expected_exit(program, process.returncode):
        errors.seek(0)
        raise BenchError(f"{program} ended with {process.returncode}:\n"
                         + errors.read().decode(errors="replace"))
    return {
        "main_ms": (entered - start) / 1e6,
        "seen_ms": (seen - start) / 1e6,
        "signal_ms": (signalled - entered) / 1e6,
        "listen_ms": (listening - entered) / 1e6,
        "rss_kib": usage.ru_maxrss,
        "stop_ms": (exited - asked) / 1e6,
        "load_ms": None if loading is None else (loading - start) / 1e6,
    }


# ---- Reports -------------------------------------------------------------

def median(values):
    return statistics.median(values)


def quartiles(values):
    if len(values) < 4:
        return min(values), max(values)
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def median_interval(values, confidence=0.95):
    """Distribution-free interval for the median, from order statistics."""
    ordered = sorted(values)
    n = len(ordered)
    tail = (1 - confidence) / 2
    below = 0.0
    j = 0
    while j < n // 2:
        below += math.comb(n, j) / 2 ** n
        if below > tail:
            break
        j += 1
    if j == 0:
        return ordered[0], ordered[-1]
    return ordered[j - 1], ordered[n - j]


def describe(values, unit, scale=1.0):
    low, high = quartiles([v * scale for v in values])
    return f"{median(values) * scale:8.2f} {unit} (IQR {low:.2f}-{high:.2f})"


def paired(results, a, b, key, op):
    """Per round; key None takes the values themselves."""
    def pick(row):
        return row if key is None else row[key]
    return [op(pick(ra), pick(rb)) for ra, rb in zip(results[a], results[b])]


def report(results):
    rounds = len(results["bare"])
    print(f"\n{rounds} rounds; medians, interquartile ranges in brackets")
    for program in results:
        rows = results[program]
        print(f"{program:7s} time to main {describe([r['main_ms'] for r in rows], 'ms')}"
              f"   peak RSS {describe([r['rss_kib'] for r in rows], 'MiB', 1 / 1024)}"
              f"   stop {describe([r['stop_ms'] for r in rows], 'ms')}")

    ratio = paired(results, "tether", "bare", "main_ms", lambda a, b: a / b)
    rss = paired(results, "tether", "bare", "rss_kib", lambda a, b: a - b)
    stop = paired(results, "tether", "bare", "stop_ms", lambda a, b: a - b)
    java_ratio = paired(results, "java", "bare", "main_ms", lambda a, b: a / b)
    java_rss = paired(results, "java", "bare", "rss_kib", lambda a, b: a - b)
    java_stop = paired(results, "java", "bare", "stop_ms", lambda a, b: a - b)

    def line(label, values, form):
        low, high = median_interval(values)
        return (f"  {label:26s}{format(median(values), form):>10s}"
                f"   (95% CI of the median {format(low, form)} to {format(high, form)})")

    print("\npaired by round, medians:")
    print(line("tether/bare time to main", ratio, ".4f"))
    print(line("tether-bare peak RSS KiB", rss, "+.0f"))
    print(line("tether-bare stop ms", stop, "+.3f"))
    print(line("java/bare time to main", java_ratio, ".4f"))
    print(line("java-bare peak RSS KiB", java_rss, "+.0f"))
    print(line("java-bare stop ms", java_stop, "+.3f"))
    print("  (java has no stop thread: under -Xrs SIGINT's default action ends it, so its"
          " stop is a kill)")
    if DEAF in results:
        deaf_stop = paired(results, DEAF, "tether", "stop_ms", lambda a, b: a - b)
        print(line("deaf-tether stop ms", deaf_stop, "+.3f"))
        print("  (deaf: nothing listens; main is younger than 2 s, so tether waits that long for"
              " its port, then ends the VM with Runtime.exit(0))")

    own = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    smallest = min(r["rss_kib"] for rows in results.values() for r in rows)
    if own * 2 > smallest:
        # A child's ru_maxrss starts from the parent's peak at the exec.
        print(f"warning: the harness's own peak RSS ({own} KiB) is near the children's")

    goals = [
        ("time to main", ratio, median(ratio) <= GOAL_START_RATIO,
         f"tether/bare {median(ratio):.4f}x, goal <= {GOAL_START_RATIO}x",
         lambda v: v <= GOAL_START_RATIO),
        ("peak memory", rss, median(rss) <= GOAL_RSS_KIB,
         f"tether-bare {median(rss):+.0f} KiB, goal <= +{GOAL_RSS_KIB} KiB",
         lambda v: v <= GOAL_RSS_KIB),
        ("stop latency", stop, median(stop) <= GOAL_STOP_MS,
         f"tether-bare {median(stop):+.3f} ms, goal <= +{GOAL_STOP_MS} ms",
         lambda v: v <= GOAL_STOP_MS),
    ]
    print()
    for name, values, passed, detail, meets in goals:
        low, high = median_interval(values)
        # Whether more rounds could change the verdict.
        sure = "" if meets(low) == meets(high) else " (the 95% interval spans the goal)"
        print(f"{'PASS' if passed else 'FAIL'} {name}: {detail}{sure}")
    return all(goal[2] for goal in goals)


def print_round(number, order, row):
    cells = "  ".join(f"{p} {row[p]['main_ms']:6.1f}/{row[p]['rss_kib'] / 1024:5.1f}/"
                      f"{row[p]['stop_ms']:5.2f}" for p in order)
    print(f"round {number:3d}  {cells}", flush=True)


def balanced_orders(programs):
    """Orders for consecutive rounds, taken in turn, in which every program
    runs right after every other one equally often.

    What ran just before moves a start: a plain rotation of three lets one
    program follow the same other one in two rounds of three, and that
    lands on the pair's ratio."""
    count = len(programs)
    candidates = list(itertools.permutations(range(count)))

    def extend(chosen, pairs):
        if len(chosen) == max(count - 1, 1):
            wrap = (chosen[-1][-1], chosen[0][0])
            return chosen if count < 2 or (wrap[0] != wrap[1] and wrap not in pairs) else None
        for order in candidates:
            added = set(zip(order, order[1:]))
            if chosen:
                link = (chosen[-1][-1], order[0])
                if link[0] == link[1] or link in pairs:
                    continue
                added.add(link)
            if added & pairs:
                continue
            found = extend(chosen + [order], pairs | added)
            if found:
                return found
        return None

    return [tuple(programs[i] for i in order) for order in extend([], set())]


def benchmark(args, paths):
    programs = PROGRAMS + ((DEAF,) if args.deaf else ())
    orders = balanced_orders(programs)
    results = {program: [] for program in programs}
    print("per run: time to main ms / peak RSS MiB / stop ms")
    previous = None
    for number in range(-args.warmup, args.rounds):
        order = orders[number % len(orders)]
        row = {}
        for program in order:
            row[program] = run_once(program, paths, args)
            row[program]["after"] = previous
            previous = program
        if number < 0:
            continue
        for program in programs:
            results[program].append(row[program])
        if args.verbose:
            print_round(number, order, row)
    if args.raw:
        with open(args.raw, "w") as raw:
            json.dump(results, raw, indent=1)
    return report(results)


# ---- Stops of an application that does not listen, and whole restarts ------

STOP_PROGRAMS = ("tether", "java")
GOAL_STOP_LAG_MS = 5.0
GOAL_RESTART_RATIO = 0.8
DEAF_SERVE = """package gen;
// Loads the classes, says so, and returns from main while a thread that is
// no daemon serves on: the shape of Jetty, H2 and HSQLDB.
public class Deaf {
    public static void main(String[] args) {
        Main.load();
        Thread serving = new Thread(() -> {
            try {
                Thread.sleep(Long.MAX_VALUE);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
        serving.start();
        System.out.println("ready");
    }
}
"""


def stop_line(paths, port, program, params, cache=None):
    """The same line for both: the VM options and the class; tether reads
    them from its INI file. No -Xrs, so that java ends on SIGTERM through
    its shutdown hooks, as tether does."""
    if program == "java":
        return [paths["java"], f"-Dservice.stop.port={port}", *params]
    service = {"appname": "bench", "servicename": "bench", "displayname": "bench",
               "stopport": port}
    text = ini_text(service, params)
    if cache:
        text += f"startcache={cache}\n"
    with open(paths["ini"], "w") as ini:
        ini.write(text)
    return [paths["tether"], "-debug"]


def stopped_as_asked(program, code):
    # java ends through Shutdown.exit(128 + 15); tether's stop is a success.
    return code == (143 if program == "java" else 0)


def spawn(argv):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, cwd=OUT, env=child_environment())


def await_line(process, wanted, deadline):
    out = LineReader(process.stdout.fileno())
    while True:
        line, at = out.next_line(deadline)
        if line == wanted or line.startswith(wanted + b" "):
            return at


def stop_and_reap(program, process, deadline):
    """SIGTERM to the exit; the milliseconds between."""
    asked = time.monotonic_ns()
    process.send_signal(signal.SIGTERM)
    exited, status, _ = wait_for_exit(process.pid, max(deadline - time.monotonic(), 1))
    process.returncode = os.waitstatus_to_exitcode(status)
    process.stdout.close()
    if not stopped_as_asked(program, process.returncode):
        raise BenchError(f"{program} ended with {process.returncode}")
    return (exited - asked) / 1e6, exited


def deaf_stop_once(program, paths, settle):
    """BenchApp with -Dbench.deaf=true, long past its start: SIGTERM until
    the process has exited."""
    params = ["-Dbench.deaf=true", "-cp", paths["classes"], CLASS]
    process = spawn(stop_line(paths, free_port(), program, params))
    deadline = time.monotonic() + TIMEOUT
    try:
        await_line(process, MARK + b"listening", deadline)
        time.sleep(settle)
        return stop_and_reap(program, process, deadline)[0]
    finally:
        if process.returncode is None:
            process.kill()
            process.wait()


def heavy_application(paths):
    """bench/startcache.py's 5,000-class jar and gen.Deaf beside it."""
    import startcache
    root = pathlib.Path(OUT) / "restart"
    jars, _, _, _ = startcache.generate_classes(pathlib.Path(JDK), root / "src")
    deaf_jar = root / "deaf.jar"
    if not deaf_jar.exists():
        source = root / "deaf" / "gen" / "Deaf.java"
        source.parent.mkdir(parents=True, exist_ok=True)
        source.write_text(DEAF_SERVE)
        classes = root / "deaf" / "classes"
        subprocess.run([os.path.join(JDK, "bin", "javac"), "-cp", str(jars[0]), "-d", str(classes),
                        str(source)], check=True)
        subprocess.run([os.path.join(JDK, "bin", "jar"), "cf", str(deaf_jar), "-C", str(classes),
                        "."], check=True)
    return ["-cp", f"{jars[0]}:{deaf_jar}", "gen.Deaf"], str(root / "cache")


def restart_once(program, paths, params, cache, settle):
    """A running instance is stopped, then a new one started until it
    serves: SIGTERM to its "ready"."""
    deadline = time.monotonic() + TIMEOUT
    first = spawn(stop_line(paths, free_port(), program, params, cache))
    second = None
    try:
        await_line(first, b"ready", deadline)
        time.sleep(settle)
        asked = time.monotonic_ns()
        stop_and_reap(program, first, deadline)
        second = spawn(stop_line(paths, free_port(), program, params, cache))
        ready = await_line(second, b"ready", deadline)
        restart_ms = (ready - asked) / 1e6
        stop_and_reap(program, second, deadline)
        return restart_ms
    finally:
        for process in (first, second):
            if process is not None and process.returncode is None:
                process.kill()
                process.wait()


def paired_line(label, values, form):
    low, high = median_interval(values)
    return (f"  {label:30s}{format(median(values), form):>10s}"
            f"   (95% CI of the median {format(low, form)} to {format(high, form)})")


def stop_benchmark(args, paths):
    params, cache = heavy_application(paths)
    # The cache is made at the first starts; these are not counted.
    for _ in range(3):
        restart_once("tether", paths, params, cache, args.settle)
    restart_once("java", paths, params, None, args.settle)
    stops = {program: [] for program in STOP_PROGRAMS}
    restarts = {program: [] for program in STOP_PROGRAMS}
    for number in range(-args.warmup, args.rounds):
        order = STOP_PROGRAMS if number % 2 == 0 else STOP_PROGRAMS[::-1]
        row = {}
        for program in order:
            stop_ms = deaf_stop_once(program, paths, args.settle)
            restart_ms = restart_once(program, paths, params,
                                      cache if program == "tether" else None, args.settle)
            row[program] = (stop_ms, restart_ms)
        if number < 0:
            continue
        for program in STOP_PROGRAMS:
            stops[program].append(row[program][0])
            restarts[program].append(row[program][1])
        if args.verbose:
            print(f"round {number:3d}  " + "  ".join(
                f"{p} stop {row[p][0]:6.2f} ms restart {row[p][1]:7.1f} ms" for p in order),
                flush=True)
    print(f"\n{args.rounds} rounds, each program in both orders; medians, IQR in brackets")
    for program in STOP_PROGRAMS:
        print(f"{program:7s} stop (no listener) {describe(stops[program], 'ms')}"
              f"   restart (5,000 classes) {describe(restarts[program], 'ms')}")
    lag = [t - j for t, j in zip(stops["tether"], stops["java"])]
    ratio = [t / j for t, j in zip(restarts["tether"], restarts["java"])]
    print("\npaired by round, medians:")
    print(paired_line("tether-java stop ms", lag, "+.2f"))
    print(paired_line("tether/java restart", ratio, ".3f"))
    print("  (tether: -debug, the same params without -Xrs; its restart with startcache;"
          " java: SIGTERM ends it through its shutdown hooks, status 143)")
    goals = [
        ("stop without a listener", median(lag) <= GOAL_STOP_LAG_MS,
         f"tether-java {median(lag):+.2f} ms, goal <= +{GOAL_STOP_LAG_MS} ms"),
        ("restart with the start cache", median(ratio) <= GOAL_RESTART_RATIO,
         f"tether/java {median(ratio):.3f}x, goal <= {GOAL_RESTART_RATIO}x"),
    ]
    print()
    for name, passed, detail in goals:
        print(f"{'PASS' if passed else 'FAIL'} {name}: {detail}")
    if args.raw:
        with open(args.raw, "w") as raw:
            json.dump({"stops": stops, "restarts": restarts}, raw, indent=1)
    return all(goal[1] for goal in goals)


# ---- Ways of telling the harness ------------------------------------------

def fifo_channel(directory):
    path = os.path.join(directory, "marks")
    os.mkfifo(path)
    # Our own writer keeps the FIFO from reading as ended between writers.
    read_end = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    write_end = os.open(path, os.O_WRONLY)

    def reader(deadline):
        return LineReader(read_end, wait=True)
    return {"arg": path, "reader": reader, "close": lambda: (os.close(read_end),
                                                              os.close(write_end),
                                                              os.unlink(path))}


def tcp_channel():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    connections = []

    def reader(deadline):
        server.settimeout(max(deadline - time.monotonic(), 0.001))
        connection, _ = server.accept()
        connections.append(connection)
        return LineReader(connection.fileno(), wait=True)

    def close():
        for connection in connections:
            connection.close()
        server.close()
    return {"arg": str(server.getsockname()[1]), "reader": reader, "close": close}


def compare_signals(args, paths):
    # Every channel's reader sleeps on it: how soon the harness hears is
    # the point here.
    args.reader = "wait"
    kinds = ("stdout", "fifo", "tcp")
    results = {kind: [] for kind in kinds}
    with tempfile.TemporaryDirectory() as directory:
        for number in range(-args.warmup, args.rounds):
            for kind in kinds:
                channel = None
                if kind == "fifo":
                    channel = fifo_channel(directory)
                elif kind == "tcp":
                    channel = tcp_channel()
                try:
                    row = run_once("bare", paths, args, kind, channel)
                finally:
                    if channel is not None:
                        channel["close"]()
                if number >= 0:
                    results[kind].append(row)
    print(f"\nbare program, {args.rounds} rounds, medians (ms):")
    print("channel  main entered  harness sees it  signal in Java  main to listening")
    for kind in kinds:
        rows = results[kind]
        m = {key: median([r[key] for r in rows])
             for key in ("main_ms", "seen_ms", "signal_ms", "listen_ms")}
        print(f"{kind:7s}  {m['main_ms']:12.2f}  {m['seen_ms']:15.2f}  {m['signal_ms']:14.3f}"
              f"  {m['listen_ms']:17.2f}")
    return True


# ---- Where the time to main goes ------------------------------------------

def time_to_load(argv, paths, options):
    """Spawn to libjvm.so's load, the process ending right at the load."""
    env = child_environment(paths["stamp"])
    env["TETHER_BENCH_STAMP_EXIT"] = "1"
    start = time.monotonic_ns()
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env, cwd=OUT)
    try:
        out = LineReader(process.stdout.fileno(), options.reader == "wait")
        (loading,), _ = out.await_mark(b"dlopen", time.monotonic() + TIMEOUT)
    finally:
        process.wait()
        process.stdout.close()
    return (loading - start) / 1e6


def split_phases(args, paths):
    """The program's own part (spawn to libjvm's load) and the runtime's."""
    results = {program: [] for program in PROGRAMS}
    orders = balanced_orders(PROGRAMS)
    for number in range(-args.warmup, args.rounds):
        order = orders[number % len(orders)]
        row = {p: run_once(p, paths, args, phases=True) for p in order}
        if number >= 0:
            for program in PROGRAMS:
                results[program].append(row[program])
    print(f"\n{args.rounds} full rounds with libjvm.so's load stamped, medians (ms):")
    print("program  spawn to libjvm load  load to main  time to main")
    for program in PROGRAMS:
        rows = results[program]
        print(f"{program:7s}  {median([r['load_ms'] for r in rows]):20.3f}"
              f"  {median([r['main_ms'] - r['load_ms'] for r in rows]):12.2f}"
              f"  {median([r['main_ms'] for r in rows]):12.2f}")

    # The part before the load is short and quiet: many runs that end at
    # the load pin it down where the full runs cannot.
    quick = {program: [] for program in PROGRAMS}
    argvs = {program: command(program, paths, free_port())
             for program in PROGRAMS}
    for number in range(args.rounds * 10):
        for program in PROGRAMS:
            quick[program].append(time_to_load(argvs[program], paths, args))
    print(f"\n{args.rounds * 10} rounds ended at the load, medians:")
    for program in PROGRAMS:
        print(f"{program:7s}  spawn to libjvm load {median(quick[program]) * 1000:6.0f} us")
    bare_main = median([r["main_ms"] for r in results["bare"]])
    for other in ("tether", "java"):
        extra = paired(quick, other, "bare", None, lambda a, b: a - b)
        low, high = median_interval(extra)
        print(f"{other}-bare before the load: {median(extra) * 1000:+.0f} us (95% CI "
              f"{low * 1000:+.0f} to {high * 1000:+.0f} us), "
              f"{median(extra) / bare_main * 100:+.2f}% of bare's time to main")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--warmup", type=int, default=2, help="uncounted rounds first")
    parser.add_argument("--settle", type=float, default=0.2,
                        help="seconds between the listening line and SIGINT")
    parser.add_argument("--reader", choices=("poll", "wait"), default="poll",
                        help="how the harness reads the programs' output: poll it"
                        " (nobody waits on the pipe) or sleep on the pipe")
    parser.add_argument("--tether", metavar="PATH",
                        help="the executable to measure (default build/linux/tether)")
    parser.add_argument("--jdk", metavar="PATH",
                        help="the JDK to run and compile with (default: the linux build's TETHER_JDK)")
    parser.add_argument("--signals", action="store_true",
                        help="compare the ways main can tell the harness it was entered")
    parser.add_argument("--phases", action="store_true",
                        help="split the time to main at libjvm.so's load (preloads a stamp)")
    parser.add_argument("--stops", action="store_true",
                        help="stops of an application that does not listen, and whole restarts"
                        " with the start cache, against the java command")
    parser.add_argument("--raw", metavar="FILE", help="write every run's figures as JSON")
    parser.add_argument("--no-deaf", dest="deaf", action="store_false",
                        help="leave out tether with an application that never listens")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every round")
    args = parser.parse_args()
    # A shell without job control starts a background command with SIGINT
    # ignored, and the java command would inherit that and never stop.
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)
    global JDK
    try:
        JDK = find_jdk(args.jdk)
        paths = build(args.tether)
        if not args.signals:
            check_tether_reads_ini(paths)
        if args.signals:
            ok = compare_signals(args, paths)
        elif args.phases:
            ok = split_phases(args, paths)
        elif args.stops:
            ok = stop_benchmark(args, paths)
        else:
            ok = benchmark(args, paths)
    except (BenchError, subprocess.CalledProcessError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
