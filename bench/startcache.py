#!/usr/bin/env python3
"""Start-cache benchmark: whole-process time, from just before the process
is spawned until it has exited, for two applications that end by
themselves:

  classes  a generated application whose main loads and initialises
           5,000 classes (one jar), then returns
  h2       the H2 server from Debian's libh2-java: main starts its TCP
           server, makes one JDBC round trip to it on 127.0.0.1
           (SELECT 1), stops it and returns

each under four programs, round by round, the order rotating:

  java     the runtime's own java command (its default class-data archive)
  tether   tether -debug without startcache
  cached   tether -debug with startcache, the cache already made
  first    tether -debug with startcache and an empty cache folder: the
           start that makes the cache (Java 24 on: the recording run and
           the next start, which creates the cache, added together)

for OpenJDK 17 (dynamic archive) and, when installed, the Java 25 runtime
(ahead-of-time cache).

    cmake --build --preset linux && python3 bench/startcache.py [--rounds 10]
"""

import argparse
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import time

BENCH = pathlib.Path(__file__).resolve().parent
ROOT = BENCH.parent
OUT = ROOT / "build" / "bench" / "startcache"
sys.path.insert(0, str(ROOT / "tests"))

from support.ini import ini_text  # noqa: E402
from support.system import clean_environment, free_port  # noqa: E402

RUNTIMES = {"17": pathlib.Path("/usr/lib/jvm/java-17-openjdk-amd64"),
            "25": pathlib.Path("/usr/lib/jvm/temurin-25-jdk-amd64")}
H2_JAR = pathlib.Path("/usr/share/java/h2.jar")
CLASSES = 5000
PROGRAMS = ("java", "tether", "cached", "first")

H2_MAIN = """import java.sql.*;
public class H2Round {
    public static void main(String[] args) throws Exception {
        org.h2.tools.Server server =
            org.h2.tools.Server.createTcpServer("-tcpPort", args[0], "-ifNotExists").start();
        try (Connection c = DriverManager.getConnection(
                 "jdbc:h2:tcp://127.0.0.1:" + args[0] + "/mem:bench", "sa", "");
             Statement s = c.createStatement();
             ResultSet r = s.executeQuery("SELECT 1")) {
            r.next();
            System.out.println("answer " + r.getInt(1));
        }
        server.stop();
    }
}
"""


def generate_classes(jdk, root):
    """root/app.jar: gen.Main touches gen.C0 .. gen.C4999."""
    jar = root / "app.jar"
    if jar.exists():
        return [jar], "gen.Main", [], "loaded "
    src = root / "src" / "gen"
    src.mkdir(parents=True, exist_ok=True)
    for i in range(CLASSES):
        (src / f"C{i}.java").write_text(
            f"package gen;\npublic class C{i} {{\n    static final int V;\n"
            f"    static {{ V = {i} * 31 + \"c{i}\".hashCode(); }}\n"
            f"    public static int v() {{ return V; }}\n}}\n")
    (src / "Serve.java").write_text(
        "package gen;\npublic class Serve {\n    public static void main(String[] args) throws Exception {\n"
        "        Main.load();\n        int port = Integer.getInteger(\"service.stop.port\");\n"
        "        try (java.net.ServerSocket socket = new java.net.ServerSocket(port, 1,\n"
        "                java.net.InetAddress.getLoopbackAddress())) {\n"
        "            System.out.println(\"ready\");\n            socket.accept().close();\n"
        "        }\n    }\n}\n")
    calls = "".join(f"        s += C{i}.v();\n" for i in range(CLASSES))
    (src / "Main.java").write_text(
        "package gen;\npublic class Main {\n    static int load() {\n        int s = 0;\n" + calls +
        "        return s;\n    }\n    public static void main(String[] args) {\n"
        "        System.out.println(\"loaded \" + load());\n    }\n}\n")
    classes = root / "classes"
    subprocess.run([jdk / "bin" / "javac", "--release", "17", "-d", classes, *src.glob("*.java")],
                   check=True)
    subprocess.run([jdk / "bin" / "jar", "cf", jar, "-C", classes, "."], check=True)
    return [jar], "gen.Main", [], "loaded "


def generate_h2(jdk, root):
    jar = root / "h2round.jar"
    if not jar.exists():
        root.mkdir(parents=True, exist_ok=True)
        (root / "H2Round.java").write_text(H2_MAIN)
        classes = root / "classes"
        subprocess.run([jdk / "bin" / "javac", "--release", "17", "-cp", H2_JAR, "-d", classes,
                        root / "H2Round.java"], check=True)
        subprocess.run([jdk / "bin" / "jar", "cf", jar, "-C", classes, "."], check=True)
    return [jar, H2_JAR.resolve()], "H2Round", ["PORT"], "answer 1"


class Setup:
    """One application under one runtime: the java command line and two
    tether application folders (with and without startcache)."""

    def __init__(self, tether, name, version, jdk, jars, main, args, mark):
        self.jdk = jdk
        self.root = OUT / f"{name}-{version}"
        shutil.rmtree(self.root, ignore_errors=True)
        self.class_path = ":".join(map(str, jars))
        self.main = main
        self.args = args
        self.mark = mark
        self.apps = {}
        for program in ("tether", "cached", "first"):
            app = self.root / program
            (app / "bin").mkdir(parents=True)
            shutil.copy(tether, app / "bin" / "tether")
            (app / "jre").symlink_to(jdk)
            self.apps[program] = app

    def write_ini(self, program, port, main=None, stop_port=None):
        params = ["-Xrs", "-cp", self.class_path, main or self.main,
                  *[str(port) if a == "PORT" else a for a in self.args]]
        text = ini_text({"servicename": "bench", "stopport": stop_port or free_port()}, params)
        if program != "tether":
            text += "startcache=../cache\n"
        (self.apps[program] / "bin" / "tether.ini").write_text(text)

    def command(self, program, port):
        if program == "java":
            return [str(self.jdk / "bin" / "java"), "-Xrs", "-cp", self.class_path, self.main,
                    *[str(port) if a == "PORT" else a for a in self.args]]
        self.write_ini(program, port)
        return [str(self.apps[program] / "bin" / "tether"), "-debug"]

    def once(self, program):
        port = free_port()
        argv = self.command(program, port)
        start = time.monotonic()
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=clean_environment(), timeout=300)
        elapsed = time.monotonic() - start
        text = done.stdout.decode(errors="replace")
        if done.returncode != 0 or self.mark not in text:
            raise RuntimeError(f"{program}: exit {done.returncode}\n{text}")
        # The run that makes an archive lists the classes it leaves out;
        # any other warning means the runtime refused what it was given.
        warnings = [line for line in text.splitlines() if "[warning]" in line and "Skipping" not in line]
        if warnings:
            raise RuntimeError(f"{program}: the runtime warned\n{text}")
        return elapsed

    def stop(self, program):
        """From SIGINT (the stop request) until the process has exited, for
        gen.Serve, which loads the classes, listens on the stop port and
        returns when a connection arrives."""
        self.write_ini(program, 0, main="gen.Serve", stop_port=free_port())
        process = subprocess.Popen([str(self.apps[program] / "bin" / "tether"), "-debug"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, env=clean_environment())
        for line in process.stdout:
            if line.strip() == b"ready":
                break
        else:
            raise RuntimeError(f"{program}: gen.Serve never got ready")
        start = time.monotonic()
        process.send_signal(signal.SIGINT)
        process.stdout.read()
        if process.wait(timeout=60) != 0:
            raise RuntimeError(f"{program}: the stop ended with {process.returncode}")
        return time.monotonic() - start

    def first_start(self, aot):
        """The start that makes the cache, from an empty folder."""
        shutil.rmtree(self.apps["first"] / "cache", ignore_errors=True)
        total = self.once("first")
        if aot:
            total += self.once("first")
        return total

    def disk(self):
        cache = self.apps["cached"] / "cache"
        return sum(p.stat().st_size for p in cache.iterdir())


def measure(setup, rounds, aot):
    # Make the cache of "cached" and warm the file cache.
    for _ in range(2 if not aot else 3):
        setup.once("cached")
    for program in ("java", "tether"):
        setup.once(program)
    times = {program: [] for program in PROGRAMS}
    for round_number in range(rounds):
        order = PROGRAMS[round_number % len(PROGRAMS):] + PROGRAMS[:round_number % len(PROGRAMS)]
        for program in order:
            if program == "first":
                times[program].append(setup.first_start(aot))
            else:
                times[program].append(setup.once(program))
    medians = {program: statistics.median(values) for program, values in times.items()}
    if setup.main == "gen.Main":
        # gen.Serve has gen.Main's key (the main class is no part of it), so
        # its stops use the cache made above and make none.
        for _ in range(3 if aot else 2):
            setup.stop("cached")
        stops = {"tether": [], "cached": []}
        for round_number in range(rounds):
            for program in (("tether", "cached") if round_number % 2 == 0 else ("cached", "tether")):
                stops[program].append(setup.stop(program))
        medians["stop"] = {program: statistics.median(values) for program, values in stops.items()}
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--tether", default=str(ROOT / "build" / "linux" / "tether"))
    options = parser.parse_args()

    goals = {"17": 0.55, "25": 0.40}
    missed = False
    stop_lines = []
    print("| application | runtime | java | tether | tether, cache used | ratio to java "
          "| ratio to tether | first start | on disk |")
    print("|---|---|---|---|---|---|---|---|---|")
    for version, jdk in RUNTIMES.items():
        if not (jdk / "release").exists():
            print(f"(no Java {version} runtime at {jdk})")
            continue
        for name, generate in (("classes", generate_classes), ("h2", generate_h2)):
            if name == "h2" and not H2_JAR.exists():
                print("(no H2: apt-get install libh2-java)")
                continue
            jars, main_class, args, mark = generate(RUNTIMES["17"], OUT / f"{name}-src")
            setup = Setup(options.tether, name, version, jdk, jars, main_class, args, mark)
            medians = measure(setup, options.rounds, version == "25")
            ratio = medians["cached"] / medians["java"]
            print(f"| {name} | {version} | {medians['java']:.3f} s | {medians['tether']:.3f} s "
                  f"| {medians['cached']:.3f} s | {ratio:.2f}× "
                  f"| {medians['cached'] / medians['tether']:.2f}× | {medians['first']:.3f} s "
                  f"({medians['first'] / medians['tether']:.1f}×) | {setup.disk() / 1e6:.0f} MB |",
                  flush=True)
            if name == "classes" and ratio > goals[version]:
                missed = True
            if "stop" in medians:
                stops = medians["stop"]
                stop_lines.append(f"| {version} | {stops['tether'] * 1000:.0f} ms "
                                  f"| {stops['cached'] * 1000:.0f} ms |")
                if stops["cached"] > stops["tether"] + 0.5:
                    missed = True
    print("\nStop of gen.Serve (5,000 classes), SIGINT to exit, a stop that makes no cache:\n")
    print("| runtime | tether | tether, cache used |")
    print("|---|---|---|")
    for line in stop_lines:
        print(line)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
