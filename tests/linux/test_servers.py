"""Real servers from Debian's packages whose main starts their threads and
returns, and which know nothing of the stop port: H2 (libh2-java) and
HSQLDB (libhsqldb-java). Under tether -debug a stop ends each of them, with
the runtime's real DestroyJavaVM waiting for their threads, and the run
ends with 0."""

import pathlib
import signal

import pytest

from support import proc
from support.ini import ini_text
from support.system import free_port

SERVERS = {
    "H2": ("/usr/share/java/h2.jar", "org.h2.tools.Server", ["-tcp", "-tcpPort", "PORT"]),
    "HSQLDB": ("/usr/share/java/hsqldb.jar", "org.hsqldb.server.Server",
               ["--database.0", "mem:test", "--dbname.0", "test", "--port", "PORT"]),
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
def test_a_server_whose_main_returned_is_stopped(app, started, free_port, name, stop_signal):
    jar, main, args = SERVERS[name]
    if not pathlib.Path(jar).exists():
        pytest.fail(f"{jar} is missing: scripts/setup installs it")
    serving = free_port_other(free_port)
    params = ["-cp", jar, main, *[str(serving) if arg == "PORT" else arg for arg in args]]
    service = {"displayname": name, "stopport": free_port}
    app_dir = app(name.lower(), program="tether", ini=ini_text(service, params))
    program = started(app_dir.start("-debug"))
    proc.wait_until(lambda: listening(serving) or program.popen.poll() is not None, timeout=60)
    assert program.popen.poll() is None, program.err()
    program.popen.send_signal(stop_signal)
    assert program.finish() == 0, program.err()
    assert f"Stopping {name}." in program.out()
    assert program.err().endswith(f"Nothing in this process listens on stop port {free_port}; "
                                  "calling Runtime.exit(0).\n"), program.err()


def free_port_other(taken):
    while True:
        port = free_port()
        if port != taken:
            return port
