"""Every stop ends the application gracefully, with the real Java runtime:
SIGINT, SIGTERM and SIGHUP are tether's stop requests with -Xrs and
without; an application with no stop listener, or one that ignores the
request past stoptimeout, is ended through Runtime.exit(0), so that its
shutdown hooks run and tether -debug ends with 0; System.exit keeps its
code; SIGQUIT stays the runtime's. The probe probe.Graceful writes its
shutdown hook's report to a file."""

import signal
import socket
import subprocess
import time

import pytest

from support import proc, texts
from support.build import JDK, PROBE_CLASSES, PROGRAMS
from support.ini import ini_text
from support.system import clean_environment

HOOK = "hook ran\n"
TRACE = "the stop request's trace line"


def nothing_ours(port):
    return f"Nothing in this process listens on stop port {port}; calling Runtime.exit(0).\n"


def graceful_app(app, name, port, mode, xrs, service_extra=None, hook_file=None, properties=()):
    params = (["-Xrs"] if xrs else []) + [*properties, "-cp", str(PROBE_CLASSES), "probe.Graceful",
                                          str(hook_file), *mode]
    service = {"displayname": "Graceful", "stopport": port, **(service_extra or {})}
    return app(name, program="tether", ini=ini_text(service, params))


def app_lines(stdout):
    """The application's lines and tether's own after the echo."""
    lines = stdout.splitlines()
    return lines[lines.index("Debugging Graceful.") + 1:]


HALTED = ("The Java virtual machine did not end within exitgrace, 2 seconds, of Runtime.exit(0); "
          "calling Runtime.halt(124).\n")

# name, signal, -Xrs, mode, [service] keys, properties, the application's
# lines and tether's after "Debugging" (TRACE where a connection is made),
# standard error ("NOTHING" for the fallback's line), exit status, hook
# file.
STOPS = [
    ("no listener, SIGINT, -Xrs", signal.SIGINT, True, ["deaf"], {}, [],
     ["ready", "Stopping Graceful."], "NOTHING", 0, HOOK),
    ("no listener, SIGTERM, -Xrs", signal.SIGTERM, True, ["deaf"], {}, [],
     ["ready", "Stopping Graceful."], "NOTHING", 0, HOOK),
    ("no listener, SIGINT, runtime handlers", signal.SIGINT, False, ["deaf"], {}, [],
     ["ready", "Stopping Graceful."], "NOTHING", 0, HOOK),
    ("no listener, SIGTERM, runtime handlers", signal.SIGTERM, False, ["deaf"], {}, [],
     ["ready", "Stopping Graceful."], "NOTHING", 0, HOOK),
    ("no listener, SIGHUP, runtime handlers", signal.SIGHUP, False, ["deaf"], {}, [],
     ["ready", "Stopping Graceful."], "NOTHING", 0, HOOK),
    # main has returned; a thread that is no daemon keeps the runtime alive
    # while DestroyJavaVM waits for it.
    ("main returned, SIGTERM, -Xrs", signal.SIGTERM, True, ["returns"], {}, [],
     ["ready", "main returns", "Stopping Graceful."], "NOTHING", 0, HOOK),
    ("main returned, SIGINT, -Xrs", signal.SIGINT, True, ["returns"], {}, [],
     ["ready", "main returns", "Stopping Graceful."], "NOTHING", 0, HOOK),
    ("main returned, SIGTERM, runtime handlers", signal.SIGTERM, False, ["returns"], {}, [],
     ["ready", "main returns", "Stopping Graceful."], "NOTHING", 0, HOOK),
    ("main returned, SIGINT, runtime handlers", signal.SIGINT, False, ["returns"], {}, [],
     ["ready", "main returns", "Stopping Graceful."], "NOTHING", 0, HOOK),
    ("a listener still gets the request, runtime handlers", signal.SIGTERM, False, ["listen"], {},
     [], ["ready", "Stopping Graceful.", TRACE, "stop request", "main returns"], "", 0, HOOK),
    ("a listener that ignores it, past stoptimeout", signal.SIGINT, True, ["ignore"],
     {"stoptimeout": "2"}, [], ["ready", "Stopping Graceful.", TRACE, "stop request ignored"],
     "The application did not end within 2 seconds of the stop request; "
     "calling Runtime.exit(0).\n", 0, HOOK),
    # Its queue is full: the connect never completes, and is given up.
    ("a listener of its own that never accepts", signal.SIGTERM, True, ["stuck"], {}, [],
     ["ready", "Stopping Graceful.", TRACE],
     "connect failed: 110\nNothing took the stop request; calling Runtime.exit(0).\n", 0, HOOK),
    # Process.destroy in the hook sends SIGTERM: the child must not inherit
    # a blocked or ignored SIGTERM from tether.
    ("a child process still ends on SIGTERM", signal.SIGTERM, False, ["child"], {}, [],
     ["child", "ready", "Stopping Graceful."], "NOTHING", 0, HOOK + "child exit 143\n"),
    # A hook that never returns: Runtime.halt once the grace has run out.
    ("a hook that hangs, halted after exitgrace", signal.SIGTERM, True, ["deaf"],
     {"exitgrace": "2"}, ["-Dprobe.hookhangs=true"], ["ready", "Stopping Graceful."],
     "NOTHING" + HALTED, 124, HOOK),
    ("a hook that hangs after main returned", signal.SIGINT, False, ["returns"],
     {"exitgrace": "2"}, ["-Dprobe.hookhangs=true"],
     ["ready", "main returns", "Stopping Graceful."], "NOTHING" + HALTED, 124, HOOK),
]


@pytest.mark.parametrize("name, number, xrs, mode, extra, properties, lines, err, code, hook",
                         STOPS, ids=[row[0] for row in STOPS])
def test_a_stop_ends_the_application_gracefully(app, scratch, started, free_port, name, number,
                                                xrs, mode, extra, properties, lines, err, code,
                                                hook):
    hook_file = scratch / "hook.txt"
    app_dir = graceful_app(app, "graceful", free_port, mode, xrs, extra, hook_file, properties)
    program = started(app_dir.start("-debug"))
    # The stop comes after the application's lines before it (main has
    # returned, say), which under load can follow "ready" late.
    proc.wait_for_text(program, lines[lines.index("Stopping Graceful.") - 1] + "\n")
    program.popen.send_signal(number)
    status = program.finish()
    # The child's line carries its pid.
    out = ["child" if line.startswith("child ") else line for line in app_lines(program.out())]
    trace = texts.stop_trace_line(free_port).rstrip("\n")
    assert out == [trace if line == TRACE else line for line in lines], program.out()
    assert (status, program.err()) == (code, err.replace("NOTHING", nothing_ours(free_port)))
    assert hook_file.read_text() == hook


class ForeignListener:
    """A listener of another process on the stop port: one that accepts,
    or one whose queue is full and that never accepts."""

    def __init__(self, port, full):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(0 if full else 5)
        self.clients = []
        if full:
            for _ in range(3):
                client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                client.setblocking(False)
                client.connect_ex(("127.0.0.1", port))
                self.clients.append(client)

    def took_nothing(self):
        """No connection came (the full queue holds only its own)."""
        if self.clients:
            return True
        self.server.setblocking(False)
        try:
            self.server.accept()[0].close()
        except BlockingIOError:
            return True
        return False

    def close(self):
        for client in self.clients:
            client.close()
        self.server.close()


# The application runs inside tether: a listener of another process is
# never it, and gets no connection; the application is ended all the same.
@pytest.mark.parametrize("full", [False, True], ids=["accepting", "never accepting"])
def test_a_listener_of_another_process_takes_no_request(app, scratch, started, free_port, full):
    hook_file = scratch / "hook.txt"
    foreign = ForeignListener(free_port, full)
    try:
        app_dir = graceful_app(app, "foreign", free_port, ["quiet"], True, hook_file=hook_file)
        program = started(app_dir.start("-debug"))
        proc.wait_for_text(program, "ready\n")
        program.popen.send_signal(signal.SIGTERM)
        assert program.finish() == 0
        assert app_lines(program.out()) == ["ready", "Stopping Graceful."]
        assert program.err() == nothing_ours(free_port)
        assert hook_file.read_text() == HOOK
        assert foreign.took_nothing()
    finally:
        foreign.close()


# Repeated requests are merged: a burst of signals makes one connection,
# and later ones at most one a second.
def test_a_burst_of_signals_makes_one_request(app, scratch, started, free_port):
    hook_file = scratch / "hook.txt"
    app_dir = graceful_app(app, "burst", free_port, ["ignore"], True, {"stoptimeout": "3"},
                           hook_file)
    program = started(app_dir.start("-debug"))
    proc.wait_for_text(program, "ready\n")
    began = time.monotonic()
    for _ in range(500):
        program.popen.send_signal(signal.SIGTERM)
    seconds = time.monotonic() - began
    assert program.finish() == 0
    requests = app_lines(program.out()).count("stop request ignored")
    assert 1 <= requests <= 1 + int(seconds), (requests, seconds)
    assert hook_file.read_text() == HOOK


def test_system_exit_keeps_its_code_and_runs_the_hooks(app, scratch, free_port):
    hook_file = scratch / "hook.txt"
    app_dir = graceful_app(app, "exits", free_port, ["exit", "3"], False, hook_file=hook_file)
    result = app_dir.run("-debug")
    assert (result.returncode, result.stderr) == (3, ""), result
    assert app_lines(result.stdout) == ["ready"]
    assert hook_file.read_text() == HOOK


@pytest.mark.parametrize("xrs", [False, True], ids=["runtime handlers", "-Xrs"])
def test_sigquit_is_the_runtimes_and_stops_nothing(app, scratch, started, free_port, xrs):
    hook_file = scratch / "hook.txt"
    app_dir = graceful_app(app, "quit", free_port, ["deaf"], xrs, hook_file=hook_file)
    program = started(app_dir.start("-debug"))
    proc.wait_for_text(program, "ready\n")
    program.popen.send_signal(signal.SIGQUIT)
    if not xrs:
        proc.wait_for_text(program, "Full thread dump")
    version = subprocess.run([str(JDK / "bin" / "jcmd"), str(program.popen.pid), "VM.version"],
                             capture_output=True, text=True, timeout=60)
    assert version.returncode == 0 and "JDK 17" in version.stdout, version
    # With -Xrs the runtime takes no SIGQUIT: ours does nothing, no core.
    assert program.popen.poll() is None
    assert "Stopping Graceful." not in program.out()
    program.popen.send_signal(signal.SIGTERM)
    assert program.finish() == 0
    assert hook_file.read_text() == HOOK


# A stop port the application and tether would read differently is
# refused before the virtual machine is created.
@pytest.mark.parametrize("text", ["0", "65536", "99999999", "-1", "abc"])
def test_a_stop_port_that_is_not_1_to_65535_is_refused(app, scratch, text):
    hook_file = scratch / "hook.txt"
    app_dir = graceful_app(app, "port", text, ["exit", "3"], False, hook_file=hook_file)
    result = app_dir.run("-debug")
    # -debug ends with the launcher's result: the refusal is a failure.
    assert result.returncode == 1, result
    assert app_lines(result.stdout) == []
    assert result.stderr == f'stopport={text} is not allowed: use a whole number from 1 to 65535.\n'
    assert not hook_file.exists()


# Both times of a stop are whole seconds: anything else is refused before
# the virtual machine is created.
@pytest.mark.parametrize("key, text", [("stoptimeout", "1m"), ("exitgrace", "30s")])
def test_a_stop_time_that_is_not_a_number_is_refused(app, scratch, free_port, key, text):
    hook_file = scratch / "hook.txt"
    app_dir = graceful_app(app, key, free_port, ["exit", "3"], False, {key: text}, hook_file)
    result = app_dir.run("-debug")
    assert result.returncode == 1, result
    assert result.stderr == (f"{key}={text} is not allowed: use a whole number of seconds "
                             "from 0 to 4000000.\n")
    assert not hook_file.exists()


# Started with SIGHUP ignored (nohup), tether leaves it ignored: a hangup
# does not stop the application; SIGTERM still does.
def test_sighup_ignored_at_start_stays_ignored(app, scratch, started, free_port):
    hook_file = scratch / "hook.txt"
    app_dir = graceful_app(app, "nohup", free_port, ["deaf"], False, hook_file=hook_file)
    popen = subprocess.Popen(["nohup", str(app_dir.program), "-debug"], cwd=app_dir.root,
                             env=clean_environment(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    program = started(proc.RunningProgram(popen))
    proc.wait_for_text(program, "ready\n")
    popen.send_signal(signal.SIGHUP)
    popen.send_signal(signal.SIGQUIT)
    # The runtime answers SIGQUIT after the hangup: the hangup has come and gone.
    proc.wait_for_text(program, "Full thread dump")
    assert popen.poll() is None
    assert "Stopping Graceful." not in program.out()
    popen.send_signal(signal.SIGTERM)
    assert program.finish() == 0
    assert hook_file.read_text() == HOOK


# A stop while the runtime is being made is kept: main never starts, and
# the run ends cleanly, with the runtime's own signal handling or without.
# The main class is not even loaded: a static initialiser that would hang
# never runs.
CREATION_STOPS = [("-Xrs", True, "graceful"), ("runtime handlers", False, "graceful"),
                  ("a main class whose initialiser hangs", True, "hangs in init")]


@pytest.mark.parametrize("name, xrs, shape", CREATION_STOPS, ids=[row[0] for row in CREATION_STOPS])
def test_a_stop_during_the_runtimes_creation_is_kept(app, scratch, started, free_port, name, xrs,
                                                     shape):
    hook_file = scratch / "hook.txt"
    gate, waiting = scratch / "gate", scratch / "gate-waiting"
    properties = ["-Djava.system.class.loader=probe.GateLoader", f"-Dprobe.gate={gate}",
                  f"-Dprobe.gatewaiting={waiting}"]
    if shape == "graceful":
        app_dir = graceful_app(app, "early", free_port, ["deaf"], xrs, hook_file=hook_file,
                               properties=properties)
    else:
        app_dir = hangs_in_init_app(app, free_port, {},
                                    [f"-Dprobe.hookfile={hook_file}", *properties])
    program = started(app_dir.start("-debug"))
    proc.wait_until(waiting.exists, timeout=60)
    program.popen.send_signal(signal.SIGTERM)
    proc.wait_for_text(program, "Stopping Graceful.")
    gate.write_text("")
    assert program.finish() == 0
    assert app_lines(program.out()) == ["Stopping Graceful."]
    # The runtime's own warning about the class loader may come; nothing
    # of tether's.
    assert "Runtime.exit" not in program.err() and "connect" not in program.err()
    assert not hook_file.exists()


def hangs_in_init_app(app, port, extra, properties):
    params = ["-Xrs", *properties, "-cp", str(PROBE_CLASSES), "probe.HangsInInit"]
    service = {"displayname": "Graceful", "stopport": port, **extra}
    return app("init", program="tether", ini=ini_text(service, params))


def not_loaded(seconds):
    return (f"The main class was not loaded within {seconds} seconds of the stop request; "
            "calling Runtime.exit(0).\n")


# name, [service] keys, properties, standard error, exit status
KEPT_STOPS = [
    ("two seconds without a stop timeout", {}, [], not_loaded(2), 0),
    ("the stop timeout", {"stoptimeout": "3"}, [], not_loaded(3), 0),
    ("a hook that hangs, halted after exitgrace", {"exitgrace": "2"}, ["-Dprobe.hookhangs=true"],
     not_loaded(2) + HALTED, 124),
]


# A stop kept before main while the main class's static initialiser never
# ends: the same deadlines as any stop, then Runtime.exit, then the halt.
@pytest.mark.parametrize("name, extra, properties, err, code", KEPT_STOPS,
                         ids=[row[0] for row in KEPT_STOPS])
def test_a_kept_stop_ends_a_static_initialiser_that_hangs(app, scratch, started, free_port, name,
                                                          extra, properties, err, code):
    hook_file = scratch / "hook.txt"
    app_dir = hangs_in_init_app(app, free_port, extra,
                                [f"-Dprobe.hookfile={hook_file}", *properties])
    program = started(app_dir.start("-debug"))
    proc.wait_for_text(program, "initialising\n")
    program.popen.send_signal(signal.SIGTERM)
    status = program.finish()
    assert app_lines(program.out()) == ["initialising", "Stopping Graceful."]
    assert (status, program.err()) == (code, err)
    assert hook_file.read_text() == HOOK


# Once main has returned and the runtime ends by itself, its shutdown hooks
# done, the last part of its end goes on (here an agent's VM-death event
# that lasts three seconds; elsewhere a class-data archive written at
# exit). A stop then has nothing left to end: no thread attaches to the
# ending runtime, nothing is said, and the run ends with its own result.
def test_a_stop_while_the_runtime_ends_by_itself_ends_nothing(app, started, free_port):
    agent = PROGRAMS / "libslow_end_agent.so"
    params = ["-Xrs", f"-agentpath:{agent}", "-cp", str(PROBE_CLASSES), "probe.PrintArgs", "x"]
    service = {"displayname": "Ending", "stopport": free_port}
    program = started(app("ending", program="tether", ini=ini_text(service, params)).start("-debug"))
    proc.wait_for_text(program, "vm death\n")
    program.popen.send_signal(signal.SIGTERM)
    assert (program.finish(), program.err()) == (0, ""), program.out()
    assert "Stopping Ending." in program.out()
