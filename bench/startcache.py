#!/usr/bin/env python3
"""Start-cache benchmark: whole-process time, from just before the process
is spawned until it has exited, for two applications that end by
themselves:

  classes  a generated application whose main loads and initialises
           5,000 classes (one jar), then returns
  h2       the H2 server from Debian's libh2-java: main starts its TCP
           server, makes one JDBC round trip to it on 127.0.0.1
           (SELECT 1), stops it and returns

each under five programs, round by round, in orders where each program
runs right after each other one equally often:

  java     the runtime's own java command (its default class-data archive)
  tether   tether -debug without startcache
  cached   tether -debug with startcache, the cache already made
  hand     tether -debug without startcache, given a copy of that cache by
           hand (-XX:SharedArchiveFile, -XX:AOTCache): what the cache's own
           work costs is cached against hand
  first    tether -debug with startcache and an empty cache folder: the
           start that makes the cache (Java 24 on: the recording run and
           the next start, which creates the cache, added together)

for OpenJDK 17 (dynamic archive) and, when installed, the Java 25 runtime
(ahead-of-time cache).

    cmake --build --preset linux && python3 bench/startcache.py [--rounds 10]

--callgrind N counts the instructions of N runs of cached and of hand
under valgrind's callgrind, which is exact where the clock is noisy.
--sizes makes each application's cache once on each runtime, the real
servers too (H2, an ActiveMQ broker, a Tomcat servlet container), and
prints what it takes on disk, and at most while it is made.
"""

import argparse
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

BENCH = pathlib.Path(__file__).resolve().parent
ROOT = BENCH.parent
OUT = ROOT / "build" / "bench" / "startcache"
sys.path.insert(0, str(ROOT / "tests"))

from support.ini import ini_text  # noqa: E402
from support.system import clean_environment, free_port  # noqa: E402

sys.path.insert(0, str(BENCH))
from run import balanced_orders  # noqa: E402

RUNTIMES = {"17": pathlib.Path("/usr/lib/jvm/java-17-openjdk-amd64"),
            "25": pathlib.Path("/usr/lib/jvm/temurin-25-jdk-amd64")}
H2_JAR = pathlib.Path("/usr/share/java/h2.jar")
ACTIVEMQ_LIB = pathlib.Path("/usr/share/activemq/lib")
TOMCAT_JARS = [pathlib.Path(f"/usr/share/java/tomcat10-{name}.jar") for name in (
    "catalina", "coyote", "util", "util-scan", "api", "jni", "servlet-api", "juli",
    "annotations-api", "jaspic-api", "el-api")]
CLASSES = 5000
PROGRAMS = ("java", "tether", "cached", "hand", "first")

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


BROKER_MAIN = """import javax.jms.*;
import org.apache.activemq.ActiveMQConnectionFactory;
import org.apache.activemq.broker.BrokerService;
public class BrokerRound {
    public static void main(String[] args) throws Exception {
        BrokerService broker = new BrokerService();
        broker.setBrokerName("bench");
        broker.setDataDirectory(args[1]);
        broker.addConnector("tcp://127.0.0.1:" + args[0]);
        broker.start();
        broker.waitUntilStarted();
        Connection connection = new ActiveMQConnectionFactory("tcp://127.0.0.1:" + args[0]).createConnection();
        connection.start();
        Session session = connection.createSession(false, Session.AUTO_ACKNOWLEDGE);
        Queue queue = session.createQueue("bench");
        session.createProducer(queue).send(session.createTextMessage("1"));
        TextMessage message = (TextMessage) session.createConsumer(queue).receive(10000);
        System.out.println("answer " + message.getText());
        connection.close();
        broker.stop();
        broker.waitUntilStopped();
    }
}
"""

SERVLET_MAIN = """import java.io.*;
import java.net.*;
import jakarta.servlet.http.*;
import org.apache.catalina.Context;
import org.apache.catalina.startup.Tomcat;
public class ServletRound {
    public static void main(String[] args) throws Exception {
        Tomcat tomcat = new Tomcat();
        tomcat.setBaseDir(args[1]);
        tomcat.setPort(Integer.parseInt(args[0]));
        tomcat.getConnector();
        Context context = tomcat.addContext("", new File(args[1]).getAbsolutePath());
        Tomcat.addServlet(context, "round", new HttpServlet() {
            protected void doGet(HttpServletRequest request, HttpServletResponse response)
                    throws IOException {
                response.getWriter().print("1");
            }
        });
        context.addServletMappingDecoded("/", "round");
        tomcat.start();
        try (InputStream in = URI.create("http://127.0.0.1:" + args[0] + "/").toURL().openStream()) {
            System.out.println("answer " + new String(in.readAllBytes()));
        }
        tomcat.stop();
        tomcat.destroy();
    }
}
"""


def compile_round(jdk, root, name, source, jars):
    """root/<name>.jar, the class compiled against the jars."""
    jar = root / (name.lower() + ".jar")
    if not jar.exists():
        root.mkdir(parents=True, exist_ok=True)
        (root / f"{name}.java").write_text(source)
        classes = root / "classes"
        subprocess.run([jdk / "bin" / "javac", "--release", "17", "-nowarn", "-cp",
                        ":".join(map(str, jars)), "-d", classes, root / f"{name}.java"], check=True)
        subprocess.run([jdk / "bin" / "jar", "cf", jar, "-C", classes, "."], check=True)
    return jar


def generate_broker(jdk, root):
    # What the package installs, its optional jars too, as the broker's own
    # start script puts them on the class path (links to absent ones left out).
    jars = sorted(p.resolve() for p in [*ACTIVEMQ_LIB.glob("*.jar"), *ACTIVEMQ_LIB.glob("optional/*.jar")]
                  if p.exists())
    jar = compile_round(jdk, root, "BrokerRound", BROKER_MAIN, jars)
    return [jar, *jars], "BrokerRound", ["PORT", "DATA"], "answer 1"


def generate_servlet(jdk, root):
    jars = [p.resolve() for p in TOMCAT_JARS]
    jar = compile_round(jdk, root, "ServletRound", SERVLET_MAIN, jars)
    return [jar, *jars], "ServletRound", ["PORT", "DATA"], "answer 1"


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
        self.data = self.root / "data"
        self.data.mkdir(parents=True)
        self.hand = None
        for program in ("tether", "cached", "hand", "first"):
            app = self.root / program
            (app / "bin").mkdir(parents=True)
            shutil.copy(tether, app / "bin" / "tether")
            (app / "jre").symlink_to(jdk)
            self.apps[program] = app

    def app_args(self, port):
        values = {"PORT": str(port), "DATA": str(self.data)}
        return [values.get(arg, arg) for arg in self.args]

    def write_ini(self, program, port, main=None, stop_port=None):
        # The copy of the cache comes first, as a class-data option of the
        # params would.
        given = [self.hand] if program == "hand" else []
        params = ["-Xrs", *given, "-cp", self.class_path, main or self.main, *self.app_args(port)]
        text = ini_text({"servicename": "bench", "stopport": stop_port or free_port()}, params)
        if program in ("cached", "first"):
            text += "startcache=../cache\n"
        (self.apps[program] / "bin" / "tether.ini").write_text(text)

    def command(self, program, port):
        if program == "java":
            return [str(self.jdk / "bin" / "java"), "-Xrs", "-cp", self.class_path, self.main,
                    *self.app_args(port)]
        self.write_ini(program, port)
        return [str(self.apps[program] / "bin" / "tether"), "-debug"]

    def give_by_hand(self, aot):
        """A copy of the cache that "cached" uses, for "hand" to name."""
        cache = self.apps["cached"] / "cache"
        made = [p for p in cache.iterdir() if p.suffix == (".aot" if aot else ".jsa")]
        if len(made) != 1:
            raise RuntimeError(f"expected one cache in {cache}: {sorted(p.name for p in cache.iterdir())}")
        copy = self.apps["hand"] / made[0].name
        shutil.copy(made[0], copy)
        self.hand = f"-XX:AOTCache={copy}" if aot else f"-XX:SharedArchiveFile={copy}"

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
        # any warning of another run means the runtime refused what it was
        # given.
        making = "Start cache: made " in text
        warnings = [line for line in text.splitlines() if "[warning]" in line and not making]
        if warnings or "Warning: start cache" in text:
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

    def sizes(self, aot):
        """The first start from an empty folder: the cache and its record on
        disk, and the most the folder held while it was made (Java 24 on:
        the configuration and the cache, side by side in the create step)."""
        cache = self.apps["first"] / "cache"
        shutil.rmtree(cache, ignore_errors=True)
        elapsed = self.once("first")
        files = {p.name: p.stat().st_size for p in cache.iterdir()}
        peak = sum(files.values())
        if aot:
            elapsed += self.once("first")
            peak += sum(p.stat().st_size for p in cache.iterdir() if p.suffix == ".aot")
        total = sum(p.stat().st_size for p in cache.iterdir())
        return total, peak, elapsed

    def count_instructions(self, program, out_file):
        port = free_port()
        argv = self.command(program, port)
        subprocess.run(["valgrind", "--tool=callgrind", "-q", f"--callgrind-out-file={out_file}", *argv],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=clean_environment(), timeout=1800, check=True)
        with open(out_file) as data:
            for line in data:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
        raise RuntimeError(f"no total in {out_file}")


def prepare(setup, aot):
    """Makes the cache of "cached", gives "hand" its copy, warms the file
    cache."""
    for _ in range(2 if not aot else 3):
        setup.once("cached")
    setup.give_by_hand(aot)
    for program in ("java", "tether", "hand"):
        setup.once(program)


def measure(setup, rounds, aot):
    prepare(setup, aot)
    times = {program: [] for program in PROGRAMS}
    orders = balanced_orders(PROGRAMS)
    for round_number in range(rounds):
        for program in orders[round_number % len(orders)]:
            if program == "first":
                times[program].append(setup.first_start(aot))
            else:
                times[program].append(setup.once(program))
    medians = {program: statistics.median(values) for program, values in times.items()}
    # Each round's cached against the same round's hand.
    medians["paired"] = statistics.median(c / h for c, h in zip(times["cached"], times["hand"]))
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


APPLICATIONS = {"classes": generate_classes, "h2": generate_h2, "broker": generate_broker,
                "servlet": generate_servlet}
MISSING = {"h2": (H2_JAR, "libh2-java"), "broker": (ACTIVEMQ_LIB, "activemq"),
           "servlet": (TOMCAT_JARS[0], "libtomcat10-java")}


def setups(tether, names):
    """Each application under each runtime that is installed."""
    for version, jdk in RUNTIMES.items():
        if not (jdk / "release").exists():
            print(f"(no Java {version} runtime at {jdk})")
            continue
        for name in names:
            if name in MISSING and not MISSING[name][0].exists():
                print(f"(no {name}: apt-get install {MISSING[name][1]})")
                continue
            jars, main_class, args, mark = APPLICATIONS[name](RUNTIMES["17"], OUT / f"{name}-src")
            yield version, name, Setup(tether, name, version, jdk, jars, main_class, args, mark)


def show_sizes(tether):
    print("| application | runtime | class path's jars | cache and record | most while made "
          "| first start |")
    print("|---|---|---|---|---|---|")
    for version, name, setup in setups(tether, APPLICATIONS):
        jars = sum(pathlib.Path(p).stat().st_size for p in setup.class_path.split(":"))
        total, peak, elapsed = setup.sizes(version == "25")
        print(f"| {name} | {version} | {jars / 1e6:.1f} MB | {total / 1e6:.1f} MB | {peak / 1e6:.1f} MB "
              f"| {elapsed:.2f} s |", flush=True)
    return 0


def show_instructions(tether, runs):
    """cached against hand, in instructions: the medians of runs each, a
    run of each side by side (each program has one folder and INI file)."""
    print("| application | runtime | cached | hand | ratio |")
    print("|---|---|---|---|---|")
    for version, name, setup in setups(tether, ("classes", "h2")):
        aot = version == "25"
        prepare(setup, aot)
        counts = {"cached": [], "hand": []}
        with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(2) as pool:
            for number in range(runs):
                pair = {program: pool.submit(setup.count_instructions, program,
                                             f"{scratch}/callgrind.{program}.{number}")
                        for program in counts}
                for program, future in pair.items():
                    counts[program].append(future.result())
        medians = {program: statistics.median(values) for program, values in counts.items()}
        print(f"| {name} | {version} | {medians['cached'] / 1e6:.1f} M | {medians['hand'] / 1e6:.1f} M "
              f"| {medians['cached'] / medians['hand']:.4f}× |", flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--tether", default=str(ROOT / "build" / "linux" / "tether"))
    parser.add_argument("--sizes", action="store_true")
    parser.add_argument("--callgrind", type=int, metavar="N")
    options = parser.parse_args()
    if options.sizes:
        return show_sizes(options.tether)
    if options.callgrind:
        return show_instructions(options.tether, options.callgrind)

    goals = {"17": 0.55, "25": 0.40}
    missed = False
    stop_lines = []
    print("| application | runtime | java | tether | tether, cache used | by hand | cache/hand, paired "
          "| ratio to java | ratio to tether | first start | on disk |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for version, name, setup in setups(options.tether, ("classes", "h2")):
        medians = measure(setup, options.rounds, version == "25")
        ratio = medians["cached"] / medians["java"]
        print(f"| {name} | {version} | {medians['java']:.3f} s | {medians['tether']:.3f} s "
              f"| {medians['cached']:.3f} s | {medians['hand']:.3f} s | {medians['paired']:.3f}× "
              f"| {ratio:.2f}× | {medians['cached'] / medians['tether']:.2f}× | {medians['first']:.3f} s "
              f"({medians['first'] / medians['tether']:.1f}×) | {setup.disk() / 1e6:.0f} MB |",
              flush=True)
        if name == "classes" and ratio > goals[version]:
            missed = True
        if medians["paired"] > 1.02:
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
