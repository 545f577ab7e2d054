"""tether without a command on Linux: the application runs in the
foreground as a service. A listener stands in for systemd's notification
socket and reads the messages in the order they come; SIGTERM, SIGINT and
SIGHUP are stop requests; the exit status is the launcher's result."""

import os
import shutil
import signal
import socket
import tempfile

import pytest

from support import proc
from support.build import PROBE_CLASSES
from support.ini import ini_text
from support.system import clean_environment

STARTING = ["STATUS=Starting"] * 5 + ["STATUS=Starting the Java virtual machine"]
READY = "READY=1\nSTATUS=Running"
# The stop-pending report's wait hint (5 s without stoptimeout) becomes an
# extension of systemd's stop timeout.
STOPPING = "STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=5000000"


class NotifyListener:
    """A datagram socket as systemd's: at an abstract name or a path."""

    def __init__(self, kind):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.folder = None
        if kind == "abstract":
            name = f"tether-test-notify-{os.getpid()}-{id(self)}"
            self.socket.bind("\0" + name)
            self.address = "@" + name
        else:
            # Short, as a socket path must be: not below the build tree.
            self.folder = tempfile.mkdtemp(prefix="tether-notify-")
            self.address = os.path.join(self.folder, "notify")
            self.socket.bind(self.address)

    def next(self, timeout=60):
        self.socket.settimeout(timeout)
        return self.socket.recv(4096).decode()

    def until(self, last, timeout=60):
        """Messages up to and including the first that starts with last."""
        messages = []
        while not messages or not messages[-1].startswith(last):
            messages.append(self.next(timeout))
        return messages

    def pending(self):
        """Messages already received and not yet read."""
        self.socket.setblocking(False)
        messages = []
        try:
            while True:
                messages.append(self.socket.recv(4096).decode())
        except BlockingIOError:
            pass
        return messages

    def close(self):
        self.socket.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)


@pytest.fixture
def listener():
    made = []

    def make(kind="abstract"):
        made.append(NotifyListener(kind))
        return made[-1]

    yield make
    for one in made:
        one.close()


def service_app(app, name, port, args=(), properties=()):
    params = ["-Xrs", "-cp", str(PROBE_CLASSES), *properties, "probe.ServiceProbe", *args]
    service = {"appname": "probe", "servicename": "ProbeService", "displayname": "Probe Service",
               "stopport": port}
    return app(name, program="tether", ini=ini_text(service, params))


def gated(gate, waiting):
    """Properties that hold the virtual machine's creation until gate exists."""
    return ["-Djava.system.class.loader=probe.GateLoader", f"-Dprobe.gate={gate}",
            f"-Dprobe.gatewaiting={waiting}"]


def start(app_dir, started, notify=None):
    env = clean_environment(NOTIFY_SOCKET=notify)
    return started(app_dir.start(env=env))


@pytest.mark.parametrize("stop_signal", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=lambda number: signal.Signals(number).name)
@pytest.mark.parametrize("kind", ["abstract", "path"])
def test_a_stop_signal_ends_the_service_with_every_message_in_order(app, started, free_port,
                                                                    listener, kind, stop_signal):
    notify = listener(kind)
    app_dir = service_app(app, f"{kind}-{stop_signal}", free_port)
    program = start(app_dir, started, notify.address)
    assert notify.until("READY") == STARTING + [READY]
    proc.wait_for_text(program, f"ready on stop port {free_port}")
    program.popen.send_signal(stop_signal)
    assert notify.until("STATUS=Stopped") == [STOPPING, "STATUS=Stopped"]
    assert program.finish() == 0
    lines = program.out().splitlines()
    assert lines[-2:] == ["stop request", "main returns"]
    # No command summary and no notices of the Windows dispatcher.
    assert not any("-install" in line or "StartServiceCtrlDispatcher" in line for line in lines)
    assert notify.pending() == []


def test_readiness_waits_until_main_can_run(app, started, free_port, listener, scratch):
    notify = listener()
    gate, waiting = scratch / "open-gate", scratch / "gate-waiting"
    app_dir = service_app(app, "gated", free_port,
                          properties=gated(gate, waiting))
    program = start(app_dir, started, notify.address)
    assert notify.until("STATUS=Starting the Java virtual machine") == STARTING
    # The runtime is being made: no main to run yet.
    proc.wait_until(waiting.exists, timeout=60)
    assert notify.pending() == []
    gate.write_text("")
    assert notify.next() == READY
    proc.wait_for_text(program, f"ready on stop port {free_port}")
    program.popen.send_signal(signal.SIGTERM)
    assert notify.until("STATUS=Stopped") == [STOPPING, "STATUS=Stopped"]
    assert program.finish() == 0


def test_without_a_notification_socket_it_runs_and_stops_alike(app, started, free_port, scratch):
    hook = scratch / "hook"
    app_dir = service_app(app, "plain", free_port, properties=[f"-Dprobe.hook={hook}"])
    program = start(app_dir, started)
    proc.wait_for_text(program, f"ready on stop port {free_port}")
    program.popen.send_signal(signal.SIGTERM)
    assert program.finish() == 0
    assert hook.read_text() == "hook ran\n"


def test_a_failing_application_ends_with_the_launchers_result(app, started, free_port, listener):
    notify = listener()
    app_dir = service_app(app, "fail", free_port, args=["fail"])
    program = start(app_dir, started, notify.address)
    assert notify.until("STATUS=Stopped") == STARTING + [
        READY, "STATUS=Stopped: the application ended with 1"]
    assert program.finish() == 1
    assert "java.lang.IllegalStateException: failing as asked" in program.err()


def test_a_socket_that_takes_no_message_stops_the_start(app, started, free_port, scratch):
    """The first report cannot be made: the application never starts."""
    app_dir = service_app(app, "nosocket", free_port)
    program = start(app_dir, started, str(scratch / "nobody-listens"))
    assert program.finish() == 1
    assert "ready on stop port" not in program.out()
