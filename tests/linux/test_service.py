"""tether without a command on Linux: the application runs in the
foreground as a service. A listener stands in for systemd's notification
socket and reads the messages in the order they come; SIGTERM, SIGINT and
SIGHUP are stop requests; the exit status is the launcher's result."""

import os
import re
import shutil
import signal
import socket
import tempfile
import time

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


def test_with_logdir_the_error_log_begins_with_the_configurations_warnings(app, started,
                                                                          free_port, scratch):
    logs = scratch / "logs"
    logs.mkdir()
    params = ["-Xrs", "-cp", str(PROBE_CLASSES), "probe.ServiceProbe"]
    service = {"appname": "probe", "servicename": "ProbeService", "stopport": free_port,
               "logdir": str(logs)}
    # Clamped to 100: the probe gets 96 empty arguments, which it ignores.
    text = ini_text(service, params).replace("params=4\n", "params=150\n")
    assert "params=150\n" in text
    app_dir = app("warned", program="tether", ini=text)
    program = start(app_dir, started)
    warning = "Warning: params=150 is outside 0 to 100; reading 100 params.\n"
    out_log, err_log = logs / "tether.out.log", logs / "tether.err.log"
    proc.wait_until(lambda: out_log.exists() and
                    f"ready on stop port {free_port}" in out_log.read_text(), timeout=60)
    program.popen.send_signal(signal.SIGTERM)
    assert program.finish() == 0
    # Said before the capture, on the standard error systemd would read,
    # then again at the head of the error log.
    assert program.err() == warning
    assert err_log.read_text().startswith(warning)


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


def graceful_service(app, name, port, mode, xrs, hook, service_extra=None, properties=()):
    params = (["-Xrs"] if xrs else []) + [*properties, "-cp", str(PROBE_CLASSES),
                                          "probe.Graceful", str(hook), mode]
    service = {"servicename": "Graceful", "displayname": "Graceful", "stopport": port,
               **(service_extra or {})}
    return app(name, program="tether", ini=ini_text(service, params))


def extensions(messages):
    """The stop-pending messages after the first, each the microseconds it
    asked for; any other message is a failure."""
    asked = []
    for message in messages:
        match = re.fullmatch(r"STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=(\d+)", message)
        assert match, messages
        asked.append(int(match.group(1)))
    return asked


# main has returned, and a thread that is no daemon keeps the runtime
# alive: the stop ends it, its hook runs, and the service ends with 0.
@pytest.mark.parametrize("stop_signal", [signal.SIGTERM, signal.SIGINT],
                         ids=lambda number: signal.Signals(number).name)
@pytest.mark.parametrize("xrs", [True, False], ids=["-Xrs", "runtime handlers"])
def test_an_application_whose_main_returned_is_stopped(app, started, free_port, listener, scratch,
                                                        xrs, stop_signal):
    notify = listener()
    hook = scratch / "hook"
    app_dir = graceful_service(app, "returned", free_port, "returns", xrs, hook)
    program = start(app_dir, started, notify.address)
    assert notify.until("READY") == STARTING + [READY]
    proc.wait_for_text(program, "main returns")
    program.popen.send_signal(stop_signal)
    messages = notify.until("STATUS=Stopped")
    assert messages[0] == STOPPING and messages[-1] == "STATUS=Stopped", messages
    # While tether waits for the port (main is young) and while
    # Runtime.exit has its grace: never past those deadlines.
    assert all(asked <= 35000000 for asked in extensions(messages[1:-1])), messages
    assert program.finish() == 0
    assert hook.read_text() == "hook ran\n"
    assert notify.pending() == []


# A hook that never returns: halted once exitgrace has run out, a failure,
# and the extensions end with the grace.
def test_a_hook_that_hangs_is_halted_and_the_extensions_end(app, started, free_port, listener,
                                                            scratch):
    notify = listener()
    hook = scratch / "hook"
    app_dir = graceful_service(app, "hangs", free_port, "deaf", True, hook, {"exitgrace": "2"},
                               ["-Dprobe.hookhangs=true"])
    program = start(app_dir, started, notify.address)
    assert notify.until("READY") == STARTING + [READY]
    proc.wait_for_text(program, "ready")
    program.popen.send_signal(signal.SIGTERM)
    messages = notify.until("STATUS=Stopped")
    assert messages[0] == STOPPING
    assert messages[-1] == "STATUS=Stopped: the application ended with 124", messages
    asked = extensions(messages[1:-1])
    assert asked and all(value <= 7000000 for value in asked), messages
    assert program.finish() == 124
    assert hook.read_text() == "hook ran\n"
    assert ("The Java virtual machine did not end within exitgrace, 2 seconds, of "
            "Runtime.exit(0); calling Runtime.halt(124).") in program.err()
    # Nothing after the final report.
    assert notify.pending() == []


# A burst of signals: one stop-pending report, and the repeated ones add
# none, so that no signal asks systemd for more time.
def test_a_burst_of_signals_asks_for_no_more_time(app, started, free_port, listener, scratch):
    notify = listener()
    hook = scratch / "hook"
    app_dir = graceful_service(app, "burst", free_port, "listen", True, hook)
    program = start(app_dir, started, notify.address)
    assert notify.until("READY") == STARTING + [READY]
    proc.wait_for_text(program, "ready")
    for _ in range(500):
        program.popen.send_signal(signal.SIGTERM)
    assert program.finish() == 0
    assert notify.pending() == [STOPPING, "STATUS=Stopped"]


# Long past its start, an application that does not listen is ended at
# once: no wait for its port, so no report beyond the first.
def test_a_stop_long_past_the_start_goes_straight_to_runtime_exit(app, started, free_port,
                                                                  listener, scratch):
    notify = listener()
    hook = scratch / "hook"
    app_dir = graceful_service(app, "late", free_port, "deaf", True, hook)
    program = start(app_dir, started, notify.address)
    assert notify.until("READY") == STARTING + [READY]
    proc.wait_for_text(program, "ready")
    # main has run for longer than the two seconds of its start window.
    time.sleep(2.5)
    program.popen.send_signal(signal.SIGTERM)
    assert notify.until("STATUS=Stopped") == [STOPPING, "STATUS=Stopped"]
    assert program.finish() == 0
    assert hook.read_text() == "hook ran\n"
