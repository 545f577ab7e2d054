"""tether -debug with the real Java runtime: the application from the INI
file runs in the console, SIGINT (Ctrl-C), SIGTERM and SIGHUP make a stop
request to its stop port, and the process ends with 0 once the
application has ended. These suites run with -Xrs; tests/linux/test_stop.py
covers the runtime's own signal handling and the ends without a
listener."""

import os
import signal
import subprocess
import time

import pytest

from support import build, proc, texts
from support.ini import ini_text
from support.build import PROBE_CLASSES

DISPLAY = "Probe Service"


def tether_app(app, name, params, port):
    params = ["-Xrs", "-cp", str(PROBE_CLASSES)] + params
    service = {"appname": "probe", "servicename": "ProbeService", "displayname": DISPLAY,
               "stopport": port}
    app_dir = app(name, program="tether", ini=ini_text(service, params))
    echo = [os.path.join(os.path.realpath(app_dir.bin), "tether.ini"), "appname=probe",
            "servicename=ProbeService", f"displayname={DISPLAY}",
            f"-Dservice.stop.port={port}", f"{port:x}"]
    echo += [f"param{i:02d}={value}" for i, value in enumerate(params)]
    return app_dir, port, echo + [f"Debugging {DISPLAY}."]


def stopping(port):
    return [f"Stopping {DISPLAY}.", texts.stop_trace_line(port).rstrip("\n")]


@pytest.mark.parametrize("name, number, output", [
    ("Ctrl-C", signal.SIGINT, "pipe"),
    ("SIGTERM", signal.SIGTERM, "pipe"),
    ("SIGHUP", signal.SIGHUP, "pipe"),
    # Our lines and the application's stand in the order in which they
    # happened, also in a file.
    ("Ctrl-C, standard output in a file", signal.SIGINT, "file"),
])
def test_a_console_event_stops_the_application(app, started, free_port, name, number, output):
    app_dir, port, head = tether_app(app, name.replace(" ", "").replace(",", "-"), ["probe.StopListener"],
                                 free_port)
    expected = head + [f"ready on stop port {port}"] + stopping(port) + [
        "stop request 1 without data", "main returns"]
    if output == "pipe":
        program = started(app_dir.start("-debug"))
        proc.wait_for_text(program, f"ready on stop port {port}")
        program.popen.send_signal(number)
        code = program.finish()
        stdout, stderr = program.out(), program.err()
    else:
        log = app_dir.root / "stdout.txt"
        with open(log, "wb") as sink:
            popen = app_dir.start("-debug", stdout=sink)
        try:
            ready = f"ready on stop port {port}\n"
            proc.wait_until(lambda: ready in log.read_text() or popen.poll() is not None)
            popen.send_signal(number)
            _, err = popen.communicate(timeout=60)
        finally:
            if popen.poll() is None:
                popen.kill()
        code, stdout, stderr = popen.returncode, log.read_text(), err.decode()
    assert stdout.splitlines() == expected, stderr
    assert (code, stderr) == (0, "")


# A second Ctrl-C within a second of the first request is merged with it;
# one that comes later makes a request of its own.
def test_a_second_ctrl_c_a_second_later_makes_a_second_request(app, started, free_port):
    app_dir, port, head = tether_app(app, "twice", ["probe.StopListener", "2"], free_port)
    program = started(app_dir.start("-debug"))
    proc.wait_for_text(program, f"ready on stop port {port}")
    program.popen.send_signal(signal.SIGINT)
    proc.wait_for_text(program, "stop request 1")
    program.popen.send_signal(signal.SIGINT)
    time.sleep(1.2)
    assert program.popen.poll() is None
    program.popen.send_signal(signal.SIGINT)
    code = program.finish()
    assert program.out().splitlines() == (head + [f"ready on stop port {port}"]
                                          + stopping(port) + ["stop request 1 without data",
                                                              f"Stopping {DISPLAY}."]
                                          + stopping(port) + ["stop request 2 without data", "main returns"])
    assert (code, program.err()) == (0, "")


def test_ctrl_c_while_nothing_listens_ends_the_application_through_runtime_exit(
        app, scratch, started, free_port):
    flag = scratch / "end-now"
    app_dir, port, head = tether_app(app, "deaf", ["probe.NeverListens", str(flag), "60"], free_port)
    program = started(app_dir.start("-debug"))
    proc.wait_for_text(program, "running without a stop listener")
    program.popen.send_signal(signal.SIGINT)
    code = program.finish()
    assert program.out().splitlines() == (head + ["running without a stop listener",
                                                  f"Stopping {DISPLAY}."]), program.err()
    assert (code, program.err()) == (0, f"Nothing in this process listens on stop port {port}; "
                                        "calling Runtime.exit(0).\n")


@pytest.mark.parametrize("form", ["class", "jar"])
def test_monitoring_tools_list_the_application_by_its_command(app, scratch, started, free_port,
                                                              form):
    """jps and jcmd name the process as they name one of java's: by the
    class or the jar file, then the arguments; the launcher is tether."""
    if form == "class":
        main, params = "probe.StopListener", ["probe.StopListener"]
    else:
        main = str(scratch / "stop.jar")
        subprocess.run([build.JDK / "bin" / "jar", "--create", "--file", main, "--main-class",
                        "probe.StopListener", "-C", PROBE_CLASSES, "."], check=True)
        params = ["-jar", main]
    app_dir, port, _ = tether_app(app, form, params + ["1", "two words"], free_port)
    program = started(app_dir.start("-debug"))
    proc.wait_for_text(program, f"ready on stop port {port}")
    pid = program.popen.pid
    listed = proc.run([build.JDK / "bin" / "jps", "-lm"])
    assert f"{pid} {main} 1 two words" in listed.stdout.splitlines(), listed
    line = proc.run([build.JDK / "bin" / "jcmd", str(pid), "VM.command_line"])
    assert f"java_command: {main} 1 two words" in line.stdout.splitlines(), line
    assert "Launcher Type: tether" in line.stdout.splitlines(), line
    program.popen.send_signal(signal.SIGINT)
    assert program.finish() == 0, program.err()


def test_an_out_of_memory_exit_is_a_failure_after_the_heap_dump(app, scratch, free_port):
    dumps = scratch / "dumps"
    dumps.mkdir()
    app_dir, _, head = tether_app(app, "oom", [
        "-Xmx16m", "-XX:+ExitOnOutOfMemoryError", "-XX:+HeapDumpOnOutOfMemoryError",
        f"-XX:HeapDumpPath={dumps}", "probe.RunsOutOfMemory"], free_port)
    result = app_dir.run("-debug")
    lines = result.stdout.splitlines()
    assert lines[:len(head) + 1] == head + ["filling the heap"], result
    assert "Terminating due to java.lang.OutOfMemoryError: Java heap space" in lines, result
    assert [path.suffix for path in dumps.iterdir()] == [".hprof"], result
    assert result.returncode == 3, result


# Words after -debug never reach the application; the exit status is the
# launcher's result: 0 when main returned, 1 when the launcher failed.
ENDS = [
    ("arguments from the INI file, in order", ["probe.PrintArgs", "a", "-b", "c d"],
     ["argc=3", "arg[0]=<a>", "arg[1]=<-b>", "arg[2]=<c d>"], "", 0),
    ("main ended by an exception", ["probe.Throws"], ["about to throw"],
     'Exception in thread "main" java.lang.IllegalStateException: thrown from main\n', 1),
    ("an option the virtual machine refuses", ["-Xbogus", "probe.PrintArgs"], [],
     "Could not create the Java virtual machine.\n", 1),
    ("a non-daemon thread outlives main", ["probe.OutlivesMain"],
     ["main returns", "worker ends"], "", 0),
    ("a class that is not there", ["probe.NoSuchClass"], [], "probe.NoSuchClass", 1),
    ("System.exit with its code", ["probe.Exits", "7"], ["exiting with 7"], "", 7),
    ("System.exit with zero", ["probe.Exits", "0"], ["exiting with 0"], "", 0),
]


@pytest.mark.parametrize("name, params, out_lines, err_part, code", ENDS,
                         ids=[c[0] for c in ENDS])
def test_the_run_ends_with_the_application(app, free_port, name, params, out_lines, err_part,
                                           code):
    app_dir, port, head = tether_app(app, name.replace(" ", "-")[:30], params, free_port)
    result = app_dir.run("-debug", "ignored", "-Dnot.passed=1")
    assert result.stdout.splitlines() == head + out_lines, result
    assert err_part in result.stderr
    if not err_part:
        assert result.stderr == ""
    assert result.returncode == code, result
