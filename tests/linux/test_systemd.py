"""tether as a systemd service, against a real systemd booted privately
for each test (support.systemd says how it is kept from the machine):
-install writes and enables the unit, systemd starts it and sees it ready
only once the runtime is made, a stop runs the application's shutdown
hook and ends in success, a failing application fails and is restarted
when restart is set, -remove stops and deletes it; -start, -stop and
-status speak as on Windows; with logdir the output is in the log files."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

from support import systemd
from support.build import PROBE_CLASSES
from support.ini import ini_text

SERVICE = "ProbeService"
UNIT = SERVICE + ".service"
DISPLAY = "Probe Service"
UNIT_FILE = "/etc/systemd/system/" + UNIT


@pytest.fixture
def private_systemd(scratch):
    reason = systemd.unavailable()
    if reason:
        pytest.skip(reason)
    with systemd.PrivateSystemd(scratch / "systemd") as booted:
        # None of the machine's units: nothing runs but what the test starts.
        assert booted.running_units("service") == []
        yield booted
    # Gone, with every process of its namespace (others may run their own).
    assert not booted.alive()


class ServiceApp:
    """An application folder whose tether runs probe.ServiceProbe; the
    probe's files lie in the folder too."""

    def __init__(self, app, name, port, service=None, args=(), gate=False, graceful=None,
                 properties=()):
        settings = {"appname": "probe", "servicename": SERVICE, "displayname": DISPLAY,
                    "stopport": port, **(service or {})}
        self.dir = app(name, program="tether")
        root = os.path.realpath(self.dir.root)
        self.files = {key: os.path.join(root, key) for key in ("starts", "hook", "gate", "gatewaiting")}
        self.extra_properties = properties
        properties = [f"-Dprobe.starts={self.files['starts']}", f"-Dprobe.hook={self.files['hook']}"]
        if gate:
            properties += ["-Djava.system.class.loader=probe.GateLoader",
                           f"-Dprobe.gate={self.files['gate']}",
                           f"-Dprobe.gatewaiting={self.files['gatewaiting']}"]
        properties += list(self.extra_properties)
        main = ["probe.ServiceProbe", *args]
        if graceful:
            # probe.Graceful in that mode, its hook writing the hook file.
            main = ["probe.Graceful", self.files["hook"], graceful]
        params = ["-Xrs", "-cp", str(PROBE_CLASSES), *properties, *main]
        self.settings, self.params = settings, params
        self.dir.write_ini(ini_text(settings, params))
        self.exe = os.path.realpath(self.dir.program)
        self.bin = os.path.dirname(self.exe)
        self.ini = os.path.join(self.bin, "tether.ini")

    def rewrite(self, keys):
        """The INI file with these [service] keys changed (None: taken out)."""
        settings = {**self.settings, **keys}
        settings = {key: value for key, value in settings.items() if value is not None}
        self.dir.write_ini(ini_text(settings, self.params))

    def exists(self, key):
        return os.path.exists(self.files[key])

    def read(self, key):
        with open(self.files[key]) as file:
            return file.read()


def wait_until_listening(booted, port):
    """READY=1 comes just before main, and a stop request that finds no
    listener is lost: wait until the application listens on its stop port
    (its shutdown hook is in place before that)."""
    def listening():
        # A Java runtime listens on an IPv6 socket even for 127.0.0.1.
        tables = booted.run("cat", "/proc/net/tcp", "/proc/net/tcp6").stdout
        rows = [line.split() for line in tables.splitlines()]
        return any(len(fields) > 3 and fields[1].endswith(f":{port:04X}") and fields[3] == "0A"
                   for fields in rows)
    booted.wait_for(listening, f"a listener on port {port}")


def state(booted, *properties):
    return booted.show(UNIT, *properties)


def active_state_is(booted, wanted):
    return lambda: state(booted, "ActiveState")["ActiveState"] == wanted


def test_install_writes_the_unit_and_enables_it_without_starting(private_systemd, app, free_port):
    service = ServiceApp(app, "settings", free_port,
                         {"description": "Serves probes", "stoptimeout": 20, "restart": 7,
                          "account": "virtual", "workdir": "data"})
    installed = private_systemd.run(service.exe, "-install")
    assert installed.stdout.endswith(f"{DISPLAY} installed.\n"), installed
    assert installed.returncode == 0
    text = private_systemd.run("cat", UNIT_FILE).stdout
    assert text == ("# Written by tether -install; tether -remove deletes it.\n"
                    "[Unit]\n"
                    f"Description={DISPLAY} - Serves probes\n\n"
                    "[Service]\n"
                    "Type=notify\n"
                    f'ExecStart="{service.exe}"\n'
                    f"WorkingDirectory={service.bin}/data\n"
                    "TimeoutStopSec=80\n"
                    "Restart=on-failure\n"
                    "RestartSec=7\n"
                    "DynamicUser=yes\n\n"
                    "[Install]\n"
                    "WantedBy=multi-user.target\n")
    shown = state(private_systemd, "Type", "ExecStart", "WorkingDirectory", "Description",
                  "TimeoutStopUSec", "Restart", "RestartUSec", "DynamicUser", "UnitFileState",
                  "ActiveState", "LoadState")
    assert shown["LoadState"] == "loaded"
    assert shown["UnitFileState"] == "enabled"
    assert shown["ActiveState"] == "inactive"
    assert shown["Type"] == "notify"
    assert f"path={service.exe} ;" in shown["ExecStart"]
    assert shown["WorkingDirectory"] == f"{service.bin}/data"
    assert shown["Description"] == f"{DISPLAY} - Serves probes"
    # stoptimeout, the default exitgrace and a margin.
    assert shown["TimeoutStopUSec"] == "1min 20s"
    assert shown["Restart"] == "on-failure"
    assert shown["RestartUSec"] == "7s"
    assert shown["DynamicUser"] == "yes"

    again = private_systemd.run(service.exe, "-install")
    assert again.stdout.endswith(f"Unable to install: the unit {UNIT} is installed already "
                                 "(-update changes its settings).\n"), again
    assert again.returncode == 1


def test_a_description_of_any_length_is_written_whole(private_systemd, app, free_port):
    # Past what a fixed buffer held: 20,000 characters, "%" written twice.
    description = "Serves" + " 100%" * 4000
    service = ServiceApp(app, "described", free_port, {"description": description})
    installed = private_systemd.run(service.exe, "-install")
    assert installed.stdout.endswith(f"{DISPLAY} installed.\n"), installed.stdout[-300:]
    shown = state(private_systemd, "Description")
    assert shown["Description"] == f"{DISPLAY} - {description}"


def test_start_is_ready_only_once_the_runtime_is_made_and_stop_runs_the_hook(private_systemd, app,
                                                                             free_port):
    service = ServiceApp(app, "life", free_port, gate=True)
    assert private_systemd.run(service.exe, "-install").returncode == 0
    assert private_systemd.systemctl("start", "--no-block", UNIT).returncode == 0
    # Held while the runtime is made: starting, with its status text.
    private_systemd.wait_for(lambda: service.exists("gatewaiting"), "the runtime's creation")
    shown = state(private_systemd, "ActiveState", "SubState", "StatusText")
    assert shown == {"ActiveState": "activating", "SubState": "start",
                     "StatusText": "Starting the Java virtual machine"}
    open(service.files["gate"], "w").close()
    private_systemd.wait_for(active_state_is(private_systemd, "active"), "the service running")
    assert state(private_systemd, "StatusText")["StatusText"] == "Running"
    assert private_systemd.running_units("service") == [UNIT]
    # It runs in the INI file's folder.
    wait_until_listening(private_systemd, free_port)
    assert service.read("starts") == f"started in {service.bin}\n"

    stopped = private_systemd.systemctl("stop", UNIT)
    assert stopped.returncode == 0, stopped
    assert service.read("hook") == "hook ran\n"
    shown = state(private_systemd, "ActiveState", "Result", "ExecMainStatus")
    assert shown == {"ActiveState": "inactive", "Result": "success", "ExecMainStatus": "0"}


def assert_started_again(booted, service):
    """Installed and started, the service fails and systemd starts it again."""
    assert booted.run(service.exe, "-install").returncode == 0
    booted.systemctl("start", "--no-block", UNIT)
    booted.wait_for(lambda: int(state(booted, "NRestarts")["NRestarts"] or 0) >= 1, "a restart")
    booted.wait_for(lambda: service.exists("starts") and
                    len(service.read("starts").splitlines()) >= 2, "a second start")
    booted.systemctl("stop", UNIT)


def test_a_failing_application_fails_and_is_restarted_when_restart_is_set(private_systemd, app,
                                                                         free_port):
    service = ServiceApp(app, "fails", free_port, args=["fail"])
    assert private_systemd.run(service.exe, "-install").returncode == 0
    private_systemd.systemctl("start", "--no-block", UNIT)
    private_systemd.wait_for(active_state_is(private_systemd, "failed"), "the service failed")
    shown = state(private_systemd, "Result", "ExecMainStatus", "NRestarts")
    assert shown == {"Result": "exit-code", "ExecMainStatus": "1", "NRestarts": "0"}
    assert private_systemd.run(service.exe, "-remove").returncode == 0

    restarting = ServiceApp(app, "restarts", free_port, {"restart": 1}, args=["fail"])
    assert_started_again(private_systemd, restarting)


def test_an_out_of_memory_exit_fails_the_unit_and_restart_acts_on_it(private_systemd, app,
                                                                     free_port):
    """-XX:+ExitOnOutOfMemoryError ends the process at once with 3, without
    the shutdown hooks: a failure to systemd, which starts it again."""
    options = ["-Xmx16m", "-XX:+ExitOnOutOfMemoryError"]
    service = ServiceApp(app, "oom", free_port, args=["oom"], properties=options)
    assert private_systemd.run(service.exe, "-install").returncode == 0
    private_systemd.systemctl("start", "--no-block", UNIT)
    private_systemd.wait_for(active_state_is(private_systemd, "failed"), "the service failed")
    shown = state(private_systemd, "Result", "ExecMainStatus", "NRestarts")
    assert shown == {"Result": "exit-code", "ExecMainStatus": "3", "NRestarts": "0"}
    assert service.exists("starts") and not service.exists("hook")
    assert private_systemd.run(service.exe, "-remove").returncode == 0

    restarting = ServiceApp(app, "oom-restarts", free_port, {"restart": 1}, args=["oom"],
                            properties=options)
    assert_started_again(private_systemd, restarting)


def test_remove_stops_disables_and_deletes_the_unit(private_systemd, app, free_port):
    service = ServiceApp(app, "removed", free_port)
    assert private_systemd.run(service.exe, "-install").returncode == 0
    private_systemd.systemctl("start", "--no-block", UNIT)
    private_systemd.wait_for(active_state_is(private_systemd, "active"), "the service running")
    wait_until_listening(private_systemd, free_port)

    removed = private_systemd.run(service.exe, "-remove")
    assert removed.returncode == 0, removed
    tail = removed.stdout[removed.stdout.index(f"Stopping {DISPLAY}."):]
    dots = tail[len(f"Stopping {DISPLAY}."):tail.index("\n")]
    assert set(dots) <= {"."}
    assert tail.endswith(f"\n{DISPLAY} stopped.\n{DISPLAY} removed.\n"), removed.stdout
    assert service.read("hook") == "hook ran\n"
    assert private_systemd.run("test", "-e", UNIT_FILE).returncode == 1
    assert private_systemd.run("test", "-e",
                               "/etc/systemd/system/multi-user.target.wants/" + UNIT).returncode == 1
    assert state(private_systemd, "LoadState")["LoadState"] == "not-found"

    again = private_systemd.run(service.exe, "-remove")
    assert again.stdout.endswith(f"No unit {UNIT} is installed.\n"), again
    assert again.returncode == 1


def test_remove_of_a_stopped_service_prints_no_stopping_lines(private_systemd, app, free_port):
    service = ServiceApp(app, "idle", free_port)
    assert private_systemd.run(service.exe, "-install").returncode == 0
    removed = private_systemd.run(service.exe, "-remove")
    assert removed.returncode == 0, removed
    assert "Stopping" not in removed.stdout
    assert removed.stdout.endswith(f"{DISPLAY} removed.\n")


def test_the_unit_starts_the_link_it_was_installed_through(private_systemd, app, free_port, scratch):
    """One installed copy, a symbolic link in the application's bin folder:
    the unit names the link, which reads the INI file beside it."""
    service = ServiceApp(app, "linked", free_port)
    target = scratch / "usr" / "lib" / "tether" / "tether"
    target.parent.mkdir(parents=True)
    os.replace(service.exe, target)
    os.symlink(target, service.exe)
    ini = os.path.join(service.bin, "tether.ini")
    assert private_systemd.run(service.exe, "-install").returncode == 0
    text = private_systemd.run("cat", UNIT_FILE).stdout
    assert f'ExecStart="{service.exe}"\n' in text
    assert f"WorkingDirectory={service.bin}\n" in text
    private_systemd.systemctl("start", "--no-block", UNIT)
    private_systemd.wait_for(active_state_is(private_systemd, "active"), "the service running")
    wait_until_listening(private_systemd, free_port)
    assert os.path.exists(ini)
    assert private_systemd.run(service.exe, "-remove").returncode == 0
    assert service.read("hook") == "hook ran\n"


def test_a_path_with_blanks_and_percent_signs_runs_as_written(private_systemd, app, free_port):
    """systemd reads blanks and "%" in a unit (and "$" in arguments): the
    unit writes them so that the executable and folder are the ones
    installed."""
    service = ServiceApp(app, "odd $HOME 100% %n", free_port)
    assert private_systemd.run(service.exe, "-install").returncode == 0
    shown = state(private_systemd, "ExecStart", "WorkingDirectory")
    assert f"path={service.exe} ;" in shown["ExecStart"]
    assert shown["WorkingDirectory"] == service.bin
    private_systemd.systemctl("start", "--no-block", UNIT)
    private_systemd.wait_for(active_state_is(private_systemd, "active"), "the service running")
    wait_until_listening(private_systemd, free_port)
    assert service.read("starts") == f"started in {service.bin}\n"
    assert private_systemd.run(service.exe, "-remove").returncode == 0


@pytest.mark.parametrize("verb", ["install", "update"])
@pytest.mark.parametrize("key, value, shown", [
    # systemd would join "User=nobody" to this line: the service would run as root.
    ("workdir", "/srv/u1\\", "workdir=/srv/u1\\"),
    ("description", "Serves\x1b[2J", "description=Serves\\x1b[2J"),
], ids=["backslash at the end", "control character"])
def test_a_value_that_would_change_the_units_meaning_installs_nothing(private_systemd, app,
                                                                       free_port, key, value,
                                                                       shown, verb):
    service = ServiceApp(app, "refused", free_port, {"account": "nobody"})
    installed = ""
    if verb == "update":
        assert private_systemd.run(service.exe, "-install").returncode == 0
        installed = private_systemd.run("cat", UNIT_FILE).stdout
    service.rewrite({key: value})
    refused = private_systemd.run(service.exe, f"-{verb}")
    assert refused.returncode == 1, refused
    assert refused.stdout.endswith(
        f"\nUnable to {verb}: {shown} is not allowed: a unit file takes no line end or other "
        "control character, and no backslash at the end of a value.\n"), refused
    if verb == "install":
        assert private_systemd.run("test", "-e", UNIT_FILE).returncode == 1
        assert state(private_systemd, "LoadState") == {"LoadState": "not-found"}
        return
    # The unit installed before stays as it was.
    assert private_systemd.run("cat", UNIT_FILE).stdout == installed
    assert "User=nobody\n" in installed
    service.rewrite({key: None})
    assert private_systemd.run(service.exe, "-remove").returncode == 0


def own_lines(result):
    """What a command printed after the configuration's echo, and its exit
    status."""
    lines = result.stdout.splitlines(keepends=True)
    last_param = max(index for index, line in enumerate(lines) if line.startswith("param"))
    return "".join(lines[last_param + 1:]), result.returncode


def dots_then(result, first, rest):
    """True when the command printed first, then only dots, then rest."""
    text = own_lines(result)[0]
    if not text.startswith(first) or not text.endswith(rest):
        return False
    return set(text[len(first):len(text) - len(rest)]) <= {"."}


def test_start_stop_and_status_through_the_executable(private_systemd, app, free_port):
    service = ServiceApp(app, "commands", free_port)
    assert private_systemd.run(service.exe, "-install").returncode == 0
    status = private_systemd.run(service.exe, "-status")
    assert own_lines(status) == (
        f"{DISPLAY}: stopped, process id 0, exit code 0, service exit code 0.\n", 0), status

    started = private_systemd.run(service.exe, "-start")
    assert started.returncode == 0, started
    assert dots_then(started, f"Starting {DISPLAY}.", f"\n{DISPLAY} started.\n"), started
    shown = state(private_systemd, "ActiveState", "MainPID")
    assert shown["ActiveState"] == "active"
    wait_until_listening(private_systemd, free_port)
    status = private_systemd.run(service.exe, "-status")
    assert own_lines(status) == (
        f"{DISPLAY}: running, process id {shown['MainPID']}, exit code 0, "
        "service exit code 0.\n", 0), status

    stopped = private_systemd.run(service.exe, "-stop")
    assert stopped.returncode == 0, stopped
    assert dots_then(stopped, f"Stopping {DISPLAY}.", f"\n{DISPLAY} stopped.\n"), stopped
    assert service.read("hook") == "hook ran\n"
    shown = state(private_systemd, "ActiveState", "Result")
    assert shown == {"ActiveState": "inactive", "Result": "success"}
    # Without logdir the output is the journal's: no log files.
    assert not os.path.exists(os.path.join(service.bin, "tether.out.log"))

    again = private_systemd.run(service.exe, "-stop")
    assert own_lines(again) == (f"{UNIT} is not running.\n", 1), again
    assert private_systemd.run(service.exe, "-remove").returncode == 0
    for command in ("-start", "-stop", "-status"):
        gone = private_systemd.run(service.exe, command)
        assert own_lines(gone) == (f"No unit {UNIT} is installed.\n", 1), (command, gone)


def test_start_of_a_failing_application_says_how_it_ended(private_systemd, app, free_port):
    service = ServiceApp(app, "startfails", free_port, args=["fail"])
    assert private_systemd.run(service.exe, "-install").returncode == 0
    started = private_systemd.run(service.exe, "-start")
    assert started.returncode == 1, started
    assert dots_then(started, f"Starting {DISPLAY}.",
                     f"\n{DISPLAY} failed to start: stopped, exit code 1066, "
                     "service exit code 1.\n"), started
    status = private_systemd.run(service.exe, "-status")
    assert own_lines(status) == (
        f"{DISPLAY}: stopped, process id 0, exit code 1066, service exit code 1.\n", 0), status
    assert private_systemd.run(service.exe, "-remove").returncode == 0


def test_with_logdir_the_output_is_in_the_log_files_before_the_stop_ends(private_systemd, app,
                                                                          free_port):
    service = ServiceApp(app, "logged", free_port, {"logdir": "logs"})
    os.mkdir(os.path.join(service.bin, "logs"))
    assert private_systemd.run(service.exe, "-install").returncode == 0
    status = private_systemd.run(service.exe, "-status")
    echo = status.stdout[:len(status.stdout) - len(own_lines(status)[0])].splitlines()
    assert echo[0] == service.exe + ".ini", status
    for start in range(2):
        assert private_systemd.run(service.exe, "-start").returncode == 0
        wait_until_listening(private_systemd, free_port)
        assert private_systemd.run(service.exe, "-stop").returncode == 0
    with open(os.path.join(service.bin, "logs", "tether.out.log")) as file:
        lines = file.read().splitlines()
    assert [line for line in lines if line.startswith("ready on stop port")] == [
        f"ready on stop port {free_port}"] * 2, lines
    # Each start's part begins with the configuration's echo, which went
    # out before the capture began.
    second = lines.index(echo[0], 1)
    assert lines[:len(echo)] == echo and lines[second:second + len(echo)] == echo, lines
    # The last line written comes before the unit is stopped.
    assert lines[second - 2:second] == ["stop request", "main returns"], lines
    assert lines[-2:] == ["stop request", "main returns"], lines
    assert os.path.exists(os.path.join(service.bin, "logs", "tether.err.log"))
    assert private_systemd.run(service.exe, "-remove").returncode == 0


def wait_until_ready(booted):
    booted.wait_for(active_state_is(booted, "active"), "the service running")


# main returns while a thread that is no daemon serves on (as Jetty, H2
# and HSQLDB do), and nothing listens on the stop port: the stop still
# ends it, its hook runs, and the unit ends in success.
def test_an_application_whose_main_returned_stops_in_success(private_systemd, app, free_port):
    service = ServiceApp(app, "returned", free_port, graceful="returns")
    assert private_systemd.run(service.exe, "-install").returncode == 0
    private_systemd.systemctl("start", "--no-block", UNIT)
    wait_until_ready(private_systemd)
    stopped = private_systemd.systemctl("stop", UNIT)
    assert stopped.returncode == 0, stopped
    assert service.read("hook") == "hook ran\n"
    shown = state(private_systemd, "ActiveState", "Result", "ExecMainStatus")
    assert shown == {"ActiveState": "inactive", "Result": "success", "ExecMainStatus": "0"}


# A hook that never returns: tether halts the runtime when exitgrace has
# run out, well within the unit's TimeoutStopSec, so systemd records
# tether's own failure (exit code 124), not a timeout and a SIGKILL.
def test_a_hook_that_hangs_ends_in_tethers_failure_not_systemds_kill(private_systemd, app,
                                                                     free_port):
    service = ServiceApp(app, "hangs", free_port, {"stoptimeout": "1", "exitgrace": "2"},
                         graceful="deaf", properties=["-Dprobe.hookhangs=true"])
    assert private_systemd.run(service.exe, "-install").returncode == 0
    assert "TimeoutStopSec=33\n" in private_systemd.run("cat", UNIT_FILE).stdout
    private_systemd.systemctl("start", "--no-block", UNIT)
    wait_until_ready(private_systemd)
    private_systemd.systemctl("stop", UNIT)
    assert service.read("hook") == "hook ran\n"
    shown = state(private_systemd, "ActiveState", "Result", "ExecMainStatus")
    assert shown == {"ActiveState": "failed", "Result": "exit-code", "ExecMainStatus": "124"}
    status = private_systemd.run(service.exe, "-status")
    assert status.stdout.endswith(
        f"{DISPLAY}: stopped, process id 0, exit code 1066, service exit code 124.\n"), status
    assert private_systemd.run(service.exe, "-remove").returncode == 0


def last_line(result):
    return result.stdout.splitlines()[-1] if result.stdout else ""


def write_unit(booted, name, text):
    (booted.units / name).write_text(text)


def test_depends_become_after_and_requires_and_start_the_dependency_first(private_systemd, app,
                                                                          free_port):
    write_unit(private_systemd, "probe-dep.service",
               "[Service]\nType=oneshot\nRemainAfterExit=yes\nExecStart=/bin/true\n")
    service = ServiceApp(app, "depends", free_port, {"depends": "probe-dep, tether-test.target"})
    assert private_systemd.run(service.exe, "-install").returncode == 0
    text = private_systemd.run("cat", UNIT_FILE).stdout
    assert ("[Unit]\n"
            f"Description={DISPLAY}\n"
            "After=probe-dep.service tether-test.target\n"
            "Requires=probe-dep.service tether-test.target\n\n[Service]\n") in text, text
    shown = state(private_systemd, "Requires", "After")
    assert {"probe-dep.service", "tether-test.target"} <= set(shown["Requires"].split()), shown
    assert {"probe-dep.service", "tether-test.target"} <= set(shown["After"].split()), shown
    assert private_systemd.run(service.exe, "-start").returncode == 0
    assert private_systemd.show("probe-dep.service", "ActiveState")["ActiveState"] == "active"
    wait_until_listening(private_systemd, free_port)
    assert private_systemd.run(service.exe, "-remove").returncode == 0

    # A dependency that is not there keeps the service from starting.
    missing = ServiceApp(app, "missing", free_port, {"depends": "no-such-unit"})
    assert private_systemd.run(missing.exe, "-install").returncode == 0
    assert private_systemd.run(missing.exe, "-start").returncode == 1
    assert not missing.exists("starts")
    assert private_systemd.run(missing.exe, "-remove").returncode == 0


def test_update_changes_the_installed_unit_and_leaves_it_running(private_systemd, app, free_port):
    write_unit(private_systemd, "probe-dep.service",
               "[Service]\nType=oneshot\nRemainAfterExit=yes\nExecStart=/bin/true\n")
    service = ServiceApp(app, "update", free_port, {"description": "First", "restart": 7})
    assert private_systemd.run(service.exe, "-install").returncode == 0
    assert private_systemd.run(service.exe, "-start").returncode == 0
    wait_until_listening(private_systemd, free_port)
    before = state(private_systemd, "MainPID", "UnitFileState")
    assert before["UnitFileState"] == "enabled"

    service.rewrite({"description": "Second", "restart": None, "stoptimeout": 20,
                     "starttype": "manual", "depends": "probe-dep", "workdir": "data"})
    updated = private_systemd.run(service.exe, "-update")
    assert updated.returncode == 0, updated
    assert updated.stdout.endswith(
        f"{DISPLAY} updated.\nIt runs on as it was started: its next start takes the new "
        "settings.\n"), updated
    text = private_systemd.run("cat", UNIT_FILE).stdout
    assert f"Description={DISPLAY} - Second\nAfter=probe-dep.service\n" in text, text
    assert "TimeoutStopSec=80\n" in text and "Restart" not in text, text
    assert f"WorkingDirectory={service.bin}/data\n" in text, text
    shown = state(private_systemd, "MainPID", "UnitFileState", "ActiveState", "Description",
                  "Requires", "NeedDaemonReload")
    assert shown["ActiveState"] == "active" and shown["MainPID"] == before["MainPID"], shown
    assert shown["UnitFileState"] == "disabled"
    assert shown["Description"] == f"{DISPLAY} - Second"
    assert "probe-dep.service" in shown["Requires"].split()
    assert shown["NeedDaemonReload"] == "no"

    # The next start runs with the new settings.
    os.mkdir(os.path.join(service.bin, "data"))
    assert private_systemd.run(service.exe, "-stop").returncode == 0
    assert private_systemd.run(service.exe, "-start").returncode == 0
    wait_until_listening(private_systemd, free_port)
    assert service.read("starts").splitlines()[-1] == f"started in {service.bin}/data"
    assert private_systemd.show("probe-dep.service", "ActiveState")["ActiveState"] == "active"

    # Stopped, it stays stopped; back to starting at boot.
    assert private_systemd.run(service.exe, "-stop").returncode == 0
    service.rewrite({"starttype": None})
    updated = private_systemd.run(service.exe, "-update")
    assert updated.returncode == 0 and updated.stdout.endswith(f"\n{DISPLAY} updated.\n"), updated
    shown = state(private_systemd, "UnitFileState", "ActiveState")
    assert shown == {"UnitFileState": "enabled", "ActiveState": "inactive"}
    assert private_systemd.run(service.exe, "-remove").returncode == 0

    gone = private_systemd.run(service.exe, "-update")
    assert gone.returncode == 1
    assert last_line(gone) == f"Unable to update: {DISPLAY} is not installed (-install installs it)."


def test_update_leaves_a_unit_of_another_program_alone(private_systemd, app, free_port):
    """A wrong servicename must not rewrite another program's unit: -update
    changes only a unit whose ExecStart= runs this very program (its path,
    a link's when started through one)."""
    foreign = "[Service]\nExecStart=/bin/sleep 1000\n"
    written = private_systemd.run("sh", "-c", f'printf "$0" > {UNIT_FILE}', foreign)
    assert written.returncode == 0, written
    service = ServiceApp(app, "foreign", free_port)
    refused = private_systemd.run(service.exe, "-update")
    assert refused.returncode == 1, refused
    assert last_line(refused) == (f"Unable to update: the service {SERVICE} runs /bin/sleep, not "
                                  f"this program ({service.exe}): check servicename."), refused
    assert private_systemd.run("cat", UNIT_FILE).stdout == foreign
    assert private_systemd.run("rm", UNIT_FILE).returncode == 0

    # Another copy of tether installed it: this one is not it either.
    assert private_systemd.run(service.exe, "-install").returncode == 0
    installed = private_systemd.run("cat", UNIT_FILE).stdout
    other = ServiceApp(app, "other-copy", free_port, {"description": "Changed"})
    refused = private_systemd.run(other.exe, "-update")
    assert refused.returncode == 1, refused
    assert last_line(refused) == (f"Unable to update: the service {SERVICE} runs {service.exe}, "
                                  f"not this program ({other.exe}): check servicename."), refused
    assert private_systemd.run("cat", UNIT_FILE).stdout == installed
    assert private_systemd.run(service.exe, "-remove").returncode == 0


UTF16_WITHOUT_MARK = "[service]\nservicename=ProbeService\n".encode("utf-16-le")


@pytest.mark.parametrize("keys, raw, refusal", [
    ({"stopport": -5}, None, "stopport=-5 is not allowed: use a whole number from 1 to 65535."),
    ({"stoptimeout": "1m"}, None,
     "stoptimeout=1m is not allowed: use a whole number of seconds from 0 to 4000000."),
    ({"exitgrace": "-1"}, None,
     "exitgrace=-1 is not allowed: use a whole number of seconds from 0 to 4000000."),
    ({"logsize": "big"}, None, "logsize=big is not allowed: use a whole number from 0 to 4095."),
    ({"logkeep": 100}, None, "logkeep=100 is not allowed: use a whole number from 0 to 99."),
    ({"workdir": "w" * 600}, None,
     "workdir is too long: the folder's path may have at most 511 characters."),
    ({"logdir": "l" * 600}, None,
     "logdir is too long: the folder's path may have at most 511 characters."),
    ({"displayname": "d" * 102400}, None,
     "displayname is 102400 characters long: use at most 256."),
    # Counted as Windows counts it: a character past the basic plane is two.
    ({"displayname": "\U0001F600" * 129}, None,
     "displayname is 258 characters long: use at most 256."),
    ({"depends": "a b"}, None,
     "depends=a b is not allowed: use unit names separated by commas, at most 16."),
    ({"account": "NT SERVICE\\Probe"}, None,
     "account=NT SERVICE\\Probe is a Windows account (a virtual account), which Linux does not "
     "have: use LocalSystem, virtual or a Linux user name."),
    ({}, b"", "the configuration file {ini} holds no [service] key."),
    ({}, bytes(range(256)) * 4, "the configuration file {ini} holds no [service] key."),
    ({}, UTF16_WITHOUT_MARK, "the configuration file {ini} holds no [service] key."),
], ids=["stopport", "stoptimeout", "exitgrace", "logsize", "logkeep", "workdir", "logdir",
        "displayname", "displayname-past-the-basic-plane", "depends", "account", "empty", "binary", "utf16"])
def test_install_and_update_refuse_what_the_service_would_refuse(private_systemd, app, free_port,
                                                                 keys, raw, refusal):
    service = ServiceApp(app, "refused", free_port)
    good = pathlib.Path(service.ini).read_bytes()
    for verb in ("install", "update"):
        if raw is None:
            service.rewrite(keys)
        else:
            pathlib.Path(service.ini).write_bytes(raw)
        result = private_systemd.run(service.exe, f"-{verb}")
        expected = f"Unable to {verb}: " + refusal.format(ini=service.ini)
        assert (last_line(result), result.returncode) == (expected, 1), (verb, result.stdout[-500:])
        if verb == "install":
            # Nothing registered; then installed from the good file.
            assert private_systemd.run("test", "-e", UNIT_FILE).returncode == 1
            pathlib.Path(service.ini).write_bytes(good)
            assert private_systemd.run(service.exe, "-install").returncode == 0
            unit_text = private_systemd.run("cat", UNIT_FILE).stdout
    # The installed unit is as it was.
    assert private_systemd.run("cat", UNIT_FILE).stdout == unit_text
    pathlib.Path(service.ini).write_bytes(good)
    assert private_systemd.run(service.exe, "-remove").returncode == 0


FAKE_JOURNAL = pathlib.Path(__file__).resolve().parent.parent / "support" / "fake_journal.py"
JOURNAL_SOCKET = "/run/systemd/journal/stdout"
LOG_DAEMON, LOG_ERR, LOG_INFO = 3 << 3, 3, 6


def test_without_logdir_errors_reach_the_journal_at_priority_err(private_systemd, app, free_port,
                                                                 scratch):
    """systemd gives the unit's output one stream at priority info; tether's
    standard error, and so the application's, gets a stream of its own at
    priority err."""
    record = scratch / "journal.jsonl"
    journal = subprocess.Popen([*private_systemd.enter(), sys.executable, str(FAKE_JOURNAL),
                                JOURNAL_SOCKET, str(record)])
    try:
        private_systemd.wait_for(
            lambda: private_systemd.run("test", "-S", JOURNAL_SOCKET).returncode == 0,
            "the fake journal")
        service = ServiceApp(app, "journal", free_port, args=["fail"])
        assert private_systemd.run(service.exe, "-install").returncode == 0
        assert private_systemd.run(service.exe, "-start").returncode == 1
        private_systemd.wait_for(lambda: record.exists() and "failing as asked" in record.read_text(),
                                 "the application's error in the journal")
        entries = [json.loads(line) for line in record.read_text().splitlines()]
        # A priority's low three bits are the level, the rest the facility.
        lines = {(entry["priority"], entry["line"]) for entry in entries}
        assert (LOG_DAEMON | LOG_INFO, f"servicename={SERVICE}") in lines, entries
        errors = [entry for entry in entries if "failing as asked" in entry["line"]]
        assert errors and all(entry["priority"] == LOG_DAEMON | LOG_ERR and
                              entry["identifier"] == "tether" for entry in errors), entries
        assert not [entry for entry in entries if entry["priority"] & 7 != LOG_ERR and
                    "Exception" in entry["line"]], entries
        assert private_systemd.run(service.exe, "-remove").returncode == 0
    finally:
        journal.kill()
        journal.wait()
