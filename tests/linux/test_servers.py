"""Real servers from Debian's packages that know nothing of the stop port,
on the lines their packages start them with: Jetty 9 (jetty9), H2
(libh2-java) and HSQLDB (libhsqldb-java), whose main starts their threads
and returns, and ZooKeeper (zookeeper), whose main serves on. Under tether
-debug a stop ends each of them through Runtime.exit(0), with the
runtime's real DestroyJavaVM waiting for their threads where main has
returned, their shutdown hooks run, and the run ends with 0."""

import pathlib
import signal

import pytest

from support import proc
from support.ini import ini_text
from support.system import free_port

JETTY = "/usr/share/jetty9"
ZOO_CFG = "tickTime=2000\ninitLimit=10\nsyncLimit=5\ndataDir={dir}/data\nclientPort={port}\n"


def printed(text):
    return lambda folder, program: text in program.out()


def in_file(name, text):
    return lambda folder, program: (folder / name).exists() and text in (folder / name).read_text()


# name: the file its package installs, the params (PORT: the port it
# serves on, DIR: a folder of the test's own), the working folder (None:
# the application folder), what its shutdown hook writes (None: no line
# of its own), and how it says it has started (None: listening is
# enough). A server listens before it has started: a stop in between
# ends its start part-way, through its hooks, and it says so.
SERVERS = {
    "H2": ("/usr/share/java/h2.jar",
           ["-cp", "/usr/share/java/h2.jar", "org.h2.tools.Server", "-tcp", "-tcpPort", "PORT"],
           None, None, printed("TCP server running at")),
    "HSQLDB": ("/usr/share/java/hsqldb.jar",
               ["-cp", "/usr/share/java/hsqldb.jar", "org.hsqldb.server.Server", "--database.0",
                "mem:test", "--dbname.0", "test", "--port", "PORT"], None, None,
               printed("is online on port")),
    # As the package's jetty.sh starts it, which waits for STARTED in the
    # state file; its hook stops only a started server.
    "Jetty": (f"{JETTY}/start.jar",
              [f"-Djetty.home={JETTY}", f"-Djetty.base={JETTY}", "-Djava.io.tmpdir=DIR", "-jar",
               f"{JETTY}/start.jar", "jetty.state=DIR/jetty.state", "jetty.http.port=PORT",
               "jetty-started.xml"], JETTY, "JettyShutdownThread: Stopped",
              in_file("jetty.state", "STARTED")),
    # As the package's zkServer.sh starts it.
    "ZooKeeper": ("/usr/share/java/zookeeper.jar",
                  ["-Dzookeeper.log.dir=DIR", "-Dzookeeper.log.file=zookeeper.log",
                   "-XX:+HeapDumpOnOutOfMemoryError", "-XX:OnOutOfMemoryError=kill -9 %p", "-cp",
                   "DIR:/usr/share/java/zookeeper.jar", "-Dcom.sun.management.jmxremote",
                   "-Dcom.sun.management.jmxremote.local.only=true",
                   "org.apache.zookeeper.server.quorum.QuorumPeerMain", "DIR/zoo.cfg"], None, None,
                  None),
}


def listening(port):
    """Whether a socket listens on port, from the kernel's tables: a
    connection of the test's own would be a client the server answers."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in pathlib.Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[1].endswith(f":{port:04X}") and fields[3] == "0A":
                return True
    return False


@pytest.mark.parametrize("stop_signal", [signal.SIGTERM, signal.SIGINT],
                         ids=lambda number: signal.Signals(number).name)
@pytest.mark.parametrize("name", sorted(SERVERS))
def test_a_server_that_does_not_listen_is_stopped(app, scratch, started, free_port, name,
                                                  stop_signal):
    needed, params, cwd, hook, started_by = SERVERS[name]
    if not pathlib.Path(needed).exists():
        pytest.fail(f"{needed} is missing: scripts/setup installs it")
    serving = free_port_other(free_port)
    folder = scratch / "server"
    folder.mkdir()
    (folder / "zoo.cfg").write_text(ZOO_CFG.format(dir=folder, port=serving))
    params = [param.replace("PORT", str(serving)).replace("DIR", str(folder)) for param in params]
    service = {"displayname": name, "stopport": free_port}
    app_dir = app(name.lower(), program="tether", ini=ini_text(service, params))
    program = started(app_dir.start("-debug", cwd=cwd))
    def serves():
        return listening(serving) and (started_by is None or started_by(folder, program))

    proc.wait_until(lambda: serves() or program.popen.poll() is not None, timeout=60)
    assert program.popen.poll() is None, program.err()
    program.popen.send_signal(stop_signal)
    assert program.finish() == 0, program.err()
    assert f"Stopping {name}." in program.out()
    fallback = f"Nothing in this process listens on stop port {free_port}; calling Runtime.exit(0).\n"
    if hook is None:
        assert program.err().endswith(fallback), program.err()
    else:
        assert fallback in program.err()
        assert hook in program.err().split(fallback, 1)[1], program.err()


def free_port_other(taken):
    while True:
        port = free_port()
        if port != taken:
            return port
