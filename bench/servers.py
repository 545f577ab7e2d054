#!/usr/bin/env python3
"""Stops of real servers from Debian's packages: tether against java.

Each server runs on the line its package starts it with (ports and data
folders of the benchmark's own), once under `tether -debug` (its params in
the INI file) and once under the JDK's own java command, round by round in
alternating order. None of them listens on tether's stop port, so tether
ends each through Runtime.exit(0), java through its SIGTERM handler; both
run the servers' shutdown hooks. A run is signalled when the server's port
listens ("at ready") or --late seconds after that, and the figure runs from
just before SIGTERM until the process has exited (its pidfd turns
readable).

    cmake --build --preset linux && python3 bench/servers.py [--rounds 10]

--systemd runs the same pairs as services of a private systemd
(tests/support/systemd.py): tether installed with -install, java in a unit
of the same shape (Type=simple, SuccessExitStatus=143), and times
`systemctl stop` until it returns. Needs root, and the packages jetty9,
activemq, zookeeper, libh2-java and libhsqldb-java; a server whose package
is missing is left out and named.
"""

import argparse
import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import time

BENCH = pathlib.Path(__file__).resolve().parent
ROOT = BENCH.parent
sys.path.insert(0, str(BENCH))
sys.path.insert(0, str(ROOT / "tests"))

import run  # noqa: E402
from support.build import cache_value  # noqa: E402
from support.ini import ini_text  # noqa: E402
from support.system import clean_environment, free_port  # noqa: E402

OUT = ROOT / "build" / "bench" / "servers"
TIMEOUT = 60.0
ACTIVEMQ_XML = """<beans xmlns="http://www.springframework.org/schema/beans"
  xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
  xsi:schemaLocation="http://www.springframework.org/schema/beans http://www.springframework.org/schema/beans/spring-beans-2.0.xsd
  http://activemq.apache.org/schema/core http://activemq.apache.org/schema/core/activemq-core.xsd">
  <broker xmlns="http://activemq.apache.org/schema/core" useJmx="false" brokerName="localhost"
          dataDirectory="DATA">
    <persistenceAdapter><kahaDB directory="DATA/kahadb"/></persistenceAdapter>
    <transportConnectors>
      <transportConnector name="openwire" uri="tcp://127.0.0.1:PORT"/>
    </transportConnectors>
  </broker>
</beans>
"""


def jetty(folder, port):
    home = "/usr/share/jetty9"
    return (home,
            [f"-Djetty.home={home}", f"-Djetty.base={home}", f"-Djava.io.tmpdir={folder}",
             "-jar", f"{home}/start.jar", f"jetty.state={folder}/jetty.state",
             f"jetty.http.port={port}", "jetty-started.xml"])


def activemq(folder, port):
    conf = folder / "conf"
    conf.mkdir(exist_ok=True)
    data = folder / "data"
    (conf / "activemq.xml").write_text(ACTIVEMQ_XML.replace("DATA", str(data))
                                       .replace("PORT", str(port)))
    home = "/usr/share/activemq"
    return (str(folder),
            ["-Xms512M", "-Xmx512M", "-Dorg.apache.activemq.UseDedicatedTaskRunner=true",
             "-Djava.awt.headless=true", f"-Djava.io.tmpdir={folder}",
             f"-Dactivemq.classpath={conf}", f"-Dactivemq.home={home}",
             f"-Dactivemq.base={folder}", f"-Dactivemq.conf={conf}", f"-Dactivemq.data={data}",
             "-jar", f"{home}/bin/activemq.jar", "start", "xbean:activemq.xml"])


def zookeeper(folder, port):
    conf = folder / "conf"
    conf.mkdir(exist_ok=True)
    (conf / "zoo.cfg").write_text(f"tickTime=2000\ninitLimit=10\nsyncLimit=5\n"
                                  f"dataDir={folder}/data\nclientPort={port}\n")
    shutil.copy("/etc/zookeeper/conf/log4j.properties", conf / "log4j.properties")
    return (str(folder),
            [f"-Dzookeeper.log.dir={folder}", "-Dzookeeper.log.file=zookeeper.log",
             "-XX:+HeapDumpOnOutOfMemoryError", "-XX:OnOutOfMemoryError=kill -9 %p",
             "-cp", f"{conf}:/usr/share/java/zookeeper.jar", "-Dcom.sun.management.jmxremote",
             "-Dcom.sun.management.jmxremote.local.only=true",
             "org.apache.zookeeper.server.quorum.QuorumPeerMain", f"{conf}/zoo.cfg"])


def h2(folder, port):
    return (str(folder),
            ["-cp", "/usr/share/java/h2.jar", "org.h2.tools.Server", "-tcp", "-tcpPort", str(port)])


def hsqldb(folder, port):
    return (str(folder),
            ["-cp", "/usr/share/java/hsqldb.jar", "org.hsqldb.server.Server", "--database.0",
             "mem:test", "--dbname.0", "test", "--port", str(port)])


# name: the file its package installs, and what makes its line (its
# working folder and params)
SERVERS = {
    "jetty9": ("/usr/share/jetty9/start.jar", jetty),
    "activemq": ("/usr/share/activemq/bin/activemq.jar", activemq),
    "zookeeper": ("/usr/share/java/zookeeper.jar", zookeeper),
    "h2": ("/usr/share/java/h2.jar", h2),
    "hsqldb": ("/usr/share/java/hsqldb.jar", hsqldb),
}


def listening(port, tables=("/proc/net/tcp", "/proc/net/tcp6"), read=None):
    """A listener on port, from the kernel's tables: a connection of the
    harness's own would be a client the server answers."""
    for table in tables:
        text = pathlib.Path(table).read_text() if read is None else read(table)
        for line in text.splitlines()[1:]:
            fields = line.split()
            if len(fields) > 3 and fields[1].endswith(f":{port:04X}") and fields[3] == "0A":
                return True
    return False


class Server:
    """One server's folder, with a tether application folder in it."""

    def __init__(self, name, jdk, tether):
        self.name = name
        self.folder = OUT / name
        self.folder.mkdir(parents=True, exist_ok=True)
        self.jdk = jdk
        bin_dir = self.folder / "bin"
        bin_dir.mkdir(exist_ok=True)
        self.tether = bin_dir / "tether"
        shutil.copy(tether, self.tether)
        jre = self.folder / "jre"
        if jre.is_symlink() or jre.exists():
            jre.unlink()
        jre.symlink_to(jdk)

    def line(self, program, port, stop_port):
        """The command, its working folder, and its params."""
        for old in ("data", "jetty.state"):
            target = self.folder / old
            if target.is_dir():
                shutil.rmtree(target)
            elif target.exists():
                target.unlink()
        cwd, params = SERVERS[self.name][1](self.folder, port)
        if program == "java":
            return [str(self.jdk / "bin" / "java"), *params], cwd, params
        service = {"appname": self.name, "servicename": f"bench-{self.name}",
                   "displayname": self.name, "stopport": stop_port}
        (self.folder / "bin" / "tether.ini").write_text(ini_text(service, params))
        return [str(self.tether), "-debug"], cwd, params


def stop_once(server, program, late):
    port, stop_port = free_port(), free_port()
    argv, cwd, _ = server.line(program, port, stop_port)
    log = open(server.folder / f"{program}.log", "wb")
    process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT, env=clean_environment())
    deadline = time.monotonic() + TIMEOUT
    try:
        while not listening(port):
            if process.poll() is not None or time.monotonic() > deadline:
                raise run.BenchError(f"{server.name} under {program} did not start; "
                                     f"see {log.name}")
            time.sleep(0.005)
        ready = time.monotonic()
        time.sleep(late)
        asked = time.monotonic_ns()
        process.send_signal(signal.SIGTERM)
        exited, status, _ = run.wait_for_exit(process.pid, TIMEOUT)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode not in (0, 143):
            raise run.BenchError(f"{server.name} under {program} ended with "
                                 f"{process.returncode}; see {log.name}")
        return (exited - asked) / 1e6, ready
    finally:
        if process.returncode is None:
            process.kill()
            process.wait()
        log.close()


# ---- As services of a private systemd ----------------------------------------

JAVA_UNIT = """[Unit]
Description=bench {name} under java

[Service]
Type=simple
WorkingDirectory={cwd}
ExecStart={argv}
SuccessExitStatus=143
"""


def unit_quote(argv):
    return " ".join('"' + arg.replace("\\", "\\\\").replace('"', '\\"').replace("%", "%%") + '"'
                    for arg in argv)


def service_stop_once(booted, server, program, late):
    port, stop_port = free_port(), free_port()
    argv, cwd, _ = server.line(program, port, stop_port)
    unit = f"bench-{server.name}.service"
    if program == "java":
        (booted.units / f"bench-java-{server.name}.service").write_text(
            JAVA_UNIT.format(name=server.name, cwd=cwd, argv=unit_quote(argv)))
        unit = f"bench-java-{server.name}.service"
        booted.systemctl("daemon-reload")
    else:
        installed = booted.run(server.tether, "-install")
        if installed.returncode != 0:
            raise run.BenchError(f"-install failed: {installed.stdout}{installed.stderr}")
    try:
        started = booted.systemctl("start", unit)
        if started.returncode != 0:
            raise run.BenchError(f"{unit} did not start: {started.stderr}")
        deadline = time.monotonic() + TIMEOUT
        inside = lambda table: booted.run("cat", table).stdout  # noqa: E731
        while not listening(port, read=inside):
            if time.monotonic() > deadline:
                raise run.BenchError(f"{unit} does not listen on {port}")
            time.sleep(0.02)
        time.sleep(late)
        asked = time.monotonic_ns()
        stopped = booted.systemctl("stop", unit)
        done = time.monotonic_ns()
        if stopped.returncode != 0:
            raise run.BenchError(f"{unit} did not stop: {stopped.stderr}")
        result = booted.show(unit, "Result")["Result"]
        if result != "success":
            raise run.BenchError(f"{unit} stopped with {result}")
        return (done - asked) / 1e6
    finally:
        if program == "tether":
            booted.run(server.tether, "-remove")


# ---- Rounds and report -------------------------------------------------------

def measure(args, servers, once):
    results = {}
    for server in servers:
        for late in args.when:
            for number in range(-args.warmup, args.rounds):
                order = ("tether", "java") if number % 2 == 0 else ("java", "tether")
                row = {program: once(server, program, late) for program in order}
                if number < 0:
                    continue
                for program in order:
                    results.setdefault((server.name, late, program), []).append(row[program])
                if args.verbose:
                    print(f"{server.name} +{late}s round {number}: " + "  ".join(
                        f"{p} {row[p]:.1f} ms" for p in order), flush=True)
    return results


def report(args, servers, results, what):
    print(f"\n{what}, {args.rounds} rounds each, alternating order; medians in ms "
          "(IQR), then tether-java by round")
    for server in servers:
        for late in args.when:
            tether = results[(server.name, late, "tether")]
            java = results[(server.name, late, "java")]
            lag = [t - j for t, j in zip(tether, java)]
            low, high = run.median_interval(lag)
            when = "at ready" if late == 0 else f"ready+{late:g}s"
            print(f"  {server.name:9s} {when:10s} tether {run.describe(tether, 'ms')}"
                  f"  java {run.describe(java, 'ms')}  tether-java {run.median(lag):+8.1f}"
                  f" ms (95% CI {low:+.1f} to {high:+.1f})")


def available(names):
    kept = [name for name in names if os.path.exists(SERVERS[name][0])]
    return kept, [name for name in names if name not in kept]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1, help="uncounted rounds first")
    parser.add_argument("--late", type=float, default=3.0,
                        help="seconds after the server listens for the late stop")
    parser.add_argument("--servers", default=",".join(SERVERS))
    parser.add_argument("--tether", default=str(ROOT / "build" / "linux" / "tether"))
    parser.add_argument("--jdk", help="default: the linux build's TETHER_JDK")
    parser.add_argument("--systemd", action="store_true",
                        help="as services of a private systemd, timing systemctl stop")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    args.when = (0.0, args.late)
    jdk = pathlib.Path(args.jdk or cache_value(ROOT / "build" / "linux", "TETHER_JDK"))
    names, missing = available(args.servers.split(","))
    if missing:
        print("left out, not installed: " + ", ".join(missing))
    OUT.mkdir(parents=True, exist_ok=True)
    servers = [Server(name, jdk, args.tether) for name in names]
    try:
        if args.systemd:
            from support import systemd
            reason = systemd.unavailable()
            if reason:
                raise run.BenchError(reason)
            with systemd.PrivateSystemd(OUT / "systemd") as booted:
                results = measure(args, servers,
                                  lambda s, p, late: service_stop_once(booted, s, p, late))
            report(args, servers, results, "systemctl stop, private systemd")
        else:
            results = measure(args, servers, lambda s, p, late: stop_once(s, p, late)[0])
            report(args, servers, results, "SIGTERM to exit, -debug and java")
    except run.BenchError as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
