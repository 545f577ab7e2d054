"""The program seen from outside on either build: configuration echo,
commands, and the error log of the service path (syslog under the service
name on Linux, an error event under Wine)."""

import re
import socket
import subprocess
import tempfile

import pytest

from support.driver import only
from support.ini import ini_text
from support.system import unshare_works

CONFIGURED = {"appname": "japp", "servicename": "JApp", "displayname": "Java App", "stopport": 9000}
DISPATCHER = ["StartServiceCtrlDispatcher being called.",
              "This may take several seconds.  Please wait."]


def summary(appname):
    return [f"{appname} -install          to install the service",
            f"{appname} -remove           to remove the service",
            f"{appname} -debug            to run as a console app for debugging",
            ""]


def echo(host, exe, appname, servicename, displayname, port, params=()):
    return [host.shown(exe.with_suffix(".ini") if exe.suffix else f"{exe}.ini"),
            f"appname={appname}", f"servicename={servicename}", f"displayname={displayname}",
            f"-Dservice.stop.port={port}", f"{port:x}", *params]


# The command that follows the echo, and its line after the echo: this
# Linux machine runs no systemd to install into, Wine runs the debug mode.
NEXT = {"linux": (["-install", "ignored"],
                  "Installing a service needs a service manager: none runs on this system."),
        "windows": (["/DEBUG", "ignored"], "Debugging Java App.")}


def test_complete_run_echoes_nine_lines(host, scratch):
    params = ["-Xmx64m", "-jar", host.jar]
    exe = host.install(scratch, "japp", ini_text(CONFIGURED, params))
    command, next_line = NEXT[host.name]
    result = host.run(exe, *command)
    lines = result.stdout.splitlines()
    assert lines[:9] == echo(host, exe, "japp", "JApp", "Java App", 9000,
                             [f"param{i:02d}={value}" for i, value in enumerate(params)])
    assert lines[9] == next_line
    if host.name == "linux":
        assert len(lines) == 10
    # Both commands fail, and say so: no service manager to install into
    # (Linux), no Java runtime for -debug to run (the launcher's 1).
    assert result.returncode == 1


def test_no_ini_file_gives_the_defaults(host, scratch):
    exe = host.install(scratch, "bare")
    defaults = echo(host, exe, "appname", "servicename", "displayname", 8375)
    if host.name == "linux":
        # No command at all: the service runs in the foreground, with no
        # command summary and no dispatcher notices in its log; with no
        # params the launcher has nothing to run.
        result = host.run(exe)
        assert result.stdout.splitlines()[:6] == defaults
        assert not any(line in result.stdout for line in summary("appname")[:3] + DISPATCHER)
        assert result.returncode == 1
    else:
        result = host.run(exe, "-debug")
        assert result.stdout.splitlines()[:6] == defaults
        # No Java runtime here: -debug ends with the launcher's failure.
        assert result.returncode == 1


@only("linux")
def test_an_extension_is_replaced(host, scratch):
    exe = host.install(scratch, "svc")
    named = exe.with_name("svc.bin")
    exe.rename(named)
    named.with_suffix(".ini").write_text("[service]\ndisplayname=Named\n")
    result = host.run(named, "/REMOVE")
    assert result.stdout.splitlines()[0] == str(named.with_suffix(".ini"))
    assert "displayname=Named\n" in result.stdout
    assert result.stdout.endswith(
        "Removing a service needs a service manager: none runs on this system.\n")
    assert result.returncode == 1


@only("linux")
def test_params_out_of_range_are_clamped_with_one_warning(host, scratch):
    exe = host.install(scratch, "clamp", "[java]\nparams=-3\n")
    result = host.run(exe, "-install")
    assert result.stderr == "Warning: params=-3 is outside 0 to 100; reading 0 params.\n"
    assert "param00" not in result.stdout


@only("linux")
def test_a_service_failure_goes_to_syslog_under_the_service_name(host, scratch):
    if not unshare_works():
        pytest.skip("needs a private mount namespace (unshare -m)")
    # No params: the launcher has nothing to run (or no runtime) and fails.
    exe = host.install(scratch, "svc", "[service]\nservicename=SvcName\n")
    # Short, as a socket path must be: not below the build tree.
    with tempfile.TemporaryDirectory(prefix="tether-dev-") as dev, \
            socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as log:
        log.bind(f"{dev}/log")
        log.settimeout(10)
        # syslog writes to /dev/log: give the program a /dev of our own.
        script = f'mount --bind "{dev}" /dev && exec "{exe}" debug'
        result = subprocess.run(["unshare", "-m", "sh", "-c", script], capture_output=True,
                                text=True, timeout=60)
        assert "StartServiceCtrlDispatcher" not in result.stdout
        assert result.returncode == 1
        message = log.recv(4096).decode()
    assert re.match(r"^<27>.* SvcName\[\d+\]: SvcName error: 1066: "
                    r"The Java application ended with exit code 1\.$", message), message


@only("windows")
def test_service_path_outside_a_service_manager_logs_the_failure(host, scratch):
    exe = host.install(scratch, "svc", "[service]\nappname=Svc App\nservicename=SvcName\n")
    result = host.run(exe, "install", debug="-all,err+eventlog", timeout=60)
    assert result.stdout.splitlines()[6:] == summary("Svc App") + DISPATCHER
    events = [line.split("ReportEventW ", 1)[1].strip() for line in result.wine_lines
              if "ReportEventW" in line]
    assert events == ['L"SvcName error: 1063"', 'L"StartServiceCtrlDispatcher failed."']
